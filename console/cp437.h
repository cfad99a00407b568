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
// show the pictures.
char Cp437ToAscii(std::uint8_t glyph);
