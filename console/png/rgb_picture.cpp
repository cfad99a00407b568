#include "console/png/rgb_picture.h"

#include <algorithm>

namespace {

std::uint32_t ColourAt(const std::uint8_t *pixel)
{
    return std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
}

// The colours met, in a table open to probing: four times the 257 that
// are ever looked for, so that a colour is found in a step or two. A slot
// holds a colour and, once the palette is sorted, its index there.
constexpr std::size_t COLOUR_SLOTS = 1024;
constexpr std::uint32_t NO_COLOUR = 0xFFFFFFFF; // colours are 24 bits

struct ColourTable {
    std::uint32_t colours[COLOUR_SLOTS];
    std::uint8_t indices[COLOUR_SLOTS];
};

std::size_t SlotOf(const ColourTable &table, std::uint32_t colour)
{
    std::size_t slot = (colour * 2654435761u) >> 22; // 10 bits
    while (table.colours[slot] != NO_COLOUR && table.colours[slot] != colour) slot = (slot + 1) % COLOUR_SLOTS;
    return slot;
}

} // namespace

PngPicture RgbPicture(const std::uint8_t *rgb, std::size_t stride, int width, int height,
                      std::vector<std::uint8_t> *pixels)
{
    // The colours, until they are more than a palette holds; most pixels
    // repeat the one before them.
    ColourTable table;
    std::fill(std::begin(table.colours), std::end(table.colours), NO_COLOUR);
    std::vector<std::uint32_t> palette;
    for (int y = 0; y < height && palette.size() <= 256; ++y) {
        const std::uint8_t *row = rgb + stride * static_cast<std::size_t>(y);
        std::uint32_t previous = NO_COLOUR;
        for (int x = 0; x < width && palette.size() <= 256; ++x) {
            std::uint32_t colour = ColourAt(row + 3 * x);
            if (colour == previous) continue;
            previous = colour;
            std::size_t slot = SlotOf(table, colour);
            if (table.colours[slot] == NO_COLOUR) {
                table.colours[slot] = colour;
                palette.push_back(colour);
            }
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
    std::sort(palette.begin(), palette.end());
    for (std::size_t index = 0; index < palette.size(); ++index)
        table.indices[SlotOf(table, palette[index])] = static_cast<std::uint8_t>(index);
    picture.bitDepth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
    std::size_t rowBytes = PackedRowBytes(width, picture.bitDepth);
    pixels->resize(rowBytes * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = rgb + stride * static_cast<std::size_t>(y);
        std::uint32_t previous = NO_COLOUR;
        std::uint8_t index = 0;
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = ColourAt(row + 3 * x);
            if (colour != previous) index = table.indices[SlotOf(table, colour)];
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
