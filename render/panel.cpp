/*
 * Paints the frame around the playfield and the side panel beside it. The panel takes its values
 * from the shared level and view option variables, so a change shows only after the next redraw.
 * Each redraw goes from fill to headings and values, then the key legend, then a report of the
 * shown state. Tiles and direct cell writes count from 0 but text positions from 1, so text column
 * 70 is cell column 69.
 */
#include "render/panel.h"

#include <initializer_list>

#include "console/console.h"
#include "level/level.h"
#include "render/tiles.h"

namespace {

constexpr int FRAME_RIGHT = 65;
constexpr int FRAME_BOTTOM = SCREEN_ROWS - 1;
constexpr int PANEL_LEFT = 66;

constexpr ScreenCell PANEL_FILL = {0, 0x10};
constexpr TextAttribute HEADING = 0x1E;
constexpr TextAttribute VALUE = 0x74;
constexpr TextAttribute OPTIONS_HEADING = 0x4B;
constexpr TextAttribute LEGEND = 0x17;
constexpr TextAttribute KEY = 0x1F;

// A text at a 1-based position; attribute -1 keeps the one in force.
struct PanelText {
    int column;
    int row;
    int attribute;
    const char *text;
};

void Write(const PanelText &item)
{
    SetTextPosition(item.column, item.row);
    if (item.attribute >= 0) SetTextAttribute(static_cast<TextAttribute>(item.attribute));
    WriteScreenText("%s", item.text);
}

// A piece of a legend row: its attribute and text.
struct Piece {
    TextAttribute attribute;
    const char *text;
};

// Pieces that follow one another on the same row.
void WritePieces(int column, int row, std::initializer_list<Piece> pieces)
{
    SetTextPosition(column, row);
    for (const Piece &piece : pieces) {
        SetTextAttribute(piece.attribute);
        WriteScreenText("%s", piece.text);
    }
}

// Both texts are seven characters wide, so the coloured value box keeps its size.
const char *OnOff(bool on)
{
    return on ? "  ON   " : "  OFF  ";
}

} // namespace

void DrawBorder()
{
    for (std::int16_t x = 0; x <= FRAME_RIGHT; ++x) {
        DrawTile(x, 0, FRAME_TILE);
        DrawTile(x, FRAME_BOTTOM, FRAME_TILE);
    }
    // Rows 0 and 24 already hold the corners, so the sides cover only rows 1 to 23.
    for (std::int16_t y = 1; y < FRAME_BOTTOM; ++y) {
        DrawTile(0, y, FRAME_TILE);
        DrawTile(FRAME_RIGHT, y, FRAME_TILE);
    }
}

void DrawPanel()
{
    for (int y = 0; y < SCREEN_ROWS; ++y)
        for (int x = PANEL_LEFT; x < SCREEN_COLUMNS; ++x) screenCells[y * SCREEN_COLUMNS + x] = PANEL_FILL;

    Write({70, 1, HEADING, "DUZAZIDA"});
    // Relies on the title just before it having set the heading colours.
    Write({68, 2, -1, "Zubaq viewer"});
    Write({71, 4, HEADING, "Level"});
    SetTextPosition(70, 5);
    SetTextAttribute(VALUE);
    WriteScreenText("%2d / %2d", currentLevel + 1, levelCount);
    Write({70, 7, HEADING, "Blinking"});
    Write({70, 8, VALUE, OnOff(blink != 0)});
    Write({70, 10, HEADING, "Hiding"});
    // The sense is reversed: hiding is on while showHidden is 0.
    Write({70, 11, VALUE, OnOff(showHidden == 0)});
    Write({70, 13, HEADING, "X tiles"});
    Write({70, 14, VALUE, OnOff(showXTiles != 0)});
    Write({70, 16, HEADING, "Char set"});
    SetTextPosition(70, 17);
    SetTextAttribute(VALUE);
    WriteScreenText("   %d   ", charSet);
    Write({70, 19, OPTIONS_HEADING, "OPTIONS"});

    Write({68, 20, LEGEND, "Level  ,"});
    // These glyphs go directly into cells around the comma at cell column 74, on row 19, which is
    // text row 20; writing the legend text afterwards would blank the first.
    screenCells[19 * SCREEN_COLUMNS + 73] = {27, KEY};
    screenCells[19 * SCREEN_COLUMNS + 76] = {26, KEY};
    WritePieces(68, 21, {{KEY, "B"}, {LEGEND, "link"}});
    WritePieces(68, 22, {{LEGEND, "Show "}, {KEY, "h"}, {LEGEND, "idden"}});
    WritePieces(68, 23, {{KEY, "X"}, {LEGEND, " tiles"}});
    WritePieces(68, 24, {{LEGEND, "Char set "}, {KEY, "1"}, {LEGEND, "-"},
                         {KEY, "2"}});
    WritePieces(68, 25, {{KEY, "Q"}, {LEGEND, "uit"}});
    // Passes on the values just painted, with the level again counted from 1 and hiding reversed.
    TellShownState({currentLevel + 1, levelCount, blink != 0, showHidden == 0, showXTiles != 0, charSet});
}
