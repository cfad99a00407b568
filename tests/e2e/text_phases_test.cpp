// The ordinary-text phases around the full screen: the banner and its key
// wait, the start-up failures with their messages, key waits and status,
// the whole-key read, and standard output redirected away from the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

const std::string EARLIER = "earlier output";

std::string Lines(const std::vector<std::string> &lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

TEST(TextPhases, BannerAndKeyPromptAsOrdinaryTextThenThePicture)
{
    RunOptions options = ViewerOptions();
    options.earlierText = EARLIER + "\r\n";
    TerminalRunHandle run = StartInTerminal(options);
    const std::string expected = Lines({EARLIER, BANNER_LINE, "", KEY_PROMPT_LINE});
    ASSERT_TRUE(WaitUntil(*run, [&] { return MainScreenText(*run) == expected; })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run)) << "no key wait: " << ModeDifferences(run->startModes, CurrentModes(*run));
    EXPECT_FALSE(run->everAltScreen);
    EXPECT_TRUE(run->cursorVisible);
    EXPECT_EQ(run->received.find('\x1b'), std::string::npos) << "escape sequences before the first key";
    TypeCharacter(*run, U'k');
    EXPECT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << DescribeScreen(*run);
}

struct FailureCase {
    const char *name;
    std::vector<std::string> arguments;
    const char *message;
};

const FailureCase FAILURE_CASES[] = {
    {"NoArgument", {}, "Usage: DUZAZIDA $FILENAME$, where $FILENAME$ is the name of the level file."},
    {"MissingFile", {"no/such.lvl"}, "Can't find no/such.lvl!"},
    {"Directory", {"."}, "Can't find .!"},
    {"LengthNotWholeRecords", {"bad.lvl"}, "bad.lvl is not a valid Zubaq level file!"},
};

class StartFailure : public testing::TestWithParam<FailureCase> {};

// The message and the key prompt follow the banner's key wait; a second
// key ends the run with status 1, the full screen never entered and the
// terminal as it was.
TEST_P(StartFailure, MessageKeyWaitAndStatusOne)
{
    const FailureCase &c = GetParam();
    TerminalRunHandle run = StartInTerminal(ViewerOptions(c.arguments));
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    const std::string expected = Lines({BANNER_LINE, "", KEY_PROMPT_LINE, "", c.message, KEY_PROMPT_LINE});
    ASSERT_TRUE(WaitUntil(*run, [&] { return MainScreenText(*run) == expected; })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run));
    EXPECT_FALSE(run->ended) << "ended without waiting for a key: " << DescribeStatus(run->waitStatus);
    TypeCharacter(*run, U'k');
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(ExitedWith(run->waitStatus, 1)) << DescribeStatus(run->waitStatus);
    EXPECT_FALSE(run->everAltScreen);
    EXPECT_EQ(run->received.find('\x1b'), std::string::npos) << "escape sequences in the text phase";
    EXPECT_EQ(MainScreenText(*run), expected);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(TextPhases, StartFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase> &row) { return row.param.name; });

TEST(TextPhases, OnlyTheFirstArgumentCounts)
{
    TerminalRunHandle run = StartViewerAtPicture(ViewerOptions({"levels.lvl", "bad.lvl", "no/such.lvl"}));
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}), "");
}

// The banner's key wait takes an arrow's whole sequence and nothing of the
// key typed after it, which the command loop then gets.
TEST(TextPhases, FirstKeyWaitTakesOneWholeKey)
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions());
    ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run));
    SendBytes(*run, "\x1b[Cb");
    ViewState blinking;
    blinking.blink = true;
    EXPECT_EQ(AwaitPicture(*run, blinking), "") << DescribeScreen(*run);
}

// The key wait after a confirmed quit takes one whole key: what is typed
// after it is left for the shell that started the viewer.
struct FinalKeyCase {
    const char *name;
    const char *key;
};

const FinalKeyCase FINAL_KEY_CASES[] = {
    {"Arrow", "\x1b[D"},
    {"FunctionKey", "\x1b[15~"},
    {"Utf8Character", "\xc3\xa9"},
    {"Letter", "k"},
};

class FinalKeyWait : public testing::TestWithParam<FinalKeyCase> {};

TEST_P(FinalKeyWait, LeavesLaterTypingForTheShell)
{
    RunOptions options = ViewerOptions();
    options.program = "/bin/sh";
    options.arguments = {"-c", "\"$0\" levels.lvl; IFS= read -r rest; printf 'left:%s|\\n' \"$rest\"", ViewerPath()};
    TerminalRunHandle run = StartViewerAtPicture(options);
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    TypeCharacter(*run, U'q');
    ASSERT_TRUE(WaitUntil(*run, [&] { return QuitPromptText(*run) == QUIT_PROMPT; })) << DescribeScreen(*run);
    TypeCharacter(*run, U'y');
    ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && ScreenContains(*run, KEY_PROMPT_LINE); }))
        << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run));
    SendBytes(*run, std::string(GetParam().key) + "ls\r");
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(ExitedWith(run->waitStatus, 0)) << DescribeStatus(run->waitStatus);
    EXPECT_TRUE(ScreenContains(*run, "left:ls|")) << DescribeScreen(*run);
}

INSTANTIATE_TEST_SUITE_P(TextPhases, FinalKeyWait, testing::ValuesIn(FINAL_KEY_CASES),
                         [](const testing::TestParamInfo<FinalKeyCase> &row) { return row.param.name; });

// With standard output in a file the picture and the keys still use the
// terminal; the file gets the messages only, as plain text, and the text
// of the ordinary phase shows on the terminal too, so that no key wait is
// a blank screen.
TEST(TextPhases, StandardOutputToAFileGetsTheMessagesOnlyAndTheTerminalShowsThem)
{
    RunOptions options = ViewerOptions();
    options.standardOutputPath = FixtureDirectory() + "/out.txt";
    TerminalRunHandle run = StartInTerminal(options);
    const std::string shown = Lines({BANNER_LINE, "", KEY_PROMPT_LINE});
    ASSERT_TRUE(WaitUntil(*run, [&] { return MainScreenText(*run) == shown; })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run)) << DescribeScreen(*run);
    TypeCharacter(*run, U'k');
    ASSERT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << DescribeScreen(*run);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}), "");
    TypeCharacter(*run, U'q');
    ASSERT_TRUE(WaitUntil(*run, [&] { return QuitPromptText(*run) == QUIT_PROMPT; })) << DescribeScreen(*run);
    TypeCharacter(*run, U'y');
    const std::string twice = Lines({BANNER_LINE, "", KEY_PROMPT_LINE, "", BANNER_LINE, "", KEY_PROMPT_LINE});
    ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && MainScreenText(*run) == twice; })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run));
    TypeCharacter(*run, U'k');
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(ExitedWith(run->waitStatus, 0)) << DescribeStatus(run->waitStatus);
    const std::string messages = std::string(BANNER_LINE) + "\n\n" + KEY_PROMPT_LINE + "\n\n";
    EXPECT_EQ(ReadFileBytes(options.standardOutputPath), messages + messages);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

// Keys come from the controlling terminal, whatever standard input is.
TEST(TextPhases, StandardInputFromElsewhereKeysStillComeFromTheTerminal)
{
    RunOptions options = ViewerOptions();
    options.standardInputPath = "/dev/null";
    TerminalRunHandle run = StartViewerAtPicture(options);
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    PressKey(*run, VTERM_KEY_RIGHT);
    ViewState second;
    second.level = 1;
    EXPECT_EQ(AwaitPicture(*run, second), "") << DescribeScreen(*run);
}

} // namespace
