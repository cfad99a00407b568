#include "console/terminal/key_queue.h"

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "console/key_decoder.h"
#include "console/terminal/device_output.h"
#include "console/terminal/device_signals.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal_probes.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_input.h"

namespace {

constexpr int SEQUENCE_DELAY_MS = 100; // the rest of a sequence already begun
constexpr int STATUS_INTERRUPTED = 128 + SIGINT;
constexpr std::uint8_t CTRL_C = 3;
constexpr std::uint8_t CTRL_Z = 26;
constexpr std::size_t KEY_QUEUE_ROOM = 4096;

// Keys decoded before anyone asked for them (typed during a redraw or a
// beep), oldest first. Once it is full, further keys are dropped, as a
// PC's full keyboard buffer drops them, while the input is still read, so
// that a Ctrl-C typed after a flood of keys still ends the viewer at once.
struct KeyQueue {
    PcKey keys[KEY_QUEUE_ROOM];
    std::size_t first = 0;
    std::size_t count = 0;
    // When the unfinished sequence at the head of the input was first seen
    // (-1: none), so that a lone Esc typed during a delay is still told
    // from the start of a sequence by the time it took.
    long unfinishedSinceMs = -1;
};
KeyQueue queue;

// Before a queued key is handed out: the signals that came and, in the
// full screen, all that the terminal has, so that Ctrl-C, Ctrl-Z and the
// ending signals act at once behind any number of keys. (A repaint asked
// for comes with the redraw that follows the key.)
void CatchUp()
{
    if (SignalWaiting()) HandleSignals();
    if (!ScreenActive()) return;
    for (;;) {
        ReadResult read = ReadTtyInput(false);
        if (read == ReadResult::Gone) RestoreAndExit(128 + SIGHUP); // the terminal has gone
        if (read != ReadResult::Read) return;
        DecodeInput(false);
    }
}

// When the unfinished sequence at the head of the input is to be settled:
// a lone Esc waits ESCDELAY, the rest of a sequence begun a little longer.
long SettleAtMs()
{
    return queue.unfinishedSinceMs + (TtyInputLength() == 1 ? EscDelayMs() : SEQUENCE_DELAY_MS);
}

} // namespace

void ReadMore()
{
    if (ReadTtyInput(!ScreenActive()) == ReadResult::Gone) RestoreAndExit(128 + SIGHUP); // the terminal has gone
}

void DecodeInput(bool complete)
{
    while (TtyInputLength() > 0) {
        LateReport late = TakeLateReport();
        if (late == LateReport::Taken) continue;
        if (late == LateReport::Partial && !complete) {
            if (queue.unfinishedSinceMs < 0) queue.unfinishedSinceMs = MonotonicMs();
            return;
        }
        DecodeResult result = DecodeKey(TtyInput(), TtyInputLength(), complete, TerminalIsUtf8());
        if (result.status == DecodeStatus::NeedMore) {
            if (queue.unfinishedSinceMs < 0) queue.unfinishedSinceMs = MonotonicMs();
            return;
        }
        DropTtyInput(0, result.consumed);
        queue.unfinishedSinceMs = -1;
        complete = false;
        if (result.status != DecodeStatus::Key) continue;
        if (result.key.character == CTRL_C) RestoreAndExit(STATUS_INTERRUPTED);
        if (result.key.character == CTRL_Z) {
            Suspend();
            continue;
        }
        if (queue.count == KEY_QUEUE_ROOM) continue;
        queue.keys[(queue.first + queue.count) % KEY_QUEUE_ROOM] = result.key;
        ++queue.count;
    }
}

void ReadMoreAfterSettling()
{
    if (queue.unfinishedSinceMs >= 0 && MonotonicMs() >= SettleAtMs()) DecodeInput(true);
    ReadMore();
}

bool NextKey(long deadlineMs, PcKey *key)
{
    for (;;) {
        DecodeInput(false);
        if (queue.count > 0 && !ScreenTooSmall()) CatchUp();
        if (queue.count > 0 && !ScreenTooSmall()) {
            *key = queue.keys[queue.first];
            queue.first = (queue.first + 1) % KEY_QUEUE_ROOM;
            --queue.count;
            return true;
        }
        if (TtyInputLength() > 0) {
            // A sequence begun is given a short grace of its own.
            WaitResult waited = Wait(SettleAtMs(), true);
            if (waited == WaitResult::Input) ReadMoreAfterSettling();
            else if (waited == WaitResult::Timeout) DecodeInput(true);
            continue;
        }
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return false;
        WaitResult waited = Wait(deadlineMs, true);
        if (waited == WaitResult::Input) ReadMore();
        else if (waited == WaitResult::Timeout) return false;
    }
}
