#include "console/terminal/terminal_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <unistd.h>

#include "console/console.h"
#include "console/device.h"
#include "console/terminal/cell_presenter.h"
#include "console/terminal/cell_style.h"
#include "console/terminal/graphics_screen.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal_probes.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/tone.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_output.h"

namespace {

constexpr int MINIMUM_ROWS = SCREEN_ROWS - 1; // the top row may go
// The picture stands centred in a terminal up to this size; in a larger
// one it stands where it would in one of this size, so that ncurses,
// which keeps several cells for each one it is given, is never given a
// size past it (a terminal may say 32767 x 32767, or more).
constexpr int MAX_CENTRED_ROWS = 120;
constexpr int MAX_CENTRED_COLUMNS = 400;
// More than one presentation writes: a full repaint of the 80 x 25 cells,
// each with its colours in full, is under 100 KB.
constexpr int LARGEST_PRESENTATION_BYTES = 1024 * 1024;

// The full screen while it is up.
struct Screen {
    SCREEN *screen = nullptr;
    // ncurses writes into memory (a memory file), never to the terminal:
    // what it wrote is taken from there into the terminal's output queue,
    // which the device writes without blocking. The terminal's modes are
    // set here, not by ncurses, which cannot reach them through this file.
    std::FILE *output = nullptr;
    int outputPipe = -1; // its read end, where it is a pipe
    std::FILE *input = nullptr;
    bool cursorWanted = true;
    CellPlacement placement;
    bool repaintAll = true;
    bool tooSmall = false;
    // The text area in pixels, where the kernel knows it (else 0).
    int pixelWidth = 0;
    int pixelHeight = 0;
    GraphicsChoice graphics = GraphicsChoice::Auto;
    // The terminal's size as it says, for the notice.
    int rows = 0;
    int columns = 0;
};
Screen screenState;

// Moves what ncurses wrote into the terminal's output queue.
void TakeScreenOutput()
{
    Screen &s = screenState;
    if (s.output == nullptr) return;
    std::fflush(s.output);
    if (s.outputPipe >= 0) {
        char bytes[16384];
        ssize_t got;
        while ((got = read(s.outputPipe, bytes, sizeof bytes)) > 0) QueueTtyOutput(bytes, static_cast<std::size_t>(got));
        return;
    }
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

ColourDepth SetUpColours()
{
    ColourDepth depth = ColourDepth::None;
    if (!has_colors() || start_color() == ERR) return depth;
    if (COLORS >= 0x1000000 && COLOR_PAIRS > HighestPair(ColourDepth::Direct)) depth = ColourDepth::Direct;
    else if (COLORS >= 256 && COLOR_PAIRS > HighestPair(ColourDepth::Palette256)) depth = ColourDepth::Palette256;
    else if (COLORS >= 16 && COLOR_PAIRS > HighestPair(ColourDepth::Sixteen)) depth = ColourDepth::Sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS > HighestPair(ColourDepth::Eight)) depth = ColourDepth::Eight;
    else return depth;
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
    return depth;
}

int AtMost(int value, int limit)
{
    return value < limit ? value : limit;
}

bool SizeInEnvironmentFits()
{
    for (const char *name : {"LINES", "COLUMNS"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && std::strtol(value, nullptr, 10) > MAX_CENTRED_COLUMNS) return false;
    }
    return true;
}

// The terminal's size in cells and pixels from the kernel, where it says.
bool KernelSize(winsize *size)
{
    return ioctl(TtyDescriptor(), TIOCGWINSZ, size) == 0 && size->ws_row > 0 && size->ws_col > 0;
}

// What undoes the full screen for the crash handler: the picture's
// images, the scroll region made all of the terminal (ncurses set it for
// the size it was given), then the terminal's own restoring bytes.
void ArmRestore()
{
    static std::string restore;
    restore = GraphicsRemovalBytes() + WholeScreenRegionBytes(screenState.rows) + FoundTerminalType().restoreBytes;
    ArmCrashRestore(restore.data(), restore.size());
}

// Before ncurses hands the terminal back: the scroll region as the
// terminal had it, all of its rows (ncurses' own, reset at its start and
// whenever it takes the terminal again, covers only the rows it was
// given). ncurses moves the cursor afterwards by absolute address.
void QueueWholeScreenRegion()
{
    Screen &s = screenState;
    winsize size;
    if (KernelSize(&size)) s.rows = size.ws_row;
    std::string bytes = WholeScreenRegionBytes(s.rows);
    QueueTtyOutput(bytes.data(), bytes.size());
}

// Where the picture stands, and what of the terminal ncurses is given:
// all of it, up to the largest size the picture is centred in; past that,
// no more than reaches the picture's last row and one column past its
// last, so that the cursor never wraps at ncurses' right edge unseen by
// it. (A clear, which ncurses sends at every full repaint, blanks all of
// the terminal.)
void MeasureTerminal()
{
    Screen &s = screenState;
    winsize size;
    if (KernelSize(&size)) {
        s.rows = size.ws_row;
        s.columns = size.ws_col;
        s.pixelWidth = size.ws_xpixel;
        s.pixelHeight = size.ws_ypixel;
    } else if (s.rows == 0) {
        s.rows = LINES;
        s.columns = COLS;
    }
    int rows = AtMost(s.rows, MAX_CENTRED_ROWS);
    int columns = AtMost(s.columns, MAX_CENTRED_COLUMNS);
    s.tooSmall = rows < MINIMUM_ROWS || columns < SCREEN_COLUMNS;
    s.placement.originColumn = s.tooSmall ? 0 : (columns - SCREEN_COLUMNS) / 2;
    s.placement.originRow = s.tooSmall ? 0 : (rows >= SCREEN_ROWS ? (rows - SCREEN_ROWS) / 2 : -1);
    if (!s.tooSmall && rows < s.rows) rows = AtMost(rows, s.placement.originRow + SCREEN_ROWS);
    if (!s.tooSmall && columns < s.columns) columns = AtMost(columns, s.placement.originColumn + SCREEN_COLUMNS + 1);
    if ((rows != LINES || columns != COLS) && resize_term(rows, columns) != OK) {
        // ncurses keeps the size it had: the picture stands within it.
        s.tooSmall = LINES < MINIMUM_ROWS || COLS < SCREEN_COLUMNS;
        s.placement.originColumn = 0;
        s.placement.originRow = s.tooSmall || LINES >= SCREEN_ROWS ? 0 : -1;
    }
    ArmRestore();
}

// Where ncurses writes: a memory file; or, where the size of a file is
// limited below what one presentation may write (ulimit -f), which a
// memory file counts against too, a pipe with room enough for one
// presentation's bytes (ncurses would wait for room that only the viewer
// itself can make). *pipeReader is its read end, else -1.
std::FILE *OpenScreenOutput(int *pipeReader)
{
    *pipeReader = -1;
    rlimit fileSize;
    if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
        fileSize.rlim_cur < LARGEST_PRESENTATION_BYTES * 4) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            if (fcntl(ends[1], F_SETPIPE_SZ, LARGEST_PRESENTATION_BYTES) >= LARGEST_PRESENTATION_BYTES &&
                fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0) {
                std::FILE *file = fdopen(ends[1], "w");
                if (file != nullptr) {
                    *pipeReader = ends[0];
                    return file;
                }
            }
            close(ends[0]);
            close(ends[1]);
        }
    }
    int memory = memfd_create("duzazida-screen", MFD_CLOEXEC);
    std::FILE *file = memory >= 0 ? fdopen(memory, "w") : nullptr;
    if (file == nullptr && memory >= 0) close(memory);
    return file;
}

