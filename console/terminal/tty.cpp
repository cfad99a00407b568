#include "console/terminal/tty.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int ESC_DELAY_MS = 25; // lone Esc versus the start of a sequence

// The terminal as found and as opened.
struct Tty {
    bool opened = false;
    int fd = -1;              // /dev/tty, for keys and for the screen
    bool modesSaved = false;  // originalModes holds what was found
    termios originalModes{};  // put back on every way out
    bool outputIsTty = false; // standard output is this same terminal
    int escDelayMs = ESC_DELAY_MS;
};
Tty tty;

void EnsureStandardDescriptors()
{
    // A closed standard descriptor would be taken by the terminal's open,
    // and messages would land on the screen; fill the gaps with /dev/null.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) < 0) return;
}

// ESCDELAY in milliseconds, as other terminal programs take it: a positive
// decimal number, at most what a poll timeout holds; anything else leaves
// the default.
int ParseEscDelay(const char *text, int fallback)
{
    if (text == nullptr || *text < '0' || *text > '9') return fallback;
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0) return fallback;
    if (errno == ERANGE || value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

void SetModes(const termios &modes)
{
    while (tcsetattr(tty.fd, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
}

} // namespace

void EndUnusable(const char *reason)
{
    std::fprintf(stderr, "duzazida: %s\n", reason);
    std::exit(1);
}

void OpenTty()
{
    if (tty.opened) return;
    tty.opened = true;
    EnsureStandardDescriptors();
    // Non-blocking: every read and write of the terminal goes through poll,
    // which also watches the signals.
    tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty.fd < 0) EndUnusable("no controlling terminal to run on");
    tty.modesSaved = tcgetattr(tty.fd, &tty.originalModes) == 0;
    // /dev/tty's own status names /dev/tty, not the terminal behind it;
    // tcgetpgrp answers only for the caller's controlling terminal.
    tty.outputIsTty = isatty(STDOUT_FILENO) != 0 && tcgetpgrp(STDOUT_FILENO) != -1;
    tty.escDelayMs = ParseEscDelay(std::getenv("ESCDELAY"), ESC_DELAY_MS);
}

int TtyDescriptor()
{
    return tty.fd;
}

const termios *TtyModesFound()
{
    return tty.modesSaved ? &tty.originalModes : nullptr;
}

bool OutputIsTty()
{
    return tty.outputIsTty;
}

int EscDelayMs()
{
    return tty.escDelayMs;
}

void RestoreTtyModes()
{
    if (tty.modesSaved) SetModes(tty.originalModes);
}

void SetSingleKeyModes()
{
    if (!tty.modesSaved) return;
    termios modes = tty.originalModes;
    // Input translation stays as it was: the bytes typed after the key are
    // the shell's, and must reach it as typed.
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    modes.c_iflag &= static_cast<tcflag_t>(~IXON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    SetModes(modes);
}

void SetFullScreenModes()
{
    if (!tty.modesSaved) return;
    termios modes = tty.originalModes;
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    modes.c_lflag |= NOFLSH;
    modes.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL));
    modes.c_oflag &= static_cast<tcflag_t>(~ONLCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    SetModes(modes);
}

long MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}
