// The picture in pixels in terminals that show images: the harness
// answers as a kitty terminal or a sixel terminal would, decodes what the
// viewer sends with decoders of its own and composites it where it was
// placed; the pixels are compared with duzazida-level render's picture of
// the same view (enlarged, or area-filtered here where it does not fit)
// through every step of a run. A terminal that shows no images, a
// multiplexer and the text choice get no image data at all.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <png.h>

#include "tests/e2e/graphics_terminal.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

constexpr int VGA_W = 720, VGA_H = 400;

Pixels ReadPng(const std::string &path)
{
    Pixels pixels;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return pixels;
    png.format = PNG_FORMAT_RGB;
    pixels.rgb.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, pixels.rgb.data(), 0, nullptr)) {
        pixels.width = static_cast<int>(png.width);
        pixels.height = static_cast<int>(png.height);
    }
    png_image_free(&png);
    return pixels;
}

// duzazida-level render of the fixture's level (1-based) with the view
// keys, as PNG at the scale, or as the cells' bytes.
std::string Render(int level, const std::string &keys, const std::string &name, int scale = 1)
{
    std::string path = FixtureDirectory() + "/" + name;
    std::string command = std::string("'") + DUZAZIDA_LEVEL_PATH + "' render '" + FixtureDirectory() +
                          "/levels.lvl' -o '" + path + "' --level " + std::to_string(level) +
                          (keys.empty() ? "" : " --keys " + keys) +
                          (name.ends_with(".png") ? " --scale " + std::to_string(scale) : "");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// The area filter, written out plainly: each pixel the average of the
// VGA pixels it covers, weighted by the part covered, rounded to nearest.
Pixels AreaFiltered(const Pixels &source, int width, int height)
{
    Pixels out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint64_t sums[3] = {0, 0, 0};
            // In units of 1/width of a source pixel across, 1/height down.
            long long x0 = static_cast<long long>(x) * VGA_W, x1 = x0 + VGA_W;
            long long y0 = static_cast<long long>(y) * VGA_H, y1 = y0 + VGA_H;
            for (long long sy = y0 / height; sy * height < y1; ++sy) {
                long long wy = std::min(y1, (sy + 1) * height) - std::max(y0, sy * height);
                for (long long sx = x0 / width; sx * width < x1; ++sx) {
                    long long wx = std::min(x1, (sx + 1) * width) - std::max(x0, sx * width);
                    const std::uint8_t *p = &source.rgb[(static_cast<std::size_t>(sy) * VGA_W + sx) * 3];
                    for (int c = 0; c < 3; ++c) sums[c] += static_cast<std::uint64_t>(wx * wy) * p[c];
                }
            }
            std::uint64_t area = static_cast<std::uint64_t>(VGA_W) * VGA_H;
            for (int c = 0; c < 3; ++c)
                out.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<std::uint8_t>((sums[c] + area / 2) / area);
        }
    return out;
}

// One kind of terminal: the protocol, its cells in pixels, its size.
struct TerminalKind {
    const char *name;
    ImageProtocol protocol;
    int cellWidth, cellHeight;
    int columns, rows;
    bool kernelPixels;
    int tolerance; // per channel: sixel's registers are percentages
    int largestWidth, largestHeight; // sixel: the largest graphic said (0: none)
};

// Where the picture stands in the text area and how large it is.
struct Layout {
    int scale; // 0: area-filtered
    int left, top, width, height;
};

