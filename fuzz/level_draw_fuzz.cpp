// Arbitrary bytes as a level file, opened and measured as the viewer does,
// and drawn on a device that only counts: the first and the last level and
// one index outside the file (below 0, past the end), under one combination
// of view options and character set; the bytes pick the combination and the
// index, so that all come up across inputs.
//
// The file lives in memory (memfd), opened by its /proc/self/fd name as
// the viewer opens a name, and the look of every code under each of the
// sixteen combinations is taken once. Almost all the time of an input is
// the drawing itself, traced for coverage and comparisons; the checks and
// the device are compiled without that tracing, so that they add little.
// Longer inputs than two records add nothing (scripts/fuzz.sh caps them).
//
// Invariants, each an abort on failure:
// - the length, validity and level count agree with the number of bytes;
// - DrawLevel writes the playfield (columns 1-64, rows 1-23) and no other
//   cell;
// - each playfield cell is what DrawTile gives for the record byte at
//   23 + 78 x row + column of record n, or for a blank (32) where the file
//   has no such byte (an index below 0 or past the end, a short record);
// - it beeps (a tone on, a delay, a tone off) once for each drawn code
//   without a table entry, and writes no output; a key wait or an end of
//   the process aborts in the device.
// ASan and UBSan watch the record buffer and the stream reads.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console/console.h"
#include "fuzz/counting_device.h"
#include "level/level.h"
#include "render/tiles.h"

namespace {

// The in-memory level file and the name it is opened by.
int levelDescriptor = -1;
std::string levelPath;

[[noreturn]] void Fail(const char *what, long detail)
{
    std::fprintf(stderr, "level drawing invariant broken: %s (%ld)\n", what, detail);
    std::abort();
}

void WriteLevelFile(const std::uint8_t *data, std::size_t size)
{
    if (ftruncate(levelDescriptor, 0) != 0) Fail("cannot empty the level file", errno);
    std::size_t written = 0;
    while (written < size) {
        ssize_t count = pwrite(levelDescriptor, data + written, size - written, static_cast<off_t>(written));
        if (count <= 0) Fail("cannot write the level file", errno);
        written += static_cast<std::size_t>(count);
    }
}

// A pattern no draw produces by chance in every cell, so that a stray
// write outside the playfield shows; built once, copied before each draw.
ScreenCell sentinelScreen[SCREEN_CELLS];

void BuildSentinelScreen()
{
    for (int cell = 0; cell < SCREEN_CELLS; ++cell)
        sentinelScreen[cell] = {static_cast<std::uint8_t>(cell * 7 + 3), static_cast<std::uint8_t>(cell * 13 + 5)};
}

bool SameCell(ScreenCell a, ScreenCell b)
{
    return a.glyph == b.glyph && a.attribute == b.attribute;
}

// What DrawTile writes for each code under the current options, taken from
// DrawTile itself on one cell: the oracle checks where DrawLevel puts each
// record byte, not the tables.
struct CodeLooks {
    ScreenCell cells[256];
};

CodeLooks LookOfEveryCode()
{
    ResetCountingDevice();
    CodeLooks look;
    for (int code = 0; code < 256; ++code) {
        DrawTile(0, 0, static_cast<std::uint8_t>(code));
        look.cells[code] = screenCells[0];
    }
    return look;
}

// Whether each code has a table entry (the same in both sets), taken once
// from the tables, so that the check of every cell calls into no traced code.
bool codeHasEntry[256];

// The record byte under playfield row 1..23, column 1 of level `level`, as
// an offset into the file; negative for a level below 0.
std::int64_t RowStart(long level, int row)
{
    if (level < 0) return -1;
    return static_cast<std::int64_t>(level) * LEVEL_RECORD_SIZE + LEVEL_GRID_OFFSET +
           static_cast<std::int64_t>(row - 1) * LEVEL_ROW_STRIDE;
}

void DrawAndCheck(const std::uint8_t *data, std::size_t size, std::int16_t level, const CodeLooks &look)
{
    ResetCountingDevice();
    std::memcpy(screenCells, sentinelScreen, sizeof screenCells);

    DrawLevel(level);

    int beeps = 0;
    const auto fileSize = static_cast<std::int64_t>(size);
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        const ScreenCell *shown = screenCells + y * SCREEN_COLUMNS;
        const ScreenCell *sentinel = sentinelScreen + y * SCREEN_COLUMNS;
        const bool gridRow = y >= 1 && y <= LEVEL_GRID_ROWS;
        const std::int64_t rowStart = gridRow ? RowStart(level, y) : -1;
        for (int x = 0; x < SCREEN_COLUMNS; ++x) {
            if (!gridRow || x < 1 || x > LEVEL_GRID_COLUMNS) {
                if (!SameCell(shown[x], sentinel[x]))
                    Fail("a cell outside the playfield changed", y * SCREEN_COLUMNS + x);
                continue;
            }
            const std::int64_t offset = rowStart + (x - 1);
            const std::uint8_t code = rowStart >= 0 && offset < fileSize ? data[offset] : MISSING_TILE;
            if (!SameCell(shown[x], look.cells[code]))
                Fail("a playfield cell differs from its record byte", y * SCREEN_COLUMNS + x);
            if (!codeHasEntry[code]) ++beeps;
        }
    }
    const DeviceCounts &counts = CountedSoFar();
    if (counts.toneOns != beeps || counts.toneOffs != beeps || counts.delays != beeps)
        Fail("beeps differ from codes without entry", beeps);
    if (counts.outputBytes != 0) Fail("drawing wrote output", static_cast<long>(counts.outputBytes));
}

