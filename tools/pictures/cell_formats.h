// The files that keep a picture's cells themselves: the raw text-mode
// memory (.bin), ANSI art with a SAUCE record (.ans) and UTF-8 text for a
// terminal (.txt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictures/cell_picture.h"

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