Layout LayoutOf(const TerminalKind &kind, int columns, int rows)
{
    // Sixel: above the last row, which xterm scrolls for an image on it.
    int usedRows = kind.protocol == ImageProtocol::Sixel ? rows - 1 : rows;
    int areaWidth = columns * kind.cellWidth, areaHeight = usedRows * kind.cellHeight;
    int scale = std::min(areaWidth / VGA_W, areaHeight / VGA_H);
    int width = VGA_W * scale, height = VGA_H * scale;
    if (scale == 0) {
        if (static_cast<long long>(areaWidth) * VGA_H <= static_cast<long long>(areaHeight) * VGA_W) {
            width = areaWidth;
            height = areaWidth * VGA_H / VGA_W;
        } else {
            height = areaHeight;
            width = areaHeight * VGA_W / VGA_H;
        }
    }
    return {scale, (areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

// The picture the view should give at the layout's size.
struct Expected {
    Pixels pixels;
    std::vector<std::uint8_t> cells; // glyph, attribute, 80x25
};

Expected ExpectedView(int level, const std::string &keys, const Layout &layout, bool blinkHidden = false)
{
    Expected expected;
    Pixels vga = ReadPng(Render(level, keys, "expected.png"));
    std::string cells = ReadFileBytes(Render(level, keys, "expected.bin"));
    expected.cells.assign(cells.begin(), cells.end());
    if (blinkHidden) {
        // Blinking cells in their hidden phase: the background alone.
        static const std::uint32_t VGA[8] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,
                                             0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};
        for (int cell = 0; cell < 80 * 25 && cell * 2 + 1 < static_cast<int>(expected.cells.size()); ++cell) {
            std::uint8_t attribute = expected.cells[cell * 2 + 1];
            if (!(attribute & 0x80)) continue;
            std::uint32_t rgb = VGA[(attribute >> 4) & 7];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 9; ++x) {
                    std::uint8_t *p = &vga.rgb[((static_cast<std::size_t>(cell / 80) * 16 + y) * VGA_W + cell % 80 * 9 + x) * 3];
                    p[0] = static_cast<std::uint8_t>(rgb >> 16);
                    p[1] = static_cast<std::uint8_t>(rgb >> 8);
                    p[2] = static_cast<std::uint8_t>(rgb);
                }
        }
    }
    if (layout.scale >= 1) {
        Pixels big{layout.width, layout.height, std::vector<std::uint8_t>(static_cast<std::size_t>(layout.width) * layout.height * 3)};
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                for (int c = 0; c < 3; ++c)
                    big.rgb[(static_cast<std::size_t>(y) * layout.width + x) * 3 + c] =
                        vga.rgb[(static_cast<std::size_t>(y / layout.scale) * VGA_W + x / layout.scale) * 3 + c];
        expected.pixels = std::move(big);
    } else {
        expected.pixels = AreaFiltered(vga, layout.width, layout.height);
    }
    return expected;
}

// Empty when the terminal shows the expected picture at the layout and
// black around it; else how many pixels differ and the first one.
// Pixels of the VGA cells in skipRow from skipFirst to skipLast are not
// compared.
std::string Differences(TerminalRun &run, const Layout &layout, const Expected &expected, int tolerance,
                        int skipRow = -1, int skipFirst = 0, int skipLast = -1)
{
    Pixels shown = ShownPixels(run);
    long differing = 0;
    std::string first;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            int px = x - layout.left, py = y - layout.top;
            bool inside = px >= 0 && py >= 0 && px < layout.width && py < layout.height;
            if (inside && skipRow >= 0) {
                int vx = px * VGA_W / layout.width, vy = py * VGA_H / layout.height;
                if (vy / 16 == skipRow && vx / 9 >= skipFirst && vx / 9 <= skipLast) continue;
            }
            const std::uint8_t *seen = &shown.rgb[(static_cast<std::size_t>(y) * shown.width + x) * 3];
            std::uint8_t want[3] = {0, 0, 0};
            if (inside)
                for (int c = 0; c < 3; ++c)
                    want[c] = expected.pixels.rgb[(static_cast<std::size_t>(py) * layout.width + px) * 3 + c];
            bool same = true;
            for (int c = 0; c < 3; ++c)
                if (std::abs(seen[c] - want[c]) > tolerance) same = false;
            if (same) continue;
            if (differing++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "pixel %d,%d shows %02x%02x%02x, not %02x%02x%02x", x, y, seen[0],
                              seen[1], seen[2], want[0], want[1], want[2]);
                first = text;
            }
        }
    if (differing == 0) return "";
    return std::to_string(differing) + " pixels differ; the first: " + first;
}

