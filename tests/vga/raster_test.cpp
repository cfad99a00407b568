// The canvas pixels of the browser device, drawn natively: the same
// pixels as libansilove draws for the same cells, and redrawn only where
// cells, blink phase or cursor changed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/vga/vga_raster.h"
#include "console/vga/font/ansilove_screen.h"

namespace {

std::vector<std::uint8_t> Pixels()
{
    return std::vector<std::uint8_t>(VGA_PIXEL_BYTES, 0);
}

// The first pixel where the RGBA raster and ansilove's RGB differ, as
// "x,y", or "" when every pixel is the same.
std::string FirstDifference(const std::vector<std::uint8_t> &rgba, const std::vector<std::uint8_t> &rgb)
{
    for (int y = 0; y < VGA_HEIGHT; ++y)
        for (int x = 0; x < VGA_WIDTH; ++x) {
            const std::uint8_t *a = &rgba[(y * VGA_WIDTH + x) * 4];
            const std::uint8_t *b = &rgb[(y * VGA_WIDTH + x) * 3];
            if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != 0xFF)
                return std::to_string(x) + "," + std::to_string(y) + " (cell " + std::to_string(x / 9) + "," +
                       std::to_string(y / 16) + ")";
        }
    return "";
}

void ExpectSameAsAnsilove(const ScreenCell *cells, bool blinkingShown)
{
    std::vector<std::uint8_t> rgb;
    std::string error;
    ASSERT_TRUE(RenderThroughAnsilove(cells, &rgb, &error)) << error;
    VgaRaster raster{};
    std::vector<std::uint8_t> pixels = Pixels();
    RasterScreen(cells, {blinkingShown, false, 0, 0}, &raster, pixels.data());
    EXPECT_EQ(FirstDifference(pixels, rgb), "");
}

TEST(VgaRaster, EveryGlyphInEveryColourPairIsAnsilovesPicture)
{
    // Each glyph on 16 screens with every foreground and background, blink
    // bit set on half of them, so that each glyph meets all 256 attributes.
    for (int screen = 0; screen < 16; ++screen) {
        ScreenCell cells[SCREEN_CELLS];
        for (int i = 0; i < SCREEN_CELLS; ++i)
            cells[i] = {static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i / 256 * 16 + screen + i) % 256)};
        ExpectSameAsAnsilove(cells, true);
    }
}

TEST(VgaRaster, RandomScreensAreAnsilovesPicture)
{
    std::mt19937 random(437);
    for (int screen = 0; screen < 4; ++screen) {
        ScreenCell cells[SCREEN_CELLS];
        for (ScreenCell &cell : cells)
            cell = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
        ExpectSameAsAnsilove(cells, true);
    }
}

TEST(VgaRaster, HiddenBlinkingCellsShowTheirBackgroundOnly)
{
    ScreenCell cells[SCREEN_CELLS];
    for (int i = 0; i < SCREEN_CELLS; ++i) cells[i] = {static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i % 256)};
    VgaRaster raster{};
    std::vector<std::uint8_t> hidden = Pixels();
    RasterScreen(cells, {false, false, 0, 0}, &raster, hidden.data());
    // The same as the screen with every blinking glyph made a blank.
    ScreenCell blanked[SCREEN_CELLS];
    for (int i = 0; i < SCREEN_CELLS; ++i)
        blanked[i] = (cells[i].attribute & 0x80) ? ScreenCell{0x20, cells[i].attribute} : cells[i];
    std::vector<std::uint8_t> rgb;
    std::string error;
    ASSERT_TRUE(RenderThroughAnsilove(blanked, &rgb, &error)) << error;
    EXPECT_EQ(FirstDifference(hidden, rgb), "");
}

TEST(VgaRaster, CursorIsTwoLinesInTheForegroundColour)
{
    std::vector<std::uint8_t> pixels = Pixels();
    RasterCell(pixels.data(), 2, 1, {0x20, 0x1E}, true, true);
    auto colourAt = [&](int x, int y) {
        const std::uint8_t *p = &pixels[(y * VGA_WIDTH + x) * 4];
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    for (int x = 18; x < 27; ++x) {
        EXPECT_EQ(colourAt(x, 16 + 12), "0,0,170");   // blue background above
        EXPECT_EQ(colourAt(x, 16 + 13), "255,255,85"); // yellow cursor lines
        EXPECT_EQ(colourAt(x, 16 + 14), "255,255,85");
        EXPECT_EQ(colourAt(x, 16 + 15), "0,0,170");
    }
}

struct Dirty {
    VgaRaster raster{};
    std::vector<std::uint8_t> pixels = Pixels();
    ScreenCell cells[SCREEN_CELLS];
    Dirty()
    {
        for (ScreenCell &cell : cells) cell = {0x20, 0x07};
        RasterScreen(cells, {true, false, 0, 0}, &raster, pixels.data());
    }
    std::string Present(VgaView view)
    {
        VgaDirty d = RasterScreen(cells, view, &raster, pixels.data());
        return std::to_string(d.x) + " " + std::to_string(d.y) + " " + std::to_string(d.width) + "x" +
               std::to_string(d.height);
    }
};

TEST(VgaRaster, RedrawsOnlyWhatChanged)
{
    Dirty screen;
    EXPECT_EQ(screen.Present({true, false, 0, 0}), "0 0 0x0");
    screen.cells[SCREEN_COLUMNS * 24 + 23] = {'A', 0x0C};
    screen.cells[SCREEN_COLUMNS * 24 + 41] = {'?', 0x0C};
    EXPECT_EQ(screen.Present({true, false, 0, 0}), "207 384 171x16");
    // A blink phase change redraws the blinking cells only.
    screen.cells[SCREEN_COLUMNS * 3 + 5] = {'*', 0x8E};
    EXPECT_EQ(screen.Present({true, false, 0, 0}), "45 48 9x16");
    EXPECT_EQ(screen.Present({false, false, 0, 0}), "45 48 9x16");
    EXPECT_EQ(screen.Present({false, false, 0, 0}), "0 0 0x0");
    // The cursor: the cell it enters, then the cells it leaves and enters.
    EXPECT_EQ(screen.Present({false, true, 0, 2}), "0 32 9x16");
    EXPECT_EQ(screen.Present({false, true, 1, 2}), "0 32 18x16");
    EXPECT_EQ(screen.Present({false, false, 1, 2}), "9 32 9x16");
}

} // namespace
