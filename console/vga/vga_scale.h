// The VGA screen made larger or smaller for a display of another size: in
// whole multiples of its pixels where one fits, else by an area filter
// (each pixel the average of the VGA pixels it covers, those it covers in
// part weighted by the part, each channel rounded to nearest), the filter
// the atlas's thumbnails are made with.
#pragma once

#include <cstdint>
#include <vector>

// An area filter along one axis: destination pixel d of `to` covers source
// pixels [d * from / to, (d + 1) * from / to), the ones at its ends in part.
// Its weights, weights[start[d]] to weights[start[d + 1] - 1], are those of
// source pixels first[d] onwards, in units of 1/to of a source pixel, and
// add up to `from`.
struct AreaSpans {
    std::vector<int> first;
    std::vector<std::size_t> start;
    std::vector<std::uint64_t> weights;
};
AreaSpans SpansOf(int from, int to);

// How the 720x400 screen fills a display of width x height pixels: scale
// >= 1 when a whole multiple fits (the largest), else 0 and the largest
// size of the same shape that fits, for the area filter. Empty (width 0)
// when not even one pixel fits.
struct VgaFit {
    int scale;
    int width;
    int height;
};
VgaFit FitVga(int displayWidth, int displayHeight);

// What a fit needs to draw: the fit and, for the area filter, its spans.
struct VgaScaler {
    VgaFit fit{};
    AreaSpans across, down;
};
void PrepareScaler(const VgaFit &fit, VgaScaler *scaler);

// The destination rectangle that pixels [x, x + width) x [y, y + height)
// of the VGA screen reach (rounded outwards), clipped to the fit.
struct PixelRect {
    int x, y, width, height;
};
PixelRect ScaledRect(const VgaScaler &scaler, PixelRect vga);

// Draws the destination pixels of `rect` from the VGA screen's RGBA pixels
// as RGB into `into`, whose rows are `stride` bytes apart and whose pixel
// (0, 0) is the fit's pixel (0, 0).
void ScaleVga(const VgaScaler &scaler, const std::uint8_t *vgaPixels, PixelRect rect, std::uint8_t *into,
              std::size_t stride);
