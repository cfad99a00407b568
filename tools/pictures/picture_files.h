// The files of render and atlas: the level file they draw from, and the
// folders and files they write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Opens the named level file as the viewer does (its words for a file
// that cannot be opened or is no level file), or ends the program with
// status 1; standard input is a usage fault, since pictures read records
// in any order. A file of more levels than the viewer counts gets a
// warning.
void OpenLevelsOrFail(const std::string &name);

// The day the level file was last changed, CCYYMMDD in UTC.
std::string LevelFileDate();

// What follows the last slash.
std::string BaseName(const std::string &path);
// 00001 for 1.
std::string FiveDigits(int number);
// The folder with a slash after it.
std::string FolderPrefix(const std::string &folder);

// Refuses, with status 2, a run of command that would write one of paths
// and so replace the level file: the same file through a symbolic link, a
// hard link or any other name. Nothing is written before.
void RefuseLevelFileAmong(const std::vector<std::string> &paths, const std::string &command);

// Whether path is the open level file itself (through any links).
bool IsLevelFileItself(const std::string &path);

// The level file's length when it was opened.
std::int64_t LevelFileLengthAtStart();

// Ends the run with status 1 when the level file changed since it was
// opened: its length or its last change, or the file its name leads to.
// The pictures would then be of a file that is no more. Asked after each
// batch of pictures is drawn, before it is written, and before the level
// file is copied or the folder put in place.
void RefuseChangedLevelFile();
