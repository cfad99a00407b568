// The terminal device: the console on the controlling terminal.
//
// Two phases. Ordinary text: standard output is plain terminal text and a
// key read switches the terminal to non-canonical input just for the one
// key, read a byte at a time so that nothing of a later key is taken.
// Full screen: the presenter (terminal_screen.cpp) owns the output; the
// cell memory is presented whenever the program waits.
//
// Input is read from /dev/tty (tty.cpp) and decoded by DecodeKey in both
// phases. Whenever the program waits, a delay included, and while output
// goes out, the terminal's input is watched: Ctrl-C ends the viewer and
// Ctrl-Z stops it wherever they stand among the bytes typed, and the other
// keys wait in a queue in the order typed; before a queued key is handed
// out, whatever the terminal has is read first. Signal handlers only write
// the signal number into a pipe; every wait polls that pipe and acts on
// it, and so does every write: output to the terminal never blocks, so a
// terminal that stops reading cannot keep the viewer from ending.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "console/console.h"
#include "console/device.h"
#include "console/key_decoder.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/tone.h"
#include "console/terminal/tty.h"

namespace {

constexpr int SEQUENCE_DELAY_MS = 100; // the rest of a sequence already begun
constexpr int STATUS_INTERRUPTED = 128 + SIGINT;
constexpr std::uint8_t CTRL_C = 3;
constexpr std::uint8_t CTRL_Z = 26;
constexpr std::size_t KEY_QUEUE_ROOM = 4096;
// How long the bytes that restore the terminal at an exit or a stop may
// wait for a terminal that has stopped reading.
constexpr int RESTORE_OUTPUT_WAIT_MS = 40;

// What the device keeps across calls.
struct Device {
    bool started = false;
    bool cursorWanted = true;
    // A key read of the ordinary phase has the terminal in single-key modes
    // (to be set again after a stop).
    bool singleKeyModes = false;
    // Messages the program wrote onto the full screen; shown again in the
    // ordinary terminal if the process ends without leaving the full screen.
    std::string screenMessages;
    SoundChoice sound = SoundChoice::Tone;
};
Device device;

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

void StartOnce()
{
    if (device.started) return;
    device.started = true;
    OpenTty();
    CheckTerminalType();
}

// Puts the terminal back as it was found and ends the process. Output
// still waiting is a picture the terminal is not taking: it is given up,
// so that the restoring bytes can go out, and they too only wait a little.
[[noreturn]] void RestoreAndExit(int status)
{
    bool wasFullScreen = ScreenActive();
    AbandonTtyOutput();
    EndScreen();
    bool writable = SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    RestoreTtyModes();
    if (writable && wasFullScreen && !device.screenMessages.empty()) {
        // Standard output is the terminal here (else nothing was kept).
        QueueTtyOutput(device.screenMessages.data(), device.screenMessages.size());
        SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    }
    std::fflush(stdout);
    std::exit(status);
}

[[noreturn]] void FailWaiting()
{
    int error = errno;
    AbandonTtyOutput();
    EndScreen();
    SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    RestoreTtyModes();
    std::fprintf(stderr, "duzazida: cannot wait for the terminal: %s\n", std::strerror(error));
    std::exit(1);
}

bool HandleSignals();
void Show();

// Stops the process with the terminal as it was found (Ctrl-Z, SIGTSTP);
// once continued, takes the terminal back and repaints it, once. A picture
// the terminal has not taken yet is given up, as at an exit.
void Suspend()
{
    if (!TtySuspendable()) return;
    AbandonTtyOutput();
    PauseScreen();
    SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    StopProcess();
    if (ScreenActive()) ResumeScreen();
    else if (device.singleKeyModes) SetSingleKeyModes();
    // The continue signal is in the pipe by now: taken here, so that the
    // repaint below is the only one.
    HandleSignals();
    Show();
}

// Acts on the signals that arrived; true when the screen needs presenting.
bool HandleSignals()
{
    unsigned char signals[32];
    int count = TakeSignals(signals, sizeof signals);
    bool redraw = false;
    for (int i = 0; i < count; ++i) {
        switch (signals[i]) {
        case SIGINT: RestoreAndExit(STATUS_INTERRUPTED);
        case SIGTERM: RestoreAndExit(128 + SIGTERM);
        case SIGHUP: RestoreAndExit(128 + SIGHUP);
        case SIGTSTP: Suspend(); break;
        case SIGCONT:
            if (ScreenActive()) ResumeScreen();
            else if (device.singleKeyModes) SetSingleKeyModes();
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

// Waits until the terminal has input (when watched), a signal arrives, or
// the deadline passes, blinking the full screen meanwhile.
WaitResult Wait(long deadlineMs, bool watchInput)
{
    for (;;) {
        long until = deadlineMs;
        long blink = NextBlinkMs(MonotonicMs());
        if (blink >= 0 && (until < 0 || blink < until)) until = blink;
        WaitResult result = WaitForTty(until, watchInput);
        if (result == WaitResult::Failed) FailWaiting();
        if (result == WaitResult::Signal) {
            if (HandleSignals()) Show();
            return result;
        }
        if (result == WaitResult::Input) return result;
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return WaitResult::Timeout;
        if (blink >= 0) Show();
    }
}

// Reads what the terminal has: in the ordinary phase one byte, so that a
// key typed after this one stays for whoever reads next.
void ReadMore()
{
    if (ReadTtyInput(!ScreenActive()) == ReadResult::Gone) RestoreAndExit(128 + SIGHUP); // the terminal has gone
}

// Decodes the bytes read into the key queue. Ctrl-C and Ctrl-Z act at
// once, wherever they stand. A sequence begun stays unless `complete`
// says that no more of it is coming.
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

// Writes the output waiting, as the terminal takes it. Meanwhile signals
// are acted on and, in the full screen, keys are read: Ctrl-C and Ctrl-Z
// act even while the terminal takes nothing. A repaint asked for meanwhile
// follows once the output is out.
void SendOutput()
{
    for (;;) {
        bool repaint = false;
        while (TtyOutputWaiting()) {
            WaitResult waited = WaitForTty(-1, ScreenActive(), true, true);
            if (waited == WaitResult::Failed) FailWaiting();
            if (waited == WaitResult::Signal && HandleSignals()) repaint = true;
            if (waited == WaitResult::Input) {
                ReadMore();
                DecodeInput(false);
            }
        }
        if (!repaint) return;
        Present();
    }
}

// Presents the cell memory and sends it.
void Show()
{
    Present();
    SendOutput();
}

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

// Reads more input; an unfinished sequence that has waited its time is
// settled first, so that later bytes are not taken for its rest.
void ReadMoreAfterSettling()
{
    if (queue.unfinishedSinceMs >= 0 && MonotonicMs() >= SettleAtMs()) DecodeInput(true);
    ReadMore();
}

// The next key, waiting up to deadlineMs for it. While the size notice
// stands, keys wait in the queue until the picture is back.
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

// Standard output may block (a pipe nobody reads): the signals that come
// meanwhile are acted on, and the rest written after them.
void WriteStandardOutput(const char *text, std::size_t length)
{
    std::size_t written = 0;
    while (!WriteUntilSignal(STDOUT_FILENO, text, length, &written)) {
        text += written;
        length -= written;
        HandleSignals();
    }
}

} // namespace

void DeviceEnterFullScreen()
{
    StartOnce();
    if (ScreenActive()) return;
    std::fflush(stdout);
    BeginScreen(device.cursorWanted);
    SendOutput();
    device.screenMessages.clear();
}

void DeviceLeaveFullScreen()
{
    StartOnce();
    if (ScreenActive()) {
        // The ordinary screen comes back as the user left it; only a
        // terminal without an alternate screen still shows the picture.
        EndScreen();
        device.screenMessages.clear();
        if (ScreenOverwritesOrdinaryText()) ClearOrdinaryScreen();
        SendOutput();
    }
    RestoreTtyModes();
}

void DeviceSetCursorVisible(bool visible)
{
    StartOnce();
    device.cursorWanted = visible;
    ShowCursor(visible);
    SendOutput();
}

bool DeviceReadKey(int timeoutMs, PcKey *key)
{
    StartOnce();
    Show();
    long deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
    if (ScreenActive()) return NextKey(deadline, key);
    SetSingleKeyModes();
    device.singleKeyModes = true;
    bool got = NextKey(deadline, key);
    device.singleKeyModes = false;
    RestoreTtyModes();
    return got;
}

void DeviceChooseSound(SoundChoice choice)
{
    device.sound = choice;
    // Connected while the banner waits, off the path of the first picture.
    if (choice == SoundChoice::Tone) StartToneOutput();
}

void DeviceChooseGraphics(GraphicsChoice choice)
{
    ChooseScreenGraphics(choice);
}

void DeviceToneOn(int frequency)
{
    StartOnce();
    Show();
    if (device.sound == SoundChoice::Off) return;
    // Without a sound server that plays it, the terminal's bell.
    if (device.sound == SoundChoice::Tone && StartTone(frequency)) return;
    RingBell();
    SendOutput();
}

void DeviceToneOff()
{
    StopTone();
}

void DeviceDelay(int milliseconds)
{
    StartOnce();
    Show();
    long deadline = MonotonicMs() + milliseconds;
    for (;;) {
        // In the full screen keys are typed into raw input: watched, so
        // that Ctrl-C and Ctrl-Z act within the delay.
        WaitResult waited = Wait(deadline, ScreenActive());
        if (waited == WaitResult::Timeout) return;
        if (waited == WaitResult::Input) {
            ReadMoreAfterSettling();
            DecodeInput(false);
        }
    }
}

void DeviceWriteOutput(const char *text, std::size_t length)
{
    StartOnce();
    if (ScreenActive() && OutputIsTty()) {
        TeletypeToScreen(text, length);
        device.screenMessages.append(text, length);
        return;
    }
    WriteStandardOutput(text, length);
    // Redirected, the ordinary phase's text shows on the terminal too, so
    // that a key wait is never a blank screen.
    if (!ScreenActive() && !OutputIsTty()) {
        QueueTtyOutput(text, length);
        SendOutput();
    }
}

void DeviceExit(int status)
{
    StartOnce();
    // The end of the last beep is still on its way to the speaker.
    FinishTone();
    RestoreAndExit(status);
}

void *DeviceRequestMemory(std::size_t bytes)
{
    return std::malloc(bytes);
}

void DeviceReleaseMemory(void *block)
{
    std::free(block);
}
