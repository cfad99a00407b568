// The writer of the text form of level files, as dump writes it: a header
// comment, then for each level its level line, its 23 rows and a data line
// for each run of record bytes outside the grid that are not zero. The form
// is described in level_text_reader.h, and the cells in level_cells.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/text/level_cells.h"

// The text form of a whole level file, whose length must be a whole number
// of records. Every byte outside the grid that is not zero gets a data line.
// The levels are numbered from firstNumber in their level lines.
std::string FormatLevelText(const std::vector<std::uint8_t> &file, CellSpelling spelling = CellSpelling::Glyphs,
                            int firstNumber = 1);

// The same in parts, for a file read a record at a time: the header
// comment of a text of this many levels, then each level in turn, its level
// line numbered number, its rows and data lines.
std::string LevelTextHeader(std::int64_t levels);
void AppendLevelText(std::string *text, const std::uint8_t *record, CellSpelling spelling, std::int64_t number);
