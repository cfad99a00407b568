// Measures the viewer as a terminal sees it: the real binary on a
// pseudo-terminal, the user played from the other side, through the
// end-to-end tests' harness (tests/e2e/terminal_harness.h), whose stand-in
// shell gives the viewer job control as at a real prompt.
//
// A session starts the viewer on a three-level fixture, passes the banner,
// then takes steps: a key (or a signal) is sent and the bytes that come back
// are counted until the screen settles, that is until the expected text is
// on the screen and then nothing more arrives for QUIET_MS. Steps on the
// level with blinking tiles instead run inside one blink phase of the
// viewer (the phase follows CLOCK_MONOTONIC, which this process shares), so
// that blink traffic is measured apart from what a key costs. The
// harness's libvterm screen tells how many cells each step really changed.
//
// Start-up runs time the first picture on a 1-level and on a 32767-level
// file. Interruption runs start the viewer on a level of random bytes,
// whose first picture beeps for minutes, and time Ctrl-C and SIGTERM to
// the end of the process, and Ctrl-Z to the bytes that give the terminal
// back before the viewer stops. Two more interruption runs time the end on
// the three-level fixture: Ctrl-C typed
// behind 3000 option keys (a paste of "12"), and SIGTERM while nothing
// reads the terminal (the viewer kept drawing by window-size signals until
// the terminal is full). Machines are shared and noisy: every figure is
// the median over repeated runs, and nothing here decides pass or fail but
// the table.
//
// Usage: duzazida_bench [VIEWER] [--sessions N] [--starts N] [--interrupts N] [--verbose]
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "tests/e2e/terminal_harness.h"

#ifndef DUZAZIDA_VIEWER
#define DUZAZIDA_VIEWER "duzazida"
#endif

namespace {

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
constexpr int GRID_OFFSET = 23;
constexpr int ROW_STRIDE = 78;
constexpr int GRID_ROWS = 23;
constexpr int GRID_COLUMNS = 64;
constexpr int MAX_LEVELS = 32767;
// The viewer blinks at each multiple of this many milliseconds of
// CLOCK_MONOTONIC; glyphs show in even phases.
constexpr long BLINK_HALF_PERIOD_MS = 267;
// Margins inside a blink phase: the step starts this long after the phase
// begins and its bytes are counted until this long before it ends.
constexpr long PHASE_MARGIN_MS = 15;
constexpr int QUIET_MS = 300;
constexpr int STEP_TIMEOUT_MS = 5000;
constexpr int PROMPT_WAIT_MS = 2000;
// The quit prompt repaints ten times a second while no key comes.
constexpr int PROMPT_REPAINT_MS = 100;
// What one changed cell alone costs on this terminal: a cursor move, the
// colours and the glyph.
constexpr double ISOLATED_CELL_BYTES = 50;

constexpr const char *BANNER_PROMPT = "Press any key to continue.";
constexpr const char *QUIT_PROMPT = "Are you sure";
constexpr const char *RIGHT_KEY = "\x1b[C";
constexpr const char *LEFT_KEY = "\x1b[D";

bool verbose = false;

long long NowUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

long NowMs()
{
    return static_cast<long>(NowUs() / 1000);
}

[[noreturn]] void Fail(const std::string &reason)
{
    std::fprintf(stderr, "duzazida_bench: %s\n", reason.c_str());
    std::exit(2);
}

// ---------------------------------------------------------------------------
// Fixtures

using Grid = std::vector<std::string>; // GRID_ROWS rows of GRID_COLUMNS tile codes

Grid BlankGrid()
{
    return Grid(GRID_ROWS, std::string(GRID_COLUMNS, ' '));
}

// 1-based row and column, as the record layout counts them.
void Fill(Grid &grid, int row, int firstColumn, int lastColumn, char code)
{
    for (int column = firstColumn; column <= lastColumn; ++column) grid[row - 1][column - 1] = code;
}

// Level 1: walls ('X') and X tiles ('-', '@'), nothing that blinks.
Grid WallsAndXTiles()
{
    Grid grid = BlankGrid();
    for (int row : {5, 10, 15, 20}) Fill(grid, row, 1, GRID_COLUMNS, 'X');
    Fill(grid, 3, 10, 29, '-');
    Fill(grid, 12, 10, 19, '@');
    return grid;
}

// Level 2: level 1 with one wall row gone, a wall column added and no X
// tiles; with X tiles off, 64 + 19 grid cells differ from level 1.
Grid OtherWalls()
{
    Grid grid = BlankGrid();
    for (int row : {5, 10, 15}) Fill(grid, row, 1, GRID_COLUMNS, 'X');
    for (int row = 1; row <= GRID_ROWS; ++row) grid[row - 1][31] = 'X';
    return grid;
}

// Level 3: level 1 with 20 tiles that blink while blinking is on.
Grid BlinkingTiles()
{
    Grid grid = WallsAndXTiles();
    Fill(grid, 8, 5, 14, 'L');
    Fill(grid, 17, 40, 49, 'R');
    return grid;
}

std::string Record(const Grid &grid)
{
    std::string record(RECORD_SIZE, ' ');
    for (int row = 0; row < GRID_ROWS; ++row)
        record.replace(static_cast<std::size_t>(GRID_OFFSET + ROW_STRIDE * row), GRID_COLUMNS, grid[row]);
    return record;
}

void WriteFile(const std::string &path, const std::string &data, long long length)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
        ftruncate(fd, length) != 0 || close(fd) != 0)
        Fail("cannot write " + path);
}

