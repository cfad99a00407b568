/*
 * Keeps the view options and draws single tiles by them: DrawTile picks the table by charSet, and
 * DrawFromTable looks the code up under the other three options and stores the result in
 * screenCells.
 */
#include "render/tiles.h"

#include "console/console.h"
#include "render/tile_table.h"

namespace {

// The view options as every run starts with them.
constexpr std::int16_t INITIAL_BLINK = 0;
constexpr std::int16_t INITIAL_SHOW_X_TILES = 0;
constexpr std::int16_t INITIAL_CHAR_SET = 1;
// Nonzero, so the first h key turns it to 0, not to 1.
constexpr std::int16_t INITIAL_SHOW_HIDDEN = -1;

} // namespace

std::int16_t blink = INITIAL_BLINK;
std::int16_t showXTiles = INITIAL_SHOW_X_TILES;
std::int16_t charSet = INITIAL_CHAR_SET;
std::int16_t showHidden = INITIAL_SHOW_HIDDEN;

void ResetViewOptions()
{
    blink = INITIAL_BLINK;
    showXTiles = INITIAL_SHOW_X_TILES;
    charSet = INITIAL_CHAR_SET;
    showHidden = INITIAL_SHOW_HIDDEN;
}

namespace {

void DrawFromTable(int set, std::int16_t x, std::int16_t y, std::uint8_t code)
{
    TileLook look = LookUpTile(set, code, blink, showXTiles, showHidden);
    // Beeps before the bounds check, so a code without an entry is heard even at coordinates that
    // write nothing.
    if (!look.hasEntry) Beep();
    if (x < 0 || x >= SCREEN_COLUMNS || y < 0 || y >= SCREEN_ROWS) return;
    // Row-major: column 3 of row 2 is cell 2 * SCREEN_COLUMNS + 3.
    screenCells[y * SCREEN_COLUMNS + x] = {look.glyph, look.attribute};
}

void TileTable1(std::int16_t x, std::int16_t y, std::uint8_t code)
{
    DrawFromTable(1, x, y, code);
}

void TileTable2(std::int16_t x, std::int16_t y, std::uint8_t code)
{
    DrawFromTable(2, x, y, code);
}

} // namespace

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
