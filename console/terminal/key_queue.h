// The keys typed: the terminal's bytes decoded into keys, which wait in a
// queue in the order typed until the program asks for one. Ctrl-C and
// Ctrl-Z act at once, wherever they stand among the bytes; a lone Esc is
// told from the start of a sequence by the time it waits.
#pragma once

#include "console/pc_key.h"

// Whether the queue takes more keys; while it does not, the terminal's
// input is not read (nor watched).
bool KeyQueueHasRoom();
// Reads what the terminal has: in the ordinary phase one byte, so that a
// key typed after this one stays for whoever reads next.
void ReadMore();
// Reads more input; an unfinished sequence that has waited its time is
// settled first, so that later bytes are not taken for its rest.
void ReadMoreAfterSettling();
// Decodes the bytes read into the key queue. A sequence begun stays
// unless `complete` says that no more of it is coming.
void DecodeInput(bool complete);
// The next key, waiting up to deadlineMs (negative: without limit) for
// it. While the size notice stands, keys wait in the queue until the
// picture is back.
bool NextKey(long deadlineMs, PcKey *key);
