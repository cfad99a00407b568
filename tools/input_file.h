// The files duzazida-level reads, read with one policy: a read that a
// signal interrupts is made again, the end of the file ends it, and a read
// error ends the program with "NAME: why" and status 1. A level file is
// read a record at a time, as it is needed, so that its size is never the
// size of anything held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads up to size bytes into buffer, at offset, or from where the
// descriptor stands when offset is negative; fewer only at the end of the
// file. name is for the message of a read error.
std::size_t ReadBytes(int descriptor, const std::string &name, void *buffer, std::size_t size,
                      std::int64_t offset = -1);

// Every byte of a file, or of standard input for "-", from its start (a
// pipe from where it stands) to its end.
std::vector<std::uint8_t> ReadWholeFile(const std::string &name);

// A level file opened for reading its records: a regular file is read
// where each record lies; a pipe (or anything else without a length) is
// read to its end first, since only its end tells how many records it has.
struct LevelInput {
    int descriptor = -1;
    std::string name;                // as given; "-" is standard input
    std::int64_t records = 0;        // whole records in the file
    std::int64_t start = 0;          // where record 0 lies in a regular file
    std::vector<std::uint8_t> bytes; // a pipe's bytes; empty for a regular file
};

// Opens a level file (or standard input for "-"). A file that cannot be
// opened, a device (it may never end, and it holds no levels) and a length
// that is no whole number of records end the program, nothing read.
LevelInput OpenLevelInput(const std::string &name);

// Reads record index (0-based, below input.records) into record, which
// holds a whole record. A file cut short since it was opened is a fault of
// the input.
void ReadLevelInputRecord(const LevelInput &input, std::int64_t index, std::uint8_t *record);

void CloseLevelInput(LevelInput *input);
