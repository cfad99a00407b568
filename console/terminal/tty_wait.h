// Waiting for the terminal and the signal pipe at once.
#pragma once

enum class WaitResult { Timeout, Input, Signal, Sent, Failed };
// Waits until a signal has arrived (when watched), the terminal has input
// (when watched) or the deadline passes (negative: none). With `send`, the
// output waiting is written meanwhile as the terminal takes it, and Sent
// says that all of it is out. Failed leaves errno set.
WaitResult WaitForTty(long deadlineMs, bool watchInput, bool watchSignals = true, bool send = false);
