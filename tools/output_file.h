// Output files of duzazida-level, written whole or not at all, as cp and
// install write them.
//
// A failure is reported on standard error as "duzazida-level: NAME: why"
// and ends the program with status 1.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "tools/temporaries.h"

// Writes all of size bytes to an open descriptor; false with errno set on
// a failure.
bool WriteAllOrReport(int descriptor, const void *data, std::size_t size);

// Whether two files are one, by device and inode.
bool SameFile(const struct stat &one, const struct stat &other);

// The path of the file open as descriptor, as the kernel has it (the name
// it was opened by, through the links), or "" where it cannot say.
std::string OpenedPath(int descriptor);

// Whether an output name (- for standard output) leads to a terminal,
// which gets no binary bytes.
bool IsTerminal(const std::string &name);

// Whether standard output is the very file name leads to (- for standard
// input), by device and inode: a regular file that writing to standard
// output would add to, as "dump FILE >> FILE" does.
bool StandardOutputIs(const std::string &name);

// Puts the bytes where name says. The name is first opened for writing as
// given, so that the kernel's rules for following links and for writing
// apply as they do to the shell's '>'; what that open refuses is refused
// here, nothing written. A plain file it reaches (through symbolic links:
// the links stay) is written beside itself and renamed over it, only if it
// is still that file at the rename, so that it is its old self or the whole
// new content; the new file keeps the old one's mode, and its owner and
// group where the process may give them (else the set-user-ID and
// set-group-ID bits go). A new file gets the usual mode; a link to nothing
// is refused. With durable, the data reaches the disk before the rename. A
// device or a pipe (/dev/null, /dev/stdout on a pipe) is written into as it
// stands; a directory is refused.
void WriteWholeFile(const std::string &name, const void *data, std::size_t size, bool durable);

// Puts a command's result where -o says: standard output for "-", else
// the named file, written whole and durably as above.
void WriteOutput(const std::string &output, const void *data, std::size_t size);
