// The console as the viewer uses it over the in-memory device: positioned
// text in the cell memory, the three ways of reading keys, the beep, the
// random sequence and the screen modes.
#include "tests/test_support.h"

#include "console/device.h"

#include <set>

namespace {

using namespace test_support;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class ConsoleTest : public ViewerTest {
};

TEST_F(ConsoleTest, PositionedTextGoesRightWrapsAfterColumnEightyAndStopsAtTheLastCell)
{
    // Column and row are 1-based as SetTextPosition takes them, and x and y are the same place
    // 0-based. In the second case 13 characters start at column 70, so "12345 / 327" fills the row
    // and "67" goes to the start of the next. In the last case only two cells remain and the other
    // characters are lost without a scroll.
    struct TextCase {
        int column;
        int row;
        const char *text;
        int x; // 0-based cell of the first character
        int y;
        int written; // characters that land, the rest being dropped
    };
    const TextCase cases[] = {
        {1, 1, "abc", 0, 0, 3},
        {70, 5, "12345 / 32767", 69, 4, 13},
        {79, 1, "wrap", 78, 0, 4},
        {80, 24, "xy", 79, 23, 2},
        {79, 25, "end-of-screen", 78, 24, 2},
    };
    for (const TextCase &text : cases) {
        FillScreen(SENTINEL);
        SetTextPosition(text.column, text.row);
        SetTextAttribute(0x9C);
        WriteScreenText("%s", text.text);
        int cell = text.y * 80 + text.x;
        // The whole screen is compared, not just the text, so a character that lands in a wrong
        // cell or a scroll is found as well.
        for (int i = 0; i < SCREEN_CELLS; ++i) {
            int index = i - cell;
            if (index >= 0 && index < text.written) {
                EXPECT_EQ(screenCells[i].glyph, static_cast<unsigned char>(text.text[index])) << text.text;
                EXPECT_EQ(screenCells[i].attribute, 0x9C) << text.text;
            } else {
                // ASSERT stops at the first wrong cell, where EXPECT could report up to 2000 of
                // them.
                ASSERT_TRUE(SameCell(screenCells[i], SENTINEL)) << text.text << ": cell " << i;
            }
        }
    }
}

TEST_F(ConsoleTest, TextGoesOnWhereTheLastWriteEndedAndPositionsOutsideAreIgnored)
{
    SetTextPosition(10, 3);
    SetTextAttribute(0x1E);
    WriteScreenText("ab");
    // No position is set between the two writes; the number must follow "ab" directly.
    WriteScreenText("%d", 42);
    EXPECT_EQ(ReadGlyphs(9, 2, 4), "ab42");
    // One step outside each of the four edges, and two places further away. They are ignored
    // rather than clamped: a clamped one would move the 'Z' away from column 30, row 12, which was
    // set before them.
    const int outside[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, -5}, {200, 12}};
    SetTextPosition(30, 12);
    for (const auto &position : outside) SetTextPosition(position[0], position[1]);
    WriteScreenText("Z");
    EXPECT_EQ(Cell(29, 11).glyph, 'Z');
    EXPECT_EQ(Cell(29, 11).attribute, 0x1E);
}

TEST_F(ConsoleTest, ReadKeyGivesAnExtendedKeyAsZeroThenItsScanCode)
{
    ScriptExtended(SCAN_RIGHT);
    ScriptCharacters("M");
    ScriptExtended(SCAN_F1);
    ScriptCharacters("\x1b");
    const int expected[] = {0, SCAN_RIGHT, 'M', 0, SCAN_F1, 27};
    for (int value : expected) EXPECT_EQ(ReadKey(), value);
    // The scan codes were the second reads of their keys, so after six reads from four keys
    // nothing is left.
    EXPECT_THROW(ReadKey(), KeysExhausted);
}

