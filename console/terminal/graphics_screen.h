// The second way of presenting the cells: the VGA screen in pixels, drawn
// by the raster the web page and the pictures use, for a terminal that
// shows images (kitty graphics or sixel). The picture is as large as fits
// the text area in whole multiples of the VGA's pixels, else the largest
// fit by the area filter, centred; after the first picture only the cells
// that changed are sent again (kitty: edits of the image shown, in place,
// with a second frame for the other blink phase, so that a phase change
// only chooses the frame; sixel: images over the changed cells, each from
// a cell's corner). Its
// bytes go into the terminal's output queue after the text presenter's.
#pragma once

#include <string>

#include "console/terminal/graphics_probe.h"

// From the start of the full screen until its end.
void StartGraphics(const GraphicsTerminal &terminal);
GraphicsMode GraphicsInUse();

// What the cells look like besides their memory.
struct GraphicsView {
    bool blinkingShown;
    bool cursorShown;
    int cursorColumn; // 0-based
    int cursorRow;
};

// Queues the picture: all of it afresh with `repaint` (after the text
// presenter cleared the terminal, which removes images), else what
// changed. The text area is columns x rows cells of the terminal, and
// pixelWidth x pixelHeight pixels where the kernel says so (else 0).
// Changes go out at most 20 times a second: those that came sooner wait
// until GraphicsChangesDueMs (else -1), when the caller presents again.
// False when the pixels are given up for text, for the rest of the run:
// the text area is larger than a display can be (LARGEST_DISPLAY_PIXELS),
// or the memory for the picture is not to be had. The images are removed
// then; the caller draws the cells.
bool PresentGraphics(bool repaint, int textColumns, int textRows, int pixelWidth, int pixelHeight, const GraphicsView &view,
                     long nowMs);
long GraphicsChangesDueMs();

// The bytes that remove the picture from the terminal (kitty: the image
// deleted by its id; sixel: the screen cleared) and put back the modes
// the presenter set as they were found; for a stop, an exit and the crash
// handler. The next presentation draws all of it afresh. Empty in text
// mode.
std::string GraphicsRemovalBytes();
void ForgetGraphics();
// The picture gives way to the size notice, after the screen's clear.
void HideGraphics();
// Bytes that set the presenter's terminal modes again (after a stop).
std::string GraphicsModeBytes();

// How often the cursor of text mode changes phase, in the pixels.
inline constexpr int GRAPHICS_CURSOR_HALF_PERIOD_MS = 114; // 8 frames of 70 Hz
