// The text form of a level file: something a person can read, write by
// hand and keep under version control, and that gives back the level file
// it was made from byte for byte.
//
//   # a comment                 only outside the 23 rows of a level
//   level Any label             starts a level; the label is for people
//   ################...         23 rows of exactly 64 cells each
//   data 0 0102030405           record bytes outside the grid, in hex
//
// A cell is one character or an escape. A printable ASCII character other
// than the backslash stands for its own code; any other character for the
// code whose code page 437 glyph it is (▓ for 178, é for 130), and four
// characters of its own for the codes that show as a blank or as the
// escape mark: ␀ for 0, ␠ for 32 (written only in a row's last cell, which
// an editor might strip), ∖ for 92, ⍽ for 255 (the no-break space is read
// as 255 too). An escape is \\ for 92 or \xHH for any code. Both
// spellings may stand side by side in one row.
//
// The 23 lines after a level line are its rows. Elsewhere a line of 64
// cells is a row too, never a comment, so that a row too many is a fault
// rather than a comment; only a line that begins with # and holds a
// character beyond ASCII is a comment even so. A line may end in CR LF; a
// UTF-8 byte order mark before the text is skipped. Bytes outside the
// grid that no data line gives are zero. The full description is in the
// manual page duzazida-level(1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a text is wrong: 1-based line and column (in characters of UTF-8,
// each byte that begins none counted as one, after any byte order mark),
// and what. The place always lies within the text: at one of
// its bytes, or just after the last byte of a line or of the text.
struct LevelTextError {
    int line;
    int column;
    std::string message;
};

// Whether a record offset lies in the grid of 23 rows of 64 cells.
bool IsGridOffset(int offset);

// How dump spells the cells: each as one character (UTF-8), or in ASCII
// with an escape for every code outside printable ASCII.
enum class CellSpelling { Glyphs, Ascii };

// How a cell of the given code is written, in a row's last cell or in any
// other.
std::string CellText(std::uint8_t code, CellSpelling spelling, bool lastCell = false);

// The text form of a whole level file, whose length must be a whole number
// of records. Every byte outside the grid that is not zero gets a data line.
// The levels are numbered from firstNumber in their level lines.
std::string FormatLevelText(const std::vector<std::uint8_t> &file, CellSpelling spelling = CellSpelling::Glyphs,
                            int firstNumber = 1);

// Appends the records of one text to file. On a fault, returns false with
// error set at the first fault and file as it was.
bool ParseLevelText(std::string_view text, std::vector<std::uint8_t> *file, LevelTextError *error);
