/*
 * Turns a rectangle of RGB pixels into a sixel string in two passes. The first gives every pixel a
 * register number, the second walks the picture in bands of six rows and writes each band once per
 * register that occurs in it. Registers are handed out in scan order, top row first, so when
 * colours run out it is the ones met later that are approximated. The colour count check is a
 * separate scan that shares only the pixel reader and the limit, and nothing is kept between
 * calls. Rectangles are not clipped: they must lie within the pixels given.
 */
#include "console/terminal/sixel_graphics.h"

#include <algorithm>
#include <vector>

namespace {

// The stride counts bytes, not pixels. Red ends up in bits 16-23, green in 8-15 and blue in 0-7,
// the layout the register definitions take apart again.
std::uint32_t PixelAt(const std::uint8_t *rgb, std::size_t stride, int x, int y)
{
    const std::uint8_t *p = rgb + stride * y + static_cast<std::size_t>(x) * 3;
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

int Distance(std::uint32_t a, std::uint32_t b)
{
    int total = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        total += d * d;
    }
    return total;
}

// The registers the image's colours go into: its colours in order of
// first use, up to the limit; a later colour takes the nearest.
struct Registers {
    std::vector<std::uint32_t> colours;
    // Also holds the colours that got a nearest register, so the search over all registers runs
    // once per distinct colour.
    std::vector<std::pair<std::uint32_t, int>> known; // colour, register, sorted
    int RegisterOf(std::uint32_t colour)
    {
        // Registers start at 0, so -1 sorts before any real entry of this colour and the search
        // lands on that entry if there is one.
        auto place = std::lower_bound(known.begin(), known.end(), std::make_pair(colour, -1));
        if (place != known.end() && place->first == colour) return place->second;
        int chosen;
        if (colours.size() < static_cast<std::size_t>(SIXEL_REGISTERS)) {
            chosen = static_cast<int>(colours.size());
            colours.push_back(colour);
        } else {
            chosen = 0;
            // The strict comparison leaves a tie with the lowest register.
            for (std::size_t i = 1; i < colours.size(); ++i)
                if (Distance(colours[i], colour) < Distance(colours[chosen], colour)) chosen = static_cast<int>(i);
        }
        known.insert(place, {colour, chosen});
        return chosen;
    }
};

// One run of the same sixel, as "!count" where it is shorter.
void AppendRun(std::string *out, char sixel, int count)
{
    if (count <= 0) return;
    // Four sixels shrink to three bytes, as in "!4~"; three would gain nothing.
    if (count > 3) {
        *out += '!';
        *out += std::to_string(count);
        *out += sixel;
    } else {
        out->append(static_cast<std::size_t>(count), sixel);
    }
}

} // namespace

bool SixelTooColourful(const std::uint8_t *rgb, std::size_t stride, PixelRect rect)
{
    std::vector<std::uint32_t> colours;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            std::uint32_t colour = PixelAt(rgb, stride, x, y);
            auto place = std::lower_bound(colours.begin(), colours.end(), colour);
            if (place != colours.end() && *place == colour) continue;
            colours.insert(place, colour);
            // The 257th distinct colour settles the answer, so the list never grows past that.
            if (colours.size() > static_cast<std::size_t>(SIXEL_REGISTERS)) return true;
        }
    return false;
}

int SixelPercent(int channel)
{
    // Adding 127 rounds to the nearest: 170 gives 17127 / 255 = 67, where plain division would
    // give 66.
    return (channel * 100 + 127) / 255;
}

std::string SixelImage(const std::uint8_t *rgb, std::size_t stride, PixelRect rect)
{
    if (rect.width <= 0 || rect.height <= 0) return {};
    const int width = rect.width, height = rect.height;
    // Each pixel's register, row after row.
    Registers registers;
    std::vector<int> indices(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        std::uint32_t previous = 0;
        int index = -1;
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = PixelAt(rgb, stride, rect.x + x, rect.y + y);
            // Neighbours of one colour skip the lookup; the -1 forces one at the start of each
            // row, where previous holds no pixel yet.
            if (index < 0 || colour != previous) index = registers.RegisterOf(colour);
            previous = colour;
            indices[static_cast<std::size_t>(y) * width + x] = index;
        }
    }
    // P2 = 1: what no colour sets is left as it was (each pixel has one).
    std::string out = "\x1BP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
    for (std::size_t r = 0; r < registers.colours.size(); ++r) {
        std::uint32_t colour = registers.colours[r];
        out += "#" + std::to_string(r) + ";2;" + std::to_string(SixelPercent(static_cast<int>(colour >> 16))) + ";" +
               std::to_string(SixelPercent(static_cast<int>((colour >> 8) & 0xFF))) + ";" +
               std::to_string(SixelPercent(static_cast<int>(colour & 0xFF)));
    }
    const int count = static_cast<int>(registers.colours.size());
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(width));
    std::vector<char> used(static_cast<std::size_t>(count));
    for (int band = 0; band < height; band += 6) {
        // A height of 14 gives bands of 6, 6 and 2 rows.
        int rows = std::min(6, height - band);
        std::fill(used.begin(), used.end(), 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) used[indices[static_cast<std::size_t>(band + y) * width + x]] = 1;
        bool firstColour = true;
        for (int r = 0; r < count; ++r) {
            if (!used[r]) continue;
            std::fill(bits.begin(), bits.end(), 0);
            int last = -1;
            for (int y = 0; y < rows; ++y) {
                const int *row = indices.data() + static_cast<std::size_t>(band + y) * width;
                for (int x = 0; x < width; ++x)
                    if (row[x] == r) {
                        // The top row of the band is the lowest bit.
                        bits[x] |= static_cast<std::uint8_t>(1 << y);
                        last = std::max(last, x);
                    }
            }
            // Returns to the left edge of the same band, so the next colour is laid over the
            // earlier ones.
            if (!firstColour) out += '$';
            firstColour = false;
            out += '#';
            out += std::to_string(r);
            // Sixels start at '?', so 0 matches none, and the zero length makes the first
            // AppendRun write nothing.
            char run = 0;
            int runLength = 0;
            // Blanks right of the colour's last pixel are not sent.
            for (int x = 0; x <= last; ++x) {
                char sixel = static_cast<char>('?' + bits[x]);
                if (sixel == run) {
                    ++runLength;
                    continue;
                }
                AppendRun(&out, run, runLength);
                run = sixel;
                runLength = 1;
            }
            AppendRun(&out, run, runLength);
        }
        if (band + 6 < height) out += '-';
    }
    out += "\x1B\\";
    return out;
}
