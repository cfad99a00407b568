// The first picture as a terminal shows it: every cell's glyph and colours
// in each kind of colour support, the device's own blinking, and the
// picture centred in a larger terminal.
#include <gtest/gtest.h>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

struct ColourCase {
    const char *name;
    const char *term;
    const char *colourTerm; // null: unset
    ColourMode mode;
    bool answersPalette = false; // the terminal answers for colour 255
    int paletteQueries = 0;      // how often the viewer should ask
};

const ColourCase COLOUR_CASES[] = {
    {"Palette256", "xterm-256color", nullptr, ColourMode::Palette256},
    {"Sixteen", "xterm-16color", nullptr, ColourMode::Sixteen},
    // Terminfo names 8 colours; the terminal is asked whether it has 256.
    {"EightXterm", "xterm", nullptr, ColourMode::Eight, false, 1},
    {"EightXtermAnswering", "xterm", nullptr, ColourMode::Palette256, true, 1},
    {"EightMltermAnswering", "mlterm", nullptr, ColourMode::Palette256, true, 1},
    // The Linux console has no alternate screen; the picture is the same.
    // Terminfo knows no 256-colour entry for it, so it is not asked.
    {"EightLinuxConsole", "linux", nullptr, ColourMode::Eight, true, 0},
    {"DirectByColorterm", "xterm-256color", "truecolor", ColourMode::Direct},
    {"DirectByColorterm24bit", "xterm-256color", "24bit", ColourMode::Direct},
    {"DirectTerminfoEntry", "xterm-direct", "truecolor", ColourMode::Direct},
};

class ColourMapping : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourMapping, EveryCellOfTheStartPicture)
{
    const ColourCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.environment = {{"TERM", c.term}};
    if (c.colourTerm != nullptr) options.environment.push_back({"COLORTERM", c.colourTerm});
    options.dropEmptyColourSpace = c.mode == ColourMode::Direct;
    options.answersPalette = c.answersPalette;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    // The Linux console has no alternate screen: wait for the frame only.
    ASSERT_TRUE(WaitUntil(*run, [&] {
        return CellAt(*run, 65, 24).character == U'\u2593' && RowText(*run, 0, 69, 8) == "DUZAZIDA";
    })) << DescribeScreen(*run);
    if (c.mode == ColourMode::Direct) {
        ASSERT_NE(run->received.find("8:2:"), std::string::npos) << "no direct colour was sent";
    }
    EXPECT_EQ(AwaitPicture(*run, ViewState{}, c.mode), "") << DescribeScreen(*run);
    EXPECT_FALSE(run->cursorVisible);
    EXPECT_EQ(run->bells, 0);
    EXPECT_EQ(run->paletteQueries, c.paletteQueries);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ColourMapping, testing::ValuesIn(COLOUR_CASES),
                         [](const testing::TestParamInfo<ColourCase> &row) { return row.param.name; });

// A key typed while the viewer waits for the terminal's answer (or for the
// report that tells it none is coming) is kept, not taken for the answer.
TEST(PaletteQuery, KeysTypedMeanwhileAreKept)
{
    for (bool answers : {true, false}) {
        RunOptions options = ViewerOptions();
        options.environment = {{"TERM", "xterm"}};
        options.answersPalette = answers;
        options.typedAtPaletteQuery = "x";
        TerminalRunHandle run = StartViewerAtPicture(options);
        ASSERT_EQ(run->paletteQueries, 1) << DescribeScreen(*run);
        ViewState state;
        state.xTiles = true;
        EXPECT_EQ(AwaitPicture(*run, state, answers ? ColourMode::Palette256 : ColourMode::Eight), "")
            << (answers ? "answering" : "silent") << "\n" << DescribeScreen(*run);
    }
}

