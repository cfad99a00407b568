// The steps the event loop (event_loop.h) takes when a signal or an
// interrupt key comes: end the process with the terminal put back as it
// was found, or stop it and take the terminal again once continued.
#pragma once

#include <cstddef>

// Stops the process with the terminal as it was found (Ctrl-Z, SIGTSTP);
// once continued, takes the terminal back, its next presentation a
// repaint. False, doing nothing, when the process may not stop.
bool Suspend();
// Takes the terminal back after a stop: the full screen's modes, or the
// single-key modes of a key read in the ordinary phase.
void TakeTerminalBack();

// Puts the terminal back as it was found and ends the process with
// `status`. Output still waiting is a picture the terminal is not taking:
// it is given up, so that the restoring bytes can go out, and they too
// only wait a little. A status of 128 plus SIGINT, SIGTERM or SIGHUP ends
// it by that signal itself (the status then reads the same).
[[noreturn]] void RestoreAndExit(int status);
// Ends the process, status 1, when a wait for the terminal failed.
[[noreturn]] void FailWaiting();

// A key read of the ordinary phase has the terminal in single-key modes,
// to be set again after a stop.
void NoteSingleKeyModes(bool on);
// Messages the program wrote onto the full screen, shown again in the
// ordinary terminal if the process ends without leaving the full screen.
void KeepScreenMessage(const char *text, std::size_t length);
void ForgetScreenMessages();
