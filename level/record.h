// The layout of one level record, for every program that reads level files
// (the viewer, duzazida-level), with no code behind it.
#pragma once

#include <cstdint>

inline constexpr int LEVEL_RECORD_SIZE = 2048;
inline constexpr int LEVEL_GRID_OFFSET = 23; // record offset of row 1, column 1
inline constexpr int LEVEL_ROW_STRIDE = 78;  // 64 cells, then 14 unused bytes
inline constexpr int LEVEL_GRID_COLUMNS = 64;
inline constexpr int LEVEL_GRID_ROWS = 23;
// The most levels the viewer shows of one file.
inline constexpr int MAX_LEVEL_COUNT = 32767;
// A record byte that the file does not supply counts as this tile: blank.
inline constexpr std::uint8_t MISSING_TILE = 32;
