// Output for the terminal, queued here and written without ever blocking
// (the terminal is opened non-blocking), so that a terminal that stops
// reading cannot hold the viewer up; and writing standard output, which
// may block, so that signals still act.
#pragma once

#include <cstddef>

void QueueTtyOutput(const char *data, std::size_t length);
bool TtyOutputWaiting();
// Writes what the terminal takes now; false when it takes no more for the
// moment. A terminal that has gone takes everything, unseen.
bool WriteWaitingOutput();
// Writes the output waiting for at most waitMs; what the terminal has not
// taken by then is given up. True when all of it went out.
bool SendTtyOutputWithin(int waitMs);
// Gives up the output waiting, and what the terminal holds unread of
// earlier output, for output that must go out now (the restoring bytes of
// a stop or an exit). A cancel byte goes first, in case an escape sequence
// was cut off. Nothing happens when nothing waits.
void AbandonTtyOutput();

// Writes every byte it can to a descriptor that may block (standard
// output): false when a signal interrupts, with *written saying how far it
// got, so that the caller can act on the signal and go on. A closed or
// broken output is not the viewer's failure and is let go (true).
bool WriteUntilSignal(int fd, const char *data, std::size_t length, std::size_t *written);
