// The level file: fixed 2048-byte records with no header, each holding a
// 23 x 64 grid of one-byte tile codes, and the drawing of one record into
// the playfield.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "level/record.h"

// The level state: the open file, its number of levels and the level shown.
extern std::FILE *levelFile;
extern std::int16_t levelCount;
extern std::int16_t currentLevel;

// Opens a level file for reading, never blocking at the open and never
// becoming the controlling terminal; null when no readable file is there
// (directories included), with errno telling why (EISDIR for a folder).
std::FILE *OpenLevelFile(const char *name);

// The length in bytes, measured in 64 bits, with the stream left where it
// was; -1 when the stream is not a regular file with a length.
std::int64_t FileLength(std::FILE *file);

// 1 when the length is a whole number of records (0 included), else 0.
std::int16_t IsLevelFile(std::FILE *file);

// The number of levels a file of this length holds, at most MAX_LEVEL_COUNT.
std::int16_t LevelCountForLength(std::int64_t length);

// What opening a level file as the viewer does found.
enum class LevelFileStatus { Opened, CannotOpen, NotLevelFile };

// Opens the named file as the viewer does: into levelFile (OpenLevelFile),
// tested with IsLevelFile, with levelCount from its length and
// currentLevel 0. A file that cannot be opened leaves levelFile null; one
// that is no level file stays open (its levelCount counts its whole
// records), for the caller to report and end, or close.
LevelFileStatus OpenLevels(const char *name);

// The viewer's message for a file that OpenLevels did not open as a level
// file, without the newline: "Can't find NAME!" or "NAME is not a valid
// Zubaq level file!".
std::string LevelFileMessage(LevelFileStatus status, const char *name);

// Reads record n afresh and draws its grid into columns 1-64, rows 1-23.
// Bytes the read does not supply draw as MISSING_TILE. Ends the process
// when no record buffer can be had.
void DrawLevel(std::int16_t n);
