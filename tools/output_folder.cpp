#include "tools/output_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "tools/command_line.h"
#include "tools/output_file.h"
#include "tools/staged_folder.h"
#include "tools/temporaries.h"

StagedFolder staged;

namespace {

// The folder of the last file this thread wrote and its path in the
// staged folder: the pictures of one page follow each other.
struct OpenSubfolder {
    std::string path;
    int descriptor = -1;
};
thread_local OpenSubfolder subfolder;

const char *const MOVED = "the folder this run writes in was moved or replaced by another; nothing more is "
                          "written, and nothing is put in place";

// The reason for error, as strerror gives it, on any thread.
std::string Reason(int error)
{
    char text[256];
    return strerror_r(error, text, sizeof text);
}

// What follows the last slash, trailing slashes aside ("/" for slashes only).
std::string LastName(const std::string &path)
{
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    std::size_t slash = path.rfind('/', end);
    std::size_t first = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(first, end - first + 1);
}

// What comes before the last name, with its slash ("" for none).
std::string Above(const std::string &path)
{
    std::size_t end = path.find_last_not_of('/');
    std::size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string WithSlash(const std::string &path)
{
    return path.ends_with('/') ? path : path + "/";
}

int OpenFolder(const std::string &path)
{
    int descriptor = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) FileError(path, errno);
    return descriptor;
}

// Refuses a top entry of the target that is in the way of what the run
// writes there: a folder for a file, or something else than a folder (or
// a link) for a folder.
void CheckEntry(const std::string &name, bool folder)
{
    struct stat status;
    if (fstatat(staged.into, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!folder && S_ISDIR(status.st_mode))
        FileError(ShownName(name), "a folder, where a file of this name is to be written; nothing is written");
    if (folder && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
        FileError(ShownName(name), "not a folder, where a folder of this name is to be written; nothing is written");
}

// Whether name in folder is where another file system is mounted.
bool IsMountPoint(int folder, const char *name, dev_t device)
{
    struct statx status;
    if (statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &status) != 0) return true;
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    return makedev(status.stx_dev_major, status.stx_dev_minor) != device;
}

// Whether any folder in the target is a mount point: those stay where
// they are, and so does the target.
bool HoldsMountPoint(int target, dev_t device)
{
    DIR *folder = fdopendir(dup(target));
    if (folder == nullptr) return true;
    rewinddir(folder);
    bool found = false;
    while (const dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
        if (IsMountPoint(target, entry->d_name, device)) found = true;
    }
    closedir(folder);
    return found;
}

// Makes a new hidden folder in holder for the run, named after base.
bool MakeStaged(const std::string &base)
{
    // Made and held with the ending signals held back, so that one that
    // comes between the two finds the folder to remove.
    sigset_t mask = BlockTidyUpSignals();
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && staged.name.empty(); ++attempt) {
        std::string name = TemporaryName(base);
        if (mkdirat(staged.holder, name.c_str(), 0700) == 0) staged.name = name;
        else if ((error = errno) != EEXIST) break;
    }
    if (!staged.name.empty()) HoldTemporary(Temporary::Folder, staged.holder, staged.name);
    RestoreSignals(mask);
    if (staged.name.empty()) {
        errno = error;
        return false;
    }
    // Made by this run: a folder of its own, never a link put in its place.
    staged.folder = openat(staged.holder, staged.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (staged.folder < 0 || fstat(staged.folder, &staged.made) != 0 || staged.made.st_uid != geteuid())
        FileError(staged.target, "the folder made for the run was moved or replaced by another at once; nothing is written");
    return true;
}

// Whether the target as named still leads to the folder opened as it,
// target: another run may have put its own folder in place since, and the
// one opened then has another name or none.
bool StillNamed(const struct stat &target)
{
    struct stat now;
    return stat(staged.target.c_str(), &now) == 0 && SameFile(now, target);
}

// Where the target that is there can be exchanged with a staged folder:
// its real folder above is open as holder, its own name there is base,
// and the staged folder is made there. False, and nothing made, where it
// cannot: the target is the root, a mount point, holds one, or is the
// current folder, its owner or group cannot be given to a new folder, or
// the folder above cannot be written.
bool StageBeside()
{
    struct stat target, current;
    if (fstat(staged.into, &target) != 0) return false;
    if (stat(".", &current) == 0 && SameFile(current, target)) return false;
    if (geteuid() != 0 && target.st_uid != geteuid()) return false;
    std::string path = OpenedPath(staged.into);
    if (path.size() <= 1) return false;
    std::string base = LastName(path);
    int above = open(Above(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above < 0) return false;
    struct stat there;
    if (fstatat(above, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(there, target) ||
        !StillNamed(target) ||
        IsMountPoint(above, base.c_str(), target.st_dev) || HoldsMountPoint(staged.into, target.st_dev)) {
        close(above);
        return false;
    }
    staged.holder = above;
    if (!MakeStaged(base)) {
        close(above);
        staged.holder = -1;
        return false;
    }
    if (fchown(staged.folder, static_cast<uid_t>(-1), target.st_gid) != 0) {
        RemoveTemporary(Temporary::Folder);
        close(staged.folder);
        close(above);
        staged.folder = staged.holder = -1;
        staged.name.clear();
        return false;
    }
    staged.base = base;
    return true;
}

// Whether the staged folder's name still leads to the folder made.
bool StagedInPlace()
{
    struct stat now;
    return fstatat(staged.holder, staged.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, staged.made);
}

// The folder of name in the staged folder, made where missing, each level
// opened without following a link; *file gets the name's last part. -1,
// with *message, where a level cannot be made or opened.
int FolderOf(const std::string &name, std::string *file, std::string *message)
{
    std::size_t slash = name.rfind('/');
    *file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (slash == std::string::npos) return staged.folder;
    std::string path = name.substr(0, slash);
    if (subfolder.descriptor >= 0 && subfolder.path == path) return subfolder.descriptor;
    CloseFolderWrites();
    int folder = staged.folder;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        int next = -1;
        if (mkdirat(folder, part.c_str(), 0777) == 0 || errno == EEXIST)
            next = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        if (folder != staged.folder) close(folder);
        if (next < 0) {
            *message = ShownName(path.substr(0, end)) + ": " + Reason(error);
            return -1;
        }
        folder = next;
        start = end + 1;
    }
    subfolder = {path, folder};
    return folder;
}

// A new file name in the staged folder, open for writing, or -1 with
// *message.
int CreateFile(const std::string &name, std::string *message)
{
    if (!StagedInPlace()) {
        *message = staged.target + ": " + MOVED;
        return -1;
    }
    std::string file;
    int folder = FolderOf(name, &file, message);
    if (folder < 0) return -1;
    int descriptor = openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) *message = ShownName(name) + ": " + Reason(errno);
    return descriptor;
}

} // namespace

void CheckStagedFolder()
{
    if (StagedInPlace()) return;
    // Wherever it went, what the run wrote goes, through the folder itself,
    // once no other thread writes into it any more.
    CloseTemporaryWrites();
    for (const std::string &name : FolderEntries(staged.folder)) RemoveTree(staged.folder, name.c_str());
    FileError(staged.target, MOVED);
}

std::string ShownName(const std::string &name)
{
    return WithSlash(staged.target) + name;
}

void BeginFolderOutput(const std::string &folder, const std::vector<std::string> &files)
{
    staged = StagedFolder{};
    staged.target = folder;
    struct stat status;
    int found = stat(folder.c_str(), &status) == 0 ? 0 : errno;
    if (found == 0) {
        if (!S_ISDIR(status.st_mode)) FileError(folder, ENOTDIR);
        staged.existed = true;
        // Another run that puts its folder in place between the opening
        // and the staging: this one opens the new folder and stages again.
        for (int attempt = 0;; ++attempt) {
            staged.into = OpenFolder(folder);
            struct stat opened;
            if (fstat(staged.into, &opened) != 0) FileError(folder, errno);
            if (!S_ISDIR(opened.st_mode)) FileError(folder, ENOTDIR);
            for (const std::string &file : files) {
                std::size_t slash = file.find('/');
                CheckEntry(file.substr(0, slash), slash != std::string::npos);
            }
            staged.whole = StageBeside();
            if (staged.whole || StillNamed(opened)) break;
            close(staged.into);
            staged.into = -1;
            if (attempt == 100)
                FileError(folder, "was replaced by others again and again while this run began; nothing is written");
        }
        if (!staged.whole) {
            staged.holder = staged.into;
            if (!MakeStaged("partial")) FileError(folder, errno);
        }
        return;
    }
    if (found != ENOENT) FileError(folder, found);
    if (lstat(folder.c_str(), &status) == 0)
        FileError(folder, "a symbolic link to nothing; a folder is written only through a link to a folder that "
                          "exists");
    // As mkdir -p makes them; these stay whatever becomes of the run.
    std::string above = Above(folder);
    for (std::size_t end = 1; end <= above.size(); ++end) {
        if (end < above.size() && above[end] != '/') continue;
        std::string part = above.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) FileError(part, errno);
    }
    staged.holder = OpenFolder(above);
    staged.whole = true;
    staged.base = LastName(folder);
    if (!MakeStaged(staged.base)) FileError(folder, errno);
}

