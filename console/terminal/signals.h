// The signals of the terminal device. Handlers only write the signal's
// number into a pipe, which every wait watches; every other signal whose
// default ends the process (faults, Ctrl-\, SIGUSR1, SIGALRM, SIGXCPU,
// the real-time signals, ...) puts the terminal back as it was found
// first, from bytes prepared in advance, and then ends it by the same
// signal.
#pragma once

#include <cstddef>

#include <termios.h>

// Creates the pipe and installs the handlers for the terminal `ttyFd`,
// whose modes as found are put back by the crash handlers (none when
// null). A signal the process was started with ignored stays ignored.
// Once. False when no pipe can be had: nothing is installed.
bool InstallSignalHandlers(int ttyFd, const termios *modesFound);

// The read end of the pipe the handlers write to.
int SignalPipeDescriptor();
// Whether a signal waits to be taken, without waiting.
bool SignalWaiting();
// The signal numbers the handlers wrote since the last call, in order;
// returns how many (at most room).
int TakeSignals(unsigned char *into, int room);

// Bytes that undo the full screen, prepared while it is entered, for a
// crash handler that may not call the terminal library; empty disarms.
void ArmCrashRestore(const char *bytes, std::size_t length);

// Whether Ctrl-Z may stop the process: not when it was started with
// SIGTSTP ignored, as by a shell without job control.
bool TtySuspendable();
// Ends the process by the signal with its default action, whatever the
// handlers or an inherited ignoring said (a typed Ctrl-C ends the process
// as SIGINT even where SIGINT was ignored).
[[noreturn]] void EndBySignal(int signal);

// Stops the process as SIGTSTP's default does; returns once continued,
// the handlers in place again. The caller puts the terminal's modes as
// found back before, and its own after.
void StopProcess();
