// How a cell is to look at each colour depth: a table per depth, with the
// cases where the depths part ways (bright colours, black on black, blink,
// the full block, no colours at all).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "console/terminal/cell_style.h"

namespace {

// One cell and the style expected of it. The cell's second value is a PC attribute: the low four
// bits are the foreground, bits 4 to 6 the background and bit 7 the blink, so 0x9E is 14 on 1,
// blinking.
struct StyleCase {
    const char *label;
    ScreenCell cell;
    // The phase of the blink. The rows that pass false all have bit 7 set in their attribute.
    bool blinkVisible;
    std::uint8_t glyph;
    int foreground;
    int background;
    bool bold;
    bool reverse;
};

// Compares everything but the pair number, which has its own tests below. EXPECT rather than
// ASSERT lets one run report each row that differs, by its label.
void ExpectStyles(ColourDepth depth, const std::vector<StyleCase> &cases)
{
    for (const StyleCase &c : cases) {
        CellStyle style = StyleCell(c.cell, c.blinkVisible, depth);
        EXPECT_EQ(style.glyph, c.glyph) << c.label;
        EXPECT_EQ(style.foreground, c.foreground) << c.label;
        EXPECT_EQ(style.background, c.background) << c.label;
        EXPECT_EQ(style.bold, c.bold) << c.label;
        EXPECT_EQ(style.reverse, c.reverse) << c.label;
    }
}

TEST(CellStyleTest, SixteenAndMoreColoursKeepThePcColours)
{
    // A full block hides its background, so its style is a blank whose background is the block's
    // foreground: 0x2E is 14 on 2 and comes out as 14 on 14. That way a bright colour gets into
    // the background, which an attribute's three background bits cannot express.
    const std::vector<StyleCase> cases = {
        {"yellow on blue", {'A', 0x1E}, true, 'A', 14, 1, false, false},
        {"blinking, shown", {'A', 0x9E}, true, 'A', 14, 1, false, false},
        {"blinking, blinked away: the background colour", {'A', 0x9E}, false, 'A', 1, 1, false, false},
        {"glyph in its own background stays, unseen", {'@', 0x00}, true, '@', 0, 0, false, false},
        {"full block: a blank in its colour", {219, 0x06}, true, ' ', 6, 6, false, false},
        {"bright full block on a bright background", {219, 0x2E}, true, ' ', 14, 14, false, false},
        {"blinking full block blinked away", {219, 0xA1}, false, ' ', 2, 2, false, false},
    };
    for (ColourDepth depth : {ColourDepth::Sixteen, ColourDepth::Palette256, ColourDepth::Direct})
        ExpectStyles(depth, cases);
}

// With eight colours a bright foreground becomes its dark one plus bold: 14 is 8 + 6, so 6 and
// bold. Bold does not brighten a background, which is why the bright full block keeps its glyph
// 219 instead of turning into a blank.
TEST(CellStyleTest, EightColoursBrightenWithBoldAndHaveNoBlackOnBlack)
{
    ExpectStyles(ColourDepth::Eight, {
        {"yellow is bold brown", {'A', 0x1E}, true, 'A', 6, 1, true, false},
        {"light grey on blue", {'A', 0x17}, true, 'A', 7, 1, false, false},
        {"black on black is a blank", {'@', 0x00}, true, ' ', 7, 0, false, false},
        {"dark grey on black comes nearest as light grey", {'x', 0x08}, true, 'x', 7, 0, false, false},
        {"dark full block: a blank in its colour", {219, 0x06}, true, ' ', 6, 6, false, false},
        {"bright full block stays a block, bold", {219, 0x0E}, true, 219, 6, 0, true, false},
    });
}

// Here reverse alone tells a coloured background from black. A full block counts by its own
// colour, so 0x06 is a reversed blank and 0x00 a plain one; a cell blinked away on black is plain
// too.
TEST(CellStyleTest, WithoutColoursReverseVideoMarksTheBackground)
{
    ExpectStyles(ColourDepth::None, {
        {"on black: plain", {'A', 0x07}, true, 'A', 7, 0, false, false},
        {"on a colour: reverse", {'A', 0x1E}, true, 'A', 14, 1, true, true},
        {"glyph in its background colour: a blank", {'A', 0x11}, true, ' ', 1, 1, false, true},
        {"blinked away: a blank", {'A', 0x87}, false, ' ', 0, 0, false, false},
        {"full block: a reversed blank", {219, 0x06}, true, ' ', 6, 6, false, true},
        {"black full block: a plain blank", {219, 0x00}, true, ' ', 0, 0, false, false},
    });
}

// Every pair a cell can be given exists at its depth, and different colour
// combinations never share one.
TEST(CellStyleTest, PairsAreDistinctAndWithinTheDepthsRange)
{
    for (ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen, ColourDepth::Palette256}) {
        std::map<int, std::pair<int, int>> owner;
        // Runs 256 attributes by two glyphs by two blink phases, 1024 cells for each depth. Glyph
        // 65 takes the ordinary path, 219 the one where the foreground becomes the background.
        for (int attribute = 0; attribute < 256; ++attribute)
            for (int glyph : {65, 219})
                for (bool visible : {true, false}) {
                    CellStyle style = StyleCell({static_cast<std::uint8_t>(glyph), static_cast<std::uint8_t>(attribute)},
                                                visible, depth);
                    ASSERT_GE(style.pair, 1);
                    ASSERT_LE(style.pair, HighestPair(depth));
                    auto colours = std::pair{style.foreground, style.background};
                    // emplace leaves an existing entry alone, so the iterator points at the
                    // colours that first used this pair. A second combination under the same
                    // number then fails the comparison.
                    auto [at, added] = owner.emplace(style.pair, colours);
                    EXPECT_EQ(at->second, colours) << "pair " << style.pair;
                }
    }
}

