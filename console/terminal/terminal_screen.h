// The full screen: ncursesw on the controlling terminal, entered and left,
// paused for a stop, measured, and the picture's presentation: centred in
// a larger terminal, without its top row in one of 24 rows, a notice in a
// smaller one, the cells drawn by the cell presenter (cell_presenter.h).
// ncurses writes into memory; its bytes go into the terminal's output
// queue (tty_output.h), which the device writes out.
#pragma once

#include "console/console.h"

// Enters the full screen (alternate screen, raw input, colours), finds out
// how wide the terminal draws ambiguous-width glyphs and, where terminfo
// names fewer than 16 colours, whether the terminal answers for 256, and
// asks for a full repaint. Ends the process, unusable, when ncurses cannot
// start.
void BeginScreen(bool cursorVisible);
// Leaves it: the bytes that bring the ordinary screen back are queued; the
// tty modes are the caller's to restore.
void EndScreen();
bool ScreenActive();
// Hands the terminal back for a stop (ncurses' endwin), and takes it
// again once continued; the next presentation repaints all of it.
void PauseScreen();
void ResumeScreen();
// The next presentation measures the terminal again and repaints all.
void RequestRepaint();

// Queues the cell memory's changes. Does nothing outside the full screen.
void QueueScreenChanges();
// The picture cannot stand: the terminal is below 80 x 24.
bool ScreenTooSmall();
// When the next blink phase begins, if any cell on show blinks; else -1.
long NextBlinkMs(long nowMs);

void ShowCursor(bool visible);
// The terminal's bell, in the full screen or in the ordinary phase.
void RingBell();
// The terminal cannot keep the ordinary screen apart (no alternate
// screen): leaving the full screen should clear what the picture left.
bool ScreenOverwritesOrdinaryText();
void ClearOrdinaryScreen();

// Before the full screen: whether it is drawn in pixels where the
// terminal shows images (graphics_screen.h) or as the terminal's cells.
void ChooseScreenGraphics(GraphicsChoice choice);
