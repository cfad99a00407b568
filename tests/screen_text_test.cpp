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
