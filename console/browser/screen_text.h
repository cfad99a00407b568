// Standard output made into code page 437 bytes for a screen that shows
// glyphs, as DOS writes a program's output onto the text screen. The
// program's own texts are ASCII; what else reaches it (a file name) is
// UTF-8 and shows as the glyph of each character, where the code page
// has one.
#pragma once

#include <cstddef>
#include <string>

#include "console/console.h"

// The bytes of text for the teletype: ASCII as it is; each UTF-8 character
// as its code page 437 glyph, or '?' when the code page lacks it; a byte
// that is no part of a UTF-8 character as the glyph of that byte.
std::string ScreenTextOf(const char *text, std::size_t length);

// The screen as text for the page's readers: each of the 25 rows as its
// glyphs' Unicode characters in UTF-8 (glyphs 0 and 255 as spaces), blanks
// at the end of a row left out, the rows joined by newlines.
std::string ScreenRowsText(const ScreenCell *cells);
