// The frame around the playfield and the side panel: cells, texts, their
// attributes and the widths of the level line.
#include "console/device.h"
#include "tests/test_support.h"

namespace {

using namespace test_support;

// Checks the fixed parts of the screen by setting the global state words, calling the drawing
// function and reading the cells back. Expected panels are written as pictures, one string for
// glyphs and one for attributes, which two small functions turn into cell values. The state comes
// first because DrawBorder and DrawPanel take no arguments. The tests compare coordinates from 0,
// while some messages and table comments count rows and columns from 1. Where a sentinel fill
// comes first, it shows that a function writes nothing outside its own area.
class PanelTest : public ViewerTest {
};

TEST_F(PanelTest, TheFrameIsTheOneHundredSeventyEightCellsAroundThePlayfieldInEitherSet)
{
    for (int set : {1, 2}) {
        charSet = static_cast<std::int16_t>(set);
        FillScreen(SENTINEL);
        DrawBorder();
        // Counted to check InFrame itself: 66 columns by 25 rows less the 64 by 23 playfield is
        // 1650 - 1472 = 178. That the frame's glyph code is 178 too is a coincidence.
        int frameCells = 0;
        for (int y = 0; y < SCREEN_ROWS; ++y) {
            for (int x = 0; x < SCREEN_COLUMNS; ++x) {
                if (InFrame(x, y)) {
                    ++frameCells;
                    EXPECT_TRUE(SameCell(Cell(x, y), ScreenCell{178, 0x2C})) << x << "," << y << " set " << set;
                } else {
                    EXPECT_TRUE(SameCell(Cell(x, y), SENTINEL)) << x << "," << y << " set " << set;
                }
            }
        }
        EXPECT_EQ(frameCells, 178);
    }
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

TEST_F(PanelTest, TheFrameEndsTheProcessAtItsFirstCellUnderABadCharacterSet)
{
    FillScreen(SENTINEL);
    // Sets 1 and 2 are the ones that draw. With 0 the process must end after one tone and before
    // any cell is written, so the whole screen still holds the sentinel.
    charSet = 0;
    EXPECT_THROW(DrawBorder(), ProcessExit);
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 1);
    for (int i = 0; i < SCREEN_CELLS; ++i) ASSERT_TRUE(SameCell(screenCells[i], SENTINEL)) << "cell " << i;
}

// The panel, columns 66-79, row by row. Glyphs: '.' is the fill glyph 0,
// '<' and '>' the arrow glyphs 27 and 26. Attributes: '.' 0x10 fill, 'H' 0x1E
// heading, 'V' 0x74 value, 'O' 0x4B, 'L' 0x17 legend, 'K' 0x1F key.
struct PanelRow {
    // Both strings have one character for each of the 14 panel columns, so index i stands for
    // screen column 66 + i.
    const char *glyphs;
    const char *attributes;
};

// The first level of seven under the initial options.
constexpr PanelRow INITIAL_PANEL[SCREEN_ROWS] = {
    {"...DUZAZIDA...", "...HHHHHHHH..."},
    {".Zubaq viewer.", ".HHHHHHHHHHHH."},
    {"..............", ".............."},
    {"....Level.....", "....HHHHH....."},
    {"... 1 /  7....", "...VVVVVVV...."},
    {"..............", ".............."},
    {"...Blinking...", "...HHHHHHHH..."},
    {"...  OFF  ....", "...VVVVVVV...."},
    {"..............", ".............."},
    {"...Hiding.....", "...HHHHHH....."},
    {"...  OFF  ....", "...VVVVVVV...."},
    {"..............", ".............."},
    {"...X tiles....", "...HHHHHHH...."},
    {"...  OFF  ....", "...VVVVVVV...."},
    {"..............", ".............."},
    {"...Char set...", "...HHHHHHHH..."},
    {"...   1   ....", "...VVVVVVV...."},
    {"..............", ".............."},
    {"...OPTIONS....", "...OOOOOOO...."},
    {".Level <,.>...", ".LLLLLLKL.K..."},
    {".Blink........", ".KLLLL........"},
    {".Show hidden..", ".LLLLLKLLLLL.."},
    {".X tiles......", ".KLLLLLL......"},
    {".Char set 1-2.", ".LLLLLLLLLKLK."},
    {".Quit.........", ".KLLL........."},
};

int GlyphOf(char picture)
{
    // The three picture characters cannot stand for themselves. In "Level <,.>" the dot is a fill
    // cell between the comma and the right arrow, not a full stop. A space does stand for itself,
    // glyph 32, and so differs from the fill glyph 0.
    switch (picture) {
    case '.': return 0;
    case '<': return 27;
    case '>': return 26;
    default: return static_cast<unsigned char>(picture);
    }
}

int AttributeOf(char picture)
{
    switch (picture) {
    case '.': return 0x10;
    case 'H': return 0x1E;
    case 'V': return 0x74;
    case 'O': return 0x4B;
    case 'L': return 0x17;
    case 'K': return 0x1F;
    // No attribute above is -1, so a mistyped letter in a picture fails the comparison and does
    // not pass as fill.
    default: return -1;
    }
}

TEST_F(PanelTest, TheFirstPanelShowsEveryItemAndLegendRowInItsAttributes)
{
    // The state word counts from 0 and the panel from 1, so 0 of 7 shows as " 1 /  7", each number
    // padded to two places.
    currentLevel = 0;
    levelCount = 7;
    FillScreen(SENTINEL);
    DrawPanel();
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        for (int i = 0; i < 14; ++i) {
            ScreenCell cell = Cell(66 + i, y);
            EXPECT_EQ(cell.glyph, GlyphOf(INITIAL_PANEL[y].glyphs[i])) << "row " << y + 1 << " column " << 67 + i;
            EXPECT_EQ(cell.attribute, AttributeOf(INITIAL_PANEL[y].attributes[i]))
                << "row " << y + 1 << " column " << 67 + i;
        }
        // Columns 0 to 65 belong to the playfield and its frame, and drawing the panel must leave
        // them alone.
        for (int x = 0; x < 66; ++x) ASSERT_TRUE(SameCell(Cell(x, y), SENTINEL)) << x << "," << y;
    }
}

