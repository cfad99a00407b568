// The text form of a level file: something a person can read, write by
// hand and keep under version control, and that gives back the level file
// it was made from byte for byte. This is its reader; level_text_writer
// writes it, and level_cells spells its cells.
//
//   # a comment                 only outside the 23 rows of a level
//   level Any label             starts a level; the label is for people
//   ################...         23 rows of exactly 64 cells each
//   data 0 0102030405           record bytes outside the grid, in hex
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

// Appends the records of one text to file. On a fault, returns false with
// error set at the first fault and file as it was.
bool ParseLevelText(std::string_view text, std::vector<std::uint8_t> *file, LevelTextError *error);