std::string AwaitView(TerminalRun &run, const Layout &layout, const Expected &expected, int tolerance, int skipRow = -1,
                      int skipFirst = 0, int skipLast = -1)
{
    WaitUntil(run, [&] { return Differences(run, layout, expected, tolerance, skipRow, skipFirst, skipLast).empty(); });
    std::string errors = CountGraphics(run).errors;
    return Differences(run, layout, expected, tolerance, skipRow, skipFirst, skipLast) + errors;
}

bool NothingShown(TerminalRun &run)
{
    Pixels shown = ShownPixels(run);
    for (std::uint8_t byte : shown.rgb)
        if (byte != 0) return false;
    return true;
}

const TerminalKind KINDS[] = {
    // kitty's cells; the text area takes the picture once.
    {"KittyOnce", ImageProtocol::Kitty, 9, 20, 80, 25, true, 0, 0, 0},
    // Room for twice the pixels, the size known from the answers only.
    {"KittyTwice", ImageProtocol::Kitty, 10, 22, 160, 40, false, 0, 0, 0},
    // A small font: the area filter.
    {"KittyFiltered", ImageProtocol::Kitty, 6, 13, 80, 25, true, 0, 0, 0},
    {"SixelOnce", ImageProtocol::Sixel, 10, 22, 80, 25, true, 1, 0, 0},
    {"SixelFiltered", ImageProtocol::Sixel, 6, 13, 80, 25, false, 1, 0, 0},
    // xterm's Monospace at 9 points, 80 x 24: the 720 x 400 picture fits
    // above the last row.
    {"SixelAbove24thRow", ImageProtocol::Sixel, 9, 18, 80, 24, true, 1, 1000, 432},
    // A wide xterm whose largest graphic is narrower than the picture at
    // twice the pixels: sent as images no larger.
    {"SixelLargestGraphic", ImageProtocol::Sixel, 10, 20, 154, 41, true, 1, 1000, 810},
};

// The viewer on the sample levels in a terminal of that kind, watched for
// the images it is sent.
TerminalRunHandle StartInTerminalOfKind(const TerminalKind &kind)
{
    RunOptions options = ViewerOptions();
    options.columns = kind.columns;
    options.rows = kind.rows;
    options.graphics = {kind.protocol, kind.cellWidth, kind.cellHeight, kind.kernelPixels, true, "", 0,
                        kind.largestWidth, kind.largestHeight};
    return StartInTerminal(options);
}

class Graphics : public testing::TestWithParam<TerminalKind> {};

