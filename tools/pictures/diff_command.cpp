/*
 * Compares two level files, or two single levels, and reports the differences as text and, when an
 * output is named, as a picture. The command splits each operand into a file and an optional level
 * number, reads both sides into memory, then walks the levels in pairs, collecting the report and
 * remembering one pair to draw. The report is printed and flushed before drawing starts, so a
 * picture that fails still leaves the text behind. The comparison works on the bytes in memory,
 * while drawing opens the named files again through the viewer's global state, one side after the
 * other.
 */
#include "tools/pictures/diff_command.h"

#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "console/utf8.h"
#include "level/level.h"
#include "level/level_number.h"
#include "tools/output_file.h"
#include "tools/pack_reading.h"
#include "tools/pictures/encoding_pool.h"
#include "tools/pictures/level_pictures.h"
#include "tools/pictures/picture_files.h"
#include "tools/text/level_cells.h"

namespace {

constexpr int SAME = 0;
constexpr int DIFFERENT = 1;
constexpr int TROUBLE = 2;

// A marked cell keeps its glyph and its colour on a red background
// (white where the glyph is red already), without blinking.
constexpr std::uint8_t MARK_BACKGROUND = 4;

// One side of the comparison: a file, or one level of it (FILE:N).
struct Side {
    std::string file;
    std::optional<int> level; // the level number, from 1
    std::vector<std::uint8_t> bytes;
};

// FILE:N when no file has the whole name and what follows the last colon
// is a level number.
Side ParseSide(const std::string &operand)
{
    // An operand such as pack:3 becomes file pack and level 3 only if no file is called pack:3. A
    // leading colon never splits, since the file name would be empty, and an operand that doesn't
    // split goes on whole, to be read as a file name.
    Side side{operand, std::nullopt, {}};
    struct stat status;
    std::size_t colon = operand.rfind(':');
    int number = 0;
    if (operand != "-" && stat(operand.c_str(), &status) != 0 && colon != std::string::npos && colon > 0 &&
        ParseLevelNumber(std::string_view(operand).substr(colon + 1), &number)) {
        side.file = operand.substr(0, colon);
        side.level = number;
    }
    return side;
}

std::string Shown(const Side &side)
{
    return side.file == "-" ? std::string("standard input") : side.file;
}

// The record of level index (0-based) of a side, or null when it has none.
const std::uint8_t *Record(const Side &side, int index)
{
    // The pointer reaches into the side's own bytes, so it holds only while that vector is left
    // unchanged. Callers here use it without a null check and must pass an index they know to be
    // in range.
    if (index < 0 || index >= RecordCount(side.bytes)) return nullptr;
    return side.bytes.data() + static_cast<std::size_t>(index) * LEVEL_RECORD_SIZE;
}

std::string Cell(std::uint8_t code)
{
    std::string text;
    AppendUtf8(&text, GlyphCharacter(code, true)); // a blank shows as ␠
    return text;
}

int GridDifferences(const std::uint8_t *a, const std::uint8_t *b)
{
    int count = 0;
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
        for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column)
            count += a[RowOffset(row) + column] != b[RowOffset(row) + column];
    return count;
}

int OtherDifferences(const std::uint8_t *a, const std::uint8_t *b)
{
    // Goes through the whole record and passes over the grid's offsets, so a changed cell is not
    // counted here as well.
    int count = 0;
    for (int offset = 0; offset < LEVEL_RECORD_SIZE; ++offset) count += !IsGridOffset(offset) && a[offset] != b[offset];
    return count;
}

// The playfield of a level as the viewer starts, from its file.
bool DrawPlayfield(const Side &side, int index, CellPicture *picture, std::string *error)
{
    // The viewer's code keeps its open level file in a global, so the one left by the previous
    // side is closed first. Clearing the pointer at once means that an early return can't leave a
    // closed file to be closed again.
    if (levelFile != nullptr) std::fclose(levelFile);
    levelFile = nullptr;
    if (side.file == "-") {
        *error = "the picture needs named files; standard input cannot be drawn";
        return false;
    }
    if (!OpenLevelsForPictures(side.file.c_str(), error)) return false;
    // The viewer has its own count of levels, so an index that was in range for the bytes read
    // earlier is checked again here.
    if (index >= levelCount) {
        *error = side.file + ": level " + std::to_string(index + 1) + " is past the " + std::to_string(levelCount) +
                 " levels the viewer shows";
        return false;
    }
    SetViewOptions("");
    *picture = DrawLevelPicture(static_cast<std::int16_t>(index), true);
    return true;
}

