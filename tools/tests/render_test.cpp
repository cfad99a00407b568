// duzazida-level render and atlas as a user runs them: the pictures hold the
// screen the viewer shows (its command loop run in this process over the
// in-memory device is the reference), the PNG shows facts of the VGA text
// screen, the ANSI file renders like the PNG, and bad requests write
// nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "app/viewer.h"
#include "console/console.h"
#include "tests/support/memory_device.h"
#include "level/level.h"
#include "render/panel.h"
#include "render/screen.h"
#include "render/tiles.h"
#include "tools/pictures/png_pictures.h"
#include "tools/tests/decoded_png.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

constexpr std::uint32_t BROWN = 0xAA5500;
constexpr std::uint32_t BLUE = 0x0000AA;
constexpr std::uint32_t GREEN = 0x00AA00;
constexpr std::uint32_t LIGHT_GREY = 0xAAAAAA;
constexpr std::uint32_t LIGHT_MAGENTA = 0xFF55FF;
constexpr std::uint32_t BLACK = 0x000000;
constexpr std::uint32_t VGA[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The fixture's first row, from screen column 1: a wall (# : glyph 219,
// 0x06), a blinking tile (L), a hidden tile (:), an X tile (-), a code
// without an entry (196, the line-drawing piece that joins to the right), a
// small letter (a: glyph 65 in set 1), the tile of glyph 9 (I, which ANSI
// cannot show) and two tiles that blink in set 2 or both sets (V, R).
const Bytes FIRST_ROW = {'#', 'L', ':', '-', 196, 'a', 'I', 'V', 'R'};
enum FixtureColumn { WALL = 1, BLINKING, HIDDEN, X_TILE, NO_TILE, SMALL_A, CIRCLE };

Bytes Record(std::uint8_t fill)
{
    Bytes record(LEVEL_RECORD_SIZE, 0);
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
        for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column)
            record[GridOffset(row, column)] = fill;
    return record;
}

// Level 1: the first row above on blanks, a row of floor; level 2: every
// cell a code without an entry (1472 beeps in the viewer); level 3: walls.
Bytes FixtureFile()
{
    Bytes first = Record(' ');
    for (std::size_t i = 0; i < FIRST_ROW.size(); ++i) first[LEVEL_GRID_OFFSET + i] = FIRST_ROW[i];
    for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column) first[GridOffset(5, column)] = '.';
    Bytes file = first;
    for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{'#'}}) {
        Bytes record = Record(fill);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

std::vector<std::uint32_t> CellPixels(const DecodedPng &image, int x, int y)
{
    std::vector<std::uint32_t> pixels;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 9; ++column) pixels.push_back(image.At(x * 9 + column, y * 16 + row));
    return pixels;
}

std::set<std::uint32_t> Colours(const std::vector<std::uint32_t> &pixels)
{
    return {pixels.begin(), pixels.end()};
}

// The text without its control sequences (ESC [ parameters, a final letter).
std::string WithoutSequences(const std::string &text)
{
    std::string bare;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ';')) ++i;
            continue;
        }
        bare += text[i];
    }
    return bare;
}

// The values of every attribute NAME="..." in a page, in order.
std::vector<std::string> AttributeValues(const std::string &html, const std::string &name)
{
    std::vector<std::string> values;
    std::string start = " " + name + "=\"";
    for (std::size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
        std::size_t begin = at + start.size();
        values.push_back(html.substr(begin, html.find('"', begin) - begin));
    }
    return values;
}

// The screen the viewer shows for the fixture after its start-up picture,
// rights times the Right arrow and the keys, run through its own command
// loop over the in-memory device.
std::vector<ScreenCell> ViewerScreen(const fs::path &file, int rights, const std::string &keys)
{
    ResetMemoryDevice();
    ResetViewOptions();
    EXPECT_EQ(OpenLevels(file.c_str()), LevelFileStatus::Opened);
    InitScreen();
    DrawBorder();
    DrawLevel(0);
    DrawPanel();
    for (int i = 0; i < rights; ++i) ScriptExtended(77);
    ScriptCharacters(keys);
    try {
        RunCommandLoop();
    } catch (const KeysExhausted &) {
    }
    std::fclose(levelFile);
    levelFile = nullptr;
    return {screenCells, screenCells + SCREEN_CELLS};
}

