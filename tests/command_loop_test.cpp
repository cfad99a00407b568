// The command loop: what each key does to the level index and the view
// options, the redraw after every key, and the quit confirmation.
#include "tests/test_support.h"

#include <set>

namespace {

using namespace test_support;

// Level i fills its grid with the small letter 'a' + i, so the playfield
// tells which record was drawn; row 1 also holds one tile of each option
// rule: 76 (blink) at column 2, 45 (X tiles) at column 3, 58 (hidden) at 4.
std::vector<std::uint8_t> LetterRecord(int level)
{
    // The letter fill comes first because the three option tiles overwrite letters in it. Level 2
    // ends up as all 'c' but for those columns, and ExpectPictureOfState checks cells on both
    // sides of that split.
    std::vector<std::uint8_t> record = MakeRecord(static_cast<std::uint8_t>('a' + level));
    GridByte(record, 1, 2) = 76;
    GridByte(record, 1, 3) = 45;
    GridByte(record, 1, 4) = 58;
    return record;
}

// The helpers work on the viewer's global words (currentLevel, levelCount, charSet, blink,
// showXTiles, showHidden), which both the loop and the drawing use. A test that runs several cases
// therefore calls Restart before each one; otherwise a level or option left by one case would
// decide the result of the next.
class CommandLoopTest : public ViewerTest {
protected:
    // A file of `count` letter levels, open as the viewer holds it, on
    // level `start`.
    void OpenLevels(int count, int start)
    {
        std::vector<std::vector<std::uint8_t>> records;
        for (int i = 0; i < count; ++i) records.push_back(LetterRecord(i));
        OpenAsViewer(MakeLevelFile("levels.lvl", records));
        // Set after the file is open, so the loop starts on this level whatever opening the file
        // left in the word.
        currentLevel = static_cast<std::int16_t>(start);
    }

    // The same with the picture drawn as the loop finds it.
    void ShowLevels(int count, int start)
    {
        // The file has to be open before DrawLevel can draw a record of it. The border is drawn
        // here because an ordinary pass of the loop repaints the level and the panel but not the
        // frame.
        OpenLevels(count, start);
        DrawBorder();
        DrawLevel(currentLevel);
        DrawPanel();
    }

    // Runs the loop over the scripted keys; it stops when it asks for a key
    // that is not there. Whether it ended by a confirmed quit instead.
    static bool RunUntilKeysRunOut()
    {
        // RunCommandLoop returns by itself after a confirmed quit. In the other cases the scripted
        // keyboard has to break the loop with KeysExhausted, as the loop would go on asking for
        // keys. An exception of another type is not caught, so it still fails the test or reaches
        // an EXPECT_THROW.
        try {
            RunCommandLoop();
            return true;
        } catch (const KeysExhausted &) {
            return false;
        }
    }

