// The VGA blink clock: 16 frames shown and 16 hidden at 70.086 Hz for
// blinking cells, 8 and 8 for the cursor, all changing at one instant.
#include <gtest/gtest.h>

#include "console/browser/vga_timing.h"

namespace {

constexpr double FRAME = 1000.0 / VGA_FRAME_HZ;

TEST(VgaTiming, BlinkingCellsAlternateEvery16Frames)
{
    EXPECT_TRUE(BlinkingCellsShown(0));
    EXPECT_TRUE(BlinkingCellsShown(16 * FRAME - 0.01));
    EXPECT_FALSE(BlinkingCellsShown(16 * FRAME + 0.01));
    EXPECT_FALSE(BlinkingCellsShown(32 * FRAME - 0.01));
    EXPECT_TRUE(BlinkingCellsShown(32 * FRAME + 0.01));
    // About 2.19 blinks a second: a half period of 228 ms.
    EXPECT_NEAR(16 * FRAME, 228.3, 0.1);
}

TEST(VgaTiming, CursorBlinksTwiceAsFast)
{
    EXPECT_TRUE(CursorShown(0));
    EXPECT_FALSE(CursorShown(8 * FRAME + 0.01));
    EXPECT_TRUE(CursorShown(16 * FRAME + 0.01));
    EXPECT_FALSE(CursorShown(24 * FRAME + 0.01));
}

TEST(VgaTiming, NextChangeIsTheStartOfTheNextHalfPeriod)
{
    EXPECT_DOUBLE_EQ(NextBlinkChange(10, true, false), 16 * FRAME);
    EXPECT_DOUBLE_EQ(NextBlinkChange(10, true, true), 8 * FRAME);
    EXPECT_DOUBLE_EQ(NextBlinkChange(10, false, true), 8 * FRAME);
    EXPECT_DOUBLE_EQ(NextBlinkChange(200, true, true), 16 * FRAME);
    EXPECT_DOUBLE_EQ(NextBlinkChange(10, false, false), 10);
    // At the change itself the phase has turned and the next one is later,
    // over a long run too, so a wait loop never spins on one instant.
    for (int half = 1; half < 20000; half += 997) {
        double change = NextBlinkChange((half * 16 - 1) * FRAME, true, false);
        EXPECT_EQ(BlinkingCellsShown(change), half % 2 == 0) << half;
        EXPECT_GT(NextBlinkChange(change, true, false), change + 15 * FRAME) << half;
    }
}

} // namespace
