/*
 * Turns RGB pixels into terminal escape commands and hands them back as strings, without writing
 * to the terminal. Pixels are packed as a PNG or with zlib, then written as base64 inside a
 * command. A whole image is one PNG cut into chunks, while an edit has to fit a single command and
 * so is cut by area instead. Nothing is remembered between calls: the caller keeps track of image
 * ids and frame numbers, and shows an image before it edits it or adds frames to it.
 */
#include "console/terminal/kitty_graphics.h"

#include <algorithm>
#include <csetjmp>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char END[] = "\x1B\\";

// The io pointer is the vector that EncodePng gave to png_set_write_fn; libpng calls this for each
// piece of the file, in order.
void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *into = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
    into->insert(into->end(), data, data + length);
}

// Memory needs no flush, but a null callback would make libpng fall back to its own, which takes
// the io pointer for a FILE.
void FlushNothing(png_structp) {}

// The rows of the picture through png, which is set up to write and to
// return through its jump buffer on a failure (so that nothing the caller
// keeps lives across that jump).
void WritePngImage(png_structp png, png_infop info, const std::uint8_t *rgb, std::size_t stride, int width, int height,
                   const std::vector<std::uint32_t> &palette)
{
    // More than 256 entries means that EncodePng stopped counting, so the palette is incomplete
    // and must not be used. Otherwise the depth is the smallest PNG allows: 16 colours take 4
    // bits, 17 take 8.
    bool indexed = palette.size() <= 256;
    int depth = !indexed ? 8 : palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(width) * 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Kept in the sorted order of the palette, so that an index found there by binary search names
    // the same colour in the PNG.
    std::vector<png_color> colours;
    for (std::uint32_t colour : palette)
        colours.push_back({static_cast<png_byte>(colour >> 16), static_cast<png_byte>(colour >> 8), static_cast<png_byte>(colour)});
    if (indexed) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_set_compression_level(png, 6);
    // Palette indices of neighbouring pixels are not related as numbers, so filtering would seldom
    // help them.
    png_set_filter(png, 0, indexed ? PNG_FILTER_NONE : PNG_FILTER_NONE | PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = rgb + stride * y;
        if (!indexed) {
            png_write_row(png, const_cast<png_bytep>(row));
            continue;
        }
        // The indices are ORed in below, so bits of the row before must be gone.
        std::fill(packed.begin(), packed.end(), 0);
        // No 24-bit colour has this value, so the first pixel of a row is always looked up; after
        // it, a run of one colour costs a single search.
        std::uint32_t previous = 0xFFFFFFFF;
        unsigned index = 0;
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = std::uint32_t{row[3 * x]} << 16 | std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
            if (colour != previous)
                index = static_cast<unsigned>(std::lower_bound(palette.begin(), palette.end(), colour) - palette.begin());
            previous = colour;
            int bit = x * depth;
            // PNG puts the leftmost pixel in the highest bits. At depth 4, x = 2 gives bit 8, byte
            // 1 and a shift of 4; x = 3 gives bit 12, the same byte and a shift of 0.
            packed[bit / 8] |= static_cast<std::uint8_t>(index << (8 - depth - bit % 8));
        }
        png_write_row(png, packed.data());
    }
    png_write_end(png, info);
}

