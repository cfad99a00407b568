// Tile codes to glyphs and attributes in both character sets, the option
// rules, codes without an entry, the character-set failure and the cell
// that DrawTile writes.
#include "tests/test_support.h"

#include <set>

namespace {

using namespace test_support;

// One tile code with the glyph and attribute expected under charSet 1 and then under charSet 2.
// Most rows repeat the same pair; code 65 differs in both.
struct TileCase {
    int code;
    int glyph1;
    int attribute1;
    int glyph2;
    int attribute2;
};

// Every code with an entry, under the initial options (blink 0, showXTiles 0,
// showHidden -1).
std::vector<TileCase> InitialTiles()
{
    std::vector<TileCase> cases = {
        {32, 32, 0x00, 32, 0x00},    {33, 33, 0x6D, 33, 0x6D},     {35, 219, 0x06, 219, 0x06},
        {42, 42, 0x0F, 42, 0x0F},    {43, 4, 0x0D, 4, 0x0D},       {45, 45, 0x00, 45, 0x00},
        {46, 249, 0x07, 249, 0x07},  {47, 176, 0x26, 176, 0x26},   {49, 142, 0x0C, 142, 0x0C},
        {50, 153, 0x0A, 153, 0x0A},  {51, 234, 0x09, 234, 0x09},   {58, 219, 0x06, 219, 0x06},
        {59, 178, 0x06, 178, 0x06},  {61, 176, 0x07, 176, 0x07},   {64, 64, 0x00, 64, 0x00},
        {65, 231, 0x1F, 12, 0x2F},   {66, 157, 0x0F, 157, 0x0F},   {67, 15, 0x4E, 15, 0x4E},
        {68, 236, 0x53, 236, 0x53},  {69, 69, 0x0F, 69, 0x0F},     {70, 233, 0x0B, 233, 0x0B},
        {73, 9, 0x02, 9, 0x02},      {75, 140, 0x0C, 140, 0x0C},   {76, 240, 0x70, 240, 0x70},
        {80, 1, 0x4E, 1, 0x4E},      {81, 2, 0x49, 2, 0x49},       {82, 176, 0x19, 176, 0x19},
        {83, 232, 0x0B, 232, 0x0B},  {84, 24, 0x0D, 24, 0x0D},     {85, 239, 0x0F, 239, 0x0F},
        {86, 178, 0x4C, 178, 0x4C},  {87, 244, 0x0F, 244, 0x0F},   {88, 178, 0x06, 178, 0x06},
        {90, 159, 0x0B, 159, 0x0B},  {92, 177, 0x26, 177, 0x26},   {96, 236, 0x53, 236, 0x53},
        {178, 178, 0x2C, 178, 0x2C},
    };
    // Lowercase letters differ between the sets in the glyph only: 'a' is 97, drawn as 65 ('A') in
    // set 1 and as 97 in set 2, both in attribute 0x6D.
    for (int code = 'a'; code <= 'z'; ++code) cases.push_back({code, code - 32, 0x6D, code, 0x6D});
    return cases;
}

class TilesTest : public ViewerTest {
};

TEST_F(TilesTest, EveryEntryOfBothTablesUnderTheInitialOptions)
{
    std::vector<TileCase> cases = InitialTiles();
    // 37 rows in the table plus 26 letters. A new tile entry needs a row above and a new total
    // here.
    ASSERT_EQ(cases.size(), 63u);
    for (const TileCase &tile : cases) {
        for (int set : {1, 2}) {
            charSet = static_cast<std::int16_t>(set);
            // Cleared before each draw, because most codes look alike in both sets and the result
            // of set 1 would otherwise pass for a draw that set 2 never made.
            screenCells[5 * 80 + 7] = SENTINEL;
            DrawTile(7, 5, static_cast<std::uint8_t>(tile.code));
            ScreenCell cell = Cell(7, 5);
            EXPECT_EQ(cell.glyph, set == 1 ? tile.glyph1 : tile.glyph2) << "code " << tile.code << " set " << set;
            EXPECT_EQ(cell.attribute, set == 1 ? tile.attribute1 : tile.attribute2)
                << "code " << tile.code << " set " << set;
        }
        EXPECT_TRUE(HasTileEntry(static_cast<std::uint8_t>(tile.code))) << tile.code;
    }
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

// One code under a full choice of options, with the cell expected from it. Blink is added to the
// attribute as a number, so 128 sets its top bit: code 76 goes from 0x70 to 0xF0, and code 82 from
// 0x19 to 0x99.
struct OptionCase {
    int code;
    int set;
    int blinkValue;
    int showXTilesValue;
    int showHiddenValue;
    int glyph;
    int attribute;
};

TEST_F(TilesTest, OptionDependentCodesFollowTheirOption)
{
    const OptionCase cases[] = {
        // Blink-added: 76 and 82 in both sets, 86 in set 2 only.
        {76, 1, 128, 0, -1, 240, 0xF0}, {76, 2, 128, 0, -1, 240, 0xF0}, {76, 2, 0, 0, -1, 240, 0x70},
        {82, 1, 128, 0, -1, 176, 0x99}, {82, 2, 128, 0, -1, 176, 0x99}, {82, 1, 0, 0, -1, 176, 0x19},
        {86, 1, 128, 0, -1, 178, 0x4C}, {86, 2, 128, 0, -1, 178, 0xCC}, {86, 2, 0, 0, -1, 178, 0x4C},
        // Blink leaves fixed codes alone.
        {65, 1, 128, 0, -1, 231, 0x1F}, {33, 2, 128, 0, -1, 33, 0x6D},
        // Shown with X tiles: any nonzero value shows them.
        {45, 1, 0, 1, -1, 45, 0x7F}, {45, 2, 0, 1, -1, 45, 0x7F}, {45, 1, 0, -1, -1, 45, 0x7F},
        {64, 1, 0, 1, -1, 64, 0x7F}, {64, 2, 0, 1, -1, 64, 0x7F}, {64, 2, 0, 0, -1, 64, 0x00},
        // Shown with hidden tiles: -1 and 1 alike, 0 black on black with the glyph kept.
        {58, 1, 0, 0, 1, 219, 0x06}, {58, 2, 0, 0, 0, 219, 0x00}, {58, 1, 0, 0, 0, 219, 0x00},
        {59, 1, 0, 0, 1, 178, 0x06}, {59, 2, 0, 0, 0, 178, 0x00},
        {69, 2, 0, 0, 1, 69, 0x0F},  {69, 1, 0, 0, 0, 69, 0x00},
        {96, 1, 0, 0, 1, 236, 0x53}, {96, 2, 0, 0, 0, 236, 0x00}, {96, 2, 0, 0, -1, 236, 0x53},
        // Each option rule reads its own option only.
        {45, 1, 128, 0, 1, 45, 0x00},  {58, 1, 128, 1, 1, 219, 0x06}, {76, 1, 128, 1, 0, 240, 0xF0},
        {64, 2, 128, 1, 0, 64, 0x7F},  {96, 1, 0, 1, 0, 236, 0x00},
    };
    // Each row sets the character set and all three options, so no row depends on what the one
    // before it left behind.
    for (const OptionCase &tile : cases) {
        charSet = static_cast<std::int16_t>(tile.set);
        blink = static_cast<std::int16_t>(tile.blinkValue);
        showXTiles = static_cast<std::int16_t>(tile.showXTilesValue);
        showHidden = static_cast<std::int16_t>(tile.showHiddenValue);
        DrawTile(3, 3, static_cast<std::uint8_t>(tile.code));
        EXPECT_EQ(Cell(3, 3).glyph, tile.glyph) << "code " << tile.code << " set " << tile.set;
        EXPECT_EQ(Cell(3, 3).attribute, tile.attribute)
            << "code " << tile.code << " set " << tile.set << " blink " << tile.blinkValue << " x "
            << tile.showXTilesValue << " hidden " << tile.showHiddenValue;
    }
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

// Covers the complement of InitialTiles, 256 - 63 = 193 codes in each set. Such a code is its own
// glyph, in attribute 0xA1, whose top bit is the blink bit.
TEST_F(TilesTest, CodesWithoutAnEntryShowThemselvesBlinkingAfterOneBeepEach)
{
    std::set<int> withEntry;
    for (const TileCase &tile : InitialTiles()) withEntry.insert(tile.code);
    for (int set : {1, 2}) {
        charSet = static_cast<std::int16_t>(set);
        for (int code = 0; code < 256; ++code) {
            if (withEntry.count(code) != 0) continue;
            // Empties the event record for each code, so that the exact comparison below proves
            // one beep per draw and not a growing list.
            ResetMemoryDevice();
            DrawTile(10, 10, static_cast<std::uint8_t>(code));
            EXPECT_EQ(Cell(10, 10).glyph, code) << "set " << set;
            EXPECT_EQ(Cell(10, 10).attribute, 0xA1) << "code " << code << " set " << set;
            EXPECT_EQ(EventTrace(), (std::vector<std::string>{"tone:440", "delay:200", "toneoff"}))
                << "code " << code << " set " << set;
            EXPECT_FALSE(HasTileEntry(static_cast<std::uint8_t>(code))) << code;
        }
    }
}

// The trace fixes the whole order: the beep finishes before the message is written, and the exit
// comes last. DeviceExit throws ProcessExit, which brings control back here with the status.
TEST_F(TilesTest, ACharacterSetOtherThanOneOrTwoBeepsReportsAndEndsAtOnce)
{
    for (int set : {0, 3, -1, 128}) {
        ResetMemoryDevice();
        // A key is ready so that a wait would take it and leave none; the count of 1 below shows
        // that the program ended without asking for one.
        ScriptCharacters("k");
        FillScreen(SENTINEL);
        charSet = static_cast<std::int16_t>(set);
        try {
            // Code 32 has an entry in both sets, so only the character set can cause the failure.
            DrawTile(1, 1, 32);
            ADD_FAILURE() << "set " << set << " did not end the process";
        } catch (const ProcessExit &exit) {
            EXPECT_EQ(exit.status, 1);
        }
        EXPECT_EQ(EventTrace(), (std::vector<std::string>{"tone:440", "delay:200", "toneoff",
                                                          "out:FCharSet switch bug!\n", "exit:1"}))
            << "set " << set;
        EXPECT_EQ(KeysLeft(), 1) << "a key was waited for";
        EXPECT_TRUE(SameCell(Cell(1, 1), SENTINEL)) << "the cell was written";
    }
}

// The places include the four corners of the 80 by 25 screen. The whole screen is compared after
// each draw, so a stray write to another cell is caught as well as a missing one.
TEST_F(TilesTest, DrawTileWritesTheCellAtItsZeroBasedCoordinatesAndNothingElse)
{
    struct Place {
        int x;
        int y;
    };
    const Place places[] = {{0, 0}, {65, 24}, {79, 0}, {0, 24}, {79, 24}, {64, 23}, {1, 1}};
    for (const Place &place : places) {
        FillScreen(SENTINEL);
        DrawTile(static_cast<std::int16_t>(place.x), static_cast<std::int16_t>(place.y), 'A');
        for (int i = 0; i < SCREEN_CELLS; ++i) {
            bool target = i == place.y * 80 + place.x;
            EXPECT_EQ(SameCell(screenCells[i], SENTINEL), !target)
                << "cell " << i << " after DrawTile(" << place.x << ", " << place.y << ")";
        }
    }
    // Cell 65,24 is the one whose glyph byte lies at byte offset 3970.
    DrawTile(65, 24, 'A');
    // Cells are two bytes, glyph first: 24 * 80 + 65 = 1985, and 1985 * 2 = 3970, with the
    // attribute in the byte after it.
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(screenCells);
    EXPECT_EQ(bytes[3970], 231);
    EXPECT_EQ(bytes[3971], 0x1F);
}

// Both coordinates need their own check, since a test of the cell index alone would miss some of
// these: 80,0 gives index 80, the first cell of row 1, and 100,2 gives 260, which is column 20 of
// row 3. Each place is tried with a code that has an entry and with code 0, which has none.
TEST_F(TilesTest, CoordinatesOutsideTheScreenWriteNothing)
{
    const int places[][2] = {{-1, 0}, {0, -1}, {80, 0}, {0, 25}, {80, 24}, {-32768, -32768}, {32767, 32767},
                             {100, 2}};
    FillScreen(SENTINEL);
    for (const auto &place : places) {
        DrawTile(static_cast<std::int16_t>(place[0]), static_cast<std::int16_t>(place[1]), 'A');
        DrawTile(static_cast<std::int16_t>(place[0]), static_cast<std::int16_t>(place[1]), 0);
    }
    for (int i = 0; i < SCREEN_CELLS; ++i) ASSERT_TRUE(SameCell(screenCells[i], SENTINEL)) << "cell " << i;
}

// The text position counts from 1, so 5,5 is cell 4,4. The second tile is drawn on that very cell,
// and the Z must still land there in 0x42, replacing it. The glyph at 20,10 shows that the tiles
// really were drawn.
TEST_F(TilesTest, DrawTileLeavesTheTextPositionAndAttributeAlone)
{
    SetTextPosition(5, 5);
    SetTextAttribute(0x42);
    DrawTile(20, 10, 'A');
    DrawTile(4, 4, 35);
    WriteScreenText("Z");
    EXPECT_EQ(Cell(4, 4).glyph, 'Z');
    EXPECT_EQ(Cell(4, 4).attribute, 0x42);
    EXPECT_EQ(Cell(20, 10).glyph, 231);
}

} // namespace
