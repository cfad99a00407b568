// The controlling terminal as a device file: opening it, its modes, the
// self-pipe that the signal handlers write to, stopping and continuing,
// waiting for input, and the output queue written without blocking. No
// terminfo and no drawing: the presenter (terminal_screen.cpp) does
// those, the device (terminal_device.cpp) ties the two together.
#pragma once

#include <cstddef>
#include <cstdint>

// Ends the process at start-up with status 1 and the reason on standard
// error, for a terminal the viewer cannot run on.
[[noreturn]] void EndUnusable(const char *reason);

// Opens /dev/tty (or ends, unusable), keeps its modes as found, learns
// whether standard output is this terminal, reads ESCDELAY and installs
// the signal handlers. Once.
void OpenTty();
int TtyDescriptor();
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

// Bytes that undo the full screen, prepared while it is entered, for a
// crash handler that may not call the terminal library; empty disarms.
void ArmCrashRestore(const char *bytes, std::size_t length);

// Whether Ctrl-Z may stop the process: not when it was started with
// SIGTSTP ignored, as by a shell without job control.
bool TtySuspendable();
// Stops the process as SIGTSTP's default does, with the terminal modes as
// found; returns once continued, the handlers in place again. The caller
// puts its own modes back.
void StopProcess();

enum class WaitResult { Timeout, Input, Signal, Sent, Failed };
// Waits until a signal has arrived (when watched), the terminal has input
// (when watched) or the deadline passes (negative: none). With `send`, the
// output waiting is written meanwhile as the terminal takes it, and Sent
// says that all of it is out. Failed leaves errno set.
WaitResult WaitForTty(long deadlineMs, bool watchInput, bool watchSignals = true, bool send = false);
// Whether a signal waits to be taken, without waiting.
bool SignalWaiting();
// The signal numbers the handlers wrote since the last call, in order;
// returns how many (at most room).
int TakeSignals(unsigned char *into, int room);

// Output for the terminal, queued here and written without ever blocking
// (the terminal is opened non-blocking), so that a terminal that stops
// reading cannot hold the viewer up.
void QueueTtyOutput(const char *data, std::size_t length);
bool TtyOutputWaiting();
// Writes the output waiting for at most waitMs; what the terminal has not
// taken by then is given up. True when all of it went out.
bool SendTtyOutputWithin(int waitMs);
// Gives up the output waiting, and what the terminal holds unread of
// earlier output, for output that must go out now (the restoring bytes of
// a stop or an exit). A cancel byte goes first, in case an escape sequence
// was cut off. Nothing happens when nothing waits.
void AbandonTtyOutput();

// Bytes read from the terminal and not yet taken.
const std::uint8_t *TtyInput();
std::size_t TtyInputLength();
void DropTtyInput(std::size_t offset, std::size_t count);
enum class ReadResult { Read, Nothing, Full, Gone };
// Reads what the terminal has (as much as there is room for), or one byte
// only, so that what follows a key stays for whoever reads next. Nothing:
// no input waits. Gone: the terminal has hung up.
ReadResult ReadTtyInput(bool oneByte);

long MonotonicMs();
// Writes every byte it can to a descriptor that may block (standard
// output): false when a signal interrupts, with *written saying how far it
// got, so that the caller can act on the signal and go on. A closed or
// broken output is not the viewer's failure and is let go (true).
bool WriteUntilSignal(int fd, const char *data, std::size_t length, std::size_t *written);
