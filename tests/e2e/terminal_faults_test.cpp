// Faults found in use, each in the real viewer: Ctrl-C, the ending signals
// and Ctrl-Z in the middle of a long draw; keys typed during beeps; one
// repaint after fg; --help and --version; Ctrl-S and Ctrl-Q at the banner;
// a terminal that draws ambiguous-width glyphs double wide; a non-UTF-8
// locale; a terminal without colours.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "program/build_facts.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

// Long enough for "the draw would go on for minutes", short enough for
// the slowest machine to end well within it.
constexpr int PROMPT_END_MS = 3000;

// One level of pseudo-random bytes: about 1150 codes without a tile, each
// beeping for 200 ms at every redraw, several minutes in all.
std::string NoiseLevelFile()
{
    std::string path = FixtureDirectory() + "/noise.lvl";
    LevelRecord record;
    std::uint32_t state = 12345;
    for (std::uint8_t &byte : record.bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    WriteLevelFile(path, {record});
    return path;
}

// Three levels with one code without a tile each: every redraw beeps once.
std::string OneBeepLevelFile()
{
    std::string path = FixtureDirectory() + "/one-beep.lvl";
    std::vector<LevelRecord> levels(3, BlankLevel());
    for (LevelRecord &level : levels) SetTile(level, 5, 5, 1);
    WriteLevelFile(path, levels);
    return path;
}

TerminalRunHandle StartInLongDraw()
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions({NoiseLevelFile()}));
    if (PassBanner(*run)) WaitUntil(*run, [&] { return run->bells >= 2; });
    return run;
}

const SignalCase INTERRUPT_CASES[] = {
    {"CtrlCTyped", true, SIGINT},
    {"Sigint", false, SIGINT},
    {"Sigterm", false, SIGTERM},
    {"Sighup", false, SIGHUP},
};

class LongDraw : public testing::TestWithParam<SignalCase> {};

TEST_P(LongDraw, EndsAtOnceWithTheTerminalRestored)
{
    const SignalCase &c = GetParam();
    TerminalRunHandle run = StartInLongDraw();
    ASSERT_GE(run->bells, 2) << DescribeScreen(*run);
    BringSignal(*run, c.typed, c.signal);
    ASSERT_TRUE(WaitForEnd(*run, PROMPT_END_MS)) << "still drawing: " << run->bells << " beeps";
    EXPECT_TRUE(EndedBySignal(run->waitStatus, c.signal)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(TerminalFaults, LongDraw, testing::ValuesIn(INTERRUPT_CASES),
                         [](const testing::TestParamInfo<SignalCase> &row) { return row.param.name; });

// A flood of keys (a paste, a held key) typed into a long draw: the
// Ctrl-C after them is still seen at once.
TEST(TerminalFaults, CtrlCAfterAFloodOfKeysEndsALongDrawAtOnce)
{
    TerminalRunHandle run = StartInLongDraw();
    ASSERT_GE(run->bells, 2) << DescribeScreen(*run);
    SendBytes(*run, std::string(4300, 'b') + "\x03");
    ASSERT_TRUE(WaitForEnd(*run, PROMPT_END_MS)) << "still drawing: " << run->bells << " beeps";
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGINT)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

TEST(TerminalFaults, CtrlZStopsALongDrawAtOnceAndCtrlCEndsItAfterFg)
{
    TerminalRunHandle run = StartInLongDraw();
    ASSERT_GE(run->bells, 2) << DescribeScreen(*run);
    SendBytes(*run, "\x1a");
    ASSERT_TRUE(WaitForStop(*run, PROMPT_END_MS)) << "still drawing: " << run->bells << " beeps";
    EXPECT_EQ(AwaitNoLeftovers(*run), "");
    ForegroundProgram(*run);
    int bells = run->bells;
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->bells > bells; })) << "the draw does not go on";
    SendBytes(*run, "\x03");
    ASSERT_TRUE(WaitForEnd(*run, PROMPT_END_MS));
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGINT)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

// Right three times from the first of three levels, then Left, typed while
// the redraws beep: in order that is level 3 (one beep at the end), then
// level 2. Any other order ends elsewhere or beeps otherwise.
TEST(TerminalFaults, KeysTypedDuringBeepsKeepTheirOrder)
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions({OneBeepLevelFile()}));
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->bells >= 1; })) << DescribeScreen(*run);
    for (VTermKey key : {VTERM_KEY_RIGHT, VTERM_KEY_RIGHT, VTERM_KEY_RIGHT, VTERM_KEY_LEFT}) PressKey(*run, key);
    // The first picture's beep, one per redraw (four), and the end's.
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->bells >= 6 && LevelLine(*run) == " 2 /  3"; }))
        << run->bells << " beeps\n" << DescribeScreen(*run);
    EXPECT_FALSE(WaitUntil(*run, [&] { return run->bells > 6; }, 500)) << run->bells << " beeps";
}

