// Arbitrary bytes as a text of levels, read as duzazida-level pack reads
// each of its texts.
//
// Invariants, each an abort on failure:
// - a refusal names a place within the input: a line that exists and a
//   column at most one past that line's last character, or the very end of
//   the text; the records already gathered are left as they were;
// - an accepted text appends whole 2048-byte records after those already
//   gathered, and the dump of the new records in either spelling of the
//   cells (one glyph a cell, or ASCII with escapes) reads back to the same
//   bytes and dumps again to the same text.
// ASan and UBSan watch every read of the input, which the fuzzer hands
// over in a buffer of exactly its size.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/utf8.h"
#include "level/level.h"
#include "tools/text/level_text_reader.h"
#include "tools/text/level_text_writer.h"

namespace {

[[noreturn]] void Fail(const char *what, long detail)
{
    std::fprintf(stderr, "level text invariant broken: %s (%ld)\n", what, detail);
    std::abort();
}

// The characters of a line as the parser counts them: each byte that
// begins no UTF-8 character counts as one.
std::size_t Characters(std::string_view line)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(line.data());
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size(); ++count) {
        Utf8Decoded decoded = DecodeUtf8(bytes + at, line.size() - at);
        at += decoded.status == Utf8Status::Whole ? decoded.consumed : 1;
    }
    return count;
}

// Whether (line, column) lies within text, counted as the parser counts:
// lines split at LF, columns in characters from 1, a leading byte order
// mark not counted.
bool IsPlaceInText(std::string_view text, int line, int column)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (line < 1 || column < 1) return false;
    std::size_t start = 0;
    for (int number = 1; number < line; ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // The line after a final LF exists only as the end of the text.
    if (start == text.size()) return column == 1;
    return static_cast<std::size_t>(column) <= Characters(text.substr(start, end - start)) + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    // One record gathered from an earlier text, which a parse must keep.
    const std::vector<std::uint8_t> earlier(LEVEL_RECORD_SIZE, 0xA5);
    std::vector<std::uint8_t> file = earlier;
    LevelTextError error{0, 0, ""};
    if (!ParseLevelText(text, &file, &error)) {
        if (file != earlier) Fail("a refused text changed the records", static_cast<long>(file.size()));
        if (error.message.empty()) Fail("a refusal without a message", error.line);
        if (!IsPlaceInText(text, error.line, error.column)) Fail("a refusal outside the text", error.line);
        return 0;
    }
    if (file.size() % LEVEL_RECORD_SIZE != 0) Fail("records of a broken size", static_cast<long>(file.size()));
    if (!std::equal(earlier.begin(), earlier.end(), file.begin())) Fail("the earlier records changed", 0);

    std::vector<std::uint8_t> records(file.begin() + LEVEL_RECORD_SIZE, file.end());
    for (CellSpelling spelling : {CellSpelling::Glyphs, CellSpelling::Ascii}) {
        long which = spelling == CellSpelling::Glyphs ? 1 : 2;
        std::string dump = FormatLevelText(records, spelling);
        std::vector<std::uint8_t> again;
        if (!ParseLevelText(dump, &again, &error)) Fail("a dump does not read back", which);
        if (again != records) Fail("a dump reads back to other bytes", which);
        if (FormatLevelText(again, spelling) != dump) Fail("a second dump differs", which);
    }
    return 0;
}
