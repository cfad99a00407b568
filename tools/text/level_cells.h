// The cells of the text form of level files: how each code is spelled as a
// cell, for the writer (level_text_writer) and the reader
// (level_text_reader) alike. Where the grid lies in a record is
// level/record.h's.
//
// A cell is one character or an escape. A printable ASCII character other
// than the backslash stands for its own code; any other character for the
// code whose code page 437 glyph it is (▓ for 178, é for 130), and four
// characters of its own for the codes that show as a blank or as the
// escape mark: ␀ for 0, ␠ for 32 (written only in a row's last cell, which
// an editor might strip), ∖ for 92, ⍽ for 255 (the no-break space is read
// as 255 too). An escape is \\ for 92 or \xHH for any code. Both
// spellings may stand side by side in one row.
#pragma once

#include <cstdint>
#include <string>

#include "level/level.h"

// The code of the backslash, which begins an escape.
inline constexpr std::uint8_t BACKSLASH = '\\';

// How dump spells the cells: each as one character (UTF-8), or in ASCII
// with an escape for every code outside printable ASCII.
enum class CellSpelling { Glyphs, Ascii };

// How a cell of the given code is written, in a row's last cell or in any
// other.
std::string CellText(std::uint8_t code, CellSpelling spelling, bool lastCell = false);

// Appends CellText(code, spelling, lastCell) to text.
void AppendCell(std::string *text, std::uint8_t code, CellSpelling spelling, bool lastCell);

// The one character a code is written as in the glyph spelling.
char32_t GlyphCharacter(std::uint8_t code, bool lastCell);

// The code a character beyond ASCII stands for, or -1.
int CodeOfCharacter(char32_t character);
