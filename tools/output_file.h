// Output files of duzazida-level, written whole or not at all.
//
// A failure is reported on standard error as "duzazida-level: NAME: why"
// and ends the program with status 1.
#pragma once

#include <cstddef>
#include <string>

// From now on SIGHUP, SIGINT and SIGTERM remove the temporary file being
// written, if any, end a progress line that is shown, and end the program
// with status 128 plus the signal's number.
void TidyUpOnSignals();

// Writes all of size bytes to an open descriptor; false with errno set on
// a failure.
bool WriteAllOrReport(int descriptor, const void *data, std::size_t size);

// Whether an output name (- for standard output) leads to a terminal,
// which gets no binary bytes.
bool IsTerminal(const std::string &name);

// Puts the bytes where name says. A plain file (or a new one) is written
// beside itself and renamed into place, so that it is its old self or the
// whole new content; with durable, the data reaches the disk before the
// rename. A symbolic link is written through: its final target is
// replaced and the link stays; a link to nothing is refused. A device or
// a pipe (/dev/null, /dev/stdout on a pipe) is written into as it stands,
// never replaced by a plain file; a directory is refused.
void WriteWholeFile(const std::string &name, const void *data, std::size_t size, bool durable);
