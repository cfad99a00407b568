#include "level/level.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "render/tiles.h"

std::FILE *levelFile = nullptr;
std::int16_t levelCount = 0;
std::int16_t currentLevel = 0;

std::FILE *OpenLevelFile(const char *name)
{
    // Non-blocking so that a FIFO without a writer cannot hold the open;
    // the stream reads in blocking mode again afterwards.
    int descriptor = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A socket (or a device whose hardware is gone) is there but refuses to
    // be opened for reading: held by its name alone it is found, and then
    // turned away as having no length.
    if (descriptor < 0 && errno == ENXIO) descriptor = open(name, O_PATH | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status;
    int statusError = fstat(descriptor, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (statusError != 0) {
        close(descriptor);
        errno = statusError;
        return nullptr;
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0 && S_ISREG(status.st_mode)) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE *file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        int error = errno;
        close(descriptor);
        errno = error;
        return nullptr;
    }
    // No stream buffer: a seek inside a buffered block would be served from
    // memory, and every draw must show the file as it is now, cut short,
    // grown or rewritten since the last one.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

std::int64_t FileLength(std::FILE *file)
{
    // Only a regular file has a length; a pipe, socket or device has none
    // that makes it a level file.
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    // Measured on the descriptor, whose offset is put back, so that the
    // stream stays where it was. A file whose end cannot be sought (many in
    // /proc, whose size says 0 whatever they hold) has no length that can
    // be measured: none at all. (The stream's own seek to the end would
    // take the size instead and succeed.)
    int descriptor = fileno(file);
    off_t position = lseek(descriptor, 0, SEEK_CUR);
    if (position < 0) return -1;
    off_t length = lseek(descriptor, 0, SEEK_END);
    lseek(descriptor, position, SEEK_SET);
    return length < 0 ? -1 : length;
}

std::int16_t IsLevelFile(std::FILE *file)
{
    std::int64_t length = FileLength(file);
    return length >= 0 && length % LEVEL_RECORD_SIZE == 0 ? 1 : 0;
}

std::int16_t LevelCountForLength(std::int64_t length)
{
    std::int64_t count = length / LEVEL_RECORD_SIZE;
    if (count > MAX_LEVEL_COUNT) count = MAX_LEVEL_COUNT;
    if (count < 0) count = 0;
    return static_cast<std::int16_t>(count);
}

LevelFileStatus OpenLevels(const char *name)
{
    levelFile = OpenLevelFile(name);
    if (levelFile == nullptr) return LevelFileStatus::CannotOpen;
    bool whole = IsLevelFile(levelFile) != 0;
    currentLevel = 0;
    levelCount = LevelCountForLength(FileLength(levelFile));
    return whole ? LevelFileStatus::Opened : LevelFileStatus::NotLevelFile;
}

std::string LevelFileMessage(LevelFileStatus status, const char *name)
{
    if (status == LevelFileStatus::CannotOpen) return std::string("Can't find ") + name + "!";
    return std::string(name) + " is not a valid Zubaq level file!";
}

void DrawLevel(std::int16_t n)
{
    auto *record = static_cast<std::uint8_t *>(RequestMemory(LEVEL_RECORD_SIZE));
    if (record == nullptr) {
        WriteOutput("Not enough memory available!\n");
        WaitForKey();
        ExitProcess(1);
    }
    // Blank first, so that a short read (a file cut short while shown, an
    // index past the end, a read error) shows blanks, never old memory.
    std::memset(record, MISSING_TILE, LEVEL_RECORD_SIZE);
    if (n >= 0) {
        std::clearerr(levelFile);
        if (fseeko(levelFile, static_cast<off_t>(n) * LEVEL_RECORD_SIZE, SEEK_SET) == 0)
            std::fread(record, 1, LEVEL_RECORD_SIZE, levelFile);
    }
    int offset = LEVEL_GRID_OFFSET;
    for (std::int16_t row = 1; row <= LEVEL_GRID_ROWS; ++row) {
        for (std::int16_t column = 1; column <= LEVEL_GRID_COLUMNS; ++column) DrawTile(column, row, record[offset++]);
        offset += LEVEL_ROW_STRIDE - LEVEL_GRID_COLUMNS;
    }
    ReleaseMemory(record);
}
