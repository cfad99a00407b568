// The controlling terminal as a device file: opening it, its modes, the
// self-pipe that the signal handlers write to, stopping and continuing,
// and waiting for input. No terminfo and no drawing: the presenter
// (terminal_screen.cpp) does those, the device (terminal_device.cpp)
// ties the two together.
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

// The modes as found, now (TCSANOW) or once output has drained.
void RestoreTtyModes(bool drainFirst);
// Non-canonical input without echo, signals kept, for one key read of the
// ordinary phase; Ctrl-S and Ctrl-Q are keys, not flow control.
void SetSingleKeyModes();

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

enum class WaitResult { Timeout, Input, Signal, Failed };
// Waits until a signal has arrived (when watched), the terminal has input
// (when watched) or the deadline passes (negative: none). Failed leaves
// errno set.
WaitResult WaitForTty(long deadlineMs, bool watchInput, bool watchSignals = true);
// The signal numbers the handlers wrote since the last call, in order;
// returns how many (at most room).
int TakeSignals(unsigned char *into, int room);

// Bytes read from the terminal and not yet taken.
const std::uint8_t *TtyInput();
std::size_t TtyInputLength();
void DropTtyInput(std::size_t offset, std::size_t count);
enum class ReadResult { Read, Nothing, Full, Gone };
// Reads what the terminal has, or one byte only, so that what follows a
// key stays for whoever reads next. Gone: the terminal has hung up.
ReadResult ReadTtyInput(bool oneByte);

long MonotonicMs();
// Writes every byte, retrying after interruptions; a closed or broken
// output is not the viewer's failure and is let go.
void WriteLettingGo(int fd, const char *data, std::size_t length);
