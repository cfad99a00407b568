// Keys as a terminal sends them, through the whole viewer: each command
// key's effect on the picture, and modified keys (Shift, Ctrl, Alt with
// arrows and letters in xterm's sequences), which must act neither as Esc
// nor as the plain letter.
#include <gtest/gtest.h>

#include <vector>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

struct Press {
    VTermKey key;
    char32_t character;
};
constexpr Press RIGHT = {VTERM_KEY_RIGHT, 0};
constexpr Press LEFT = {VTERM_KEY_LEFT, 0};
constexpr Press Character(char32_t c)
{
    return {VTERM_KEY_NONE, c};
}

void Send(TerminalRun &run, const Press &press)
{
    if (press.key != VTERM_KEY_NONE) {
        PressKey(run, press.key);
    } else {
        TypeCharacter(run, press.character);
    }
}

// Waits for the picture of the state and the number of beeps.
bool WaitForPicture(TerminalRun &run, const ViewState &state, int bells)
{
    return WaitUntil(run, [&] { return run.bells >= bells && PictureDifferences(run, state).empty(); });
}

struct KeyCase {
    const char *name;
    std::vector<Press> presses;
    ViewState after;
    int bells; // a beep is BEL on the terminal
};

const KeyCase KEY_CASES[] = {
    {"RightStepsToTheNextLevel", {RIGHT}, State(1, false, false, false, 1), 0},
    {"RightOnTheLastLevelBeeps", {RIGHT, RIGHT, RIGHT}, State(2, false, false, false, 1), 1},
    {"LeftOnTheFirstLevelBeeps", {LEFT}, State(0, false, false, false, 1), 1},
    {"RightThenLeftComesBack", {RIGHT, RIGHT, LEFT}, State(1, false, false, false, 1), 0},
    {"BSwitchesBlinkingOn", {Character('b')}, State(0, true, false, false, 1), 0},
    {"HHidesTheHiddenTiles", {Character('h')}, State(0, false, true, false, 1), 0},
    {"XShowsTheXTiles", {Character('x')}, State(0, false, false, true, 1), 0},
    {"CapitalsActAlike", {Character('B'), Character('H'), Character('X')}, State(0, true, true, true, 1), 0},
    {"TogglesGoBack", {Character('b'), Character('x'), Character('b')}, State(0, false, false, true, 1), 0},
    {"TwoPicksCharacterSetTwo", {Character('2')}, State(0, false, false, false, 2), 0},
    {"CharacterSetTwoBlinksV", {Character('2'), Character('b')}, State(0, true, false, false, 2), 0},
    {"OneGoesBackToCharacterSetOne", {Character('2'), RIGHT, Character('1')}, State(1, false, false, false, 1), 0},
};

class CommandKey : public testing::TestWithParam<KeyCase> {};

TEST_P(CommandKey, ChangesThePicture)
{
    const KeyCase &c = GetParam();
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    for (const Press &press : c.presses) Send(*run, press);
    ASSERT_TRUE(WaitForPicture(*run, c.after, c.bells))
        << PictureDifferences(*run, c.after) << DescribeScreen(*run);
    EXPECT_EQ(run->bells, c.bells);
    EXPECT_FALSE(run->ended);
}

INSTANTIATE_TEST_SUITE_P(Keys, CommandKey, testing::ValuesIn(KEY_CASES),
                         [](const testing::TestParamInfo<KeyCase> &row) { return row.param.name; });

// Each case starts in character set 2, so that a sequence misread as
// single characters shows by its digit 1; after the sequence come "y" (a
// misread Esc or Q would take it as the quit's confirmation) and "h",
// whose effect tells that all before it was handled.
struct ModifiedCase {
    const char *name;
    const char *bytes;
    int level;
    int bells;
};

const ModifiedCase MODIFIED_CASES[] = {
    {"CtrlRightDoesNothing", "\x1b[1;5C", 0, 0},
    {"CtrlLeftDoesNothing", "\x1b[1;5D", 0, 0},
    {"AltRightDoesNothing", "\x1b[1;3C", 0, 0},
    {"AltLeftDoesNothing", "\x1b[1;3D", 0, 0},
    {"CtrlShiftRightDoesNothing", "\x1b[1;6C", 0, 0},
    {"EscPrefixedAltRightDoesNothing", "\x1b\x1b[C", 0, 0},
    {"ShiftRightStepsALevel", "\x1b[1;2C", 1, 0},
    {"ShiftLeftOnTheFirstLevelBeeps", "\x1b[1;2D", 0, 1},
    {"AltXIsNotX", "\x1bx", 0, 0},
    {"AltBIsNotB", "\x1b" "b", 0, 0},
    {"AltQIsNotQ", "\x1bq", 0, 0},
    {"AltYIsNotEscThenY", "\x1by", 0, 0},
    {"AltOneIsNotOne", "\x1b" "1", 0, 0},
};

class ModifiedKey : public testing::TestWithParam<ModifiedCase> {};

TEST_P(ModifiedKey, ActsAsItsPcKey)
{
    const ModifiedCase &c = GetParam();
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    TypeCharacter(*run, U'2');
    ASSERT_TRUE(WaitForPicture(*run, State(0, false, false, false, 2), 0)) << DescribeScreen(*run);

    SendBytes(*run, c.bytes);
    TypeCharacter(*run, U'y');
    TypeCharacter(*run, U'h');
    ViewState after = State(c.level, false, true, false, 2);
    ASSERT_TRUE(WaitForPicture(*run, after, c.bells)) << PictureDifferences(*run, after) << DescribeScreen(*run);
    EXPECT_EQ(run->bells, c.bells);
    EXPECT_FALSE(run->ended) << DescribeStatus(run->waitStatus);
}

INSTANTIATE_TEST_SUITE_P(Keys, ModifiedKey, testing::ValuesIn(MODIFIED_CASES),
                         [](const testing::TestParamInfo<ModifiedCase> &row) { return row.param.name; });

} // namespace
