// Level files read whole for the commands that look into many of them
// (find, diff, a collection's atlas), which go on past a file they cannot
// read: a fault is returned as a message, never ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of the named level file ("-" for standard input), or false
// with "NAME: why" in error: a file that cannot be read, a device, or a
// length that is no whole number of 2048-byte records.
bool ReadPack(const std::string &name, std::vector<std::uint8_t> *bytes, std::string *error);

// The number of whole records in bytes.
inline int RecordCount(const std::vector<std::uint8_t> &bytes)
{
    return static_cast<int>(bytes.size() / 2048);
}

// Prints "duzazida-level: message" on standard error, and the run goes on.
void Complain(const std::string &message);