constexpr int COMBINATIONS = 16;
CodeLooks looks[COMBINATIONS];

void SetCombination(unsigned combination)
{
    charSet = static_cast<std::int16_t>(1 + (combination & 1));
    blink = static_cast<std::int16_t>(combination & 2 ? 128 : 0);
    showXTiles = static_cast<std::int16_t>(combination & 4 ? 1 : 0);
    showHidden = static_cast<std::int16_t>(combination & 8 ? -1 : 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    levelDescriptor = memfd_create("duzazida-fuzz-level", MFD_CLOEXEC);
    if (levelDescriptor < 0) Fail("cannot create the in-memory level file", errno);
    levelPath = "/proc/self/fd/" + std::to_string(levelDescriptor);
    BuildSentinelScreen();
    for (int code = 0; code < 256; ++code) codeHasEntry[code] = HasTileEntry(static_cast<std::uint8_t>(code));
    for (unsigned combination = 0; combination < COMBINATIONS; ++combination) {
        SetCombination(combination);
        looks[combination] = LookOfEveryCode();
    }
    ResetViewOptions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    WriteLevelFile(data, size);
    LevelFileStatus status = OpenLevels(levelPath.c_str());
    if (status == LevelFileStatus::CannotOpen) Fail("cannot open the level file", errno);

    if (FileLength(levelFile) != static_cast<std::int64_t>(size)) Fail("FileLength", static_cast<long>(size));
    bool whole = size % LEVEL_RECORD_SIZE == 0;
    if ((status == LevelFileStatus::Opened) != whole) Fail("IsLevelFile", static_cast<long>(size));
    if (levelCount != static_cast<std::int16_t>(size / LEVEL_RECORD_SIZE)) Fail("LevelCountForLength", levelCount);

    // The first and the last level; an index the command loop never passes
    // but DrawLevel must survive (it draws blanks, whatever the options).
    // A partial last record (a file that is no level file) is drawn as the
    // level past the last whole one.
    const auto last = static_cast<std::int16_t>(levelCount - 1);
    const std::int16_t outside[] = {
        levelCount, static_cast<std::int16_t>(levelCount + 1), -1, INT16_MIN, INT16_MAX,
    };
    constexpr unsigned OUTSIDE_COUNT = sizeof outside / sizeof outside[0];
    unsigned pick = 0;
    for (std::size_t i = 0; i < size; ++i) pick = pick * 31 + data[i];
    const unsigned combination = pick % COMBINATIONS;
    SetCombination(combination);
    const CodeLooks &look = looks[combination];
    DrawAndCheck(data, size, 0, look);
    if (last > 0) DrawAndCheck(data, size, last, look);
    // In a file of no whole record, the level past the last is level 0,
    // just drawn and checked.
    const std::int16_t beyond = outside[pick / COMBINATIONS % OUTSIDE_COUNT];
    if (beyond != 0) DrawAndCheck(data, size, beyond, look);

    std::fclose(levelFile);
    levelFile = nullptr;
    levelCount = 0;
    ResetViewOptions();
    return 0;
}
