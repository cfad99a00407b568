// The quit confirmation: the flashing prompt on the bottom frame row, a
// declined quit that gives the frame back, and a confirmed quit that leaves
// the full screen for the user's ordinary screen as it was, with the banner
// below it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

bool PromptShown(TerminalRun &run)
{
    return QuitPromptText(run) == QUIT_PROMPT;
}

TEST(Quit, EscOpensAFlashingPromptAndNDeclines)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    PressKey(*run, VTERM_KEY_ESCAPE); // a lone Esc, nothing after it
    ASSERT_TRUE(WaitUntil(*run, [&] { return PromptShown(*run); })) << DescribeScreen(*run);

    // The prompt stands at 1-based column 24 of row 25, in foreground
    // colours 1 to 15 on black, changing while it waits.
    std::set<std::string> allowed;
    for (int colour = 1; colour <= 15; ++colour) allowed.insert(ExpectedForeground(colour, ColourMode::Palette256));
    std::set<std::string> seen;
    bool flashed = WaitUntil(*run, [&] {
        for (int column = 23; column < 42; ++column) {
            Cell cell = CellAt(*run, column, 24);
            if (cell.character == U' ') continue;
            EXPECT_EQ(ColourText(cell.background), ExpectedBackground(0, ColourMode::Palette256));
            EXPECT_TRUE(allowed.count(ColourText(cell.foreground))) << DescribeCell(cell);
            seen.insert(ColourText(cell.foreground));
        }
        return seen.size() >= 3;
    });
    EXPECT_TRUE(flashed) << "prompt colours seen: " << seen.size();
    ViewState prompting;
    prompting.quitPrompt = true;
    EXPECT_EQ(AwaitPicture(*run, prompting), "");

    TypeCharacter(*run, U'n');
    EXPECT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
    EXPECT_FALSE(run->ended);
}

TEST(Quit, AnArrowDeclinesAndIsDropped)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_EQ(OpenQuitPromptOnTheSecondLevel(*run, false), "");
    ViewState second;
    second.level = 1;
    PressKey(*run, VTERM_KEY_RIGHT);
    EXPECT_EQ(AwaitPicture(*run, second), "") << DescribeScreen(*run);
    EXPECT_EQ(run->bells, 0);
}

TEST(Quit, ConfirmedQuitKeepsTheUsersScreenAndWritesTheBannerBelow)
{
    RunOptions options = ViewerOptions();
    options.earlierText = "earlier output\r\n";
    TerminalRunHandle run = StartViewerAtPicture(options);
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    PressKey(*run, VTERM_KEY_ESCAPE);
    ASSERT_TRUE(WaitUntil(*run, [&] { return PromptShown(*run); })) << DescribeScreen(*run);
    TypeCharacter(*run, U'Y');
    const std::string banner = std::string(BANNER_LINE) + "\n\n" + KEY_PROMPT_LINE;
    const std::string expected = "earlier output\n" + banner + "\n\n" + banner;
    ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && MainScreenText(*run) == expected; }))
        << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run));
    EXPECT_TRUE(run->cursorVisible);
    EXPECT_FALSE(run->ended) << "ended without waiting for a key: " << DescribeStatus(run->waitStatus);
    TypeCharacter(*run, U'k');
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(ExitedWith(run->waitStatus, 0)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(MainScreenText(*run), expected);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

} // namespace
