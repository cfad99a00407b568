// What a paste, a program driving the viewer or a terminal may throw at
// it: thousands of keys at once, each handled in order; floods of bytes
// and answers at the banner and while the full screen starts; sizes far
// past any screen. None of it may drop a key, spin or crash, and Ctrl-C
// still ends the viewer at once with the terminal restored.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

// As the interrupt tests of the long draw allow.
constexpr int PROMPT_END_MS = 3000;
// A paste of thousands of keys is handled key by key, each a redraw.
constexpr int PASTE_MS = 60000;
constexpr int PASTE_LEVELS = 6000;
constexpr const char *RIGHT = "\x1b[C";
constexpr const char *LEFT = "\x1b[D";

std::string Repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// PASTE_LEVELS blank levels, written once.
const std::string &ManyLevelFile()
{
    static const std::string path = [] {
        std::string file = FixtureDirectory() + "/many.lvl";
        WriteLevelFile(file, std::vector<LevelRecord>(PASTE_LEVELS, BlankLevel()));
        return file;
    }();
    return path;
}

// The panel's level line, wider than its two-digit form.
bool OnLevel(TerminalRun &run, int level)
{
    return TrimmedRow(run, 4).ends_with(" " + std::to_string(level) + " / " + std::to_string(PASTE_LEVELS));
}

bool OptionOn(TerminalRun &run, int row)
{
    return OptionValue(run, row).find("ON") != std::string::npos;
}

// The peak memory of the program so far, in KiB; -1 when unknown.
long PeakMemoryKiB(const TerminalRun &run)
{
    std::ifstream status("/proc/" + std::to_string(run.programPid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void ExpectCtrlCEndsAtOnce(TerminalRun &run)
{
    SendBytes(run, "\x03");
    ASSERT_TRUE(WaitForEnd(run, PROMPT_END_MS)) << DescribeScreen(run);
    EXPECT_TRUE(EndedBySignal(run.waitStatus, SIGINT)) << DescribeStatus(run.waitStatus);
    EXPECT_EQ(TerminalLeftovers(run), "");
}

struct PasteCase {
    const char *name;
    std::string keys;
    int level;   // 1-based, as the panel shows it
    bool blink;  // and X tiles, each as the keys leave it
    bool xTiles;
    int status;  // -1: still viewing at the end
};
void PrintTo(const PasteCase &c, std::ostream *out)
{
    *out << c.name;
}


const PasteCase PASTE_CASES[] = {
    {"ThousandsOfRights", Repeated(RIGHT, 5000), 5001, false, false, -1},
    {"RightsThenOptionKeys", Repeated(RIGHT, 4500) + "bxbb", 4501, true, true, -1},
    // The second run of Rights stops at the last level, 6000, with a beep.
    {"RightsLeftsAndADeclinedQuit", Repeated(RIGHT, 3000) + "qn" + Repeated(RIGHT, 3000) + Repeated(LEFT, 500), 5500,
     false, false, -1},
    {"RightsThenTheQuitAndTheLastKey", Repeated(RIGHT, 5000) + "qy ", 0, false, false, 0},
};

class Paste : public testing::TestWithParam<PasteCase> {};

TEST_P(Paste, EveryKeyIsHandledInOrder)
{
    const PasteCase &c = GetParam();
    TerminalRunHandle run = StartViewerAtPicture(ViewerOptions({ManyLevelFile()}));
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    SendBytes(*run, c.keys);
    if (c.status >= 0) {
        ASSERT_TRUE(WaitForEnd(*run, PASTE_MS)) << DescribeScreen(*run);
        EXPECT_TRUE(ExitedWith(run->waitStatus, c.status)) << DescribeStatus(run->waitStatus);
        return;
    }
    ASSERT_TRUE(WaitUntil(*run, [&] {
        return OnLevel(*run, c.level) && OptionOn(*run, BLINKING_ROW) == c.blink &&
               OptionOn(*run, X_TILES_ROW) == c.xTiles;
    }, PASTE_MS)) << DescribeScreen(*run);
    EXPECT_FALSE(run->ended) << DescribeStatus(run->waitStatus);
}

INSTANTIATE_TEST_SUITE_P(HostileInput, Paste, testing::ValuesIn(PASTE_CASES),
                         [](const testing::TestParamInfo<PasteCase> &row) { return row.param.name; });

TEST(HostileInput, CtrlCBehindThousandsOfKeysEndsAtOnce)
{
    TerminalRunHandle run = StartViewerAtPicture(ViewerOptions({ManyLevelFile()}));
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    SendBytes(*run, Repeated(RIGHT, 20000) + "\x03");
    ASSERT_TRUE(WaitForEnd(*run, PROMPT_END_MS)) << DescribeScreen(*run);
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGINT)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

struct StartCase {
    const char *name;
    std::string term;
    std::string atBanner;          // sent at the banner's key wait
    std::string atPaletteQuery;    // typed as the palette query arrives
    bool sigtermAtFullScreen;      // SIGTERM once the full screen is up, else Ctrl-C at the picture
    ViewState state;
    ColourMode mode;
};
void PrintTo(const StartCase &c, std::ostream *out)
{
    *out << c.name;
}


const StartCase START_CASES[] = {
    // The first "b" passes the banner; 1099 toggle blinking on.
    {"PasteAtTheBanner", "xterm-256color", std::string(1100, 'b'), "", false, State(0, true, false, false, 1),
     ColourMode::Palette256},
    // The first answers the palette probe; the rest fill the input that
    // the next probe waits on (column 2: a glyph one cell wide).
    {"HundredsOfCursorReportsAtStartUp", "xterm", " ", Repeated("\x1b[5;2R", 500), false,
     State(0, false, false, false, 1), ColourMode::Eight},
    {"AnUnendedPaletteReport", "xterm", " ", "\x1b]4;255;" + std::string(3000, 'f'), false,
     State(0, false, false, false, 1), ColourMode::Eight},
    {"SigtermWhileAPasteFillsTheInputAtStartUp", "xterm-256color", std::string(1100, 'b'), "", true,
     State(0, false, false, false, 1), ColourMode::Palette256},
};

class HostileStart : public testing::TestWithParam<StartCase> {};

TEST_P(HostileStart, NeverSpins)
{
    const StartCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.environment = {{"TERM", c.term}};
    options.typedAtPaletteQuery = c.atPaletteQuery;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run));
    SendBytes(*run, c.atBanner);
    if (c.sigtermAtFullScreen) {
        // While the start-up probes wait on an input the paste has filled.
        ASSERT_TRUE(WaitUntil(*run, [&] { return run->altScreen; })) << DescribeScreen(*run);
        SignalProgram(*run, SIGTERM);
        ASSERT_TRUE(WaitForEnd(*run, PROMPT_END_MS)) << DescribeScreen(*run);
        EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGTERM)) << DescribeStatus(run->waitStatus);
        EXPECT_EQ(TerminalLeftovers(*run), "");
        return;
    }
    EXPECT_EQ(AwaitPicture(*run, c.state, c.mode), "") << DescribeScreen(*run);
    ExpectCtrlCEndsAtOnce(*run);
}

