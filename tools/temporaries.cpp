#include "tools/temporaries.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "tools/progress.h"

namespace {

// One temporary: a name in an open folder, and the file or folder it
// named when it was made. Fixed buffers, so that the signal handler reads
// no heap; armed is set last and cleared first.
struct Held {
    volatile sig_atomic_t armed;
    int folder;
    char name[NAME_MAX + 1];
    dev_t device;
    ino_t inode;
};
Held held[2];

// Whether the exit handler is registered.
bool removedAtExit = false;

Held &Slot(Temporary which)
{
    return held[which == Temporary::File ? 0 : 1];
}

// The writes under way into the temporaries, and whether new ones may
// begin: lock-free words, read by the signal handlers. A thread's own write,
// interrupted by the signal it tidies up for, is not waited for.
std::atomic<int> writesUnderWay{0};
std::atomic<bool> writesClosed{false};
thread_local volatile sig_atomic_t writingHere = 0;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Closes the temporaries to new writes and waits for those under way: each
// is a file or two written whole, soon done. A thread that stopped in the
// middle of one (a fault at the same time as this) is waited for a few
// seconds only.
void WaitForWrites()
{
    writesClosed = true;
    timespec step{0, 1000000};
    for (int waited = 0; writesUnderWay.load() > writingHere && waited < 5000; ++waited) nanosleep(&step, nullptr);
}

bool RemoveEntries(int descriptor);

bool StillHeld(const Held &slot)
{
    struct stat now;
    return fstatat(slot.folder, slot.name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == slot.device &&
           now.st_ino == slot.inode;
}

// Removes the temporary if its name still leads to what was made. Another
// may have moved it away and put something else at its name: a link is
// removed (never followed, so nothing is lost with it), a file or a folder
// of theirs is left alone, and so is what was moved. A folder is emptied
// through a descriptor of its own, checked to be the one made, and only
// then is its name removed, once more only while it leads there.
void RemoveSlot(Held &slot)
{
    if (!slot.armed) return;
    slot.armed = 0;
    struct stat now;
    if (fstatat(slot.folder, slot.name, &now, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(now.st_mode)) {
        unlinkat(slot.folder, slot.name, 0);
        return;
    }
    if (now.st_dev != slot.device || now.st_ino != slot.inode) return;
    if (!S_ISDIR(now.st_mode)) {
        unlinkat(slot.folder, slot.name, 0);
        return;
    }
    int descriptor = openat(slot.folder, slot.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return;
    struct stat opened;
    if (fstat(descriptor, &opened) == 0 && opened.st_dev == slot.device && opened.st_ino == slot.inode) {
        while (RemoveEntries(descriptor)) {
        }
        if (StillHeld(slot)) unlinkat(slot.folder, slot.name, AT_REMOVEDIR);
    }
    close(descriptor);
}

// The file goes first: it may be inside the folder.
void RemoveHeld()
{
    WaitForWrites();
    for (Held &slot : held) RemoveSlot(slot);
}

// The signals whose default action ends the process. Those sent from
// outside (not raised by the thread's own fault or write) are the ones
// BlockTidyUpSignals holds back from the helper threads and from a folder's
// placement.
constexpr int SENT_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR};
constexpr int RAISED_SIGNALS[] = {SIGABRT, SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// The thread tidying up for a signal, 0 while none is.
std::atomic<pid_t> tidyingThread{0};

// Tidies up, then ends the process by the signal itself, as its default
// action would, so that a shell sees a run that was interrupted (and a
// loop it is running stops). Threads that fail at once (each short of
// memory, say) all come here: the first tidies up and ends the process,
// the others wait for it, for a second abort must not end the process
// with the tidying half done. A fault inside the tidying itself ends the
// process by that fault at once.
void TidyUpOnSignal(int signal)
{
    pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t none = 0;
    if (!tidyingThread.compare_exchange_strong(none, self) && none != self)
        for (;;) pause();
    if (none != self) {
        RemoveHeld();
        EndProgressLine();
    }
    struct sigaction original {};
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    sigaction(signal, &original, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void TidyUpOn(int signal)
{
    struct sigaction action {};
    // A signal the program was started with ignored (nohup) stays ignored.
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
    action = {};
    action.sa_handler = TidyUpOnSignal;
    // SA_NODEFER: a fault while tidying reaches the handler again, which
    // then ends the process by it.
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sent : SENT_SIGNALS) sigaddset(&action.sa_mask, sent);
    sigaction(signal, &action, nullptr);
}

// One pass over the folder open as descriptor: removes what it can and
// says whether it removed anything (removing while reading may hide some
// entries from this pass).
bool RemoveEntries(int descriptor)
{
    alignas(8) char buffer[4096];
    bool removed = false;
    lseek(descriptor, 0, SEEK_SET);
    for (long count; (count = syscall(SYS_getdents64, descriptor, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < count;) {
            struct Entry {
                ino64_t inode;
                off64_t next;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const Entry *entry = reinterpret_cast<const Entry *>(buffer + at);
            at += entry->length;
            if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
            if (RemoveTree(descriptor, entry->name)) removed = true;
        }
    }
    return removed;
}

} // namespace

void TidyUpOnSignals()
{
    for (int signal : SENT_SIGNALS) TidyUpOn(signal);
    for (int signal : RAISED_SIGNALS) TidyUpOn(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) TidyUpOn(signal);
}

std::string TemporaryName(const std::string &base)
{
    constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != sizeof random) {
        // Only unlikely names are wanted, not secret ones: each is created
        // as a new file or folder and taken only if none was there.
        static unsigned counter = 0;
        unsigned mixed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (unsigned char &byte : random) byte = static_cast<unsigned char>(mixed >>= 3);
    }
    std::string name = "." + base.substr(0, NAME_MAX - 8) + ".";
    for (unsigned char byte : random) name += LETTERS[byte % (sizeof LETTERS - 1)];
    return name;
}

void HoldTemporary(Temporary which, int folder, const std::string &name)
{
    if (!removedAtExit) {
        std::atexit(RemoveHeld);
        removedAtExit = true;
    }
    Held &slot = Slot(which);
    slot.armed = 0;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), std::min(name.size() + 1, sizeof slot.name));
    slot.name[sizeof slot.name - 1] = '\0';
    // What the name leads to a moment after it was made (O_EXCL, mkdir):
    // the run's own. Gone already, there is nothing to remove.
    struct stat made;
    if (fstatat(folder, slot.name, &made, AT_SYMLINK_NOFOLLOW) != 0) return;
    slot.device = made.st_dev;
    slot.inode = made.st_ino;
    slot.armed = 1;
}

void DropTemporary(Temporary which)
{
    Slot(which).armed = 0;
}

void RemoveTemporary(Temporary which)
{
    RemoveSlot(Slot(which));
}

bool RemoveTree(int folder, const char *name)
{
    if (unlinkat(folder, name, 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    int descriptor = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    while (RemoveEntries(descriptor)) {
    }
    close(descriptor);
    return unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

bool BeginTemporaryWrite()
{
    // Counted first, then checked: a removal that closes the writes after
    // this check sees the count, and waits.
    ++writesUnderWay;
    writingHere = 1;
    if (!writesClosed) return true;
    writingHere = 0;
    --writesUnderWay;
    return false;
}

void EndTemporaryWrite()
{
    writingHere = 0;
    --writesUnderWay;
}

void CloseTemporaryWrites()
{
    WaitForWrites();
}

sigset_t BlockTidyUpSignals()
{
    sigset_t signals, old;
    sigemptyset(&signals);
    for (int signal : SENT_SIGNALS) sigaddset(&signals, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, &old);
    return old;
}

void RestoreSignals(const sigset_t &mask)
{
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}
