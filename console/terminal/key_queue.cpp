#include "console/terminal/key_queue.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>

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
// Every key typed is kept until it is handled: 1 MiB of keys (at least
// 1 MiB of input, a key being one byte or more), far beyond any paste.
// Past that the terminal is no longer read: the kernel and then the
// terminal hold the rest, and an interrupt key among them acts once the
// viewer has caught up to within the bound.
constexpr std::size_t KEY_QUEUE_LIMIT = std::size_t{1} << 20;

// Keys decoded before anyone asked for them (typed during a redraw or a
// beep, or pasted), oldest first. All that the terminal has is read into
// it before a key is handed out, so that a Ctrl-C typed after any number
// of keys still ends the viewer at once.
struct KeyQueue {
    std::deque<PcKey> keys;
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
    while (KeyQueueHasRoom()) {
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

bool KeyQueueHasRoom()
{
    return queue.keys.size() < KEY_QUEUE_LIMIT;
}

void ReadMore()
{
    if (ReadTtyInput(!ScreenActive()) == ReadResult::Gone) RestoreAndExit(128 + SIGHUP); // the terminal has gone
}

void DecodeInput(bool complete)
{
    while (TtyInputLength() > 0 && KeyQueueHasRoom()) {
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
        queue.keys.push_back(result.key);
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
        if (!queue.keys.empty() && !ScreenTooSmall()) CatchUp();
        if (!queue.keys.empty() && !ScreenTooSmall()) {
            *key = queue.keys.front();
            queue.keys.pop_front();
            return true;
        }
        // A full queue (the size notice stands) takes no more until the
        // picture is back.
        bool room = KeyQueueHasRoom();
        if (room && TtyInputLength() > 0) {
            // A sequence begun is given a short grace of its own.
            WaitResult waited = Wait(SettleAtMs(), true);
            if (waited == WaitResult::Input) ReadMoreAfterSettling();
            else if (waited == WaitResult::Timeout) DecodeInput(true);
            continue;
        }
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return false;
        WaitResult waited = Wait(deadlineMs, room);
        if (waited == WaitResult::Input) ReadMore();
        else if (waited == WaitResult::Timeout) return false;
    }
}