// An answer that comes after the viewer stopped waiting (a slow link) is
// not read as keys: its "2" would switch to character set 2. The picture
// keeps 8 colours, and the X key typed after the answer is the only key.
TEST(PaletteQuery, ALateAnswerIsNotTakenForKeys)
{
    RunOptions options = ViewerOptions();
    options.environment = {{"TERM", "xterm"}};
    options.answersPalette = true;
    options.paletteAnswerDelayMs = 3000; // longer than the viewer waits
    TerminalRunHandle run = StartViewerAtPicture(options);
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->lateAnswerSent; })) << DescribeScreen(*run);
    TypeCharacter(*run, U'x');
    ViewState state;
    state.xTiles = true;
    EXPECT_EQ(AwaitPicture(*run, state, ColourMode::Eight), "") << DescribeScreen(*run);
}

} // namespace


namespace {

enum class Phase { Shown, Hidden, Other };

// A blinking cell shows its glyph or vanishes into its background: the
// glyph stays in the cell, in the background colour.
Phase BlinkPhase(const Cell &cell, char32_t glyph, int pcForeground, int pcBackground)
{
    if (!ColourMatches(cell.background, pcBackground, ColourMode::Palette256)) return Phase::Other;
    if (cell.character != glyph) return Phase::Other;
    if (ColourMatches(cell.foreground, pcForeground, ColourMode::Palette256)) return Phase::Shown;
    if (ColourMatches(cell.foreground, pcBackground, ColourMode::Palette256)) return Phase::Hidden;
    return Phase::Other;
}

} // namespace

TEST(Picture, BlinkingCellsVanishTogetherWhileOthersStay)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    TypeCharacter(*run, U'b');
    ASSERT_TRUE(WaitUntil(*run, [&] { return OptionValue(*run, BLINKING_ROW) == "  ON   "; })) << DescribeScreen(*run);

    // L: glyph 240 on attribute F0 (black on light grey, blinking);
    // R: glyph 176 on 99 (light blue on blue, blinking); # stays.
    const int lColumn = SampleColumn('L');
    const int rColumn = SampleColumn('R');
    const int steadyColumn = SampleColumn('#');
    const std::string steady = DescribeCell(CellAt(*run, steadyColumn, 1));
    const std::string frame = DescribeCell(CellAt(*run, 0, 0));
    int shown = 0;
    int hidden = 0;
    int samples = 0;
    // About three blink periods, sampled far more often than the phase changes.
    const long start = MonotonicMs();
    for (int i = 0; MonotonicMs() - start < 1500; ++i) {
        Pump(*run, 40);
        Phase l = BlinkPhase(CellAt(*run, lColumn, 1), U'\u2261', 0, 7);
        Phase r = BlinkPhase(CellAt(*run, rColumn, 1), U'\u2591', 9, 1);
        ASSERT_NE(l, Phase::Other) << DescribeCell(CellAt(*run, lColumn, 1));
        ASSERT_NE(r, Phase::Other) << DescribeCell(CellAt(*run, rColumn, 1));
        EXPECT_EQ(l, r) << "sample " << i << ": the blinking cells are out of step";
        EXPECT_EQ(DescribeCell(CellAt(*run, steadyColumn, 1)), steady) << "sample " << i;
        EXPECT_EQ(DescribeCell(CellAt(*run, 0, 0)), frame) << "sample " << i;
        (l == Phase::Shown ? shown : hidden) += 1;
        ++samples;
    }
    EXPECT_GT(shown, 0) << "the blinking cells never showed their glyphs in " << samples << " samples";
    EXPECT_GT(hidden, 0) << "the blinking cells never vanished in " << samples << " samples";
}

TEST(Picture, StandsCentredInALargerTerminal)
{
    RunOptions options = ViewerOptions();
    options.rows = 30;
    options.columns = 100;
    TerminalRunHandle run = StartViewerAtPicture(options);
    // (100 - 80) / 2 = 10 columns and (30 - 25) / 2 = 2 rows of margin.
    ASSERT_TRUE(PictureShown(*run, 10, 2)) << DescribeScreen(*run);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}, ColourMode::Palette256, 10, 2), "") << DescribeScreen(*run);
    for (int row = 0; row < 30; ++row) {
        for (int column = 0; column < 100; ++column) {
            bool inside = row >= 2 && row < 27 && column >= 10 && column < 90;
            char32_t character = CellAt(*run, column, row).character;
            if (!inside) {
                EXPECT_TRUE(character == 0 || character == U' ') << "margin cell " << column << "," << row;
            }
        }
    }
}