// The pixels as a PNG, fast to make (the first picture should not wait on
// the compressor): a palette of the fewest bits where they hold at most
// 256 colours (16 unless area-filtered), else 8-bit RGB.
bool EncodePng(const std::uint8_t *rgb, std::size_t stride, int width, int height, std::vector<std::uint8_t> *out)
{
    // Sorted and without duplicates. The scan ends at the 257th colour, which is enough to tell
    // that a palette will not do.
    std::vector<std::uint32_t> palette;
    for (int y = 0; y < height && palette.size() <= 256; ++y) {
        const std::uint8_t *row = rgb + stride * y;
        std::uint32_t previous = 0xFFFFFFFF;
        for (int x = 0; x < width && palette.size() <= 256; ++x) {
            std::uint32_t colour = std::uint32_t{row[3 * x]} << 16 | std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
            if (colour == previous) continue;
            previous = colour;
            auto place = std::lower_bound(palette.begin(), palette.end(), colour);
            if (place == palette.end() || *place != colour) palette.insert(place, colour);
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here. Both pointers were set before setjmp and do
    // not change after it, so they still hold for the cleanup. The output may then contain part of
    // a PNG, which callers ignore on false.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, FlushNothing);
    WritePngImage(png, info, rgb, stride, width, height, palette);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The rectangle's pixels, zlib-compressed.
std::vector<std::uint8_t> CompressRect(const std::uint8_t *rgb, std::size_t stride, PixelRect rect)
{
    // Rows are closed up here, since the command states only a width and a height and has no way
    // to give a stride.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(rect.width) * rect.height * 3);
    for (int y = 0; y < rect.height; ++y) {
        const std::uint8_t *from = rgb + stride * (rect.y + y) + static_cast<std::size_t>(rect.x) * 3;
        std::copy(from, from + static_cast<std::size_t>(rect.width) * 3, raw.begin() + static_cast<std::size_t>(y) * rect.width * 3);
    }
    // The bound covers pixels that do not compress at all; compress2 then replaces the length with
    // the one really used.
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(length);
    if (compress2(packed.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    packed.resize(length);
    return packed;
}

// The rectangle is in the image's coordinates and rgb points to the image's first pixel, also in
// the recursive calls.
void EditInto(int id, int frame, const std::uint8_t *rgb, std::size_t stride, PixelRect rect, std::string *out)
{
    if (rect.width <= 0 || rect.height <= 0) return;
    // Raw pixels compressed, or a PNG of them (a palette of few colours
    // packs the VGA's pixels tighter), whichever is the shorter.
    std::vector<std::uint8_t> packed = CompressRect(rgb, stride, rect), png;
    // An empty zlib result means that compression failed, so a PNG of any size is taken then.
    bool asPng = EncodePng(rgb + stride * rect.y + static_cast<std::size_t>(rect.x) * 3, stride, rect.width, rect.height, &png) &&
                 (packed.empty() || png.size() < packed.size());
    if (asPng) packed = std::move(png);
    std::string data = Base64(packed.data(), packed.size());
    // 4096 base64 characters carry 3072 packed bytes. A single pixel is not divided further, which
    // ends the recursion.
    bool fits = !packed.empty() && data.size() <= KITTY_CHUNK_BYTES;
    if (!fits && (rect.width > 1 || rect.height > 1)) {
        // Halved along its longer side until each half fits in one command.
        PixelRect first = rect, second = rect;
        // The second half takes the odd row or column: a height of 5 becomes 2 and 3, with the
        // second starting 2 rows down, so no pixel is missed or sent twice.
        if (rect.height >= rect.width) {
            first.height = rect.height / 2;
            second.y = rect.y + first.height;
            second.height = rect.height - first.height;
        } else {
            first.width = rect.width / 2;
            second.x = rect.x + first.width;
            second.width = rect.width - first.width;
        }
        EditInto(id, frame, rgb, stride, first, out);
        EditInto(id, frame, rgb, stride, second, out);
        return;
    }
    *out += "\x1B_Ga=f,r=" + std::to_string(frame) + ",i=" + std::to_string(id) + ",x=" + std::to_string(rect.x) + ",y=" + std::to_string(rect.y) +
            ",s=" + std::to_string(rect.width) + ",v=" + std::to_string(rect.height) +
            (asPng ? ",f=100" : ",f=24,o=z") + ",X=1,q=2;" + data + END;
}

} // namespace

std::string Base64(const std::uint8_t *data, std::size_t length)
{
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3) {
        // Three bytes make four 6-bit digits, with = for those that lack a byte: the single byte
        // 0xFF gives digits 63 and 48, so "/w==".
        std::uint32_t word = std::uint32_t{data[i]} << 16;
        if (i + 1 < length) word |= std::uint32_t{data[i + 1]} << 8;
        if (i + 2 < length) word |= data[i + 2];
        out += BASE64_DIGITS[word >> 18];
        out += BASE64_DIGITS[(word >> 12) & 63];
        out += i + 1 < length ? BASE64_DIGITS[(word >> 6) & 63] : '=';
        out += i + 2 < length ? BASE64_DIGITS[word & 63] : '=';
    }
    return out;
}

std::string KittyShowImage(int id, const std::uint8_t *rgb, std::size_t stride, int width, int height, int xOffset,
                           int yOffset)
{
    std::vector<std::uint8_t> png;
    if (!EncodePng(rgb, stride, width, height, &png)) return {};
    std::string data = Base64(png.data(), png.size());
    std::string out;
    // Chunks of a multiple of 4 base64 bytes, m=1 on all but the last.
    for (std::size_t at = 0; at < data.size() || at == 0; at += KITTY_CHUNK_BYTES) {
        // Exactly 4096 characters make one chunk with m=0; 5000 make one of 4096 with m=1 and one
        // of 904 with m=0.
        bool last = at + KITTY_CHUNK_BYTES >= data.size();
        out += "\x1B_G";
        // Only the first chunk describes the image; the terminal joins the later ones to it.
        if (at == 0)
            out += "a=T,f=100,i=" + std::to_string(id) + ",p=1,X=" + std::to_string(xOffset) +
                   ",Y=" + std::to_string(yOffset) + ",C=1,";
        out += last ? "m=0,q=2;" : "m=1,q=2;";
        out.append(data, at, KITTY_CHUNK_BYTES);
        out += END;
        if (last) break;
    }
    return out;
}

std::string KittyEditImage(int id, int frame, const std::uint8_t *rgb, std::size_t stride, PixelRect rect)
{
    std::string out;
    EditInto(id, frame, rgb, stride, rect, &out);
    return out;
}

// Without the r key that EditInto sends, the terminal adds a frame instead of editing one. Exactly
// three bytes are read from the pixel.
std::string KittyAddFrame(int id, int base, const std::uint8_t *pixel)
{
    // A new frame needs some data: its first pixel, which the caller's
    // edits of the frame then keep.
    return "\x1B_Ga=f,i=" + std::to_string(id) + ",c=" + std::to_string(base) + ",x=0,y=0,s=1,v=1,f=24,X=1,q=2;" +
           Base64(pixel, 3) + END;
}

std::string KittyShowFrame(int id, int frame)
{
    return "\x1B_Ga=a,i=" + std::to_string(id) + ",s=1,c=" + std::to_string(frame) + ",q=2" + END;
}

std::string KittyDeleteImage(int id)
{
    return "\x1B_Ga=d,d=I,i=" + std::to_string(id) + ",q=2" + END;
}
