// The 80x25 cell memory as the pixels of a VGA in text mode 03h: 720x400,
// cells of 9x16 dots, the IBM VGA glyphs in 9-dot mode (glyphs C0h-DFh
// repeat their 8th dot column in the 9th, every other glyph leaves it in
// the background), the 16 text colours, attribute bit 7 as blink and the
// underline cursor of text mode. The screen's pixels are RGBA bytes, row
// after row, as a canvas's ImageData holds them; a rectangle of cells of any
// size can also be drawn as colour numbers, for the picture files.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/vga/vga_colours.h"

inline constexpr int VGA_CELL_WIDTH = 9;
inline constexpr int VGA_CELL_HEIGHT = 16;
inline constexpr int VGA_WIDTH = SCREEN_COLUMNS * VGA_CELL_WIDTH;
inline constexpr int VGA_HEIGHT = SCREEN_ROWS * VGA_CELL_HEIGHT;
inline constexpr int VGA_PIXEL_BYTES = VGA_WIDTH * VGA_HEIGHT * 4;

// The font, generated at build time from the glyphs of the picture
// exports: 16 rows per glyph, top first; in each row bit 8 is the leftmost
// dot and bit 0 the 9th.
extern const std::uint16_t VGA_GLYPH_ROWS[256][VGA_CELL_HEIGHT];

// What the screen shows besides the cells.
struct VgaView {
    bool blinkingShown; // glyphs with attribute bit 7 are drawn
    bool cursorShown;   // the cursor is on and in its visible half period
    int cursorColumn;   // 0-based cell of the cursor
    int cursorRow;
};

// What the pixels hold, so that the next raster redraws only what changed.
struct VgaRaster {
    bool valid; // false: nothing drawn yet, everything is redrawn
    ScreenCell cells[SCREEN_CELLS];
    VgaView view;
};

// The pixels that changed, in pixels; empty when width is 0.
struct VgaDirty {
    int x, y, width, height;
};

// The dots of scan line `line` (0-15) of a cell: bit 8 is the leftmost dot
// and bit 0 the 9th, set where the foreground colour shows. A blinking
// glyph in its hidden phase has none; the cursor sets the whole line.
unsigned CellLineDots(ScreenCell cell, int line, bool blinkingShown, bool cursorHere);

// Draws one cell into the screen's RGBA pixels.
void RasterCell(std::uint8_t *pixels, int column, int row, ScreenCell cell, bool blinkingShown,
                bool cursorHere);

// Brings the pixels up to date with the cells and the view, drawing only
// the cells that differ from what the raster says the pixels hold (or
// whose look the view changes), and returns the rectangle that covers them.
VgaDirty RasterScreen(const ScreenCell *cells, const VgaView &view, VgaRaster *raster, std::uint8_t *pixels);

// Draws columns x rows cells (row after row) as colour numbers 0-15, one
// byte a pixel, columns x 9 pixels a row, row after row: what a palette
// picture holds. There is no cursor.
void RasterColourNumbers(const ScreenCell *cells, int columns, int rows, bool blinkingShown, std::uint8_t *numbers);
