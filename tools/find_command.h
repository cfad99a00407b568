// duzazida-level find: the levels whose grid holds a pattern of tile
// codes read along a row, printed as grep prints the lines it finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/command_line.h"

// The codes a pattern in the text form's cells stands for: each character
// a cell as dump writes it (printable ASCII for itself, any other
// character for the code whose glyph it is, ␀ ␠ ∖ ⍽), or an escape \\ or
// \xHH. False with the reason when a character stands for no code.
bool ParseCellPattern(const std::string &text, std::vector<std::uint8_t> *codes, std::string *error);

// Codes given as numbers, 0 to 255, separated by commas (--code=178,32).
bool ParseCodeList(const std::string &text, std::vector<std::uint8_t> *codes, std::string *error);

// Returns grep's statuses: 0 when a level holds the pattern, 1 when none
// does, 2 after a fault (a file that cannot be read, bad usage), unless
// -q found one.
int FindCommand(const CommandLine &line);
