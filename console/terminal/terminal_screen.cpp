#include "console/terminal/terminal_screen.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <term.h>
#include <unistd.h>

#include "console/terminal/cell_style.h"
#include "console/terminal/graphics_screen.h"
#include "console/console.h"
#include "console/device.h"
#include "console/cp437.h"
#include "console/terminal/tty.h"

namespace {

constexpr int BLINK_HALF_PERIOD_MS = 267; // a PC blinks at about 1.9 Hz
constexpr int PROBE_TIMEOUT_MS = 150;     // for terminals that never answer
constexpr int MINIMUM_ROWS = SCREEN_ROWS - 1; // the top row may go

// What terminfo and the locale said at start-up.
struct TerminalType {
    std::string name;
    bool utf8 = false;
    std::string bellBytes;
    std::string clearBytes;
    // Undoes the full screen for the crash handler: attributes off, normal
    // cursor, leave the alternate screen.
    std::string restoreBytes;
    bool hasAlternateScreen = false;
    int colours = 0; // as terminfo names them
    // The palette query was not answered in time, and the answer may still
    // come among the keys.
    bool paletteReportDue = false;
    GraphicsChoice graphics = GraphicsChoice::Auto;
};
TerminalType terminalType;

// The full screen while it is up.
struct Screen {
    SCREEN *screen = nullptr;
    // ncurses writes into memory (a memory file), never to the terminal:
    // what it wrote is taken from there into the terminal's output queue,
    // which the device writes without blocking. The terminal's modes are
    // set here, not by ncurses, which cannot reach them through this file.
    std::FILE *output = nullptr;
    std::FILE *input = nullptr;
    ColourDepth depth = ColourDepth::None;
    bool cursorWanted = true;
    // Ambiguous-width glyphs take two cells here: they get stand-ins.
    bool ambiguousWide = false;
    // The cells as last presented, and in which blink phase, to send only
    // what changed.
    ScreenCell presented[SCREEN_CELLS] = {};
    bool presentedBlinkVisible = true;
    bool repaintAll = true;
    // Where screen column 0, row 0 stands on the terminal; row -1 when
    // the terminal has 24 rows and the top row is left out.
    int originColumn = 0;
    int originRow = 0;
    bool tooSmall = false;
    // The text area in pixels, where the kernel knows it (else 0).
    int pixelWidth = 0;
    int pixelHeight = 0;
};
Screen screenState;

std::string TerminfoString(const char *name)
{
    char *value = tigetstr(const_cast<char *>(name));
    if (value == nullptr || value == reinterpret_cast<char *>(-1)) return {};
    return value;
}

// The name of a direct-colour entry for this terminal, if the terminal says
// it has direct colour and terminfo knows such an entry.
std::string DirectColourEntry()
{
    const char *colourTerm = std::getenv("COLORTERM");
    if (colourTerm == nullptr || (std::strcmp(colourTerm, "truecolor") != 0 && std::strcmp(colourTerm, "24bit") != 0))
        return {};
    const std::string &name = terminalType.name;
    std::string base = name.rfind("xterm-kitty", 0) == 0 ? "kitty" : name.substr(0, name.find('-'));
    std::string candidate = base + "-direct";
    int error = 0;
    if (setupterm(candidate.c_str(), TtyDescriptor(), &error) != OK) return {};
    del_curterm(cur_term);
    return candidate;
}

// The name of a 256-colour entry for this terminal (xterm-256color for
// xterm, mlterm-256color for mlterm), where terminfo names fewer than 16
// colours for the terminal but knows such an entry; else empty.
std::string Palette256Entry()
{
    if (terminalType.colours >= 16) return {};
    const std::string &name = terminalType.name;
    std::string base = name.substr(0, name.find('-'));
    for (const std::string &candidate : {name + "-256color", base + "-256color"}) {
        int error = 0;
        if (setupterm(candidate.c_str(), TtyDescriptor(), &error) != OK) continue;
        int colours = tigetnum(const_cast<char *>("colors"));
        del_curterm(cur_term);
        if (colours >= 256) return candidate;
    }
    return {};
}

// Moves what ncurses wrote into the terminal's output queue.
void TakeScreenOutput()
{
    Screen &s = screenState;
    if (s.output == nullptr) return;
    std::fflush(s.output);
    int fd = fileno(s.output);
    off_t length = lseek(fd, 0, SEEK_CUR);
    if (length <= 0) return;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    if (got > 0) QueueTtyOutput(bytes.data(), static_cast<std::size_t>(got));
    if (ftruncate(fd, 0) != 0) {
        // The next bytes still land at the start; the file only keeps its size.
    }
    lseek(fd, 0, SEEK_SET);
}

void SetUpColours()
{
    ColourDepth depth = ColourDepth::None;
    screenState.depth = depth;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 0x1000000 && COLOR_PAIRS > HighestPair(ColourDepth::Direct)) depth = ColourDepth::Direct;
    else if (COLORS >= 256 && COLOR_PAIRS > HighestPair(ColourDepth::Palette256)) depth = ColourDepth::Palette256;
    else if (COLORS >= 16 && COLOR_PAIRS > HighestPair(ColourDepth::Sixteen)) depth = ColourDepth::Sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS > HighestPair(ColourDepth::Eight)) depth = ColourDepth::Eight;
    else return;
    screenState.depth = depth;
    bool eight = depth == ColourDepth::Eight;
    for (int background = 0; background < 16; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            if (eight && (background >= 8 || foreground >= 8 || (foreground == 0 && background == 0))) continue;
            // Bright backgrounds only behind blanks of their own colour.
            if (background >= 8 && foreground != background) continue;
            int pair = ColourPairOf(foreground, background, depth);
            init_extended_pair(pair, TerminalColourOf(foreground, depth), TerminalColourOf(background, depth));
        }
    }
}

