/*
 * Turns text cells into pixels, as RGBA for the whole screen or as colour numbers for a grid of
 * another size. Both paths take their dots from CellLineDots, so the blink and cursor rules lie in
 * one place. RasterScreen compares cells and view with the VgaRaster, redraws differing cells
 * through RasterCell and records them, so a raster must stay paired with the pixel buffer it
 * describes.
 */
#include "console/vga/vga_raster.h"

#include <algorithm>
#include <cstddef>

namespace {

// The cursor of mode 03h covers scan lines 13 and 14 of the cell.
constexpr int CURSOR_FIRST_LINE = 13;
constexpr int CURSOR_LAST_LINE = 14;

// Unpacks 0xRRGGBB from the top byte down, so colour 6 (0xAA5500) is stored as AA 55 00 FF. The
// colour must be 0-15, as it indexes the table unchecked.
void PutPixel(std::uint8_t *pixel, int colour)
{
    std::uint32_t rgb = VGA_COLOURS[colour];
    pixel[0] = static_cast<std::uint8_t>(rgb >> 16);
    pixel[1] = static_cast<std::uint8_t>(rgb >> 8);
    pixel[2] = static_cast<std::uint8_t>(rgb);
    pixel[3] = 0xFF;
}

bool CursorAt(const VgaView &view, int column, int row)
{
    return view.cursorShown && view.cursorColumn == column && view.cursorRow == row;
}

} // namespace

unsigned CellLineDots(ScreenCell cell, int line, bool blinkingShown, bool cursorHere)
{
    // The cursor is tested before blinking, so it stays solid over a glyph in its hidden phase.
    if (cursorHere && line >= CURSOR_FIRST_LINE && line <= CURSOR_LAST_LINE) return 0x1FF;
    if (Blinks(cell.attribute) && !blinkingShown) return 0;
    return VGA_GLYPH_ROWS[cell.glyph][line];
}

void RasterCell(std::uint8_t *pixels, int column, int row, ScreenCell cell, bool blinkingShown, bool cursorHere)
{
    int foreground = ForegroundOf(cell.attribute);
    int background = BackgroundOf(cell.attribute);
    for (int line = 0; line < VGA_CELL_HEIGHT; ++line) {
        unsigned bits = CellLineDots(cell, line, blinkingShown, cursorHere);
        std::uint8_t *pixel = pixels + ((row * VGA_CELL_HEIGHT + line) * VGA_WIDTH + column * VGA_CELL_WIDTH) * 4;
        for (int dot = 0; dot < VGA_CELL_WIDTH; ++dot, pixel += 4)
            PutPixel(pixel, (bits >> (VGA_CELL_WIDTH - 1 - dot)) & 1 ? foreground : background);
    }
}

VgaDirty RasterScreen(const ScreenCell *cells, const VgaView &view, VgaRaster *raster, std::uint8_t *pixels)
{
    // The bounds start inside out, so the first redrawn cell sets all four, and right stays -1
    // when nothing was drawn.
    int left = SCREEN_COLUMNS, top = SCREEN_ROWS, right = -1, bottom = -1;
    bool blinkChanged = !raster->valid || view.blinkingShown != raster->view.blinkingShown;
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            int i = row * SCREEN_COLUMNS + column;
            ScreenCell cell = cells[i];
            const ScreenCell &drawn = raster->cells[i];
            bool cursorHere = CursorAt(view, column, row);
            // Comparing the cursor under the old and new view redraws both the cell it left and
            // the one it entered.
            bool redraw = !raster->valid || cell.glyph != drawn.glyph || cell.attribute != drawn.attribute ||
                          (blinkChanged && Blinks(cell.attribute)) || cursorHere != CursorAt(raster->view, column, row);
            if (!redraw) continue;
            RasterCell(pixels, column, row, cell, view.blinkingShown, cursorHere);
            raster->cells[i] = cell;
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    raster->valid = true;
    // Stored only after the loop, which still needs the previous view for its comparisons.
    raster->view = view;
    // The bounds are inclusive cells: columns 3 to 4 give x 27 and width 18.
    if (right < 0) return {0, 0, 0, 0};
    return {left * VGA_CELL_WIDTH, top * VGA_CELL_HEIGHT, (right - left + 1) * VGA_CELL_WIDTH,
            (bottom - top + 1) * VGA_CELL_HEIGHT};
}

void RasterColourNumbers(const ScreenCell *cells, int columns, int rows, bool blinkingShown, std::uint8_t *numbers)
{
    std::size_t width = static_cast<std::size_t>(columns) * VGA_CELL_WIDTH;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            ScreenCell cell = cells[row * columns + column];
            auto foreground = static_cast<std::uint8_t>(ForegroundOf(cell.attribute));
            auto background = static_cast<std::uint8_t>(BackgroundOf(cell.attribute));
            std::uint8_t *pixel = numbers + static_cast<std::size_t>(row) * VGA_CELL_HEIGHT * width +
                                  static_cast<std::size_t>(column) * VGA_CELL_WIDTH;
            for (int line = 0; line < VGA_CELL_HEIGHT; ++line, pixel += width) {
                unsigned bits = CellLineDots(cell, line, blinkingShown, false);
                for (int dot = 0; dot < VGA_CELL_WIDTH; ++dot)
                    pixel[dot] = (bits >> (VGA_CELL_WIDTH - 1 - dot)) & 1 ? foreground : background;
            }
        }
}
