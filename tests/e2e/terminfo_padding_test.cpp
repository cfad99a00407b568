// Terminals whose terminfo strings carry padding ("$<50>" in vt100's
// clear, "$<2>" in its sgr0, "$<20>" in wy50's clear, "$<1/>" in adm3a's):
// the padding is a delay for the terminal library to make, never text, so
// none of it reaches the terminal, whichever way the viewer leaves.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

struct PaddingCase {
    const char *name;
    const char *term;
    bool crash; // ended by a signal the prepared bytes restore from
};

const PaddingCase PADDING_CASES[] = {
    {"Vt100Quit", "vt100", false},
    {"Vt100CrashRestore", "vt100", true},
    {"Wy50Quit", "wy50", false},
    {"Adm3aQuit", "adm3a", false},
};

class TerminfoPadding : public testing::TestWithParam<PaddingCase> {};

bool Received(TerminalRun &run, const std::string &text)
{
    return WaitUntil(run, [&] { return run.received.find(text) != std::string::npos; });
}

TEST_P(TerminfoPadding, NeverReachesTheTerminal)
{
    const PaddingCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.environment.push_back({"TERM", c.term});
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    // These terminals' cursor addressing is not libvterm's: the picture is
    // known by its bytes, not by where it stands.
    ASSERT_TRUE(Received(*run, "OPTIONS")) << DescribeScreen(*run);
    if (c.crash) {
        SignalProgram(*run, SIGUSR1);
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    } else {
        TypeCharacter(*run, U'q');
        ASSERT_TRUE(Received(*run, "Are you sure")) << DescribeScreen(*run);
        std::size_t before = run->received.size();
        TypeCharacter(*run, U'y');
        ASSERT_TRUE(WaitUntil(*run, [&] { return run->received.find(KEY_PROMPT_LINE, before) != std::string::npos; }))
            << DescribeScreen(*run);
        ASSERT_TRUE(WaitForKeyModes(*run));
        TypeCharacter(*run, U'k');
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        EXPECT_TRUE(ExitedWith(run->waitStatus, 0)) << DescribeStatus(run->waitStatus);
    }
    EXPECT_FALSE(ScreenContains(*run, "$<")) << DescribeScreen(*run);
    EXPECT_EQ(run->received.find("$<"), std::string::npos)
        << "padding written as text at byte " << run->received.find("$<");
}

INSTANTIATE_TEST_SUITE_P(TerminalState, TerminfoPadding, testing::ValuesIn(PADDING_CASES),
                         [](const testing::TestParamInfo<PaddingCase> &row) { return row.param.name; });

} // namespace
