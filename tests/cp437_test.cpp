// The stand-ins for terminals that cannot show code page 437 as Unicode:
// ASCII, the line-drawing shapes, and which glyphs a CJK-width terminal
// draws two cells wide.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "console/cp437.h"

namespace {

TEST(Cp437Test, TheThreeShadesAndTheBlockHaveDifferentStandIns)
{
    std::set<char> shades = {Cp437ToAscii(176), Cp437ToAscii(177), Cp437ToAscii(178)};
    EXPECT_EQ(shades.size(), 3u);
    // Only the middle shade has a line-drawing character (the checkerboard),
    // so line drawing cannot make two shades alike.
    EXPECT_EQ(Cp437ToLineShape(176), LineShape::None);
    EXPECT_EQ(Cp437ToLineShape(177), LineShape::Checkerboard);
    EXPECT_EQ(Cp437ToLineShape(178), LineShape::None);
}

// Small letters in the playfield are letter tiles of character set 2: any
// other glyph standing in as one would read as a letter tile. The frame of
// character set 1's A tiles (tau), the micro sign and alpha did.
TEST(Cp437Test, OnlyTheSmallLettersStandInAsSmallLetters)
{
    for (int glyph = 0; glyph < 256; ++glyph) {
        if (glyph >= 'a' && glyph <= 'z') continue;
        char standIn = Cp437ToAscii(static_cast<std::uint8_t>(glyph));
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(standIn))) << "glyph " << glyph << " as '" << standIn << "'";
    }
    const std::pair<int, char> letters[] = {{231, 'T'}, {230, 'U'}, {224, 'A'}, {130, 'E'}, {140, 'I'}, {159, 'F'}};
    for (auto [glyph, standIn] : letters)
        EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(glyph)), standIn) << "glyph " << glyph;
    for (int glyph = 0x20; glyph < 0x7F; ++glyph) EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(glyph)), glyph);
}

TEST(Cp437Test, BoxDrawingGlyphsHaveTheirLineShapes)
{
    const std::pair<int, LineShape> shapes[] = {
        {179, LineShape::VerticalLine},     {186, LineShape::VerticalLine},   {196, LineShape::HorizontalLine},
        {205, LineShape::HorizontalLine},   {218, LineShape::UpperLeftCorner}, {201, LineShape::UpperLeftCorner},
        {191, LineShape::UpperRightCorner}, {192, LineShape::LowerLeftCorner}, {217, LineShape::LowerRightCorner},
        {195, LineShape::LeftTee},          {180, LineShape::RightTee},       {193, LineShape::BottomTee},
        {194, LineShape::TopTee},           {197, LineShape::Cross},          {206, LineShape::Cross},
        {248, LineShape::Degree},           {241, LineShape::PlusMinus},      {249, LineShape::Bullet},
        {'A', LineShape::None},             {219, LineShape::None},           {0, LineShape::None},
    };
    for (auto [glyph, shape] : shapes)
        EXPECT_EQ(Cp437ToLineShape(static_cast<std::uint8_t>(glyph)), shape) << "glyph " << glyph;
}

TEST(Cp437Test, AmbiguousWidthGlyphsAreTheCjkWideOnes)
{
    // The frame's shade, the floor's bullet operator, Greek letters, box
    // drawing, the arrows of the legend.
    for (int glyph : {178, 177, 249, 224, 234, 179, 205, 27, 26, 219})
        EXPECT_TRUE(Cp437IsAmbiguousWidth(static_cast<std::uint8_t>(glyph))) << "glyph " << glyph;
    // ASCII, the blank glyphs, and pictures that are one cell everywhere.
    for (int glyph : {0, 32, 65, 122, 126, 255, 1, 2, 176, 127})
        EXPECT_FALSE(Cp437IsAmbiguousWidth(static_cast<std::uint8_t>(glyph))) << "glyph " << glyph;
}

} // namespace
