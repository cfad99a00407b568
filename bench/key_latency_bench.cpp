// Measures how soon a key typed while the viewer's output waits for the
// terminal is acted on: the real binary on a pseudo-terminal through the
// end-to-end tests' harness, on one level whose whole playfield blinks,
// blinking on, the terminal reading at a fixed rate. Each key (Right, at
// the last level a beep, which the terminal without a sound server hears
// as its bell) follows a random wait of up to 300 ms; in the paused runs
// the reader also stops for 300 ms before it, so that a blink phase fills
// the terminal. A key is held when its bell has not come within HELD_MS,
// nothing else typed meanwhile; the table gives, for each way of drawing
// and rate, the keys held and the median time from a key to its bell of
// the others. Nothing here decides pass or fail but the table.
//
// Usage: duzazida_key_bench [VIEWER] [--keys N] [--paused-keys N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/e2e/graphics_terminal.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

constexpr int HELD_MS = 3000;
constexpr int MOST_WAIT_MS = 300;
constexpr int PAUSE_MS = 300;

struct Run {
    const char *mode;
    ImageProtocol protocol;
    int bytesPerSecond; // 0: as fast as the output comes
    bool paused;
};

struct Result {
    int held = 0;
    int keys = 0;
    long medianMs = -1;
};

[[noreturn]] void Fail(const std::string &message)
{
    std::fprintf(stderr, "duzazida_key_bench: %s\n", message.c_str());
    std::exit(1);
}

void PumpFor(TerminalRun &run, int milliseconds)
{
    long until = MonotonicMs() + milliseconds;
    while (MonotonicMs() < until) Pump(run, static_cast<int>(until - MonotonicMs()));
}

Result Measure(const std::string &viewer, const std::string &levels, const Run &how, int keys, std::mt19937 &random)
{
    RunOptions options = ViewerOptions({levels});
    options.program = viewer;
    options.graphics = {how.protocol, 10, 22, true, how.protocol != ImageProtocol::None, "", 0};
    options.readBytesPerSecond = how.bytesPerSecond;
    TerminalRunHandle run = StartInTerminal(options);
    if (!PassBanner(*run)) Fail("the banner did not come");
    bool pixels = how.protocol != ImageProtocol::None;
    if (!WaitUntil(*run, [&] { return pixels ? CountGraphics(*run).commands > 0 : PictureShown(*run); }))
        Fail("the picture did not come");
    TypeCharacter(*run, U'b');
    PumpFor(*run, 2 * MOST_WAIT_MS);
    Result result;
    result.keys = keys;
    std::vector<long> latencies;
    for (int key = 1; key <= keys; ++key) {
        PumpFor(*run, std::uniform_int_distribution<int>(0, MOST_WAIT_MS)(random));
        if (how.paused) {
            StopReading(*run);
            PumpFor(*run, PAUSE_MS);
            ResumeReading(*run);
        }
        long typed = MonotonicMs();
        PressKey(*run, VTERM_KEY_RIGHT);
        // A held key is let go by the next one: the bells count on.
        if (WaitUntil(*run, [&] { return run->bells >= key; }, HELD_MS)) latencies.push_back(MonotonicMs() - typed);
        else ++result.held;
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) result.medianMs = latencies[latencies.size() / 2];
    return result;
}

int Count(const char *text)
{
    int value = std::atoi(text);
    if (value <= 0) Fail(std::string("not a count: ") + text);
    return value;
}

} // namespace

int main(int argumentCount, char **arguments)
{
    std::string viewer = ViewerPath();
    int keys = 40;
    int pausedKeys = 12;
    for (int i = 1; i < argumentCount; ++i) {
        std::string argument = arguments[i];
        if (argument == "--keys" && i + 1 < argumentCount) keys = Count(arguments[++i]);
        else if (argument == "--paused-keys" && i + 1 < argumentCount) pausedKeys = Count(arguments[++i]);
        else if (argument[0] != '-') viewer = argument;
        else Fail("usage: duzazida_key_bench [VIEWER] [--keys N] [--paused-keys N]");
    }
    if (access(viewer.c_str(), X_OK) != 0) Fail("no viewer at " + viewer);

    std::string directory = MakeTemporaryDirectory();
    LevelRecord level = BlankLevel();
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 64; ++column) SetTile(level, row, column, 'R');
    std::string levels = directory + "/blinking.lvl";
    WriteLevelFile(levels, {level});

    const Run RUNS[] = {
        {"sixel", ImageProtocol::Sixel, 0, false},      {"sixel", ImageProtocol::Sixel, 0, true},
        {"sixel", ImageProtocol::Sixel, 1000000, false}, {"sixel", ImageProtocol::Sixel, 1000000, true},
        {"sixel", ImageProtocol::Sixel, 200000, false},  {"sixel", ImageProtocol::Sixel, 200000, true},
        {"kitty", ImageProtocol::Kitty, 200000, false},  {"kitty", ImageProtocol::Kitty, 200000, true},
        {"text", ImageProtocol::None, 200000, false},    {"text", ImageProtocol::None, 200000, true},
    };
    std::mt19937 random(7);
    std::printf("%-6s %-10s %-7s %-10s %s\n", "mode", "reader", "paused", "held", "median key to bell (ms)");
    for (const Run &how : RUNS) {
        Result result = Measure(viewer, levels, how, how.paused ? pausedKeys : keys, random);
        std::string rate = how.bytesPerSecond == 0 ? "full" : std::to_string(how.bytesPerSecond / 1000) + " KB/s";
        std::string held = std::to_string(result.held) + " of " + std::to_string(result.keys);
        std::printf("%-6s %-10s %-7s %-10s %ld\n", how.mode, rate.c_str(), how.paused ? "yes" : "no", held.c_str(),
                    result.medianMs);
        std::fflush(stdout);
    }
    RemoveDirectory(directory);
    return 0;
}
