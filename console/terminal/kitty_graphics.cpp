#include "console/terminal/kitty_graphics.h"

#include <algorithm>
#include <vector>

#include "console/png/png_encoder.h"
#include "console/png/rgb_picture.h"

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char END[] = "\x1B\\";

// The pixels as a PNG, fast to make (the first picture should not wait on
// the compressor): a palette of the fewest bits where they hold at most
// 256 colours (16 unless area-filtered), else 8-bit RGB, each of its rows
// unfiltered or the difference from the row above.
bool KittyPng(const std::uint8_t *rgb, std::size_t stride, int width, int height, std::vector<std::uint8_t> *out)
{
    std::vector<std::uint8_t> pixels;
    PngPicture picture = RgbPicture(rgb, stride, width, height, &pixels);
    picture.filters = picture.palette ? FilterBit(RowFilter::None) : FilterBit(RowFilter::None) | FilterBit(RowFilter::Up);
    std::string error;
    return EncodePng(picture, out, &error);
}

// The rectangle's pixels, zlib-compressed.
std::vector<std::uint8_t> CompressRect(const std::uint8_t *rgb, std::size_t stride, PixelRect rect)
{
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(rect.width) * rect.height * 3);
    for (int y = 0; y < rect.height; ++y) {
        const std::uint8_t *from = rgb + stride * (rect.y + y) + static_cast<std::size_t>(rect.x) * 3;
        std::copy(from, from + static_cast<std::size_t>(rect.width) * 3, raw.begin() + static_cast<std::size_t>(y) * rect.width * 3);
    }
    return ZlibCompress(raw.data(), raw.size(), DEFAULT_PNG_LEVEL);
}

void EditInto(int id, int frame, const std::uint8_t *rgb, std::size_t stride, PixelRect rect, std::string *out)
{
    if (rect.width <= 0 || rect.height <= 0) return;
    // Raw pixels compressed, or a PNG of them (a palette of few colours
    // packs the VGA's pixels tighter), whichever is the shorter.
    std::vector<std::uint8_t> packed = CompressRect(rgb, stride, rect), png;
    bool asPng = KittyPng(rgb + stride * rect.y + static_cast<std::size_t>(rect.x) * 3, stride, rect.width, rect.height, &png) &&
                 (packed.empty() || png.size() < packed.size());
    if (asPng) packed = std::move(png);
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
    if (!KittyPng(rgb, stride, width, height, &png)) return {};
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
