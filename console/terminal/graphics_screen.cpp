#include "console/terminal/graphics_screen.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "console/terminal/kitty_graphics.h"
#include "console/terminal/sixel_graphics.h"
#include "console/terminal/tty_output.h"
#include "console/vga/vga_raster.h"
#include "console/vga/vga_scale.h"

namespace {

constexpr int IMAGE_ID = 1;
// Changes longer than this are compared with the whole picture's bytes.
constexpr std::size_t WHOLE_PICTURE_WORTH_TRYING = 4096;
// The changes of the picture go out at most this often (the quit prompt
// repaints at every display frame); what waits goes out when it is due.
constexpr long CHANGE_INTERVAL_MS = 50;
constexpr int LARGEST_WIDTH = 3840;
constexpr int LARGEST_HEIGHT = 2160;
// Sixel: the cursor stays beside an image, not below it, so that an image
// on the last row does not scroll the screen.
constexpr char SIXEL_CURSOR_BESIDE[] = "\x1B[?8452h";
constexpr char SIXEL_CURSOR_BELOW[] = "\x1B[?8452l";
constexpr char BLACK_CLEAR[] = "\x1B[48;2;0;0;0m\x1B[2J\x1B[m";

struct Graphics {
    GraphicsTerminal terminal;
    bool shown = false; // a picture stands on the terminal
    int areaWidth = 0, areaHeight = 0; // the text area, in the terminal's pixels
    VgaScaler scaler;
    int left = 0, top = 0; // where the picture's pixel (0, 0) stands in the text area
    // The VGA screen as the raster drew it, and the pixels of the cells the
    // picture stands on as they are on the terminal: black around the
    // picture. Their cell (0, 0) is the text area's cell boxColumn, boxRow.
    // The VGA screen's 1.1 MiB are taken at the first picture in pixels,
    // so that a terminal that shows text holds none of them.
    std::vector<std::uint8_t> vga;
    VgaRaster raster{};
    std::vector<std::uint8_t> area;
    std::size_t stride = 0;
    int boxColumn = 0, boxRow = 0, boxWidth = 0, boxHeight = 0; // boxWidth, boxHeight in pixels
    long lastChangeMs = -CHANGE_INTERVAL_MS; // when changes last went out
    bool changesWaiting = false;
    // kitty: the image may hold a second frame, of the other blink phase,
    // so that a phase change only chooses the frame shown. vga, raster and
    // area above are the shown frame's; these are the other's, as the
    // terminal holds it (brought up to date when it is shown again).
    int shownFrame = 1;
    bool otherKept = false; // the image has its second frame
    std::vector<std::uint8_t> otherVga, otherArea;
    VgaRaster otherRaster{};
};
Graphics graphics;

void MoveTo(std::string *out, int column, int row)
{
    *out += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::uint8_t *PictureOrigin()
{
    const Graphics &g = graphics;
    int x = g.left - g.boxColumn * g.terminal.cellWidth, y = g.top - g.boxRow * g.terminal.cellHeight;
    return graphics.area.data() + g.stride * y + static_cast<std::size_t>(x) * 3;
}

// Sends whole cells of the text area as a sixel image from the corner of
// their first cell. An area-filtered picture may hold more colours than
// the registers: then the cells are halved, rows first, until each part
// has registers enough of its own.
void SendSixelCells(int column, int row, int columns, int rows, std::string *out)
{
    Graphics &g = graphics;
    int cw = g.terminal.cellWidth, ch = g.terminal.cellHeight;
    int x = (column - g.boxColumn) * cw, y = (row - g.boxRow) * ch;
    PixelRect cells{x, y, std::min(columns * cw, g.boxWidth - x), std::min(rows * ch, g.boxHeight - y)};
    // No image larger than the terminal's largest graphic, which it drops.
    bool tooWide = g.terminal.largestWidth > 0 && cells.width > g.terminal.largestWidth && columns > 1;
    bool tooTall = g.terminal.largestHeight > 0 && cells.height > g.terminal.largestHeight && rows > 1;
    if (tooWide && !tooTall) {
        SendSixelCells(column, row, columns / 2, rows, out);
        SendSixelCells(column + columns / 2, row, columns - columns / 2, rows, out);
        return;
    }
    if (tooTall || ((rows > 1 || columns > 1) && SixelTooColourful(g.area.data(), g.stride, cells))) {
        if (rows > 1) {
            SendSixelCells(column, row, columns, rows / 2, out);
            SendSixelCells(column, row + rows / 2, columns, rows - rows / 2, out);
        } else {
            SendSixelCells(column, row, columns / 2, 1, out);
            SendSixelCells(column + columns / 2, row, columns - columns / 2, 1, out);
        }
        return;
    }
    MoveTo(out, column, row);
    *out += SixelImage(g.area.data(), g.stride, cells);
}

// Sends a rectangle of the text area (in its pixels) as sixel images over
// the cells it touches.
void SendSixel(PixelRect rect, std::string *out)
{
    Graphics &g = graphics;
    int cw = g.terminal.cellWidth, ch = g.terminal.cellHeight;
    int column = rect.x / cw, row = rect.y / ch;
    int right = (rect.x + rect.width + cw - 1) / cw, bottom = (rect.y + rect.height + ch - 1) / ch;
    SendSixelCells(column, row, right - column, bottom - row, out);
}

// The whole picture, as it stands in the text area's pixels.
void SendWhole(std::string *out)
{
    Graphics &g = graphics;
    const VgaFit &fit = g.scaler.fit;
    if (g.terminal.mode == GraphicsMode::Kitty) {
        *out += KittyDeleteImage(IMAGE_ID);
        int cw = g.terminal.cellWidth, ch = g.terminal.cellHeight;
        MoveTo(out, g.left / cw, g.top / ch);
        *out += KittyShowImage(IMAGE_ID, PictureOrigin(), g.stride, fit.width, fit.height, g.left % cw, g.top % ch);
    } else {
        SendSixel({g.left, g.top, fit.width, fit.height}, out);
    }
}

// Lays the picture out in the text area and draws all of it; false when
// the text area is larger than a display can be.
bool DrawAll(int textColumns, int textRows, int pixelWidth, int pixelHeight, const VgaView &view, std::string *out)
{
    Graphics &g = graphics;
    if (pixelWidth >= textColumns && pixelHeight >= textRows && textColumns > 0 && textRows > 0) {
        // The font may have changed with the size.
        g.terminal.cellWidth = pixelWidth / textColumns;
        g.terminal.cellHeight = pixelHeight / textRows;
    }
    if (!DisplayCanBe(textColumns, textRows, g.terminal.cellWidth, g.terminal.cellHeight)) return false;
    g.areaWidth = pixelWidth > 0 ? pixelWidth : textColumns * g.terminal.cellWidth;
    g.areaHeight = pixelHeight > 0 ? pixelHeight : textRows * g.terminal.cellHeight;
    // Whole cells only: the terminal's pixels past the last cell are padding.
    g.areaWidth = std::min(g.areaWidth, textColumns * g.terminal.cellWidth);
    g.areaHeight = std::min(g.areaHeight, textRows * g.terminal.cellHeight);
    // A sixel terminal may scroll the whole screen for an image on its last
    // row (xterm does, whatever the sixel modes say): the picture stands
    // above it.
    if (g.terminal.mode == GraphicsMode::Sixel)
        g.areaHeight = std::min(g.areaHeight, (textRows - 1) * g.terminal.cellHeight);
    // No larger than fits a 4K display, however large the terminal says it is.
    PrepareScaler(FitVga(std::min(g.areaWidth, LARGEST_WIDTH), std::min(g.areaHeight, LARGEST_HEIGHT)), &g.scaler);
    const VgaFit &fit = g.scaler.fit;
    if (fit.width == 0) return true;
    g.left = (g.areaWidth - fit.width) / 2;
    g.top = (g.areaHeight - fit.height) / 2;
    int cw = g.terminal.cellWidth, ch = g.terminal.cellHeight;
    g.boxColumn = g.left / cw;
    g.boxRow = g.top / ch;
    g.boxWidth = std::min(g.areaWidth, (g.left + fit.width + cw - 1) / cw * cw) - g.boxColumn * cw;
    g.boxHeight = std::min(g.areaHeight, (g.top + fit.height + ch - 1) / ch * ch) - g.boxRow * ch;
    g.stride = static_cast<std::size_t>(g.boxWidth) * 3;
    g.area.assign(g.stride * g.boxHeight, 0);
    g.vga.resize(VGA_PIXEL_BYTES);
    g.raster.valid = false;
    RasterScreen(screenCells, view, &g.raster, g.vga.data());
    ScaleVga(g.scaler, g.vga.data(), {0, 0, fit.width, fit.height}, PictureOrigin(), g.stride);
    // The cells around the picture in the VGA's black: the text presenter's
    // black is 0x000008 in direct colour, whose values below 8 are the
    // user's palette; the terminal's clear takes the background given.
    *out += BLACK_CLEAR;
    SendWhole(out);
    g.shown = true;
    g.shownFrame = 1;
    g.otherKept = false;
    return true;
}

bool CursorAt(const VgaView &view, int column, int row)
{
    return view.cursorShown && view.cursorColumn == column && view.cursorRow == row;
}

void SwapFrames()
{
    Graphics &g = graphics;
    std::swap(g.vga, g.otherVga);
    std::swap(g.area, g.otherArea);
    std::swap(g.raster, g.otherRaster);
    g.shownFrame = 3 - g.shownFrame;
}

// kitty: a change of blink phase goes to the other frame, made the first
// time from the shown one, where some cell blinks.
bool ChangesOtherFrame(const VgaView &view)
{
    Graphics &g = graphics;
    if (g.terminal.mode != GraphicsMode::Kitty || !g.raster.valid || view.blinkingShown == g.raster.view.blinkingShown)
        return false;
    if (g.otherKept) return true;
    return std::any_of(screenCells, screenCells + SCREEN_CELLS, [](ScreenCell cell) { return Blinks(cell.attribute); });
}

// Draws the cells that changed: a rectangle for each row of cells, from
// its first changed cell to its last. In kitty, the frame edited is the
// one of the view's blink phase, then shown.
void DrawChanges(const VgaView &view, std::string *out)
{
    Graphics &g = graphics;
    bool otherFrame = ChangesOtherFrame(view), adding = otherFrame && !g.otherKept;
    if (adding) {
        g.otherVga = g.vga;
        g.otherArea = g.area;
        g.otherRaster = g.raster;
    }
    if (otherFrame) SwapFrames();
    const VgaRaster before = g.raster;
    if (RasterScreen(screenCells, view, &g.raster, g.vga.data()).width == 0) {
        if (otherFrame && !adding) *out += KittyShowFrame(IMAGE_ID, g.shownFrame);
        else if (adding) SwapFrames(); // both phases look the same
        return;
    }
    bool blinkChanged = before.view.blinkingShown != view.blinkingShown;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        int first = -1, last = -1;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            int i = row * SCREEN_COLUMNS + column;
            ScreenCell cell = screenCells[i], was = before.cells[i];
            bool changed = cell.glyph != was.glyph || cell.attribute != was.attribute ||
                           (blinkChanged && Blinks(cell.attribute)) ||
                           CursorAt(view, column, row) != CursorAt(before.view, column, row);
            if (!changed) continue;
            if (first < 0) first = column;
            last = column;
        }
        if (first < 0) continue;
        PixelRect vgaRect{first * VGA_CELL_WIDTH, row * VGA_CELL_HEIGHT, (last + 1 - first) * VGA_CELL_WIDTH,
                          VGA_CELL_HEIGHT};
        PixelRect rect = ScaledRect(g.scaler, vgaRect);
        ScaleVga(g.scaler, g.vga.data(), rect, PictureOrigin(), g.stride);
        if (g.terminal.mode == GraphicsMode::Kitty) *out += KittyEditImage(IMAGE_ID, g.shownFrame, PictureOrigin(), g.stride, rect);
        else SendSixel({rect.x + g.left, rect.y + g.top, rect.width, rect.height}, out);
    }
    if (adding) {
        *out = KittyAddFrame(IMAGE_ID, 1, PictureOrigin()) + *out;
        g.otherKept = true;
    }
    if (otherFrame) *out += KittyShowFrame(IMAGE_ID, g.shownFrame);
    // Where most of the screen changed (a new level), the whole picture
    // afresh may be the shorter.
    if (out->size() > WHOLE_PICTURE_WORTH_TRYING) {
        std::string whole;
        SendWhole(&whole);
        if (!whole.empty() && whole.size() < out->size()) {
            *out = std::move(whole);
            // A new image: its one frame is the shown one's pixels.
            g.shownFrame = 1;
            g.otherKept = false;
        }
    }
}

