#include "tools/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/command_line.h"
#include "tools/temporaries.h"

namespace {

// The file that writing to name replaces: name itself, or the final target
// of a symbolic link, so that the link stays a link. descriptor is the
// file the open of name reached: its own path where the kernel tells it,
// so that a link changed since leads nowhere else.
std::string OutputTarget(const std::string &name, int descriptor)
{
    struct stat link;
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
    std::string opened = OpenedPath(descriptor);
    if (!opened.empty()) return opened;
    char *resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) FileError(name, errno);
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// Writes into a device or a pipe, open as descriptor, as it stands.
void WriteInPlace(const std::string &name, int descriptor, const void *data, std::size_t size)
{
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    if (!WriteAllOrReport(descriptor, data, size)) {
        int error = errno;
        close(descriptor);
        FileError(name, error);
    }
    if (close(descriptor) != 0) FileError(name, errno);
}

// The mode, owner and group of the new file that replaces old (null for a
// file that is new): old's where the process may give them, as cp and
// install do; the set-user-ID and set-group-ID bits only with the owner and
// group they were set for.
bool TakeOwnerAndMode(int descriptor, const struct stat *old)
{
    if (old == nullptr) {
        mode_t mask = umask(0);
        umask(mask);
        return fchmod(descriptor, 0666 & ~mask) == 0;
    }
    if (fchown(descriptor, old->st_uid, old->st_gid) != 0) (void)!fchown(descriptor, static_cast<uid_t>(-1), old->st_gid);
    struct stat now;
    if (fstat(descriptor, &now) != 0) return false;
    mode_t mode = old->st_mode & 07777;
    if (now.st_uid != old->st_uid) mode &= ~S_ISUID;
    if (now.st_gid != old->st_gid) mode &= ~S_ISGID;
    return fchmod(descriptor, mode) == 0;
}

// Writes a new file beside path and renames it over path: over old, the
// file the name's open reached, only while path is still that file; with no
// old, only while nothing is at path. False, with nothing written, when
// path changed meanwhile (another run replaced or made it).
bool ReplaceFile(const std::string &name, const std::string &path, const struct stat *old, const void *data,
                 std::size_t size, bool durable)
{
    std::size_t slash = path.rfind('/');
    std::string folderName = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    int folder = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) FileError(name, errno);
    // The temporary goes beside the file the name's open reached, in the
    // folder that holds it; a folder that no longer does (a link or folder
    // changed meanwhile) is looked at afresh.
    struct stat there;
    if (old != nullptr &&
        (fstatat(folder, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(there, *old))) {
        close(folder);
        return false;
    }

    std::string temporary;
    int descriptor = -1;
    // Made and held with the ending signals held back, so that one that
    // comes between the two finds the file to remove.
    sigset_t mask = BlockTidyUpSignals();
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        temporary = TemporaryName(base);
        descriptor = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
        int error = errno;
        close(folder);
        FileError(name, error);
    }
    HoldTemporary(Temporary::File, folder, temporary);
    RestoreSignals(mask);
    auto giveUp = [&] {
        if (descriptor >= 0) close(descriptor);
        RemoveTemporary(Temporary::File);
        close(folder);
    };
    auto fail = [&](int error) {
        giveUp();
        FileError(name, error);
    };
    if (!WriteAllOrReport(descriptor, data, size)) fail(errno);
    if (!TakeOwnerAndMode(descriptor, old)) fail(errno);
    if (durable && fsync(descriptor) != 0) fail(errno);
    int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0) fail(errno);

    if (old != nullptr) {
        struct stat now;
        if (fstatat(folder, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, *old)) {
            giveUp();
            return false;
        }
        if (renameat(folder, temporary.c_str(), folder, base.c_str()) != 0) fail(errno);
    } else if (renameat2(folder, temporary.c_str(), folder, base.c_str(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        struct stat now;
        // A file system that cannot refuse to replace: the name was free a
        // moment ago, and is taken if it still is.
        if (error == EINVAL && fstatat(folder, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            if (renameat(folder, temporary.c_str(), folder, base.c_str()) != 0) fail(errno);
        } else if (error == EEXIST || error == EINVAL) {
            giveUp();
            return false;
        } else {
            fail(error);
        }
    }
    DropTemporary(Temporary::File);
    if (durable) fsync(folder);
    close(folder);
    return true;
}

// Writes through descriptor, the name open for writing (or -1 with error
// when the open failed); false when the file changed before it was
// replaced, to be looked at again.
bool WriteOnce(const std::string &name, int descriptor, int error, const void *data, std::size_t size, bool durable)
{
    if (descriptor < 0) {
        struct stat link;
        if (error != ENOENT) FileError(name, error);
        if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            FileError(name, "a symbolic link to a file that does not exist; output is written only through a link "
                            "whose target exists");
        return ReplaceFile(name, name, nullptr, data, size, durable);
    }
    struct stat reached;
    if (fstat(descriptor, &reached) != 0) {
        error = errno;
        close(descriptor);
        FileError(name, error);
    }
    if (!S_ISREG(reached.st_mode)) {
        WriteInPlace(name, descriptor, data, size);
        return true;
    }
    std::string target = OutputTarget(name, descriptor);
    close(descriptor);
    return ReplaceFile(name, target, &reached, data, size, durable);
}

} // namespace

bool SameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string OpenedPath(int descriptor)
{
    char path[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0 || path[0] != '/') return "";
    return std::string(path, static_cast<std::size_t>(length));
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

bool StandardOutputIs(const std::string &name)
{
    struct stat out, file;
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    if ((name == "-" ? fstat(STDIN_FILENO, &file) : stat(name.c_str(), &file)) != 0) return false;
    return SameFile(out, file);
}

void WriteWholeFile(const std::string &name, const void *data, std::size_t size, bool durable)
{
    // Opened as named, never created: the kernel follows the links (or
    // refuses to) as for any writer. Not blocking: a pipe with no reader
    // yet is waited for then, as the shell's '>' waits. A file that another
    // run replaced or made meanwhile is looked at afresh.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int descriptor = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0 && errno == ENXIO) descriptor = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (WriteOnce(name, descriptor, descriptor < 0 ? errno : 0, data, size, durable)) return;
    }
    FileError(name, "was replaced by other files again and again while this one was written; it is left as it is");
}

void WriteOutput(const std::string &output, const void *data, std::size_t size)
{
    if (output != "-") {
        WriteWholeFile(output, data, size, true);
        return;
    }
    std::fwrite(data, 1, size, stdout);
    FinishStandardOutput();
}