// The two playfields side by side, a blank column between them, the cells
// that differ marked in both.
bool DiffPicture(const Side &a, int indexA, const Side &b, int indexB, CellPicture *picture, std::string *error)
{
    CellPicture left, right;
    if (!DrawPlayfield(a, indexA, &left, error) || !DrawPlayfield(b, indexB, &right, error)) return false;
    const std::uint8_t *recordA = Record(a, indexA), *recordB = Record(b, indexB);
    // With 64 grid columns the width is 129: the left side takes columns 0 to 63, column 64 keeps
    // the blank it is filled with below, and the right side starts at 65.
    int width = 2 * LEVEL_GRID_COLUMNS + 1;
    picture->columns = width;
    picture->rows = LEVEL_GRID_ROWS;
    picture->cells.assign(static_cast<std::size_t>(width * LEVEL_GRID_ROWS), ScreenCell{' ', 0x07});
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
        for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column) {
            bool differs = recordA[RowOffset(row) + column] != recordB[RowOffset(row) + column];
            for (int side = 0; side < 2; ++side) {
                ScreenCell cell = (side == 0 ? left : right).cells[static_cast<std::size_t>(row * LEVEL_GRID_COLUMNS + column)];
                if (differs) {
                    // Keeping the low four bits drops the old background and the blink bit. The
                    // test with 7 ignores brightness, so red 4 and bright red 12 both turn white:
                    // attribute 0x0C becomes 0x4F, while 0x1E becomes 0x4E.
                    std::uint8_t foreground = cell.attribute & 0x0F;
                    if ((foreground & 7) == MARK_BACKGROUND) foreground = 15;
                    cell.attribute = static_cast<std::uint8_t>(MARK_BACKGROUND << 4 | foreground);
                }
                picture->cells[static_cast<std::size_t>(row * width + side * (LEVEL_GRID_COLUMNS + 1) + column)] = cell;
            }
        }
    return true;
}

bool WritePicture(const std::string &output, const Side &a, int indexA, const Side &b, int indexB)
{
    std::string error;
    CellPicture picture;
    if (!DiffPicture(a, indexA, b, indexB, &picture, &error)) {
        Complain(error);
        return false;
    }
    std::size_t dot = output.rfind('.');
    Format format = Format::Png;
    // The result can be ignored because DiffCommand has already refused a name whose extension
    // doesn't parse.
    ParseFormat(dot == std::string::npos ? std::string() : output.substr(dot + 1), &format);
    PictureRequest request{format, false, 1, BaseName(a.file) + " " + BaseName(b.file), LevelFileDate()};
    std::vector<PictureJob> jobs = {{picture, static_cast<std::int16_t>(indexA), {}, {}}};
    // One job needs no helper threads, so it is encoded on this one. A failed encoding ends the
    // program in this call, so the bytes written next are a finished picture.
    EncodeJobs(&jobs, request);
    WriteOutput(output, jobs[0].bytes.data(), jobs[0].bytes.size());
    return true;
}

} // namespace

