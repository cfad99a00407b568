// The scroll region after the viewer, in terminals of several heights: a
// shell's output that follows scrolls every row of the terminal, after a
// confirmed quit, a Ctrl-C and while stopped by Ctrl-Z (and again after
// the viewer continues and quits). The region is read from the test
// terminal's behaviour, as a user would see it: what a `seq 1 100`
// written after the viewer leaves on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

// Writes what `seq 1 N` would (N well past the terminal's height), from a
// fresh line, into the terminal as it stands, and says which rows did not
// scroll as a whole-screen region would have them: the last row empty, the
// one above it N, and so on up to the top row.
std::string RowsNotScrolled(TerminalRun &run)
{
    const int last = std::max(100, run.rows + 40);
    std::string text = "\r\n";
    for (int n = 1; n <= last; ++n) text += std::to_string(n) + "\r\n";
    vterm_input_write(run.terminal, text.data(), text.size());
    vterm_screen_flush_damage(run.screen);
    std::string wrong;
    for (int row = 0; row < run.rows; ++row) {
        int number = last - (run.rows - 2) + row;
        std::string expected = row == run.rows - 1 ? "" : std::to_string(number);
        std::string seen = TrimmedRow(run, row);
        if (seen != expected) wrong += "row " + std::to_string(row) + ": '" + seen + "', not '" + expected + "'\n";
    }
    return wrong;
}

enum class WayOut { ConfirmedQuit, CtrlC, CtrlZ, ContinuedThenQuit, CrashSignal };

struct RegionCase {
    const char *name;
    int rows;
    WayOut way;
    const char *graphics; // DUZAZIDA_GRAPHICS
    ImageProtocol protocol;
};

const RegionCase REGION_CASES[] = {
    {"QuitIn25Rows", 25, WayOut::ConfirmedQuit, "text", ImageProtocol::None},
    {"QuitIn40Rows", 40, WayOut::ConfirmedQuit, "text", ImageProtocol::None},
    {"QuitIn60Rows", 60, WayOut::ConfirmedQuit, "text", ImageProtocol::None},
    {"CtrlCIn25Rows", 25, WayOut::CtrlC, "text", ImageProtocol::None},
    {"CtrlCIn40Rows", 40, WayOut::CtrlC, "text", ImageProtocol::None},
    {"CtrlCIn60Rows", 60, WayOut::CtrlC, "text", ImageProtocol::None},
    {"CtrlZIn25Rows", 25, WayOut::CtrlZ, "text", ImageProtocol::None},
    {"CtrlZIn40Rows", 40, WayOut::CtrlZ, "text", ImageProtocol::None},
    {"CtrlZIn60Rows", 60, WayOut::CtrlZ, "text", ImageProtocol::None},
    {"QuitIn150Rows", 150, WayOut::ConfirmedQuit, "text", ImageProtocol::None},
    {"CrashSignalIn40Rows", 40, WayOut::CrashSignal, "text", ImageProtocol::None},
    {"ContinuedThenQuitIn40Rows", 40, WayOut::ContinuedThenQuit, "text", ImageProtocol::None},
    {"SixelQuitIn40Rows", 40, WayOut::ConfirmedQuit, "sixel", ImageProtocol::Sixel},
    {"SixelCtrlZIn60Rows", 60, WayOut::CtrlZ, "sixel", ImageProtocol::Sixel},
    {"KittyCtrlCIn40Rows", 40, WayOut::CtrlC, "kitty", ImageProtocol::Kitty},
};

class ScrollRegion : public testing::TestWithParam<RegionCase> {};


TEST_P(ScrollRegion, IsTheWholeScreenAfterTheViewer)
{
    const RegionCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.rows = c.rows;
    options.environment.push_back({"DUZAZIDA_GRAPHICS", std::string(c.graphics)});
    options.graphics.protocol = c.protocol;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    int originRow = (std::min(c.rows, 120) - 25) / 2;
    if (c.protocol == ImageProtocol::None) {
        ASSERT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run, 0, originRow); })) << DescribeScreen(*run);
    } else {
        ASSERT_TRUE(WaitUntil(*run, [&] { return CountGraphics(*run).commands > 0; })) << DescribeScreen(*run);
    }
    switch (c.way) {
    case WayOut::ConfirmedQuit: ASSERT_TRUE(QuitAndPassTheBanner(*run)) << DescribeScreen(*run); break;
    case WayOut::CtrlC:
        SendBytes(*run, "\x03");
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGINT)) << DescribeStatus(run->waitStatus);
        break;
    case WayOut::CtrlZ:
        SendBytes(*run, "\x1a");
        ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
        break;
    case WayOut::CrashSignal:
        // Restored by the bytes prepared in advance.
        SignalProgram(*run, SIGUSR1);
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        EXPECT_TRUE(WIFSIGNALED(run->waitStatus) && WTERMSIG(run->waitStatus) == SIGUSR1)
            << DescribeStatus(run->waitStatus);
        break;
    case WayOut::ContinuedThenQuit:
        SendBytes(*run, "\x1a");
        ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
        ASSERT_EQ(AwaitNoLeftovers(*run), "");
        ForegroundProgram(*run);
        ASSERT_TRUE(WaitUntil(*run, [&] { return run->altScreen && PictureShown(*run, 0, originRow); }))
            << DescribeScreen(*run);
        ASSERT_TRUE(QuitAndPassTheBanner(*run)) << DescribeScreen(*run);
        break;
    }
    ASSERT_EQ(AwaitNoLeftovers(*run), "") << DescribeScreen(*run);
    EXPECT_EQ(RowsNotScrolled(*run), "") << DescribeScreen(*run);
}

INSTANTIATE_TEST_SUITE_P(TerminalState, ScrollRegion, testing::ValuesIn(REGION_CASES),
                         [](const testing::TestParamInfo<RegionCase> &row) { return row.param.name; });

} // namespace
