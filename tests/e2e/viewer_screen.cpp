/*
 * Builds the 80 by 25 screen expected of the viewer for a given ViewState and compares it, cell by
 * cell, with what a terminal run shows. The sample tile table feeds both sides, the fixture levels
 * written to disk and the expected picture, so a tile's place in the table is also its column on
 * screen. Expected colours are held as PC attribute bytes and translated for the colour mode only
 * when cells are compared. Other functions start the viewer, pass its banner, open the quit prompt
 * or quit, waiting on screen contents between steps. The fixture directory's name is the one piece
 * of state kept between calls.
 */
#include "tests/e2e/viewer_screen.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

// Each row holds a tile code, its glyph and attribute in character set 1, then the same pair for
// set 2. Entry i stands at column 1 + i of row 1, so reordering moves tiles in the fixture and the
// picture together. The frame's right side is at column 65, which leaves room for 64 entries at
// most.
const SampleTile SAMPLE_TILES[] = {
    {'!', U'!', 0x6D, U'!', 0x6D},           {'#', U'\u2588', 0x06, U'\u2588', 0x06},
    {'*', U'*', 0x0F, U'*', 0x0F},           {'+', U'\u2666', 0x0D, U'\u2666', 0x0D},
    {'-', U'-', 0x00, U'-', 0x00},           {'.', U'\u2219', 0x07, U'\u2219', 0x07},
    {'/', U'\u2591', 0x26, U'\u2591', 0x26}, {'1', U'\u00C4', 0x0C, U'\u00C4', 0x0C},
    {'2', U'\u00D6', 0x0A, U'\u00D6', 0x0A}, {'3', U'\u03A9', 0x09, U'\u03A9', 0x09},
    {':', U'\u2588', 0x06, U'\u2588', 0x06}, {';', U'\u2593', 0x06, U'\u2593', 0x06},
    {'=', U'\u2591', 0x07, U'\u2591', 0x07}, {'@', U'@', 0x00, U'@', 0x00},
    {'A', U'\u03C4', 0x1F, U'\u2640', 0x2F}, {'B', U'\u00A5', 0x0F, U'\u00A5', 0x0F},
    {'C', U'\u263C', 0x4E, U'\u263C', 0x4E}, {'D', U'\u221E', 0x53, U'\u221E', 0x53},
    {'E', U'E', 0x0F, U'E', 0x0F},           {'F', U'\u0398', 0x0B, U'\u0398', 0x0B},
    {'I', U'\u25CB', 0x02, U'\u25CB', 0x02}, {'K', U'\u00EE', 0x0C, U'\u00EE', 0x0C},
    {'L', U'\u2261', 0x70, U'\u2261', 0x70}, {'P', U'\u263A', 0x4E, U'\u263A', 0x4E},
    {'Q', U'\u263B', 0x49, U'\u263B', 0x49}, {'R', U'\u2591', 0x19, U'\u2591', 0x19},
    {'S', U'\u03A6', 0x0B, U'\u03A6', 0x0B}, {'T', U'\u2191', 0x0D, U'\u2191', 0x0D},
    {'U', U'\u2229', 0x0F, U'\u2229', 0x0F}, {'V', U'\u2593', 0x4C, U'\u2593', 0x4C},
    {'W', U'\u2320', 0x0F, U'\u2320', 0x0F}, {'X', U'\u2593', 0x06, U'\u2593', 0x06},
    {'Z', U'\u0192', 0x0B, U'\u0192', 0x0B}, {'\\', U'\u2592', 0x26, U'\u2592', 0x26},
    {'`', U'\u221E', 0x53, U'\u221E', 0x53}, {'a', U'A', 0x6D, U'a', 0x6D},
    {'z', U'Z', 0x6D, U'z', 0x6D},           {178, U'\u2593', 0x2C, U'\u2593', 0x2C},
};
const int SAMPLE_TILE_COUNT = sizeof SAMPLE_TILES / sizeof SAMPLE_TILES[0];

