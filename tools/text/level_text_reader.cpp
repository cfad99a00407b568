#include "tools/text/level_text_reader.h"

#include <algorithm>
#include <bitset>
#include <cstdio>

#include "console/utf8.h"
#include "tools/text/level_cells.h"

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr const char *ROW_SHAPE = " (a line of 64 cells is a row, never a comment)";
constexpr const char *ROWS_FOLLOW = "; a level's 23 rows must follow its level line without anything between them";
constexpr const char *NO_COMMENT_AMONG_ROWS =
    " (if it was meant as a comment: the 23 lines after a level line are its rows)";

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