// Starts ncurses at the terminal's size, which it cannot ask the memory
// file it writes to for: given as LINES and COLUMNS for the start (its
// first bytes set the scroll region for that many rows), the user's own
// values put back afterwards. Where the kernel does not say, LINES and
// COLUMNS as the user set them are taken when they fit, else terminfo's.
//
// The environment is changed only when no other thread may read it: the
// sound library reads it on the tone thread while it connects and at each
// write of sound, so with a server connected, or one still being asked
// after the short while a first tone would wait (a server that hangs holds
// up nothing), the size is set after the start instead.
SCREEN *StartCurses(const char *entry, std::FILE *output, std::FILE *input)
{
    winsize size;
    bool sized = KernelSize(&size);
    if (!sized || !AwaitEnvironmentFree(TONE_CONNECT_WAIT_MS)) {
        use_env(SizeInEnvironmentFits() ? TRUE : FALSE);
        SCREEN *screen = newterm(entry, output, input);
        if (screen != nullptr && sized) {
            SCREEN *before = set_term(screen);
            resize_term(AtMost(size.ws_row, MAX_CENTRED_ROWS), AtMost(size.ws_col, MAX_CENTRED_COLUMNS));
            // The start-up bytes, which ncurses holds until it first
            // writes, set the scroll region for terminfo's height: in a
            // taller terminal a picture in pixels below it would scroll the
            // rows above. They go out now (the screen cleared, the cursor
            // home), and the region of the whole size after them, which
            // leaves the cursor home as well.
            std::string region = WholeScreenRegionBytes(LINES);
            if (!region.empty()) {
                refresh();
                std::fputs(region.c_str(), output);
                std::fflush(output);
            }
            if (before != nullptr) set_term(before);
        }
        return screen;
    }
    std::string saved[2];
    bool had[2];
    const char *names[2] = {"LINES", "COLUMNS"};
    int values[2] = {AtMost(size.ws_row, MAX_CENTRED_ROWS), AtMost(size.ws_col, MAX_CENTRED_COLUMNS)};
    for (int i = 0; i < 2; ++i) {
        const char *value = std::getenv(names[i]);
        had[i] = value != nullptr;
        if (had[i]) saved[i] = value;
        setenv(names[i], std::to_string(values[i]).c_str(), 1);
    }
    use_env(TRUE);
    SCREEN *screen = newterm(entry, output, input);
    for (int i = 0; i < 2; ++i) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
    return screen;
}