namespace {

// PC colour -> ANSI colour number, VGA RGB.
constexpr int ANSI[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// Indexed by PC colour, like ANSI above. Entry 6 is brown, with its green halved to 0x55, not a
// dark yellow.
constexpr std::uint32_t VGA[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The xterm-256 colour nearest an RGB value, by squared distance, among
// xterm's fixed colours: the 6x6x6 cube (16-231) and the grey ramp
// (232-255). Colours 0-15 are the user's theme and never the answer.
int NearestXterm256(std::uint32_t rgb)
{
    // The cube's steps are uneven: the first is 95 and the rest are 40, so the level can't be had
    // by dividing the channel evenly.
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    int target[3] = {int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    int best = -1;
    long bestDistance = 0;
    for (int index = 16; index < 256; ++index) {
        int colour[3];
        if (index < 232) {
            // A cube index is 16 + 36 * red + 6 * green + blue, each 0 to 5. Brown 0xAA5500 is
            // 170, 85, 0; its nearest levels are 175, 95, 0, that is 3, 1, 0, which gives 130.
            int cube = index - 16;
            colour[0] = levels[cube / 36];
            colour[1] = levels[cube / 6 % 6];
            colour[2] = levels[cube % 6];
        } else {
            colour[0] = colour[1] = colour[2] = 8 + 10 * (index - 232);
        }
        long distance = 0;
        for (int c = 0; c < 3; ++c) distance += long(colour[c] - target[c]) * (colour[c] - target[c]);
        // The strict comparison keeps the lower index on a tie, so a cube colour wins over an
        // equal grey.
        if (best < 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

constexpr char32_t FRAME_GLYPH = U'\u2593';
constexpr char32_t FULL_BLOCK = U'\u2588';
constexpr int PANEL_LEFT = 66;

// The attribute has the foreground in bits 0-3, the background in bits 4-6 and blinking in bit 7.
struct ExpectedCell {
    char32_t glyph; // 0 or a blank: an empty-looking cell
    std::uint8_t attribute;
};

// Indexed row first, then column. The cells have no initial values, so BuildPicture must fill them
// before use.
struct Picture {
    ExpectedCell cells[25][80];
};

// Neither wraps nor clips: the caller must keep the whole text within the row's 80 columns. Meant
// for ASCII, since a negative char would not convert to its code point.
void PutText(Picture &picture, int column, int row, std::uint8_t attribute, const std::string &text)
{
    for (char character : text) {
        picture.cells[row][column] = {static_cast<char32_t>(character), attribute};
        ++column;
    }
}

// Takes the attribute of the current character set, then lets the view options override it for the
// few codes that react to them.
std::uint8_t SampleAttribute(const SampleTile &tile, const ViewState &state)
{
    std::uint8_t attribute = state.charSet == 1 ? tile.attribute1 : tile.attribute2;
    switch (tile.code) {
    case '-':
    case '@':
        // 0x7F is bright white on light grey; 0x00 is black on black, so the glyph is still
        // expected in the cell but can't be seen.
        return state.xTiles ? 0x7F : 0x00;
    case ':':
    case ';':
    case 'E':
    case '`':
        return state.hiding ? 0x00 : attribute;
    case 'L':
    case 'R':
        // Only the blink bit is added, so the colours stay: 'L' goes from 0x70 to 0xF0.
        return state.blink ? attribute | 0x80 : attribute;
    case 'V':
        // Unlike the two codes above, this one blinks in character set 2 only.
        return state.blink && state.charSet == 2 ? attribute | 0x80 : attribute;
    default:
        return attribute;
    }
}

// Paints in layers, later writes replacing earlier ones: blanks, frame, tiles, panel background,
// then panel text.
Picture BuildPicture(const ViewState &state)
{
    Picture picture;
    for (auto &row : picture.cells)
        for (ExpectedCell &cell : row) cell = {U' ', 0x00};
    for (int x = 0; x <= 65; ++x) {
        picture.cells[0][x] = {FRAME_GLYPH, 0x2C};
        picture.cells[24][x] = {FRAME_GLYPH, 0x2C};
    }
    for (int y = 1; y <= 23; ++y) {
        picture.cells[y][0] = {FRAME_GLYPH, 0x2C};
        picture.cells[y][65] = {FRAME_GLYPH, 0x2C};
    }
    for (int i = 0; i < SAMPLE_TILE_COUNT; ++i) {
        const SampleTile &tile = SAMPLE_TILES[i];
        picture.cells[1][1 + i] = {state.charSet == 1 ? tile.glyph1 : tile.glyph2, SampleAttribute(tile, state)};
    }
    // The fixture stores 'a' + level here. Set 1 shows that code as a capital, as the table does
    // for 'a' and 'z', so level 1 gives 'B' in set 1 and 'b' in set 2.
    char32_t letter = (state.charSet == 1 ? U'A' : U'a') + static_cast<char32_t>(state.level);
    picture.cells[2][1] = {letter, 0x6D};

    for (int y = 0; y < 25; ++y)
        for (int x = PANEL_LEFT; x < 80; ++x) picture.cells[y][x] = {0, 0x10};
    char levelLine[32];
    // The level counts from 0 in the state but from 1 on screen. Two-digit numbers make the line
    // seven cells wide, the width LevelLine reads.
    std::snprintf(levelLine, sizeof levelLine, "%2d / %2d", state.level + 1, FIXTURE_LEVELS);
    char charSetLine[16];
    std::snprintf(charSetLine, sizeof charSetLine, "   %d   ", state.charSet);
    const char *ON = "  ON   ";
    const char *OFF = "  OFF  ";
    PutText(picture, 69, 0, 0x1E, "DUZAZIDA");
    PutText(picture, 67, 1, 0x1E, "Zubaq viewer");
    PutText(picture, 70, 3, 0x1E, "Level");
    PutText(picture, 69, 4, 0x74, levelLine);
    PutText(picture, 69, 6, 0x1E, "Blinking");
    PutText(picture, 69, 7, 0x74, state.blink ? ON : OFF);
    PutText(picture, 69, 9, 0x1E, "Hiding");
    PutText(picture, 69, 10, 0x74, state.hiding ? ON : OFF);
    PutText(picture, 69, 12, 0x1E, "X tiles");
    PutText(picture, 69, 13, 0x74, state.xTiles ? ON : OFF);
    PutText(picture, 69, 15, 0x1E, "Char set");
    PutText(picture, 69, 16, 0x74, charSetLine);
    PutText(picture, 69, 18, 0x4B, "OPTIONS");
    PutText(picture, 67, 19, 0x17, "Level  ,");
    // The text above spans columns 67 to 74 and has a space at 73 for this arrow, so the arrow
    // must be written after it.
    picture.cells[19][73] = {U'\u2190', 0x1F};
    picture.cells[19][76] = {U'\u2192', 0x1F};
    PutText(picture, 67, 20, 0x1F, "B");
    PutText(picture, 68, 20, 0x17, "link");
    PutText(picture, 67, 21, 0x17, "Show ");
    PutText(picture, 72, 21, 0x1F, "h");
    PutText(picture, 73, 21, 0x17, "idden");
    PutText(picture, 67, 22, 0x1F, "X");
    PutText(picture, 68, 22, 0x17, " tiles");
    PutText(picture, 67, 23, 0x17, "Char set ");
    PutText(picture, 76, 23, 0x1F, "1");
    PutText(picture, 77, 23, 0x17, "-");
    PutText(picture, 78, 23, 0x1F, "2");
    PutText(picture, 67, 24, 0x1F, "Q");
    PutText(picture, 68, 24, 0x17, "uit");
    return picture;
}

// Treats 0 and a space alike, so a cell never written matches one holding a written space.
bool IsBlank(char32_t character)
{
    return character == 0 || character == U' ';
}

// Puts the tiles at the same rows and columns where BuildPicture expects them; a change to one
// layout needs the same change in the other.
void MakeFixture(const std::string &directory)
{
    std::vector<LevelRecord> levels;
    for (int level = 0; level < FIXTURE_LEVELS; ++level) {
        LevelRecord record = BlankLevel();
        for (int i = 0; i < SAMPLE_TILE_COUNT; ++i) SetTile(record, 1, 1 + i, SAMPLE_TILES[i].code);
        // The letter differs from level to level, so the playfield itself, and not just the panel,
        // tells which level is shown.
        SetTile(record, 2, 1, static_cast<std::uint8_t>('a' + level));
        levels.push_back(record);
    }
    WriteLevelFile(directory + "/levels.lvl", levels);
    WriteFileBytes(directory + "/bad.lvl", std::string(2049, '\0'));
}

// Empty until the fixture has been made; FixtureDirectory uses that as its test.
std::string fixtureDirectory;

// Takes no arguments because std::atexit passes none, hence the name kept in a variable.
void RemoveFixture()
{
    RemoveDirectory(fixtureDirectory);
}

} // namespace

// The first call makes the directory and registers its removal; later calls return the same name,
// so the runs in one process share the files.
std::string FixtureDirectory()
{
    if (fixtureDirectory.empty()) {
        fixtureDirectory = MakeTemporaryDirectory();
        MakeFixture(fixtureDirectory);
        std::atexit(RemoveFixture);
    }
    return fixtureDirectory;
}

// Uses the same 1 + i layout as the fixture: '!' gives 1 and '#' gives 2. A code missing from the
// table gives -1, which is no valid column.
int SampleColumn(std::uint8_t code)
{
    for (int i = 0; i < SAMPLE_TILE_COUNT; ++i)
        if (SAMPLE_TILES[i].code == code) return 1 + i;
    return -1;
}

// Expects pcColour in 0 to 15, as it indexes the tables unchecked. With eight colours the bright
// bit is dropped: 12 becomes 4, ANSI 1, the same as plain red, and ExpectedBold carries the
// difference.
std::string ExpectedForeground(int pcColour, ColourMode mode)
{
    switch (mode) {
    case ColourMode::Palette256:
        return IndexColour(NearestXterm256(VGA[pcColour]));
    case ColourMode::Sixteen:
        return IndexColour(ANSI[pcColour]);
    case ColourMode::Eight:
        return IndexColour(ANSI[pcColour & 7]);
    case ColourMode::Direct:
        return RgbColour(VGA[pcColour]);
    }
    return {};
}

std::string ExpectedBackground(int pcColour, ColourMode mode)
{
    return ExpectedForeground(pcColour, mode);
}

// Palette modes compare the colour's text form exactly; direct colour compares channels with a
// tolerance.
bool ColourMatches(const VTermColor &seen, int pcColour, ColourMode mode)
{
    if (mode != ColourMode::Direct) return ColourText(seen) == ExpectedForeground(pcColour, mode);
    // xterm-direct's terminfo sends colour values below 8 as palette
    // colours, so pure black can only be approached: allow a step of 8.
    if (!VTERM_COLOR_IS_RGB(&seen) || (seen.type & VTERM_COLOR_DEFAULT_MASK) != 0) return false;
    std::uint32_t vga = VGA[pcColour];
    int channels[3][2] = {{seen.rgb.red, int(vga >> 16)}, {seen.rgb.green, int((vga >> 8) & 0xFF)},
                          {seen.rgb.blue, int(vga & 0xFF)}};
    for (auto &channel : channels)
        if (std::abs(channel[0] - channel[1]) > 8) return false;
    return true;
}

bool ExpectedBold(int pcColour, ColourMode mode)
{
    return mode == ColourMode::Eight && pcColour >= 8;
}

// Returns an empty string when the screen matches, otherwise a line for each of the first 12
// differing cells and, beyond that, a total. The origin is where the picture's top left cell falls
// in the terminal.
std::string PictureDifferences(TerminalRun &run, const ViewState &state, ColourMode mode, int originColumn,
                               int originRow)
{
    Picture picture = BuildPicture(state);
    std::ostringstream out;
    int differences = 0;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) {
            // These 19 cells are where QuitPromptText reads the prompt, which covers the bottom
            // frame.
            if (state.quitPrompt && y == 24 && x >= 23 && x <= 41) continue;
            if (originRow + y < 0) continue; // a row the terminal has no room for
            const ExpectedCell &expected = picture.cells[y][x];
            Cell seen = CellAt(run, originColumn + x, originRow + y);
            // For example, 0x4E splits into foreground 14 and background 4, not blinking.
            int foreground = expected.attribute & 0x0F;
            int background = (expected.attribute >> 4) & 0x07;
            bool blinking = (expected.attribute & 0x80) != 0;
            char32_t glyph = expected.glyph;
            // The full block stands as a blank in its colour, seamless;
            // eight colours have no bright background for a bright one.
            if (glyph == FULL_BLOCK && !(mode == ColourMode::Eight && foreground >= 8)) {
                // Tile '#' with attribute 0x06 is thus expected as a blank on background 6. Being
                // blank, it has no foreground or bold to check.
                glyph = U' ';
                background = foreground;
            }
            std::string problem;
            // A glyph in its own background colour stays in its cell, unseen;
            // only with 8 colours, which have no pair for black on black,
            // does a blank take its place.
            bool blackOnBlackBlank = mode == ColourMode::Eight && foreground == 0 && background == 0;
            bool blankAllowed = IsBlank(glyph) || blackOnBlackBlank;
            // For a blinking cell only the background is compared; glyph, foreground and bold are
            // left out.
            if (!blinking) {
                bool glyphOk = seen.character == glyph || (blankAllowed && IsBlank(seen.character));
                if (!glyphOk) problem += " glyph '" + (IsBlank(glyph) ? std::string(" ") : Utf8(glyph)) + "'";
                if (!blankAllowed) {
                    if (!ColourMatches(seen.foreground, foreground, mode))
                        problem += " fg " + ExpectedForeground(foreground, mode);
                    if (seen.bold != ExpectedBold(foreground, mode))
                        problem += ExpectedBold(foreground, mode) ? " bold" : " not bold";
                }
            }
            if (!ColourMatches(seen.background, background, mode))
                problem += " bg " + ExpectedBackground(background, mode);
            if (problem.empty()) continue;
            // Counts every differing cell but describes only the first 12, so the total below is
            // right.
            if (++differences <= 12) {
                char attribute[8];
                std::snprintf(attribute, sizeof attribute, "%02X", expected.attribute);
                out << "cell " << x << "," << y << " (attribute " << attribute << "): expected" << problem
                    << "; seen " << DescribeCell(seen) << "\n";
            }
        }
    }
    if (differences > 12) out << "... " << differences << " cells differ in all\n";
    return out.str();
}

// Ignores the outcome of the wait and compares once more, so that a wait that fails still yields
// the list of differences.
std::string AwaitPicture(TerminalRun &run, const ViewState &state, ColourMode mode, int originColumn, int originRow)
{
    WaitUntil(run, [&] { return PictureDifferences(run, state, mode, originColumn, originRow).empty(); });
    return PictureDifferences(run, state, mode, originColumn, originRow);
}

// A quick test by landmarks: two opposite frame corners, the panel title and the word on the
// panel's last row. It checks no colours or tiles; AwaitPicture does that.
bool PictureShown(TerminalRun &run, int originColumn, int originRow)
{
    return run.altScreen && CellAt(run, originColumn, originRow).character == FRAME_GLYPH &&
           CellAt(run, originColumn + 65, originRow + 24).character == FRAME_GLYPH &&
           RowText(run, originRow, originColumn + 69, 8) == "DUZAZIDA" &&
           RowText(run, originRow + 24, originColumn + 67, 4) == "Quit";
}

std::string LevelLine(TerminalRun &run, int originColumn, int originRow)
{
    return RowText(run, originRow + 4, originColumn + 69, 7);
}

// The panel row picks the value: 7 blinking, 10 hiding, 13 X tiles, 16 character set, as laid out
// in BuildPicture.
std::string OptionValue(TerminalRun &run, int panelRow, int originColumn, int originRow)
{
    return RowText(run, originRow + panelRow, originColumn + 69, 7);
}

std::string QuitPromptText(TerminalRun &run, int originColumn, int originRow)
{
    return RowText(run, originRow + 24, originColumn + 23, 19);
}

RunOptions ViewerOptions(std::vector<std::string> arguments)
{
    RunOptions options;
    options.arguments = std::move(arguments);
    options.directory = FixtureDirectory();
    return options;
}

// Sends the key only once the banner and the key prompt are on the main screen and the key modes
// are ready. Returns false, with nothing typed, if either wait fails.
bool PassBanner(TerminalRun &run)
{
    bool banner = WaitUntil(run, [&] {
        return !run.altScreen && ScreenContains(run, BANNER_LINE) && ScreenContains(run, KEY_PROMPT_LINE);
    });
    if (!banner || !WaitForKeyModes(run)) return false;
    TypeCharacter(run, U' ');
    return true;
}

// Types the quit key and its confirmation, then a key for the prompt that follows on the main
// screen. True only if the program then ends with status 0.
bool QuitAndPassTheBanner(TerminalRun &run)
{
    TypeCharacter(run, U'q');
    TypeCharacter(run, U'y');
    if (!WaitUntil(run, [&] { return !run.altScreen && ScreenContains(run, KEY_PROMPT_LINE); })) return false;
    if (!WaitForKeyModes(run)) return false;
    TypeCharacter(run, U'k');
    return WaitForEnd(run) && ExitedWith(run.waitStatus, 0);
}

// Returns the run even if the banner or picture never came, so the caller must check, as
// OpenQuitPromptOnTheSecondLevel does with PictureShown.
TerminalRunHandle StartViewerAtPicture(RunOptions options)
{
    TerminalRunHandle run = StartInTerminal(options);
    // Centres the picture: 100 columns by 31 rows put its origin at 10, 3.
    int originColumn = (options.columns - 80) / 2;
    int originRow = (options.rows - 25) / 2;
    if (PassBanner(*run)) WaitUntil(*run, [&] { return PictureShown(*run, originColumn, originRow); });
    return run;
}

// Expects a run already showing the first level. Returns an empty string on success, otherwise
// what went wrong along with the screen.
std::string OpenQuitPromptOnTheSecondLevel(TerminalRun &run, bool byEscape)
{
    if (!PictureShown(run)) return "no first picture\n" + DescribeScreen(run);
    PressKey(run, VTERM_KEY_RIGHT);
    ViewState second;
    second.level = 1;
    // Waiting for the full second picture ensures that the level change is done before the quit
    // key is sent.
    if (std::string wrong = AwaitPicture(run, second); !wrong.empty()) return wrong + DescribeScreen(run);
    if (byEscape) PressKey(run, VTERM_KEY_ESCAPE);
    else TypeCharacter(run, U'q');
    if (!WaitUntil(run, [&] { return QuitPromptText(run) == QUIT_PROMPT; }))
        return "no quit prompt\n" + DescribeScreen(run);
    return "";
}

// Joins the rows with newlines, without one at the end. Empty rows at the bottom are dropped while
// those between text are kept; an empty screen gives an empty string.
std::string MainScreenText(TerminalRun &run)
{
    std::vector<std::string> rows;
    for (int row = 0; row < run.rows; ++row) rows.push_back(TrimmedRow(run, row));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) text += (i > 0 ? "\n" : "") + rows[i];
    return text;
}
