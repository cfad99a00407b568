// The view options and the drawing of one tile: DrawTile turns a tile code
// into a glyph and a colour through the tile table (render/tile_table.h) of
// the current character set.
#pragma once

#include <cstdint>

// The tables themselves, FRAME_TILE and HasTileEntry.
#include "render/tile_table.h"

// The view options, changed only by the keys of the command loop.
extern std::int16_t blink;      // 0 or 128, added to the attribute of blinking tiles
extern std::int16_t showXTiles; // flag: X tiles visible
extern std::int16_t charSet;    // 1 or 2: the tile table in use
extern std::int16_t showHidden; // flag: hidden tiles visible; -1 until first toggled

// Puts the four words back as a run starts with them: blink 0, showXTiles
// 0, charSet 1, showHidden -1.
void ResetViewOptions();

// Writes the cell at 0-based column x, row y with the glyph and attribute
// of the code in the table of the current character set. A code without a
// table entry shows as itself, blue on green and blinking, after a beep. A
// character set other than 1 or 2 ends the process. Coordinates outside the
// screen write nothing.
void DrawTile(std::int16_t x, std::int16_t y, std::uint8_t code);