    // The playfield and the panel show the state words.
    // levelLine: the panel's level line as it should read, " 2 /  7".
    static void ExpectPictureOfState(const std::string &label, const char *levelLine)
    {
        // Set 1 shows the small letters of the records as capitals and set 2 shows them as they
        // are. Level 2 is thus 'C' in set 1 and 'c' in set 2, so one cell tells both the level and
        // the set.
        int letter = (charSet == 1 ? 'A' : 'a') + (levelCount > 0 ? currentLevel : 0);
        if (levelCount > 0) {
            // The first and the last cell of the playfield, so a redraw that stops early is
            // noticed too.
            EXPECT_TRUE(SameCell(Cell(1, 1), ScreenCell{static_cast<std::uint8_t>(letter), 0x6D})) << label;
            EXPECT_TRUE(SameCell(Cell(64, 23), ScreenCell{static_cast<std::uint8_t>(letter), 0x6D})) << label;
            // The blink word is 0 or 128, which is the blink bit of a text attribute: 0x70 + 128
            // gives 0xF0.
            EXPECT_EQ(Cell(2, 1).attribute, 0x70 + blink) << label;
            // Switched off, an X tile is drawn black on black, so the attribute tells the state
            // and the glyph need not be looked at. The hidden tile below works the same way.
            EXPECT_EQ(Cell(3, 1).attribute, showXTiles != 0 ? 0x7F : 0x00) << label;
            EXPECT_EQ(Cell(4, 1).attribute, showHidden != 0 ? 0x06 : 0x00) << label;
        } else {
            // With no level there is no letter to compare; the playfield must be blank.
            EXPECT_TRUE(SameCell(Cell(1, 1), ScreenCell{32, 0x00})) << label;
        }
        // The panel values are seven cells wide, so the expected texts carry their padding. An
        // empty file reads " 1 /  0", since the line shows currentLevel + 1 even when levelCount
        // is 0.
        EXPECT_EQ(ReadGlyphs(69, 4, 7), levelLine) << label;
        EXPECT_EQ(ReadGlyphs(69, 7, 7), blink != 0 ? "  ON   " : "  OFF  ") << label;
        // This line reads the other way round from its neighbours: a showHidden that is not zero,
        // the starting -1 included, gives OFF.
        EXPECT_EQ(ReadGlyphs(69, 10, 7), showHidden != 0 ? "  OFF  " : "  ON   ") << label;
        EXPECT_EQ(ReadGlyphs(69, 13, 7), showXTiles != 0 ? "  ON   " : "  OFF  ") << label;
        EXPECT_EQ(ReadGlyphs(69, 16, 7), "   " + std::to_string(charSet) + "   ") << label;
    }
};

// One run of the loop: a file of count levels opened on level start, the keys to type, then the
// state words, the number of beeps and the level line expected when the keys have run out. Levels
// are 0-based here and 1-based in levelLine.
struct KeyCase {
    const char *label;
    int count;
    int start;
    std::vector<PcKey> keys;
    int level;
    int blinkValue;
    int showXTilesValue;
    int showHiddenValue;
    int set;
    int beeps;
    const char *levelLine;
};

TEST_F(CommandLoopTest, EachKeyChangesItsWordAndTheLevelAndPanelAreRedrawn)
{
    const PcKey right = Extended(SCAN_RIGHT);
    const PcKey left = Extended(SCAN_LEFT);
    // showHidden starts at -1, so H is not a plain flip of the sign: "h H h" goes from -1 to 0, to
    // 1 and to 0 again. A beep stands for a step past either end: three Rights from level 5 of
    // seven move to 6 and then beep twice. The cases with extended keys use scan codes equal to
    // the codes of command characters, and these must not act as those commands.
    const std::vector<KeyCase> cases = {
        {"Right on the first of seven", 7, 0, {right}, 1, 0, 0, -1, 1, 0, " 2 /  7"},
        {"Right on the last of seven", 7, 6, {right}, 6, 0, 0, -1, 1, 1, " 7 /  7"},
        {"Left on the first", 7, 0, {left}, 0, 0, 0, -1, 1, 1, " 1 /  7"},
        {"Left on the fourth", 7, 3, {left}, 2, 0, 0, -1, 1, 0, " 3 /  7"},
        {"Right three times from the sixth", 7, 5, {right, right, right}, 6, 0, 0, -1, 1, 2, " 7 /  7"},
        {"Left, Right on one level", 1, 0, {left, right}, 0, 0, 0, -1, 1, 2, " 1 /  1"},
        {"Right on an empty file", 0, 0, {right}, 0, 0, 0, -1, 1, 1, " 1 /  0"},
        {"Left on an empty file", 0, 0, {left}, 0, 0, 0, -1, 1, 1, " 1 /  0"},
        {"B", 2, 0, {Character('B')}, 0, 128, 0, -1, 1, 0, " 1 /  2"},
        {"B b", 2, 0, {Character('B'), Character('b')}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"b b B", 2, 0, {Character('b'), Character('b'), Character('B')}, 0, 128, 0, -1, 1, 0, " 1 /  2"},
        {"X", 2, 0, {Character('X')}, 0, 0, 1, -1, 1, 0, " 1 /  2"},
        {"x X", 2, 0, {Character('x'), Character('X')}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"H", 2, 0, {Character('H')}, 0, 0, 0, 0, 1, 0, " 1 /  2"},
        {"H h", 2, 0, {Character('H'), Character('h')}, 0, 0, 0, 1, 1, 0, " 1 /  2"},
        {"h H h", 2, 0, {Character('h'), Character('H'), Character('h')}, 0, 0, 0, 0, 1, 0, " 1 /  2"},
        {"2", 2, 0, {Character('2')}, 0, 0, 0, -1, 2, 0, " 1 /  2"},
        {"2 1", 2, 0, {Character('2'), Character('1')}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"1 with set 1", 2, 0, {Character('1')}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"2 2", 2, 0, {Character('2'), Character('2')}, 0, 0, 0, -1, 2, 0, " 1 /  2"},
        {"M and K typed", 3, 1, {Character('M'), Character('K')}, 1, 0, 0, -1, 1, 0, " 2 /  3"},
        {"F1", 2, 0, {Extended(SCAN_F1)}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"extended 120", 2, 0, {Extended(120)}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"extended with letter and digit codes", 2, 0,
         {Extended('b'), Extended('h'), Extended('2'), Extended('B'), Extended('X')}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"extended Esc and q", 2, 0, {Extended(27), Extended('q'), Extended('Q')}, 0, 0, 0, -1, 1, 0, " 1 /  2"},
        {"other characters", 2, 0, {Character('0'), Character('3'), Character('z'), Character(' ')}, 0, 0, 0, -1, 1,
         0, " 1 /  2"},
        {"everything at once", 7, 2,
         {right, Character('b'), Character('x'), Character('h'), Character('2'), right, left}, 3, 128, 1, 0, 2, 0, " 4 /  7"},
    };
    for (const KeyCase &key : cases) {
        // Puts the state words and the device back, as the expected values all count from the
        // starting state.
        Restart();
        ShowLevels(key.count, key.start);
        // The cells outside the frame are overwritten after the picture was drawn, so what is
        // found there at the end comes from the loop's own redraw.
        ScriptKeys(key.keys);
        // The frame is not part of a redraw; the rest must be repainted.
        for (int y = 0; y < SCREEN_ROWS; ++y)
            for (int x = 0; x < SCREEN_COLUMNS; ++x)
                if (!InFrame(x, y)) screenCells[y * 80 + x] = SENTINEL;
        // False means the loop was still asking for keys; none of these keys may end it.
        EXPECT_FALSE(RunUntilKeysRunOut()) << key.label;
        EXPECT_EQ(currentLevel, key.level) << key.label;
        EXPECT_EQ(blink, key.blinkValue) << key.label;
        EXPECT_EQ(showXTiles, key.showXTilesValue) << key.label;
        EXPECT_EQ(showHidden, key.showHiddenValue) << key.label;
        EXPECT_EQ(charSet, key.set) << key.label;
        EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), key.beeps) << key.label;
        // An extended key counts as one event although ReadKey hands it over in two reads, so the
        // number equals the number of scripted keys.
        EXPECT_EQ(CountEvents(DeviceEventKind::KeyTaken), static_cast<int>(key.keys.size())) << key.label;
        for (int y = 0; y < SCREEN_ROWS; ++y)
            for (int x = 0; x < SCREEN_COLUMNS; ++x) {
                // The frame was left alone above, so here it must still be as ShowLevels drew it,
                // while a sentinel elsewhere is a cell that the redraw missed.
                if (InFrame(x, y)) {
                    EXPECT_TRUE(SameCell(Cell(x, y), ScreenCell{178, 0x2C})) << key.label;
                } else {
                    EXPECT_FALSE(SameCell(Cell(x, y), SENTINEL)) << key.label << ": " << x << "," << y;
                }
            }
        ExpectPictureOfState(key.label, key.levelLine);
    }
}

