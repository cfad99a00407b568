#include "console/terminal/cell_style.h"

#include "console/vga/vga_colours.h"

namespace {

constexpr int DARK_PAIRS = 16 * 8;
constexpr int EIGHT_COLOUR_PAIRS = 63;

// PC colour number to the 16 ANSI colours: PC bits run blue-green-red.
constexpr int ANSI_OF_PC[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr int XTERM256_OF_PC[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
// Black in direct colour: the darkest blue, which no eye tells from black.
// Direct-colour terminfo sends values below 8 as the user's (themable)
// palette colours, so true 0x000000 would follow the theme.
constexpr std::uint32_t DIRECT_BLACK = 0x000008;

} // namespace

CellStyle StyleCell(ScreenCell cell, bool blinkVisible, ColourDepth depth)
{
    int foreground = ForegroundOf(cell.attribute);
    int background = BackgroundOf(cell.attribute);
    std::uint8_t glyph = cell.glyph;
    if (Blinks(cell.attribute) && !blinkVisible) foreground = background;
    // Eight colours have no bright background: a bright block stays a
    // block, brightened by bold.
    if (glyph == FULL_BLOCK_GLYPH && !(depth == ColourDepth::Eight && foreground >= 8)) {
        glyph = ' ';
        background = foreground;
    }

    CellStyle style = {glyph, foreground, background, false, false, 0};
    if (depth == ColourDepth::None) {
        // Without colours only a blank hides a glyph.
        if (foreground == background) style.glyph = ' ';
        style.reverse = background != 0;
        style.bold = foreground >= 8;
        return style;
    }
    if (depth == ColourDepth::Eight) {
        style.bold = foreground >= 8;
        if ((foreground & 7) == 0 && background == 0) {
            // No pair for black on black: a blank needs none, and dark grey
            // on black comes nearest as light grey.
            if (foreground == 0) style.glyph = ' ';
            style.bold = false;
            foreground = 7;
        }
        style.foreground = foreground & 7;
    }
    style.pair = ColourPairOf(style.foreground, style.background, depth);
    return style;
}

int ColourPairOf(int foreground, int background, ColourDepth depth)
{
    switch (depth) {
    case ColourDepth::None:
        return 0;
    case ColourDepth::Eight:
        if (foreground == 7 && background == 7) return 1;
        return 1 + foreground + 8 * background;
    default:
        if (background < 8) return 1 + foreground + 16 * background;
        return 1 + DARK_PAIRS + background - 8;
    }
}

int HighestPair(ColourDepth depth)
{
    switch (depth) {
    case ColourDepth::None: return 0;
    case ColourDepth::Eight: return EIGHT_COLOUR_PAIRS;
    default: return DARK_PAIRS + 8;
    }
}

int TerminalColourOf(int pcColour, ColourDepth depth)
{
    switch (depth) {
    case ColourDepth::Direct: return static_cast<int>(pcColour == 0 ? DIRECT_BLACK : VGA_COLOURS[pcColour]);
    case ColourDepth::Palette256: return XTERM256_OF_PC[pcColour];
    default: return ANSI_OF_PC[pcColour];
    }
}