class Render : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        Bytes file = FixtureFile();
        std::ofstream(Path("fixture.lvl"), std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                                                  static_cast<std::streamsize>(file.size()));
    }

    ToolRun Tool(std::vector<std::string> arguments) { return Run(LEVEL_TOOL, std::move(arguments)); }

    // Renders level 1 (or as the arguments say) of the fixture; fails the
    // test when the program does.
    fs::path Picture(const std::string &name, std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments = {"render", Path("fixture.lvl"), "-o", Path(name)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ToolRun run = Tool(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return directory / name;
    }
};

TEST_F(Render, BinIsTheScreenTheViewerShowsAfterTheSameKeys)
{
    struct Case {
        int level;
        std::string keys;
    };
    for (const Case &test : std::vector<Case>{{1, ""}, {1, "b"}, {1, "2bh"}, {1, "XxHhH"}, {2, "x"}, {3, "1B2"}}) {
        SCOPED_TRACE("level " + std::to_string(test.level) + " keys '" + test.keys + "'");
        std::vector<std::string> options = {"--level", std::to_string(test.level)};
        if (!test.keys.empty()) options.insert(options.end(), {"--keys", test.keys});
        Bytes bin = ReadBytes(Picture("screen.bin", options));
        std::vector<ScreenCell> viewer = ViewerScreen(directory / "fixture.lvl", test.level - 1, test.keys);
        ASSERT_EQ(bin.size(), 4000u);
        for (int cell = 0; cell < SCREEN_CELLS; ++cell) {
            ASSERT_EQ(bin[2 * cell], viewer[cell].glyph) << "cell " << cell % 80 << "," << cell / 80;
            ASSERT_EQ(bin[2 * cell + 1], viewer[cell].attribute) << "cell " << cell % 80 << "," << cell / 80;
        }
        Bytes field = ReadBytes(Picture("field.bin", {"--playfield", "--level", std::to_string(test.level),
                                                      "--keys=" + (test.keys.empty() ? "1" : test.keys)}));
        ASSERT_EQ(field.size(), 2944u);
        for (int row = 0; row < 23; ++row)
            for (int column = 0; column < 64; ++column) {
                const ScreenCell &shown = viewer[(row + 1) * 80 + column + 1];
                ASSERT_EQ(field[2 * (row * 64 + column)], shown.glyph);
                ASSERT_EQ(field[2 * (row * 64 + column) + 1], shown.attribute);
            }
    }
}

TEST_F(Render, PngShowsTheVgaTextScreen)
{
    DecodedPng screen = DecodePngFile(Picture("screen.png", {"--keys", "b"}));
    ASSERT_EQ(screen.width, 720);
    ASSERT_EQ(screen.height, 400);
    // Only the 16 VGA colours, exactly.
    for (std::uint32_t colour : Colours(screen.pixels))
        EXPECT_NE(std::find(std::begin(VGA), std::end(VGA), colour), std::end(VGA)) << std::hex << colour;

    // Glyph 219 in attribute 0x06: the whole 9x16 cell brown.
    EXPECT_EQ(Colours(CellPixels(screen, WALL, 1)), std::set<std::uint32_t>{BROWN});

    // Glyph 196 (code without an entry: blue on green, blinking) joins to the
    // right: its 9th column repeats the 8th, so the line reaches it.
    std::vector<std::uint32_t> line = CellPixels(screen, NO_TILE, 1);
    int lineRows = 0;
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(line[row * 9 + 8], line[row * 9 + 7]) << "row " << row;
        if (line[row * 9 + 8] == BLUE) ++lineRows;
    }
    EXPECT_GT(lineRows, 0);
    // Blinking never brightens the background: green, not light green.
    EXPECT_EQ(Colours(line), (std::set<std::uint32_t>{BLUE, GREEN}));

    // Glyph 65 (a, light magenta on brown) leaves its 9th column blank.
    std::vector<std::uint32_t> letter = CellPixels(screen, SMALL_A, 1);
    for (int row = 0; row < 16; ++row) EXPECT_EQ(letter[row * 9 + 8], BROWN) << "row " << row;
    EXPECT_EQ(Colours(letter), (std::set<std::uint32_t>{BROWN, LIGHT_MAGENTA}));

    // The blinking tile (glyph 240 in 0xF0) shows its glyph: black strokes
    // on light grey, not white.
    EXPECT_EQ(Colours(CellPixels(screen, BLINKING, 1)), (std::set<std::uint32_t>{BLACK, LIGHT_GREY}));

    // The same cells in the playfield picture, one cell to the left and up.
    DecodedPng field = DecodePngFile(Picture("field.png", {"--keys", "b", "--playfield"}));
    ASSERT_EQ(field.width, 576);
    ASSERT_EQ(field.height, 368);
    for (int column : {WALL, BLINKING, NO_TILE, SMALL_A, CIRCLE})
        EXPECT_EQ(CellPixels(field, column - 1, 0), CellPixels(screen, column, 1)) << "column " << column;
}

