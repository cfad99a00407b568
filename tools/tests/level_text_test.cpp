// The text form: that any level file comes back byte for byte in either
// spelling of its cells and in a mix of both, that the spellings a person
// reads are the plain ones, and that every fault is reported at its line
// and column.
#include <gtest/gtest.h>

#include <random>

#include "level/level.h"
#include "tools/text/level_cells.h"
#include "tools/text/level_text_reader.h"
#include "tools/text/level_text_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same file on every run
// and a failure can be repeated. Zero levels give an empty file.
Bytes RandomFile(unsigned seed, int levels)
{
    std::mt19937 random(seed);
    Bytes file(static_cast<std::size_t>(levels) * LEVEL_RECORD_SIZE);
    // The cast keeps the low 8 bits of each draw, so any code can turn up both inside the grid and
    // outside it.
    for (std::uint8_t &byte : file) byte = static_cast<std::uint8_t>(random());
    return file;
}

// The parser appends to the vector it is given, so starting from an empty one returns just the
// levels of text. A fault is recorded with its line and column, and the calling test goes on.
Bytes Parse(const std::string &text)
{
    Bytes file;
    LevelTextError error{};
    EXPECT_TRUE(ParseLevelText(text, &file, &error)) << error.line << ":" << error.column << ": " << error.message;
    return file;
}

// The characters of a line of UTF-8.
int CharacterCount(const std::string &line)
{
    int count = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. "▓" is E2 96 93 in
    // UTF-8: the first byte counts, the other two do not, which makes one character.
    for (char byte : line) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

// Both spellings read back to the file: the ASCII one holds nothing but
// printable ASCII, and the glyph one writes each row as 64 characters.
void ExpectRoundTrip(const Bytes &file)
{
    // An ASSERT in this helper ends the helper alone; the calling test carries on with its next
    // file.
    std::string ascii = FormatLevelText(file, CellSpelling::Ascii);
    for (char character : ascii)
        ASSERT_TRUE(character == '\n' || (character >= 0x20 && character <= 0x7E)) << int(character);
    EXPECT_EQ(Parse(ascii), file);

    std::string glyphs = FormatLevelText(file, CellSpelling::Glyphs);
    std::size_t start = 0;
    // Rows of the current level still to be read. While it is above zero a line is measured as a
    // row whatever it holds, so a row whose cells happen to spell "level " is not mistaken for a
    // header. At zero, data lines, comments and blank lines pass unmeasured.
    int rowsToCome = 0;
    while (start < glyphs.size()) {
        std::size_t end = glyphs.find('\n', start);
        std::string line = glyphs.substr(start, end - start);
        start = end + 1;
        if (rowsToCome > 0) {
            --rowsToCome;
            ASSERT_EQ(CharacterCount(line), 64) << line;
        } else if (line.starts_with("level ")) {
            rowsToCome = 23;
        }
    }
    EXPECT_EQ(Parse(glyphs), file);
}

// A level whose grid rows read as the given characters, repeated, with
// every byte outside the grid set to outside.
Bytes Level(char cell, std::uint8_t outside)
{
    // The whole record takes the value outside first, and the grid cells are then written over it,
    // so the leading bytes, the gaps between rows and the tail all keep that value.
    Bytes record(LEVEL_RECORD_SIZE, outside);
    for (int offset = 0; offset < LEVEL_RECORD_SIZE; ++offset)
        if (IsGridOffset(offset)) record[offset] = static_cast<std::uint8_t>(cell);
    return record;
}

std::string Repeat(const std::string &piece, int count)
{
    std::string text;
    for (int index = 0; index < count; ++index) text += piece;
    return text;
}

// The default row is 64 dots, a full row of floor. Tests ask for fewer than 23 rows where they put
// a row of their own before, between or after them.
std::string Rows(int count, const std::string &row = std::string(64, '.'))
{
    return Repeat(row + "\n", count);
}

TEST(LevelText, RandomFilesComeBackByteForByte)
{
    // The range starts at 0 so that an empty file has to survive the trip too.
    for (int levels = 0; levels <= 4; ++levels)
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(testing::Message() << levels << " levels, seed " << seed);
            // Multiplying by 97 keeps the seeds of all 25 files apart, since levels adds at most
            // 4.
            ExpectRoundTrip(RandomFile(seed * 97 + levels, levels));
        }
}