TEST_F(ConsoleTest, KeyAvailableSeesAWaitingKeyWithoutTakingIt)
{
    EXPECT_EQ(KeyAvailable(), 0);
    // Both keys fall due at virtual time 100, so the first polls must answer no.
    ScriptCharacters("a", 100);
    ScriptExtended(SCAN_LEFT, 100);
    // The loop can end only if polling itself moves the virtual clock on, as nothing else happens
    // between the polls. The limit of 1000 turns a clock that stands still into a failure instead
    // of an endless test.
    int polls = 0;
    while (KeyAvailable() == 0) ASSERT_LT(++polls, 1000) << "the key never became available";
    EXPECT_GT(polls, 0) << "a key due later was seen at once";
    EXPECT_NE(KeyAvailable(), 0);
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_NE(KeyAvailable(), 0);
    EXPECT_EQ(ReadKey(), 0);
    // The scan code of a half-read key counts as waiting.
    EXPECT_NE(KeyAvailable(), 0);
    EXPECT_EQ(ReadKey(), SCAN_LEFT);
    EXPECT_EQ(KeyAvailable(), 0);
}

TEST_F(ConsoleTest, BiosReadKeyTakesWholeKeys)
{
    ScriptExtended(SCAN_RIGHT);
    ScriptCharacters("q");
    ScriptExtended(SCAN_LEFT);
    // The word has the scan code in its high byte and the character in its low byte, which is 0
    // for an extended key.
    EXPECT_EQ(BiosReadKey(), SCAN_RIGHT << 8);
    // Nothing of the arrow is left for ReadKey.
    EXPECT_EQ(ReadKey(), 'q');
    // A key KeyAvailable saw is taken whole as well.
    EXPECT_NE(KeyAvailable(), 0);
    // Looking at a key must not split it: after KeyAvailable the word still holds the scan code,
    // and no second half stays behind.
    EXPECT_EQ(BiosReadKey(), SCAN_LEFT << 8);
    EXPECT_EQ(KeysLeft(), 0);
    EXPECT_EQ(KeyAvailable(), 0);
}

TEST_F(ConsoleTest, BeepIsFourHundredFortyHertzForTwoHundredMilliseconds)
{
    long before = VirtualClock();
    Beep();
    // The order matters as much as the values, since the delay has to lie between switching the
    // tone on and off. The delay runs on the virtual clock, so the test does not wait.
    EXPECT_EQ(EventTrace(), (std::vector<std::string>{"tone:440", "delay:200", "toneoff"}));
    EXPECT_EQ(VirtualClock() - before, 200);
}

TEST_F(ConsoleTest, RandomNumbersStayInRangeAndRepeatInEveryRun)
{
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) {
        int value = RandomNumber();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        first.push_back(value);
    }
    std::set<int> distinct(first.begin(), first.end());
    // Far below the number to expect from 1000 draws out of 32768 values, where a few repeats are
    // normal, yet high enough to catch a short cycle.
    EXPECT_GT(distinct.size(), 900u);
    // Resetting the device puts the sequence back to its start, so the same thousand values must
    // follow.
    ResetMemoryDevice();
    for (int value : first) ASSERT_EQ(RandomNumber(), value);
}

TEST_F(ConsoleTest, InitScreenGivesAnEmptyTextScreenWithoutCursorAndModeThreeLeavesIt)
{
    FillScreen(SENTINEL);
    InitScreen();
    EXPECT_TRUE(DeviceInFullScreen());
    EXPECT_FALSE(DeviceCursorVisible());
    for (int i = 0; i < SCREEN_CELLS; ++i) ASSERT_TRUE(SameCell(screenCells[i], ScreenCell{32, 0x07})) << i;
    // The screen is filled again so that the second check cannot pass on the blanks InitScreen
    // left: leaving the full screen has to clear it too.
    FillScreen(SENTINEL);
    SetVideoMode(VIDEO_MODE_TEXT);
    EXPECT_FALSE(DeviceInFullScreen());
    EXPECT_TRUE(DeviceCursorVisible());
    for (int i = 0; i < SCREEN_CELLS; ++i) ASSERT_TRUE(SameCell(screenCells[i], ScreenCell{32, 0x07})) << i;
    EXPECT_EQ(CountEvents(DeviceEventKind::EnterFullScreen), 1);
    EXPECT_EQ(CountEvents(DeviceEventKind::LeaveFullScreen), 1);
}