TEST_F(CommandLoopTest, EveryKeyRedrawsAfterItIsApplied)
{
    // Each pass takes one record buffer, after its key (and its beep).
    struct PassCase {
        const char *label;
        std::vector<PcKey> keys;
        // The number of the first memory request to fail. As a pass makes one request, failing
        // from the second lets the first key's redraw succeed and stops the loop in the redraw
        // after the second key.
        int failFrom;
        int keysBeforeFailure;
        int beepsBeforeFailure;
    };
    const std::vector<PassCase> cases = {
        {"a key that changes nothing", {Character('1')}, 1, 1, 0},
        {"the second of two", {Character('M'), Extended(SCAN_F1)}, 2, 2, 0},
        {"the clamp beeps before the redraw", {Extended(SCAN_RIGHT)}, 1, 1, 1},
    };
    for (const PassCase &pass : cases) {
        Restart();
        // Only the file is opened and no picture is drawn, so the drawing in this test is the
        // loop's own.
        OpenLevels(1, 0);
        ScriptKeys(pass.keys);
        // This key answers the "Press any key" prompt that follows the memory message; without it
        // the run would end in KeysExhausted instead of ProcessExit.
        ScriptCharacters("k");
        FailMemoryRequestsFrom(pass.failFrom);
        EXPECT_THROW(RunCommandLoop(), ProcessExit) << pass.label;
        std::vector<std::string> trace = EventTrace(
            {DeviceEventKind::KeyTaken, DeviceEventKind::ToneOn, DeviceEventKind::Output});
        std::vector<std::string> expected;
        for (int i = 0; i < pass.keysBeforeFailure; ++i) {
            PcKey key = pass.keys[static_cast<std::size_t>(i)];
            // The trace writes a character key as its code and an extended key as 256 plus its
            // scan code, so 'M' is "key:77" and the two kinds cannot be mixed up.
            expected.push_back("key:" + std::to_string(key.character != 0 ? key.character : 256 + key.scan));
        }
        for (int i = 0; i < pass.beepsBeforeFailure; ++i) expected.push_back("tone:440");
        // The message comes after the keys and beeps of the failing pass, which shows that the
        // redraw follows the key's effect. The last entry, 107, is the 'k' scripted above.
        expected.insert(expected.end(),
                        {"out:Not enough memory available!\n", "out:Press any key to continue.\n\n", "key:107"});
        EXPECT_EQ(trace, expected) << pass.label;
    }
}

