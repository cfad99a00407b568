// What the viewer is not given: a file size (ulimit -f). What the pixels are not given: a cell or text area that no display can
// be (from the terminal's answers or the kernel's window size) and memory
// that cannot be had both leave the screen drawn as text, the run going on
// as ever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/graphics_terminal.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

struct CellCase {
    const char *name;
    int cellWidth, cellHeight; // as the terminal says
    bool kernelPixels;         // in the kernel's window size, else only in the answers
    bool pixels;               // drawn in pixels, else as text
};

const CellCase CELL_CASES[] = {
    {"Zero", 0, 0, false, false},
    // xterm's smallest font: a picture as large as fits, small as it is.
    {"One", 1, 1, false, true},
    {"FiveThousand", 5000, 5000, false, false},
    {"NinetyNineThousand", 99999, 99999, false, false},
    {"Negative", -9, -9, false, false},
    // 80 x 800 = 64000 px across: no display is that wide.
    {"KernelSaysTooWide", 800, 20, true, false},
    {"KernelSaysTooTall", 9, 800, true, false},
    {"Usual", 9, 20, true, true},
};

class CellSize : public testing::TestWithParam<CellCase> {};


TEST_P(CellSize, PixelsOnlyWhereADisplayCanBeThatLarge)
{
    const CellCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.graphics = {ImageProtocol::Kitty, c.cellWidth, c.cellHeight, c.kernelPixels, true, "", 0};
    options.environment.push_back({"DUZAZIDA_GRAPHICS", std::string("kitty")});
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    if (c.pixels) {
        ASSERT_TRUE(WaitUntil(*run, [&] { return CountGraphics(*run).commands > 0; })) << DescribeScreen(*run);
        EXPECT_FALSE(PictureShown(*run));
    } else {
        ASSERT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
        PressKey(*run, VTERM_KEY_RIGHT);
        ViewState second;
        second.level = 1;
        EXPECT_EQ(AwaitPicture(*run, second), "") << DescribeScreen(*run);
        EXPECT_EQ(CountGraphics(*run).commands, 0);
    }
    EXPECT_TRUE(QuitAndPassTheBanner(*run)) << DescribeScreen(*run) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(GraphicsLimits, CellSize, testing::ValuesIn(CELL_CASES),
                         [](const testing::TestParamInfo<CellCase> &row) { return row.param.name; });

// The viewer under an address-space limit too small for its picture in
// pixels, however large the text area: the picture as text, all keys
// working, and a quit as ever.
struct MemoryCase {
    const char *name;
    ImageProtocol protocol;
    const char *graphics;
    int limitKb; // ulimit -v
};

const MemoryCase MEMORY_CASES[] = {
    {"Kitty40MB", ImageProtocol::Kitty, "kitty", 40000},
    {"Sixel60MB", ImageProtocol::Sixel, "sixel", 60000},
};

class MemoryLimit : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryLimit, TakesThePictureAsText)
{
    if (std::getenv("ASAN_OPTIONS") != nullptr)
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
    const MemoryCase &c = GetParam();
    RunOptions options = ViewerOptions();
    // 3200 x 1760 pixels: a picture of 2880 x 1600.
    options.columns = 160;
    options.rows = 40;
    options.graphics = {c.protocol, 20, 44, true, true, "", 0};
    options.environment.push_back({"DUZAZIDA_GRAPHICS", std::string(c.graphics)});
    options.program = "/bin/sh";
    options.arguments = {"-c", "ulimit -v " + std::to_string(c.limitKb) + " && exec \"$0\" levels.lvl", ViewerPath()};
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    // Centred in the 160 x 40 cells.
    ASSERT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 40, 7), "") << DescribeScreen(*run);
    PressKey(*run, VTERM_KEY_RIGHT);
    ViewState second;
    second.level = 1;
    EXPECT_EQ(AwaitPicture(*run, second, ColourMode::Palette256, 40, 7), "") << DescribeScreen(*run);
    EXPECT_TRUE(QuitAndPassTheBanner(*run)) << DescribeScreen(*run) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(GraphicsLimits, MemoryLimit, testing::ValuesIn(MEMORY_CASES),
                         [](const testing::TestParamInfo<MemoryCase> &row) { return row.param.name; });

// ulimit -f: the viewer writes no file, so a limit on a file's size, 4 KB
// or none at all, changes nothing of a run (a full repaint of the text is
// over 4 KB).
struct FileSizeCase {
    const char *name;
    const char *graphics;
    ImageProtocol protocol;
    const char *limit; // ulimit -f, in blocks of 1 KB
};

const FileSizeCase FILE_SIZE_CASES[] = {
    {"TextAt4KB", "text", ImageProtocol::None, "4"},
    {"TextAtNothing", "text", ImageProtocol::None, "0"},
};

class FileSizeLimit : public testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, ChangesNothing)
{
    const FileSizeCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.graphics.protocol = c.protocol;
    options.environment.push_back({"DUZAZIDA_GRAPHICS", std::string(c.graphics)});
    options.program = "/bin/sh";
    options.arguments = {"-c", std::string("ulimit -f ") + c.limit + " && exec \"$0\" levels.lvl", ViewerPath()};
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    if (c.protocol == ImageProtocol::None) {
        ASSERT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
    } else {
        ASSERT_TRUE(WaitUntil(*run, [&] { return CountGraphics(*run).commands > 0; })) << DescribeScreen(*run);
    }
    for (int step = 0; step < 2; ++step) PressKey(*run, VTERM_KEY_RIGHT);
    TypeCharacter(*run, U'2');
    if (c.protocol == ImageProtocol::None) {
        ViewState last;
        last.level = 2;
        last.charSet = 2;
        EXPECT_EQ(AwaitPicture(*run, last), "") << DescribeScreen(*run);
    }
    EXPECT_TRUE(QuitAndPassTheBanner(*run)) << DescribeScreen(*run) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(GraphicsLimits, FileSizeLimit, testing::ValuesIn(FILE_SIZE_CASES),
                         [](const testing::TestParamInfo<FileSizeCase> &row) { return row.param.name; });

} // namespace
