// The terminal's bytes decoded into keys for the key queue (key_queue.h).
// Ctrl-C and Ctrl-Z are not queued: decoding stops at them and says so,
// wherever they stand among the bytes, for the event loop to act on at
// once. A lone Esc is told from the start of a sequence by the time it
// waits.
#pragma once

// What decoding stopped at: all it could decode (the input used up, a
// sequence begun, or the queue full), or one of the two keys that act.
enum class Decoded { Done, Interrupt, Stop };
// Decodes the bytes read into the key queue. A sequence begun stays
// unless `complete` says that no more of it is coming.
Decoded DecodeInput(bool complete);

// Reads what the terminal has: in the ordinary phase one byte, so that a
// key typed after this one stays for whoever reads next. False: the
// terminal has gone.
bool ReadMore();
// Reads more input. A lone Esc that has waited its time is settled as the
// Esc key unless the bytes read continue it as a sequence (a paste cut by
// a read), so that a key typed after it is not taken for its rest.
bool ReadMoreAfterSettling();
// When the unfinished sequence at the head of the input is to be settled:
// a lone Esc waits ESCDELAY, the rest of a sequence begun a little longer.
long SettleAtMs();