int DiffCommand(const CommandLine &line)
{
    if (line.operands.size() != 2) UsageError("diff compares two level files, or two levels given as FILE:N");
    std::string output = OptionValue(line, "--output");
    bool picture = HasOption(line, "--output");
    // The output name is checked before either side is read, so a mistake in it is reported
    // without any comparison.
    if (picture) {
        std::size_t dot = output.rfind('.');
        Format format;
        if (output.empty() || output == "-") UsageError("the picture of diff -o must be a named file");
        if (dot == std::string::npos || !ParseFormat(output.substr(dot + 1), &format))
            UsageError("cannot tell the format of '" + output + "': name it .png, .bin, .ans or .txt");
    }
    Side a = ParseSide(line.operands[0]), b = ParseSide(line.operands[1]);
    if (a.file == "-" && b.file == "-") UsageError("only one side of diff can be standard input");
    std::string error;
    for (Side *side : {&a, &b}) {
        if (!ReadPack(side->file, &side->bytes, &error)) {
            Complain(error);
            return TROUBLE;
        }
        if (side->level && !LevelInFile(*side->level, RecordCount(side->bytes))) {
            Complain(Shown(*side) + ": there is no level " + std::to_string(*side->level) +
                     (RecordCount(side->bytes) == 0 ? std::string(": it holds no levels")
                                                    : ": its levels are 1 to " + std::to_string(RecordCount(side->bytes))));
            return TROUBLE;
        }
    }
    if (picture) {
        // Comparing device and inode finds the same file under another path or a link, where
        // comparing names would not. An output that doesn't exist yet fails stat and passes.
        struct stat out, in;
        for (const Side *side : {&a, &b})
            if (stat(output.c_str(), &out) == 0 && stat(side->file.c_str(), &in) == 0 && out.st_dev == in.st_dev &&
                out.st_ino == in.st_ino)
                UsageError("the picture " + output + " is the level file " + side->file + " itself");
    }

    // The pairs of levels compared: one pair, or level by level.
    int firstA = a.level ? *a.level - 1 : 0, firstB = b.level ? *b.level - 1 : 0;
    int countA = a.level ? 1 : RecordCount(a.bytes), countB = b.level ? 1 : RecordCount(b.bytes);
    // Taking the larger count lets levels that only one side has be reported too: files of 3 and 5
    // levels give 5 pairs, the last two only in the second.
    int pairs = std::max(countA, countB);
    bool different = false;
    int drawA = -1, drawB = -1; // the first pair whose grids differ, else the first pair
    bool drawnDiffers = false;
    std::string text;
    for (int pair = 0; pair < pairs; ++pair) {
        int numberA = firstA + pair + 1, numberB = firstB + pair + 1;
        std::string name = a.level || b.level ? "level " + std::to_string(numberA) + " of " + Shown(a) + ", level " +
                                                    std::to_string(numberB) + " of " + Shown(b)
                                              : "level " + std::to_string(numberA);
        // Exactly one side has run out here, as the loop stops at the larger count. Skipping the
        // rest keeps Record from being asked for a level that isn't there.
        if (pair >= countA || pair >= countB) {
            text += "level " + std::to_string(pair >= countA ? numberB : numberA) + ": only in " +
                    Shown(pair >= countA ? b : a) + "\n";
            different = true;
            continue;
        }
        const std::uint8_t *recordA = Record(a, firstA + pair), *recordB = Record(b, firstB + pair);
        int cells = GridDifferences(recordA, recordB), others = OtherDifferences(recordA, recordB);
        // If level 1 is equal and levels 2 and 5 differ in cells, the first pass picks level 1,
        // the second replaces it with level 2, and the flag then keeps level 5 from taking over.
        if (drawA < 0 || (cells > 0 && !drawnDiffers)) {
            drawA = firstA + pair;
            drawB = firstB + pair;
            drawnDiffers = cells > 0;
        }
        if (cells > 0) {
            text += name + ": " + std::to_string(cells) + (cells == 1 ? " cell differs" : " cells differ") + "\n";
            for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
                for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column) {
                    std::uint8_t x = recordA[RowOffset(row) + column], y = recordB[RowOffset(row) + column];
                    if (x != y)
                        text += std::to_string(numberA) + ":" + std::to_string(row + 1) + ":" +
                                std::to_string(column + 1) + ": " + Cell(x) + " " + Cell(y) + "\n";
                }
        }
        if (others > 0)
            text += name + ": " + std::to_string(others) +
                    (others == 1 ? " byte outside the grid differs" : " bytes outside the grid differ") + "\n";
        if (cells > 0 || others > 0) different = true;
    }
    if (different) {
        std::printf("--- %s\n+++ %s\n%s", Shown(a).c_str(), Shown(b).c_str(), text.c_str());
    }
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier. Either way no picture is made.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("standard output: a write failed");
        return TROUBLE;
    }
    if (picture) {
        // No pair had a level on both sides, so one side is empty; if it isn't the first, it must
        // be the second.
        if (drawA < 0) {
            Complain("there is no pair of levels to draw: " + Shown(countA == 0 ? a : b) + " holds no levels");
            return TROUBLE;
        }
        TidyUpOnSignals();
        if (!WritePicture(output, a, drawA, b, drawB)) return TROUBLE;
    }
    return different ? DIFFERENT : SAME;
}
