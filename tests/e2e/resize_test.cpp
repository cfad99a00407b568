// Terminal sizes: a terminal smaller than 80x24 gets a notice, and the
// picture comes back whole once it is large enough; 80x24 shows all but
// the top row; a larger one shows the picture centred; a resize during the
// quit prompt loses nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <utility>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

// The notice names the size it needs; no piece of the picture stands.
bool NoticeShown(TerminalRun &run)
{
    bool frame = false;
    for (int row = 0; row < run.rows; ++row)
        if (RowText(run, row).find("\u2593") != std::string::npos) frame = true;
    return !frame && ScreenContains(run, "80 x 24");
}

TEST(Resize, SmallerTerminalGetsANoticeThenTheWholePictureBack)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    ResizeTerminal(*run, 20, 70);
    ASSERT_TRUE(WaitUntil(*run, [&] { return NoticeShown(*run); })) << DescribeScreen(*run);
    // Keys typed while the notice stands wait for the picture: Left on the
    // first level beeps only once the picture is back, then Right and X
    // follow in order.
    PressKey(*run, VTERM_KEY_LEFT);
    PressKey(*run, VTERM_KEY_RIGHT);
    TypeCharacter(*run, U'x');
    EXPECT_FALSE(WaitUntil(*run, [&] { return run->bells > 0; }, 400)) << "a key acted unseen";
    ResizeTerminal(*run, 25, 80);
    ViewState changed;
    changed.level = 1;
    changed.xTiles = true;
    EXPECT_EQ(AwaitPicture(*run, changed), "") << DescribeScreen(*run);
    EXPECT_EQ(run->bells, 1);
    // One column short is too small as well.
    ResizeTerminal(*run, 25, 79);
    EXPECT_TRUE(WaitUntil(*run, [&] { return NoticeShown(*run); })) << DescribeScreen(*run);
}

TEST(Resize, CtrlCEndsWhileTheNoticeStands)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    ResizeTerminal(*run, 20, 70);
    ASSERT_TRUE(WaitUntil(*run, [&] { return NoticeShown(*run); })) << DescribeScreen(*run);
    PressKey(*run, VTERM_KEY_RIGHT); // waits for the picture
    SendBytes(*run, "\x03");
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGINT)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

TEST(Resize, StartingSmallThenGrowingShowsThePictureCentred)
{
    RunOptions options = ViewerOptions();
    options.rows = 23;
    options.columns = 80;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return NoticeShown(*run); })) << DescribeScreen(*run);
    ResizeTerminal(*run, 30, 100);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 10, 2), "") << DescribeScreen(*run);
}

// The most common default window: everything but the top row (the top
// edge of the frame and the panel title), the quit prompt on the bottom.
TEST(Resize, EightyByTwentyFourShowsAllButTheTopRow)
{
    RunOptions options = ViewerOptions();
    options.rows = 24;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 0, -1), "") << DescribeScreen(*run);
    EXPECT_EQ(TrimmedRow(*run, 0).substr(TrimmedRow(*run, 0).size() - 12), "Zubaq viewer") << DescribeScreen(*run);
    TypeCharacter(*run, U'q');
    EXPECT_TRUE(WaitUntil(*run, [&] { return QuitPromptText(*run, 0, -1) == QUIT_PROMPT; })) << DescribeScreen(*run);
    ResizeTerminal(*run, 23, 80);
    EXPECT_TRUE(WaitUntil(*run, [&] { return NoticeShown(*run); })) << DescribeScreen(*run);
}

TEST(Resize, ThePictureFollowsTheCentreBothWays)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    ResizeTerminal(*run, 30, 100);
    ASSERT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 10, 2), "") << DescribeScreen(*run);
    EXPECT_EQ(RowText(*run, 2, 0, 10), std::string(10, ' ')) << "left margin";
    EXPECT_EQ(RowText(*run, 1, 10, 80), std::string(80, ' ')) << "top margin";
    ResizeTerminal(*run, 25, 80);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
}

// The size is taken when the full screen begins, not at start.
TEST(Resize, ResizedAtTheBannerThePictureUsesTheNewSize)
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions());
    ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); })) << DescribeScreen(*run);
    ResizeTerminal(*run, 30, 100);
    ASSERT_TRUE(WaitForKeyModes(*run));
    TypeCharacter(*run, U'k');
    EXPECT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 10, 2), "") << DescribeScreen(*run);
}

TEST(Resize, TinySizesDoNoHarm)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    for (auto [rows, columns] : {std::pair{1, 1}, std::pair{3, 10}, std::pair{1, 200}, std::pair{40, 1}}) {
        ResizeTerminal(*run, rows, columns);
        Pump(*run, 20);
    }
    // 84x27: margins of 2 columns and 1 row.
    ResizeTerminal(*run, 27, 84);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 2, 1), "") << DescribeScreen(*run);
    EXPECT_FALSE(run->ended) << DescribeStatus(run->waitStatus);
}

// A shell's window resized while the viewer is stopped: SIGWINCH comes
// with the continue.
TEST(Resize, WhileStoppedThePictureComesBackAtTheNewSize)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    SendBytes(*run, "\x1a");
    ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
    ResizeTerminal(*run, 30, 100);
    ForegroundProgram(*run);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 10, 2), "") << DescribeScreen(*run);
}

TEST(Resize, DuringTheQuitPromptNothingIsLost)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_EQ(OpenQuitPromptOnTheSecondLevel(*run, true), "");
    ViewState second;
    second.level = 1;

    ResizeTerminal(*run, 20, 70);
    ASSERT_TRUE(WaitUntil(*run, [&] { return NoticeShown(*run); })) << DescribeScreen(*run);
    ResizeTerminal(*run, 30, 100);
    ViewState prompting = second;
    prompting.quitPrompt = true;
    ASSERT_TRUE(WaitUntil(*run, [&] {
        return QuitPromptText(*run, 10, 2) == QUIT_PROMPT &&
               PictureDifferences(*run, prompting, ColourMode::Palette256, 10, 2).empty();
    })) << PictureDifferences(*run, prompting, ColourMode::Palette256, 10, 2) << DescribeScreen(*run);

    // The prompt still waits for its answer.
    TypeCharacter(*run, U'n');
    EXPECT_EQ(AwaitPicture(*run, second, ColourMode::Palette256, 10, 2), "") << DescribeScreen(*run);
    EXPECT_FALSE(run->ended);
}

} // namespace
