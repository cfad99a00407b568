// The device's event loop: the one place that waits on the terminal, the
// signal pipe and the output. Every wait acts on the signals that come
// and, in the full screen, reads the keys typed meanwhile into the key
// queue, Ctrl-C and Ctrl-Z acting at once wherever they stand, even while
// the terminal takes no output; a key wait blinks the blinking cells at
// their phases. Keys read while output goes out are handed out as soon
// as it is out.
#pragma once

#include <cstddef>

#include "console/pc_key.h"

// Brings the terminal up to date: the cell memory's changes queued
// (terminal_screen.h) and sent.
void UpdateTerminal();
// Writes the output queued, as the terminal takes it. A repaint asked for
// meanwhile follows once the output is out.
void SendQueuedOutput();
// The next key, waiting up to deadlineMs (negative: without limit) for
// it. While the size notice stands, keys wait in the queue until the
// picture is back.
bool NextKey(long deadlineMs, PcKey *key);
// Waits until deadlineMs; keys typed meanwhile wait in the queue.
void DelayUntil(long deadlineMs);
// Writes to standard output, which may block (a pipe nobody reads): the
// signals that come meanwhile are acted on, and the rest written after
// them.
void WriteStandardOutput(const char *text, std::size_t length);
