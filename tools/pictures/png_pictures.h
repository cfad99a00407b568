// The VGA picture of a rectangle of cells, and its thumbnail, as PNG
// files: the cells drawn by the VGA raster of console/vga/ and the pixels
// encoded by console/png/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictures/cell_picture.h"

// The pixels of one text cell in 9-dot mode.
inline constexpr int CELL_WIDTH = 9;
inline constexpr int CELL_HEIGHT = 16;

// The VGA picture, drawn by the raster of the browser's canvas: 9x16 pixels
// a cell, the IBM VGA font in 9-dot mode, the 16 colours; attribute bit 7
// is blink, shown in its visible phase, never as a bright background. A
// 4-bit PNG whose palette is the 16 colours in their order. scale 1 to 4
// enlarges it by whole pixels. False with a message when the picture or
// the scale is out of bounds or the encoder fails.
bool PicturePng(const CellPicture &picture, int scale, std::vector<std::uint8_t> *png, std::string *error);

// The same picture made width x height pixels (at most its own size) by an
// area filter: each pixel is the average of the VGA pixels it covers, those
// it covers in part weighted by the part, each channel rounded to nearest.
// A palette PNG of the fewest bits when it holds at most 256 colours, else
// 8-bit RGB. False with a message as PicturePng.
bool PictureThumbnailPng(const CellPicture &picture, int width, int height, std::vector<std::uint8_t> *png,
                         std::string *error);
