// The viewer driver: start-up checks and messages, screen preparation, the
// command loop with its quit confirmation, and shutdown.
#pragma once

#include <cstdint>

#include "app/start_options.h"

// Writes the help or the version that the options request on standard
// output and gives the status to end with at once (0, or 1 when the text
// could not be written), needing no terminal and no key.
int AnswerInformationRequest(InformationRequest request);

// The whole run, from the banner to the status after a confirmed quit,
// of the file and options read by ReadStartOptions; every failure ends
// the process itself with status 1.
std::int16_t ViewerMain(const StartOptions &options);

// Reads and applies keys, redrawing level and panel after each, until a
// quit is confirmed.
void RunCommandLoop();

// Applies one key as the command loop does, without the redraw that
// follows it there: first is the character, 0 for an extended key whose
// scan code is second. Returns the quit flag (ConfirmQuit's answer for
// Esc, q and Q; else 0).
std::int16_t ApplyKey(int first, int second);

// Flashes the quit prompt until a key arrives: -1 for Y or y, else 0 with
// the frame repainted.
std::int16_t ConfirmQuit();
