// Standard output on the text screen: code page 437 glyphs for UTF-8
// names, and the teletype that writes them from the top-left corner.
#include <gtest/gtest.h>

#include <string>

#include "console/device.h"
#include "console/browser/screen_text.h"
#include "tests/test_support.h"

namespace {

using test_support::Cell;
using test_support::ReadGlyphs;

std::string Bytes(const std::string &text)
{
    return ScreenTextOf(text.data(), text.size());
}

TEST(ScreenText, UnicodeCharactersBecomeTheirGlyphs)
{
    EXPECT_EQ(Bytes("Can't find levels.lvl!\n"), "Can't find levels.lvl!\n");
    EXPECT_EQ(Bytes("caf\xC3\xA9.lvl"), "caf\x82.lvl");          // é is 130
    EXPECT_EQ(Bytes("\xE2\x96\x92\xE2\x95\x90"), "\xB1\xCD");     // ▒ ═
    EXPECT_EQ(Bytes("\xE2\x82\xAC\xF0\x9F\x98\x80!"), "?" "?!");   // € and an emoji: no glyph
    // Bytes that are no UTF-8 character show as the glyph of the byte.
    EXPECT_EQ(Bytes("a\xFF" "b\xC3"), "a\xFF" "b\xC3");
    EXPECT_EQ(Bytes("\xC0\xAF"), "\xC0\xAF");                     // overlong '/'
    EXPECT_EQ(Bytes("\xED\xA0\x80"), "\xED\xA0\x80");             // a surrogate
}

class TeletypeTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMemoryDevice(); }
    static void Type(const std::string &text) { TeletypeToScreen(text.data(), text.size()); }
};

TEST_F(TeletypeTest, WritesFromTheTopLeftInLightGrey)
{
    Type("DUZAZIDA - Zubaq level viewer\n\nPress any key to continue.\n\n");
    EXPECT_EQ(ReadGlyphs(0, 0, 29), "DUZAZIDA - Zubaq level viewer");
    EXPECT_EQ(ReadGlyphs(0, 1, 5), "     ");
    EXPECT_EQ(ReadGlyphs(0, 2, 26), "Press any key to continue.");
    EXPECT_EQ(Cell(0, 0).attribute, 0x07);
    // The next text starts two rows further down, at column 1.
    Type("x");
    EXPECT_EQ(Cell(0, 4).glyph, 'x');
}

TEST_F(TeletypeTest, WrapsAtColumn80AndScrollsAtTheBottom)
{
    Type(std::string(80, 'a') + "b");
    EXPECT_EQ(Cell(79, 0).glyph, 'a');
    EXPECT_EQ(Cell(0, 1).glyph, 'b');
    Type("\r" + std::string(23, '\n') + "last");
    EXPECT_EQ(ReadGlyphs(0, 24, 4), "last");
    EXPECT_EQ(Cell(0, 0).glyph, 'a');
    Type("\nmore");
    EXPECT_EQ(ReadGlyphs(0, 23, 4), "last");
    EXPECT_EQ(ReadGlyphs(0, 24, 4), "more");
    EXPECT_EQ(Cell(0, 0).glyph, 'b'); // the first row has scrolled away
    EXPECT_EQ(Cell(1, 0).glyph, ' ');
}

TEST_F(TeletypeTest, KeepsTheAttributeOfTheCell)
{
    SetVideoMode(VIDEO_MODE_GRAPHICS);
    SetVideoMode(VIDEO_MODE_TEXT);
    screenCells[0] = {'#', 0x1E};
    Type("M");
    EXPECT_EQ(Cell(0, 0).glyph, 'M');
    EXPECT_EQ(Cell(0, 0).attribute, 0x1E);
}

} // namespace

namespace {

TEST(ScreenRowsText, EachRowAsUnicodeWithoutItsTrailingBlanks)
{
    ScreenCell cells[SCREEN_CELLS];
    for (ScreenCell &cell : cells) cell = {0x20, 0x07};
    const char *banner = "Press any key to continue.";
    for (int x = 0; banner[x] != 0; ++x) cells[2 * SCREEN_COLUMNS + x] = {static_cast<std::uint8_t>(banner[x]), 0x07};
    cells[0] = {0xB2, 0x66};                      // a shade: a picture, no blank
    cells[1] = {0x00, 0x10};                      // glyph 0 between: a space
    cells[2] = {0x82, 0x07};                      // é
    cells[3] = {0xFF, 0x07};                      // glyph 255 at a row's end: a blank
    cells[24 * SCREEN_COLUMNS + 79] = {0x1B, 0x1F}; // an arrow in the last cell
    std::string expected = "\xE2\x96\x93 \xC3\xA9\n\nPress any key to continue.";
    for (int row = 3; row < 24; ++row) expected += '\n';
    expected += '\n' + std::string(79, ' ') + "\xE2\x86\x90";
    EXPECT_EQ(ScreenRowsText(cells), expected);
}

} // namespace
