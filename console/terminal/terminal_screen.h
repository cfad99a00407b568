// The presenter: terminfo and ncursesw on the controlling terminal. It
// checks at start-up that the terminal can show a full screen, and while
// the full screen is up it turns the 80x25 cell memory into bytes for the
// terminal: only what changed, centred in a larger terminal, without its
// top row in one of 24 rows, with a notice in a smaller one, blinking
// cells blinked here. Its bytes go into the terminal's output queue
// (tty.h), which the device writes out.
#pragma once

#include "console/console.h"

// Ends the process, unusable, when TERM is missing, unknown, or names a
// terminal without cursor addressing; keeps the strings of the ordinary
// phase. Once, after OpenTty.
void CheckTerminalType();

// Whether the locale is UTF-8: typed bytes from 0x80 on are UTF-8 then.
bool TerminalIsUtf8();

// The terminal's answer to the palette query, where it came too late (a
// slow link), at the head of the bytes read: taken out (Taken), or not all
// here yet (Partial), so that it is not read as keys ("2" would switch the
// character set). None where no such answer is due.
enum class LateReport { None, Partial, Taken };
LateReport TakeLateReport();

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
void Present();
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

// Before the full screen: whether it is drawn in pixels (graphics_screen.h).
void ChooseScreenGraphics(GraphicsChoice choice);
