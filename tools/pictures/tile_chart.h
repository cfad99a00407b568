// The tile chart: every code 0 to 255 as the text form writes it and as
// the viewer draws it in character sets 1 and 2, from the viewer's own
// tile tables.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pictures/cell_picture.h"

// What a code is in one character set: its look with every view option
// on that shows it (blinking on, hidden and X tiles shown), and what the
// options do to it.
struct TileFacts {
    bool hasEntry;      // without one, the code shows as itself and beeps
    std::uint8_t glyph;
    std::uint8_t attribute; // blink bit included where it blinks
    bool blinks;        // with B
    bool hidden;        // black on black while H hides hidden tiles
    bool xTile;         // black on black until X shows X tiles
};
TileFacts FactsOfTile(int set, std::uint8_t code);

// "light red on green (2C)", "blue on green, blinking (A1)".
std::string AttributeName(std::uint8_t attribute);

// A line a code, under a heading: the code in decimal and hex, its cell in
// the text form (one glyph, and the ASCII spelling), its glyph and colours
// in each set, and what is particular about it. With colours, each glyph
// stands in its own colours, as render's text does.
std::string TileChartText(bool colours);

// The chart as text-screen cells, for the VGA picture: 16 rows of 16
// codes, each code's number beside its tile in set 1 and in set 2 and a
// letter for what is particular about it, and a legend below.
CellPicture TileChartPicture();

// Where a code stands in the picture: the cell of its set-1 tile (the
// set-2 tile is the one to its right).
int TileChartColumn(std::uint8_t code);
int TileChartRow(std::uint8_t code);
