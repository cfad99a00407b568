// The cells around the picture in pixels are the VGA's black, also where
// the text presenter's black is not (in direct colour it is 0x000008, as
// the colour values below 8 stand for the user's palette there).
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/graphics_terminal.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

struct BackgroundCase {
    const char *name;
    ImageProtocol protocol;
    const char *term;
    const char *colourTerm; // COLORTERM
};

const BackgroundCase BACKGROUND_CASES[] = {
    {"KittyDirectColour", ImageProtocol::Kitty, "xterm-kitty", "truecolor"},
    {"SixelDirectColour", ImageProtocol::Sixel, "xterm", "truecolor"},
};

class PixelBackground : public testing::TestWithParam<BackgroundCase> {};

// Where a cell's background is not black, the first such cell.
std::string NotBlack(TerminalRun &run)
{
    for (int row = 0; row < run.rows; ++row)
        for (int column = 0; column < run.columns; ++column) {
            Cell cell = CellAt(run, column, row);
            std::string background = ColourText(cell.background);
            if (background != "rgb #000000" && background != IndexColour(16))
                return std::to_string(column) + "," + std::to_string(row) + ": " + DescribeCell(cell);
        }
    return "";
}

TEST_P(PixelBackground, IsTheVgaBlack)
{
    const BackgroundCase &c = GetParam();
    RunOptions options = ViewerOptions();
    // Rows and columns of cells beside the picture.
    options.rows = 30;
    options.columns = 90;
    options.graphics = {c.protocol, 9, 20, true, true, "", 0};
    options.environment.push_back({"TERM", std::string(c.term)});
    options.environment.push_back({"COLORTERM", std::string(c.colourTerm)});
    options.dropEmptyColourSpace = true;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return CountGraphics(*run).commands > 0; })) << DescribeScreen(*run);
    EXPECT_TRUE(WaitUntil(*run, [&] { return NotBlack(*run).empty(); })) << NotBlack(*run);
    // After a full repaint too.
    ResizeTerminal(*run, 32, 92);
    int before = CountGraphics(*run).commands;
    ASSERT_TRUE(WaitUntil(*run, [&] { return CountGraphics(*run).commands > before; })) << DescribeScreen(*run);
    EXPECT_TRUE(WaitUntil(*run, [&] { return NotBlack(*run).empty(); })) << NotBlack(*run);
}

INSTANTIATE_TEST_SUITE_P(Graphics, PixelBackground, testing::ValuesIn(BACKGROUND_CASES),
                         [](const testing::TestParamInfo<BackgroundCase> &row) { return row.param.name; });

} // namespace
