#include "tools/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/command_line.h"
#include "tools/progress.h"

namespace {

// The temporary file being written, removed if a signal ends the program
// before it is renamed into place. Empty when there is none. A fixed
// buffer, so that the signal handler reads no heap.
char temporaryPath[4096];

void TidyUpOnSignal(int signal)
{
    if (temporaryPath[0] != '\0') unlink(temporaryPath);
    EndProgressLine();
    _exit(128 + signal);
}

// The file that writing to name replaces: name itself, or the final target
// of a symbolic link, so that the link stays a link.
std::string OutputTarget(const std::string &name)
{
    struct stat link;
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
    char *resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        if (errno == ENOENT)
            FileError(name, "a symbolic link to a file that does not exist; output is written only through a link "
                       "whose target exists");
        FileError(name, errno);
    }
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// Writes into a device or a pipe as it stands.
void WriteInPlace(const std::string &name, const void *data, std::size_t size)
{
    int descriptor = open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) FileError(name, errno);
    if (!WriteAllOrReport(descriptor, data, size)) FileError(name, errno);
    if (close(descriptor) != 0) FileError(name, errno);
}

// Writes a new file beside path and renames it over path.
void ReplaceFile(const std::string &name, const std::string &path, const void *data, std::size_t size,
                 bool durable)
{
    std::size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = directory + "." + base + ".XXXXXX";
    if (pattern.size() >= sizeof temporaryPath) FileError(name, "the name is too long");
    std::memcpy(temporaryPath, pattern.c_str(), pattern.size() + 1);

    int descriptor = mkstemp(temporaryPath);
    if (descriptor < 0) {
        temporaryPath[0] = '\0';
        FileError(name, errno);
    }
    auto fail = [&](int error) {
        if (descriptor >= 0) close(descriptor);
        unlink(temporaryPath);
        temporaryPath[0] = '\0';
        FileError(name, error);
    };
    // mkstemp gives mode 0600; the file gets the mode of the file it
    // replaces, or the usual mode of a new file.
    struct stat existing;
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode =
        stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : 0666 & ~mask;
    if (fchmod(descriptor, mode) != 0) fail(errno);
    if (!WriteAllOrReport(descriptor, data, size)) fail(errno);
    if (durable && fsync(descriptor) != 0) fail(errno);
    int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0) fail(errno);
    if (rename(temporaryPath, path.c_str()) != 0) fail(errno);
    temporaryPath[0] = '\0';
}

} // namespace

void TidyUpOnSignals()
{
    struct sigaction action {};
    action.sa_handler = TidyUpOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

bool WriteAllOrReport(int descriptor, const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    std::size_t written = 0;
    while (written < size) {
        ssize_t count = write(descriptor, bytes + written, size - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

bool IsTerminal(const std::string &name)
{
    if (name == "-") return isatty(STDOUT_FILENO);
    struct stat status;
    if (stat(name.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    int descriptor = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool terminal = isatty(descriptor);
    close(descriptor);
    return terminal;
}

void WriteWholeFile(const std::string &name, const void *data, std::size_t size, bool durable)
{
    // Looked at through any links first: /dev/stdout on a pipe leads to a
    // pipe that has no path of its own.
    struct stat current;
    if (stat(name.c_str(), &current) == 0 && !S_ISREG(current.st_mode)) {
        if (S_ISDIR(current.st_mode)) FileError(name, EISDIR);
        WriteInPlace(name, data, size);
        return;
    }
    ReplaceFile(name, OutputTarget(name), data, size, durable);
}
