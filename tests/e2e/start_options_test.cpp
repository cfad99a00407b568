// The options before and after FILE in the real viewer: the first picture of
// --level and --keys, a level the file lacks, and usage errors answered at
// once with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

// One row of StartAt: the options are spliced around FILE, and the first picture must match the
// expected state. The row's name becomes the test's name suffix, so it has to be unique and
// alphanumeric.
struct StartCase {
    const char *name;
    std::vector<std::string> options;
    // Counts levels from 0 while --level counts from 1, so --level 3 is expected as State(2, ...).
    ViewState first;
    bool fileLast = false; // the options stand before FILE
};

// Keys act in order on a state with every toggle off: in "xX2" the second x undoes the first,
// whatever its case, and 2 sets the last field. A repeated --keys adds to the earlier one, so "H"
// and then "2" leave both in force, and the stray word between them changes nothing. "02" reads as
// level 2.
const StartCase START_CASES[] = {
    {"LastLevelInSetTwoWithEveryToggle", {"--level", "3", "--keys", "2bhx"}, State(2, true, true, true, 2)},
    {"SecondLevelJoinedAndKeysThatCancel", {"--level=2", "--keys=xX2"}, State(1, false, false, false, 2)},
    {"KeysAloneOnTheFirstLevel", {"--keys", "H", "ignored", "--keys", "2"}, State(0, false, true, false, 2)},
    {"LevelAlone", {"--level", "02"}, State(1, false, false, false, 1)},
    {"OptionsBeforeTheFile", {"--level", "3", "--keys=2"}, State(2, false, false, false, 2), true},
    {"OptionsEndedByDoubleDash", {"--keys", "b", "--level=2", "--"}, State(1, true, false, false, 1), true},
};

class StartAt : public testing::TestWithParam<StartCase> {};

// Checks the start state first, then one key press, so that a viewer which draws the right picture
// but ignores its keys fails too.
TEST_P(StartAt, TheFirstPictureIsTheLevelUnderTheKeys)
{
    const StartCase &c = GetParam();
    std::vector<std::string> arguments = {"levels.lvl"};
    // The options go in as one block, so their own order is kept on either side of FILE. With "--"
    // as the block's last option, FILE directly follows it and must still be taken as the file.
    arguments.insert(c.fileLast ? arguments.begin() : arguments.end(), c.options.begin(), c.options.end());
    TerminalRunHandle run = StartViewerAtPicture(ViewerOptions(arguments));
    ASSERT_EQ(AwaitPicture(*run, c.first), "") << DescribeScreen(*run);
    EXPECT_EQ(run->bells, 0);
    // The command loop goes on from there.
    PressKey(*run, VTERM_KEY_LEFT);
    ViewState after = c.first;
    // Left stops at the first level instead of wrapping: a start at index 2 goes to 1, a start at
    // 0 stays at 0. The toggles carry over unchanged.
    after.level = c.first.level > 0 ? c.first.level - 1 : 0;
    EXPECT_EQ(AwaitPicture(*run, after), "") << DescribeScreen(*run);
}

INSTANTIATE_TEST_SUITE_P(StartOptions, StartAt, testing::ValuesIn(START_CASES),
                         [](const testing::TestParamInfo<StartCase> &row) { return row.param.name; });

// Level 4 is well formed, so it is no usage error: the lack shows once the file's three levels are
// known, which is why the banner comes first and the status is 1, not 2.
TEST(StartOptions, ALevelTheFileLacksIsReportedAfterTheBannerWithAKeyWaitAndStatusOne)
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions({"levels.lvl", "--level", "4", "--keys", "2"}));
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    const std::string message = "There is no level 4 in levels.lvl: its levels are 1 to 3.";
    ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, message); })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run)) << DescribeScreen(*run);
    // The message must stay up until a key is typed; the space below is what lets the program end.
    EXPECT_FALSE(run->ended);
    TypeCharacter(*run, U' ');
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(ExitedWith(run->waitStatus, 1)) << DescribeStatus(run->waitStatus);
    // The full-screen display must not be entered at any time, not merely be left again by the
    // end.
    EXPECT_FALSE(run->everAltScreen);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

