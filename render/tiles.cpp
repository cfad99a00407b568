/*
 * Holds the view options and writes tiles into screenCells. DrawTile picks the table by charSet,
 * and both tables share one path that looks the code up under the current options before storing
 * the cell.
 */
#include "render/tiles.h"

#include "console/console.h"
#include "render/tile_table.h"

std::int16_t blink = 0;
std::int16_t showXTiles = 0;
std::int16_t charSet = 1;
// Any nonzero value counts as true, so hidden tiles are visible at the start.
std::int16_t showHidden = -1;

namespace {

void DrawFromTable(int set, std::int16_t x, std::int16_t y, std::uint8_t code)
{
    TileLook look = LookUpTile(set, code, blink, showXTiles, showHidden);
    // Comes before the bounds check, so an unknown code beeps even when its position is off the
    // screen.
    if (!look.hasEntry) Beep();
    if (x < 0 || x >= SCREEN_COLUMNS || y < 0 || y >= SCREEN_ROWS) return;
    screenCells[y * SCREEN_COLUMNS + x] = {look.glyph, look.attribute};
}

} // namespace

void TileTable1(std::int16_t x, std::int16_t y, std::uint8_t code)
{
    DrawFromTable(1, x, y, code);
}

void TileTable2(std::int16_t x, std::int16_t y, std::uint8_t code)
{
    DrawFromTable(2, x, y, code);
}

void DrawTile(std::int16_t x, std::int16_t y, std::uint8_t code)
{
    if (charSet == 1) {
        TileTable1(x, y, code);
    } else if (charSet == 2) {
        TileTable2(x, y, code);
    } else {
        Beep();
        WriteOutput("FCharSet switch bug!\n");
        ExitProcess(1);
    }
}
