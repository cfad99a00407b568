#include "console/terminal/event_loop.h"

#include <csignal>

#include <unistd.h>

#include "console/terminal/device_signals.h"
#include "console/terminal/key_input.h"
#include "console/terminal/key_queue.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_input.h"
#include "console/terminal/tty_output.h"
#include "console/terminal/tty_wait.h"

namespace {

constexpr int STATUS_INTERRUPTED = 128 + SIGINT;
constexpr int STATUS_HUNG_UP = 128 + SIGHUP;

// What a wait of the loop ended on: its deadline, input to read, keys
// read while a blink phase went out, or a signal (acted on already).
enum class Event { Deadline, Input, Keys, Signal };

bool ActOnSignals();

// Reads what the terminal has; a terminal that has gone ends the viewer.
void ReadOrEnd(bool settling)
{
    bool read = settling ? ReadMoreAfterSettling() : ReadMore();
    if (!read) RestoreAndExit(STATUS_HUNG_UP);
}

// Ctrl-Z or SIGTSTP: stopped with the terminal as found; once continued,
// the terminal taken back and repainted, once.
void StopAndResume()
{
    if (!Suspend()) return;
    // The continue signal is in the pipe by now: taken here, so that the
    // repaint below is the only one.
    ActOnSignals();
    UpdateTerminal();
}

// Decodes the bytes read into the key queue, acting on Ctrl-C and Ctrl-Z
// wherever they stand among them.
void DecodeAndAct(bool complete)
{
    for (;;) {
        switch (DecodeInput(complete)) {
        case Decoded::Done: return;
        case Decoded::Interrupt: RestoreAndExit(STATUS_INTERRUPTED);
        case Decoded::Stop: StopAndResume(); break;
        }
        complete = false;
    }
}

// Acts on the signals that arrived; true when the screen needs presenting.
bool ActOnSignals()
{
    unsigned char signals[32];
    int count = TakeSignals(signals, sizeof signals);
    bool redraw = false;
    for (int i = 0; i < count; ++i) {
        switch (signals[i]) {
        case SIGINT: RestoreAndExit(STATUS_INTERRUPTED);
        case SIGTERM: RestoreAndExit(128 + SIGTERM);
        case SIGHUP: RestoreAndExit(STATUS_HUNG_UP);
        case SIGTSTP: StopAndResume(); break;
        case SIGCONT:
            TakeTerminalBack();
            redraw = true;
            break;
        case SIGWINCH:
            RequestRepaint();
            redraw = true;
            break;
        default: break;
        }
    }
    return redraw;
}

// Writes the output waiting, reading keys meanwhile; true when input was
// read.
bool SendReadingInput()
{
    bool read = false;
    for (;;) {
        bool repaint = false;
        while (TtyOutputWaiting()) {
            WaitResult waited = WaitForTty(-1, ScreenActive() && KeyQueueHasRoom(), true, true);
            if (waited == WaitResult::Failed) FailWaiting();
            if (waited == WaitResult::Signal && ActOnSignals()) repaint = true;
            if (waited == WaitResult::Input) {
                ReadOrEnd(false);
                read = true;
                DecodeAndAct(false);
            }
        }
        if (!repaint) return read;
        QueueScreenChanges();
    }
}

bool UpdateReadingInput()
{
    QueueScreenChanges();
    return SendReadingInput();
}

// Waits until the terminal has input (when watched), a signal arrives, or
// the deadline passes, blinking the full screen meanwhile.
Event AwaitEvent(long deadlineMs, bool watchInput)
{
    for (;;) {
        long until = deadlineMs;
        long blink = NextBlinkMs(MonotonicMs());
        if (blink >= 0 && (until < 0 || blink < until)) until = blink;
        WaitResult result = WaitForTty(until, watchInput);
        if (result == WaitResult::Failed) FailWaiting();
        if (result == WaitResult::Signal) {
            if (ActOnSignals()) UpdateTerminal();
            return Event::Signal;
        }
        if (result == WaitResult::Input) return Event::Input;
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return Event::Deadline;
        // A blink phase. A large one fills the terminal, and keys typed
        // while it goes out are read meanwhile: they are handed out now,
        // not once something more is typed.
        if (blink >= 0 && UpdateReadingInput()) return Event::Keys;
    }
}

// Before a queued key is handed out: the signals that came and, in the
// full screen, all that the terminal has, so that Ctrl-C, Ctrl-Z and the
// ending signals act at once behind any number of keys. (A repaint asked
// for comes with the redraw that follows the key.)
void CatchUp()
{
    if (SignalWaiting()) ActOnSignals();
    if (!ScreenActive()) return;
    while (KeyQueueHasRoom()) {
        ReadResult read = ReadTtyInput(false);
        if (read == ReadResult::Gone) RestoreAndExit(STATUS_HUNG_UP);
        if (read != ReadResult::Read) return;
        DecodeAndAct(false);
    }
}

} // namespace

void UpdateTerminal()
{
    UpdateReadingInput();
}

void SendQueuedOutput()
{
    SendReadingInput();
}

bool NextKey(long deadlineMs, PcKey *key)
{
    for (;;) {
        DecodeAndAct(false);
        if (!KeyQueueEmpty() && !ScreenTooSmall()) CatchUp();
        if (!ScreenTooSmall() && TakeQueuedKey(key)) return true;
        // A full queue (the size notice stands) takes no more until the
        // picture is back.
        bool room = KeyQueueHasRoom();
        if (room && TtyInputLength() > 0) {
            // A sequence begun is given a short grace of its own.
            Event waited = AwaitEvent(SettleAtMs(), true);
            if (waited == Event::Input) ReadOrEnd(true);
            else if (waited == Event::Deadline) DecodeAndAct(true);
            continue;
        }
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return false;
        Event waited = AwaitEvent(deadlineMs, room);
        if (waited == Event::Input) ReadOrEnd(false);
        else if (waited == Event::Deadline) return false;
    }
}

void DelayUntil(long deadlineMs)
{
    for (;;) {
        // In the full screen keys are typed into raw input: watched, so
        // that Ctrl-C and Ctrl-Z act within the delay (while the key queue
        // has room).
        Event waited = AwaitEvent(deadlineMs, ScreenActive() && KeyQueueHasRoom());
        if (waited == Event::Deadline) return;
        if (waited == Event::Input) {
            ReadOrEnd(true);
            DecodeAndAct(false);
        }
    }
}

void WriteStandardOutput(const char *text, std::size_t length)
{
    std::size_t written = 0;
    while (!WriteUntilSignal(STDOUT_FILENO, text, length, &written)) {
        text += written;
        length -= written;
        ActOnSignals();
    }
}
