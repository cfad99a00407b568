// How the VGA screen fits a text area, and which pixels a change reaches.
#include <gtest/gtest.h>

#include "console/vga/vga_scale.h"

namespace {

struct FitCase {
    int width, height;
    VgaFit fit;
};

TEST(VgaFit, WholeMultiplesWhereTheyFitElseTheLargestOfTheSameShape)
{
    const FitCase cases[] = {
        {720, 400, {1, 720, 400}},   // exactly
        {900, 600, {1, 720, 400}},   // kitty's 9x20 cells, 100x30
        {1439, 2000, {1, 720, 400}}, // one pixel short of twice across
        {1600, 880, {2, 1440, 800}},
        {3000, 1200, {3, 2160, 1200}},
        {480, 325, {0, 480, 266}},   // xterm's 6x13 font, 80x25: the width binds
        {800, 300, {0, 540, 300}},   // the height binds
        {719, 1000, {0, 719, 399}},
        {1, 1, {0, 0, 0}},           // not one pixel of height
        {0, 400, {0, 0, 0}},
    };
    for (const FitCase &c : cases) {
        VgaFit fit = FitVga(c.width, c.height);
        EXPECT_EQ(fit.scale, c.fit.scale) << c.width << "x" << c.height;
        EXPECT_EQ(fit.width, c.fit.width) << c.width << "x" << c.height;
        EXPECT_EQ(fit.height, c.fit.height) << c.width << "x" << c.height;
    }
}

TEST(VgaFit, AChangeReachesEveryPixelItTouchesAndNoFurther)
{
    VgaScaler twice, filtered;
    PrepareScaler(FitVga(1600, 880), &twice);
    PrepareScaler(FitVga(480, 325), &filtered);
    PixelRect cell{9, 16, 9, 16}; // cell 1,1
    PixelRect big = ScaledRect(twice, cell);
    EXPECT_EQ(big.x, 18);
    EXPECT_EQ(big.y, 32);
    EXPECT_EQ(big.width, 18);
    EXPECT_EQ(big.height, 32);
    // 480/720 of a pixel across, 266/400 down: pixels 6 to 12 across
    // (6.0 to 12.0) and 10 to 22 down (10.64 to 21.28) are touched.
    PixelRect small = ScaledRect(filtered, cell);
    EXPECT_EQ(small.x, 6);
    EXPECT_EQ(small.width, 6);
    EXPECT_EQ(small.y, 10);
    EXPECT_EQ(small.height, 12);
    // The last cell stays inside the picture.
    PixelRect corner = ScaledRect(filtered, {711, 384, 9, 16});
    EXPECT_EQ(corner.x + corner.width, 480);
    EXPECT_EQ(corner.y + corner.height, 266);
}

} // namespace
