// The keys typed and not yet handed out, oldest first. A plain queue with
// a bound: what fills it and when it is emptied is the event loop's
// (event_loop.h).
#pragma once

#include "console/pc_key.h"

// Whether the queue takes more keys; while it does not, the terminal's
// input is not read (nor watched).
bool KeyQueueHasRoom();
bool KeyQueueEmpty();
void QueueKey(const PcKey &key);
// The oldest key, taken out of the queue; false when none waits.
bool TakeQueuedKey(PcKey *key);
