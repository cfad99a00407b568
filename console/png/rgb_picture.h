// An RGB image as the smallest PNG picture of it: the colours it holds as
// a palette of the fewest bits when there are at most 256, else 8-bit RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/png/png_encoder.h"

// The picture of width x height pixels of 3 bytes (R, G, B), rows stride
// bytes apart. The palette is the colours in ascending order. Packed rows
// are kept in pixels, which the picture's rows point into (or into rgb
// itself, for an RGB picture); the filters and level are left as
// PngPicture has them.
PngPicture RgbPicture(const std::uint8_t *rgb, std::size_t stride, int width, int height,
                      std::vector<std::uint8_t> *pixels);