chtype LineDrawingCharacter(LineShape shape)
{
    switch (shape) {
    case LineShape::VerticalLine: return ACS_VLINE;
    case LineShape::HorizontalLine: return ACS_HLINE;
    case LineShape::UpperLeftCorner: return ACS_ULCORNER;
    case LineShape::UpperRightCorner: return ACS_URCORNER;
    case LineShape::LowerLeftCorner: return ACS_LLCORNER;
    case LineShape::LowerRightCorner: return ACS_LRCORNER;
    case LineShape::LeftTee: return ACS_LTEE;
    case LineShape::RightTee: return ACS_RTEE;
    case LineShape::BottomTee: return ACS_BTEE;
    case LineShape::TopTee: return ACS_TTEE;
    case LineShape::Cross: return ACS_PLUS;
    case LineShape::Checkerboard: return ACS_CKBOARD;
    case LineShape::Degree: return ACS_DEGREE;
    case LineShape::PlusMinus: return ACS_PLMINUS;
    case LineShape::Bullet: return ACS_BULLET;
    case LineShape::None: break;
    }
    return 0;
}

void DrawCell(int column, int row, ScreenCell cell, bool blinkVisible)
{
    int y = screenState.originRow + row;
    int x = screenState.originColumn + column;
    if (y < 0) return;
    CellStyle style = StyleCell(cell, blinkVisible, screenState.depth);
    attr_t attributes = A_NORMAL;
    if (style.bold) attributes |= A_BOLD;
    if (style.reverse) attributes |= A_REVERSE;
    std::uint8_t glyph = style.glyph;
    if (terminalType.utf8 && !(screenState.ambiguousWide && Cp437IsAmbiguousWidth(glyph))) {
        wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(glyph)), L'\0'};
        cchar_t character;
        setcchar(&character, text, attributes, 0, &style.pair);
        mvadd_wch(y, x, &character);
        return;
    }
    // Where the terminal's UTF-8 is missing or too wide: line drawing,
    // which a UTF-8 terminal would draw as wide as the glyph, or ASCII.
    chtype shape = terminalType.utf8 ? 0 : LineDrawingCharacter(Cp437ToLineShape(glyph));
    if (shape == 0) shape = static_cast<unsigned char>(Cp437ToAscii(glyph));
    mvaddch(y, x, shape | attributes | COLOR_PAIR(style.pair));
}