// The screen is drawn as text from here on: the images are removed and
// the memory they took given back.
void GiveUpPixels()
{
    Graphics &g = graphics;
    std::string removal = GraphicsRemovalBytes();
    g.terminal.mode = GraphicsMode::Text;
    g.shown = g.otherKept = g.changesWaiting = false;
    std::vector<std::uint8_t>().swap(g.area);
    std::vector<std::uint8_t>().swap(g.otherArea);
    std::vector<std::uint8_t>().swap(g.otherVga);
    g.scaler = VgaScaler{};
    QueueTtyOutput(removal.data(), removal.size());
}

} // namespace

void StartGraphics(const GraphicsTerminal &terminal)
{
    graphics.terminal = terminal;
    graphics.shown = false;
}

GraphicsMode GraphicsInUse()
{
    return graphics.terminal.mode;
}

bool PresentGraphics(bool repaint, int textColumns, int textRows, int pixelWidth, int pixelHeight, const GraphicsView &view,
                     long nowMs)
{
    Graphics &g = graphics;
    if (g.terminal.mode == GraphicsMode::Text) return true;
    VgaView vgaView{view.blinkingShown, view.cursorShown, view.cursorColumn, view.cursorRow};
    try {
        std::string out;
        if (repaint || !g.shown) {
            if (!DrawAll(textColumns, textRows, pixelWidth, pixelHeight, vgaView, &out)) {
                GiveUpPixels();
                return false;
            }
            g.lastChangeMs = nowMs;
        } else if (g.scaler.fit.width > 0) {
            g.changesWaiting = true;
            if (nowMs - g.lastChangeMs < CHANGE_INTERVAL_MS) return true;
            g.changesWaiting = false;
            DrawChanges(vgaView, &out);
            if (!out.empty()) g.lastChangeMs = nowMs;
        }
        if (!out.empty()) QueueTtyOutput(out.data(), out.size());
    } catch (const std::bad_alloc &) {
        // The pixels' memory is not to be had: the cells as text need
        // little more than is taken already.
        GiveUpPixels();
        return false;
    }
    return true;
}

