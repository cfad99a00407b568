#include "console/terminal/device_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/terminal/signals.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_output.h"

namespace {

// How long the bytes that restore the terminal at an exit or a stop may
// wait for a terminal that has stopped reading.
constexpr int RESTORE_OUTPUT_WAIT_MS = 40;

struct Kept {
    bool singleKeyModes = false;
    std::string screenMessages;
};
Kept kept;

} // namespace

void TakeTerminalBack()
{
    if (ScreenActive()) ResumeScreen();
    else if (kept.singleKeyModes) SetSingleKeyModes();
}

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
bool Suspend()
{
    if (!TtySuspendable()) return false;
    AbandonTtyOutput();
    PauseScreen();
    SendTtyOutputWithin(RESTORE_OUTPUT_WAIT_MS);
    RestoreTtyModes();
    StopProcess();
    TakeTerminalBack();
    return true;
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
