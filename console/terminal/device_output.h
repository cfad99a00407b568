// Presenting and waiting in the device: the cell memory presented and
// sent as the terminal takes it, and every wait of the device, with the
// signals acted on and, in the full screen, the keys read meanwhile and
// blinking cells blinked.
#pragma once

#include "console/terminal/tty_wait.h"

// Presents the cell memory and sends it.
void Show();
// Writes the output waiting, as the terminal takes it. Meanwhile signals
// are acted on and, in the full screen, keys are read: Ctrl-C and Ctrl-Z
// act even while the terminal takes nothing. A repaint asked for meanwhile
// follows once the output is out.
void SendOutput();
// Waits until the terminal has input (when watched), a signal arrives, or
// the deadline passes, blinking the full screen meanwhile.
WaitResult Wait(long deadlineMs, bool watchInput);