long GraphicsChangesDueMs()
{
    if (!graphics.changesWaiting || graphics.terminal.mode == GraphicsMode::Text) return -1;
    return graphics.lastChangeMs + CHANGE_INTERVAL_MS;
}

std::string GraphicsRemovalBytes()
{
    switch (graphics.terminal.mode) {
    case GraphicsMode::Kitty: return KittyDeleteImage(IMAGE_ID);
    case GraphicsMode::Sixel:
        return std::string("\x1B[2J") + (graphics.terminal.sixelCursorBesideFound ? SIXEL_CURSOR_BESIDE : SIXEL_CURSOR_BELOW);
    case GraphicsMode::Text: break;
    }
    return {};
}

void ForgetGraphics()
{
    graphics.shown = false;
}

void HideGraphics()
{
    // A clear removes a sixel image; kitty's is deleted as well, for
    // terminals whose clear keeps images.
    if (graphics.shown && graphics.terminal.mode == GraphicsMode::Kitty) {
        std::string bytes = KittyDeleteImage(IMAGE_ID);
        QueueTtyOutput(bytes.data(), bytes.size());
    }
    graphics.shown = false;
}

std::string GraphicsModeBytes()
{
    return graphics.terminal.mode == GraphicsMode::Sixel ? SIXEL_CURSOR_BESIDE : "";
}
