// An 80x25 screen of cells drawn by libansilove: its IBM PC 80x25 font in
// 9-dot mode, the 16 text colours, attribute bit 7 as blink (drawn in its
// visible phase). The picture comes back as 720x400 pixels of red, green,
// blue bytes, row after row. The one use of the library: the font program
// reads the glyphs from it, and the tests hold the VGA raster and the
// picture exports against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

// False, with the reason in *error, when libansilove or the PNG decoder
// fails.
bool RenderThroughAnsilove(const ScreenCell *cells, std::vector<std::uint8_t> *rgb, std::string *error);
