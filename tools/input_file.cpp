/*
 * Reads whole files and level files through descriptors, with ReadBytes as the one place where
 * data is read. OpenLevelInput decides how records will be fetched: from a regular file by
 * position when asked for, from a pipe out of a copy held in memory. ReadLevelInputRecord follows
 * that choice, and CloseLevelInput ends the use of the input. Faults go to FileError, which does
 * not return, so callers get no error value to check.
 */
#include "tools/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "level/record.h"
#include "tools/command_line.h"

namespace {

// The descriptor a name is read from: standard input for "-", else the file
// opened for reading.
int OpenForReading(const std::string &name)
{
    if (name == "-") return STDIN_FILENO;
    int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) FileError(name, errno);
    return descriptor;
}

// Standard input belongs to the whole process and stays open.
void CloseUnlessInput(int descriptor)
{
    if (descriptor != STDIN_FILENO) close(descriptor);
}

std::vector<std::uint8_t> ReadToEnd(int descriptor, const std::string &name)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    // A count of 0 means the end; a shorter last block is still appended before that.
    while (std::size_t count = ReadBytes(descriptor, name, block, sizeof block))
        bytes.insert(bytes.end(), block, block + count);
    return bytes;
}

[[noreturn]] void FailLength(const std::string &name, std::int64_t length)
{
    FileError(name, "its length, " + std::to_string(length) +
                        " bytes, is not a whole number of 2048-byte level records");
}

} // namespace

std::size_t ReadBytes(int descriptor, const std::string &name, void *buffer, std::size_t size, std::int64_t offset)
{
    auto *into = static_cast<std::uint8_t *>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // One read may deliver less than asked, so the loop continues after the bytes already
        // done. pread leaves the descriptor's own position alone.
        ssize_t count = offset < 0 ? read(descriptor, into + done, size - done)
                                   : pread(descriptor, into + done, size - done, static_cast<off_t>(offset) +
                                                                                   static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) FileError(name, errno);
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string &name)
{
    int descriptor = OpenForReading(name);
    std::vector<std::uint8_t> bytes = ReadToEnd(descriptor, name);
    CloseUnlessInput(descriptor);
    return bytes;
}

LevelInput OpenLevelInput(const std::string &name)
{
    LevelInput input;
    input.name = name;
    input.descriptor = OpenForReading(name);
    struct stat status;
    if (fstat(input.descriptor, &status) != 0) FileError(name, errno);
    // Refused before anything is read, since reading a device to its end might never finish.
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) FileError(name, "a device, not a level file");
    if (S_ISDIR(status.st_mode)) FileError(name, EISDIR);
    if (S_ISREG(status.st_mode)) {
        // Standard input is read from where it stands, as a pipe would be.
        off_t start = lseek(input.descriptor, 0, SEEK_CUR);
        // With 6144 bytes and standard input standing at 2048, start is 2048, length 4096 and
        // records 2. A failed lseek gives -1, which counts as 0.
        input.start = start > 0 && start < status.st_size ? start : 0;
        std::int64_t length = status.st_size - input.start;
        if (length % LEVEL_RECORD_SIZE != 0) FailLength(name, length);
        input.records = length / LEVEL_RECORD_SIZE;
        return input;
    }
    input.bytes = ReadToEnd(input.descriptor, name);
    if (input.bytes.size() % LEVEL_RECORD_SIZE != 0) FailLength(name, static_cast<std::int64_t>(input.bytes.size()));
    input.records = static_cast<std::int64_t>(input.bytes.size() / LEVEL_RECORD_SIZE);
    return input;
}

void ReadLevelInputRecord(const LevelInput &input, std::int64_t index, std::uint8_t *record)
{
    std::int64_t offset = index * LEVEL_RECORD_SIZE;
    // Bytes in memory mark a pipe. An empty pipe has no records, so no valid index reaches the
    // read below for it.
    if (!input.bytes.empty()) {
        std::memcpy(record, input.bytes.data() + offset, LEVEL_RECORD_SIZE);
        return;
    }
    // Read by position, so records may be asked for in any order.
    if (ReadBytes(input.descriptor, input.name, record, LEVEL_RECORD_SIZE, input.start + offset) != LEVEL_RECORD_SIZE)
        FileError(input.name, "it was cut short while it was read");
}

void CloseLevelInput(LevelInput *input)
{
    if (input->descriptor >= 0) CloseUnlessInput(input->descriptor);
    // Marks the input as closed, so a second call does nothing.
    input->descriptor = -1;
}
