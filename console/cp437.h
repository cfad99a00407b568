// Code page 437, the PC character set, and its Unicode pictures.
#pragma once

#include <cstdint>

// The Unicode character that shows a glyph; glyphs 0 and 255 show as blanks.
char32_t Cp437ToUnicode(std::uint8_t glyph);
// The glyph that shows a Unicode character, or -1 when the set has none.
// Used for typed characters, so the blank-looking glyphs 0 and 255 are not
// given back for a space.
int UnicodeToCp437(char32_t character);
// The closest plain ASCII character for a glyph, for terminals that cannot
// show the pictures. Only the small letters stand in as small letters,
// which the playfield and the panel use as themselves (accented and Greek
// letters stand in as capitals: τ as T); the three shades differ.
char Cp437ToAscii(std::uint8_t glyph);

// Whether a terminal that draws East Asian "ambiguous width" characters
// two cells wide would draw this glyph's Unicode character so.
bool Cp437IsAmbiguousWidth(std::uint8_t glyph);

// The terminal line-drawing character nearest a glyph, where the locale
// cannot show the picture itself: a portable value that a terminal device
// maps to its own line-drawing set. None: the ASCII stand-in serves.
enum class LineShape : std::uint8_t {
    None,
    VerticalLine,
    HorizontalLine,
    UpperLeftCorner,
    UpperRightCorner,
    LowerLeftCorner,
    LowerRightCorner,
    LeftTee,
    RightTee,
    BottomTee,
    TopTee,
    Cross,
    Checkerboard,
    Degree,
    PlusMinus,
    Bullet,
};
LineShape Cp437ToLineShape(std::uint8_t glyph);
