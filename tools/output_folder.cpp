#include "tools/output_folder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/command_line.h"
#include "tools/output_file.h"
#include "tools/temporaries.h"

namespace {

// The folder being written: the target as named, whether it was there, the
// folder that holds the new one (the target itself, or the folder above a
// missing target) and the new folder's name and path.
struct FolderOutput {
    std::string target;
    bool existed = false;
    int holder = -1;
    std::string name;
    std::string path;
} output;

// What follows the last slash, trailing slashes aside ("/" for slashes only).
std::string LastName(const std::string &path)
{
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    std::size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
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

// The name a file written under the new folder has in the target.
std::string Shown(const std::string &path)
{
    return path.starts_with(output.path) ? WithSlash(output.target) + path.substr(output.path.size()) : path;
}

// Makes the folders of path that are missing, from the first.
void MakeFolders(const std::string &path)
{
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) FileError(part, errno);
    }
}

int OpenFolder(const std::string &path)
{
    int descriptor = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) FileError(path, errno);
    return descriptor;
}

bool IsRealFolder(int folder, const std::string &name, bool *exists)
{
    struct stat status;
    *exists = fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    return *exists && S_ISDIR(status.st_mode);
}

// Refuses a top entry of the target that is in the way of what the run
// writes there: a folder for a file, or something else than a folder (or
// a link) for a folder.
void CheckEntry(int target, const std::string &name, bool folder)
{
    struct stat status;
    if (fstatat(target, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    std::string shown = WithSlash(output.target) + name;
    if (!folder && S_ISDIR(status.st_mode))
        FileError(shown, "a folder, where a file of this name is to be written; nothing is written");
    if (folder && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
        FileError(shown, "not a folder, where a folder of this name is to be written; nothing is written");
}

// Moves name from the new folder into the target, over what stands there.
void MoveIntoPlace(int from, int target, const std::string &name)
{
    bool present, theirs;
    bool ours = IsRealFolder(from, name, &present);
    bool folder = IsRealFolder(target, name, &theirs);
    std::string shown = WithSlash(output.target) + name;
    if (!theirs) {
        if (renameat2(from, name.c_str(), target, name.c_str(), RENAME_NOREPLACE) == 0) return;
        if (errno != EINVAL || renameat(from, name.c_str(), target, name.c_str()) != 0) FileError(shown, errno);
        return;
    }
    if (folder && !ours) FileError(shown, "a folder appeared where this file was to go; the run is left unfinished");
    // The old entry goes into the new folder, removed with it.
    if (renameat2(from, name.c_str(), target, name.c_str(), RENAME_EXCHANGE) == 0) return;
    if (errno != EINVAL) FileError(shown, errno);
    if (!folder && !ours) {
        if (renameat(from, name.c_str(), target, name.c_str()) != 0) FileError(shown, errno);
        return;
    }
    std::string aside = TemporaryName(name);
    if (renameat(target, name.c_str(), from, aside.c_str()) != 0 ||
        renameat(from, name.c_str(), target, name.c_str()) != 0)
        FileError(shown, errno);
}

// The entries of the folder open as descriptor, index.html last.
std::vector<std::string> Entries(int descriptor)
{
    std::vector<std::string> names;
    DIR *folder = fdopendir(dup(descriptor));
    if (folder == nullptr) FileError(output.target, errno);
    while (const dirent *entry = readdir(folder))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end(), [](const std::string &one, const std::string &other) {
        return (one == "index.html") != (other == "index.html") ? other == "index.html" : one < other;
    });
    return names;
}

} // namespace

std::string BeginFolderOutput(const std::string &folder, const std::vector<std::string> &files)
{
    output = FolderOutput{};
    output.target = folder;
    struct stat status;
    int found = stat(folder.c_str(), &status) == 0 ? 0 : errno;
    if (found == 0) {
        if (!S_ISDIR(status.st_mode)) FileError(folder, ENOTDIR);
        output.existed = true;
        output.holder = OpenFolder(folder);
        for (const std::string &file : files) {
            std::size_t slash = file.find('/');
            CheckEntry(output.holder, file.substr(0, slash), slash != std::string::npos);
        }
    } else if (found != ENOENT) {
        FileError(folder, found);
    } else if (lstat(folder.c_str(), &status) == 0) {
        FileError(folder, "a symbolic link to nothing; a folder is written only through a link to a folder that "
                          "exists");
    } else {
        if (!Above(folder).empty()) MakeFolders(Above(folder));
        output.holder = OpenFolder(Above(folder));
    }
    std::string base = output.existed ? std::string("partial") : LastName(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        output.name = TemporaryName(base);
        if (mkdirat(output.holder, output.name.c_str(), 0700) == 0) break;
        if (errno != EEXIST) FileError(folder, errno);
        output.name.clear();
    }
    if (output.name.empty()) FileError(folder, EEXIST);
    HoldTemporary(Temporary::Folder, output.holder, output.name);
    output.path = (output.existed ? WithSlash(folder) : Above(folder)) + output.name + "/";
    return output.path;
}

void WriteFolderFile(const std::string &path, const void *data, std::size_t size)
{
    for (std::size_t slash = path.find('/', output.path.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
            FileError(Shown(path.substr(0, slash)), errno);
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) FileError(Shown(path), errno);
    if (!WriteAllOrReport(descriptor, data, size) || close(descriptor) != 0) FileError(Shown(path), errno);
}

void FinishFolderOutput()
{
    int written = openat(output.holder, output.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (written < 0) FileError(output.target, errno);
    // One flush for the whole folder rather than one per file.
    if (syncfs(written) != 0) FileError(output.target, errno);
    sigset_t mask = BlockTidyUpSignals();
    bool placed = false;
    if (!output.existed) {
        mode_t umasked = umask(0);
        umask(umasked);
        std::string base = LastName(output.target);
        if (fchmod(written, 0777 & ~umasked) != 0) FileError(output.target, errno);
        if (renameat2(output.holder, output.name.c_str(), output.holder, base.c_str(), RENAME_NOREPLACE) == 0) {
            placed = true;
        } else {
            int error = errno;
            struct stat status;
            bool free = fstatat(output.holder, base.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
            // A file system that cannot refuse to replace: the name was
            // free a moment ago, and is taken if it still is.
            if (error == EINVAL && free) {
                if (renameat(output.holder, output.name.c_str(), output.holder, base.c_str()) != 0)
                    FileError(output.target, errno);
                placed = true;
            } else if (error != EEXIST && error != ENOTEMPTY && error != EINVAL) {
                FileError(output.target, error);
            }
            // Else another run made the folder meanwhile: the entries go
            // into it, as into a folder that was there.
        }
        if (placed) DropTemporary(Temporary::Folder);
    }
    if (!placed) {
        int target = output.existed ? output.holder : OpenFolder(output.target);
        for (const std::string &name : Entries(written)) MoveIntoPlace(written, target, name);
        fsync(target);
        if (target != output.holder) close(target);
    }
    RestoreSignals(mask);
    // What the entries replaced, if anything.
    RemoveTemporary(Temporary::Folder);
    fsync(output.holder);
    close(written);
    close(output.holder);
    output.holder = -1;
}