TEST_F(Render, PngScalesByWholePixels)
{
    DecodedPng plain = DecodePngFile(Picture("one.png"));
    for (int scale : {2, 4}) {
        DecodedPng large = DecodePngFile(Picture("large.png", {"--scale", std::to_string(scale)}));
        ASSERT_EQ(large.width, 720 * scale);
        ASSERT_EQ(large.height, 400 * scale);
        for (int y = 0; y < large.height; y += 7)
            for (int x = 0; x < large.width; x += 5)
                ASSERT_EQ(large.At(x, y), plain.At(x / scale, y / scale)) << x << "," << y;
    }
}

// Debian's ansilove renders the ANSI file, with the hints of its SAUCE
// record, to the PNG's pixels, apart from the cells whose glyphs ANSI
// cannot hold.
TEST_F(Render, AnsRendersLikeThePng)
{
    for (std::vector<std::string> options : {std::vector<std::string>{}, {"--keys", "2bxh"}, {"--playfield"},
                                             {"--level", "2"}}) {
        std::string shown;
        for (const std::string &option : options) shown += option + " ";
        SCOPED_TRACE(shown);
        DecodedPng png = DecodePngFile(Picture("p.png", options));
        Bytes bin = ReadBytes(Picture("p.bin", options));
        fs::path ans = Picture("p.ans", options);
        ToolRun ansilove = Run(ANSILOVE, {"-S", "-q", "-o", Path("p.ans.png"), ans.string()});
        ASSERT_EQ(ansilove.status, 0) << ANSILOVE << ": " << ansilove.err << ansilove.out;
        DecodedPng fromAns = DecodePngFile(directory / "p.ans.png");
        ASSERT_EQ(fromAns.width, png.width);
        ASSERT_EQ(fromAns.height, png.height);
        int columns = png.width / 9, controls = 0;
        for (int y = 0; y < png.height / 16; ++y)
            for (int x = 0; x < columns; ++x) {
                std::uint8_t glyph = bin[2 * (y * columns + x)];
                if (glyph == 9 || glyph == 10 || glyph == 13 || glyph == 26 || glyph == 27) {
                    ++controls;
                    continue;
                }
                ASSERT_EQ(CellPixels(fromAns, x, y), CellPixels(png, x, y)) << "cell " << x << "," << y;
            }
        // The legend's two arrows and the fixture's circle are such cells.
        EXPECT_GE(controls, 1);
    }
}