// Esc typed during a beep, then Y well after ESCDELAY: Esc and Y, which
// confirm a quit, not Alt-Y (nothing), though both bytes wait together
// until the beep is over.
TEST(TerminalFaults, ALoneEscTypedDuringABeepStaysEsc)
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions({OneBeepLevelFile()}));
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->bells >= 1 && LevelLine(*run) == " 1 /  3"; }))
        << DescribeScreen(*run);
    WaitUntil(*run, [] { return false; }, 300); // the first beep is over
    PressKey(*run, VTERM_KEY_RIGHT);
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->bells >= 2; })) << DescribeScreen(*run);
    SendBytes(*run, "\x1b");
    WaitUntil(*run, [] { return false; }, 80);
    TypeCharacter(*run, U'y');
    EXPECT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && ScreenContains(*run, BANNER_LINE); }))
        << DescribeScreen(*run);
}

struct EscDelayCase {
    const char *name;
    const char *value;
    bool escIsAlone; // Esc, then Y 150 ms later, is Esc and Y (a quit), not Alt-Y
};

// ESCDELAY in milliseconds: a positive number, as large as a wait can be;
// anything else leaves the default of 25 ms.
const EscDelayCase ESC_DELAY_CASES[] = {
    {"Default", nullptr, true},
    {"Short", "40", true},
    {"Long", "2000", false},
    {"PastAnyInt", "99999999999999999999", false},
    {"NotANumber", "abc", true},
    {"TrailingJunk", "2000ms", true},
    {"Negative", "-2000", true},
    {"Zero", "0", true},
};

class EscDelay : public testing::TestWithParam<EscDelayCase> {};

TEST_P(EscDelay, DecidesWhenALoneEscIsEsc)
{
    const EscDelayCase &c = GetParam();
    RunOptions options = ViewerOptions();
    if (c.value != nullptr) options.environment.push_back({"ESCDELAY", std::string(c.value)});
    TerminalRunHandle run = StartViewerAtPicture(options);
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    SendBytes(*run, "\x1b");
    WaitUntil(*run, [] { return false; }, 150);
    TypeCharacter(*run, U'y');
    bool quit = WaitUntil(*run, [&] { return !run->altScreen && ScreenContains(*run, BANNER_LINE); }, 1000);
    EXPECT_EQ(quit, c.escIsAlone) << DescribeScreen(*run);
    EXPECT_FALSE(run->ended) << DescribeStatus(run->waitStatus);
}

INSTANTIATE_TEST_SUITE_P(TerminalFaults, EscDelay, testing::ValuesIn(ESC_DELAY_CASES),
                         [](const testing::TestParamInfo<EscDelayCase> &row) { return row.param.name; });

// The handler of the continue signal and the stop's own return both used to
// repaint: the picture must come back with one full repaint.
TEST(TerminalFaults, FgRepaintsTheScreenOnce)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    SendBytes(*run, "\x1a");
    ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
    ASSERT_EQ(AwaitNoLeftovers(*run), "");
    std::size_t mark = run->received.size();
    ForgetAlternateScreen(*run);
    ForegroundProgram(*run);
    ASSERT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
    WaitUntil(*run, [] { return false; }, 500); // room for a second repaint to show
    const std::string clear = "\x1b[H\x1b[2J"; // xterm-256color's clear
    int repaints = 0;
    for (std::size_t at = run->received.find(clear, mark); at != std::string::npos;
         at = run->received.find(clear, at + 1))
        ++repaints;
    EXPECT_EQ(repaints, 1);
}

struct InformationCase {
    const char *name;
    std::vector<std::string> arguments;
    std::vector<std::string> expectedPieces;
};

const InformationCase INFORMATION_CASES[] = {
    {"Help", {"--help"}, {"Usage: duzazida FILE [--level N]", "Left, Right", "Ctrl-C", "The manual: man -l "}},
    {"ShortHelp", {"-h"}, {"Usage: duzazida FILE [--level N]"}},
    {"HelpAfterTheFile", {"levels.lvl", "--level", "2", "--help"}, {"Usage: duzazida FILE [--level N]"}},
    {"Version", {"--version"}, {"duzazida " DUZAZIDA_VERSION "\n"}},
    {"VersionAfterAnOption", {"--sound", "off", "--version"}, {"duzazida " DUZAZIDA_VERSION "\n"}},
};

class Information : public testing::TestWithParam<InformationCase> {};

// At once, without a banner or a key wait, and without needing a terminal.
TEST_P(Information, OnStandardOutputWithStatusZero)
{
    const InformationCase &c = GetParam();
    RunOptions options = ViewerOptions(c.arguments);
    DetachedResult result = RunWithoutTerminal(options);
    ASSERT_TRUE(result.ended);
    EXPECT_TRUE(ExitedWith(result.waitStatus, 0)) << DescribeStatus(result.waitStatus);
    for (const std::string &piece : c.expectedPieces)
        EXPECT_NE(result.standardOutput.find(piece), std::string::npos) << result.standardOutput;
    EXPECT_EQ(result.standardOutput.find(BANNER_LINE), std::string::npos);
    EXPECT_EQ(result.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(TerminalFaults, Information, testing::ValuesIn(INFORMATION_CASES),
                         [](const testing::TestParamInfo<InformationCase> &row) { return row.param.name; });

TEST(TerminalFaults, APathSpellingOfDashDashHelpIsAFileName)
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions({"./--help"}));
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    EXPECT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, "Can't find ./--help!"); })) << DescribeScreen(*run);
}