TEST_P(Graphics, EveryStepShowsRendersPixelsAndEveryWayOutRemovesThem)
{
    const TerminalKind &kind = GetParam();
    TerminalRunHandle run = StartInTerminalOfKind(kind);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    Layout layout = LayoutOf(kind, kind.columns, kind.rows);

    {
        SCOPED_TRACE("the first picture");
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(1, "", layout), kind.tolerance), "");
    }
    std::size_t before = CountGraphics(*run).imageBytes;
    {
        SCOPED_TRACE("a level change");
        PressKey(*run, VTERM_KEY_RIGHT);
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "", layout), kind.tolerance), "");
    }
    {
        SCOPED_TRACE("X");
        TypeCharacter(*run, U'x');
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "x", layout), kind.tolerance), "");
    }
    {
        SCOPED_TRACE("both blink phases");
        TypeCharacter(*run, U'b');
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "xb", layout), kind.tolerance), "");
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "xb", layout, true), kind.tolerance), "");
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "xb", layout), kind.tolerance), "");
        TypeCharacter(*run, U'b');
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "x", layout), kind.tolerance), "");
    }
    {
        SCOPED_TRACE("the quit prompt, declined");
        TypeCharacter(*run, U'q');
        Expected level = ExpectedView(2, "x", layout);
        // Everything but the prompt (row 24 from column 23, the cursor
        // after it included) stays; the prompt differs from the frame.
        EXPECT_EQ(AwaitView(*run, layout, level, kind.tolerance, 24, 23, 44), "");
        EXPECT_TRUE(WaitUntil(*run, [&] { return !Differences(*run, layout, level, kind.tolerance).empty(); }));
        TypeCharacter(*run, U'n');
        EXPECT_EQ(AwaitView(*run, layout, level, kind.tolerance), "");
    }
    EXPECT_GT(CountGraphics(*run).imageBytes, before);
    {
        SCOPED_TRACE("a resize");
        int columns = kind.columns + 20, rows = kind.rows + 5;
        ResizeTerminal(*run, rows, columns);
        layout = LayoutOf(kind, columns, rows);
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "x", layout), kind.tolerance), "");
        // Below 80x24 the notice, as text, and no picture.
        ResizeTerminal(*run, 20, 70);
        EXPECT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, "80 x 24") && NothingShown(*run); }))
            << DescribeScreen(*run);
        EXPECT_EQ(CountGraphics(*run).imagesKept, 0);
        ResizeTerminal(*run, rows, columns);
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "x", layout), kind.tolerance), "");
    }
    {
        SCOPED_TRACE("Ctrl-Z and fg");
        SendBytes(*run, "\x1A");
        ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
        EXPECT_TRUE(WaitUntil(*run, [&] { return NothingShown(*run); })) << "the picture stayed while stopped";
        EXPECT_EQ(CountGraphics(*run).imagesKept, 0);
        EXPECT_EQ(AwaitNoLeftovers(*run), "");
        ForegroundProgram(*run);
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "x", layout), kind.tolerance), "");
    }
    {
        SCOPED_TRACE("a confirmed quit");
        TypeCharacter(*run, U'q');
        TypeCharacter(*run, U'y');
        // The ordinary screen with the banner again, waiting for a key.
        ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && ScreenContains(*run, KEY_PROMPT_LINE); }))
            << DescribeScreen(*run);
        EXPECT_TRUE(NothingShown(*run)) << "the picture stayed after the full screen";
        EXPECT_EQ(CountGraphics(*run).imagesKept, 0);
        ASSERT_TRUE(WaitForKeyModes(*run));
        TypeCharacter(*run, U'k');
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        EXPECT_TRUE(ExitedWith(run->waitStatus, 0)) << DescribeStatus(run->waitStatus);
        EXPECT_EQ(TerminalLeftovers(*run), "");
    }
    EXPECT_EQ(CountGraphics(*run).errors, "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, Graphics, testing::ValuesIn(KINDS),
                         [](const testing::TestParamInfo<TerminalKind> &row) { return std::string(row.param.name); });

// kitty keeps both blink phases as frames of the one image: a phase change
// only chooses the frame, and a change of the cells while blinking reaches
// the frame not shown before it is shown again.
class GraphicsBlinkFrames : public testing::TestWithParam<TerminalKind> {};