bool WriteFolderFile(const std::string &name, const void *data, std::size_t size, std::string *message)
{
    // The run is ending (a signal, a failure): its folder is being removed.
    if (!BeginTemporaryWrite()) {
        *message = staged.target + ": the run is ending; nothing more is written";
        return false;
    }
    int descriptor = CreateFile(name, message);
    bool written = descriptor >= 0;
    if (written && !WriteAllOrReport(descriptor, data, size)) {
        *message = ShownName(name) + ": " + Reason(errno);
        close(descriptor);
        written = false;
    } else if (written && close(descriptor) != 0) {
        *message = ShownName(name) + ": " + Reason(errno);
        written = false;
    }
    EndTemporaryWrite();
    return written;
}

void WriteFolderFile(const std::string &name, const void *data, std::size_t size)
{
    std::string message;
    if (!WriteFolderFile(name, data, size, &message)) FailFolderOutput(message);
}

void FailFolderOutput(const std::string &message)
{
    // A staged folder moved away is emptied through the folder itself.
    CheckStagedFolder();
    InputError(message);
}

void CloseFolderWrites()
{
    if (subfolder.descriptor >= 0) close(subfolder.descriptor);
    subfolder = {};
}

void CopyFolderFile(const std::string &name, int descriptor, std::int64_t length, const std::string &source)
{
    CheckStagedFolder();
    std::string message;
    int copy = CreateFile(name, &message);
    if (copy < 0) InputError(message);
    std::vector<char> piece(1 << 20);
    bool holes = true;
    for (off_t at = 0; at < length;) {
        off_t data = holes ? lseek(descriptor, at, SEEK_DATA) : at;
        if (data < 0 && errno == ENXIO) break;
        if (data < 0) holes = false, data = at;
        off_t hole = holes ? lseek(descriptor, data, SEEK_HOLE) : length;
        if (hole < 0) hole = length;
        hole = std::min<off_t>(hole, length);
        for (at = data; at < hole;) {
            std::size_t want = static_cast<std::size_t>(std::min<off_t>(hole - at, static_cast<off_t>(piece.size())));
            ssize_t count = pread(descriptor, piece.data(), want, at);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) FileError(source, errno);
            if (count == 0)
                FileError(source, "changed while the run read it (it is shorter now); nothing is put in place");
            ssize_t written = 0;
            while (written < count) {
                ssize_t step = pwrite(copy, piece.data() + written, static_cast<std::size_t>(count - written),
                                      at + written);
                if (step < 0 && errno == EINTR) continue;
                if (step < 0) FileError(ShownName(name), errno);
                written += step;
            }
            at += count;
        }
        at = std::max(at, hole);
    }
    if (ftruncate(copy, length) != 0 || close(copy) != 0) FileError(ShownName(name), errno);
}

void FinishFolderOutput()
{
    CheckStagedFolder();
    CloseFolderWrites();
    // One flush for the whole folder rather than one per file.
    if (syncfs(staged.folder) != 0) FileError(staged.target, errno);
    PlaceStagedFolder();
    close(staged.folder);
    if (staged.into >= 0 && staged.into != staged.holder) close(staged.into);
    close(staged.holder);
    staged = StagedFolder{};
}
