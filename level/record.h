// The layout of one level record, for every program that reads level files
// (the viewer, duzazida-level) and their tests: where the grid's cells lie
// and what lies between them, with no code behind it.
#pragma once

#include <cstdint>

inline constexpr int LEVEL_RECORD_SIZE = 2048;
inline constexpr int LEVEL_GRID_OFFSET = 23; // record offset of row 1, column 1
inline constexpr int LEVEL_ROW_STRIDE = 78;  // 64 cells, then 14 unused bytes
inline constexpr int LEVEL_GRID_COLUMNS = 64;
inline constexpr int LEVEL_GRID_ROWS = 23;
// The record offset of the cell at 0-based row and column of the grid.
constexpr int GridOffset(int row, int column)
{
    return LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * row + column;
}

// The record offset of the first cell of a grid row, 0-based.
constexpr int RowOffset(int row)
{
    return GridOffset(row, 0);
}

// The record offset just after the last cell of the last row.
inline constexpr int GRID_END = GridOffset(LEVEL_GRID_ROWS - 1, LEVEL_GRID_COLUMNS);

// Whether a record offset lies in the grid of 23 rows of 64 cells.
constexpr bool IsGridOffset(int offset)
{
    if (offset < LEVEL_GRID_OFFSET || offset >= GRID_END) return false;
    return (offset - LEVEL_GRID_OFFSET) % LEVEL_ROW_STRIDE < LEVEL_GRID_COLUMNS;
}

// The most levels the viewer shows of one file.
inline constexpr int MAX_LEVEL_COUNT = 32767;
// A record byte that the file does not supply counts as this tile: blank.
inline constexpr std::uint8_t MISSING_TILE = 32;
