// The terminal device: the console on the controlling terminal, the thin
// tie of the units beside it.
//
// Two phases. Ordinary text: standard output is plain terminal text and a
// key read switches the terminal to non-canonical input just for the one
// key, read a byte at a time so that nothing of a later key is taken.
// Full screen: the screen (terminal_screen.h) owns the output; the cell
// memory is presented whenever the program waits.
//
// Every wait is the event loop's (event_loop.h). Input is read from
// /dev/tty (tty_input.h) and decoded (key_input.h) into the key queue
// (key_queue.h) in both phases. Whenever the program waits, a delay
// included, and while output goes out, the terminal's input is watched:
// Ctrl-C ends the viewer and Ctrl-Z stops it wherever they stand among
// the bytes typed. Signal handlers only write the signal number into a
// pipe (signals.h); every wait polls that pipe and acts on it
// (device_signals.h), and so does every write: output to the terminal
// never blocks, so a terminal that stops reading cannot keep the viewer
// from ending.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "console/console.h"
#include "console/device.h"
#include "console/terminal/device_signals.h"
#include "console/terminal/event_loop.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/tone.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_output.h"

namespace {

// A poll for a key (the quit prompt's, which repaints between polls)
// waits at least this long, unless a key comes: the prompt flashes ten
// times a second, as on the web page, at a small part of what a repaint
// at every display frame costs.
constexpr int POLL_MS = 100;

// What the device keeps across calls.
struct Device {
    bool started = false;
    bool cursorWanted = true;
    SoundChoice sound = SoundChoice::Tone;
};
Device device;

void StartOnce()
{
    if (device.started) return;
    device.started = true;
    OpenTty();
    if (!InstallSignalHandlers(TtyDescriptor(), TtyModesFound())) EndUnusable("cannot create a pipe for signals");
    CheckTerminalType();
    // Connected while the banner waits, off the path of the first picture,
    // and only once the locale is set: no other thread runs meanwhile.
    if (device.sound == SoundChoice::Tone) StartToneOutput();
}

} // namespace

void DeviceEnterFullScreen()
{
    StartOnce();
    if (ScreenActive()) return;
    std::fflush(stdout);
    BeginScreen(device.cursorWanted);
    SendQueuedOutput();
    ForgetScreenMessages();
}

void DeviceLeaveFullScreen()
{
    StartOnce();
    if (ScreenActive()) {
        // The ordinary screen comes back as the user left it; only a
        // terminal without an alternate screen still shows the picture.
        EndScreen();
        ForgetScreenMessages();
        if (ScreenOverwritesOrdinaryText()) ClearOrdinaryScreen();
        SendQueuedOutput();
    }
    RestoreTtyModes();
}

void DeviceSetCursorVisible(bool visible)
{
    StartOnce();
    device.cursorWanted = visible;
    ShowCursor(visible);
    SendQueuedOutput();
}

bool DeviceReadKey(int timeoutMs, PcKey *key)
{
    StartOnce();
    // A read that may wait ends a beep; a look for a key waiting does not.
    if (timeoutMs != 0) SettleTone();
    UpdateTerminal();
    if (timeoutMs > 0 && timeoutMs < POLL_MS) timeoutMs = POLL_MS;
    long deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
    if (ScreenActive()) return NextKey(deadline, key);
    SetSingleKeyModes();
    NoteSingleKeyModes(true);
    bool got = NextKey(deadline, key);
    NoteSingleKeyModes(false);
    RestoreTtyModes();
    return got;
}

void DeviceChooseSound(SoundChoice choice)
{
    device.sound = choice;
    if (device.started && choice == SoundChoice::Tone) StartToneOutput();
}

void DeviceChooseGraphics(GraphicsChoice choice)
{
    ChooseScreenGraphics(choice);
}

void DeviceToneOn(int frequency)
{
    StartOnce();
    UpdateTerminal();
    if (device.sound == SoundChoice::Off) return;
    // Without a sound server that plays it, the terminal's bell.
    if (device.sound == SoundChoice::Tone && StartTone(frequency)) return;
    RingBell();
    SendQueuedOutput();
}

void DeviceToneOff()
{
    StopTone();
}

void DeviceDelay(int milliseconds)
{
    StartOnce();
    SettleTone();
    UpdateTerminal();
    DelayUntil(MonotonicMs() + milliseconds);
}

void DeviceWriteOutput(const char *text, std::size_t length)
{
    StartOnce();
    if (ScreenActive() && OutputIsTty()) {
        TeletypeToScreen(text, length);
        KeepScreenMessage(text, length);
        return;
    }
    WriteStandardOutput(text, length);
    // Redirected, the ordinary phase's text shows on the terminal too, so
    // that a key wait is never a blank screen.
    if (!ScreenActive() && !OutputIsTty()) {
        QueueTtyOutput(text, length);
        SendQueuedOutput();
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
