// The terminal's answers about images, read from the bytes a terminal
// sends: what each says, how long it is, and what is not one (keys).
#include <gtest/gtest.h>

#include <string>

#include "console/terminal/graphics_answers.h"

namespace {

// One input and everything the matcher must report about it. The byte strings come from plain
// literals, so a zero byte would end a row early, and a hex digit straight after \x1B would be
// read as part of that escape.
struct AnswerCase {
    const char *name;
    std::string bytes;
    // Counts only the answer's own bytes from the front: KittyOk has 13 bytes and expects 12,
    // leaving the x behind it for the key input.
    std::size_t length; // 0: no answer here
    // True when the bytes so far could still grow into an answer, as a lone Esc can; such rows
    // have length 0. An arrow key has length 0 too, but with partial false.
    bool partial;
    // Fields a row leaves at their defaults are compared as well, so an answer must not set
    // anything it does not say.
    GraphicsAnswers says;
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreReadWhole)
{
    const AnswerCase &c = GetParam();
    GraphicsAnswers seen;
    // Starts as true so that rows expecting false fail unless the call clears it.
    bool partial = true;
    std::size_t length = MatchGraphicsAnswer(reinterpret_cast<const std::uint8_t *>(c.bytes.data()), c.bytes.size(),
                                             &seen, &partial);
    // EXPECT rather than ASSERT, so one run shows every field that differs in a row.
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(partial, c.partial);
    EXPECT_EQ(seen.kitty, c.says.kitty);
    EXPECT_EQ(seen.attributes, c.says.attributes);
    EXPECT_EQ(seen.sixel, c.says.sixel);
    EXPECT_EQ(seen.areaWidth, c.says.areaWidth);
    EXPECT_EQ(seen.areaHeight, c.says.areaHeight);
    EXPECT_EQ(seen.cellWidth, c.says.cellWidth);
    EXPECT_EQ(seen.cellHeight, c.says.cellHeight);
    EXPECT_EQ(seen.largestWidth, c.says.largestWidth);
    EXPECT_EQ(seen.largestHeight, c.says.largestHeight);
    EXPECT_EQ(seen.sixelCursorMode, c.says.sixelCursorMode);
}

GraphicsAnswers Kitty()
{
    GraphicsAnswers a;
    a.kitty = true;
    return a;
}
// Keeps an answer without sixel apart from no answer at all. Sixel is a 4 after the first
// parameter: ?63;1;2;4 has it, ?4;1 does not.
GraphicsAnswers Attributes(bool sixel)
{
    GraphicsAnswers a;
    a.attributes = true;
    a.sixel = sixel;
    return a;
}
// Width comes first here, but the report sends height first: 4;468;780 becomes Area(780, 468).
GraphicsAnswers Area(int width, int height)
{
    GraphicsAnswers a;
    a.areaWidth = width;
    a.areaHeight = height;
    return a;
}
// This report already has width first: 1000;810 becomes Largest(1000, 810).
GraphicsAnswers Largest(int width, int height)
{
    GraphicsAnswers a;
    a.largestWidth = width;
    a.largestHeight = height;
    return a;
}
// Only for states that are kept; a reported 0 is consumed yet leaves the default, so its row
// expects {}.
GraphicsAnswers SixelCursorMode(int state)
{
    GraphicsAnswers a;
    a.sixelCursorMode = state;
    return a;
}
// Swapped like the text area: 6;20;9 becomes CellSize(9, 20).
GraphicsAnswers CellSize(int width, int height)
{
    GraphicsAnswers a;
    a.cellWidth = width;
    a.cellHeight = height;
    return a;
}

// The lambda at the end turns each row's name into its test name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Answers,
    testing::Values(
        // The answers of the terminals measured, and a key after one.
        AnswerCase{"KittyOk", "\x1B_Gi=31;OK\x1B\\x", 12, false, Kitty()},
        AnswerCase{"KittyRefuses", "\x1B_Gi=31;ENOTSUPPORTED:no\x1B\\", 26, false, {}},
        AnswerCase{"KittyAttributes", "\x1B[?62;c", 7, false, Attributes(false)},
        AnswerCase{"XtermVt340", "\x1B[?63;1;2;4;6;9;15;16;22;28c", 28, false, Attributes(true)},
        AnswerCase{"Mlterm", "\x1B[?63;1;2;3;4;6;7;15;18;22;29c", 30, false, Attributes(true)},
        AnswerCase{"FourOnlyAsTheClass", "\x1B[?4;1c", 7, false, Attributes(false)},
        AnswerCase{"Tmux", "\x1B[?1;2c", 7, false, Attributes(false)},
        AnswerCase{"TextArea", "\x1B[4;468;780t", 12, false, Area(780, 468)},
        AnswerCase{"Cell", "\x1B[6;20;9t", 9, false, CellSize(9, 20)},
        // xterm's largest graphic, cut to a 1540 x 830 window.
        AnswerCase{"LargestGraphic", "\x1B[?2;0;1000;810S", 16, false, Largest(1000, 810)},
        AnswerCase{"SixelCursorModeSet", "\x1B[?8452;1$y", 11, false, SixelCursorMode(1)},
        AnswerCase{"SixelCursorModeUnknown", "\x1B[?8452;0$y", 11, false, {}},
        AnswerCase{"HalfModeAnswer", "\x1B[?8452;1$", 0, true, {}},
        // A failure, or the colour registers: taken, saying no size.
        AnswerCase{"LargestGraphicFailed", "\x1B[?2;3;0S", 9, false, {}},
        AnswerCase{"ColourRegisters", "\x1B[?1;0;1024S", 12, false, {}},
        // Taken out of the input whole, and not believed.
        AnswerCase{"NegativeCell", "\x1B[6;-9;-9t", 10, false, {}},
        AnswerCase{"AreaPastAnyNumber", "\x1B[4;2500000;7999920t", 20, false, {}},
        // Not all here yet.
        AnswerCase{"LoneEsc", "\x1B", 0, true, {}},
        AnswerCase{"HalfAttributes", "\x1B[?63;1;2", 0, true, {}},
        AnswerCase{"HalfKitty", "\x1B_Gi=31;O", 0, true, {}},
        // Keys and other reports are not answers.
        AnswerCase{"ArrowKey", "\x1B[A", 0, false, {}},
        AnswerCase{"CtrlRight", "\x1B[1;5C", 0, false, {}},
        AnswerCase{"FunctionKey", "\x1B[15~", 0, false, {}},
        AnswerCase{"PositionReport", "\x1B[3;1R", 0, false, {}},
        AnswerCase{"OtherWindowReport", "\x1B[8;25;80t", 0, false, {}},
        AnswerCase{"AltKey", "\x1Bx", 0, false, {}},
        AnswerCase{"PlainText", "x\x1B_Gi=31;OK\x1B\\", 0, false, {}}),
    [](const testing::TestParamInfo<AnswerCase> &row) { return std::string(row.param.name); });

} // namespace
