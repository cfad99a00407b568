// duzazida-level find and diff as a user runs them: the places found and
// the cells told, grep's and diff's statuses, and diff's picture against
// render's pictures of the two levels.
#include <gtest/gtest.h>

#include <fstream>

#include "level/level.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

// A record of blanks, with text written into grid row `row` (from 1) from
// column `column` (from 1).
Bytes Level(std::vector<std::tuple<int, int, std::string>> writes = {})
{
    Bytes record(LEVEL_RECORD_SIZE, 0);
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
        std::fill_n(record.begin() + LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * row, LEVEL_GRID_COLUMNS, ' ');
    for (const auto &[row, column, text] : writes)
        std::copy(text.begin(), text.end(), record.begin() + LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * (row - 1) + column - 1);
    return record;
}

class FindAndDiff : public ScratchDirectoryTest {
protected:
    std::string Pack(const std::string &name, const std::vector<Bytes> &levels)
    {
        std::ofstream file(Path(name), std::ios::binary);
        for (const Bytes &level : levels) file.write(reinterpret_cast<const char *>(level.data()), level.size());
        return Path(name);
    }
    ToolRun Tool(std::vector<std::string> arguments) { return Run(LEVEL_TOOL, std::move(arguments)); }
};

TEST_F(FindAndDiff, FindPrintsEachPlaceAsGrepWithItsStatus)
{
    // Level 1: "ZUBAQ" on row 3 from column 10, a shade at the row's end;
    // level 2: the name across the end of a row, which a row does not
    // continue into the next.
    Bytes one = Level({{3, 10, "ZUBAQ"}, {23, 64, "\xB2"}});
    Bytes two = Level({{5, 62, "ZUB"}, {6, 1, "AQ"}});
    std::string a = Pack("a.lvl", {one, two}), b = Pack("b.lvl", {two});
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"find", "ZUBAQ", a, b}, 0, a + ":1:3:10\n"},
        {{"find", "ZUB", a, b}, 0, a + ":1:3:10\n" + a + ":2:5:62\n" + b + ":1:5:62\n"},
        {{"find", "▓", a}, 0, a + ":1:23:64\n"},           // a glyph of the text form
        {{"find", "\\xB2", a}, 0, a + ":1:23:64\n"},        // an escape
        {{"find", "--code=178", a}, 0, a + ":1:23:64\n"},   // the code itself
        {{"find", "--code=81,32", a}, 0, a + ":1:3:14\n" + a + ":2:6:2\n"}, // Q, a blank
        {{"find", "BAQ ", a}, 0, a + ":1:3:12\n"},
        {{"find", "QZ", a}, 1, ""},
        {{"find", "-c", "ZUB", a, b}, 0, a + ":2\n" + b + ":1\n"},
        {{"find", "-c", "QQ", a}, 1, a + ":0\n"},
        {{"find", "-l", "ZUBAQ", a, b}, 0, a + "\n"},
        {{"find", "-q", "ZUB", b}, 0, ""},
        {{"find", "-q", "QQ", b}, 1, ""},
        // A file that cannot be read is trouble, but the others are searched.
        {{"find", "ZUBAQ", Path("missing.lvl"), a}, 2, a + ":1:3:10\n"},
        // -q with a find is success whatever else went wrong, as in grep.
        {{"find", "-q", "ZUB", Path("missing.lvl"), a}, 0, ""},
        {{"find", "é\xff", a}, 2, ""},   // no UTF-8
        {{"find", "\\q", a}, 2, ""},      // no escape
        {{"find", "\xE2\x82\xAC", a}, 2, ""}, // € stands for no code
        {{"find", "--code=256", a}, 2, ""},
        {{"find", "", a}, 2, ""},
    };
    for (const Case &test : cases) {
        ToolRun run = Tool(test.arguments);
        std::string shown;
        for (const std::string &word : test.arguments) shown += word + " ";
        EXPECT_EQ(run.status, test.status) << shown << run.err;
        EXPECT_EQ(run.out, test.out) << shown;
        // Every fault is told, -q or not; nothing else is.
        bool fault = test.status == 2 || shown.find("missing") != std::string::npos;
        EXPECT_EQ(run.err.empty(), !fault) << shown << run.err;
    }
}

TEST_F(FindAndDiff, FindReadsStandardInputAndRefusesAFileOfPartRecords)
{
    std::string a = Pack("a.lvl", {Level({{1, 1, "@"}})});
    ToolRun piped = Run(LEVEL_TOOL, {"find", "@"}, a);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "(standard input):1:1:1\n");
    std::ofstream(Path("short.lvl")) << "not a level file";
    ToolRun bad = Tool({"find", "@", Path("short.lvl")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("not a whole number of 2048-byte level records"), std::string::npos) << bad.err;
}

