// The final step of an output folder: the staged folder, written whole,
// takes the target's place.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/command_line.h"
#include "tools/output_file.h"
#include "tools/staged_folder.h"
#include "tools/temporaries.h"

namespace {

void Lock(int descriptor)
{
    while (flock(descriptor, LOCK_EX) != 0)
        if (errno != EINTR) FileError(staged.target, errno);
}

// The folder named base in holder, open and locked against the final step
// of other runs, which take their turn; -1 with errno ENOENT when there is
// none. A folder that another run put in its place while this one waited
// is taken in turn.
int LockFolderAt(int holder, const std::string &base)
{
    for (;;) {
        int descriptor = openat(holder, base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0 && errno == ENOENT) return -1;
        if (descriptor < 0) FileError(staged.target, errno);
        Lock(descriptor);
        struct stat locked, now;
        if (fstat(descriptor, &locked) == 0 && fstatat(holder, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(locked, now))
            return descriptor;
        close(descriptor);
    }
}

bool Exists(int folder, const std::string &name, struct stat *status)
{
    return fstatat(folder, name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moves name from the staged folder into the target, over what stands
// there.
void MoveIntoPlace(int target, const std::string &name)
{
    std::string shown = ShownName(name);
    for (int attempt = 0; attempt < 10; ++attempt) {
        struct stat ours, theirs;
        bool folder = Exists(staged.folder, name, &ours) && S_ISDIR(ours.st_mode);
        if (!Exists(target, name, &theirs)) {
            if (renameat2(staged.folder, name.c_str(), target, name.c_str(), RENAME_NOREPLACE) == 0) return;
            if (errno == EEXIST) continue;
            if (errno != EINVAL || renameat(staged.folder, name.c_str(), target, name.c_str()) != 0)
                FileError(shown, errno);
            return;
        }
        if (S_ISDIR(theirs.st_mode) && !folder)
            FileError(shown, "a folder appeared where this file was to go; the run is left unfinished");
        // The old entry goes into the staged folder, removed with it.
        if (renameat2(staged.folder, name.c_str(), target, name.c_str(), RENAME_EXCHANGE) == 0) return;
        if (errno == ENOENT) continue;
        if (errno != EINVAL) FileError(shown, errno);
        if (!S_ISDIR(theirs.st_mode) && !folder) {
            if (renameat(staged.folder, name.c_str(), target, name.c_str()) != 0) FileError(shown, errno);
            return;
        }
        std::string aside = TemporaryName(name);
        if (renameat(target, name.c_str(), staged.folder, aside.c_str()) != 0 ||
            renameat(staged.folder, name.c_str(), target, name.c_str()) != 0)
            FileError(shown, errno);
        return;
    }
    FileError(shown, "was replaced by others again and again while this run put its files in place");
}

// Each top entry of the staged folder into the target, open and locked.
void PlaceEntries(int target)
{
    for (const std::string &name : FolderEntries(staged.folder)) MoveIntoPlace(target, name);
    fsync(target);
    // What the entries replaced, if anything, removed through the staged
    // folder itself, wherever another may have moved it; then the folder.
    for (const std::string &name : FolderEntries(staged.folder)) RemoveTree(staged.folder, name.c_str());
    RemoveTemporary(Temporary::Folder);
}

// Links every entry of the old target that the run did not write into the
// staged folder; the names linked. Folders, and what cannot be linked, are
// moved once the folders are exchanged.
std::set<std::string> LinkTheRest(int old)
{
    std::set<std::string> linked;
    for (const std::string &name : FolderEntries(old)) {
        struct stat status;
        if (Exists(staged.folder, name, &status) || !Exists(old, name, &status) || S_ISDIR(status.st_mode)) continue;
        if (linkat(old, name.c_str(), staged.folder, name.c_str(), 0) == 0) linked.insert(name);
    }
    return linked;
}

// After the exchange: what of the old target is not yet in the new one
// moves there (its folders, what could not be linked, what was made or
// replaced in the old one meanwhile); the names that could not be moved.
std::vector<std::string> MoveTheRest(int old, const std::set<std::string> &linked)
{
    std::vector<std::string> left;
    for (const std::string &name : FolderEntries(old)) {
        struct stat mine, theirs;
        bool present = Exists(staged.folder, name, &mine);
        if (present && !linked.contains(name)) continue; // written by the run: it replaces this one
        if (present && Exists(old, name, &theirs) && SameFile(mine, theirs)) continue;
        int moved = present ? renameat(old, name.c_str(), staged.folder, name.c_str())
                            : renameat2(old, name.c_str(), staged.folder, name.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && !present && errno == EINVAL)
            moved = Exists(staged.folder, name, &mine) ? -1 : renameat(old, name.c_str(), staged.folder, name.c_str());
        if (moved != 0) left.push_back(name);
    }
    return left;
}

// The old target, open as old and no longer in place, removed; it holds
// links to what the new one keeps and what the run replaced.
void RemoveOld(int old)
{
    DropTemporary(Temporary::Folder);
    for (const std::string &name : FolderEntries(old)) RemoveTree(old, name.c_str());
    unlinkat(staged.holder, staged.name.c_str(), AT_REMOVEDIR);
}

// After the rename that put the staged folder in place (how: the flag it
// was given): what another put in its place just before is put back, and
// the run ends with what it wrote removed.
void RefuseAnotherInPlace(unsigned how)
{
    struct stat now;
    if (fstatat(staged.holder, staged.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, staged.made))
        return;
    DropTemporary(Temporary::Folder);
    if (how == RENAME_EXCHANGE)
        renameat2(staged.holder, staged.name.c_str(), staged.holder, staged.base.c_str(), RENAME_EXCHANGE);
    else
        renameat2(staged.holder, staged.base.c_str(), staged.holder, staged.name.c_str(), RENAME_NOREPLACE);
    CheckStagedFolder();
    FileError(staged.target, "the folder this run writes in was moved or replaced by another; nothing is put in "
                             "place");
}

// The staged folder takes the place of the target, old, open and locked.
void ExchangeWith(int old)
{
    struct stat target;
    if (fstat(old, &target) != 0) FileError(staged.target, errno);
    if (fchown(staged.folder, geteuid() == 0 ? target.st_uid : static_cast<uid_t>(-1), target.st_gid) != 0 ||
        fchmod(staged.folder, target.st_mode & 07777) != 0) {
        PlaceEntries(old);
        return;
    }
    std::set<std::string> linked = LinkTheRest(old);
    CheckStagedFolder();
    if (renameat2(staged.holder, staged.name.c_str(), staged.holder, staged.base.c_str(), RENAME_EXCHANGE) != 0) {
        int error = errno;
        if (error != EINVAL) FileError(staged.target, error);
        // A file system that cannot exchange: the entries go one at a time.
        for (const std::string &name : linked) unlinkat(staged.folder, name.c_str(), 0);
        PlaceEntries(old);
        return;
    }
    RefuseAnotherInPlace(RENAME_EXCHANGE);
    std::vector<std::string> left = MoveTheRest(old, linked);
    fsync(staged.folder);
    fsync(staged.holder);
    if (!left.empty()) {
        DropTemporary(Temporary::Folder);
        FileError(ShownName(left.front()), "could not be kept in the new folder; it is left, with the folder it was "
                                           "in, as " + staged.name + " beside it");
    }
    RemoveOld(old);
}

} // namespace

// The entries of the folder open as descriptor, index.html last.
std::vector<std::string> FolderEntries(int descriptor)
{
    std::vector<std::string> names;
    DIR *folder = fdopendir(dup(descriptor));
    if (folder == nullptr) FileError(staged.target, errno);
    // The copy shares its position with the descriptor: from the start.
    rewinddir(folder);
    while (const dirent *entry = readdir(folder))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end(), [](const std::string &one, const std::string &other) {
        return (one == "index.html") != (other == "index.html") ? other == "index.html" : one < other;
    });
    return names;
}

void PlaceStagedFolder()
{
    if (!staged.whole) {
        // The signals that end a run wait while the entries are moved.
        Lock(staged.into);
        sigset_t mask = BlockTidyUpSignals();
        PlaceEntries(staged.into);
        RestoreSignals(mask);
        return;
    }
    // Others that find the new folder in place wait for this run's last
    // moves into it.
    Lock(staged.folder);
    mode_t umasked = umask(0);
    umask(umasked);
    for (;;) {
        int old = LockFolderAt(staged.holder, staged.base);
        sigset_t mask = BlockTidyUpSignals();
        if (old >= 0) {
            ExchangeWith(old);
            RestoreSignals(mask);
            close(old);
            return;
        }
        if (fchmod(staged.folder, 0777 & ~umasked) != 0) FileError(staged.target, errno);
        int placed = renameat2(staged.holder, staged.name.c_str(), staged.holder, staged.base.c_str(),
                               RENAME_NOREPLACE);
        struct stat status;
        // A file system that cannot refuse to replace: the name was free a
        // moment ago, and is taken if it still is.
        if (placed != 0 && errno == EINVAL && !Exists(staged.holder, staged.base, &status))
            placed = renameat(staged.holder, staged.name.c_str(), staged.holder, staged.base.c_str());
        if (placed == 0) {
            RefuseAnotherInPlace(RENAME_NOREPLACE);
            DropTemporary(Temporary::Folder);
            fsync(staged.holder);
            RestoreSignals(mask);
            return;
        }
        if (errno != EEXIST && errno != ENOTEMPTY && errno != EINVAL) FileError(staged.target, errno);
        // Another run made the folder meanwhile: this one takes its place.
        RestoreSignals(mask);
    }
}
