#include "console/terminal/kitty_graphics.h"

#include <csetjmp>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char END[] = "\x1B\\";

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *into = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
    into->insert(into->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// The pixels as an 8-bit RGB PNG, fast to make: the first picture should
// not wait on the compressor.
bool EncodePng(const std::uint8_t *rgb, std::size_t stride, int width, int height, std::vector<std::uint8_t> *out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, 0, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + stride * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The rectangle's pixels, zlib-compressed.
std::vector<std::uint8_t> CompressRect(const std::uint8_t *rgb, std::size_t stride, PixelRect rect)
{
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(rect.width) * rect.height * 3);
    for (int y = 0; y < rect.height; ++y) {
        const std::uint8_t *from = rgb + stride * (rect.y + y) + static_cast<std::size_t>(rect.x) * 3;
        std::copy(from, from + static_cast<std::size_t>(rect.width) * 3, raw.begin() + static_cast<std::size_t>(y) * rect.width * 3);
    }
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(length);
    if (compress2(packed.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    packed.resize(length);
    return packed;
}

void EditInto(int id, const std::uint8_t *rgb, std::size_t stride, PixelRect rect, std::string *out)
{
    if (rect.width <= 0 || rect.height <= 0) return;
    std::vector<std::uint8_t> packed = CompressRect(rgb, stride, rect);
    std::string data = Base64(packed.data(), packed.size());
    bool fits = !packed.empty() && data.size() <= KITTY_CHUNK_BYTES;
    if (!fits && (rect.width > 1 || rect.height > 1)) {
        // Halved along its longer side until each half fits in one command.
        PixelRect first = rect, second = rect;
        if (rect.height >= rect.width) {
            first.height = rect.height / 2;
            second.y = rect.y + first.height;
            second.height = rect.height - first.height;
        } else {
            first.width = rect.width / 2;
            second.x = rect.x + first.width;
            second.width = rect.width - first.width;
        }
        EditInto(id, rgb, stride, first, out);
        EditInto(id, rgb, stride, second, out);
        return;
    }
    *out += "\x1B_Ga=f,r=1,i=" + std::to_string(id) + ",x=" + std::to_string(rect.x) + ",y=" + std::to_string(rect.y) +
            ",s=" + std::to_string(rect.width) + ",v=" + std::to_string(rect.height) + ",f=24,o=z,X=1,q=2;" + data + END;
}

} // namespace

std::string Base64(const std::uint8_t *data, std::size_t length)
{
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3) {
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
        bool last = at + KITTY_CHUNK_BYTES >= data.size();
        out += "\x1B_G";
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

std::string KittyEditImage(int id, const std::uint8_t *rgb, std::size_t stride, PixelRect rect)
{
    std::string out;
    EditInto(id, rgb, stride, rect, &out);
    return out;
}

std::string KittyDeleteImage(int id)
{
    return "\x1B_Ga=d,d=I,i=" + std::to_string(id) + ",q=2" + END;
}
