// The picture formats on hand-made cells: facts of the VGA text screen that
// no level of the viewer happens to show.
#include <gtest/gtest.h>

#include <png.h>

#include "tools/pictures/picture_formats.h"

namespace {

// The RGB pixels of a PNG held in memory.
std::vector<std::uint32_t> DecodePixels(const std::vector<std::uint8_t> &png, int *width, int *height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint32_t> pixels;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return pixels;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return pixels;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        pixels.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return pixels;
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
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels = DecodePixels(png, &width, &height);
        ASSERT_EQ(width, 9);
        ASSERT_EQ(height, 16);
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(9 * 16, test.background));
    }
}

} // namespace
