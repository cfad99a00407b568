// Cells as the VGA picture in a PNG file: what duzazida-level's pictures
// and the web page's saved screen are, the same bytes for the same cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

inline constexpr int MAX_VGA_PNG_SCALE = 4;
// 96 pixels an inch, as the pictures say (a pHYs chunk).
inline constexpr std::uint32_t VGA_PNG_PIXELS_PER_METRE = 3780;

// columns x rows cells (row after row) drawn by the VGA raster of the
// browser's canvas: 9x16 pixels a cell, the IBM VGA font in 9-dot mode,
// the 16 colours; attribute bit 7 is blink, shown in its visible phase,
// never as a bright background; no cursor. A 4-bit PNG whose palette is
// the 16 colours in their order, at 96 pixels an inch, enlarged scale
// times (1 to MAX_VGA_PNG_SCALE) by whole pixels. False with a message
// when the scale is out of bounds or the encoder fails.
bool VgaPng(const ScreenCell *cells, int columns, int rows, int scale, std::vector<std::uint8_t> *png,
            std::string *error);
