// The sixel cursor mode (?8452, the cursor beside an image rather than
// below it), which the viewer sets for its picture, is left as the user
// had it: set or reset, after a quit, a crash and while stopped.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/graphics_terminal.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

enum class Way { Quit, CtrlZ, Crash };

struct ModeCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    bool foundSet;
    Way way;
};

const ModeCase MODE_CASES[] = {
    {"FoundResetQuit", false, Way::Quit},
    {"FoundSetQuit", true, Way::Quit},
    {"FoundSetCtrlZ", true, Way::CtrlZ},
    {"FoundSetCrash", true, Way::Crash},
};

class SixelCursorMode : public testing::TestWithParam<ModeCase> {};

// Starts with the mode as foundSet says, waits for a picture, leaves the viewer in one of three
// ways and compares the mode with its start.
TEST_P(SixelCursorMode, IsLeftAsFound)
{
    const ModeCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.graphics = {ImageProtocol::Sixel, 10, 22, true, true, "", 0};
    options.graphics.sixelCursorBesideAtStart = c.foundSet;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return CountGraphics(*run).commands > 0; })) << DescribeScreen(*run);
    // Shows that the viewer did set the mode; without this the rows that start with it set would
    // pass for a viewer that never touches it.
    EXPECT_TRUE(CountGraphics(*run).sixelCursorBeside) << "the picture without its mode";
    switch (c.way) {
    case Way::Quit:
        TypeCharacter(*run, U'q');
        TypeCharacter(*run, U'y');
        ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && ScreenContains(*run, KEY_PROMPT_LINE); }))
            << DescribeScreen(*run);
        // The key that ends the program is typed only after the prompt is on the main screen and
        // the key modes have been waited for.
        ASSERT_TRUE(WaitForKeyModes(*run));
        TypeCharacter(*run, U'k');
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        break;
    case Way::CtrlZ:
        // 0x1A is the byte of Ctrl+Z. Nothing resumes the program afterwards, so the mode must be
        // back while it is stopped.
        SendBytes(*run, "\x1a");
        ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
        break;
    case Way::Crash:
        SignalProgram(*run, SIGUSR1);
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        break;
    }
    ASSERT_EQ(AwaitNoLeftovers(*run), "");
    // Asks again because CountGraphics returns a copy, which later output does not change.
    EXPECT_EQ(CountGraphics(*run).sixelCursorBeside, c.foundSet);
}

INSTANTIATE_TEST_SUITE_P(Graphics, SixelCursorMode, testing::ValuesIn(MODE_CASES),
                         [](const testing::TestParamInfo<ModeCase> &row) { return row.param.name; });

} // namespace