bool BlinkVisible(long nowMs)
{
    return (nowMs / BLINK_HALF_PERIOD_MS) % 2 == 0;
}

bool AnyCellBlinkingVisibly()
{
    for (const ScreenCell &cell : screenCells)
        if (Blinks(cell.attribute) && ForegroundOf(cell.attribute) != BackgroundOf(cell.attribute)) return true;
    return false;
}

void MeasureTerminal()
{
    winsize size;
    if (ioctl(TtyDescriptor(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS))
        resize_term(size.ws_row, size.ws_col);
    Screen &s = screenState;
    bool pixels = ioctl(TtyDescriptor(), TIOCGWINSZ, &size) == 0;
    s.pixelWidth = pixels ? size.ws_xpixel : 0;
    s.pixelHeight = pixels ? size.ws_ypixel : 0;
    s.tooSmall = LINES < MINIMUM_ROWS || COLS < SCREEN_COLUMNS;
    s.originColumn = s.tooSmall ? 0 : (COLS - SCREEN_COLUMNS) / 2;
    s.originRow = s.tooSmall ? 0 : (LINES >= SCREEN_ROWS ? (LINES - SCREEN_ROWS) / 2 : -1);
}

void DrawNotice()
{
    const std::string notice[] = {
        "DUZAZIDA needs a terminal of at least 80 x 24.",
        "This one is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".",
        "Enlarge it to see the level.",
    };
    int top = LINES > 3 ? (LINES - 3) / 2 : 0;
    for (int i = 0; i < 3 && top + i < LINES; ++i) {
        const std::string &line = notice[i];
        int left = static_cast<int>(line.size()) < COLS ? (COLS - static_cast<int>(line.size())) / 2 : 0;
        mvaddnstr(top + i, left, line.c_str(), COLS - left);
    }
}

// A cursor position report, "ESC [ row ; column R", in the bytes read;
// its column, or -1. The report is taken out of the input.
int TakePositionReport(std::size_t from)
{
    const std::uint8_t *bytes = TtyInput();
    std::size_t length = TtyInputLength();
    for (std::size_t at = from; at + 1 < length; ++at) {
        if (bytes[at] != 0x1B || bytes[at + 1] != '[') continue;
        std::size_t i = at + 2;
        int numbers[2] = {0, 0};
        int field = 0;
        bool digits = false;
        for (; i < length; ++i) {
            std::uint8_t byte = bytes[i];
            if (byte >= '0' && byte <= '9' && numbers[field] < 10000) {
                numbers[field] = numbers[field] * 10 + (byte - '0');
                digits = true;
            } else if (byte == ';' && field == 0 && digits) {
                field = 1;
                digits = false;
            } else {
                break;
            }
        }
        if (i < length && bytes[i] == 'R' && field == 1 && digits) {
            DropTtyInput(at, i + 1 - at);
            return numbers[1];
        }
    }
    return -1;
}

constexpr char PALETTE_REPORT_START[] = "\x1B]4;255;";
constexpr std::size_t PALETTE_REPORT_START_LENGTH = sizeof PALETTE_REPORT_START - 1;

// The end of a palette report for colour 255, "ESC ] 4 ; 255 ; ... BEL" or
// ending in "ESC \\", that starts at `at` in the bytes read; 0 when the
// bytes there are not one, or not all of it is here yet (*partial).
std::size_t PaletteReportEnd(std::size_t at, bool *partial)
{
    const std::uint8_t *bytes = TtyInput();
    std::size_t length = TtyInputLength();
    std::size_t start = length - at < PALETTE_REPORT_START_LENGTH ? length - at : PALETTE_REPORT_START_LENGTH;
    *partial = false;
    if (std::memcmp(bytes + at, PALETTE_REPORT_START, start) != 0) return 0;
    for (std::size_t i = at + start; start == PALETTE_REPORT_START_LENGTH && i < length; ++i) {
        if (bytes[i] == 0x07) return i + 1;
        if (bytes[i] == 0x1B && i + 1 < length && bytes[i + 1] == '\\') return i + 2;
    }
    *partial = true;
    return 0;
}

// A palette report in the bytes read from `from` on; taken out of the input.
bool TakePaletteReport(std::size_t from)
{
    for (std::size_t at = from; at < TtyInputLength(); ++at) {
        if (TtyInput()[at] != 0x1B) continue;
        bool partial = false;
        std::size_t end = PaletteReportEnd(at, &partial);
        if (end == 0) continue;
        DropTtyInput(at, end - at);
        return true;
    }
    return false;
}

// Sends a probe and waits, up to the probe timeout, for the cursor
// position report it ends with; the report's column, or -1. A palette
// report before it sets *palette.
int AwaitProbeAnswer(const char *probe, std::size_t length, bool *palette)
{
    std::size_t from = TtyInputLength();
    QueueTtyOutput(probe, length);
    if (!SendTtyOutputWithin(PROBE_TIMEOUT_MS)) return -1;
    long deadline = MonotonicMs() + PROBE_TIMEOUT_MS;
    for (;;) {
        if (palette != nullptr && TakePaletteReport(from)) *palette = true;
        int column = TakePositionReport(from);
        if (column >= 0) return column;
        if (WaitForTty(deadline, true, false) != WaitResult::Input) return -1;
        if (ReadTtyInput(false) == ReadResult::Gone) return -1;
    }
}

// Whether the terminal itself answers the palette query for colour 255,
// as a terminal with 256 colours does. The cursor position report asked
// for after it tells a terminal that ignores the query from a slow one
// without waiting out the timeout. Keys typed meanwhile stay in the input.
bool TerminalAnswersPalette()
{
    static const char PROBE[] = "\x1B]4;255;?\x1B\\\x1B[6n";
    bool answered = false;
    bool reported = AwaitProbeAnswer(PROBE, sizeof PROBE - 1, &answered) >= 0;
    terminalType.paletteReportDue = !answered && !reported;
    return answered;
}

// Writes an ambiguous-width glyph at the start of a row and asks where the
// cursor went: column 3 means two cells. Keys typed meanwhile are kept.
void ProbeAmbiguousWidth()
{
    screenState.ambiguousWide = false;
    if (!terminalType.utf8) return;
    refresh(); // ncurses' own start-up bytes go first
    TakeScreenOutput();
    static const char PROBE[] = "\r\xE2\x96\x93\x1B[6n"; // CR, U+2593, report the cursor position
    screenState.ambiguousWide = AwaitProbeAnswer(PROBE, sizeof PROBE - 1, nullptr) >= 3;
}

} // namespace

