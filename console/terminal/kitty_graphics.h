// The commands of the kitty graphics protocol that show the VGA screen:
// the query a terminal that knows the protocol answers, an image sent as
// PNG and placed at the cursor, edits of parts of it in place, and its
// deletion. Every command but the query asks the terminal not to answer
// (q=2), so that no answer lands among the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/vga/vga_scale.h"

// Asks whether the terminal shows images (a 1x1 pixel it is not to keep);
// a terminal that does answers "ESC _ G i=31 ; OK ESC \".
inline constexpr char KITTY_QUERY[] = "\x1B_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1B\\";
inline constexpr int KITTY_QUERY_ID = 31;

// The largest piece of base64 in one command.
inline constexpr std::size_t KITTY_CHUNK_BYTES = 4096;

std::string Base64(const std::uint8_t *data, std::size_t length);

// Sends the RGB pixels (rows `stride` bytes apart) as a PNG image with
// this id and places it at the cursor, moved right and down by the pixel
// offsets within the cell, without moving the cursor. Empty when the PNG
// cannot be made.
std::string KittyShowImage(int id, const std::uint8_t *rgb, std::size_t stride, int width, int height, int xOffset,
                           int yOffset);

// Replaces the rectangle of the frame (1-based) of the image with this id
// by the same rectangle of `rgb` (the image's own pixels, rows `stride`
// bytes apart), each edit in one command, as zlib-compressed pixels or as
// a PNG, whichever is shorter: a rectangle whose edit would be longer
// than a command holds is sent as several.
std::string KittyEditImage(int id, int frame, const std::uint8_t *rgb, std::size_t stride, PixelRect rect);

// Adds a frame to the image with this id: a copy of its frame `base`
// whose first pixel is `pixel` (RGB). It is not shown until chosen.
std::string KittyAddFrame(int id, int base, const std::uint8_t *pixel);

// Makes the frame (1-based) the one the image shows, its animation stopped.
std::string KittyShowFrame(int id, int frame);

// Deletes the image with this id: its placements and its data.
std::string KittyDeleteImage(int id);
