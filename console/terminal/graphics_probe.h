// Whether the terminal draws images, and how large its cells are in
// pixels, asked at the start of the full screen within the probes' short
// wait: the kitty graphics query, the text area's and a cell's size in
// pixels, the largest graphic, the sixel cursor mode as found, then the
// primary device attributes, which every terminal
// answers and which come last. Keys typed meanwhile stay in the input;
// answers that come after the wait are taken out of it later.
#pragma once

#include <cstddef>
#include <string>

#include "console/console.h"

enum class GraphicsMode { Text, Kitty, Sixel };

struct GraphicsTerminal {
    GraphicsMode mode = GraphicsMode::Text;
    int cellWidth = 0; // the terminal's cells, in pixels
    int cellHeight = 0;
    // The largest image the terminal shows, in pixels, where it says
    // (XTSMGRAPHICS); else 0.
    int largestWidth = 0;
    int largestHeight = 0;
    // The sixel cursor mode (the cursor beside an image) was found set,
    // where the terminal says (DECRQM); it is left as found.
    bool sixelCursorBesideFound = false;
};

// No display is larger than this many pixels either way (an 8K display
// is 7680 x 4320): a text area said to be larger, or cells that would
// make one, are not believed, and the screen is drawn as text.
inline constexpr int LARGEST_DISPLAY_PIXELS = 16384;
// Whether cells of this size make a text area of columns x rows that a
// display can be.
bool DisplayCanBe(int columns, int rows, int cellWidth, int cellHeight);

// A multiplexer (TERM of screen or tmux, or TMUX set) draws no images of
// its own: Auto stays text there without asking.
bool UnderMultiplexer(const std::string &terminalName);

// Asks (except for Text, or Auto under a multiplexer) and decides. Kitty
// and Sixel are used as chosen where the pixel size is known; Auto takes
// kitty where the query was answered, else sixel where the attributes
// include 4, else text. Without a pixel size, or with one no display
// can be, text.
GraphicsTerminal ProbeGraphics(GraphicsChoice choice, const std::string &terminalName);

// An answer to these questions at the head of the input, come after the
// wait: its length once all of it is here (the caller drops it), 0 when
// there is none; *partial when it is one still coming (not where a key
// could begin so: a lone Esc, a cursor key).
std::size_t LateGraphicsAnswer(bool *partial);