// The 19 cells of the prompt: 0-based columns 23 to 41 of row 24.
constexpr int PROMPT_X = 23;
// This is the bottom row of the frame, so the prompt overwrites frame cells and a declined quit
// has to restore them.
constexpr int PROMPT_Y = 24;
const std::string PROMPT_TEXT = "Are you sure (Y/N)?";

// Whether the bottom frame row, columns 0 to 65, holds the frame's glyph and colour throughout.
// The tests use it to tell that the prompt was never painted or has been painted over.
bool FrameBottomRowIsWhole()
{
    for (int x = 0; x <= 65; ++x)
        if (!SameCell(Cell(x, 24), ScreenCell{178, 0x2C})) return false;
    return true;
}

TEST_F(CommandLoopTest, WhileWaitingThePromptFlashesInBrightColoursOnBlack)
{
    std::set<int> attributes;
    // The answer falls due at these virtual times, so ConfirmQuit paints a different number of
    // times before it sees the key. The spread is what lets the set below collect more than one
    // colour.
    for (long answerAt : {17L, 20L, 40L, 100L, 333L, 1000L, 2500L, 10000L}) {
        Restart();
        ShowLevels(2, 0);
        ScriptCharacters("Y", answerAt);
        EXPECT_EQ(ConfirmQuit(), -1) << answerAt;
        EXPECT_EQ(ReadGlyphs(PROMPT_X, PROMPT_Y, 19), PROMPT_TEXT) << answerAt;
        int attribute = Cell(PROMPT_X, PROMPT_Y).attribute;
        // A range of 0x01 to 0x0F means a black background, no blink bit and a foreground that is
        // not black, so the text can be read on each paint.
        EXPECT_GE(attribute, 0x01) << answerAt;
        EXPECT_LE(attribute, 0x0F) << answerAt;
        for (int x = PROMPT_X; x < PROMPT_X + 19; ++x) EXPECT_EQ(Cell(x, PROMPT_Y).attribute, attribute);
        // Only those 19 cells of the frame row are covered.
        EXPECT_TRUE(SameCell(Cell(PROMPT_X - 1, PROMPT_Y), ScreenCell{178, 0x2C}));
        EXPECT_TRUE(SameCell(Cell(PROMPT_X + 19, PROMPT_Y), ScreenCell{178, 0x2C}));
        attributes.insert(attribute);
    }
    // The colour changes from paint to paint.
    EXPECT_GT(attributes.size(), 1u);
}

