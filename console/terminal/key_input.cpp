#include "console/terminal/key_input.h"

#include <cstddef>
#include <cstdint>

#include "console/key_decoder.h"
#include "console/terminal/key_queue.h"
#include "console/terminal/terminal_probes.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_input.h"

namespace {

constexpr int SEQUENCE_DELAY_MS = 100; // the rest of a sequence already begun
constexpr std::uint8_t CTRL_C = 3;
constexpr std::uint8_t CTRL_Z = 26;
constexpr std::uint8_t ESC_BYTE = 27;

// When the unfinished sequence at the head of the input was first seen
// (-1: none), so that a lone Esc typed during a delay is still told from
// the start of a sequence by the time it took.
long unfinishedSinceMs = -1;

} // namespace

long SettleAtMs()
{
    return unfinishedSinceMs + (TtyInputLength() == 1 ? EscDelayMs() : SEQUENCE_DELAY_MS);
}

bool ReadMore()
{
    return ReadTtyInput(!ScreenActive()) != ReadResult::Gone;
}

Decoded DecodeInput(bool complete)
{
    while (TtyInputLength() > 0 && KeyQueueHasRoom()) {
        LateReport late = TakeLateReport();
        if (late == LateReport::Taken) continue;
        if (late == LateReport::Partial && !complete) {
            if (unfinishedSinceMs < 0) unfinishedSinceMs = MonotonicMs();
            return Decoded::Done;
        }
        DecodeResult result = DecodeKey(TtyInput(), TtyInputLength(), complete, TerminalIsUtf8());
        if (result.status == DecodeStatus::NeedMore) {
            if (unfinishedSinceMs < 0) unfinishedSinceMs = MonotonicMs();
            return Decoded::Done;
        }
        DropTtyInput(0, result.consumed);
        unfinishedSinceMs = -1;
        complete = false;
        if (result.status != DecodeStatus::Key) continue;
        if (result.key.character == CTRL_C) return Decoded::Interrupt;
        if (result.key.character == CTRL_Z) return Decoded::Stop;
        QueueKey(result.key);
    }
    return Decoded::Done;
}

bool ReadMoreAfterSettling()
{
    bool due = unfinishedSinceMs >= 0 && MonotonicMs() >= SettleAtMs();
    std::size_t before = TtyInputLength();
    // A sequence begun (ESC [, ESC O, a character's first bytes) is never
    // a key of its own, and its rest may have waited in the kernel while
    // the viewer was busy: it is taken with what follows.
    if (!due || before != 1 || TtyInput()[0] != ESC_BYTE) return ReadMore();
    // A lone Esc whose time is up: what the terminal has now either
    // continues a sequence that a read cut in two (a paste read while the
    // viewer was busy), or is a key typed after the Esc.
    if (!ReadMore()) return false;
    std::uint8_t next = TtyInputLength() > 1 ? TtyInput()[1] : 0;
    if (next == '[' || next == 'O') return true;
    DecodeResult lone = DecodeKey(TtyInput(), 1, true, TerminalIsUtf8());
    DropTtyInput(0, lone.consumed);
    unfinishedSinceMs = -1;
    if (lone.status == DecodeStatus::Key) QueueKey(lone.key);
    return true;
}
