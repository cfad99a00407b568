#include "console/png/rgb_picture.h"

#include <algorithm>

namespace {

std::uint32_t ColourAt(const std::uint8_t *pixel)
{
    return std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
}

} // namespace

PngPicture RgbPicture(const std::uint8_t *rgb, std::size_t stride, int width, int height,
                      std::vector<std::uint8_t> *pixels)
{
    // The colours, sorted, until they are more than a palette holds; most
    // pixels repeat the one before them.
    std::vector<std::uint32_t> palette;
    for (int y = 0; y < height && palette.size() <= 256; ++y) {
        const std::uint8_t *row = rgb + stride * static_cast<std::size_t>(y);
        std::uint32_t previous = 0xFFFFFFFF;
        for (int x = 0; x < width && palette.size() <= 256; ++x) {
            std::uint32_t colour = ColourAt(row + 3 * x);
            if (colour == previous) continue;
            previous = colour;
            auto place = std::lower_bound(palette.begin(), palette.end(), colour);
            if (place == palette.end() || *place != colour) palette.insert(place, colour);
        }
    }
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    if (palette.size() > 256) {
        picture.palette = false;
        for (int y = 0; y < height; ++y) picture.rows.push_back(rgb + stride * static_cast<std::size_t>(y));
        return picture;
    }
    picture.bitDepth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
    std::size_t rowBytes = PackedRowBytes(width, picture.bitDepth);
    pixels->resize(rowBytes * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = rgb + stride * static_cast<std::size_t>(y);
        std::uint32_t previous = 0xFFFFFFFF;
        std::uint8_t index = 0;
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = ColourAt(row + 3 * x);
            if (colour != previous)
                index = static_cast<std::uint8_t>(std::lower_bound(palette.begin(), palette.end(), colour) - palette.begin());
            previous = colour;
            indices[x] = index;
        }
        std::uint8_t *packed = pixels->data() + rowBytes * static_cast<std::size_t>(y);
        PackRow(indices.data(), width, picture.bitDepth, packed);
        picture.rows.push_back(packed);
    }
    picture.colours = std::move(palette);
    return picture;
}