TEST_P(GraphicsBlinkFrames, BothPhasesStayExactAndCostOneCommand)
{
    const TerminalKind &kind = GetParam();
    TerminalRunHandle run = StartInTerminalOfKind(kind);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    Layout layout = LayoutOf(kind, kind.columns, kind.rows);
    PressKey(*run, VTERM_KEY_RIGHT);
    ASSERT_EQ(AwaitView(*run, layout, ExpectedView(2, "", layout), kind.tolerance), "");
    Expected shown = ExpectedView(2, "b", layout), hidden = ExpectedView(2, "b", layout, true);
    TypeCharacter(*run, U'b');
    {
        SCOPED_TRACE("the phases, the second frame made");
        EXPECT_EQ(AwaitView(*run, layout, shown, kind.tolerance), "");
        EXPECT_EQ(AwaitView(*run, layout, hidden, kind.tolerance), "");
    }
    {
        SCOPED_TRACE("the phases once both frames are kept");
        GraphicsCounts before = CountGraphics(*run);
        EXPECT_EQ(AwaitView(*run, layout, shown, kind.tolerance), "");
        EXPECT_EQ(AwaitView(*run, layout, hidden, kind.tolerance), "");
        GraphicsCounts after = CountGraphics(*run);
        int choices = after.frameChoices - before.frameChoices;
        ASSERT_GE(choices, 2);
        // Only "choose frame n" commands: no pixels.
        EXPECT_LT((after.imageBytes - before.imageBytes) / choices, 40u);
        EXPECT_EQ(after.commands - before.commands, choices);
    }
    {
        SCOPED_TRACE("X while blinking: both frames change");
        TypeCharacter(*run, U'x');
        Expected xShown = ExpectedView(2, "bx", layout), xHidden = ExpectedView(2, "bx", layout, true);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(AwaitView(*run, layout, xShown, kind.tolerance), "");
            EXPECT_EQ(AwaitView(*run, layout, xHidden, kind.tolerance), "");
        }
        TypeCharacter(*run, U'b');
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(2, "x", layout), kind.tolerance), "");
    }
    {
        SCOPED_TRACE("a level change while blinking: a new image, its frames made again");
        TypeCharacter(*run, U'b');
        PressKey(*run, VTERM_KEY_RIGHT);
        Expected levelShown = ExpectedView(3, "xb", layout), levelHidden = ExpectedView(3, "xb", layout, true);
        EXPECT_EQ(AwaitView(*run, layout, levelShown, kind.tolerance), "");
        EXPECT_EQ(AwaitView(*run, layout, levelHidden, kind.tolerance), "");
        EXPECT_EQ(AwaitView(*run, layout, levelShown, kind.tolerance), "");
    }
    EXPECT_EQ(CountGraphics(*run).imagesKept, 1);
    EXPECT_EQ(CountGraphics(*run).errors, "");
}

INSTANTIATE_TEST_SUITE_P(Kitty, GraphicsBlinkFrames, testing::ValuesIn(KINDS, KINDS + 3),
                         [](const testing::TestParamInfo<TerminalKind> &row) { return std::string(row.param.name); });

// Each way the viewer ends leaves no image behind.
struct Ending {
    const char *name;
    int signal; // 0: Ctrl-C typed
};

class GraphicsEnding : public testing::TestWithParam<Ending> {};

