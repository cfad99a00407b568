#include "console/terminal/tty.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/key_decoder.h"

namespace {

constexpr int ESC_DELAY_MS = 25; // lone Esc versus the start of a sequence
constexpr std::size_t CRASH_RESTORE_ROOM = 256;
constexpr std::size_t ALTERNATE_STACK_SIZE = 64 * 1024;

// The terminal as found and as opened.
struct Tty {
    bool opened = false;
    int fd = -1;              // /dev/tty, for keys and for the screen
    termios originalModes{};  // put back on every way out
    bool outputIsTty = false; // standard output is this same terminal
    int escDelayMs = ESC_DELAY_MS;
    bool suspendable = true;
};
Tty tty;

// Read by the signal handlers, so kept to what a handler may touch.
struct CrashState {
    volatile sig_atomic_t modesSaved = 0;
    volatile sig_atomic_t restoreLength = 0; // 0: nothing to undo
    char restore[CRASH_RESTORE_ROOM] = {};
};
CrashState crash;

// The self-pipe: handlers write the signal number, waits poll it.
int signalPipe[2] = {-1, -1};

// Output for the terminal not yet taken by it.
struct Output {
    std::string bytes;
    std::size_t sent = 0; // how much of bytes is out
};
Output output;

// Cancels an escape sequence cut off by output given up.
constexpr char CANCEL = 0x18;

// Bytes read from the terminal and not yet taken.
struct Input {
    std::uint8_t bytes[MAX_KEY_SEQUENCE * 4];
    std::size_t length = 0;
};
Input input;

// Where the crash handlers run, so that a stack overflow still restores.
alignas(16) char alternateStack[ALTERNATE_STACK_SIZE];

void OnSignal(int signal)
{
    int saved = errno;
    auto byte = static_cast<unsigned char>(signal);
    if (write(signalPipe[1], &byte, 1) < 0) {
        // The pipe is full: signals are already waiting to be handled.
    }
    errno = saved;
}

void OnCrash(int signal)
{
    sig_atomic_t length = crash.restoreLength;
    if (length > 0 && write(tty.fd, crash.restore, static_cast<std::size_t>(length)) < 0) {
        // Nothing more can be done about the screen.
    }
    if (crash.modesSaved != 0) tcsetattr(tty.fd, TCSANOW, &tty.originalModes);
    // SA_RESETHAND gave the signal its default again: die of it.
    raise(signal);
}

void Install(int signal, void (*handler)(int), int flags)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

bool Ignored(int signal)
{
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void InstallSignalHandlers()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) EndUnusable("cannot create a pipe for signals");
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    // A signal the viewer was started with ignored (nohup, a background
    // job) stays ignored. The ending signals interrupt a write that blocks
    // (standard output into a pipe nobody reads), so that they are acted on.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (!Ignored(signal)) Install(signal, OnSignal, 0);
    for (int signal : {SIGWINCH, SIGTSTP, SIGCONT})
        if (!Ignored(signal)) Install(signal, OnSignal, SA_RESTART);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
        if (!Ignored(signal)) Install(signal, OnCrash, SA_RESETHAND | SA_ONSTACK);
    tty.suspendable = !Ignored(SIGTSTP);
    std::signal(SIGPIPE, SIG_IGN);
}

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

// Writes what the terminal takes now; false when it takes no more for the
// moment. A terminal that has gone takes everything, unseen.
bool WriteWaitingOutput()
{
    while (output.sent < output.bytes.size()) {
        ssize_t written = write(tty.fd, output.bytes.data() + output.sent, output.bytes.size() - output.sent);
        if (written > 0) {
            output.sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) return false;
        break;
    }
    output.bytes.clear();
    output.sent = 0;
    return true;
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
    if (tcgetattr(tty.fd, &tty.originalModes) == 0) crash.modesSaved = 1;
    // /dev/tty's own status names /dev/tty, not the terminal behind it;
    // tcgetpgrp answers only for the caller's controlling terminal.
    tty.outputIsTty = isatty(STDOUT_FILENO) != 0 && tcgetpgrp(STDOUT_FILENO) != -1;
    tty.escDelayMs = ParseEscDelay(std::getenv("ESCDELAY"), ESC_DELAY_MS);
    InstallSignalHandlers();
}

int TtyDescriptor()
{
    return tty.fd;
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
    if (crash.modesSaved != 0) SetModes(tty.originalModes);
}

