/*
 * Turns level records into text that ParseLevelText reads back to the same bytes. FormatLevelText
 * writes the header and hands each record to AppendLevelText, which writes the level line, the
 * rows and then the data lines. Zero bytes outside the grid can be left out because the reader
 * starts each record zero-filled.
 */
#include "tools/text/level_text_writer.h"

#include <algorithm>
#include <cstdio>

namespace {

// The record bytes outside the grid, as (start, length) runs: the head, the
// gap after each of rows 1 to 22, and the tail after row 23.
struct ByteRun {
    int start;
    int length;
};

constexpr int GAP_LENGTH = LEVEL_ROW_STRIDE - LEVEL_GRID_COLUMNS;
// A data line holds at most this many bytes, so that dumped lines stay
// under 110 characters.
constexpr int DATA_BYTES_PER_LINE = 32;

// Runs come in ascending order and never touch the grid, since the reader rejects data for grid
// cells. The loop stops one row short because the tail covers what follows the last row.
std::vector<ByteRun> UnusedRuns()
{
    std::vector<ByteRun> runs{{0, LEVEL_GRID_OFFSET}};
    for (int row = 0; row < LEVEL_GRID_ROWS - 1; ++row)
        runs.push_back({GridOffset(row, LEVEL_GRID_COLUMNS), GAP_LENGTH});
    runs.push_back({GRID_END, LEVEL_RECORD_SIZE - GRID_END});
    return runs;
}

void AppendDataLines(std::string *text, const std::uint8_t *record)
{
    char number[16];
    for (ByteRun run : UnusedRuns()) {
        for (int chunk = run.start; chunk < run.start + run.length; chunk += DATA_BYTES_PER_LINE) {
            int end = std::min(chunk + DATA_BYTES_PER_LINE, run.start + run.length);
            // Zeros are trimmed at both ends of a chunk but kept inside, as a data line gives
            // consecutive bytes: 7 at offset 1 and 9 at offset 3 become "data 1 07 00 09".
            int first = chunk;
            while (first < end && record[first] == 0) ++first;
            if (first == end) continue;
            // Needs no lower bound, as record[first] is not zero.
            int last = end - 1;
            while (record[last] == 0) --last;
            std::snprintf(number, sizeof number, "data %d", first);
            text->append(number);
            for (int offset = first; offset <= last; ++offset) {
                std::snprintf(number, sizeof number, " %02X", record[offset]);
                text->append(number);
            }
            text->push_back('\n');
        }
    }
}

} // namespace

std::string LevelTextHeader(std::int64_t levels)
{
    // Stays under 64 cells for any count, so the reader takes it as a comment, not a row.
    return "# Zubaq level text: " + std::to_string(levels) + (levels == 1 ? " level\n" : " levels\n");
}

void AppendLevelText(std::string *text, const std::uint8_t *record, CellSpelling spelling, std::int64_t number)
{
    *text += "\nlevel " + std::to_string(number) + "\n";
    // Nothing may come between the level line and these rows.
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row) {
        const std::uint8_t *cells = record + RowOffset(row);
        for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column)
            AppendCell(text, cells[column], spelling, column == LEVEL_GRID_COLUMNS - 1);
        text->push_back('\n');
    }
    AppendDataLines(text, record);
}

std::string FormatLevelText(const std::vector<std::uint8_t> &file, CellSpelling spelling, int firstNumber)
{
    // Rounds down, so bytes after the last whole record would be left out.
    std::size_t levels = file.size() / LEVEL_RECORD_SIZE;
    std::string text = LevelTextHeader(static_cast<std::int64_t>(levels));
    for (std::size_t level = 0; level < levels; ++level)
        AppendLevelText(&text, file.data() + level * LEVEL_RECORD_SIZE, spelling,
                        firstNumber + static_cast<std::int64_t>(level));
    return text;
}