void DrawNotice()
{
    const std::string notice[] = {
        "DUZAZIDA needs a terminal of at least 80 x 24.",
        "This one is " + std::to_string(screenState.columns) + " x " + std::to_string(screenState.rows) + ".",
        "Enlarge it to see the level.",
    };
    int top = LINES > 3 ? (LINES - 3) / 2 : 0;
    for (int i = 0; i < 3 && top + i < LINES; ++i) {
        const std::string &line = notice[i];
        int left = static_cast<int>(line.size()) < COLS ? (COLS - static_cast<int>(line.size())) / 2 : 0;
        mvaddnstr(top + i, left, line.c_str(), COLS - left);
    }
}

// Queues what removes the picture's images, before the screen hands the
// terminal back.
void RemoveGraphics()
{
    std::string bytes = GraphicsRemovalBytes();
    QueueTtyOutput(bytes.data(), bytes.size());
    ForgetGraphics();
}

bool DrawsPixels()
{
    return GraphicsInUse() != GraphicsMode::Text;
}

} // namespace

void BeginScreen(bool cursorVisible)
{
    Screen &s = screenState;
    if (s.screen != nullptr) return;
    const TerminalType &type = FoundTerminalType();
    // Raw input from here on, so that the answers to the probes are neither
    // echoed nor held back as a line.
    SetFullScreenModes();
    std::string entry = DirectColourEntry();
    if (entry.empty()) {
        std::string palette = Palette256Entry();
        if (!palette.empty() && TerminalAnswersPalette()) entry = palette;
    }
    if (entry.empty()) entry = type.name;
    s.output = OpenScreenOutput(&s.outputPipe);
    s.input = fdopen(dup(TtyDescriptor()), "r");
    s.screen = s.output && s.input ? StartCurses(entry.c_str(), s.output, s.input) : nullptr;
    if (s.screen == nullptr && s.output && s.input && entry != type.name)
        s.screen = StartCurses(type.name.c_str(), s.output, s.input);
    if (s.screen == nullptr) {
        RestoreTtyModes();
        EndUnusable("cannot start full-screen output on this terminal");
    }
    winsize size;
    if (KernelSize(&size)) s.rows = size.ws_row;
    ArmRestore();
    set_term(s.screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    typeahead(-1);
    s.placement.depth = SetUpColours();
    s.placement.utf8 = type.utf8;
    s.cursorWanted = cursorVisible;
    s.placement.ambiguousWide = false;
    if (type.utf8) {
        refresh(); // ncurses' own start-up bytes go first
        TakeScreenOutput();
        s.placement.ambiguousWide = TerminalDrawsAmbiguousWide();
    }
    TakeScreenOutput();
    StartGraphics(ProbeGraphics(s.graphics, type.name));
    // In pixels the cursor is drawn in the picture, the picture on black.
    curs_set(cursorVisible && !DrawsPixels() ? 1 : 0);
    if (DrawsPixels()) {
        if (s.placement.depth != ColourDepth::None) bkgdset(COLOR_PAIR(ColourPairOf(7, 0, s.placement.depth)));
        std::string modes = GraphicsModeBytes();
        QueueTtyOutput(modes.data(), modes.size());
        ArmRestore();
    }
    TakeScreenOutput();
    s.repaintAll = true;
}

void EndScreen()
{
    Screen &s = screenState;
    if (s.screen == nullptr) return;
    TakeScreenOutput();
    RemoveGraphics();
    QueueWholeScreenRegion();
    endwin();
    TakeScreenOutput();
    ArmCrashRestore(nullptr, 0);
    delscreen(s.screen);
    s.screen = nullptr;
    std::fclose(s.output);
    std::fclose(s.input);
    s.output = s.input = nullptr;
    if (s.outputPipe >= 0) close(s.outputPipe);
    s.outputPipe = -1;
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
    QueueWholeScreenRegion();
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

void QueueScreenChanges()
{
    Screen &s = screenState;
    if (s.screen == nullptr) return;
    if (s.repaintAll) {
        MeasureTerminal();
        erase();
        clearok(curscr, TRUE);
        if (s.tooSmall) DrawNotice();
    }
    bool pixels = DrawsPixels();
    if (!s.tooSmall && !pixels) DrawCells(s.placement, s.repaintAll, MonotonicMs());
    bool repainted = s.repaintAll;
    s.repaintAll = false;
    refresh();
    TakeScreenOutput();
    if (!pixels) return;
    if (s.tooSmall) {
        HideGraphics();
        return;
    }
    long now = MonotonicMs();
    int column = 1, row = 1;
    TextPosition(&column, &row);
    GraphicsView view{CellBlinkShown(now),
                      s.cursorWanted && row <= SCREEN_ROWS && (now / GRAPHICS_CURSOR_HALF_PERIOD_MS) % 2 == 0,
                      column - 1, row - 1};
    // The whole text area, not only what ncurses is given of it.
    if (PresentGraphics(repainted, s.columns, s.rows, s.pixelWidth, s.pixelHeight, view, now)) return;
    // As text from now on: the cells on the terminal's own background,
    // its cursor, and a whole repaint.
    bkgdset(0);
    curs_set(s.cursorWanted ? 1 : 0);
    ArmRestore();
    s.repaintAll = true;
    QueueScreenChanges();
}

bool ScreenTooSmall()
{
    return screenState.screen != nullptr && screenState.tooSmall;
}

long NextBlinkMs(long nowMs)
{
    if (screenState.screen == nullptr || screenState.tooSmall) return -1;
    long next = NextCellBlinkMs(nowMs);
    int column = 1, row = 1;
    TextPosition(&column, &row);
    if (DrawsPixels() && screenState.cursorWanted && row <= SCREEN_ROWS) {
        long cursor = (nowMs / GRAPHICS_CURSOR_HALF_PERIOD_MS + 1) * GRAPHICS_CURSOR_HALF_PERIOD_MS;
        if (next < 0 || cursor < next) next = cursor;
    }
    long changes = GraphicsChangesDueMs();
    if (changes >= 0 && (next < 0 || changes < next)) next = std::max(changes, nowMs);
    return next;
}

void ShowCursor(bool visible)
{
    screenState.cursorWanted = visible;
    if (screenState.screen == nullptr) return;
    curs_set(visible && !DrawsPixels() ? 1 : 0);
    TakeScreenOutput();
}

void RingBell()
{
    if (screenState.screen != nullptr) {
        beep();
        TakeScreenOutput();
        return;
    }
    const TerminalType &type = FoundTerminalType();
    QueueTtyOutput(type.bellBytes.data(), type.bellBytes.size());
}

bool ScreenOverwritesOrdinaryText()
{
    return !FoundTerminalType().hasAlternateScreen;
}

void ClearOrdinaryScreen()
{
    const TerminalType &type = FoundTerminalType();
    QueueTtyOutput(type.clearBytes.data(), type.clearBytes.size());
}

void ChooseScreenGraphics(GraphicsChoice choice)
{
    screenState.graphics = choice;
}
