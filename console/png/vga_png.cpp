#include "console/png/vga_png.h"

#include <cstddef>
#include <iterator>

#include "console/png/png_encoder.h"
#include "console/vga/vga_raster.h"

namespace {

// The pictures as VGA pixels: a palette of the 16 colours, 4 bits a pixel.
constexpr int VGA_BIT_DEPTH = 4;

// The memory a thread draws and packs in, kept from one picture to the
// next: fresh pages for every picture cost more than drawing it.
struct VgaPngScratch {
    std::vector<std::uint8_t> band;   // a row of cells as colour numbers
    std::vector<std::uint8_t> wide;   // a pixel row enlarged
    std::vector<std::uint8_t> pixels; // the packed rows
};
thread_local VgaPngScratch scratch;

} // namespace

bool VgaPng(const ScreenCell *cells, int columns, int rows, int scale, std::vector<std::uint8_t> *png,
            std::string *error)
{
    png->clear();
    if (scale < 1 || scale > MAX_VGA_PNG_SCALE) {
        *error = "the scale must be 1 to " + std::to_string(MAX_VGA_PNG_SCALE) + ", not " + std::to_string(scale);
        return false;
    }
    int width = columns * VGA_CELL_WIDTH, height = rows * VGA_CELL_HEIGHT;
    PngPicture image;
    image.width = width * scale;
    image.height = height * scale;
    image.bitDepth = VGA_BIT_DEPTH;
    image.colours.assign(std::begin(VGA_COLOURS), std::end(VGA_COLOURS));
    image.pixelsPerMetre = VGA_PNG_PIXELS_PER_METRE;
    // A row of cells at a time is drawn, each pixel row of it packed once
    // and named scale times.
    std::size_t rowBytes = PackedRowBytes(image.width, VGA_BIT_DEPTH);
    scratch.band.resize(static_cast<std::size_t>(width) * VGA_CELL_HEIGHT);
    scratch.wide.resize(static_cast<std::size_t>(image.width));
    scratch.pixels.resize(rowBytes * static_cast<std::size_t>(height));
    for (int row = 0; row < rows; ++row) {
        RasterColourNumbers(cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns), columns, 1, true,
                            scratch.band.data());
        for (int line = 0; line < VGA_CELL_HEIGHT; ++line) {
            const std::uint8_t *numbers = scratch.band.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(width);
            if (scale > 1) {
                for (int x = 0; x < image.width; ++x) scratch.wide[static_cast<std::size_t>(x)] = numbers[x / scale];
                numbers = scratch.wide.data();
            }
            PackRow(numbers, image.width, VGA_BIT_DEPTH,
                    scratch.pixels.data() + rowBytes * static_cast<std::size_t>(row * VGA_CELL_HEIGHT + line));
        }
    }
    for (int y = 0; y < image.height; ++y)
        image.rows.push_back(scratch.pixels.data() + rowBytes * static_cast<std::size_t>(y / scale));
    return EncodePng(image, png, error);
}