TEST_F(ConsoleTest, WaitForKeyPromptsThenTakesOneWholeKey)
{
    ScriptExtended(SCAN_F1);
    ScriptCharacters("n");
    WaitForKey();
    // F1 is one event, 256 plus its scan code. The 'n' read next shows that the scan code did not
    // stay behind as another key.
    EXPECT_EQ(EventTrace(), (std::vector<std::string>{"out:Press any key to continue.\n\n",
                                                      "key:" + std::to_string(256 + SCAN_F1)}));
    EXPECT_EQ(ReadKey(), 'n');
}

// What standard output does when it reaches the full screen: a teletype
// at the text position. Every cell starts as '.' in 0x1E, row 0 column 0
// holds 'T', so that a scroll shows; written cells keep their attribute.
TEST_F(ConsoleTest, StandardOutputOnTheScreenActsAsATeletype)
{
    // The cell where a character is found at the end, after any scrolls, 0-based.
    struct Placed {
        int x, y;
        char glyph;
        std::uint8_t attribute = 0x1E; // 0x07 on a row that scrolled in blank
    };
    struct TeletypeCase {
        const char *label;
        int column, row; // 1-based start
        std::string text;
        std::vector<Placed> expected;
        bool scrolled;
    };
    // In "two scrolls" the 'a' starts on 0-based row 23. The first line feed only reaches row 24;
    // the next two scroll, which lifts the 'a' to row 21. The 'b' then lands on a row that came in
    // blank, hence its attribute 0x07.
    const TeletypeCase cases[] = {
        {"characters go right", 5, 3, "ab", {{4, 2, 'a'}, {5, 2, 'b'}}, false},
        {"CR goes back to column 1 of the row", 5, 3, "ab\rc", {{0, 2, 'c'}, {4, 2, 'a'}, {5, 2, 'b'}}, false},
        {"LF goes to column 1 of the next row", 5, 3, "a\nb", {{4, 2, 'a'}, {0, 3, 'b'}}, false},
        {"CR LF as a DOS line end", 1, 2, "a\r\nb", {{0, 1, 'a'}, {0, 2, 'b'}}, false},
        {"after column 80 the next row", 80, 3, "ab", {{79, 2, 'a'}, {0, 3, 'b'}}, false},
        {"LF on the bottom row scrolls up", 1, 25, "a\nb", {{0, 23, 'a'}, {0, 24, 'b', 0x07}}, true},
        {"wrapping past the last cell scrolls", 80, 25, "ab", {{79, 23, 'a'}, {0, 24, 'b', 0x07}}, true},
        {"two scrolls", 1, 24, "a\n\n\nb", {{0, 21, 'a'}, {0, 24, 'b', 0x07}}, true},
    };
    for (const TeletypeCase &c : cases) {
        for (ScreenCell &cell : screenCells) cell = {'.', 0x1E};
        screenCells[0] = {'T', 0x1E};
        SetTextPosition(c.column, c.row);
        TeletypeToScreen(c.text.data(), c.text.size());
        for (const Placed &placed : c.expected)
            EXPECT_TRUE(SameCell(Cell(placed.x, placed.y), ScreenCell{static_cast<std::uint8_t>(placed.glyph), placed.attribute}))
                << c.label << ": " << placed.x << "," << placed.y << " holds " << Cell(placed.x, placed.y).glyph;
        // The 'T' in the top left corner leaves with the first scroll, so its absence marks one
        // and its presence rules one out.
        EXPECT_EQ(Cell(0, 0).glyph == 'T', !c.scrolled) << c.label;
        if (c.scrolled) {
            // The new bottom row is blank, in the blank attribute.
            EXPECT_TRUE(SameCell(Cell(40, 24), ScreenCell{' ', 0x07})) << c.label;
        }
        // Counts the cells holding something other than the background, the marker or a blank, so
        // a character written twice or in an extra place is noticed even if the expected cells are
        // right.
        int written = 0;
        for (const ScreenCell &cell : screenCells)
            if (cell.glyph != '.' && cell.glyph != ' ' && cell.glyph != 'T') ++written;
        EXPECT_EQ(written, static_cast<int>(c.expected.size())) << c.label;
    }
}

} // namespace
