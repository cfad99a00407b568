/*
 * Scales the VGA screen to a display by repeating pixels or by area averaging. FitVga picks the
 * size, PrepareScaler stores it with the weights it needs, ScaledRect turns a changed source
 * rectangle into destination pixels, and ScaleVga draws these. The scaler must be prepared for the
 * current fit before the last two are called, and the rectangle drawn must lie within that fit.
 */
#include "console/vga/vga_scale.h"

#include <algorithm>

#include "console/vga/vga_raster.h"

// Works in units of 1/to of a source pixel, so all weights are whole numbers. From 3 pixels to 2,
// destination 0 covers units 0 to 3 and gets weights 2, 1 from source 0; destination 1 covers 3 to
// 6 and gets 1, 2 from source 1.
AreaSpans SpansOf(int from, int to)
{
    AreaSpans spans;
    for (int d = 0; d < to; ++d) {
        long long begin = static_cast<long long>(d) * from, end = begin + from; // in 1/to source pixels
        spans.first.push_back(static_cast<int>(begin / to));
        spans.start.push_back(spans.weights.size());
        for (long long s = begin / to; s * to < end; ++s)
            spans.weights.push_back(static_cast<std::uint64_t>(std::min(end, (s + 1) * to) - std::max(begin, s * to)));
    }
    // The closing entry gives the last destination pixel an end, so start[d + 1] is valid for it
    // too.
    spans.start.push_back(spans.weights.size());
    return spans;
}

VgaFit FitVga(int displayWidth, int displayHeight)
{
    if (displayWidth <= 0 || displayHeight <= 0) return {0, 0, 0};
    // Whole division on both axes: 1500x900 gives 2 and 2, hence 1440x800.
    int scale = std::min(displayWidth / VGA_WIDTH, displayHeight / VGA_HEIGHT);
    if (scale >= 1) return {scale, VGA_WIDTH * scale, VGA_HEIGHT * scale};
    // The same shape, as large as fits: the side that binds is whole.
    long long width = displayWidth, height = displayHeight;
    // Cross-multiplying compares the shapes without rounding. For 640x480, 256000 <= 345600, so
    // the width binds and the height becomes 640 x 400 / 720 = 355.
    if (width * VGA_HEIGHT <= height * VGA_WIDTH) height = width * VGA_HEIGHT / VGA_WIDTH;
    else width = height * VGA_WIDTH / VGA_HEIGHT;
    // A very thin display can round the other side to 0: 1 pixel of width gives no height.
    if (width < 1 || height < 1) return {0, 0, 0};
    return {0, static_cast<int>(width), static_cast<int>(height)};
}

void PrepareScaler(const VgaFit &fit, VgaScaler *scaler)
{
    scaler->fit = fit;
    scaler->across = {};
    scaler->down = {};
    if (fit.scale == 0 && fit.width > 0) {
        scaler->across = SpansOf(VGA_WIDTH, fit.width);
        scaler->down = SpansOf(VGA_HEIGHT, fit.height);
    }
}

namespace {

// The destination pixels [*begin, *end) that source pixels [from, to) of
// `source` reach along an axis of `size` destination pixels.
void ReachAlong(int from, int to, int source, int size, int *begin, int *end)
{
    *begin = static_cast<int>(static_cast<long long>(from) * size / source);
    *end = static_cast<int>((static_cast<long long>(to) * size + source - 1) / source);
    *begin = std::clamp(*begin, 0, size);
    *end = std::clamp(*end, *begin, size);
}

} // namespace

PixelRect ScaledRect(const VgaScaler &scaler, PixelRect vga)
{
    const VgaFit &fit = scaler.fit;
    int x0, x1, y0, y1;
    // Rounding outwards keeps partly covered pixels: at a height of 355, VGA rows 16 to 32 reach
    // 14.2 to 28.4, so rows 14 to 28 are redrawn.
    ReachAlong(vga.x, vga.x + vga.width, VGA_WIDTH, fit.width, &x0, &x1);
    ReachAlong(vga.y, vga.y + vga.height, VGA_HEIGHT, fit.height, &y0, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void ScaleVga(const VgaScaler &scaler, const std::uint8_t *vgaPixels, PixelRect rect, std::uint8_t *into,
              std::size_t stride)
{
    const VgaFit &fit = scaler.fit;
    if (fit.scale >= 1) {
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            // At scale 2, destination rows 4 and 5 both read source row 2.
            const std::uint8_t *source = vgaPixels + static_cast<std::size_t>(y / fit.scale) * VGA_WIDTH * 4;
            std::uint8_t *row = into + stride * y;
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                const std::uint8_t *pixel = source + static_cast<std::size_t>(x / fit.scale) * 4;
                row[3 * x] = pixel[0];
                row[3 * x + 1] = pixel[1];
                row[3 * x + 2] = pixel[2];
            }
        }
        return;
    }
    // The weights of a pixel add up to the screen's area: each channel is
    // its weighted sum / area, rounded to nearest.
    const std::uint64_t area = static_cast<std::uint64_t>(VGA_WIDTH) * VGA_HEIGHT;
    const AreaSpans &across = scaler.across, &down = scaler.down;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        std::uint8_t *row = into + stride * y;
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            std::uint64_t sums[3] = {0, 0, 0};
            for (std::size_t j = down.start[y]; j < down.start[y + 1]; ++j) {
                const std::uint8_t *line = vgaPixels + static_cast<std::size_t>(down.first[y] + (j - down.start[y])) *
                                                           VGA_WIDTH * 4;
                // Each source line is summed across first, then weighted by its share of the
                // height. Nothing is divided until the end, so rounding happens once.
                std::uint64_t rowSums[3] = {0, 0, 0};
                const std::uint8_t *pixel = line + static_cast<std::size_t>(across.first[x]) * 4;
                for (std::size_t i = across.start[x]; i < across.start[x + 1]; ++i, pixel += 4)
                    for (int c = 0; c < 3; ++c) rowSums[c] += across.weights[i] * pixel[c];
                for (int c = 0; c < 3; ++c) sums[c] += down.weights[j] * rowSums[c];
            }
            for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<std::uint8_t>((sums[c] + area / 2) / area);
        }
    }
}
