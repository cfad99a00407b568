// A rectangle of text-screen cells and the files it becomes: the raw
// text-mode memory (.bin), ANSI art with a SAUCE record (.ans), UTF-8 text
// for a terminal (.txt) and the VGA picture (.png).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

// Cells row after row, columns x rows of them.
struct CellPicture {
    int columns;
    int rows;
    std::vector<ScreenCell> cells;
};

// The pixels of one text cell in 9-dot mode.
inline constexpr int CELL_WIDTH = 9;
inline constexpr int CELL_HEIGHT = 16;

// A glyph byte and an attribute byte a cell, row after row.
std::vector<std::uint8_t> PictureBinary(const CellPicture &picture);

// What goes into the SAUCE record besides the picture's own facts.
struct SauceFacts {
    std::string title; // cut to 35 bytes
    std::string date;  // CCYYMMDD
};

// The glyph an ANSI file shows for a glyph byte: itself, except for the
// five bytes ANSI readers take as controls (tab, line feed, carriage
// return, end of file, escape), which become look-alikes.
std::uint8_t AnsiGlyph(std::uint8_t glyph);

// Code page 437 bytes with SGR colours (bright foregrounds as bold, blink
// as SGR 5), then an end-of-file byte and a 128-byte SAUCE record: a
// character file of ANSI type, the picture's width and height, 9-pixel
// letter spacing and the font "IBM VGA". Each row starts with a cursor
// position (row;1H), so readers that wrap at the width and terminals of
// any width place the rows alike.
std::string PictureAnsi(const CellPicture &picture, const SauceFacts &sauce);

// UTF-8 text, one line per row. With colours, each run of cells in the
// same attribute starts with an SGR of its 24-bit VGA colours (and 5 when
// it blinks) and each line ends with SGR 0. A cell whose glyph cannot be
// seen (foreground and background alike) is written as a blank.
std::string PictureText(const CellPicture &picture, bool colours);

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