INSTANTIATE_TEST_SUITE_P(HostileInput, HostileStart, testing::ValuesIn(START_CASES),
                         [](const testing::TestParamInfo<StartCase> &row) { return row.param.name; });

// The screen read back holds the place where the picture stands in any
// terminal larger than the largest it is centred in (400 x 120).
constexpr int SCREEN_ROWS_SEEN = 130;
constexpr int SCREEN_COLUMNS_SEEN = 410;
// Far below what ncurses would keep for a terminal of these sizes.
constexpr long MEMORY_BOUND_KIB = 128 * 1024;

struct SizeCase {
    const char *name;
    int rows;
    int columns;
    bool atTheStart; // else arriving with a window-size signal
    int originColumn;
    int originRow;
};
void PrintTo(const SizeCase &c, std::ostream *out)
{
    *out << c.name;
}


const SizeCase SIZE_CASES[] = {
    {"Rows32767AtTheStart", 32767, 80, true, 0, 47},
    {"Columns40000AtTheStart", 25, 40000, true, 160, 0},
    {"Rows40000Columns40000AtTheStart", 40000, 40000, true, 160, 47},
    {"Rows40000Columns40000DuringARun", 40000, 40000, false, 160, 47},
    {"Columns32767DuringARun", 50, 32767, false, 160, 12},
};

class HugeTerminal : public testing::TestWithParam<SizeCase> {};

TEST_P(HugeTerminal, ShowsThePictureWithinUsualMemory)
{
    const SizeCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.rows = SCREEN_ROWS_SEEN;
    options.columns = SCREEN_COLUMNS_SEEN;
    if (c.atTheStart) {
        options.reportedRows = c.rows;
        options.reportedColumns = c.columns;
    }
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    if (!c.atTheStart) {
        ASSERT_EQ(AwaitPicture(*run, State(0, false, false, false, 1), ColourMode::Palette256, 160, 47), "");
        ForgetAlternateScreen(*run);
        ReportTerminalSize(*run, c.rows, c.columns);
    }
    EXPECT_EQ(AwaitPicture(*run, State(0, false, false, false, 1), ColourMode::Palette256, c.originColumn,
                           c.originRow), "")
        << DescribeScreen(*run);
    long peak = PeakMemoryKiB(*run);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, MEMORY_BOUND_KIB);
    ExpectCtrlCEndsAtOnce(*run);
}

INSTANTIATE_TEST_SUITE_P(HostileInput, HugeTerminal, testing::ValuesIn(SIZE_CASES),
                         [](const testing::TestParamInfo<SizeCase> &row) { return row.param.name; });

} // namespace
