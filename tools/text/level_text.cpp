#include "tools/text/level_text.h"

#include <algorithm>
#include <bitset>
#include <cstdio>

#include "console/cp437.h"
#include "console/utf8.h"
#include "level/level.h"

namespace {

// The record bytes outside the grid, as (start, length) runs: the head, the
// gap after each of rows 1 to 22, and the tail after row 23.
struct ByteRun {
    int start;
    int length;
};

constexpr int GRID_END = LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * (LEVEL_GRID_ROWS - 1) + LEVEL_GRID_COLUMNS;
constexpr int GAP_LENGTH = LEVEL_ROW_STRIDE - LEVEL_GRID_COLUMNS;
// A data line holds at most this many bytes, so that dumped lines stay
// under 110 characters.
constexpr int DATA_BYTES_PER_LINE = 32;
constexpr std::uint8_t BACKSLASH = '\\';
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr const char *ROW_SHAPE = " (a line of 64 cells is a row, never a comment)";
constexpr const char *ROWS_FOLLOW = "; a level's 23 rows must follow its level line without anything between them";
constexpr const char *NO_COMMENT_AMONG_ROWS =
    " (if it was meant as a comment: the 23 lines after a level line are its rows)";

// The characters of the codes whose glyph shows as a blank, or is the
// backslash that begins an escape. 32 is a plain blank but in a row's last
// cell, which editors may strip.
constexpr char32_t NULL_CHARACTER = 0x2400;      // ␀, code 0
constexpr char32_t LAST_BLANK_CHARACTER = 0x2420; // ␠, code 32
constexpr char32_t BACKSLASH_CHARACTER = 0x2216; // ∖, code 92
constexpr char32_t NO_BREAK_CHARACTER = 0x237D;  // ⍽, code 255
constexpr char32_t NO_BREAK_SPACE = 0x00A0;      // code 255 in Unicode's own mapping

std::vector<ByteRun> UnusedRuns()
{
    std::vector<ByteRun> runs{{0, LEVEL_GRID_OFFSET}};
    for (int row = 0; row < LEVEL_GRID_ROWS - 1; ++row)
        runs.push_back({LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * row + LEVEL_GRID_COLUMNS, GAP_LENGTH});
    runs.push_back({GRID_END, LEVEL_RECORD_SIZE - GRID_END});
    return runs;
}

int RowOffset(int row)
{
    return LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * row;
}

void AppendUtf8(std::string *text, char32_t character)
{
    if (character < 0x80) {
        text->push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        text->push_back(static_cast<char>(0xC0 | character >> 6));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        text->push_back(static_cast<char>(0xE0 | character >> 12));
        text->push_back(static_cast<char>(0x80 | (character >> 6 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        text->push_back(static_cast<char>(0xF0 | character >> 18));
        text->push_back(static_cast<char>(0x80 | (character >> 12 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (character >> 6 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

// The one character a code is written as in the glyph spelling.
char32_t GlyphCharacter(std::uint8_t code, bool lastCell)
{
    switch (code) {
    case 0: return NULL_CHARACTER;
    case ' ': return lastCell ? LAST_BLANK_CHARACTER : U' ';
    case BACKSLASH: return BACKSLASH_CHARACTER;
    case 255: return NO_BREAK_CHARACTER;
    default: return Cp437ToUnicode(code);
    }
}

// The code a character beyond ASCII stands for, or -1.
int CodeOfCharacter(char32_t character)
{
    switch (character) {
    case NULL_CHARACTER: return 0;
    case LAST_BLANK_CHARACTER: return ' ';
    case BACKSLASH_CHARACTER: return BACKSLASH;
    case NO_BREAK_CHARACTER:
    case NO_BREAK_SPACE: return 255;
    default: return UnicodeToCp437(character);
    }
}

void AppendCell(std::string *text, std::uint8_t code, CellSpelling spelling, bool lastCell)
{
    if (spelling == CellSpelling::Glyphs) {
        AppendUtf8(text, GlyphCharacter(code, lastCell));
        return;
    }
    char escape[5];
    if (code == BACKSLASH) {
        text->append("\\\\");
    } else if (code >= 0x20 && code <= 0x7E && !(code == ' ' && lastCell)) {
        // A blank in the last cell is escaped too, so that an editor that
        // strips trailing blanks cannot shorten the row.
        text->push_back(static_cast<char>(code));
    } else {
        std::snprintf(escape, sizeof escape, "\\x%02X", code);
        text->append(escape);
    }
}

// The 1-based column of the byte at index: the characters before it, each
// byte that begins no character counted as one.
int Column(std::string_view line, std::size_t index)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(line.data());
    int column = 1;
    std::size_t at = 0;
    while (at < index && at < line.size()) {
        Utf8Decoded decoded = DecodeUtf8(bytes + at, line.size() - at);
        at += decoded.status == Utf8Status::Whole ? decoded.consumed : 1;
        ++column;
    }
    return column;
}

void AppendDataLines(std::string *text, const std::uint8_t *record)
{
    char number[16];
    for (ByteRun run : UnusedRuns()) {
        for (int chunk = run.start; chunk < run.start + run.length; chunk += DATA_BYTES_PER_LINE) {
            int end = std::min(chunk + DATA_BYTES_PER_LINE, run.start + run.length);
            int first = chunk;
            while (first < end && record[first] == 0) ++first;
            if (first == end) continue;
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

bool Fail(LevelTextError *error, int line, int column, std::string message)
{
    *error = {line, column, std::move(message)};
    return false;
}

std::string Format(const char *format, int a, int b = 0, int c = 0)
{
    char message[160];
    std::snprintf(message, sizeof message, format, a, b, c);
    return message;
}

int HexValue(char digit)
{
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

bool IsBlank(char character)
{
    return character == ' ' || character == '\t';
}

bool StartsWithWord(std::string_view line, std::string_view word)
{
    return line.substr(0, word.size()) == word && (line.size() == word.size() || IsBlank(line[word.size()]));
}

bool IsLevelHeader(std::string_view line)
{
    return StartsWithWord(line, "level");
}

bool IsDataLine(std::string_view line)
{
    return StartsWithWord(line, "data");
}

// A line among the rows that a person most likely meant as a comment: #
// alone or followed by a blank. A row of walls (#####) is no comment.
bool LooksLikeComment(std::string_view fromFirstMark)
{
    return fromFirstMark.starts_with('#') && (fromFirstMark.size() == 1 || IsBlank(fromFirstMark[1]));
}

// Where a parse stands: the line being read and the level being filled.
struct ParseState {
    int line;
    int level;                         // 1-based; 0 before the first header
    std::uint8_t *record;              // the level's record, inside the output
    std::bitset<LEVEL_RECORD_SIZE> given; // record bytes that data lines gave
};

// "U+2014 —": a character as a message names it.
std::string CharacterName(char32_t character)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X ", static_cast<unsigned>(character));
    std::string name = number;
    AppendUtf8(&name, character);
    return name;
}

// The fault of a byte that is no cell: a control character or a byte that
// begins no UTF-8 character.
std::string ByteFault(std::uint8_t byte)
{
    char message[200];
    if (byte < 0x20 || byte == 0x7F) {
        std::string glyph;
        AppendUtf8(&glyph, GlyphCharacter(byte, false));
        std::snprintf(message, sizeof message, "%s (byte 0x%02X) is no cell; write code %d as %s or \\x%02X",
                      byte == '\t' ? "a tab" : "a control character", byte, byte, glyph.c_str(), byte);
    } else {
        std::snprintf(message, sizeof message,
                      "byte 0x%02X begins no UTF-8 character; a text is UTF-8 (write any code as \\xHH)", byte);
    }
    return message;
}

// Reads the cells of one grid row into cells. Returns the number of cells
// read, at most 64, or -1 with error set; a fault names the row.
int ParseRow(std::string_view line, const ParseState &state, int row, std::uint8_t *cells, LevelTextError *error)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(line.data());
    const std::string where = Format("row %d of level %d: ", row, state.level);
    int count = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        int column = Column(line, at);
        if (count == LEVEL_GRID_COLUMNS) {
            Fail(error, state.line, column,
                 Format("row %d of level %d is longer than 64 cells", row, state.level));
            return -1;
        }
        std::uint8_t character = bytes[at];
        std::uint8_t code;
        if (character == BACKSLASH) {
            char kind = at + 1 < line.size() ? line[at + 1] : '\0';
            if (kind == '\\') {
                code = BACKSLASH;
                at += 2;
            } else if (kind == 'x') {
                int high = at + 2 < line.size() ? HexValue(line[at + 2]) : -1;
                int low = at + 3 < line.size() ? HexValue(line[at + 3]) : -1;
                if (high < 0 || low < 0) {
                    Fail(error, state.line, column, where + "\\x must be followed by two hex digits");
                    return -1;
                }
                code = static_cast<std::uint8_t>(high * 16 + low);
                at += 4;
            } else {
                Fail(error, state.line, column,
                     where + (at + 1 == line.size() ? "the row ends in a lone backslash; write code 92 as \\\\"
                                                    : std::string("unknown escape \\") + kind +
                                                          "; write code 92 as \\\\ and any code as \\xHH"));
                return -1;
            }
        } else if (character >= 0x20 && character <= 0x7E) {
            code = character;
            ++at;
        } else if (character < 0x80) {
            Fail(error, state.line, column, where + ByteFault(character));
            return -1;
        } else {
            Utf8Decoded decoded = DecodeUtf8(bytes + at, line.size() - at);
            if (decoded.status != Utf8Status::Whole) {
                Fail(error, state.line, column, where + ByteFault(character));
                return -1;
            }
            int glyph = CodeOfCharacter(decoded.character);
            if (glyph < 0) {
                Fail(error, state.line, column,
                     where + "the character " + CharacterName(decoded.character) +
                         " is not in code page 437; write a code as its glyph or as \\xHH");
                return -1;
            }
            code = static_cast<std::uint8_t>(glyph);
            at += decoded.consumed;
        }
        cells[count++] = code;
    }
    return count;
}

// Whether a line outside a level's rows reads as a whole grid row, 64
// cells and no fault. A line that begins with # and holds a character
// beyond ASCII is a comment, as it was before cells could be glyphs, so
// that a text of then keeps its comments.
bool HasRowShape(std::string_view line, std::size_t first, const ParseState &state)
{
    if (first < line.size() && line[first] == '#' && std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; }))
        return false;
    std::uint8_t cells[LEVEL_GRID_COLUMNS];
    LevelTextError ignored;
    return ParseRow(line, state, 0, cells, &ignored) == LEVEL_GRID_COLUMNS;
}

bool ParseDataLine(std::string_view line, ParseState *state, LevelTextError *error)
{
    std::size_t at = 4; // after "data"
    while (at < line.size() && IsBlank(line[at])) ++at;
    int column = static_cast<int>(at) + 1;
    if (at == line.size() || line[at] < '0' || line[at] > '9')
        return Fail(error, state->line, column, "a data line needs a record offset (0 to 2047), then bytes in hex");
    long offset = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        offset = offset * 10 + (line[at] - '0');
        if (offset >= LEVEL_RECORD_SIZE)
            return Fail(error, state->line, column, "the record offset is past the end of the 2048-byte record");
        ++at;
    }
    if (at < line.size() && !IsBlank(line[at]))
        return Fail(error, state->line, static_cast<int>(at) + 1, "the record offset must be a decimal number");
    int bytes = 0;
    for (;;) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at == line.size()) break;
        column = static_cast<int>(at) + 1;
        int high = HexValue(line[at]);
        int low = at + 1 < line.size() ? HexValue(line[at + 1]) : -1;
        if (high < 0) return Fail(error, state->line, column, "expected a byte as two hex digits");
        if (low < 0) return Fail(error, state->line, column, "a byte needs two hex digits");
        if (at + 2 < line.size() && !IsBlank(line[at + 2]) && HexValue(line[at + 2]) < 0)
            return Fail(error, state->line, column + 2, "expected a byte as two hex digits");
        if (offset >= LEVEL_RECORD_SIZE)
            return Fail(error, state->line, column, "the bytes run past the end of the 2048-byte record");
        int where = static_cast<int>(offset);
        if (IsGridOffset(where)) {
            int row = (where - LEVEL_GRID_OFFSET) / LEVEL_ROW_STRIDE;
            return Fail(error, state->line, column,
                        Format("record offset %d is grid cell row %d, column %d; grid cells belong in the rows",
                               where, row + 1, where - RowOffset(row) + 1));
        }
        if (state->given[where])
            return Fail(error, state->line, column, Format("record offset %d is given twice", where));
        state->given[where] = true;
        state->record[where] = static_cast<std::uint8_t>(high * 16 + low);
        ++offset;
        ++bytes;
        at += 2;
    }
    if (bytes == 0)
        return Fail(error, state->line, static_cast<int>(line.size()) + 1, "a data line needs at least one byte");
    return true;
}

} // namespace

bool IsGridOffset(int offset)
{
    if (offset < LEVEL_GRID_OFFSET || offset >= GRID_END) return false;
    return (offset - LEVEL_GRID_OFFSET) % LEVEL_ROW_STRIDE < LEVEL_GRID_COLUMNS;
}

std::string CellText(std::uint8_t code, CellSpelling spelling, bool lastCell)
{
    std::string text;
    AppendCell(&text, code, spelling, lastCell);
    return text;
}

std::string FormatLevelText(const std::vector<std::uint8_t> &file, CellSpelling spelling, int firstNumber)
{
    std::size_t levels = file.size() / LEVEL_RECORD_SIZE;
    std::string text = "# Zubaq level text: " + std::to_string(levels) + (levels == 1 ? " level\n" : " levels\n");
    for (std::size_t level = 0; level < levels; ++level) {
        const std::uint8_t *record = file.data() + level * LEVEL_RECORD_SIZE;
        text += "\nlevel " + std::to_string(firstNumber + static_cast<long long>(level)) + "\n";
        for (int row = 0; row < LEVEL_GRID_ROWS; ++row) {
            const std::uint8_t *cells = record + RowOffset(row);
            for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column)
                AppendCell(&text, cells[column], spelling, column == LEVEL_GRID_COLUMNS - 1);
            text.push_back('\n');
        }
        AppendDataLines(&text, record);
    }
    return text;
}

bool ParseLevelText(std::string_view text, std::vector<std::uint8_t> *file, LevelTextError *error)
{
    const std::size_t originalSize = file->size();
    ParseState state{0, 0, nullptr, {}};
    int row = LEVEL_GRID_ROWS; // rows of the current level still to come: none
    auto fail = [&](int line, int column, std::string message) {
        file->resize(originalSize);
        return Fail(error, line, column, std::move(message));
    };
    // Some editors begin a UTF-8 text with a byte order mark; columns of
    // the first line count from after it, as such editors show them.
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());

    std::size_t start = 0;
    std::string_view lastLine; // its CR included
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        lastLine = line;
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++state.line;
        std::size_t first = 0;
        while (first < line.size() && IsBlank(line[first])) ++first;
        const bool blank = first == line.size();

        if (row < LEVEL_GRID_ROWS) {
            int count = ParseRow(line, state, row + 1, state.record + RowOffset(row), error);
            // 64 blanks are a row of blanks; any other blank line is none.
            if (count != LEVEL_GRID_COLUMNS && blank)
                return fail(state.line, 1,
                            Format("a blank line stands where row %d of level %d belongs", row + 1, state.level) +
                                ROWS_FOLLOW);
            if (count != LEVEL_GRID_COLUMNS && (IsLevelHeader(line) || IsDataLine(line)))
                return fail(state.line, 1, Format("level %d has only %d of its 23 rows", state.level, row));
            // A row is told from a comment by where it stands, so a fault
            // of a row that reads like a comment is that of the row, with
            // a word on why it is one.
            const char *comment = LooksLikeComment(line.substr(first)) ? NO_COMMENT_AMONG_ROWS : "";
            if (count < 0) return fail(error->line, error->column, error->message + comment);
            if (count < LEVEL_GRID_COLUMNS)
                return fail(state.line, Column(line, line.size()),
                            Format("row %d of level %d has %d cells, not 64", row + 1, state.level, count) +
                                comment);
            ++row;
            continue;
        }

        if (line.empty()) continue;
        if (IsLevelHeader(line)) {
            file->resize(file->size() + LEVEL_RECORD_SIZE, 0);
            ++state.level;
            state.record = file->data() + file->size() - LEVEL_RECORD_SIZE;
            state.given.reset();
            row = 0;
        } else if (IsDataLine(line)) {
            if (state.level == 0) return fail(state.line, 1, "a data line belongs after the rows of a level");
            if (!ParseDataLine(line, &state, error)) return fail(error->line, error->column, error->message);
        } else if (HasRowShape(line, first, state)) {
            // A line of 64 cells is a row wherever it stands, even one that
            // begins with #: so no row of a level can pass for a comment.
            if (state.level == 0)
                return fail(state.line, 1, std::string("a row stands before the first level line") + ROW_SHAPE);
            return fail(state.line, 1, Format("level %d has more than 23 rows", state.level) + ROW_SHAPE);
        } else if (!blank && line[first] != '#') {
            return fail(state.line, static_cast<int>(first) + 1,
                        "expected a level header, a data line, a comment or a blank line");
        }
    }
    if (row < LEVEL_GRID_ROWS) {
        // The place is the end of the text: after its last line break, or
        // after the last character of an unended last line.
        bool ended = text.empty() || text.back() == '\n';
        return fail(ended ? state.line + 1 : state.line, ended ? 1 : Column(lastLine, lastLine.size()),
                    Format("level %d ends after %d of its 23 rows", state.level, row));
    }
    return true;
}
