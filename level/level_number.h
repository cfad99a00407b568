// A level number as people give it (--level N of the viewer and of
// duzazida-level): the panel's numbering, from 1.
#pragma once

#include <string>
#include <string_view>

// Whether text is a level number at all: one digit or more and nothing
// else (no sign, no space). A number too large for an int is kept as the
// largest int, which no file has. Whether the file has that level is for
// LevelInFile.
bool ParseLevelNumber(std::string_view text, int *number);

// What is wrong with a level number that ParseLevelNumber refuses, as both
// programs' --level say it: "the level must be a whole number from 1, not
// 'TEXT'".
std::string LevelNumberFault(std::string_view text);

// Whether a file of count levels has the level numbered number.
bool LevelInFile(int number, int count);