struct Fixtures {
    std::string directory;
    std::string threeLevels; // the session file
    std::string oneLevel;
    std::string maxLevels; // level 1 written, the rest a hole that is never shown
    std::string noise;     // one level of random bytes: a beep for most cells
};

Fixtures MakeFixtures()
{
    char pattern[] = "/tmp/duzazida-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("cannot make a temporary directory");
    Fixtures fixtures;
    fixtures.directory = pattern;
    fixtures.threeLevels = fixtures.directory + "/three.lvl";
    fixtures.oneLevel = fixtures.directory + "/one.lvl";
    fixtures.maxLevels = fixtures.directory + "/max.lvl";
    fixtures.noise = fixtures.directory + "/noise.lvl";
    std::string noise(RECORD_SIZE, '\0');
    std::uint32_t state = 12345;
    for (char &byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    WriteFile(fixtures.noise, noise, RECORD_SIZE);
    std::string three = Record(WallsAndXTiles()) + Record(OtherWalls()) + Record(BlinkingTiles());
    WriteFile(fixtures.threeLevels, three, static_cast<long long>(three.size()));
    WriteFile(fixtures.oneLevel, Record(WallsAndXTiles()), RECORD_SIZE);
    // Sparse: only the level that is shown holds tiles.
    WriteFile(fixtures.maxLevels, Record(WallsAndXTiles()), static_cast<long long>(MAX_LEVELS) * RECORD_SIZE);
    return fixtures;
}

void RemoveFixtures(const Fixtures &fixtures)
{
    for (const std::string *path : {&fixtures.threeLevels, &fixtures.oneLevel, &fixtures.maxLevels, &fixtures.noise})
        unlink(path->c_str());
    rmdir(fixtures.directory.c_str());
}

// ---------------------------------------------------------------------------
// The viewer on a pseudo-terminal, through the end-to-end tests' harness

struct Session {
    TerminalRunHandle run;
    // Where the current step's bytes begin in everything received, and when
    // the last byte came.
    std::size_t mark = 0;
    long long lastByteUs = 0;
    long long startUs = 0;
};

void StartViewer(Session &session, const std::string &viewer, const std::string &file)
{
    RunOptions options;
    options.program = viewer;
    options.arguments = {file};
    options.rows = ROWS;
    options.columns = COLUMNS;
    session.startUs = NowUs();
    session.run = StartInTerminal(options);
    session.mark = 0;
    if (session.run->programPid <= 0) Fail("the viewer did not start");
}

pid_t Pid(const Session &session)
{
    return session.run->programPid;
}

// What arrived since the step began.
std::string Output(const Session &session)
{
    return session.run->received.substr(session.mark);
}

void BeginStep(Session &session)
{
    session.mark = session.run->received.size();
}

// Reads what the viewer has sent within timeoutMs; false when nothing came.
bool ReadSome(Session &session, int timeoutMs)
{
    std::size_t before = session.run->received.size();
    Pump(*session.run, timeoutMs < 0 ? 0 : timeoutMs);
    if (session.run->received.size() == before) return false;
    session.lastByteUs = NowUs();
    return true;
}

// Reads until deadlineMs (CLOCK_MONOTONIC).
void ReadUntil(Session &session, long deadlineMs)
{
    for (long now = NowMs(); now < deadlineMs && !session.run->masterClosed; now = NowMs())
        ReadSome(session, static_cast<int>(deadlineMs - now));
}

// Reads until nothing has come for QUIET_MS.
void ReadUntilQuiet(Session &session)
{
    long long quietSince = NowUs();
    while (!session.run->masterClosed && NowUs() - quietSince < QUIET_MS * 1000LL) {
        int left = static_cast<int>((quietSince + QUIET_MS * 1000LL - NowUs()) / 1000) + 1;
        if (ReadSome(session, left)) quietSince = NowUs();
    }
}

// Text that the screen shows at a 0-based row and column once a step is
// done; no text: nothing in particular is expected.
struct Expect {
    int row;
    int column;
    const char *text;
};

constexpr Expect NOTHING = {0, 0, nullptr};

bool Shows(Session &session, Expect expect)
{
    return expect.text == nullptr ||
           RowText(*session.run, expect.row, expect.column, static_cast<int>(std::strlen(expect.text))) == expect.text;
}

void WaitForScreen(Session &session, Expect expect, const char *what)
{
    if (!WaitUntil(*session.run, [&] { return Shows(session, expect); }, STEP_TIMEOUT_MS))
        Fail(std::string("the screen never showed ") + what + " (\"" + expect.text + "\")");
    session.lastByteUs = NowUs();
}

void WaitForOutput(Session &session, const char *text, const char *what)
{
    std::size_t from = session.mark;
    auto printed = [&] { return session.run->received.find(text, from) != std::string::npos; };
    if (!WaitUntil(*session.run, printed, STEP_TIMEOUT_MS)) Fail(std::string("the viewer never printed ") + what);
    session.lastByteUs = NowUs();
}

void Send(Session &session, const std::string &keys)
{
    SendBytes(*session.run, keys);
}

// Ends the viewer (SIGTERM unless `expectedStatus` says it ends by itself
// with that status).
void EndViewer(Session &session, int expectedStatus)
{
    if (expectedStatus < 0) SignalProgram(*session.run, SIGTERM);
    if (!WaitForEnd(*session.run, STEP_TIMEOUT_MS)) Fail("the viewer did not end");
    if (expectedStatus >= 0 && !ExitedWith(session.run->waitStatus, expectedStatus))
        Fail("the viewer ended: " + DescribeStatus(session.run->waitStatus));
    session.run.reset();
}

// ---------------------------------------------------------------------------
// What the viewer process uses

// CPU time in nanoseconds: the scheduler's own count, or the tick counts.
long long CpuNs(pid_t pid)
{
    std::string base = "/proc/" + std::to_string(pid);
    if (std::FILE *file = std::fopen((base + "/schedstat").c_str(), "r")) {
        long long runtime = -1;
        int got = std::fscanf(file, "%lld", &runtime);
        std::fclose(file);
        if (got == 1) return runtime;
    }
    std::FILE *file = std::fopen((base + "/stat").c_str(), "r");
    if (file == nullptr) Fail("cannot read " + base + "/stat");
    char line[1024] = {};
    if (std::fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
    std::fclose(file);
    const char *after = std::strrchr(line, ')'); // the name may hold spaces
    unsigned long long user = 0, system = 0;
    if (after == nullptr ||
        std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        Fail("cannot parse " + base + "/stat");
    return static_cast<long long>((user + system) * (1000000000ULL / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK))));
}

long PeakMemoryKiB(pid_t pid)
{
    std::FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (file == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(file);
    return kib;
}

// ---------------------------------------------------------------------------
// Screen snapshots

struct Snapshot {
    Cell cells[ROWS * COLUMNS];
};

void TakeSnapshot(Session &session, Snapshot &snapshot)
{
    for (int row = 0; row < ROWS; ++row)
        for (int column = 0; column < COLUMNS; ++column)
            snapshot.cells[row * COLUMNS + column] = CellAt(*session.run, column, row);
}

bool SameCell(const Cell &a, const Cell &b)
{
    // An erased cell and a written space look alike when their colours do.
    char32_t first = a.character == 0 ? U' ' : a.character;
    char32_t second = b.character == 0 ? U' ' : b.character;
    return first == second && vterm_color_is_equal(&a.foreground, &b.foreground) &&
           vterm_color_is_equal(&a.background, &b.background) && a.bold == b.bold && a.reverse == b.reverse &&
           a.blink == b.blink;
}

int ChangedCells(const Snapshot &before, const Snapshot &after)
{
    int changed = 0;
    for (int i = 0; i < ROWS * COLUMNS; ++i)
        if (!SameCell(before.cells[i], after.cells[i])) ++changed;
    return changed;
}

// ---------------------------------------------------------------------------
// Steps

struct StepResult {
    std::size_t bytes;
    int changedCells;
};

void Describe(const char *name, const std::string &bytes)
{
    if (!verbose) return;
    std::fprintf(stderr, "--- %s: %zu bytes\n", name, bytes.size());
    for (unsigned char byte : bytes) {
        if (byte == 0x1b) std::fputs("\\e", stderr);
        else if (byte < 0x20 || byte == 0x7f) std::fprintf(stderr, "\\x%02x", byte);
        else std::fputc(byte, stderr);
    }
    std::fputc('\n', stderr);
}

// Sends keys (or, with keys null, SIGWINCH), waits for the expected
// screen, then for quiet; counts what came back.
StepResult QuietStep(Session &session, const char *name, const char *keys, Expect expect)
{
    Snapshot before, after;
    ReadUntilQuiet(session);
    TakeSnapshot(session, before);
    BeginStep(session);
    if (keys != nullptr) Send(session, keys);
    else SignalProgram(*session.run, SIGWINCH);
    WaitForScreen(session, expect, name);
    ReadUntilQuiet(session);
    TakeSnapshot(session, after);
    Describe(name, Output(session));
    return {Output(session).size(), ChangedCells(before, after)};
}

// The start of the next blink phase in which blinking glyphs show.
long NextVisiblePhase()
{
    long phase = NowMs() / BLINK_HALF_PERIOD_MS + 1;
    if (phase % 2 != 0) ++phase;
    return phase * BLINK_HALF_PERIOD_MS;
}

// Sends keys (or SIGWINCH) early in a visible blink phase and counts what
// comes back before the phase ends: the step alone, no blink traffic.
StepResult PhaseStep(Session &session, const char *name, const char *keys, Expect expect)
{
    Snapshot before, after;
    long phase = NextVisiblePhase();
    ReadUntil(session, phase + PHASE_MARGIN_MS);
    TakeSnapshot(session, before);
    BeginStep(session);
    if (keys != nullptr) Send(session, keys);
    else SignalProgram(*session.run, SIGWINCH);
    ReadUntil(session, phase + BLINK_HALF_PERIOD_MS - PHASE_MARGIN_MS);
    if (!Shows(session, expect)) Fail(std::string("the screen did not show ") + name + " within a blink phase");
    TakeSnapshot(session, after);
    Describe(name, Output(session));
    return {Output(session).size(), ChangedCells(before, after)};
}

// What the viewer sends at the change from a visible to a hidden phase.
StepResult BlinkPhaseChange(Session &session)
{
    Snapshot before, after;
    long change = NextVisiblePhase() + BLINK_HALF_PERIOD_MS;
    ReadUntil(session, change - PHASE_MARGIN_MS);
    TakeSnapshot(session, before);
    BeginStep(session);
    ReadUntil(session, change + BLINK_HALF_PERIOD_MS - PHASE_MARGIN_MS);
    TakeSnapshot(session, after);
    Describe("blink phase change", Output(session));
    return {Output(session).size(), ChangedCells(before, after)};
}

std::size_t CountOccurrences(const std::string &text, const char *needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Figures

enum Measure {
    NO_CHANGE_KEY,
    SAME_CHAR_SET,
    X_ON,
    X_ON_REPAINT,
    X_OFF,
    LEVEL_RIGHT,
    LEVEL_RIGHT_REPAINT,
    LEVEL_LEFT,
    LEVEL_LEFT_REPAINT,
    BLINK_ON,
    BLINK_ON_REPAINT,
    BLINK_PHASE,
    BLINK_OFF,
    FIRST_PICTURE,
    MEASURE_COUNT,
};

struct MeasureRow {
    const char *name;
    // The row of the full repaint of the same screen, or -1.
    int repaint;
    // Most bytes allowed; -1 when the target is "no more than what changed".
    long target;
};

constexpr MeasureRow MEASURE_ROWS[MEASURE_COUNT] = {
    {"key 'M' (changes nothing)", -1, 32},
    {"key '1' while char set is 1", -1, 32},
    {"X on (30 X tiles)", X_ON_REPAINT, -1},
    {"  full repaint, same screen", -1, -1},
    {"X off", LEVEL_LEFT_REPAINT, -1},
    {"Right, level 1 -> 2", LEVEL_RIGHT_REPAINT, -1},
    {"  full repaint, same screen", -1, -1},
    {"Left, level 2 -> 1", LEVEL_LEFT_REPAINT, -1},
    {"  full repaint, same screen", -1, -1},
    {"B on (20 blinking tiles)", BLINK_ON_REPAINT, -1},
    {"  full repaint, same screen", -1, -1},
    {"blink phase change", BLINK_ON_REPAINT, -1},
    {"B off", BLINK_ON_REPAINT, -1},
    {"first picture (after banner)", -1, -1},
};

struct Samples {
    std::vector<double> bytes[MEASURE_COUNT];
    std::vector<double> cells[MEASURE_COUNT];
    std::vector<double> promptCpuPercent;
    std::vector<double> promptPresentations;
    std::vector<double> promptBytes;
    std::vector<double> peakKiB;
    std::vector<double> bannerMs[2];
    std::vector<double> pictureMs[2];
    std::vector<double> interruptMs[3]; // Ctrl-C, SIGTERM, Ctrl-Z
    std::vector<double> queuedEndMs;    // Ctrl-C behind 3000 queued keys
    std::vector<double> queuedEndBytes; // what the viewer wrote after it
    std::vector<double> stalledEndMs;   // SIGTERM while nothing reads
};

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Keep(Samples &samples, Measure measure, StepResult result)
{
    samples.bytes[measure].push_back(static_cast<double>(result.bytes));
    samples.cells[measure].push_back(result.changedCells);
}

// The panel, 0-based: the level line at row 4, option states at column 71.
constexpr Expect LEVEL_1_OF_3 = {4, 69, " 1 /  3"};
constexpr Expect LEVEL_2_OF_3 = {4, 69, " 2 /  3"};
constexpr Expect LEVEL_3_OF_3 = {4, 69, " 3 /  3"};
constexpr Expect BLINK_SHOWN_ON = {7, 71, "ON "};
constexpr Expect BLINK_SHOWN_OFF = {7, 71, "OFF"};
constexpr Expect X_SHOWN_ON = {13, 71, "ON "};
constexpr Expect X_SHOWN_OFF = {13, 71, "OFF"};
constexpr Expect QUIT_PROMPT_SHOWN = {24, 23, QUIT_PROMPT};

void RunSession(const std::string &viewer, const Fixtures &fixtures, Samples &samples)
{
    Session session;
    StartViewer(session, viewer, fixtures.threeLevels);
    WaitForOutput(session, BANNER_PROMPT, "the banner");
    Keep(samples, FIRST_PICTURE, QuietStep(session, "first picture", " ", LEVEL_1_OF_3));

    Keep(samples, NO_CHANGE_KEY, QuietStep(session, "key M", "M", NOTHING));
    Keep(samples, SAME_CHAR_SET, QuietStep(session, "key 1", "1", NOTHING));
    Keep(samples, X_ON, QuietStep(session, "X on", "X", X_SHOWN_ON));
    Keep(samples, X_ON_REPAINT, QuietStep(session, "repaint with X on", nullptr, X_SHOWN_ON));
    Keep(samples, X_OFF, QuietStep(session, "X off", "X", X_SHOWN_OFF));
    Keep(samples, LEVEL_RIGHT, QuietStep(session, "Right", RIGHT_KEY, LEVEL_2_OF_3));
    Keep(samples, LEVEL_RIGHT_REPAINT, QuietStep(session, "repaint of level 2", nullptr, LEVEL_2_OF_3));
    Keep(samples, LEVEL_LEFT, QuietStep(session, "Left", LEFT_KEY, LEVEL_1_OF_3));
    Keep(samples, LEVEL_LEFT_REPAINT, QuietStep(session, "repaint of level 1", nullptr, LEVEL_1_OF_3));

    QuietStep(session, "Right twice", "\x1b[C\x1b[C", LEVEL_3_OF_3);
    Keep(samples, BLINK_ON, PhaseStep(session, "B on", "B", BLINK_SHOWN_ON));
    Keep(samples, BLINK_ON_REPAINT, PhaseStep(session, "repaint with blink on", nullptr, BLINK_SHOWN_ON));
    Keep(samples, BLINK_PHASE, BlinkPhaseChange(session));
    Keep(samples, BLINK_OFF, PhaseStep(session, "B off", "B", BLINK_SHOWN_OFF));

    // The quit prompt, left waiting; nothing on the screen blinks now.
    ReadUntilQuiet(session);
    Send(session, "Q");
    WaitForScreen(session, QUIT_PROMPT_SHOWN, "the quit prompt");
    BeginStep(session);
    long long cpuBefore = CpuNs(Pid(session));
    long long wallBefore = NowUs();
    ReadUntil(session, NowMs() + PROMPT_WAIT_MS);
    long long cpuAfter = CpuNs(Pid(session));
    long long wallAfter = NowUs();
    samples.promptCpuPercent.push_back(100.0 * static_cast<double>(cpuAfter - cpuBefore) /
                                       (1000.0 * static_cast<double>(wallAfter - wallBefore)));
    samples.promptPresentations.push_back(static_cast<double>(CountOccurrences(Output(session), QUIT_PROMPT)));
    samples.promptBytes.push_back(static_cast<double>(Output(session).size()));

    BeginStep(session);
    Send(session, "Y");
    WaitForOutput(session, BANNER_PROMPT, "the closing banner");
    samples.peakKiB.push_back(static_cast<double>(PeakMemoryKiB(Pid(session))));
    Send(session, " ");
    EndViewer(session, 0);
}

// One start: exec to banner, and the key that ends the first key wait to
// the last byte of the first picture.
void RunStart(const std::string &viewer, const std::string &file, const char *levelLine, Samples &samples, int which)
{
    Session session;
    StartViewer(session, viewer, file);
    WaitForOutput(session, BANNER_PROMPT, "the banner");
    samples.bannerMs[which].push_back(static_cast<double>(session.lastByteUs - session.startUs) / 1000.0);
    ReadUntilQuiet(session);
    long long keyUs = NowUs();
    Send(session, " ");
    WaitForScreen(session, Expect{4, 69, levelLine}, "the first picture");
    ReadUntilQuiet(session);
    samples.pictureMs[which].push_back(static_cast<double>(session.lastByteUs - keyUs) / 1000.0);
    EndViewer(session, -1);
}

enum Interruption { TYPED_CTRL_C, SENT_SIGTERM, TYPED_CTRL_Z };

// Pumps in 1 ms slices until done() holds; when it came, or 0 when the
// step timeout passed first.
long long TimeUntil(Session &session, const std::function<bool()> &done)
{
    long deadline = NowMs() + STEP_TIMEOUT_MS;
    while (!done()) {
        if (NowMs() >= deadline) return 0;
        Pump(*session.run, 1);
    }
    return NowUs();
}

// One interruption in the middle of the long draw: from the byte or the
// signal to the end of the process (Ctrl-C, SIGTERM) or to the byte that
// leaves the alternate screen (Ctrl-Z, which stops the viewer, as at a
// shell's prompt; it is killed with the run).
void RunInterruption(const std::string &viewer, const Fixtures &fixtures, Interruption how, Samples &samples)
{
    Session session;
    StartViewer(session, viewer, fixtures.noise);
    WaitForOutput(session, BANNER_PROMPT, "the banner");
    ReadUntilQuiet(session);
    BeginStep(session);
    Send(session, " ");
    if (!WaitUntil(*session.run, [&] { return CountOccurrences(Output(session), "\a") >= 2; }, STEP_TIMEOUT_MS))
        Fail("the long draw never beeped twice");
    // Somewhere inside a beep's 200 ms, at a point that varies from run to run.
    ReadUntil(session, NowMs() + static_cast<long>(NowUs() % 200));
    BeginStep(session);
    long long sentUs = NowUs();
    if (how == SENT_SIGTERM) SignalProgram(*session.run, SIGTERM);
    else Send(session, how == TYPED_CTRL_C ? "\x03" : "\x1a");
    long long doneUs = TimeUntil(session, [&] {
        if (how == TYPED_CTRL_Z) return Output(session).find("\x1b[?1049l") != std::string::npos;
        return session.run->ended;
    });
    if (doneUs == 0) Fail("the viewer did not answer an interruption");
    samples.interruptMs[how].push_back(static_cast<double>(doneUs - sentUs) / 1000.0);
}

// The viewer at its first picture on the three-level fixture.
void StartAtPicture(Session &session, const std::string &viewer, const Fixtures &fixtures)
{
    StartViewer(session, viewer, fixtures.threeLevels);
    WaitForOutput(session, BANNER_PROMPT, "the banner");
    ReadUntilQuiet(session);
    Send(session, " ");
    WaitForScreen(session, LEVEL_1_OF_3, "the first picture");
    ReadUntilQuiet(session);
}

// 3000 option keys and Ctrl-C in one write (it fits in the terminal's
// input buffer): from the write to the end of the process, reading all
// the while, and the bytes that came after the write.
void RunQueuedKeysEnd(const std::string &viewer, const Fixtures &fixtures, Samples &samples)
{
    Session session;
    StartAtPicture(session, viewer, fixtures);
    std::string keys;
    for (int i = 0; i < 1500; ++i) keys += "12";
    keys += "\x03";
    BeginStep(session);
    Send(session, keys);
    long long sentUs = NowUs();
    long long doneUs = TimeUntil(session, [&] { return session.run->ended; });
    if (doneUs == 0) Fail("the viewer did not end behind queued keys");
    WaitForEnd(*session.run, STEP_TIMEOUT_MS);
    samples.queuedEndMs.push_back(static_cast<double>(doneUs - sentUs) / 1000.0);
    samples.queuedEndBytes.push_back(static_cast<double>(Output(session).size()));
}

// Stops reading the terminal, keeps the viewer repainting (SIGWINCH) until
// the terminal is full, then SIGTERM: from the signal to the end.
void RunStalledOutputEnd(const std::string &viewer, const Fixtures &fixtures, Samples &samples)
{
    Session session;
    StartAtPicture(session, viewer, fixtures);
    if (!StallOutput(*session.run)) Fail("the terminal never filled");
    long long sentUs = NowUs();
    SignalProgram(*session.run, SIGTERM);
    long long doneUs = TimeUntil(session, [&] { return session.run->ended; });
    if (doneUs == 0) Fail("the viewer did not end while the terminal read nothing");
    samples.stalledEndMs.push_back(static_cast<double>(doneUs - sentUs) / 1000.0);
}

// ---------------------------------------------------------------------------
// The table

const char *Verdict(bool met)
{
    return met ? "ok" : "MISSED";
}

void PrintTable(const Samples &samples, int sessions, int starts)
{
    std::printf("\nBytes the viewer writes to the terminal (25 x 80, xterm-256color), median of %d sessions\n\n",
                sessions);
    std::printf("%-32s %8s %8s %9s %10s  %s\n", "step", "bytes", "cells", "per cell", "of repaint", "target");
    for (int measure = 0; measure < MEASURE_COUNT; ++measure) {
        const MeasureRow &row = MEASURE_ROWS[measure];
        double bytes = Median(samples.bytes[measure]);
        double cells = Median(samples.cells[measure]);
        char perCell[32] = "-";
        if (cells > 0) std::snprintf(perCell, sizeof perCell, "%.1f", bytes / cells);
        char ofRepaint[32] = "-";
        std::string target = "-";
        if (row.repaint >= 0) {
            double repaint = Median(samples.bytes[row.repaint]);
            std::snprintf(ofRepaint, sizeof ofRepaint, "%.1f%%", repaint > 0 ? 100.0 * bytes / repaint : 0.0);
            // "No more than what changed": under a whole repaint, and no
            // more per changed cell than an isolated cell costs.
            bool met = bytes < repaint && (cells > 0 ? bytes / cells <= ISOLATED_CELL_BYTES : bytes <= 32);
            target = std::string("< repaint, <= 50/cell, ") + Verdict(met);
        } else if (row.target >= 0) {
            target = "<= " + std::to_string(row.target) + ", " + Verdict(bytes <= static_cast<double>(row.target));
        }
        std::printf("%-32s %8.0f %8.0f %9s %10s  %s\n", row.name, bytes, cells, perCell, ofRepaint, target.c_str());
    }

    double cpu = Median(samples.promptCpuPercent);
    double presentations = Median(samples.promptPresentations);
    double repaints = static_cast<double>(PROMPT_WAIT_MS) / PROMPT_REPAINT_MS;
    std::printf("\nQuit prompt waiting %d ms, median of %d sessions\n\n", PROMPT_WAIT_MS, sessions);
    std::printf("%-40s %10.2f  <= 1%%, %s\n", "CPU, % of one core", cpu, Verdict(cpu <= 1.0));
    std::printf("%-40s %10.0f  %.0f (one per %d ms), %s\n", "prompt repaints sent (\"Are you sure\")", presentations,
                repaints, PROMPT_REPAINT_MS,
                Verdict(presentations >= repaints * 0.8 && presentations <= repaints * 1.1));
    std::printf("%-40s %10.0f\n", "bytes sent", Median(samples.promptBytes));

    std::printf("\nStart-up, median of %d starts each\n\n", starts);
    std::printf("%-40s %10s %10s %8s\n", "", "1 level", "32767", "ratio");
    double banner1 = Median(samples.bannerMs[0]), bannerMax = Median(samples.bannerMs[1]);
    double picture1 = Median(samples.pictureMs[0]), pictureMax = Median(samples.pictureMs[1]);
    std::printf("%-40s %10.2f %10.2f %8.2f\n", "exec to banner, ms", banner1, bannerMax,
                banner1 > 0 ? bannerMax / banner1 : 0.0);
    std::printf("%-40s %10.2f %10.2f %8.2f  < 20 ms, %s\n", "key to last byte of first picture, ms", picture1,
                pictureMax, picture1 > 0 ? pictureMax / picture1 : 0.0,
                Verdict(picture1 < 20 && pictureMax < 20));

    std::printf("\nInterrupting a draw that beeps for minutes (200 ms a beep), median of %zu runs each\n\n",
                samples.interruptMs[0].size());
    const char *interruptions[3] = {"Ctrl-C to the end, ms", "SIGTERM to the end, ms",
                                    "Ctrl-Z to the terminal given back, ms"};
    for (int how = 0; how < 3; ++how) {
        double median = Median(samples.interruptMs[how]);
        double worst = samples.interruptMs[how].empty()
                           ? 0
                           : *std::max_element(samples.interruptMs[how].begin(), samples.interruptMs[how].end());
        std::printf("%-40s %10.2f  max %.2f  < 100 ms, %s\n", interruptions[how], median, worst,
                    Verdict(median < 100));
    }

    std::printf("\nEnding where keys or output wait (three-level fixture), median of %zu runs each\n\n",
                samples.queuedEndMs.size());
    auto worst = [](const std::vector<double> &values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    };
    double queued = Median(samples.queuedEndMs);
    double stalled = Median(samples.stalledEndMs);
    std::printf("%-40s %10.2f  max %.2f  < 100 ms, %s\n", "Ctrl-C behind 3000 queued keys, ms", queued,
                worst(samples.queuedEndMs), Verdict(queued < 100));
    std::printf("%-40s %10.0f\n", "  bytes written after the keys", Median(samples.queuedEndBytes));
    std::printf("%-40s %10.2f  max %.2f  < 100 ms, %s\n", "SIGTERM with blocked output, ms", stalled,
                worst(samples.stalledEndMs), Verdict(stalled < 100));

    double peak = Median(samples.peakKiB);
    std::printf("\nPeak memory of the viewer, median of %d sessions\n\n", sessions);
    std::printf("%-40s %10.0f  < 8192 KiB, %s\n", "VmHWM before exit, KiB", peak, Verdict(peak < 8192));
}

int Count(const char *text)
{
    int value = std::atoi(text);
    if (value < 1) Fail(std::string("not a positive count: ") + text);
    return value;
}

} // namespace

int main(int argumentCount, char **arguments)
{
    std::string viewer = DUZAZIDA_VIEWER;
    int sessions = 5;
    int starts = 21;
    int interrupts = 11;
    for (int i = 1; i < argumentCount; ++i) {
        std::string argument = arguments[i];
        if (argument == "--sessions" && i + 1 < argumentCount) sessions = Count(arguments[++i]);
        else if (argument == "--starts" && i + 1 < argumentCount) starts = Count(arguments[++i]);
        else if (argument == "--interrupts" && i + 1 < argumentCount) interrupts = Count(arguments[++i]);
        else if (argument == "--verbose") verbose = true;
        else if (argument[0] != '-') viewer = argument;
        else Fail("usage: duzazida_bench [VIEWER] [--sessions N] [--starts N] [--interrupts N] [--verbose]");
    }
    if (access(viewer.c_str(), X_OK) != 0) Fail("no viewer at " + viewer);

    Fixtures fixtures = MakeFixtures();
    Samples samples;
    for (int i = 0; i < sessions; ++i) RunSession(viewer, fixtures, samples);
    // Alternated, so that drift in the machine's load touches both alike.
    for (int i = 0; i < starts; ++i) {
        RunStart(viewer, fixtures.oneLevel, " 1 /  1", samples, 0);
        RunStart(viewer, fixtures.maxLevels, " 1 / 32767", samples, 1);
    }
    for (int i = 0; i < interrupts; ++i)
        for (Interruption how : {TYPED_CTRL_C, SENT_SIGTERM, TYPED_CTRL_Z})
            RunInterruption(viewer, fixtures, how, samples);
    for (int i = 0; i < interrupts; ++i) {
        RunQueuedKeysEnd(viewer, fixtures, samples);
        RunStalledOutputEnd(viewer, fixtures, samples);
    }
    RemoveFixtures(fixtures);
    std::printf("viewer: %s\n", viewer.c_str());
    PrintTable(samples, sessions, starts);
    return 0;
}
