// A rectangle of RGB pixels as one sixel image, drawn at the cursor pixel
// for pixel (raster attributes 1:1 first). The colour registers are the
// image's own colours as whole percentages, the nearest the form allows:
// the VGA's 0, 85, 170 and 255 become 0, 33, 67 and 100. An image of more
// than SIXEL_REGISTERS colours draws the rest in the nearest register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/vga/vga_scale.h"

inline constexpr int SIXEL_REGISTERS = 256;

std::string SixelImage(const std::uint8_t *rgb, std::size_t stride, PixelRect rect);

// Whether the rectangle holds more colours than the registers.
bool SixelTooColourful(const std::uint8_t *rgb, std::size_t stride, PixelRect rect);

// A channel 0-255 as the percentage a register holds, and back as a
// terminal shows it.
int SixelPercent(int channel);
