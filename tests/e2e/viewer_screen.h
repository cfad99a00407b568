// What the viewer should show, for the end-to-end tests: a small fixture
// level file, the expected 80x25 picture built independently of the
// viewer's code, the colours each kind of terminal should be given, and
// the steps that bring a run to its picture.
#pragma once

#include <cstdint>
#include <string>

#include "tests/e2e/terminal_harness.h"

inline constexpr const char *BANNER_LINE = "DUZAZIDA - Zubaq level viewer";
inline constexpr const char *KEY_PROMPT_LINE = "Press any key to continue.";
inline constexpr const char *QUIT_PROMPT = "Are you sure (Y/N)?";

// The fixture directory (made once per process, removed at exit) holds:
//   levels.lvl  three levels: grid row 1 a sample of tile codes, row 2
//               column 1 the level's own letter (a, b, c), the rest blank
//   bad.lvl     2049 bytes, no level file
std::string FixtureDirectory();
inline constexpr int FIXTURE_LEVELS = 3;

// Grid row 1 of every fixture level, from column 1.
struct SampleTile {
    std::uint8_t code;
    char32_t glyph1;          // as character set 1 shows it
    std::uint8_t attribute1;  // with the options at their start values
    char32_t glyph2;          // as character set 2 shows it
    std::uint8_t attribute2;
};
extern const SampleTile SAMPLE_TILES[];
extern const int SAMPLE_TILE_COUNT;
// The grid column (1-based) of a code in row 1.
int SampleColumn(std::uint8_t code);

// The view options and level a picture shows.
struct ViewState {
    int level = 0; // 0-based
    bool blink = false;
    bool hiding = false; // hidden tiles hidden (H pressed once)
    bool xTiles = false;
    int charSet = 1;
    bool quitPrompt = false; // the prompt's cells are left out
};

// A view without the quit prompt; level 0-based.
inline ViewState State(int level, bool blink, bool hiding, bool xTiles, int charSet)
{
    return {level, blink, hiding, xTiles, charSet, false};
}

enum class ColourMode { Palette256, Sixteen, Eight, Direct };

std::string ExpectedForeground(int pcColour, ColourMode mode);
std::string ExpectedBackground(int pcColour, ColourMode mode);
bool ColourMatches(const VTermColor &seen, int pcColour, ColourMode mode);
// Whether the cell should be bold: only for bright foregrounds on an
// eight-colour terminal.
bool ExpectedBold(int pcColour, ColourMode mode);

// Compares the 80x25 picture standing at (originColumn, originRow) (a
// negative originRow: the rows above the terminal are left out) with the
// one the state gives, cell by cell: glyph, colours, bold. Blinking cells
// are compared by colour only (their glyph depends on the phase). Empty
// when all agree; else the first differences.
std::string PictureDifferences(TerminalRun &run, const ViewState &state, ColourMode mode = ColourMode::Palette256,
                               int originColumn = 0, int originRow = 0);
// Waits until the picture agrees (a picture may arrive in pieces);
// returns PictureDifferences as it stands then.
std::string AwaitPicture(TerminalRun &run, const ViewState &state, ColourMode mode = ColourMode::Palette256,
                         int originColumn = 0, int originRow = 0);
// A quick test that the picture stands there (frame corners and panel
// title), for waits.
bool PictureShown(TerminalRun &run, int originColumn = 0, int originRow = 0);

// The panel's level line ("%2d / %2d") and option values ("  ON   ").
std::string LevelLine(TerminalRun &run, int originColumn = 0, int originRow = 0);
std::string OptionValue(TerminalRun &run, int panelRow, int originColumn = 0, int originRow = 0);
inline constexpr int BLINKING_ROW = 7;
inline constexpr int HIDING_ROW = 10;
inline constexpr int X_TILES_ROW = 13;
inline constexpr int CHAR_SET_ROW = 16;
std::string QuitPromptText(TerminalRun &run, int originColumn = 0, int originRow = 0);

// Options for a run of the viewer on the fixture (levels.lvl unless
// arguments are given), in the fixture directory.
RunOptions ViewerOptions(std::vector<std::string> arguments = {"levels.lvl"});
// Waits for the banner and the key prompt at the top of the screen and for
// the key wait, then presses a key; false if any of it does not come.
bool PassBanner(TerminalRun &run);
// Quits with Q and Y, waits for the banner on the ordinary screen and its
// key wait, presses a key; true once the run has ended with status 0.
bool QuitAndPassTheBanner(TerminalRun &run);
// Starts the viewer on the fixture, passes the banner and waits for the
// first picture (or the deadline).
TerminalRunHandle StartViewerAtPicture(RunOptions options = ViewerOptions());
// From the first picture: Right to the second level, then the quit prompt
// asked for with Esc (else q). "" once the prompt stands, else what went
// wrong with the screen.
std::string OpenQuitPromptOnTheSecondLevel(TerminalRun &run, bool byEscape);
// The text that the main screen shows, rows joined by "\n" without
// trailing blanks or trailing empty rows.
std::string MainScreenText(TerminalRun &run);
