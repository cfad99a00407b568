#include "console/terminal/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>


namespace {

constexpr std::size_t CRASH_RESTORE_ROOM = 256;
constexpr std::size_t ALTERNATE_STACK_SIZE = 64 * 1024;

// Read by the signal handlers, so kept to what a handler may touch.
struct CrashState {
    int ttyFd = -1;
    volatile sig_atomic_t modesSaved = 0;
    termios modesFound{};
    volatile sig_atomic_t restoreLength = 0; // 0: nothing to undo
    char restore[CRASH_RESTORE_ROOM] = {};
};
CrashState crash;

// The self-pipe: handlers write the signal number, waits poll it.
int signalPipe[2] = {-1, -1};

bool suspendable = true;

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
    if (length > 0 && write(crash.ttyFd, crash.restore, static_cast<std::size_t>(length)) < 0) {
        // Nothing more can be done about the screen.
    }
    if (crash.modesSaved != 0) tcsetattr(crash.ttyFd, TCSANOW, &crash.modesFound);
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

} // namespace

bool InstallSignalHandlers(int ttyFd, const termios *modesFound)
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    crash.ttyFd = ttyFd;
    if (modesFound != nullptr) {
        crash.modesFound = *modesFound;
        crash.modesSaved = 1;
    }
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
    // Every other signal whose default ends the process: the terminal is
    // put back, then the signal ends it as its default would.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGUSR1,
                       SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT})
        if (!Ignored(signal)) Install(signal, OnCrash, SA_RESETHAND | SA_ONSTACK);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        if (!Ignored(signal)) Install(signal, OnCrash, SA_RESETHAND | SA_ONSTACK);
    suspendable = !Ignored(SIGTSTP);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int SignalPipeDescriptor()
{
    return signalPipe[0];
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
    return suspendable;
}

void EndBySignal(int signal)
{
    Install(signal, SIG_DFL, 0);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void StopProcess()
{
    Install(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);
    Install(SIGTSTP, OnSignal, SA_RESTART);
}