TEST_F(CommandLoopTest, ThePromptColoursFollowTheSameSequenceInEveryRun)
{
    // The second run must give the same four colours as the first. A colour drawn from a source
    // that Restart does not put back, such as the real clock, would make them differ.
    std::vector<int> firstRun;
    for (int run = 0; run < 2; ++run) {
        std::vector<int> colours;
        for (long answerAt : {20L, 50L, 90L, 500L}) {
            Restart();
            ShowLevels(1, 0);
            ScriptCharacters("y", answerAt);
            EXPECT_EQ(ConfirmQuit(), -1);
            colours.push_back(Cell(PROMPT_X, PROMPT_Y).attribute);
        }
        if (run == 0) {
            firstRun = colours;
        } else {
            EXPECT_EQ(colours, firstRun);
        }
    }
}

TEST_F(CommandLoopTest, ConfirmQuitAcceptsOnlyYAndDropsTheScanCodeOfAnExtendedKey)
{
    // ConfirmQuit gives -1 for yes and 0 for anything else. An extended key has character 0, so
    // one whose scan code equals 'Y' must still count as no.
    struct AnswerCase {
        const char *label;
        PcKey key;
        int result;
    };
    const AnswerCase cases[] = {
        {"Y", Character('Y'), -1},
        {"y", Character('y'), -1},
        {"N", Character('N'), 0},
        {"n", Character('n'), 0},
        {"Esc", Character(27), 0},
        {"q", Character('q'), 0},
        {"Enter", Character(13), 0},
        {"Right arrow", Extended(SCAN_RIGHT), 0},
        {"extended with the code of Y", Extended('Y'), 0},
        {"Alt+Y (scan 21)", Extended(21), 0},
    };
    for (const AnswerCase &answer : cases) {
        Restart();
        ShowLevels(2, 0);
        // The answer is due later than the start, so the prompt has been painted by then. The 'z'
        // behind it shows what is left in the keyboard: a scan code not taken would come out of
        // ReadKey first.
        ScriptKey(answer.key, 300);
        ScriptCharacters("z", 400);
        EXPECT_EQ(ConfirmQuit(), answer.result) << answer.label;
        // The whole key is gone; the next read gives the next key.
        EXPECT_EQ(ReadKey(), 'z') << answer.label;
        // A refusal puts the frame row back within ConfirmQuit itself; a yes leaves the prompt
        // standing.
        if (answer.result == 0) {
            EXPECT_TRUE(FrameBottomRowIsWhole()) << answer.label;
        } else {
            EXPECT_EQ(ReadGlyphs(PROMPT_X, PROMPT_Y, 19), PROMPT_TEXT) << answer.label;
        }
    }
}