TEST_F(Render, AnsEndsWithASauceRecord)
{
    for (auto [options, width, height] : {std::tuple{std::vector<std::string>{}, 80, 25},
                                          std::tuple{std::vector<std::string>{"--playfield"}, 64, 23}}) {
        std::string ans = ReadFile(Picture("p.ans", options));
        ASSERT_GT(ans.size(), 129u);
        std::string sauce = ans.substr(ans.size() - 128);
        EXPECT_EQ(ans[ans.size() - 129], '\x1a');
        EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
        auto word = [&](int offset) { return std::uint8_t(sauce[offset]) | std::uint8_t(sauce[offset + 1]) << 8; };
        EXPECT_EQ(std::uint32_t(word(90) | word(92) << 16), ans.size() - 129); // data size
        EXPECT_EQ(sauce[94], 1);                                              // character
        EXPECT_EQ(sauce[95], 1);                                              // ANSI
        EXPECT_EQ(word(96), width);
        EXPECT_EQ(word(98), height);
        EXPECT_EQ(sauce[105] & 0x06, 0x04); // 9-pixel letter spacing
        EXPECT_EQ(sauce[105] & 0x01, 0);    // blink, not iCE colours
        EXPECT_EQ(std::string(sauce.c_str() + 106), "IBM VGA");
        // No byte that ANSI readers take as a control stands as a glyph:
        // without its sequences and final line end, the data is glyphs only.
        std::string data = ans.substr(0, ans.size() - 129);
        ASSERT_TRUE(data.ends_with("\r\n"));
        std::string glyphs = WithoutSequences(data.substr(0, data.size() - 2));
        EXPECT_EQ(glyphs.size(), std::size_t(width * height));
        for (char control : {'\t', '\n', '\r', '\x1a', '\x1b'}) EXPECT_EQ(glyphs.find(control), std::string::npos);
    }
}

// Strips SGR sequences and splits a UTF-8 line into its characters.
std::vector<std::string> TextCells(const std::string &line)
{
    std::string bare = WithoutSequences(line);
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < bare.size();) {
        std::size_t length = (bare[i] & 0x80) == 0 ? 1 : (bare[i] & 0xE0) == 0xC0 ? 2 : 3;
        cells.push_back(bare.substr(i, length));
        i += length;
    }
    return cells;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

