/*
 * Ties a run to one level file and builds the names and dates of its output. OpenLevelsOrFail must
 * run first: it opens levelFile and records the file's state and name, which
 * RefuseChangedLevelFile later compares with the present ones. Files are told apart by device and
 * inode, not by path, so links do not hide the level file.
 */
#include "tools/pictures/picture_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "level/level.h"
#include "tools/command_line.h"
#include "tools/pictures/level_pictures.h"

namespace {

// The level file as it was opened, and its name.
struct stat levelsAtStart {};
std::string levelsName;

} // namespace

void OpenLevelsOrFail(const std::string &name)
{
    if (name == "-") UsageError("the level file must be named; pictures are not made from standard input");
    std::string message;
    if (!OpenLevelsForPictures(name.c_str(), &message)) InputError(message);
    if (levelCount == 0) InputError(name + " holds no levels");
    levelsName = name;
    // Taken from the open stream rather than the name, so it describes the file being read even if
    // the name has come to lead elsewhere.
    if (fstat(fileno(levelFile), &levelsAtStart) != 0) FileError(name, errno);
    // The viewer numbers levels in 16 bits and shows no more than its
    // count; the pictures are of the same levels, and the rest is said.
    std::int64_t records = FileLength(levelFile) / LEVEL_RECORD_SIZE;
    if (records > levelCount)
        Warn(name, "the file holds " + std::to_string(records) +
                       " levels; the viewer shows, and the pictures are made of, only the first " +
                       std::to_string(levelCount));
}

std::string LevelFileDate()
{
    struct stat status;
    // If the state cannot be read, the time is 0 and the date 19700101.
    std::time_t when = fstat(fileno(levelFile), &status) == 0 ? status.st_mtime : 0;
    std::tm parts;
    gmtime_r(&when, &parts);
    char date[40];
    // tm_year counts from 1900 and tm_mon from 0, so 125, 0 and 5 give 20250105.
    std::snprintf(date, sizeof date, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return date;
}

std::string BaseName(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FiveDigits(int number)
{
    char text[16];
    // Pads but never cuts: 42 gives 00042, and 123456 keeps its six digits.
    std::snprintf(text, sizeof text, "%05d", number);
    return text;
}

std::string FolderPrefix(const std::string &folder)
{
    return folder.ends_with('/') ? folder : folder + "/";
}

bool IsLevelFileItself(const std::string &path)
{
    struct stat levels, file;
    // stat follows symbolic links, and hard links share an inode, so both are caught. A path that
    // does not exist yet fails stat and is not the level file.
    return fstat(fileno(levelFile), &levels) == 0 && stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
           file.st_dev == levels.st_dev && file.st_ino == levels.st_ino;
}

void RefuseLevelFileAmong(const std::vector<std::string> &paths, const std::string &command)
{
    for (const std::string &path : paths)
        if (IsLevelFileItself(path))
            UsageError(path + " is the level file itself (under another name or through a link); " + command +
                       " would replace it with a picture");
}

std::int64_t LevelFileLengthAtStart()
{
    return levelsAtStart.st_size;
}

void RefuseChangedLevelFile()
{
    struct stat now, named;
    // The order matters: now and named are read only after the call that fills them has succeeded.
    // Size and time catch a file rewritten in place; a file replaced by renaming another over it
    // leaves the open one as it was, and only looking the name up again shows that.
    bool same = fstat(fileno(levelFile), &now) == 0 && now.st_size == levelsAtStart.st_size &&
                now.st_mtim.tv_sec == levelsAtStart.st_mtim.tv_sec &&
                now.st_mtim.tv_nsec == levelsAtStart.st_mtim.tv_nsec && stat(levelsName.c_str(), &named) == 0 &&
                named.st_dev == now.st_dev && named.st_ino == now.st_ino;
    if (!same) FileError(levelsName, "changed while the run read it; nothing is put in place");
}
