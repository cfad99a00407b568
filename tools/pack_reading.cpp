/*
 * Reads a whole level file into memory in blocks, and prints messages that must not break the
 * progress line. ReadPack returns each failure as text with its bytes emptied, so that a caller
 * may go on, for example by handing the text to Complain.
 */
#include "tools/pack_reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "level/record.h"
#include "tools/command_line.h"
#include "tools/progress.h"

bool ReadPack(const std::string &name, std::vector<std::uint8_t> *bytes, std::string *error)
{
    bytes->clear();
    int descriptor = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::string shown = name == "-" ? std::string("standard input") : name;
    if (descriptor < 0) {
        *error = shown + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    bool ok = true;
    // Checked before reading, as a folder can be opened for reading and a device may never come to
    // an end; pipes pass.
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        *error = shown + ": a folder, not a level file";
        ok = false;
    } else if (fstat(descriptor, &status) == 0 && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        *error = shown + ": a device, not a level file";
        ok = false;
    }
    std::uint8_t block[65536];
    while (ok) {
        ssize_t count = read(descriptor, block, sizeof block);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            *error = shown + ": " + std::strerror(errno);
            ok = false;
        }
        if (count <= 0) break;
        bytes->insert(bytes->end(), block, block + count);
    }
    if (descriptor != STDIN_FILENO) close(descriptor);
    // 5000 bytes leave 904 over and are refused; an empty file passes, with no bytes.
    if (ok && bytes->size() % LEVEL_RECORD_SIZE != 0) {
        *error = shown + ": its length, " + std::to_string(bytes->size()) +
                 " bytes, is not a whole number of 2048-byte level records";
        ok = false;
    }
    if (!ok) bytes->clear();
    return ok;
}

void Complain(const std::string &message)
{
    // Ended first, so that the message starts on a line of its own.
    EndProgressLine();
    std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str());
}
