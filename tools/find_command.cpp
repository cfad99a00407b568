/*
 * Searches level files for a run of tile codes within a grid row and reports the matches.
 * FindCommand gets the codes from ParseCodeList or ParseCellPattern, reads one pack at a time, and
 * calls SearchLevel on each record with a callback that counts, prints or stops. A pack that
 * cannot be read is reported and skipped, and is remembered for the exit status. Both parsers
 * refuse an empty list, which SearchLevel relies on: no codes would match at every position.
 */
#include "tools/find_command.h"

#include <cstdio>

#include "console/utf8.h"
#include "level/record.h"
#include "tools/pack_reading.h"
#include "tools/text/level_cells.h"

namespace {

// These differ from the program's general statuses: here 1 means that nothing matched, so a fault
// has to be 2.
constexpr int FOUND = 0;
constexpr int NOT_FOUND = 1;
constexpr int TROUBLE = 2;

// Gives -1 for anything else, so a caller must test the result before computing with it.
int HexDigit(char digit)
{
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Every place in one level's record where the codes stand in a row, one
// after the other: row and column from 0.
template <typename Found> void SearchLevel(const std::uint8_t *record, const std::vector<std::uint8_t> &codes, Found found)
{
    int width = static_cast<int>(codes.size());
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row) {
        const std::uint8_t *cells = record + RowOffset(row);
        // The bound keeps a match inside its row; a pattern wider than the grid finds nothing.
        // Matches may overlap: the codes 32,32 over three cells of 32 are found at the first and
        // at the second.
        for (int column = 0; column + width <= LEVEL_GRID_COLUMNS; ++column) {
            int at = 0;
            while (at < width && cells[column + at] == codes[static_cast<std::size_t>(at)]) ++at;
            // found answers whether to go on; false ends the search of this level.
            if (at == width && !found(row, column)) return;
        }
    }
}

} // namespace

bool ParseCellPattern(const std::string &text, std::vector<std::uint8_t> *codes, std::string *error)
{
    codes->clear();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\\') {
            if (at + 1 < text.size() && text[at + 1] == '\\') {
                codes->push_back(BACKSLASH);
                at += 2;
                continue;
            }
            // The length test comes first, so the two digits are looked at only when the text
            // reaches that far. "\xB2" gives 11 * 16 + 2 = 178.
            if (at + 3 < text.size() && text[at + 1] == 'x' && HexDigit(text[at + 2]) >= 0 &&
                HexDigit(text[at + 3]) >= 0) {
                codes->push_back(static_cast<std::uint8_t>(HexDigit(text[at + 2]) * 16 + HexDigit(text[at + 3])));
                at += 4;
                continue;
            }
            *error = "a backslash begins an escape, \\\\ or \\xHH (two hexadecimal digits)";
            return false;
        }
        Utf8Decoded decoded = DecodeUtf8(bytes + at, text.size() - at);
        if (decoded.status != Utf8Status::Whole) {
            *error = "the pattern is not UTF-8 text";
            return false;
        }
        char32_t character = decoded.character;
        // Printable ASCII is its own code; anything else is looked up, and a negative answer means
        // that no code has that glyph. A backslash does not get here, as the escapes above take it
        // or refuse it.
        int code = character >= 0x20 && character <= 0x7E ? static_cast<int>(character) : CodeOfCharacter(character);
        if (code < 0) {
            std::string shown;
            AppendUtf8(&shown, character);
            char number[16];
            std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(character));
            *error = "'" + shown + "' (" + number + ") stands for no tile code; write the code as \\xHH";
            return false;
        }
        codes->push_back(static_cast<std::uint8_t>(code));
        at += decoded.consumed;
    }
    if (codes->empty()) {
        *error = "the pattern is empty";
        return false;
    }
    return true;
}

bool ParseCodeList(const std::string &text, std::vector<std::uint8_t> *codes, std::string *error)
{
    codes->clear();
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long long value = -1;
        // Digits only, because ParseWholeNumber would also accept a sign. An empty part is refused
        // too, so "5," fails at its second part.
        bool digits = !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || !ParseWholeNumber(part, &value) || value > 255) {
            *error = "a code is a number from 0 to 255, codes separated by commas, not '" + part + "'";
            return false;
        }
        codes->push_back(static_cast<std::uint8_t>(value));
        // No comma after this part means it was the last. For "178,32" the first comma is at 3, so
        // the second part starts at 4 and ends the list.
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

int FindCommand(const CommandLine &line)
{
    std::vector<std::string> files = line.operands;
    std::vector<std::uint8_t> codes;
    std::string error;
    // With --code every operand is a file; without it the first operand is the pattern and is
    // taken off the list of files.
    if (HasOption(line, "--code")) {
        if (!ParseCodeList(OptionValue(line, "--code"), &codes, &error)) UsageError(error);
    } else {
        if (files.empty()) UsageError("find needs a pattern, or the codes given with --code");
        if (!ParseCellPattern(files[0], &codes, &error)) UsageError("the pattern '" + files[0] + "': " + error);
        files.erase(files.begin());
    }
    if (files.empty()) files.push_back("-");
    bool count = HasOption(line, "--count"), list = HasOption(line, "--files-with-matches");
    bool quiet = HasOption(line, "--quiet");

    bool anyFound = false, trouble = false;
    std::vector<std::uint8_t> bytes;
    for (const std::string &file : files) {
        if (!ReadPack(file, &bytes, &error)) {
            Complain(error);
            trouble = true;
            continue;
        }
        std::string shown = file == "-" ? std::string("(standard input)") : file;
        long long matches = 0;
        int records = RecordCount(bytes);
        for (int level = 0; level < records; ++level) {
            SearchLevel(bytes.data() + static_cast<std::size_t>(level) * LEVEL_RECORD_SIZE, codes,
                        [&](int row, int column) {
                            ++matches;
                            // Stops this level's search; the break after SearchLevel then skips
                            // the file's remaining levels.
                            if (quiet || list) return false; // one is enough
                            if (!count)
                                std::printf("%s:%d:%d:%d\n", shown.c_str(), level + 1, row + 1, column + 1);
                            return true;
                        });
            if (matches > 0 && (quiet || list)) break;
        }
        if (matches > 0) anyFound = true;
        // A match settles a quiet run at once: later files are not read, and an earlier unreadable
        // file no longer affects the status.
        if (quiet && anyFound) {
            FinishStandardOutput();
            return FOUND;
        }
        // --files-with-matches wins over --count. A count is printed even when it is 0.
        if (list && matches > 0) std::printf("%s\n", shown.c_str());
        else if (count && !list) std::printf("%s:%lld\n", shown.c_str(), matches);
    }
    // Output is buffered, so a failed write may show only at the flush. It is reported here with
    // status 2.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("standard output: a write failed");
        return TROUBLE;
    }
    // An unreadable file outweighs matches found in the others.
    if (trouble) return TROUBLE;
    return anyFound ? FOUND : NOT_FOUND;
}