void CheckTerminalType()
{
    std::setlocale(LC_ALL, "");
    terminalType.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char *term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') EndUnusable("TERM is not set, so the terminal type is unknown");
    terminalType.name = term;
    int error = 0;
    if (setupterm(term, TtyDescriptor(), &error) != OK) {
        std::string reason = "terminal type '" + terminalType.name + "' is unknown to terminfo";
        EndUnusable(reason.c_str());
    }
    bool addressable = !TerminfoString("cup").empty() && tigetflag(const_cast<char *>("gn")) <= 0 &&
                       tigetflag(const_cast<char *>("hc")) <= 0;
    terminalType.bellBytes = TerminfoString("bel");
    terminalType.clearBytes = TerminfoString("clear");
    terminalType.hasAlternateScreen = !TerminfoString("smcup").empty();
    terminalType.restoreBytes = TerminfoString("sgr0") + TerminfoString("cnorm") + TerminfoString("rmcup");
    terminalType.colours = tigetnum(const_cast<char *>("colors"));
    del_curterm(cur_term);
    if (!addressable) {
        std::string reason = "terminal type '" + terminalType.name + "' cannot show a full screen";
        EndUnusable(reason.c_str());
    }
}

bool TerminalIsUtf8()
{
    return terminalType.utf8;
}

