/*
 * Tallies a level's grid cells by tile code, sorts the codes into used ones and ones without a
 * tile entry, and words the latter for messages.
 */
#include "tools/level_codes.h"

#include "level/record.h"
#include "render/tile_table.h"

LevelCodes CountLevelCodes(const std::uint8_t *record)
{
    // One counter for each value a byte can hold, so any grid byte is a valid index.
    int cellsOfCode[256] = {};
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
        for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column)
            ++cellsOfCode[record[GridOffset(row, column)]];
    LevelCodes codes{{}, {}, 0};
    // Going upwards through the codes keeps both lists increasing.
    for (int code = 0; code < 256; ++code) {
        if (cellsOfCode[code] == 0) continue;
        codes.used.push_back(code);
        if (HasTileEntry(static_cast<std::uint8_t>(code))) continue;
        codes.withoutEntry.push_back(code);
        codes.cellsWithoutEntry += cellsOfCode[code];
    }
    return codes;
}

std::string WithoutEntryText(const LevelCodes &codes)
{
    if (codes.withoutEntry.empty()) return "";
    std::string text = "without an entry";
    for (int code : codes.withoutEntry) text += " " + std::to_string(code);
    return text + " (" + std::to_string(codes.cellsWithoutEntry) +
           (codes.cellsWithoutEntry == 1 ? " cell)" : " cells)");
}