void SetSingleKeyModes()
{
    if (crash.modesSaved == 0) return;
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
    if (crash.modesSaved == 0) return;
    termios modes = tty.originalModes;
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    modes.c_lflag |= NOFLSH;
    modes.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL));
    modes.c_oflag &= static_cast<tcflag_t>(~ONLCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    SetModes(modes);
}

void ArmCrashRestore(const char *bytes, std::size_t length)
{
    crash.restoreLength = 0;
    if (length == 0) return;
    if (length > sizeof crash.restore) length = sizeof crash.restore;
    std::memcpy(crash.restore, bytes, length);
    crash.restoreLength = static_cast<sig_atomic_t>(length);
}

bool TtySuspendable()
{
    return tty.suspendable;
}

void StopProcess()
{
    RestoreTtyModes();
    Install(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);
    Install(SIGTSTP, OnSignal, SA_RESTART);
}

WaitResult WaitForTty(long deadlineMs, bool watchInput, bool watchSignals, bool send)
{
    for (;;) {
        if (send && WriteWaitingOutput()) return WaitResult::Sent;
        long now = MonotonicMs();
        long left = deadlineMs < 0 ? -1 : (deadlineMs > now ? deadlineMs - now : 0);
        int timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        short events = static_cast<short>((watchInput ? POLLIN : 0) | (send ? POLLOUT : 0));
        // An unwatched descriptor is given as negative, which poll skips.
        pollfd fds[2] = {{watchSignals ? signalPipe[0] : -1, POLLIN, 0}, {events != 0 ? tty.fd : -1, events, 0}};
        int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) return WaitResult::Signal;
        if (ready > 0 && watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return WaitResult::Input;
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return WaitResult::Timeout;
    }
}

bool SignalWaiting()
{
    pollfd fd = {signalPipe[0], POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

int TakeSignals(unsigned char *into, int room)
{
    ssize_t count = read(signalPipe[0], into, static_cast<std::size_t>(room));
    return count > 0 ? static_cast<int>(count) : 0;
}

void QueueTtyOutput(const char *data, std::size_t length)
{
    output.bytes.append(data, length);
}

bool TtyOutputWaiting()
{
    return output.sent < output.bytes.size();
}

bool SendTtyOutputWithin(int waitMs)
{
    long deadline = MonotonicMs() + waitMs;
    while (!WriteWaitingOutput()) {
        long left = deadline - MonotonicMs();
        pollfd fd = {tty.fd, POLLOUT, 0};
        if (left <= 0 || (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)) {
            output.bytes.clear();
            output.sent = 0;
            return false;
        }
    }
    return true;
}

void AbandonTtyOutput()
{
    if (!TtyOutputWaiting()) return;
    // What the terminal has not read yet is a picture about to be left.
    tcflush(tty.fd, TCOFLUSH);
    output.bytes.assign(1, CANCEL);
    output.sent = 0;
}

const std::uint8_t *TtyInput()
{
    return input.bytes;
}

std::size_t TtyInputLength()
{
    return input.length;
}

void DropTtyInput(std::size_t offset, std::size_t count)
{
    std::memmove(input.bytes + offset, input.bytes + offset + count, input.length - offset - count);
    input.length -= count;
}

ReadResult ReadTtyInput(bool oneByte)
{
    std::size_t room = sizeof input.bytes - input.length;
    if (room == 0) return ReadResult::Full;
    ssize_t count = read(tty.fd, input.bytes + input.length, oneByte ? 1 : room);
    if (count > 0) {
        input.length += static_cast<std::size_t>(count);
        return ReadResult::Read;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::Nothing;
    return ReadResult::Gone;
}

long MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

bool WriteUntilSignal(int fd, const char *data, std::size_t length, std::size_t *written)
{
    *written = 0;
    while (*written < length) {
        // Waiting in poll first: a signal that came just before a write that
        // blocks would not interrupt it.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {signalPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) return false;
            return true;
        }
        if ((fds[1].revents & POLLIN) != 0) return false;
        // No more than a pipe takes whole once it has room.
        std::size_t chunk = length - *written < PIPE_BUF ? length - *written : PIPE_BUF;
        ssize_t count = write(fd, data + *written, chunk);
        if (count < 0) {
            if (errno == EINTR) return false;
            if (errno == EAGAIN) continue;
            return true;
        }
        *written += static_cast<std::size_t>(count);
    }
    return true;
}
