// The picture formats on hand-made cells: facts of the VGA text screen that
// no level of the viewer happens to show, the PNG exports against
// libansilove's drawing of the same cells, the thumbnails' area filter on
// patterns whose averages are known, and the encoder's failures.
#include <gtest/gtest.h>


#include <random>
#include <set>

#include "console/vga/font/ansilove_screen.h"
#include "tools/pictures/cell_formats.h"
#include "tools/pictures/png_pictures.h"
#include "tools/tests/decoded_png.h"

namespace {

constexpr std::uint32_t VGA[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

DecodedPng Png(const CellPicture &picture, int scale = 1)
{
    std::vector<std::uint8_t> png;
    std::string error;
    EXPECT_TRUE(PicturePng(picture, scale, &png, &error)) << error;
    return DecodePngBytes(png);
}

DecodedPng Thumbnail(const CellPicture &picture, int width, int height, std::vector<std::uint8_t> *png = nullptr)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PictureThumbnailPng(picture, width, height, &bytes, &error)) << error;
    if (png) *png = bytes;
    return DecodePngBytes(bytes);
}

// The header facts of a PNG: bit depth and colour type from IHDR, the
// palette from PLTE.
struct PngHeader {
    int bitDepth = 0;
    int colourType = -1;
    std::vector<std::uint32_t> palette;
};

PngHeader ReadHeader(const std::vector<std::uint8_t> &png)
{
    PngHeader header;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                             std::size_t{png[at + 2]} << 8 | png[at + 3];
        std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
        const std::uint8_t *data = &png[at + 8];
        if (type == "IHDR") {
            header.bitDepth = data[8];
            header.colourType = data[9];
        }
        if (type == "PLTE")
            for (std::size_t i = 0; i + 2 < length; i += 3)
                header.palette.push_back(std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2]);
        at += 12 + length;
    }
    return header;
}

CellPicture Screen(const std::vector<ScreenCell> &cells)
{
    return {SCREEN_COLUMNS, SCREEN_ROWS, cells};
}

// Screens in which every glyph meets every attribute, and random ones.
std::vector<std::vector<ScreenCell>> TestScreens()
{
    std::vector<std::vector<ScreenCell>> screens;
    for (int screen = 0; screen < 16; ++screen) {
        std::vector<ScreenCell> cells(SCREEN_CELLS);
        for (int i = 0; i < SCREEN_CELLS; ++i)
            cells[i] = {static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i / 256 * 16 + screen + i) % 256)};
        screens.push_back(cells);
    }
    std::mt19937 random(437);
    for (int screen = 0; screen < 3; ++screen) {
        std::vector<ScreenCell> cells(SCREEN_CELLS);
        for (ScreenCell &cell : cells)
            cell = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
        screens.push_back(cells);
    }
    return screens;
}

// libansilove's drawing of a screen, as 0xRRGGBB pixels.
DecodedPng Ansilove(const std::vector<ScreenCell> &cells)
{
    DecodedPng drawn{SCREEN_COLUMNS * CELL_WIDTH, SCREEN_ROWS * CELL_HEIGHT, {}};
    std::vector<std::uint8_t> rgb;
    std::string error;
    EXPECT_TRUE(RenderThroughAnsilove(cells.data(), &rgb, &error)) << error;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        drawn.pixels.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return drawn;
}