TEST_F(Render, TextShowsTheScreenInUtf8WithVgaColours)
{
    ToolRun out = Tool({"render", Path("fixture.lvl"), "-o", "-", "--keys", "b"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(ReadFile(Picture("screen.txt", {"--keys", "b"})), out.out);
    std::vector<std::string> lines = Lines(out.out);
    ASSERT_EQ(lines.size(), 25u);
    for (const std::string &line : lines) {
        EXPECT_EQ(TextCells(line).size(), 80u) << line;
        EXPECT_TRUE(line.ends_with("\x1b[0m")) << line;
    }
    std::vector<std::string> row = TextCells(lines[1]);
    EXPECT_EQ(row[0], "▓");
    EXPECT_EQ(row[WALL], "█");
    EXPECT_EQ(row[BLINKING], "≡");
    EXPECT_EQ(row[NO_TILE], "─");
    EXPECT_EQ(row[SMALL_A], "A");
    EXPECT_EQ(row[CIRCLE], "○");
    // The wall in brown on black; the blinking tile black on light grey, SGR 5.
    EXPECT_NE(lines[1].find("\x1b[0;38;2;170;85;0;48;2;0;0;0m█"), std::string::npos);
    EXPECT_NE(lines[1].find("\x1b[0;38;2;0;0;0;48;2;170;170;170;5m≡"), std::string::npos);

    ToolRun plain = Tool({"render", Path("fixture.lvl"), "-o", "-", "--plain", "--keys", "h"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    lines = Lines(plain.out);
    ASSERT_EQ(lines.size(), 25u);
    row = TextCells(lines[1]);
    // Hidden tiles hidden and X tiles off are black on black: blanks.
    EXPECT_EQ(row[WALL], "█");
    EXPECT_EQ(row[HIDDEN], " ");
    EXPECT_EQ(row[X_TILE], " ");
    // The floor of grid row 6 as small bullets, between the frame's sides.
    row = TextCells(lines[6]);
    EXPECT_EQ(std::count(row.begin() + 1, row.begin() + 65, "∙"), 64);
    EXPECT_NE(lines[0].find("DUZAZIDA"), std::string::npos);
    EXPECT_NE(lines[4].find(" 1 /  3"), std::string::npos);
}

TEST_F(Render, AllWritesEveryLevelAsItsOwnRender)
{
    for (std::string format : {"bin", "png"}) {
        SCOPED_TRACE(format);
        fs::path folder = directory / ("all-" + format) / "made";
        ToolRun run = Tool({"render", Path("fixture.lvl"), "--all", "-o", folder.string(), "--format", format,
                            "--keys", "2h"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{"level-00001." + format, "level-00002." + format,
                                                "level-00003." + format}));
        for (int level = 1; level <= 3; ++level) {
            fs::path one = Picture("one." + format, {"--level", std::to_string(level), "--keys", "2h"});
            EXPECT_EQ(ReadFile(folder / ("level-0000" + std::to_string(level) + "." + format)), ReadFile(one));
        }
    }
}

// A picture that comes again in a run (here a playfield, whose panel
// does not name the level) is made once and its file written for each
// level that shows it: each is the picture of that level made alone, at
// every scale.
TEST_F(Render, AllGivesAPictureThatComesAgainItsOwnFile)
{
    Bytes fixture = FixtureFile(), file;
    for (int level : {0, 2, 0, 1, 0, 2})
        file.insert(file.end(), fixture.begin() + level * LEVEL_RECORD_SIZE,
                    fixture.begin() + (level + 1) * LEVEL_RECORD_SIZE);
    std::ofstream(Path("again.lvl"), std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                                            static_cast<std::streamsize>(file.size()));
    for (std::string scale : {"1", "2"}) {
        SCOPED_TRACE("scale " + scale);
        fs::path folder = directory / ("again-" + scale);
        ToolRun run = Tool({"render", Path("again.lvl"), "--all", "--playfield", "--scale", scale, "-o", folder.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        for (int level = 1; level <= 6; ++level) {
            fs::path one = directory / "one.png";
            ToolRun alone = Tool({"render", Path("again.lvl"), "--level", std::to_string(level), "--playfield",
                                  "--scale", scale, "-o", one.string()});
            ASSERT_EQ(alone.status, 0) << alone.err;
            EXPECT_EQ(ReadFile(folder / ("level-0000" + std::to_string(level) + ".png")), ReadFile(one))
                << "level " << level;
        }
    }
}

// A folder that exists may have any name, also one like a picture's.
TEST_F(Render, AllWritesIntoAnExistingFolderOfAnyName)
{
    fs::create_directory(directory / "pictures.png");
    ToolRun run = Tool({"render", Path("fixture.lvl"), "--all", "-o", Path("pictures.png"), "--format", "bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(directory / "pictures.png" / "level-00003.bin"), 4000u);
}

TEST_F(Render, ReplacesAnOldPictureWhole)
{
    std::ofstream(Path("old.png")) << "an older picture";
    fs::permissions(Path("old.png"), fs::perms(0640));
    Picture("old.png");
    EXPECT_EQ(DecodePngFile(directory / "old.png").width, 720);
    EXPECT_EQ(fs::status(Path("old.png")).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Names(), (std::set<std::string>{"fixture.lvl", "old.png"}));
}

TEST_F(Render, BadRequestsSaySoAndWriteNothing)
{
    std::ofstream(Path("short.lvl")) << std::string(2049, '#');
    std::ofstream(Path("empty.lvl"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    std::string fixture = Path("fixture.lvl"), out = Path("out.png");
    const std::vector<Case> cases = {
        {{"render", fixture, "-o", out, "--level", "0"}, 1, "there is no level 0 in " + fixture + ": its levels are 1 to 3"},
        {{"render", fixture, "-o", out, "--level", "4"}, 1, "there is no level 4 in "},
        {{"render", fixture, "-o", out, "--level", "100000"}, 1, "there is no level 100000 in "},
        {{"render", fixture, "-o", out, "--level", "99999999999999999999"}, 1,
         "there is no level 99999999999999999999 in "},
        {{"render", fixture, "-o", out, "--level", "-1"}, 2, "the level must be a whole number from 1, not '-1'"},
        {{"render", fixture, "-o", out, "--level", "+1"}, 2, "not '+1'"},
        {{"render", fixture, "-o", out, "--level", ""}, 2, "not ''"},
        {{"render", fixture, "-o", out, "--level", "two"}, 2, "whole number"},
        {{"render", fixture, out}, 2, "render needs -o OUT"},
        {{"render", fixture, "-o", directory.string()}, 2, "--all writes every level into a folder"},
        {{"render", fixture, "-o", directory.string(), "--format", "bin"}, 2, "--all writes every level into a folder"},
        {{"render", fixture, "--all", "-o", Path("all.png")}, 2, "named like a picture"},
        {{"render", fixture, "-o", (directory / "." / "fixture.lvl").string(), "--format", "bin"}, 2,
         "is the level file"},
        {{"render", "-", "-o", out}, 2, "must be named"},
        {{"atlas", "-", "-o", Path("dir")}, 2, "must be named"},
        {{"render", fixture, "-o", out, "--keys", "bq"}, 2, "'q' is no view key"},
        {{"render", fixture, "-o", out, "--keys", "b h"}, 2, "' ' is no view key"},
        {{"render", fixture, "-o", out, "--keys", "\u00e9"}, 2, "'\u00e9' is no view key"},
        {{"render", fixture, "-o", out, "--keys", "\x1b[2J"}, 2, "'\\x1B' is no view key"},
        {{"render", fixture, "-o", out, "--keys", "\xc3"}, 2, "'\\xC3' is no view key"},
        {{"render", fixture, "-o", out, "--format", "gif"}, 2, "unknown format 'gif'"},
        {{"render", fixture, "-o", Path("out.gif")}, 2, "cannot tell the format"},
        {{"render", fixture, "-o", Path("out")}, 2, "cannot tell the format"},
        {{"render", fixture, "-o", out, "--scale", "5"}, 2, "scale must be"},
        {{"render", fixture, "-o", Path("out.bin"), "--scale", "2"}, 2, "--scale is for png"},
        {{"render", fixture, "-o", out, "--plain"}, 2, "--plain is for the text form"},
        {{"render", fixture, "-o", "-", "--format", "png"}, 2, "only the text form"},
        {{"render", fixture, "-o", Path("dir"), "--all", "--level", "2"}, 2, "exclude each other"},
        {{"render", fixture}, 2, "-o OUT"},
        {{"render", "-o", out}, 2, "exactly one level file"},
        {{"render", fixture, "-o", out, "--frame"}, 2, "unknown option '--frame'"},
        {{"render", Path("missing.lvl"), "-o", out}, 1, Path("missing.lvl") + ": No such file or directory"},
        {{"render", Path("short.lvl"), "-o", out}, 1, Path("short.lvl") + " is not a valid Zubaq level file!"},
        {{"render", Path("empty.lvl"), "-o", out}, 1, "holds no levels"},
        {{"render", Path("short.lvl"), "--all", "-o", Path("dir")}, 1, "is not a valid Zubaq level file!"},
        {{"atlas", Path("missing.lvl"), "-o", Path("dir")}, 1, ": No such file or directory"},
        {{"atlas", fixture}, 2, "-o DIR"},
    };
    for (const Case &test : cases) {
        std::string shown;
        for (const std::string &argument : test.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        ToolRun run = Tool(test.arguments);
        EXPECT_EQ(run.status, test.status);
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.err.starts_with("duzazida-level: ")) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Names(), (std::set<std::string>{"fixture.lvl", "short.lvl", "empty.lvl"}));
    }
    EXPECT_EQ(ReadBytes(directory / "fixture.lvl"), FixtureFile());
}

// The viewer counts at most 32767 levels; a longer file is drawn as it
// shows it, and the levels past that are not dropped without a word.
TEST_F(Render, LevelsPastTheViewersCountAreNamed)
{
    ASSERT_EQ(truncate(Path("fixture.lvl").c_str(), 32769L * 2048), 0); // sparse: zero records
    ToolRun run = Tool({"render", Path("fixture.lvl"), "-o", Path("last.bin"), "--level", "32767"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "duzazida-level: " + Path("fixture.lvl") +
                           ": warning: the file holds 32769 levels; the viewer shows, and the pictures are made "
                           "of, only the first 32767\n");
    EXPECT_EQ(ReadBytes(directory / "last.bin").size(), 4000u);
    ToolRun past = Tool({"render", Path("fixture.lvl"), "-o", Path("past.bin"), "--level", "32768"});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find(": its levels are 1 to 32767"), std::string::npos) << past.err;
    EXPECT_FALSE(fs::exists(directory / "past.bin"));
}

// A picture named by a symbolic link replaces the link's target and the
// link stays; a device is written into, never replaced by a plain file.
TEST_F(Render, WritesThroughLinksAndIntoDevices)
{
    std::ofstream(Path("target.png")) << "an older picture";
    fs::create_symlink("target.png", Path("link.png"));
    Picture("link.png");
    EXPECT_TRUE(fs::is_symlink(Path("link.png")));
    EXPECT_EQ(DecodePngFile(directory / "target.png").width, 720);

    fs::create_symlink("/dev/null", Path("null.bin"));
    Picture("null.bin");
    EXPECT_TRUE(fs::is_symlink(Path("null.bin")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // /dev/stdout on a pipe leads to a pipe without a path of its own; the
    // shell shows the tool's status and what reached the other end.
    ToolRun piped = Run("/bin/sh", {"-c",
                                    "{ \"$0\" render \"$1\" -o /dev/stdout --format bin; echo \"render $?\" >&2; } | wc -c;"
                                    "{ \"$0\" dump \"$1\" | \"$0\" pack - -o /dev/stdout; echo \"pack $?\" >&2; } | cmp - \"$1\"",
                                    LEVEL_TOOL, Path("fixture.lvl")});
    EXPECT_EQ(piped.out, "4000\n");
    EXPECT_EQ(piped.err, "render 0\npack 0\n");

    fs::create_symlink("nowhere.png", Path("dangling.png"));
    ToolRun run = Tool({"render", Path("fixture.lvl"), "-o", Path("dangling.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
    EXPECT_EQ(Names(), (std::set<std::string>{"fixture.lvl", "target.png", "link.png", "null.bin", "dangling.png"}));
}

// Every page, image and link of an atlas, read back from its files.
TEST_F(Render, AtlasLinksEveryLevelToItsPictures)
{
    // 450 levels: three pages.
    Bytes fixture = FixtureFile(), file;
    for (int copy = 0; copy < 150; ++copy) file.insert(file.end(), fixture.begin(), fixture.end());
    std::ofstream(Path("many.lvl"), std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                                           static_cast<std::streamsize>(file.size()));
    fs::path atlas = directory / "atlas";
    ToolRun run = Tool({"atlas", Path("many.lvl"), "-o", atlas.string()});
    ASSERT_EQ(run.status, 0) << run.err;

    std::set<std::string> pages = {"index.html"}, seen;
    std::set<int> levels;
    while (!pages.empty()) {
        std::string page = *pages.begin();
        pages.erase(pages.begin());
        seen.insert(page);
        std::string html = ReadFile(atlas / page);
        ASSERT_FALSE(html.empty()) << page;
        // The one script is "Go to level"'s, whose field it shows.
        EXPECT_NE(html.find("<form class=\"go\" id=\"go\" hidden>"), std::string::npos) << page;
        EXPECT_NE(html.find("max=\"450\""), std::string::npos) << page;
        std::vector<std::string> targets = AttributeValues(html, "href"), sources = AttributeValues(html, "src");
        targets.insert(targets.end(), sources.begin(), sources.end());
        for (const std::string &target : targets) {
            EXPECT_TRUE(fs::is_regular_file(atlas / target)) << page << " links to " << target;
            if (target.ends_with(".html") && !seen.count(target)) pages.insert(target);
            if (target.ends_with(".png") && page == "index.html") {
                EXPECT_GT(DecodePngFile(atlas / target).width, 0) << target;
            }
        }
        int onPage = 0;
        for (const std::string &id : AttributeValues(html, "id"))
            if (id.starts_with("level-")) {
                levels.insert(std::stoi(id.substr(6)));
                ++onPage;
            }
        EXPECT_LE(onPage, 200) << page;
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(levels.size(), 450u);
    EXPECT_EQ(*levels.rbegin(), 450);

    // Level 2 of every copy holds code 0 in all its cells, as info says.
    std::string first = ReadFile(atlas / "index.html");
    std::size_t second = first.find("<figure id=\"level-2\">");
    ASSERT_NE(second, std::string::npos);
    std::string entry = first.substr(second, first.find("</figure>", second) - second);
    EXPECT_NE(entry.find("<span class=\"unknown\" title=\"without an entry 0 (1472 cells)\">1472 cells with codes "
                         "the game's tables do not know: drawn blinking, with a beep (see <a href=\"tiles.png\">the "
                         "tile chart</a>)</span>"),
              std::string::npos)
        << entry;
    // The full screens are those render makes in each character set; the
    // thumbnail is render's playfield made 288 x 184 by the thumbnail
    // filter, the size the page shows it at.
    ASSERT_EQ(Tool({"render", Path("many.lvl"), "-o", Path("field.bin"), "--level", "401", "--playfield"}).status, 0);
    Bytes field = ReadBytes(Path("field.bin"));
    ASSERT_EQ(field.size(), 2u * 64 * 23);
    CellPicture cells{64, 23, {}};
    for (std::size_t i = 0; i < field.size(); i += 2) cells.cells.push_back({field[i], field[i + 1]});
    std::vector<std::uint8_t> thumbnail;
    std::string error;
    ASSERT_TRUE(PictureThumbnailPng(cells, 288, 184, &thumbnail, &error)) << error;
    EXPECT_TRUE(ReadBytes(atlas / "page-003/level-00401.png") == thumbnail);
    EXPECT_EQ(DecodePngFile(atlas / "page-003/level-00401.png").width, 288);
    EXPECT_NE(first.find("width=\"288\" height=\"184\""), std::string::npos);
    struct Same {
        std::string picture;
        std::vector<std::string> options;
    };
    for (const Same &same : std::vector<Same>{{"page-001/level-00002-set1.png", {"--level", "2"}},
                                              {"page-001/level-00002-set2.png", {"--level", "2", "--keys", "2"}}}) {
        std::vector<std::string> arguments = {"render", Path("many.lvl"), "-o", Path("same.png")};
        arguments.insert(arguments.end(), same.options.begin(), same.options.end());
        ASSERT_EQ(Tool(arguments).status, 0);
        EXPECT_TRUE(ReadFile(atlas / same.picture) == ReadFile(Path("same.png"))) << same.picture;
    }
}

} // namespace
