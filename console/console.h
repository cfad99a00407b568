// The PC text console as the viewer sees it: an 80x25 screen of cells that
// shows what is written into it, positioned text, a keyboard that yields PC
// key codes, a speaker, standard output and an orderly process exit.
//
// The cell memory and everything above the device live in console.cpp; the
// device under it is picked when the program is linked (device.h names
// them).
#pragma once

#include <cstddef>
#include <cstdint>

// One character cell: a code page 437 glyph and its PC text attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct ScreenCell {
    std::uint8_t glyph;
    std::uint8_t attribute;
};

using TextAttribute = std::uint8_t;

// The fields of a TextAttribute.
inline constexpr TextAttribute ATTRIBUTE_BLINK = 0x80;
inline constexpr TextAttribute ATTRIBUTE_FOREGROUND = 0x0F;
inline constexpr int ATTRIBUTE_BACKGROUND_SHIFT = 4;
inline constexpr TextAttribute ATTRIBUTE_BACKGROUND = 0x07; // after the shift

constexpr int ForegroundOf(TextAttribute attribute)
{
    return attribute & ATTRIBUTE_FOREGROUND;
}
constexpr int BackgroundOf(TextAttribute attribute)
{
    return (attribute >> ATTRIBUTE_BACKGROUND_SHIFT) & ATTRIBUTE_BACKGROUND;
}
constexpr bool Blinks(TextAttribute attribute)
{
    return (attribute & ATTRIBUTE_BLINK) != 0;
}

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_CELLS = SCREEN_COLUMNS * SCREEN_ROWS;

// The screen, row after row: the cell at 0-based column x, row y is
// screenCells[y * 80 + x]. A write shows on the next presentation, which
// happens whenever the program waits (key read or poll, delay, exit).
extern ScreenCell screenCells[SCREEN_CELLS];

// Video modes understood by SetVideoMode.
inline constexpr int VIDEO_MODE_GRAPHICS = 0x06;
inline constexpr int VIDEO_MODE_TEXT = 0x03;

// Mode 06h takes the terminal into full-screen use; mode 03h right after it
// gives the blank 80x25 colour text screen. Mode 03h set on the text screen
// leaves full-screen use with a normal cursor: on a PC the screen was the
// program's own and the reset clears it; in a terminal the ordinary screen
// is the user's, and it comes back as it was.
void SetVideoMode(int mode);
// Bit 5 of the start line hides the cursor until the next mode set.
void SetCursorShape(int startLine);

// Positioned text, 1-based: column 1..80, row 1..25.
void SetTextAttribute(TextAttribute attribute);
// A position outside the screen is ignored.
void SetTextPosition(int column, int row);
// printf-style; each character goes into the cell at the text position in
// the current attribute and the position moves right, after column 80 to
// column 1 of the next row. Text that runs past the last cell is dropped.
void WriteScreenText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// DOS console input: waits for a key without echo. An extended key gives 0,
// then its scan code on the next call.
int ReadKey();
// Nonzero while a key waits; takes none. Waits at most one display frame.
int KeyAvailable();
// BIOS key read: waits for and takes one whole key, extended keys included.
// Returns the scan code in the high byte and the character in the low byte.
int BiosReadKey();

// How the tones of ToneOn are heard, chosen once before anything else
// happens: Tone plays them where the device can (else it rings the
// terminal's bell), Bell always rings the bell, Off keeps quiet. The
// delays keep their length in every case.
enum class SoundChoice { Tone, Bell, Off };
void ChooseSound(SoundChoice choice);

// Before the full screen, how it is to be drawn where the device can draw
// pixels: Auto asks the terminal, Kitty and Sixel use that protocol where
// the terminal's pixel size is known, Text draws the cells as characters.
enum class GraphicsChoice { Auto, Kitty, Sixel, Text };
void ChooseGraphics(GraphicsChoice choice);

void ToneOn(int frequency);
void ToneOff();
// Holds the program for the given time; the screen is presented first.
void Delay(int milliseconds);
// 440 Hz for 200 ms; returns once silent.
void Beep();

// "Press any key to continue." on standard output, then one whole key
// (BiosReadKey): the wait after a message, for every part that ends on one.
void WaitForKey();

// 0..32767, the same sequence in every run.
int RandomNumber();

// Formatted text on standard output.
void WriteOutput(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with the status, restoring the terminal first.
[[noreturn]] void ExitProcess(int status);

// What the screen now shows of the viewer's state, told by whoever draws
// it (the side panel) for a device that says it in other ways than the
// cells too (the web page: to its readers, in its address and on its
// keys). The level is 1-based; the options are as the panel words them.
struct ShownState {
    int level;
    int levelCount;
    bool blinking;
    bool hiding;
    bool xTiles;
    int charSet;
};
void TellShownState(const ShownState &state);

// The heap, for blocks whose failure the program reports itself.
void *RequestMemory(std::size_t bytes);
void ReleaseMemory(void *block);