TEST_F(CommandLoopTest, AnAnswerTypedAheadIsTakenBeforeAnyPaint)
{
    ShowLevels(2, 0);
    // With no time given the key is already waiting, so ConfirmQuit finds it at its first look,
    // before it paints.
    ScriptCharacters("Y");
    EXPECT_EQ(ConfirmQuit(), -1);
    EXPECT_TRUE(FrameBottomRowIsWhole());

    // Through the loop: Esc and Y typed together quit without a prompt.
    Restart();
    ShowLevels(2, 0);
    ScriptKeys({Character(27), Character('Y')});
    EXPECT_TRUE(RunUntilKeysRunOut());
    EXPECT_TRUE(FrameBottomRowIsWhole());
}

TEST_F(CommandLoopTest, ADeclinedQuitRepaintsTheFrameAndTheLoopGoesOn)
{
    // The opener asks for the quit and the answer declines it. No part of the answer may then act
    // as a command: the Right arrow must not move the level, nor Esc open a second prompt.
    struct DeclineCase {
        const char *label;
        PcKey opener;
        PcKey answer;
    };
    const DeclineCase cases[] = {
        {"Esc then N", Character(27), Character('N')},
        {"q then n", Character('q'), Character('n')},
        {"Q then Esc", Character('Q'), Character(27)},
        {"Esc then Right", Character(27), Extended(SCAN_RIGHT)},
        // Scan 50 is the code of '2': kept, it would switch the set.
        {"Esc then Alt+M", Character(27), Extended(50)},
    };
    for (const DeclineCase &decline : cases) {
        Restart();
        ShowLevels(7, 0);
        // Wipes the finished picture, so the frame and the fields checked below can only come from
        // the loop.
        FillScreen(SENTINEL);
        ScriptKey(decline.opener, 0);
        // Due 200 ms later than the opener, which leaves time for the prompt to be painted over
        // the frame.
        ScriptKey(decline.answer, 200);
        EXPECT_FALSE(RunUntilKeysRunOut()) << decline.label;
        EXPECT_EQ(currentLevel, 0) << decline.label;
        EXPECT_EQ(charSet, 1) << decline.label;
        EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0) << decline.label;
        EXPECT_EQ(CountEvents(DeviceEventKind::KeyTaken), 2) << decline.label;
        // All 178 frame cells are repainted, not only the prompt's.
        for (int y = 0; y < SCREEN_ROWS; ++y)
            for (int x = 0; x < SCREEN_COLUMNS; ++x)
                if (InFrame(x, y)) {
                    ASSERT_TRUE(SameCell(Cell(x, y), ScreenCell{178, 0x2C})) << decline.label;
                }
        ExpectPictureOfState(decline.label, " 1 /  7");
    }
}

TEST_F(CommandLoopTest, AConfirmedQuitRedrawsOnceMoreAndEndsTheLoop)
{
    ShowLevels(3, 1);
    // With the screen wiped, the picture checked below proves a redraw by the loop, and an
    // untouched frame corner proves that the border was not drawn again.
    FillScreen(SENTINEL);
    ScriptCharacters("Q");
    ScriptCharacters("Y", 250);
    ScriptCharacters("z", 300);
    EXPECT_TRUE(RunUntilKeysRunOut());
    // The 'z' is still waiting, so the loop ended on the answer without asking for another key.
    EXPECT_EQ(KeysLeft(), 1);
    EXPECT_EQ(currentLevel, 1);
    ExpectPictureOfState("after the quit", " 2 /  3");
    // The prompt stays; the frame is not repainted.
    EXPECT_EQ(ReadGlyphs(PROMPT_X, PROMPT_Y, 19), PROMPT_TEXT);
    EXPECT_TRUE(SameCell(Cell(0, 0), SENTINEL));
}

} // namespace
