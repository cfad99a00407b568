// The presenter of the picture as the terminal's own character cells:
// the 80x25 cell memory drawn through ncurses at its place on the
// terminal, only the cells that changed, blinking cells blinked here. The
// screen (terminal_screen.cpp) measures the terminal, decides where the
// picture stands and sends what ncurses wrote.
#pragma once

#include "console/terminal/cell_style.h"

// Where and how the cells are drawn.
struct CellPlacement {
    // Where screen column 0, row 0 stands on the terminal; row -1 when the
    // terminal has 24 rows and the top row is left out.
    int originColumn = 0;
    int originRow = 0;
    ColourDepth depth = ColourDepth::None;
    bool utf8 = false;
    // Ambiguous-width glyphs take two cells here: they get stand-ins.
    bool ambiguousWide = false;
};

// Draws into ncurses' screen the cells that changed since the last call,
// or all of them; the caller refreshes.
void DrawCells(const CellPlacement &placement, bool all, long nowMs);
// Whether blinking cells show their glyphs at the time (the pixels'
// presenter blinks in the same phase).
bool CellBlinkShown(long nowMs);
// When the next blink phase begins, if any cell on show blinks; else -1.
long NextCellBlinkMs(long nowMs);