struct UsageCase {
    const char *name;
    std::vector<std::string> arguments;
    // Searched for as a substring, so a row may give a fragment, as "not '0x1'" does.
    const char *error; // on standard error
};

// Options on both sides of FILE count together, so --level before and after it is given twice. In
// "bq" the b is accepted and the error names the q.
const UsageCase USAGE_CASES[] = {
    {"UnknownOption", {"levels.lvl", "--colour"}, "duzazida: unknown option '--colour'\n"},
    {"UnknownBeforeTheFile", {"-x", "levels.lvl"}, "duzazida: unknown option '-x'\n"},
    {"TwiceAroundTheFile", {"--level", "1", "levels.lvl", "--level", "2"}, "duzazida: option '--level' given twice\n"},
    {"MissingValue", {"levels.lvl", "--level"}, "duzazida: option '--level' needs a value\n"},
    {"BadLevel", {"levels.lvl", "--level", "x"}, "duzazida: the level must be a whole number from 1, not 'x'\n"},
    {"BadKey", {"levels.lvl", "--keys", "bq"}, "duzazida: 'q' is no view key"},
    {"BadSound", {"levels.lvl", "--sound", "loud"}, "duzazida: the sound must be tone, bell or off, not 'loud'\n"},
    // Before the file is looked at: a missing file changes nothing.
    {"BeforeTheFileChecks", {"missing.lvl", "--level", "0x1"}, "not '0x1'"},
};

class UsageError : public testing::TestWithParam<UsageCase> {};

// At once: no banner, no key wait, nothing sent to the terminal.
TEST_P(UsageError, IsAnsweredAtOnceWithStatusTwo)
{
    const UsageCase &c = GetParam();
    RunOptions options = ViewerOptions(c.arguments);
    // Keeps the error text apart from the terminal's output, so that the output can be required to
    // be empty below.
    options.captureStandardError = true;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(ExitedWith(run->waitStatus, 2)) << DescribeStatus(run->waitStatus);
    EXPECT_NE(run->standardError.find(c.error), std::string::npos) << run->standardError;
    EXPECT_NE(run->standardError.find("Usage: duzazida FILE [--level N] [--keys KEYS] [--sound tone|bell|off] [--graphics auto|kitty|sixel|text]\n"),
              std::string::npos)
        << run->standardError;
    EXPECT_EQ(run->received, "");
    EXPECT_EQ(TerminalLeftovers(*run), "");

    // And with no terminal at all.
    DetachedResult detached = RunWithoutTerminal(ViewerOptions(c.arguments));
    ASSERT_TRUE(detached.ended);
    EXPECT_TRUE(ExitedWith(detached.waitStatus, 2)) << DescribeStatus(detached.waitStatus);
    EXPECT_EQ(detached.standardOutput, "");
    EXPECT_NE(detached.standardError.find(c.error), std::string::npos) << detached.standardError;
}

INSTANTIATE_TEST_SUITE_P(StartOptions, UsageError, testing::ValuesIn(USAGE_CASES),
                         [](const testing::TestParamInfo<UsageCase> &row) { return row.param.name; });

// The same options run twice: the bad variable alone gives status 2, and with --sound bell added
// the viewer starts although the variable is still set.
TEST(StartOptions, ABadSoundVariableIsAUsageErrorUnlessTheOptionOverridesIt)
{
    RunOptions options = ViewerOptions({"levels.lvl"});
    // Assigning replaces the whole list that ViewerOptions returned, rather than adding to it.
    options.environment = {{"DUZAZIDA_SOUND", std::string("loud")}};
    DetachedResult bad = RunWithoutTerminal(options);
    ASSERT_TRUE(bad.ended);
    EXPECT_TRUE(ExitedWith(bad.waitStatus, 2)) << DescribeStatus(bad.waitStatus);
    EXPECT_NE(bad.standardError.find("duzazida: DUZAZIDA_SOUND must be tone, bell or off, not 'loud'\n"),
              std::string::npos)
        << bad.standardError;

    options.arguments.insert(options.arguments.end(), {"--sound", "bell"});
    TerminalRunHandle run = StartViewerAtPicture(options);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
}

} // namespace