// With IXON left on, the kernel takes these as flow control: the key wait
// never ends and the output stays stopped.
TEST(TerminalFaults, CtrlSAndCtrlQAtTheBannerAreKeys)
{
    for (const char *key : {"\x13", "\x11"}) {
        TerminalRunHandle run = StartInTerminal(ViewerOptions());
        ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); })) << DescribeScreen(*run);
        ASSERT_TRUE(WaitForKeyModes(*run));
        SendBytes(*run, key);
        EXPECT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << "key " << int(key[0]) << DescribeScreen(*run);
    }
}

// A terminal that answers the width probe with two cells: ambiguous-width
// glyphs get their one-cell stand-ins, so the frame and the panel stand.
TEST(TerminalFaults, DoubleWidthAmbiguousGlyphsGetOneCellStandIns)
{
    RunOptions options = ViewerOptions();
    options.ambiguousWide = true;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return RowText(*run, 0, 69, 8) == "DUZAZIDA"; })) << DescribeScreen(*run);
    EXPECT_GE(run->positionReports, 1);
    const std::pair<int, char32_t> cells[] = {
        {0, U'#'},                         // the frame's dark shade
        {SampleColumn('.'), U'.'},         // the floor's bullet operator
        {SampleColumn('3'), U'O'},         // Omega
        {SampleColumn('\\'), U'%'},        // the medium shade
        {SampleColumn('/'), U'\u2591'},    // the light shade is one cell everywhere
        {SampleColumn('P'), U'\u263A'},    // so is the smiling face
    };
    ASSERT_TRUE(WaitUntil(*run, [&] { return CellAt(*run, 65, 24).character == U'#'; })) << DescribeScreen(*run);
    EXPECT_EQ(CellAt(*run, 0, 0).character, U'#') << DescribeScreen(*run);
    for (auto [column, glyph] : cells)
        EXPECT_EQ(CellAt(*run, column, column == 0 ? 0 : 1).character, glyph) << "column " << column;
    EXPECT_EQ(CellAt(*run, 73, 19).character, U'<');
    EXPECT_EQ(CellAt(*run, 76, 19).character, U'>');
}

// In the C locale: line drawing where the terminal has it, ASCII
// otherwise, no other glyph as a small letter (the A tiles' tau, the K
// tiles' i with circumflex, the Z tiles' f with hook), the full block a
// blank in its colour.
TEST(TerminalFaults, ANonUtf8LocaleShowsLineDrawingAndAsciiStandIns)
{
    RunOptions options = ViewerOptions();
    options.environment.push_back({"LC_ALL", "C"});
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return CellAt(*run, 0, 0).character == U'#' && RowText(*run, 24, 67, 4) == "Quit"; }))
        << DescribeScreen(*run);
    const std::pair<std::uint8_t, char32_t> cells[] = {
        {'/', U':'},       // light shade
        {'\\', U'\u2592'}, // medium shade: the terminal's checkerboard
        {';', U'#'},       // dark shade
        {'.', U'\u00B7'},  // the floor: the terminal's bullet
        {'P', U'@'},       // smiling face
        {'C', U'*'},       // sun
        {'T', U'^'},       // up arrow
        {'U', U'^'},       // intersection, not an n
        {'3', U'O'},       // Omega
        {'A', U'T'},       // tau
        {'K', U'I'},       // i with circumflex
        {'Z', U'F'},       // f with hook
    };
    for (auto [code, glyph] : cells)
        EXPECT_EQ(CellAt(*run, SampleColumn(code), 1).character, glyph) << "tile code " << int(code);
    Cell block = CellAt(*run, SampleColumn('#'), 1);
    EXPECT_TRUE(block.character == 0 || block.character == U' ') << DescribeCell(block);
    EXPECT_EQ(ColourText(block.background), ExpectedBackground(6, ColourMode::Palette256));
}

// Without colours (vt100) reverse video marks every cell whose background
// is not black, and only those.
TEST(TerminalFaults, WithoutColoursReverseVideoMarksTheCells)
{
    RunOptions options = ViewerOptions();
    options.environment.push_back({"TERM", "vt100"});
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return RowText(*run, 24, 67, 4) == "Quit"; })) << DescribeScreen(*run);
    const struct {
        int column, row;
        bool reverse;
    } cells[] = {
        {0, 0, true},                  // frame, 0x2C
        {70, 5, true},                 // panel background, 0x10
        {SampleColumn('C'), 1, true},  // 0x4E
        {SampleColumn('*'), 1, false}, // 0x0F
        {10, 10, false},               // blank playfield, 0x00
        {SampleColumn('#'), 1, true},  // the full block, 0x06: a solid cell
    };
    for (const auto &cell : cells)
        EXPECT_EQ(CellAt(*run, cell.column, cell.row).reverse, cell.reverse) << cell.column << "," << cell.row;
}

} // namespace
