// The encoding of pictures as PNG files with libpng: rows of palette
// indices packed to a bit depth, the fewest-bit palette of an RGB image,
// and the file itself, compressed as every picture of render and atlas is.
// The memory libpng takes is kept from one picture to the next on each
// thread.
#pragma once

#include <cstdint>
#include <png.h>
#include <string>
#include <vector>

// A picture file's content: for a palette image its colours (0xRRGGBB),
// and each row of pixels, packed in the bit depth; rows that repeat may be
// one row named again.
struct PngImage {
    int width;
    int height;
    int colourType; // PNG_COLOR_TYPE_PALETTE or PNG_COLOR_TYPE_RGB
    int bitDepth;
    std::vector<std::uint32_t> palette;
    std::vector<const std::uint8_t *> rows;
};

// The bytes of a row of width pixels packed bitDepth bits each.
std::size_t PackedRowBytes(int width, int bitDepth);

// Palette indices packed bitDepth bits each, the leftmost pixel in the
// highest bits of its byte.
void PackRow(const std::uint8_t *indices, int width, int bitDepth, std::uint8_t *packed);

// The pixels of an area-filtered image: the RGB colours it holds as a
// palette of the fewest bits when there are at most 256, else as 8-bit RGB.
// The packed rows are kept in pixels, which the image's rows point into.
PngImage ColourImage(const std::vector<std::uint32_t> &rgb, int width, int height, std::vector<std::uint8_t> *pixels);

// Encodes the image into png. False with a message, and png empty, when
// the encoder fails.
bool WritePng(const PngImage &image, std::vector<std::uint8_t> *png, std::string *error);
