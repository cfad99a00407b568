// Keys typed while the viewer's output is going out to a terminal that
// reads slowly: blink phases can be large enough to fill the terminal, and
// a key read while the viewer waits for it to take more must be acted on
// once the output is out, not when something more is typed. Each way of
// drawing (text, kitty, sixel) at a slow reader's rate, and sixel at
// faster ones. Before each key the reader pauses for two blink phases from
// the first byte of one: sixel's, and the text's of a playfield that
// blinks whole, fill the terminal, so that the viewer's writes block and
// the key is read while they wait; kitty's (one command each) never do.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/graphics_terminal.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

struct SlowReader {
    const char *name;
    ImageProtocol protocol;
    int bytesPerSecond; // 0: as fast as the output comes
};

const SlowReader READERS[] = {
    {"Text200K", ImageProtocol::None, 200000},
    {"Kitty200K", ImageProtocol::Kitty, 200000},
    {"Sixel200K", ImageProtocol::Sixel, 200000},
    {"Sixel1M", ImageProtocol::Sixel, 1000000},
    {"SixelFullSpeed", ImageProtocol::Sixel, 0},
};

// Keys typed, one at a time, each into a blink phase on its way out.
constexpr int KEYS = 8;
// The reader's pause before a key: two blink phases.
constexpr int PAUSE_MS = 540;

class KeysDuringOutput : public testing::TestWithParam<SlowReader> {};

TEST_P(KeysDuringOutput, EveryKeyTypedDuringABlinkPhaseIsActedOnWithoutAnotherKey)
{
    const SlowReader &reader = GetParam();
    // One level, every cell of its playfield a tile that blinks (R, a
    // light-blue-on-blue shade): each blink phase redraws all of it.
    std::string directory = MakeTemporaryDirectory();
    LevelRecord level = BlankLevel();
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 64; ++column) SetTile(level, row, column, 'R');
    WriteLevelFile(directory + "/blinking.lvl", {level});
    RunOptions options = ViewerOptions({directory + "/blinking.lvl"});
    options.graphics = {reader.protocol, 10, 22, true, reader.protocol != ImageProtocol::None, "", 0};
    options.readBytesPerSecond = reader.bytesPerSecond;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    bool pixels = reader.protocol != ImageProtocol::None;
    ASSERT_TRUE(WaitUntil(*run, [&] { return pixels ? CountGraphics(*run).commands > 0 : PictureShown(*run); }))
        << DescribeScreen(*run);

    // Blinking on the last level: from here each Right is a beep, which
    // the terminal without a sound server hears as its bell, and nothing
    // else is drawn but the blink phases.
    TypeCharacter(*run, U'b');

    for (int key = 1; key <= KEYS; ++key) {
        // The reader pauses while blink phases come out; the key is typed
        // into the output that waits, and reading goes on at its rate.
        StopReading(*run);
        ASSERT_TRUE(WaitUntil(*run, [&] { return UnreadOutput(*run) > 0; })) << "no blink phase came";
        long resume = MonotonicMs() + PAUSE_MS;
        while (MonotonicMs() < resume) Pump(*run, static_cast<int>(resume - MonotonicMs()));
        PressKey(*run, VTERM_KEY_RIGHT);
        ResumeReading(*run);
        EXPECT_TRUE(WaitUntil(*run, [&] { return run->bells >= key; }))
            << "key " << key << " of " << KEYS << " was not acted on; bells heard: " << run->bells;
    }
    EXPECT_EQ(run->bells, KEYS);
    if (pixels) {
        EXPECT_EQ(CountGraphics(*run).errors, "");
    }
    run.reset();
    RemoveDirectory(directory);
}

INSTANTIATE_TEST_SUITE_P(Readers, KeysDuringOutput, testing::ValuesIn(READERS),
                         [](const testing::TestParamInfo<SlowReader> &row) { return std::string(row.param.name); });

} // namespace