TEST(LevelText, JunkOutsideTheGridComesBack)
{
    for (std::uint8_t junk : {std::uint8_t{0x01}, std::uint8_t{0x5C}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) ExpectRoundTrip(Level('#', junk));

    Bytes random = RandomFile(11, 3);
    Bytes file = Level(' ', 0);
    file.resize(3 * LEVEL_RECORD_SIZE, 0);
    for (int offset = 0; offset < 3 * LEVEL_RECORD_SIZE; ++offset)
        if (!IsGridOffset(offset % LEVEL_RECORD_SIZE)) file[offset] = random[offset];
        else file[offset] = '.';
    ExpectRoundTrip(file);

    // A lone byte at each edge of each kind of run outside the grid.
    for (int offset : {0, 22, 87, 100, 1725, 1738, 1803, 2047}) {
        Bytes single = Level('.', 0);
        single[offset] = 0xA5;
        std::string text = FormatLevelText(single);
        EXPECT_NE(text.find("data " + std::to_string(offset) + " A5\n"), std::string::npos) << text;
        EXPECT_EQ(Parse(text), single) << offset;
    }
}

TEST(LevelText, EveryCodeInEveryCellComesBack)
{
    Bytes file(2 * LEVEL_RECORD_SIZE, 0);
    int code = 0;
    // 7 is odd, so its multiples modulo 256 run through all 256 codes before any repeats. The two
    // levels have 2 * 23 * 64 = 2944 grid cells, enough for eleven full passes and half of
    // another.
    for (std::size_t offset = 0; offset < file.size(); ++offset)
        if (IsGridOffset(offset % LEVEL_RECORD_SIZE)) file[offset] = static_cast<std::uint8_t>(code++ * 7);
    ExpectRoundTrip(file);
}

// Every code of 256, in every spelling a text may give it, side by side in
// one row: the glyph, the ASCII character or \\, and \xHH in both cases.
TEST(LevelText, EveryCodeReadsTheSameInEverySpellingAndInAMix)
{
    Bytes file(LEVEL_RECORD_SIZE, 0);
    std::string text = "level\n";
    std::mt19937 random(5);
    int cell = 0;
    for (int row = 0; row < 23; ++row) {
        for (int column = 0; column < 64; ++column, ++cell) {
            std::uint8_t code = static_cast<std::uint8_t>(cell % 256);
            file[GridOffset(row, column)] = code;
            char escape[8];
            std::snprintf(escape, sizeof escape, random() % 2 ? "\\x%02X" : "\\x%02x", code);
            bool last = column == 63;
            switch ((cell / 256 + random()) % 3) {
            case 0: text += CellText(code, CellSpelling::Glyphs, last); break;
            case 1: text += CellText(code, CellSpelling::Ascii, last); break;
            default: text += escape; break;
            }
        }
        text += "\n";
    }
    EXPECT_EQ(Parse(text), file);
    for (int code = 0; code < 256; ++code) {
        std::uint8_t byte = static_cast<std::uint8_t>(code);
        std::string glyph = CellText(byte, CellSpelling::Glyphs);
        EXPECT_EQ(CharacterCount(glyph), 1) << code;
        EXPECT_EQ(CharacterCount(CellText(byte, CellSpelling::Glyphs, true)), 1) << code;
        // No two codes share a character.
        for (int other = 0; other < code; ++other)
            EXPECT_NE(glyph, CellText(static_cast<std::uint8_t>(other), CellSpelling::Glyphs)) << code << " " << other;
    }
}

TEST(LevelText, GlyphsAreThoseOfCodePage437AndBlanksAreMarked)
{
    struct Case {
        std::uint8_t code;
        const char *glyph;
    } cases[] = {
        {178, "▓"}, {1, "☺"}, {130, "é"}, {249, "∙"}, {35, "#"}, {46, "."}, {126, "~"}, {127, "⌂"},
        // The codes that show as a blank, and the backslash of the escapes.
        {0, "␀"}, {255, "⍽"}, {32, " "}, {92, "∖"},
    };
    // The code is printed as an int, since a uint8_t would go to the stream as a character.
    for (const Case &test : cases) EXPECT_EQ(CellText(test.code, CellSpelling::Glyphs), test.glyph) << int(test.code);
    // A blank in a row's last cell is marked, so that an editor cannot
    // strip it.
    EXPECT_EQ(CellText(32, CellSpelling::Glyphs, true), "␠");
    EXPECT_EQ(CellText(32, CellSpelling::Ascii, true), "\\x20");

    // Typed as a person would: é is code 130, the no-break space 255, and
    // a marked blank 32 anywhere in the row.
    Bytes file = Parse("level\n" + Rows(22) + "é\u00A0␠▓" + std::string(60, '.') + "\n");
    // The typed row follows 22 others, so it is the last one and starts at 23 + 22 * 78 = 1739.
    // Each typed character fills one cell although it takes two or three bytes in UTF-8; with the
    // 60 dots that makes 64.
    EXPECT_EQ(file[1739], 130);
    EXPECT_EQ(file[1740], 255);
    EXPECT_EQ(file[1741], 32);
    EXPECT_EQ(file[1742], 178);
}

TEST(LevelText, PrintableCodesStandForThemselvesAndOthersAreEscaped)
{
    Bytes file = Level(' ', 0);
    // Five characters: a wall, a letter, a tilde, a blank and one backslash. They fill cells 0 to
    // 4, and the three codes set below follow in cells 5 to 7, leaving 55 blanks and the last
    // cell.
    const std::string first = "#A~ \\";
    for (std::size_t index = 0; index < first.size(); ++index) file[LEVEL_GRID_OFFSET + index] = first[index];
    file[LEVEL_GRID_OFFSET + 5] = 178;
    file[LEVEL_GRID_OFFSET + 6] = 0;
    file[LEVEL_GRID_OFFSET + 7] = 0x7F;
    std::string text = FormatLevelText(file, CellSpelling::Ascii);
    // The row's last cell is a blank and is escaped, so that an editor
    // that strips trailing blanks cannot shorten the row.
    std::string row1 = "#A~ \\\\\\xB2\\x00\\x7F" + std::string(55, ' ') + "\\x20\n";
    // The whole text is compared, so it also shows that bytes of 0 outside the grid produce no
    // data line and that one level is announced in the singular.
    EXPECT_EQ(text, "# Zubaq level text: 1 level\n\nlevel 1\n" + row1 + Rows(22, std::string(63, ' ') + "\\x20"));
    // The glyph spelling, the default, writes one character a cell.
    std::string glyphRow1 = "#A~ ∖▓␀⌂" + std::string(55, ' ') + "␠\n";
    EXPECT_EQ(FormatLevelText(file),
              "# Zubaq level text: 1 level\n\nlevel 1\n" + glyphRow1 + Rows(22, std::string(63, ' ') + "␠"));
    // Levels taken out of a file keep their numbers.
    EXPECT_NE(FormatLevelText(file, CellSpelling::Glyphs, 212).find("\nlevel 212\n"), std::string::npos);
}

TEST(LevelText, HandWrittenTextReadsAsMeant)
{
    // The row has 68 characters but 64 cells: \xb2 is one cell, the dots are 62, and the doubled
    // backslash is one.
    std::string row = "\\xb2" + std::string(62, '.') + "\\\\";
    // The text mixes line ends with and without a carriage return, a labelled and a bare level
    // line, data bytes written together and apart, and an indented comment and a line with just a
    // tab after the rows.
    std::string text = "# Two levels written by hand\r\n"
                       "\n"
                       "level The first one, with a label\r\n" +
                       Rows(22) + row + "\r\n" +
                       "data 0 0102 03\n"
                       "data 1803 ff\n"
                       "   # an indented comment\n"
                       "\t\n"
                       "level\n" +
                       Rows(22, std::string(64, '#')) + std::string(64, ' ') + "\n" + std::string(63, ' ') + "\n";
    Bytes file = Parse(text);
    ASSERT_EQ(file.size(), 2u * LEVEL_RECORD_SIZE);
    // "data 0 0102 03" fills offsets 0 to 2, whether or not a blank parts the bytes. Offset 3 is
    // not named anywhere and stays 0.
    EXPECT_EQ(file[0], 1);
    EXPECT_EQ(file[1], 2);
    EXPECT_EQ(file[2], 3);
    EXPECT_EQ(file[3], 0);
    EXPECT_EQ(file[1803], 0xFF);
    EXPECT_EQ(file[1739], 178);
    EXPECT_EQ(file[1740], '.');
    EXPECT_EQ(file[1802], '\\');
    EXPECT_EQ(file[23], '.');
    EXPECT_EQ(file[LEVEL_RECORD_SIZE + 23], '#');
    // The line of 64 blanks is the 23rd row of the second level. The line of 63 after it comes
    // when the rows are complete and is passed over as blank.
    EXPECT_EQ(file[LEVEL_RECORD_SIZE + 1739], ' '); // a row of 64 blanks
    // The FF given for offset 1803 belongs to the first level; the second starts from zeros of its
    // own.
    EXPECT_EQ(file[LEVEL_RECORD_SIZE + 1803], 0);

    // Texts append: the levels of a second text follow those of the first.
    LevelTextError error{};
    ASSERT_TRUE(ParseLevelText("level\n" + Rows(23), &file, &error));
    ASSERT_EQ(file.size(), 3u * LEVEL_RECORD_SIZE);
    EXPECT_EQ(file[2 * LEVEL_RECORD_SIZE + 23], '.');

    // Lines beside the rows that are no row of 64 cells are comments,
    // whatever they hold; level and data lines of 64 characters stay what
    // they are.
    std::string near = "level " + std::string(58, 'x') + "\n" + Rows(23) + "#" + std::string(62, '#') + "\n" +
                       "#" + std::string(64, '#') + "\n" + "# caf\xC3\xA9 \\q\t\n" + "# " + Repeat("═", 62) +
                       "\n" + "data 3" + Repeat(" 01", 19) +
                       " \n" + "data 87 " + Repeat("02", 14) + std::string(28, ' ') + "\n";
    Bytes nearFile = Parse(near);
    ASSERT_EQ(nearFile.size(), static_cast<std::size_t>(LEVEL_RECORD_SIZE));
    // Nineteen bytes from offset 3 end at 21. With its closing blank the line has 6 + 57 + 1 = 64
    // characters, the length of a row, and is still read as data.
    EXPECT_EQ(nearFile[21], 1);
    // Fourteen bytes from offset 87 end at 100, just filling the gap between the first two rows;
    // one more would reach the grid cell at 101.
    EXPECT_EQ(nearFile[100], 2);

    // A byte order mark before a text is skipped.
    Bytes dumped = RandomFile(7, 2);
    EXPECT_EQ(Parse("\xEF\xBB\xBF" + FormatLevelText(dumped)), dumped);

    // A text without levels is no fault: it parses and adds nothing.
    EXPECT_TRUE(Parse("").empty());
    EXPECT_TRUE(Parse("# nothing but a comment\n\n").empty());
}

TEST(LevelText, FaultsAreReportedAtTheirLineAndColumn)
{
    const std::string header = "level\n";
    const std::string good = Rows(23);
    // Lines and columns count from 1, and message need only be a part of the reported one. A row
    // that is too short is reported just past its last cell, so 63 dots give column 64. One that
    // is too long is reported at its first surplus character: 64 escapes of four characters put
    // that at 257. In data lines the column is that of the offending byte: in "data 100 01 02" the
    // 02 at column 13 would land on offset 101.
    struct Case {
        const char *what;
        std::string text;
        int line;
        int column;
        const char *message;
    } cases[] = {
        {"short row", header + Rows(2) + std::string(63, '.') + "\n" + Rows(20), 4, 64,
         "row 3 of level 1 has 63 cells, not 64"},
        {"blank line among the rows", header + Rows(5) + "\n" + Rows(17), 7, 1,
         "a blank line stands where row 6 of level 1 belongs; a level's 23 rows must follow its level line "
         "without anything between them"},
        {"blanks among the rows", header + " \t\r\n" + Rows(22), 2, 1, "a blank line stands where row 1 of level 1"},
        // A row is told from a comment by where it stands: what is wrong
        // is said of the row.
        {"comment among the rows", header + Rows(3) + "# a note\n" + Rows(19), 5, 9,
         "row 4 of level 1 has 8 cells, not 64 (if it was meant as a comment: the 23 lines after a level line are "
         "its rows)"},
        {"indented lone # among the rows", header + Rows(3) + "  #\n" + Rows(19), 5, 4,
         "row 4 of level 1 has 3 cells, not 64 (if it was meant as a comment"},
        {"tab in a row of walls", header + Rows(2) + "#\t" + std::string(62, '#') + "\n" + Rows(20), 4, 2,
         "row 3 of level 1: a tab (byte 0x09) is no cell; write code 9 as ○ or \\x09"},
        {"short wall row", header + Rows(1) + std::string(60, '#') + "\n" + Rows(21), 3, 61,
         "row 2 of level 1 has 60 cells, not 64"},
        {"data line among the rows", header + Rows(22) + "data 0 01\n", 24, 1, "level 1 has only 22 of its 23 rows"},
        {"long row", header + std::string(65, '.') + "\n" + Rows(22), 2, 65, "row 1 of level 1 is longer than 64 cells"},
        {"long row of escapes", header + Rows(22) + Repeat("\\x41", 64) + ".\n", 24, 257,
         "row 23 of level 1 is longer than 64 cells"},
        {"unknown escape", header + Rows(1) + "..\\q" + std::string(61, '.') + "\n" + Rows(21), 3, 3, "unknown escape \\q"},
        {"short hex escape", header + std::string(62, '.') + "\\x4\n" + Rows(22), 2, 63, "\\x must be followed by two hex digits"},
        {"bad hex escape", header + "\\xG0" + std::string(63, '.') + "\n" + Rows(22), 2, 1, "\\x must be followed by two hex digits"},
        {"lone backslash", header + std::string(63, '.') + "\\\n" + Rows(22), 2, 64, "lone backslash"},
        {"tab in a row", header + "\t" + std::string(63, '.') + "\n" + Rows(22), 2, 1,
         "row 1 of level 1: a tab (byte 0x09) is no cell"},
        // Columns count characters, as an editor shows them.
        {"control byte after glyphs", header + "▓é▓\x01" + std::string(60, '.') + "\n" + Rows(22), 2, 4,
         "row 1 of level 1: a control character (byte 0x01) is no cell; write code 1 as ☺ or \\x01"},
        {"a byte of another character set", header + Rows(1) + "..\xE9" + std::string(61, '.') + "\n" + Rows(21), 3, 3,
         "row 2 of level 1: byte 0xE9 begins no UTF-8 character"},
        {"a character code page 437 lacks", header + "▓—" + std::string(62, '.') + "\n" + Rows(22), 2, 2,
         "row 1 of level 1: the character U+2014 — is not in code page 437"},
        {"short row of glyphs", header + Repeat("▓", 63) + "\n" + Rows(22), 2, 64, "row 1 of level 1 has 63 cells, not 64"},
        {"long row of glyphs", header + Repeat("▓", 65) + "\n" + Rows(22), 2, 65, "row 1 of level 1 is longer than 64"},
        {"a 24th row of glyphs", header + good + Repeat("▓", 64) + "\n", 25, 1, "level 1 has more than 23 rows"},
        {"truncated in an unended row of glyphs", header + Rows(2) + Repeat("░", 64), 4, 65, "level 1 ends after 3 of"},
        {"truncated at the end", header + good + header + Rows(10), 36, 1, "level 2 ends after 10 of its 23 rows"},
        {"truncated in an unended line", header + Rows(2) + std::string(64, '.'), 4, 65, "level 1 ends after 3 of"},
        {"truncated after a header", "level\r", 1, 7, "level 1 ends after 0 of its 23 rows"},
        {"a 24th row of walls", header + good + std::string(64, '#') + "\n", 25, 1,
         "level 1 has more than 23 rows (a line of 64 cells is a row, never a comment)"},
        {"a 24th row of blanks", header + good + std::string(64, ' ') + "\r\n", 25, 1, "level 1 has more than 23 rows"},
        {"a 24th row of floor", header + good + header + good + Rows(1), 49, 1, "level 2 has more than 23 rows"},
        {"a 24th row after data lines", header + good + "data 0 01\n\n  " + std::string(61, '#') + "\\x41\n", 27,
         1, "level 1 has more than 23 rows"},
        {"a row before the first level", "# " + std::string(62, '-') + "\r\n" + header + good, 1, 1,
         "a row stands before the first level line (a line of 64 cells is a row"},
        {"a row after a byte order mark", "\xEF\xBB\xBF" + std::string(64, '#') + "\n", 1, 1,
         "a row stands before the first level line"},
        {"a fault after a byte order mark", "\xEF\xBB\xBF  x\n", 1, 3, "expected a level header"},
        {"truncated by a header", header + Rows(5) + "level 2\n" + good, 7, 1, "level 1 has only 5 of its 23 rows"},
        {"stray line", header + good + "levels\n", 25, 1, "expected a level header, a data line, a comment"},
        {"stray indented line", "  x\n", 1, 3, "expected a level header"},
        {"data before a level", "data 0 01\n" + header + good, 1, 1, "a data line belongs after the rows of a level"},
        {"data in the grid", header + good + "data 100 01 02\n", 25, 13, "record offset 101 is grid cell row 2, column 1"},
        {"data offset past the record", header + good + "data 2048 01\n", 25, 6, "past the end of the 2048-byte record"},
        {"data past the record", header + good + "data 2046 01 02 03\n", 25, 17, "the bytes run past the end"},
        {"data given twice", header + good + "data 5 01\ndata 4 01 02\n", 26, 11, "record offset 5 is given twice"},
        {"data odd digit", header + good + "data 0 1\n", 25, 8, "a byte needs two hex digits"},
        {"data not hex", header + good + "data 0 zz\n", 25, 8, "expected a byte as two hex digits"},
        {"data three digits", header + good + "data 0 01g\n", 25, 10, "expected a byte as two hex digits"},
        {"data without bytes", header + good + "data 5\n", 25, 7, "a data line needs at least one byte"},
        {"data without offset", header + good + "data ff\n", 25, 6, "a data line needs a record offset"},
        {"data bad offset", header + good + "data 1x 01\n", 25, 7, "the record offset must be a decimal number"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // The vector already holds a level, so the last check shows that a failed parse leaves
        // earlier levels alone and adds none of its own, even when a complete level came before
        // the fault, as in "truncated at the end".
        Bytes file = RandomFile(3, 1);
        const Bytes before = file;
        LevelTextError error{};
        // Should a faulty text parse, there is no error to compare, so the test stops here instead
        // of checking an empty one.
        ASSERT_FALSE(ParseLevelText(test.text, &file, &error));
        EXPECT_EQ(error.line, test.line);
        EXPECT_EQ(error.column, test.column);
        EXPECT_NE(error.message.find(test.message), std::string::npos) << error.message;
        EXPECT_EQ(file, before);
    }
}

} // namespace
