#include "console/terminal/device_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/terminal/device_output.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_output.h"

namespace {

constexpr int STATUS_INTERRUPTED = 128 + SIGINT;
// How long the bytes that restore the terminal at an exit or a stop may
// wait for a terminal that has stopped reading.
constexpr int RESTORE_OUTPUT_WAIT_MS = 40;

struct Kept {
    bool singleKeyModes = false;
    std::string screenMessages;
};
Kept kept;

void TakeTerminalBack()
{
    if (ScreenActive()) ResumeScreen();
    else if (kept.singleKeyModes) SetSingleKeyModes();
}

} // namespace

void RestoreAndExit(int status)
{
    bool wasFullScreen = ScreenActive();
    AbandonTtyOutput();
    EndScreen();
    bool writable = SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    RestoreTtyModes();
    if (writable && wasFullScreen && !kept.screenMessages.empty()) {
        // Standard output is the terminal here (else nothing was kept).
        QueueTtyOutput(kept.screenMessages.data(), kept.screenMessages.size());
        SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    }
    std::fflush(stdout);
    // An interrupt, a hangup or a termination ends the process by that
    // signal, as its default would, for a shell to see: a loop it runs
    // stops at a Ctrl-C as it does for any other program.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (status == 128 + signal) EndBySignal(signal);
    std::exit(status);
}

void FailWaiting()
{
    int error = errno;
    AbandonTtyOutput();
    EndScreen();
    SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    RestoreTtyModes();
    std::fprintf(stderr, "duzazida: cannot wait for the terminal: %s\n", std::strerror(error));
    std::exit(1);
}

// A picture the terminal has not taken yet is given up, as at an exit.
void Suspend()
{
    if (!TtySuspendable()) return;
    AbandonTtyOutput();
    PauseScreen();
    SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    StopProcess();
    TakeTerminalBack();
    // The continue signal is in the pipe by now: taken here, so that the
    // repaint below is the only one.
    HandleSignals();
    Show();
}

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

void NoteSingleKeyModes(bool on)
{
    kept.singleKeyModes = on;
}

void KeepScreenMessage(const char *text, std::size_t length)
{
    kept.screenMessages.append(text, length);
}

void ForgetScreenMessages()
{
    kept.screenMessages.clear();
}
