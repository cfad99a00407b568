/*
 * Compares the cell memory with a copy of what was last drawn and hands each cell that differs,
 * styled by StyleCell, to ncurses as a Unicode character, a line-drawing character or ASCII. The
 * blink phase comes from the time alone, so drawing, the phase query and the next wake-up agree
 * when given the same clock. DrawCells updates the copied cells as it goes but the copied phase
 * only after its loop, which still compares against the old one.
 */
#include "console/terminal/cell_presenter.h"

#include <cstdint>

#include <curses.h>

#include "console/console.h"
#include "console/cp437.h"

namespace {

constexpr int BLINK_HALF_PERIOD_MS = 267; // a PC blinks at about 1.9 Hz

// The cells as last presented, and in which blink phase, to send only
// what changed.
struct Presented {
    ScreenCell cells[SCREEN_CELLS] = {};
    bool blinkVisible = true;
};
Presented presented;

chtype LineDrawingCharacter(LineShape shape)
{
    // The ACS_ names read a table that ncurses fills when it starts, so they are looked up at each
    // call; 0 sends DrawCell on to ASCII.
    switch (shape) {
    case LineShape::VerticalLine: return ACS_VLINE;
    case LineShape::HorizontalLine: return ACS_HLINE;
    case LineShape::UpperLeftCorner: return ACS_ULCORNER;
    case LineShape::UpperRightCorner: return ACS_URCORNER;
    case LineShape::LowerLeftCorner: return ACS_LLCORNER;
    case LineShape::LowerRightCorner: return ACS_LRCORNER;
    case LineShape::LeftTee: return ACS_LTEE;
    case LineShape::RightTee: return ACS_RTEE;
    case LineShape::BottomTee: return ACS_BTEE;
    case LineShape::TopTee: return ACS_TTEE;
    case LineShape::Cross: return ACS_PLUS;
    case LineShape::Checkerboard: return ACS_CKBOARD;
    case LineShape::Degree: return ACS_DEGREE;
    case LineShape::PlusMinus: return ACS_PLMINUS;
    case LineShape::Bullet: return ACS_BULLET;
    case LineShape::None: break;
    }
    return 0;
}

void DrawCell(const CellPlacement &placement, int column, int row, ScreenCell cell, bool blinkVisible)
{
    int y = placement.originRow + row;
    int x = placement.originColumn + column;
    // With originRow -1, row 0 lands here and is skipped, yet DrawCells records it as presented: a
    // changed origin needs a call with `all`.
    if (y < 0) return;
    CellStyle style = StyleCell(cell, blinkVisible, placement.depth);
    attr_t attributes = A_NORMAL;
    if (style.bold) attributes |= A_BOLD;
    if (style.reverse) attributes |= A_REVERSE;
    std::uint8_t glyph = style.glyph;
    if (placement.utf8 && !(placement.ambiguousWide && Cp437IsAmbiguousWidth(glyph))) {
        wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(glyph)), L'\0'};
        cchar_t character;
        setcchar(&character, text, attributes, 0, &style.pair);
        mvadd_wch(y, x, &character);
        return;
    }
    // Where the terminal's UTF-8 is missing or too wide: line drawing,
    // which a UTF-8 terminal would draw as wide as the glyph, or ASCII.
    chtype shape = placement.utf8 ? 0 : LineDrawingCharacter(Cp437ToLineShape(glyph));
    // The cast keeps a char above 127 from sign-extending into the attribute bits.
    if (shape == 0) shape = static_cast<unsigned char>(Cp437ToAscii(glyph));
    mvaddch(y, x, shape | attributes | COLOR_PAIR(style.pair));
}

bool BlinkVisible(long nowMs)
{
    return (nowMs / BLINK_HALF_PERIOD_MS) % 2 == 0;
}

bool AnyCellBlinkingVisibly()
{
    // A cell in its own background colour looks the same in both phases and needs no wake-up.
    for (const ScreenCell &cell : screenCells)
        if (Blinks(cell.attribute) && ForegroundOf(cell.attribute) != BackgroundOf(cell.attribute)) return true;
    return false;
}

} // namespace

void DrawCells(const CellPlacement &placement, bool all, long nowMs)
{
    bool blinkVisible = BlinkVisible(nowMs);
    for (int i = 0; i < SCREEN_CELLS; ++i) {
        ScreenCell cell = screenCells[i];
        bool changed = all || cell.glyph != presented.cells[i].glyph ||
                       cell.attribute != presented.cells[i].attribute ||
                       (Blinks(cell.attribute) && blinkVisible != presented.blinkVisible);
        if (!changed) continue;
        DrawCell(placement, i % SCREEN_COLUMNS, i / SCREEN_COLUMNS, cell, blinkVisible);
        presented.cells[i] = cell;
    }
    presented.blinkVisible = blinkVisible;
}

long NextCellBlinkMs(long nowMs)
{
    if (!AnyCellBlinkingVisibly()) return -1;
    // The start of the next half period, later than now even on a boundary: 300 gives 534, and 534
    // gives 801.
    return (nowMs / BLINK_HALF_PERIOD_MS + 1) * BLINK_HALF_PERIOD_MS;
}

bool CellBlinkShown(long nowMs)
{
    return BlinkVisible(nowMs);
}
