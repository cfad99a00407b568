// How one cell of the PC screen is to look on a terminal of a given colour
// depth: pure values, no terminal behind them, so that every depth can be
// checked as a table.
#pragma once

#include <cstdint>

#include "console/console.h"

// What a terminal offers, from most to least.
enum class ColourDepth { None, Eight, Sixteen, Palette256, Direct };

struct CellStyle {
    std::uint8_t glyph; // the glyph to draw: a blank where only colour shows
    int foreground;     // PC colours 0-15 behind the pair
    int background;
    bool bold;          // bright foreground on eight colours (and none)
    bool reverse;       // the cell's background, without colours
    int pair;           // the colour pair; 0 without colours
};

// The full block. A font's block often falls a pixel short of the cell and
// is missing in non-UTF-8 locales, so it is drawn as a blank in its colour.
inline constexpr std::uint8_t FULL_BLOCK_GLYPH = 219;

// A cell as the terminal should draw it in the given blink phase. A
// blinking cell blinked away takes its background colour, as on a PC; a
// glyph in its own background colour stays in its cell, unseen.
CellStyle StyleCell(ScreenCell cell, bool blinkVisible, ColourDepth depth);

// Colour pairs, numbered from 1: 1 + foreground + 16 x background for the
// eight dark backgrounds, then one pair of each bright colour on itself
// (blanks only). With eight colours (64 pairs) 1 + foreground + 8 x
// background, where the slot of black on black, never needed, serves
// light grey on light grey. 0 for colours no cell is given.
int ColourPairOf(int foreground, int background, ColourDepth depth);
// The highest pair number a depth uses.
int HighestPair(ColourDepth depth);

// The terminal's number for a PC colour: an ANSI colour (eight and
// sixteen), an xterm-256 index, or 0xRRGGBB for direct colour.
int TerminalColourOf(int pcColour, ColourDepth depth);