TEST_P(GraphicsEnding, RemovesTheImages)
{
    for (ImageProtocol protocol : {ImageProtocol::Kitty, ImageProtocol::Sixel}) {
        SCOPED_TRACE(protocol == ImageProtocol::Kitty ? "kitty" : "sixel");
        RunOptions options = ViewerOptions();
        options.graphics = {protocol, 9, 20, true, true, "", 0};
        TerminalRunHandle run = StartInTerminal(options);
        ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
        ASSERT_TRUE(WaitUntil(*run, [&] { return !NothingShown(*run); })) << "no picture";
        BringSignal(*run, GetParam().signal == 0, GetParam().signal == 0 ? SIGINT : GetParam().signal);
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        EXPECT_TRUE(NothingShown(*run));
        EXPECT_EQ(CountGraphics(*run).imagesKept, 0);
        EXPECT_EQ(TerminalLeftovers(*run), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, GraphicsEnding,
                         testing::Values(Ending{"CtrlC", 0}, Ending{"Sigterm", SIGTERM}, Ending{"Sighup", SIGHUP},
                                         Ending{"Crash", SIGSEGV}),
                         [](const testing::TestParamInfo<Ending> &row) { return std::string(row.param.name); });

// Keys typed while the viewer asks are kept; answers that come after it
// stopped waiting are taken out of the input, not read as keys (the 1 of
// kitty's "i=31" would switch back to character set 1).
struct AskingCase {
    const char *name;
    ImageProtocol protocol;
    int answerDelayMs;
    bool pixels; // the answers came in time
};

class GraphicsAsking : public testing::TestWithParam<AskingCase> {};

TEST_P(GraphicsAsking, KeepsTheKeysTypedAndDropsLateAnswers)
{
    const AskingCase &c = GetParam();
    RunOptions options = ViewerOptions();
    options.graphics = {c.protocol, 9, 20, true, true, "2x", c.answerDelayMs};
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    if (c.pixels) {
        TerminalKind kind{c.name, c.protocol, 9, 20, 80, 25, true, c.protocol == ImageProtocol::Sixel ? 1 : 0, 0, 0};
        Layout layout = LayoutOf(kind, 80, 25);
        EXPECT_EQ(AwaitView(*run, layout, ExpectedView(1, "2x", layout), kind.tolerance), "");
    } else {
        EXPECT_EQ(AwaitPicture(*run, State(0, false, false, true, 2)), "") << DescribeScreen(*run);
        // Once the answers have come, and a later key acted, still set 2.
        WaitUntil(*run, [] { return false; }, c.answerDelayMs + 200);
        TypeCharacter(*run, U'b');
        ViewState blinking = State(0, true, false, true, 2);
        EXPECT_EQ(AwaitPicture(*run, blinking), "") << DescribeScreen(*run);
        EXPECT_EQ(CountGraphics(*run).imageBytes, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, GraphicsAsking,
                         testing::Values(AskingCase{"KittyAtOnce", ImageProtocol::Kitty, 0, true},
                                         AskingCase{"SixelAtOnce", ImageProtocol::Sixel, 0, true},
                                         AskingCase{"KittyLate", ImageProtocol::Kitty, 3000, false},
                                         AskingCase{"SixelLate", ImageProtocol::Sixel, 3000, false}),
                         [](const testing::TestParamInfo<AskingCase> &row) { return std::string(row.param.name); });

// Where the picture must stay text: the cells as now, and not one byte of
// image data.
struct TextCase {
    const char *name;
    ImageProtocol protocol;
    std::vector<std::string> arguments;
    std::vector<EnvironmentSetting> environment;
    int queries; // graphics queries asked: none where the choice is made without asking
};

class GraphicsStayText : public testing::TestWithParam<TextCase> {};

TEST_P(GraphicsStayText, NoImageData)
{
    const TextCase &c = GetParam();
    RunOptions options = ViewerOptions(c.arguments);
    options.environment = c.environment;
    options.graphics = {c.protocol, 9, 20, true, true, "", 0};
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    // The cells, as a text terminal shows them (tmux's own terminfo
    // draws the corner cell otherwise: the frame and title suffice).
    EXPECT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << DescribeScreen(*run);
    TypeCharacter(*run, U'x');
    EXPECT_TRUE(WaitUntil(*run, [&] { return OptionValue(*run, X_TILES_ROW).find("ON") != std::string::npos; }))
        << DescribeScreen(*run);
    TypeCharacter(*run, U'q');
    TypeCharacter(*run, U'y');
    ASSERT_TRUE(WaitForKeyModes(*run)) << DescribeScreen(*run);
    TypeCharacter(*run, U'k');
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    GraphicsCounts counts = CountGraphics(*run);
    EXPECT_EQ(counts.imageBytes, 0u);
    EXPECT_EQ(counts.commands, 0);
    EXPECT_EQ(counts.queries, c.queries);
    EXPECT_EQ(counts.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsStayText,
    testing::Values(TextCase{"TextTerminal", ImageProtocol::None, {"levels.lvl"}, {}, 1},
                    TextCase{"UnderTmux", ImageProtocol::Kitty, {"levels.lvl"}, {{"TERM", "tmux-256color"}}, 0},
                    TextCase{"TmuxVariable", ImageProtocol::Sixel, {"levels.lvl"}, {{"TMUX", "/tmp/tmux-0/default,1,0"}}, 0},
                    TextCase{"OptionText", ImageProtocol::Kitty, {"levels.lvl", "--graphics", "text"}, {}, 0},
                    TextCase{"VariableText", ImageProtocol::Sixel, {"levels.lvl"}, {{"DUZAZIDA_GRAPHICS", "text"}}, 0}),
    [](const testing::TestParamInfo<TextCase> &row) { return std::string(row.param.name); });

} // namespace
