// The end-to-end harness as a terminal that shows images: it answers the
// questions a program asks about them as the kitty terminal does (the
// graphics query, the pixel sizes), as a sixel terminal does (device
// attributes with 4; as xterm, the screen scrolls for an image on its
// last row, which counts as an error here) or as a text terminal does (only libvterm's own
// attributes), collects the image data written, decodes it with decoders
// that are not the viewer's (base64 and PNG through libpng, zlib; sixel
// through libsixel), and composites it where it was placed, at the cursor
// of the moment, into the text area's pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TerminalRun;

enum class ImageProtocol { None, Kitty, Sixel };

struct GraphicsTerminalOptions {
    ImageProtocol protocol = ImageProtocol::None;
    int cellWidth = 9; // the terminal's cells, in pixels
    int cellHeight = 20;
    // The kernel's window size carries the pixel size; else only the
    // answers to "ESC [ 14 t" and "ESC [ 16 t" tell it.
    bool kernelPixels = true;
    // As a text terminal (None), whether to watch for image data at all.
    bool watch = false;
    // Typed as the kitty query arrives, before any answer.
    std::string typedAtQuery;
    // The answers to the questions about images come this long after
    // them, as over a slow link (0: at once).
    int answerDelayMs = 0;
    // Sixel: the largest image shown, as xterm answers XTSMGRAPHICS
    // ("ESC [ ? 2 ; 1 ; 0 S") with it; a larger image is dropped whole.
    // 0: the question is not answered, and any size is shown.
    int largestWidth = 0;
    int largestHeight = 0;
    // Sixel: the cursor mode after an image (?8452) as the user left it
    // before the program; the terminal answers DECRQM for it.
    bool sixelCursorBesideAtStart = false;
};

struct GraphicsScreen;
struct GraphicsScreenDeleter {
    void operator()(GraphicsScreen *screen) const;
};
using GraphicsScreenHandle = std::unique_ptr<GraphicsScreen, GraphicsScreenDeleter>;
GraphicsScreenHandle MakeGraphicsScreen(const GraphicsTerminalOptions &options, int rows, int columns);

// What the program wrote, fed to libvterm with the graphics taken out and
// acted on (from the harness's reading).
void FeedGraphicsTerminal(TerminalRun &run, const char *data, std::size_t length);
const GraphicsTerminalOptions &GraphicsOptionsOf(TerminalRun &run);
// Sends the answers held back that are due (from the harness's pumping).
void SendLateGraphicsAnswers(TerminalRun &run);
// The window's new size (from the harness's resize).
void ResizeGraphicsScreen(TerminalRun &run, int rows, int columns);

// The text area's pixels as the terminal shows them now, RGB, black where
// no image stands.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
Pixels ShownPixels(TerminalRun &run);

struct GraphicsCounts {
    std::size_t imageBytes = 0; // the bytes of every graphics command and sixel image
    int commands = 0;           // kitty commands and sixel images
    int queries = 0;            // kitty queries (not counted above)
    int imagesKept = 0;         // kitty: images the terminal holds
    int clears = 0;             // "ESC [ 2 J" seen
    int frameChoices = 0;       // kitty: frames chosen to be shown (a=a)
    std::string errors;         // what broke the protocol's rules, one a line
    bool sixelCursorBeside = false; // ?8452 is set now
};
GraphicsCounts CountGraphics(TerminalRun &run);
