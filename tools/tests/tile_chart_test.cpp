// duzazida-level tiles: the chart says of each code what the tile tables
// make of it in both character sets, and its picture shows each tile
// pixel for pixel as render shows it in a level.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "level/level.h"
#include "tools/tests/decoded_png.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

class TileChart : public ScratchDirectoryTest {
protected:
    ToolRun Tool(std::vector<std::string> arguments, const std::string &outputPath = "")
    {
        return Run(LEVEL_TOOL, std::move(arguments), "/dev/null", outputPath);
    }
};

// The chart's line of a code: the one that starts with its number.
std::string LineOf(const std::string &chart, int code)
{
    char start[8];
    std::snprintf(start, sizeof start, "%4d  ", code);
    std::istringstream lines(chart);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start)) return line;
    return "";
}

std::vector<std::uint32_t> CellPixels(const DecodedPng &image, int x, int y)
{
    std::vector<std::uint32_t> pixels;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 9; ++column) pixels.push_back(image.At(x * 9 + column, y * 16 + row));
    return pixels;
}

TEST_F(TileChart, TextTellsEachKindOfCodeInBothSets)
{
    ToolRun run = Tool({"tiles"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Piped, the text has no colours.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    struct Case {
        int code;
        std::vector<std::string> parts; // in this order on the line
    } cases[] = {
        {35, {"  23  #    #     █ brown on black (06)", "█ brown on black (06)"}},
        {65, {"τ white on blue (1F)", "♀ white on green (2F)"}},
        {97, {"a    a     A light magenta on brown (6D)", "a light magenta on brown (6D)"}},
        {76, {"≡ black on light grey, blinking (F0)", "≡ black on light grey, blinking (F0)", "blinks (B)"}},
        {86, {"▓ light red on red (4C)", "▓ light red on red, blinking (CC)", "blinks in set 2 (B)"}},
        {82, {"░ light blue on blue, blinking (99)", "blinks (B)"}},
        {58, {"█ brown on black (06)", "hidden tile (H hides it)"}},
        {96, {"∞ cyan on magenta (53)", "hidden tile"}},
        {45, {"- white on light grey (7F)", "X tile (X shows it)"}},
        {178, {"  B2  ▓    \\xB2  ▓ light red on green (2C)", "▓ light red on green (2C)"}},
        {92, {"  5C  ∖    \\\\    ▒ brown on green (26)"}},
        {32, {"  20               black on black (00)", "in a row's last cell written ␠ or \\x20"}},
        {0, {"  00  ␀    \\x00", "blue on green, blinking (A1)", "no entry: shows as itself and beeps"}},
        {48, {"  30  0    0     0 blue on green, blinking (A1)", "0 blue on green, blinking (A1)", "no entry"}},
        {130, {"  82  é    \\x82  é blue on green, blinking (A1)", "no entry"}},
        {255, {"  FF  ⍽    \\xFF", "blue on green, blinking (A1)", "no entry"}},
    };
    for (const Case &test : cases) {
        std::string line = LineOf(run.out, test.code);
        SCOPED_TRACE(line);
        ASSERT_FALSE(line.empty()) << test.code;
        std::size_t at = 0;
        for (const std::string &part : test.parts) {
            at = line.find(part, at);
            ASSERT_NE(at, std::string::npos) << part;
            at += part.size();
        }
    }
    // Exactly the 63 codes of the tables have an entry.
    int withoutEntry = 0;
    for (int code = 0; code < 256; ++code) withoutEntry += LineOf(run.out, code).find("no entry") != std::string::npos;
    EXPECT_EQ(withoutEntry, 256 - 63);

    // The same text in a file.
    ASSERT_EQ(Tool({"tiles", "-o", Path("tiles.txt")}).status, 0);
    EXPECT_EQ(ReadFile(Path("tiles.txt")), run.out);
}

// Each tile of the picture is the cell render draws for the code in a
// level, blinking on and X tiles shown (hidden tiles are shown at start).
TEST_F(TileChart, PictureShowsEachTileAsRenderDrawsIt)
{
    ASSERT_EQ(Tool({"tiles", "-o", Path("tiles.png")}).status, 0);
    DecodedPng chart = DecodePngFile(Path("tiles.png"));
    ASSERT_EQ(chart.width, 128 * 9);

    const std::vector<std::uint8_t> codes = {35, 65, 86, 76, 58, 45, 97, 178, 0, 48, 130, 255};
    Bytes file;
    for (std::uint8_t code : codes) {
        Bytes record(LEVEL_RECORD_SIZE, 0);
        for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
            for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column)
                record[GridOffset(row, column)] = '.';
        record[LEVEL_GRID_OFFSET] = code;
        file.insert(file.end(), record.begin(), record.end());
    }
    std::ofstream(Path("codes.lvl"), std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());
    for (std::size_t index = 0; index < codes.size(); ++index) {
        int code = codes[index];
        // The chart's rows of 16 codes stand under a title and a blank row,
        // each code's set-1 tile four cells into its block of eight.
        int x = code % 16 * 8 + 4, y = 2 + code / 16;
        for (int set = 1; set <= 2; ++set) {
            SCOPED_TRACE(testing::Message() << "code " << code << ", set " << set);
            std::string picture = Path("level.png");
            ToolRun render = Tool({"render", Path("codes.lvl"), "--level", std::to_string(index + 1), "--playfield",
                                   "--keys", set == 1 ? "bx" : "bx2", "-o", picture});
            ASSERT_EQ(render.status, 0) << render.err;
            EXPECT_EQ(CellPixels(chart, x + set - 1, y), CellPixels(DecodePngFile(picture), 0, 0));
        }
    }
}

TEST_F(TileChart, BadRequestsWriteNothing)
{
    const std::vector<std::string> cases[] = {
        {"tiles", "samples.lvl"},
        {"tiles", "-o", "chart.gif"},
        {"tiles", "-o", "chart.png", "--plain"},
        {"tiles", "--level", "3"},
        {"tiles", "-o", ""},
    };
    for (const std::vector<std::string> &arguments : cases) {
        ToolRun run = Tool(arguments);
        EXPECT_EQ(run.status, 2) << arguments[1];
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Names(), std::set<std::string>{});
}

} // namespace
