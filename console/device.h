// The seam between the console (console.cpp) and the device under it.
// Exactly one device is linked into a program, each from a folder of its
// own: the terminal device (console/terminal/) for the viewer, the
// browser device (console/browser/) for the viewer compiled to
// WebAssembly, the off-screen device (tools/pictures/) for duzazida-level's
// pictures, the memory device (tests/support/) for the tests and the
// counting device (fuzz/) for the level-drawing fuzz target. Only
// console.cpp, the devices and their helper units include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "console/pc_key.h"

// Full-screen use of the terminal begins with a blank screen and ends with
// the user's ordinary terminal text as it stood before, with a normal
// cursor (cleared only where the terminal has no screen of its own for
// the full screen).
void DeviceEnterFullScreen();
void DeviceLeaveFullScreen();
void DeviceSetCursorVisible(bool visible);

// Waits up to timeoutMs (negative: without limit) for one whole key and
// takes it. In full-screen use the cell memory is presented first and kept
// presented (blinking cells included) while the wait lasts.
bool DeviceReadKey(int timeoutMs, PcKey *key);

// Before any other call: how the tones are to be heard (console.h).
void DeviceChooseSound(SoundChoice choice);
// Before the full screen: how it is drawn (console.h).
void DeviceChooseGraphics(GraphicsChoice choice);
void DeviceToneOn(int frequency);
void DeviceToneOff();
// Presents the cell memory, then holds for the given time.
void DeviceDelay(int milliseconds);

void DeviceWriteOutput(const char *text, std::size_t length);

// Presents the cell memory, restores the terminal and ends the process.
[[noreturn]] void DeviceExit(int status);

void *DeviceRequestMemory(std::size_t bytes);
void DeviceReleaseMemory(void *block);

// Provided by console.cpp for the devices.

// Puts the console back as it is when a process starts: blank cells, text
// position 1,1, attribute 0x07, no key pending, the random sequence from
// its start.
void ResetConsoleState();
// The 1-based text position, where the cursor of text mode stands; the row
// is 26 once text has run past the last cell.
void TextPosition(int *column, int *row);
// The state last told with TellShownState, and whether any was told since
// the console was last reset.
bool LastShownState(ShownState *state);
// Writes text as a teletype would at the text position: CR to column 1,
// LF down a row, scrolling the screen up at the bottom; the cell keeps its
// attribute. Used for standard output that reaches the full screen.
void TeletypeToScreen(const char *text, std::size_t length);