// The export is libansilove's picture of the same cells, pixel for pixel,
// every glyph in every attribute; enlarged, each pixel is a square of them.
TEST(PicturePng, IsTheVgaScreenAsLibansiloveDrawsIt)
{
    std::vector<std::vector<ScreenCell>> screens = TestScreens();
    for (std::size_t screen = 0; screen < screens.size(); ++screen) {
        SCOPED_TRACE("screen " + std::to_string(screen));
        DecodedPng expected = Ansilove(screens[screen]);
        DecodedPng picture = Png(Screen(screens[screen]));
        ASSERT_EQ(picture.width, 720);
        ASSERT_EQ(picture.height, 400);
        EXPECT_TRUE(picture.pixels == expected.pixels);
        if (screen % 5 != 0) continue;
        for (int scale : {2, 3, 4}) {
            DecodedPng large = Png(Screen(screens[screen]), scale);
            ASSERT_EQ(large.width, 720 * scale);
            ASSERT_EQ(large.height, 400 * scale);
            bool same = true;
            for (int y = 0; y < large.height; ++y)
                for (int x = 0; x < large.width; ++x) same = same && large.At(x, y) == expected.At(x / scale, y / scale);
            EXPECT_TRUE(same) << "scale " << scale;
        }
    }
}

// A rectangle of any size (the playfield is 64x23) is the same cells'
// corner of the screen.
TEST(PicturePng, RectangleOfCellsIsThatPartOfTheScreen)
{
    std::vector<ScreenCell> screen = TestScreens().back();
    DecodedPng whole = Ansilove(screen);
    for (auto [columns, rows] : {std::pair{64, 23}, std::pair{1, 1}, std::pair{7, 25}, std::pair{80, 2}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        CellPicture part{columns, rows, {}};
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) part.cells.push_back(screen[row * SCREEN_COLUMNS + column]);
        DecodedPng picture = Png(part);
        ASSERT_EQ(picture.width, columns * 9);
        ASSERT_EQ(picture.height, rows * 16);
        bool same = true;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) same = same && picture.At(x, y) == whole.At(x, y);
        EXPECT_TRUE(same);
    }
}

// Every export is a 4-bit image whose palette is the 16 VGA colours in
// their order, whatever the cells show and at every scale.
TEST(PicturePng, IsAFourBitPaletteOfTheSixteenColours)
{
    for (int scale : {1, 2, 4}) {
        for (std::uint8_t attribute : {std::uint8_t{0x07}, std::uint8_t{0x1E}}) {
            std::vector<std::uint8_t> png;
            std::string error;
            ASSERT_TRUE(PicturePng({3, 2, std::vector<ScreenCell>(6, {'A', attribute})}, scale, &png, &error)) << error;
            PngHeader header = ReadHeader(png);
            EXPECT_EQ(header.bitDepth, 4);
            EXPECT_EQ(header.colourType, PNG_COLOR_TYPE_PALETTE);
            EXPECT_EQ(header.palette, std::vector<std::uint32_t>(std::begin(VGA), std::end(VGA)));
        }
    }
}

// Attribute bit 7 blinks and never brightens the background: a blank in
// 0x8E (yellow on black, blinking) is black all over, and in 0xF1 light
// grey, whatever the background nibble's top bit.
TEST(PicturePng, BlinkBitLeavesTheBackgroundDark)
{
    struct Case {
        std::uint8_t attribute;
        std::uint32_t background;
    };
    for (Case test : {Case{0x8E, 0x000000}, Case{0x9F, 0x0000AA}, Case{0xF1, 0xAAAAAA}, Case{0x0E, 0x000000}}) {
        SCOPED_TRACE(static_cast<int>(test.attribute));
        CellPicture blank{1, 1, {{' ', test.attribute}}};
        std::vector<std::uint8_t> png;
        std::string error;
        ASSERT_TRUE(PicturePng(blank, 1, &png, &error)) << error;
        DecodedPng pixels = DecodePngBytes(png);
        ASSERT_EQ(pixels.width, 9);
        ASSERT_EQ(pixels.height, 16);
        EXPECT_EQ(pixels.pixels, std::vector<std::uint32_t>(9 * 16, test.background));
    }
}