// The pair a cell is drawn in is the one the screen sets up for its
// colours, numbered as cell_style.h says.
TEST(CellStyleTest, PairNumbersOfEachDepth)
{
    struct PairCase {
        const char *label;
        ScreenCell cell;
        ColourDepth depth;
        int pair;
    } cases[] = {
        {"yellow on blue: 1 + 14 + 16 x 1", {'A', 0x1E}, ColourDepth::Sixteen, 31},
        {"the same at 256 colours", {'A', 0x1E}, ColourDepth::Palette256, 31},
        {"the same in direct colour", {'A', 0x1E}, ColourDepth::Direct, 31},
        {"light grey on black", {'A', 0x07}, ColourDepth::Sixteen, 8},
        {"a bright blank on itself, after the dark pairs", {219, 0x2E}, ColourDepth::Sixteen, 1 + 128 + 6},
        {"eight colours: brown on blue, 1 + 6 + 8 x 1", {'A', 0x1E}, ColourDepth::Eight, 15},
        {"eight colours: light grey on light grey takes black on black's slot", {'A', 0x77}, ColourDepth::Eight, 1},
        {"no colours: no pair", {'A', 0x1E}, ColourDepth::None, 0},
    };
    // The bright blank 14 on 14 comes after the 16 x 8 = 128 pairs with a dark background, at 1 +
    // 128 + (14 - 8) = 135. With eight colours, 7 on 7 would be 1 + 7 + 8 x 7 = 64 but takes
    // number 1, which 0 on 0 leaves unused.
    for (const PairCase &c : cases) EXPECT_EQ(StyleCell(c.cell, true, c.depth).pair, c.pair) << c.label;
}

TEST(CellStyleTest, TerminalColoursOfEachDepth)
{
    // PC bits run blue-green-red, ANSI red-green-blue.
    EXPECT_EQ(TerminalColourOf(1, ColourDepth::Sixteen), 4);
    // 6 is binary 110, red and green; with the order of the bits reversed it is 011, so 3.
    EXPECT_EQ(TerminalColourOf(6, ColourDepth::Eight), 3);
    // The brightness bit stays in place while the other three turn round: 8 + 4 becomes 8 + 1.
    EXPECT_EQ(TerminalColourOf(12, ColourDepth::Sixteen), 9);
    // From 16 up the palette is out of reach of the first 16 colours, which users commonly
    // redefine.
    EXPECT_EQ(TerminalColourOf(6, ColourDepth::Palette256), 130);
    EXPECT_EQ(TerminalColourOf(7, ColourDepth::Palette256), 248);
    // Brown has half the green that its red would suggest, 0x55 beside 0xAA.
    EXPECT_EQ(TerminalColourOf(6, ColourDepth::Direct), 0xAA5500);
    EXPECT_EQ(TerminalColourOf(15, ColourDepth::Direct), 0xFFFFFF);
}

} // namespace