TEST_F(FindAndDiff, DiffTellsTheCellsThatDifferWithDiffsStatuses)
{
    Bytes one = Level({{2, 5, "AB"}});
    Bytes changed = Level({{2, 5, "A\xB2"}, {23, 64, "#"}});
    Bytes outside = one;
    outside[2000] = 7; // a byte the viewer never looks at
    std::string a = Pack("a.lvl", {one, one}), b = Pack("b.lvl", {one, changed, one}), c = Pack("c.lvl", {outside});
    std::string same = Pack("same.lvl", {one, one});

    ToolRun equal = Tool({"diff", a, same});
    EXPECT_EQ(equal.status, 0) << equal.err;
    EXPECT_EQ(equal.out, "");

    ToolRun files = Tool({"diff", a, b});
    EXPECT_EQ(files.status, 1) << files.err;
    EXPECT_EQ(files.out, "--- " + a + "\n+++ " + b + "\n" +
                             "level 2: 2 cells differ\n2:2:6: B ▓\n2:23:64: ␠ #\n"
                             "level 3: only in " + b + "\n");

    // One level of each, FILE:N; the levels are numbered as in their files.
    ToolRun levels = Tool({"diff", b + ":2", a + ":1"});
    EXPECT_EQ(levels.status, 1);
    EXPECT_EQ(levels.out, "--- " + b + "\n+++ " + a + "\nlevel 2 of " + b + ", level 1 of " + a +
                              ": 2 cells differ\n2:2:6: ▓ B\n2:23:64: # ␠\n");
    EXPECT_EQ(Tool({"diff", b + ":1", a + ":2"}).status, 0);

    ToolRun unused = Tool({"diff", a + ":1", c});
    EXPECT_EQ(unused.status, 1);
    EXPECT_NE(unused.out.find("1 byte outside the grid differs"), std::string::npos) << unused.out;

    EXPECT_EQ(Tool({"diff", a, Path("missing.lvl")}).status, 2);
    EXPECT_EQ(Tool({"diff", a + ":3", b}).status, 2);
    EXPECT_EQ(Tool({"diff", a}).status, 2);
    EXPECT_EQ(Tool({"diff", a, b, "-o", Path("x.gif")}).status, 2);
}

// The picture is render's playfield of each level, side by side with a
// blank column between, and the cells that differ, only those, on red
// with their glyph.
TEST_F(FindAndDiff, DiffPictureIsRendersPlayfieldsWithTheDifferingCellsMarked)
{
    Bytes one = Level({{2, 5, "AB"}, {10, 10, "\xB2\xB2"}});
    Bytes changed = Level({{2, 5, "A#"}, {10, 10, "\xB2\xB0"}, {23, 1, "*"}});
    std::string a = Pack("a.lvl", {one}), b = Pack("b.lvl", {one, changed});
    ASSERT_EQ(Tool({"diff", a, b, "-o", Path("diff.bin")}).status, 1);
    ASSERT_EQ(Tool({"render", a, "--playfield", "-o", Path("a.bin")}).status, 0);
    ASSERT_EQ(Tool({"render", b, "--level=2", "--playfield", "-o", Path("b.bin")}).status, 0);
    Bytes picture = ReadBytes(Path("diff.bin")), left = ReadBytes(Path("a.bin")), right = ReadBytes(Path("b.bin"));
    // diff a b compares level 1 with level 1 (the same); level 2 is only
    // in b, so the picture is of the first pair: equal, nothing marked.
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(129 * 23 * 2));
    for (int row = 0; row < 23; ++row)
        for (int side = 0; side < 2; ++side)
            EXPECT_TRUE(std::equal(left.begin() + row * 128, left.begin() + row * 128 + 128,
                                   picture.begin() + (row * 129 + side * 65) * 2))
                << "row " << row + 1;

    ASSERT_EQ(Tool({"diff", a + ":1", b + ":2", "-o", Path("diff.bin")}).status, 1);
    picture = ReadBytes(Path("diff.bin"));
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(129 * 23 * 2));
    std::set<std::pair<int, int>> marked = {{2, 6}, {10, 11}, {23, 1}};
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 64; ++column) {
            std::size_t field = static_cast<std::size_t>(((row - 1) * 64 + column - 1) * 2);
            for (int side = 0; side < 2; ++side) {
                const Bytes &render = side == 0 ? left : right;
                std::size_t at = static_cast<std::size_t>(((row - 1) * 129 + side * 65 + column - 1) * 2);
                EXPECT_EQ(picture[at], render[field]) << row << ":" << column;
                if (marked.count({row, column}))
                    EXPECT_EQ(picture[at + 1] >> 4, 4) << "marked " << row << ":" << column;
                else
                    EXPECT_EQ(picture[at + 1], render[field + 1]) << row << ":" << column;
            }
            std::size_t gap = static_cast<std::size_t>(((row - 1) * 129 + 64) * 2);
            EXPECT_EQ(picture[gap], ' ');
        }
    // The same as a PNG, as the extension says.
    ASSERT_EQ(Tool({"diff", a + ":1", b + ":2", "-o", Path("diff.png")}).status, 1);
    EXPECT_EQ(ReadFile(Path("diff.png")).substr(1, 3), "PNG");
}

} // namespace