// What cannot be a picture is refused with a message and no bytes (of
// an earlier picture either): the
// encoder's own refusal of an empty image included.
TEST(PicturePng, RefusesWhatIsNoPicture)
{
    struct Case {
        CellPicture picture;
        int scale;
        const char *message;
    };
    for (const Case &test : {Case{{0, 0, {}}, 1, "PNG encoder failed"}, Case{{0, 3, {}}, 1, "PNG encoder failed"},
                             Case{{2, 2, {{'A', 7}}}, 1, "1 cells are no picture of 2x2"},
                             Case{{1, 1, {{'A', 7}}}, 0, "the scale must be 1 to 4"},
                             Case{{1, 1, {{'A', 7}}}, 5, "the scale must be 1 to 4"}}) {
        SCOPED_TRACE(test.message);
        std::vector<std::uint8_t> png = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(PicturePng(test.picture, test.scale, &png, &error));
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
        EXPECT_TRUE(png.empty());
    }
}

// Three blanks side by side, in blue, red and black backgrounds: 27x16
// pixels whose averages over any area are known.
const CellPicture STRIPES{3, 1, {{' ', 0x10}, {' ', 0x40}, {' ', 0x00}}};

TEST(PictureThumbnailPng, AveragesTheAreaEachPixelCovers)
{
    struct Case {
        int width, height;
        std::vector<std::uint32_t> row; // every row alike
    };
    const Case cases[] = {
        // Whole pixels: 3x3 squares of one colour each.
        {9, 4, {0x0000AA, 0x0000AA, 0x0000AA, 0xAA0000, 0xAA0000, 0xAA0000, 0, 0, 0}},
        // 2 pixels of 13.5: blue 9 + red 4.5 (170 x 9 / 13.5 = 113.33,
        // 170 x 4.5 / 13.5 = 56.67), then red 4.5 + black 9.
        {2, 1, {0x390071, 0x390000}},
        // 3 of 9: one cell each.
        {3, 16, {0x0000AA, 0xAA0000, 0x000000}},
        // All of it: a third of blue and of red, rounded to nearest.
        {1, 1, {0x390039}},
        // 4 of 6.75: blue, then 2.25 blue + 4.5 red (56.67, 113.33), then
        // 4.5 red + 2.25 black, then black.
        {4, 2, {0x0000AA, 0x710039, 0x710000, 0x000000}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
        DecodedPng thumbnail = Thumbnail(STRIPES, test.width, test.height);
        ASSERT_EQ(thumbnail.width, test.width);
        ASSERT_EQ(thumbnail.height, test.height);
        for (int y = 0; y < test.height; ++y)
            EXPECT_EQ(std::vector<std::uint32_t>(thumbnail.pixels.begin() + y * test.width,
                                                 thumbnail.pixels.begin() + (y + 1) * test.width),
                      test.row)
                << "row " << y;
    }
}

// Glyphs count with their dots, blinking ones in their visible phase: a
// full block (219, which fills the 9th column too) in blinking white on
// blue is white all over; an 'A' is a mixture of its two colours.
TEST(PictureThumbnailPng, CountsTheGlyphsDots)
{
    EXPECT_EQ(Thumbnail({1, 1, {{219, 0x9F}}}, 1, 1).pixels, std::vector<std::uint32_t>{0xFFFFFF});
    std::uint32_t letter = Thumbnail({1, 1, {{'A', 0x0F}}}, 1, 1).pixels.at(0);
    EXPECT_GT(letter, 0x000000u);
    EXPECT_LT(letter, 0x808080u);
    EXPECT_EQ(letter >> 16, letter & 0xFF); // grey: the same in every channel
}

// The atlas's thumbnail of a playfield: 288x184, each pixel the average of
// a 2x2 square of the full-size export.
TEST(PictureThumbnailPng, HalfAPlayfieldIsTheAverageOfSquaresOfTheExport)
{
    std::mt19937 random(16);
    CellPicture field{64, 23, {}};
    for (int i = 0; i < 64 * 23; ++i)
        field.cells.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
    DecodedPng full = Png(field);
    DecodedPng half = Thumbnail(field, 288, 184);
    ASSERT_EQ(half.width, 288);
    ASSERT_EQ(half.height, 184);
    bool same = true;
    for (int y = 0; y < 184; ++y)
        for (int x = 0; x < 288; ++x) {
            std::uint32_t expected = 0;
            for (int shift : {16, 8, 0}) {
                unsigned sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += (full.At(2 * x + dx, 2 * y + dy) >> shift) & 0xFF;
                expected |= ((sum + 2) / 4) << shift;
            }
            same = same && half.At(x, y) == expected;
        }
    EXPECT_TRUE(same);
}

// A thumbnail is a palette image of the fewest bits that hold its colours,
// and 8-bit RGB when they are more than 256.
TEST(PictureThumbnailPng, TakesThePaletteItsColoursNeed)
{
    CellPicture blocks{16, 1, {}}; // full blocks in the 16 colours
    for (int colour = 0; colour < 16; ++colour) blocks.cells.push_back({219, static_cast<std::uint8_t>(colour)});
    std::mt19937 random(16);
    CellPicture field{64, 23, {}};
    for (int i = 0; i < 64 * 23; ++i)
        field.cells.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
    struct Case {
        const char *name;
        CellPicture picture;
        int width, height;
        int colourType, bitDepth;
        std::size_t fewest, most; // colours
    };
    const Case cases[] = {
        {"one colour", {1, 1, {{219, 0x0F}}}, 1, 1, PNG_COLOR_TYPE_PALETTE, 1, 1, 1},
        {"stripes", STRIPES, 9, 4, PNG_COLOR_TYPE_PALETTE, 2, 3, 4},
        {"16 blocks", blocks, 16, 1, PNG_COLOR_TYPE_PALETTE, 4, 16, 16},
        {"random cells, small", field, 16, 8, PNG_COLOR_TYPE_PALETTE, 8, 17, 128},
        {"random cells", field, 287, 183, PNG_COLOR_TYPE_RGB, 8, 257, 287 * 183},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::uint8_t> png;
        DecodedPng thumbnail = Thumbnail(test.picture, test.width, test.height, &png);
        EXPECT_EQ(thumbnail.width, test.width);
        EXPECT_EQ(thumbnail.height, test.height);
        std::set<std::uint32_t> colours(thumbnail.pixels.begin(), thumbnail.pixels.end());
        EXPECT_GE(colours.size(), test.fewest);
        EXPECT_LE(colours.size(), test.most);
        PngHeader header = ReadHeader(png);
        EXPECT_EQ(header.colourType, test.colourType);
        EXPECT_EQ(header.bitDepth, test.bitDepth);
        if (test.colourType == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(header.palette.size(), colours.size());
        }
    }
}

TEST(PictureThumbnailPng, RefusesSizesOutsideThePicture)
{
    for (auto [width, height] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{28, 16}, std::pair{27, 17}}) {
        std::vector<std::uint8_t> png;
        std::string error;
        EXPECT_FALSE(PictureThumbnailPng(STRIPES, width, height, &png, &error)) << width << "x" << height;
        EXPECT_NE(error.find("cannot be"), std::string::npos) << error;
    }
    // Two screens and a half is more than its sums hold.
    std::vector<std::uint8_t> png;
    std::string error;
    CellPicture large{80, 61, std::vector<ScreenCell>(80 * 61, {219, 0x0F})};
    EXPECT_FALSE(PictureThumbnailPng(large, 288, 184, &png, &error));
    EXPECT_NE(error.find("too large for a thumbnail"), std::string::npos) << error;
    large = {80, 60, std::vector<ScreenCell>(80 * 60, {219, 0x0F})};
    ASSERT_TRUE(PictureThumbnailPng(large, 1, 1, &png, &error)) << error;
    EXPECT_EQ(DecodePngBytes(png).pixels, std::vector<std::uint32_t>{0xFFFFFF});
}

} // namespace