LateReport TakeLateReport()
{
    bool graphicsPartial = false;
    std::size_t graphicsAnswer = LateGraphicsAnswer(&graphicsPartial);
    if (graphicsAnswer > 0) {
        DropTtyInput(0, graphicsAnswer);
        return LateReport::Taken;
    }
    if (graphicsPartial) return LateReport::Partial;
    if (!terminalType.paletteReportDue || TtyInputLength() == 0) return LateReport::None;
    bool partial = false;
    std::size_t end = PaletteReportEnd(0, &partial);
    if (partial) return LateReport::Partial;
    if (end == 0) return LateReport::None;
    DropTtyInput(0, end);
    terminalType.paletteReportDue = false;
    return LateReport::Taken;
}

void BeginScreen(bool cursorVisible)
{
    Screen &s = screenState;
    if (s.screen != nullptr) return;
    // Raw input from here on, so that the answers to the probes are neither
    // echoed nor held back as a line.
    SetFullScreenModes();
    std::string entry = DirectColourEntry();
    if (entry.empty()) {
        std::string palette = Palette256Entry();
        if (!palette.empty() && TerminalAnswersPalette()) entry = palette;
    }
    if (entry.empty()) entry = terminalType.name;
    int memory = memfd_create("duzazida-screen", MFD_CLOEXEC);
    s.output = memory >= 0 ? fdopen(memory, "w") : nullptr;
    if (s.output == nullptr && memory >= 0) close(memory);
    s.input = fdopen(dup(TtyDescriptor()), "r");
    s.screen = s.output && s.input ? newterm(entry.c_str(), s.output, s.input) : nullptr;
    if (s.screen == nullptr && s.output && s.input && entry != terminalType.name)
        s.screen = newterm(terminalType.name.c_str(), s.output, s.input);
    if (s.screen == nullptr) {
        RestoreTtyModes();
        EndUnusable("cannot start full-screen output on this terminal");
    }
    ArmCrashRestore(terminalType.restoreBytes.data(), terminalType.restoreBytes.size());
    set_term(s.screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    typeahead(-1);
    SetUpColours();
    s.cursorWanted = cursorVisible;
    ProbeAmbiguousWidth();
    TakeScreenOutput();
    StartGraphics(ProbeGraphics(terminalType.graphics, terminalType.name, COLS, LINES));
    curs_set(cursorVisible && GraphicsInUse() == GraphicsMode::Text ? 1 : 0);
    if (GraphicsInUse() != GraphicsMode::Text) {
        // The picture is drawn on black; its cursor is drawn in it.
        if (s.depth != ColourDepth::None) bkgdset(COLOR_PAIR(ColourPairOf(7, 0, s.depth)));
        std::string modes = GraphicsModeBytes();
        QueueTtyOutput(modes.data(), modes.size());
        static std::string restore;
        restore = GraphicsRemovalBytes() + terminalType.restoreBytes;
        ArmCrashRestore(restore.data(), restore.size());
    }
    TakeScreenOutput();
    for (ScreenCell &cell : s.presented) cell = {0, 0};
    s.repaintAll = true;
}

// Queues what removes the picture's images, before the text presenter
// hands the terminal back.
void RemoveGraphics()
{
    std::string bytes = GraphicsRemovalBytes();
    QueueTtyOutput(bytes.data(), bytes.size());
    ForgetGraphics();
}

void EndScreen()
{
    Screen &s = screenState;
    if (s.screen == nullptr) return;
    TakeScreenOutput();
    RemoveGraphics();
    endwin();
    TakeScreenOutput();
    ArmCrashRestore(nullptr, 0);
    delscreen(s.screen);
    s.screen = nullptr;
    std::fclose(s.output);
    std::fclose(s.input);
    s.output = s.input = nullptr;
}

bool ScreenActive()
{
    return screenState.screen != nullptr;
}

void PauseScreen()
{
    if (screenState.screen == nullptr) return;
    TakeScreenOutput();
    RemoveGraphics();
    endwin();
    TakeScreenOutput();
}

void ResumeScreen()
{
    if (screenState.screen == nullptr) return;
    SetFullScreenModes();
    std::string modes = GraphicsModeBytes();
    QueueTtyOutput(modes.data(), modes.size());
    screenState.repaintAll = true;
}

void RequestRepaint()
{
    screenState.repaintAll = true;
}

void Present()
{
    Screen &s = screenState;
    if (s.screen == nullptr) return;
    if (s.repaintAll) {
        MeasureTerminal();
        erase();
        clearok(curscr, TRUE);
        if (s.tooSmall) DrawNotice();
    }
    bool graphics = GraphicsInUse() != GraphicsMode::Text;
    if (!s.tooSmall && !graphics) {
        bool blinkVisible = BlinkVisible(MonotonicMs());
        for (int i = 0; i < SCREEN_CELLS; ++i) {
            ScreenCell cell = screenCells[i];
            bool changed = s.repaintAll || cell.glyph != s.presented[i].glyph ||
                           cell.attribute != s.presented[i].attribute ||
                           (Blinks(cell.attribute) && blinkVisible != s.presentedBlinkVisible);
            if (!changed) continue;
            DrawCell(i % SCREEN_COLUMNS, i / SCREEN_COLUMNS, cell, blinkVisible);
            s.presented[i] = cell;
        }
        s.presentedBlinkVisible = blinkVisible;
    }
    bool repainted = s.repaintAll;
    s.repaintAll = false;
    refresh();
    TakeScreenOutput();
    if (!graphics) return;
    if (s.tooSmall) {
        ForgetGraphics(); // the clear took it away
        return;
    }
    long now = MonotonicMs();
    int column = 1, row = 1;
    TextPosition(&column, &row);
    GraphicsView view{BlinkVisible(now),
                      s.cursorWanted && row <= SCREEN_ROWS && (now / GRAPHICS_CURSOR_HALF_PERIOD_MS) % 2 == 0, column - 1,
                      row - 1};
    PresentGraphics(repainted, COLS, LINES, s.pixelWidth, s.pixelHeight, view);
}

bool ScreenTooSmall()
{
    return screenState.screen != nullptr && screenState.tooSmall;
}

long NextBlinkMs(long nowMs)
{
    if (screenState.screen == nullptr || screenState.tooSmall) return -1;
    long next = -1;
    if (AnyCellBlinkingVisibly()) next = (nowMs / BLINK_HALF_PERIOD_MS + 1) * BLINK_HALF_PERIOD_MS;
    int column = 1, row = 1;
    TextPosition(&column, &row);
    if (GraphicsInUse() != GraphicsMode::Text && screenState.cursorWanted && row <= SCREEN_ROWS) {
        long cursor = (nowMs / GRAPHICS_CURSOR_HALF_PERIOD_MS + 1) * GRAPHICS_CURSOR_HALF_PERIOD_MS;
        if (next < 0 || cursor < next) next = cursor;
    }
    return next;
}

void ShowCursor(bool visible)
{
    screenState.cursorWanted = visible;
    if (screenState.screen == nullptr) return;
    curs_set(visible && GraphicsInUse() == GraphicsMode::Text ? 1 : 0);
    TakeScreenOutput();
}

void RingBell()
{
    if (screenState.screen != nullptr) {
        beep();
        TakeScreenOutput();
        return;
    }
    QueueTtyOutput(terminalType.bellBytes.data(), terminalType.bellBytes.size());
}

bool ScreenOverwritesOrdinaryText()
{
    return !terminalType.hasAlternateScreen;
}

void ClearOrdinaryScreen()
{
    QueueTtyOutput(terminalType.clearBytes.data(), terminalType.clearBytes.size());
}

void ChooseScreenGraphics(GraphicsChoice choice)
{
    terminalType.graphics = choice;
}
