#include "tools/pictures/png_encoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <new>

namespace {

// 96 pixels an inch, in pixels a metre.
constexpr png_uint_32 PIXELS_PER_METRE = 3780;

// The memory libpng and zlib take for one picture after another on this
// thread: blocks that one picture frees are handed to the next that asks for
// the same size, so that zlib's window and tables are not fresh pages for
// every picture (which cost a sixth of the time of an export).
struct BlockCache {
    static constexpr int SIZE = 32;
    int count = 0;
    void *blocks[SIZE]; // each starts with its size, in a header of HEADER bytes
    ~BlockCache()
    {
        while (count > 0) std::free(blocks[--count]);
    }
};
thread_local BlockCache blockCache;
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

png_voidp PngAllocate(png_structp, png_alloc_size_t size)
{
    BlockCache &cache = blockCache;
    void *block = nullptr;
    for (int i = 0; i < cache.count && block == nullptr; ++i)
        if (*static_cast<std::size_t *>(cache.blocks[i]) == size) {
            block = cache.blocks[i];
            cache.blocks[i] = cache.blocks[--cache.count];
        }
    if (block == nullptr) {
        block = std::malloc(size + BLOCK_HEADER);
        if (block == nullptr) return nullptr;
        *static_cast<std::size_t *>(block) = size;
    }
    return static_cast<char *>(block) + BLOCK_HEADER;
}

void PngRelease(png_structp, png_voidp pointer)
{
    if (pointer == nullptr) return;
    BlockCache &cache = blockCache;
    void *block = static_cast<char *>(pointer) - BLOCK_HEADER;
    if (cache.count < BlockCache::SIZE) cache.blocks[cache.count++] = block;
    else std::free(block);
}

// Where libpng's complaint and the encoded bytes go while it writes.
struct PngOutput {
    std::vector<std::uint8_t> *bytes;
    char message[256];
};

[[noreturn]] void PngFailed(png_structp png, png_const_charp message)
{
    auto *output = static_cast<PngOutput *>(png_get_error_ptr(png));
    std::snprintf(output->message, sizeof output->message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarned(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *output = static_cast<PngOutput *>(png_get_io_ptr(png));
    bool stored = true;
    try {
        output->bytes->insert(output->bytes->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

bool EncoderFailed(png_structp *writer, png_infop *info, const PngOutput &output, std::string *error)
{
    png_destroy_write_struct(writer, info);
    output.bytes->clear();
    *error = std::string("the PNG encoder failed: ") + output.message;
    return false;
}

// The compression of every picture, measured on the screens of the sample
// levels: no row filter compresses them best (sub, up, Paeth and libpng's
// choice row by row make the files 7 to 20% larger, and take longer), and
// zlib's level 6 is the balance (level 5 makes them 13% larger, level 7 2%
// smaller in a quarter more time, level 9 12% smaller in four times the
// time).
void SetCompression(png_structp writer)
{
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(writer, 6);
}

} // namespace

std::size_t PackedRowBytes(int width, int bitDepth)
{
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitDepth) + 7) / 8;
}

// Palette indices packed bitDepth bits each, the leftmost pixel in the
// highest bits of its byte.
void PackRow(const std::uint8_t *indices, int width, int bitDepth, std::uint8_t *packed)
{
    if (bitDepth == 8) {
        std::copy(indices, indices + width, packed);
        return;
    }
    if (bitDepth == 4) { // every export: two pixels a byte
        int x = 0;
        for (; x + 1 < width; x += 2) *packed++ = static_cast<std::uint8_t>(indices[x] << 4 | indices[x + 1]);
        if (x < width) *packed = static_cast<std::uint8_t>(indices[x] << 4);
        return;
    }
    int perByte = 8 / bitDepth;
    for (int x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        for (int i = 0; i < perByte; ++i) byte = byte << bitDepth | (x + i < width ? indices[x + i] : 0u);
        *packed++ = static_cast<std::uint8_t>(byte);
    }
}

// The pixels of an area-filtered image: the RGB colours it holds as a
// palette of the fewest bits when there are at most 256, else as 8-bit RGB.
PngImage ColourImage(const std::vector<std::uint32_t> &rgb, int width, int height, std::vector<std::uint8_t> *pixels)
{
    // The colours, sorted, until they are more than a palette holds.
    std::vector<std::uint32_t> palette;
    for (std::size_t i = 0; i < rgb.size() && palette.size() <= 256; ++i) {
        if (i > 0 && rgb[i] == rgb[i - 1]) continue;
        auto place = std::lower_bound(palette.begin(), palette.end(), rgb[i]);
        if (place == palette.end() || *place != rgb[i]) palette.insert(place, rgb[i]);
    }
    PngImage image{width, height, PNG_COLOR_TYPE_RGB, 8, {}, {}};
    std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (palette.size() <= 256) {
        image.colourType = PNG_COLOR_TYPE_PALETTE;
        image.bitDepth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
        rowBytes = PackedRowBytes(width, image.bitDepth);
    }
    pixels->resize(rowBytes * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
    std::uint8_t index = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = pixels->data() + rowBytes * y;
        image.rows.push_back(row);
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = rgb[static_cast<std::size_t>(y) * width + x];
            if (image.colourType == PNG_COLOR_TYPE_RGB) {
                row[3 * x] = static_cast<std::uint8_t>(colour >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(colour);
            } else {
                if (x == 0 || colour != rgb[static_cast<std::size_t>(y) * width + x - 1])
                    index = static_cast<std::uint8_t>(std::lower_bound(palette.begin(), palette.end(), colour) -
                                                      palette.begin());
                indices[x] = index;
            }
        }
        if (image.colourType == PNG_COLOR_TYPE_PALETTE) PackRow(indices.data(), width, image.bitDepth, row);
    }
    if (image.colourType == PNG_COLOR_TYPE_PALETTE) image.palette = palette;
    return image;
}

// Encodes the image. libpng leaves through longjmp on an error: nothing
// with a destructor is made in this function after the setjmp.
bool WritePng(const PngImage &image, std::vector<std::uint8_t> *png, std::string *error)
{
    png->clear();
    PngOutput output{png, "cannot start an image"};
    std::vector<png_color> palette;
    for (std::uint32_t colour : image.palette)
        palette.push_back({static_cast<png_byte>(colour >> 16), static_cast<png_byte>(colour >> 8),
                           static_cast<png_byte>(colour)});
    png_structp writer = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &output, PngFailed, PngWarned, nullptr,
                                                   PngAllocate, PngRelease);
    png_infop info = writer == nullptr ? nullptr : png_create_info_struct(writer);
    if (writer == nullptr || info == nullptr) return EncoderFailed(&writer, &info, output, error);
    if (setjmp(png_jmpbuf(writer))) return EncoderFailed(&writer, &info, output, error);
    png_set_write_fn(writer, &output, PngWrite, PngFlush);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 image.bitDepth, image.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (image.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(writer, info, palette.data(), static_cast<int>(palette.size()));
    png_set_pHYs(writer, info, PIXELS_PER_METRE, PIXELS_PER_METRE, PNG_RESOLUTION_METER);
    SetCompression(writer);
    png_write_info(writer, info);
    png_write_image(writer, const_cast<png_bytepp>(image.rows.data()));
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}