TEST_F(PanelTest, TheValueRowsFollowTheOptions)
{
    struct OptionCase {
        int blinkValue;
        // Hiding is the inverse of this word and is ON only for 0; both -1 and 1 show OFF.
        int showHiddenValue;
        int showXTilesValue;
        int set;
        const char *blinking;
        const char *hiding;
        const char *xTiles;
        const char *characterSet;
    };
    // Starting from the initial options, the cases change one option at a time and then all of
    // them, so a value painted in another option's row is noticed.
    const OptionCase cases[] = {
        {0, -1, 0, 1, "  OFF  ", "  OFF  ", "  OFF  ", "   1   "},
        {128, -1, 0, 1, "  ON   ", "  OFF  ", "  OFF  ", "   1   "},
        {0, 1, 0, 1, "  OFF  ", "  OFF  ", "  OFF  ", "   1   "},
        {0, 0, 0, 1, "  OFF  ", "  ON   ", "  OFF  ", "   1   "},
        {0, -1, 1, 1, "  OFF  ", "  OFF  ", "  ON   ", "   1   "},
        {0, -1, 0, 2, "  OFF  ", "  OFF  ", "  OFF  ", "   2   "},
        {128, 0, 1, 2, "  ON   ", "  ON   ", "  ON   ", "   2   "},
    };
    levelCount = 1;
    for (const OptionCase &option : cases) {
        blink = static_cast<std::int16_t>(option.blinkValue);
        showHidden = static_cast<std::int16_t>(option.showHiddenValue);
        showXTiles = static_cast<std::int16_t>(option.showXTilesValue);
        charSet = static_cast<std::int16_t>(option.set);
        // The screen is not cleared between cases, so each value must also overwrite the one
        // before it, as when "  OFF  " follows "  ON   ".
        DrawPanel();
        std::string label = "blink " + std::to_string(option.blinkValue) + " hidden " +
                            std::to_string(option.showHiddenValue) + " x " +
                            std::to_string(option.showXTilesValue) + " set " + std::to_string(option.set);
        EXPECT_EQ(ReadGlyphs(69, 7, 7), option.blinking) << label;
        EXPECT_EQ(ReadGlyphs(69, 10, 7), option.hiding) << label;
        EXPECT_EQ(ReadGlyphs(69, 13, 7), option.xTiles) << label;
        EXPECT_EQ(ReadGlyphs(69, 16, 7), option.characterSet) << label;
        // The same state, told to the device in words.
        ShownState told = {};
        ASSERT_TRUE(LastShownState(&told)) << label;
        // The expected flag is taken from the expected text, so the panel and the state told to
        // the device cannot disagree unnoticed.
        EXPECT_EQ(told.blinking, std::string(option.blinking) == "  ON   ") << label;
        EXPECT_EQ(told.hiding, std::string(option.hiding) == "  ON   ") << label;
        EXPECT_EQ(told.xTiles, std::string(option.xTiles) == "  ON   ") << label;
        EXPECT_EQ(told.charSet, option.set) << label;
        for (int row : {7, 10, 13, 16})
            for (int x = 69; x < 76; ++x) EXPECT_EQ(Cell(x, row).attribute, 0x74) << label;
    }
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

TEST_F(PanelTest, TheLevelLineGrowsWithItsNumbersAndWrapsPastColumnEighty)
{
    struct LevelCase {
        int current; // 0-based, as the state word holds it
        int count;
        const char *line;   // from 1-based column 70 of row 5
        const char *wrapped; // from column 1 of row 6
    };
    // The line starts at column 70 and has 11 cells up to column 80. "1234 / 5678" fills them
    // exactly; "12345 / 32767" has 13 characters, so its last two, "67", go to the start of the
    // next row.
    const LevelCase cases[] = {
        {0, 1, " 1 /  1", ""},
        {9, 12, "10 / 12", ""},
        {99, 120, "100 / 120", ""},
        {1233, 5678, "1234 / 5678", ""},
        {0, 32767, " 1 / 32767", ""},
        {1233, 10000, "1234 / 1000", "0"},
        {12344, 32767, "12345 / 327", "67"},
        {32766, 32767, "32767 / 327", "67"},
    };
    for (const LevelCase &level : cases) {
        FillScreen(SENTINEL);
        // A longer line first: the repaint must leave nothing of it.
        currentLevel = 9998;
        levelCount = 9999;
        DrawPanel();
        currentLevel = static_cast<std::int16_t>(level.current);
        levelCount = static_cast<std::int16_t>(level.count);
        DrawPanel();
        std::string line = level.line;
        ShownState told = {};
        ASSERT_TRUE(LastShownState(&told));
        // The device is told the number that the panel shows, counted from 1; the largest index,
        // 32766, becomes 32767.
        EXPECT_EQ(told.level, level.current + 1) << line;
        EXPECT_EQ(told.levelCount, level.count) << line;
        EXPECT_EQ(ReadGlyphs(69, 4, static_cast<int>(line.size())), line) << line;
        for (int x = 69; x < 69 + static_cast<int>(line.size()); ++x)
            EXPECT_EQ(Cell(x, 4).attribute, 0x74) << line << " column " << x + 1;
        // What the shorter line does not cover must be panel fill up to the right edge. For an
        // 11-character line this loop has nothing to check.
        for (int x = 69 + static_cast<int>(line.size()); x < 80; ++x)
            EXPECT_TRUE(SameCell(Cell(x, 4), ScreenCell{0, 0x10})) << line << " column " << x + 1;
        std::string wrapped = level.wrapped;
        EXPECT_EQ(ReadGlyphs(0, 5, static_cast<int>(wrapped.size())), wrapped) << line;
        for (int x = 0; x < static_cast<int>(wrapped.size()); ++x)
            EXPECT_EQ(Cell(x, 5).attribute, 0x74) << line;
        // The cell just after the wrapped part is untouched, so no more characters were carried
        // over than expected. Without a wrap this is column 1 itself.
        EXPECT_TRUE(SameCell(Cell(static_cast<int>(wrapped.size()), 5), SENTINEL)) << line;
        // The row under the level line is panel fill again, wrap or not.
        for (int x = 66; x < 80; ++x) EXPECT_TRUE(SameCell(Cell(x, 5), ScreenCell{0, 0x10})) << line;
    }
}

} // namespace
