// The tile codes a level's grid uses, and those of them that have no entry
// in the viewer's tile tables: the viewer shows such a code as itself,
// blinking blue on green, and beeps for every such cell at every redraw.
// info and the atlas tell them in the same words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LevelCodes {
    std::vector<int> used;         // increasing
    std::vector<int> withoutEntry; // increasing, a part of used
    int cellsWithoutEntry;         // the grid cells that hold one of them
};

// The codes of the grid of one 2048-byte record.
LevelCodes CountLevelCodes(const std::uint8_t *record);

// "without an entry 48 71 (2 cells)", or "" when every code has an entry.
std::string WithoutEntryText(const LevelCodes &codes);
