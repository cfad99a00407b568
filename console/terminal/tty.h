// The controlling terminal as a device file: opening it and its modes.
// Beside it, each a unit of its own: the signals and the crash restore
// (signals.h), waiting (tty_wait.h), the output queue (tty_output.h) and
// the input read (tty_input.h). No terminfo and no drawing: the screen
// (terminal_screen.h) does those; the event loop (event_loop.h) waits on
// them all.
#pragma once

#include <termios.h>

// Ends the process at start-up with status 1 and the reason on standard
// error, for a terminal the viewer cannot run on.
[[noreturn]] void EndUnusable(const char *reason);

// Opens /dev/tty (or ends, unusable), keeps its modes as found, learns
// whether standard output is this terminal and reads ESCDELAY. Once.
void OpenTty();
int TtyDescriptor();
// The modes as found; null when the terminal gave none.
const termios *TtyModesFound();
// Whether standard output is the same terminal.
bool OutputIsTty();
// How long a lone Esc waits for the rest of a sequence.
int EscDelayMs();

// The modes as found. At once: the bytes written so far have been
// through output processing already, and waiting for a terminal that has
// stopped reading would never end.
void RestoreTtyModes();
// Non-canonical input without echo, signals kept, for one key read of the
// ordinary phase; Ctrl-S and Ctrl-Q are keys, not flow control.
void SetSingleKeyModes();
// Raw input without echo and without signal keys, carriage return and
// line feed untranslated both ways, for the full screen (the terminal's
// modes are set here, not by ncurses).
void SetFullScreenModes();

long MonotonicMs();
