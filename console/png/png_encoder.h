// PNG files of pixels held in memory, for every program that writes one:
// duzazida-level's pictures and the terminal's kitty pictures. The rows
// are filtered and deflated in one piece into a single IDAT chunk; the
// compressor and the buffers are kept from one picture to the next on
// each thread, so that pictures can be encoded on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The PNG row filters, as bits of PngPicture::filters.
enum class RowFilter { None, Sub, Up, Average, Paeth };
constexpr unsigned FilterBit(RowFilter filter)
{
    return 1u << static_cast<unsigned>(filter);
}
inline constexpr unsigned ALL_ROW_FILTERS = 0x1F;

// The deflate effort of a file, 1 to 12: the same picture is smaller for a
// higher level and takes longer to make. Measured on the VGA screens of
// 1000 levels like the samples and of 1000 random ones, unfiltered, against
// zlib's level 6 on the same rows (which the pictures were made with
// before): level 7 makes them 1% smaller in 0.7 and 0.6 of zlib's time;
// level 6 makes them 1 to 3% larger in 0.4 and 0.3 of it, level 8 4% and
// 3% smaller in 1.4 times its time. No row filter makes these pictures
// smaller (sub, up, Paeth or a choice row by row make them 10 to 20%
// larger).
inline constexpr int DEFAULT_PNG_LEVEL = 7;

struct PngPicture {
    int width = 0;
    int height = 0;
    bool palette = true; // palette indices, else 8-bit RGB
    int bitDepth = 8;    // of a palette index: 1, 2, 4 or 8
    std::vector<std::uint32_t> colours; // the palette, 0xRRGGBB, at most 2^bitDepth
    // Each row of pixels, packed in the bit depth (the leftmost pixel in
    // the highest bits of its byte), or 3 bytes a pixel for RGB; rows that
    // repeat may be one row named again.
    std::vector<const std::uint8_t *> rows;
    // The filters a row may be given: one for every row, or several, of
    // which each row takes the one whose bytes add up smallest as signed
    // numbers (the usual guess at what deflates best).
    unsigned filters = FilterBit(RowFilter::None);
    int level = DEFAULT_PNG_LEVEL;
    std::uint32_t pixelsPerMetre = 0; // a pHYs chunk when not 0
};

// The bytes of a row of width pixels packed bitDepth bits each.
std::size_t PackedRowBytes(int width, int bitDepth);

// Palette indices packed bitDepth bits each, the leftmost pixel in the
// highest bits of its byte.
void PackRow(const std::uint8_t *indices, int width, int bitDepth, std::uint8_t *packed);

// The picture's file in png. False with a message ("the PNG encoder
// failed: " and why), and png empty, for a
// picture that no PNG holds (no pixels, a depth or palette that does not
// fit, rows missing) or when memory runs out.
bool EncodePng(const PngPicture &picture, std::vector<std::uint8_t> *png, std::string *error);

// The bytes as a zlib stream (RFC 1950) at the level; empty when memory
// runs out.
std::vector<std::uint8_t> ZlibCompress(const std::uint8_t *bytes, std::size_t length, int level);
