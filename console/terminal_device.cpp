// The terminal device: the console on the controlling terminal.
//
// Two phases. Ordinary text: standard output is plain terminal text and a
// key read switches the terminal to non-canonical input just for the one
// key, read a byte at a time so that nothing of a later key is taken.
// Full screen: ncursesw owns the output (terminfo, the alternate screen,
// diffing); the 80x25 cell memory is presented whenever the program waits,
// centred in a larger terminal, with a notice in a smaller one. Blinking
// cells are blinked here, since many terminals ignore the blink attribute.
//
// Input is read from /dev/tty and decoded by DecodeKey in both phases.
// Signal handlers only write the signal number into a pipe; every wait
// polls that pipe and acts on it. Crash signals restore the terminal with
// prepared terminfo strings and die of the signal.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/console.h"
#include "console/cp437.h"
#include "console/device.h"
#include "console/key_decoder.h"

namespace {

constexpr int ESC_DELAY_MS = 25;         // lone Esc versus the start of a sequence
constexpr int SEQUENCE_DELAY_MS = 100;   // the rest of a sequence already begun
constexpr int BLINK_HALF_PERIOD_MS = 267; // a PC blinks at about 1.9 Hz
constexpr int STATUS_INTERRUPTED = 130;
constexpr std::uint8_t CTRL_C = 3;
constexpr std::uint8_t CTRL_Z = 26;

enum class ColourDepth { None, Eight, Sixteen, Palette256, Direct };

// Whether start-up has found a usable terminal; every entry point makes sure.
bool started = false;
// /dev/tty, for keys and for the screen, whatever standard output is.
int ttyFd = -1;
// The terminal's modes as found, put back on every way out.
termios originalModes;
bool modesSaved = false;
// Whether standard output is this same terminal: then what the program
// writes while the full screen is up goes onto the screen, as on a PC.
bool outputIsTerminal = false;
bool utf8 = false;
std::string terminalName;
int escDelayMs = ESC_DELAY_MS;
// Whether Ctrl-Z may stop the process: not when started with SIGTSTP
// ignored, as by a shell without job control.
bool suspendable = true;
// Whether a key read of the ordinary phase has the terminal in key modes.
bool keyModesOn = false;

// Terminfo strings of the ordinary phase, kept from start-up.
std::string bellString;
std::string clearString;
// What undoes the full screen, ready for a crash handler that may not call
// ncurses: leave the alternate screen, normal cursor, attributes off.
std::string restoreString;

// The self-pipe: signal handlers write the signal number, waits poll it.
int signalPipe[2] = {-1, -1};

// Full-screen state.
SCREEN *screen = nullptr;
std::FILE *screenOutput = nullptr;
std::FILE *screenInput = nullptr;
bool fullScreen = false;
bool cursorWanted = true;
ColourDepth depth = ColourDepth::None;
// The cells as last presented, and how, to send only what changed.
ScreenCell presented[SCREEN_CELLS];
bool presentedBlinkVisible = true;
bool repaintAll = true;
int originColumn = 0;
int originRow = 0;
bool tooSmall = false;
// Messages the program wrote onto the full screen; shown again in the
// ordinary terminal if the process ends without leaving the full screen.
std::string screenMessages;

// Bytes read from the terminal and not yet decoded into keys.
std::uint8_t input[MAX_KEY_SEQUENCE * 4];
std::size_t inputLength = 0;

// ---------------------------------------------------------------------------
// Low-level helpers

long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

void WriteAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return; // a closed or broken output is not the viewer's failure
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

std::string TerminfoString(const char *name)
{
    char *value = tigetstr(const_cast<char *>(name));
    if (value == nullptr || value == reinterpret_cast<char *>(-1)) return {};
    return value;
}

[[noreturn]] void Unusable(const char *reason)
{
    std::fprintf(stderr, "duzazida: %s\n", reason);
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Signals

void OnSignal(int signal)
{
    int saved = errno;
    auto byte = static_cast<unsigned char>(signal);
    if (write(signalPipe[1], &byte, 1) < 0) {
        // The pipe is full: signals are already waiting to be handled.
    }
    errno = saved;
}

void OnCrash(int signal)
{
    if (fullScreen) WriteAll(ttyFd, restoreString.data(), restoreString.size());
    if (modesSaved) tcsetattr(ttyFd, TCSANOW, &originalModes);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void Install(int signal, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = handler == OnCrash ? static_cast<int>(SA_RESETHAND) : SA_RESTART;
    sigaction(signal, &action, nullptr);
}

bool Ignored(int signal)
{
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void InstallSignalHandlers()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) Unusable("cannot create a pipe for signals");
    // A signal the viewer was started with ignored (nohup, a background
    // job) stays ignored.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT})
        if (!Ignored(signal)) Install(signal, OnSignal);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
        if (!Ignored(signal)) Install(signal, OnCrash);
    suspendable = !Ignored(SIGTSTP);
    std::signal(SIGPIPE, SIG_IGN);
}

// ---------------------------------------------------------------------------
// Start-up: a terminal we can draw on, or a clear message and status 1.

void EnsureStandardDescriptors()
{
    // A closed standard descriptor would be taken by the terminal's open,
    // and messages would land on the screen; fill the gaps with /dev/null.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) < 0) return;
}

// The name of a direct-colour entry for this terminal, if the terminal says
// it has direct colour and terminfo knows such an entry.
std::string DirectColourEntry()
{
    const char *colourTerm = std::getenv("COLORTERM");
    if (colourTerm == nullptr || (std::strcmp(colourTerm, "truecolor") != 0 && std::strcmp(colourTerm, "24bit") != 0))
        return {};
    std::string base = terminalName.rfind("xterm-kitty", 0) == 0 ? "kitty" : terminalName.substr(0, terminalName.find('-'));
    std::string candidate = base + "-direct";
    int error = 0;
    if (setupterm(candidate.c_str(), ttyFd, &error) != OK) return {};
    del_curterm(cur_term);
    return candidate;
}

void Start()
{
    if (started) return;
    started = true;
    EnsureStandardDescriptors();
    std::setlocale(LC_ALL, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ttyFd < 0) Unusable("no controlling terminal to run on");
    const char *term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') Unusable("TERM is not set, so the terminal type is unknown");
    terminalName = term;
    int error = 0;
    if (setupterm(term, ttyFd, &error) != OK) {
        std::string reason = "terminal type '" + terminalName + "' is unknown to terminfo";
        Unusable(reason.c_str());
    }
    bool addressable = !TerminfoString("cup").empty() && tigetflag(const_cast<char *>("gn")) <= 0 &&
                       tigetflag(const_cast<char *>("hc")) <= 0;
    bellString = TerminfoString("bel");
    clearString = TerminfoString("clear");
    restoreString = TerminfoString("sgr0") + TerminfoString("cnorm") + TerminfoString("rmcup");
    del_curterm(cur_term);
    if (!addressable) {
        std::string reason = "terminal type '" + terminalName + "' cannot show a full screen";
        Unusable(reason.c_str());
    }

    if (tcgetattr(ttyFd, &originalModes) == 0) modesSaved = true;
    struct stat outputStatus, ttyStatus;
    outputIsTerminal = fstat(STDOUT_FILENO, &outputStatus) == 0 && fstat(ttyFd, &ttyStatus) == 0 &&
                       S_ISCHR(outputStatus.st_mode) && outputStatus.st_rdev == ttyStatus.st_rdev;
    if (const char *delay = std::getenv("ESCDELAY"); delay != nullptr && std::atoi(delay) > 0)
        escDelayMs = std::atoi(delay);
    InstallSignalHandlers();
}

// ---------------------------------------------------------------------------
// Colours and glyphs

// PC colour number to the 16 ANSI colours: PC bits run blue-green-red.
constexpr short ANSI_OF_PC[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr short XTERM256_OF_PC[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
// VGA RGB. Black is the darkest blue a direct-colour terminal cannot tell
// from black: direct-colour terminfo sends values below 8 as the user's
// (themable) palette colours.
constexpr int RGB_OF_PC[16] = {0x000008, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                               0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Colour pairs: 1 + foreground + 16 * background. With 8 colours (64
// pairs, 63 of them ours) 1 + foreground + 8 * background, where the pair
// of black on black, never needed, serves light grey on light grey.
int PairOf(int foreground, int background)
{
    if (depth != ColourDepth::Eight) return 1 + foreground + 16 * background;
    if (foreground == 7 && background == 7) return 1;
    return 1 + foreground + 8 * background;
}

void SetUpColours()
{
    depth = ColourDepth::None;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 0x1000000 && COLOR_PAIRS > 128) depth = ColourDepth::Direct;
    else if (COLORS >= 256 && COLOR_PAIRS > 128) depth = ColourDepth::Palette256;
    else if (COLORS >= 16 && COLOR_PAIRS > 128) depth = ColourDepth::Sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64) depth = ColourDepth::Eight;
    else return;
    for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            if (depth == ColourDepth::Eight && (foreground >= 8 || (foreground == 0 && background == 0))) continue;
            int pair = PairOf(foreground, background);
            switch (depth) {
            case ColourDepth::Direct:
                init_extended_pair(pair, RGB_OF_PC[foreground], RGB_OF_PC[background]);
                break;
            case ColourDepth::Palette256:
                init_pair(static_cast<short>(pair), XTERM256_OF_PC[foreground], XTERM256_OF_PC[background]);
                break;
            case ColourDepth::Sixteen:
                init_pair(static_cast<short>(pair), ANSI_OF_PC[foreground], ANSI_OF_PC[background]);
                break;
            default:
                init_pair(static_cast<short>(pair), ANSI_OF_PC[foreground], ANSI_OF_PC[background]);
                break;
            }
        }
    }
}

// The line-drawing character for a glyph where the locale cannot show the
// picture itself; 0 when there is none and ASCII stands in.
chtype LineDrawing(std::uint8_t glyph)
{
    switch (glyph) {
    case 176:
    case 177:
    case 178: return ACS_CKBOARD;
    case 219: return ACS_BLOCK;
    case 179:
    case 186: return ACS_VLINE;
    case 196:
    case 205: return ACS_HLINE;
    case 218:
    case 201:
    case 213:
    case 214: return ACS_ULCORNER;
    case 191:
    case 187:
    case 183:
    case 184: return ACS_URCORNER;
    case 192:
    case 200:
    case 211:
    case 212: return ACS_LLCORNER;
    case 217:
    case 188:
    case 189:
    case 190: return ACS_LRCORNER;
    case 195:
    case 204:
    case 198:
    case 199: return ACS_LTEE;
    case 180:
    case 185:
    case 181:
    case 182: return ACS_RTEE;
    case 193:
    case 202:
    case 207:
    case 208: return ACS_BTEE;
    case 194:
    case 203:
    case 209:
    case 210: return ACS_TTEE;
    case 197:
    case 206:
    case 215:
    case 216: return ACS_PLUS;
    case 248: return ACS_DEGREE;
    case 241: return ACS_PLMINUS;
    case 250:
    case 249: return ACS_BULLET;
    default: return 0;
    }
}

void DrawCell(int column, int row, ScreenCell cell, bool blinkVisible)
{
    int foreground = cell.attribute & 0x0F;
    int background = (cell.attribute >> 4) & 0x07;
    std::uint8_t glyph = cell.glyph;
    // Blinked away, the glyph takes its background colour, as on a PC. A
    // glyph in its own background colour stays in its cell, unseen.
    if ((cell.attribute & 0x80) != 0 && !blinkVisible) foreground = background;

    attr_t attributes = A_NORMAL;
    int pair = 0;
    if (depth == ColourDepth::None) {
        // Without colours only a blank hides a glyph.
        if (foreground == background) glyph = ' ';
        if (background != 0) attributes |= A_REVERSE;
        if (foreground >= 8) attributes |= A_BOLD;
    } else {
        if (depth == ColourDepth::Eight) {
            if (foreground >= 8) attributes |= A_BOLD;
            if ((foreground & 7) == 0 && background == 0) {
                // No pair for black on black: a blank needs none, and dark
                // grey on black comes nearest as light grey.
                if (foreground == 0) glyph = ' ';
                attributes &= ~A_BOLD;
                foreground = 7;
            }
            foreground &= 7;
        }
        pair = PairOf(foreground, background);
    }

    int y = originRow + row;
    int x = originColumn + column;
    if (utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(glyph)), L'\0'};
        cchar_t character;
        setcchar(&character, text, attributes, static_cast<short>(pair), nullptr);
        mvadd_wch(y, x, &character);
    } else {
        chtype shape = LineDrawing(glyph);
        if (shape == 0) shape = static_cast<unsigned char>(Cp437ToAscii(glyph));
        mvaddch(y, x, shape | attributes | COLOR_PAIR(pair));
    }
}

bool BlinkVisible(long nowMs)
{
    return (nowMs / BLINK_HALF_PERIOD_MS) % 2 == 0;
}

bool AnyBlinkingCell()
{
    for (const ScreenCell &cell : screenCells)
        if ((cell.attribute & 0x80) != 0 && (cell.attribute & 0x0F) != ((cell.attribute >> 4) & 0x07)) return true;
    return false;
}

void MeasureTerminal()
{
    winsize size;
    if (ioctl(ttyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS))
        resize_term(size.ws_row, size.ws_col);
    tooSmall = LINES < SCREEN_ROWS || COLS < SCREEN_COLUMNS;
    originColumn = tooSmall ? 0 : (COLS - SCREEN_COLUMNS) / 2;
    originRow = tooSmall ? 0 : (LINES - SCREEN_ROWS) / 2;
}

void DrawNotice()
{
    const std::string notice[] = {
        "DUZAZIDA needs a terminal of at least 80 x 25.",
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

// Sends the cell memory to the terminal: only the cells that changed since
// the last presentation, or that change with the blink phase.
void Present()
{
    if (!fullScreen) return;
    if (repaintAll) {
        MeasureTerminal();
        erase();
        clearok(curscr, TRUE);
        if (tooSmall) DrawNotice();
    }
    if (!tooSmall) {
        bool blinkVisible = BlinkVisible(NowMs());
        for (int i = 0; i < SCREEN_CELLS; ++i) {
            ScreenCell cell = screenCells[i];
            bool changed = repaintAll || cell.glyph != presented[i].glyph || cell.attribute != presented[i].attribute ||
                           ((cell.attribute & 0x80) != 0 && blinkVisible != presentedBlinkVisible);
            if (!changed) continue;
            DrawCell(i % SCREEN_COLUMNS, i / SCREEN_COLUMNS, cell, blinkVisible);
            presented[i] = cell;
        }
        presentedBlinkVisible = blinkVisible;
    }
    repaintAll = false;
    refresh();
}

// ---------------------------------------------------------------------------
// Leaving and re-entering the terminal

void EndScreen()
{
    if (screen == nullptr) return;
    endwin();
    delscreen(screen);
    screen = nullptr;
    std::fclose(screenOutput);
    std::fclose(screenInput);
    screenOutput = screenInput = nullptr;
}

void BeginScreen()
{
    std::string entry = DirectColourEntry();
    if (entry.empty()) entry = terminalName;
    screenOutput = fdopen(dup(ttyFd), "w");
    screenInput = fdopen(dup(ttyFd), "r");
    screen = screenOutput && screenInput ? newterm(entry.c_str(), screenOutput, screenInput) : nullptr;
    if (screen == nullptr && entry != terminalName) screen = newterm(terminalName.c_str(), screenOutput, screenInput);
    if (screen == nullptr) {
        if (modesSaved) tcsetattr(ttyFd, TCSANOW, &originalModes);
        Unusable("cannot start full-screen output on this terminal");
    }
    set_term(screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    typeahead(-1);
    SetUpColours();
    curs_set(cursorWanted ? 1 : 0);
    repaintAll = true;
}

// Puts the terminal back as it was found.
void RestoreTerminal()
{
    if (fullScreen) EndScreen();
    if (modesSaved) tcsetattr(ttyFd, TCSADRAIN, &originalModes);
}

[[noreturn]] void Finish(int status)
{
    bool wasFullScreen = fullScreen;
    RestoreTerminal();
    fullScreen = false;
    if (wasFullScreen && !screenMessages.empty()) WriteAll(STDOUT_FILENO, screenMessages.data(), screenMessages.size());
    std::fflush(stdout);
    std::exit(status);
}

// Non-canonical input without echo, signals kept, for one key read in the
// ordinary phase. Ctrl-S and Ctrl-Q are keys, not flow control that could
// leave the output stopped. Input translation stays as it was: the bytes
// typed after the key are the shell's, and must reach it as typed.
void KeyModes()
{
    if (!modesSaved) return;
    termios modes = originalModes;
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    modes.c_iflag &= static_cast<tcflag_t>(~IXON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(ttyFd, TCSANOW, &modes);
}

// Stops the process with the terminal as it was found (Ctrl-Z, SIGTSTP);
// once running again, takes the terminal back and repaints all of it.
void Suspend()
{
    if (!suspendable) return;
    if (fullScreen) endwin();
    if (modesSaved) tcsetattr(ttyFd, TCSADRAIN, &originalModes);
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    Install(SIGTSTP, OnSignal);
    if (fullScreen) {
        repaintAll = true;
        Present();
    } else if (keyModesOn) {
        KeyModes();
    }
}

// Acts on the signals that arrived; returns true when the screen needs
// presenting again.
bool HandleSignals()
{
    unsigned char signals[32];
    ssize_t count = read(signalPipe[0], signals, sizeof signals);
    bool redraw = false;
    for (ssize_t i = 0; i < count; ++i) {
        switch (signals[i]) {
        case SIGINT: Finish(STATUS_INTERRUPTED);
        case SIGTERM: Finish(128 + SIGTERM);
        case SIGHUP: Finish(128 + SIGHUP);
        case SIGTSTP: Suspend(); redraw = true; break;
        case SIGCONT:
            if (fullScreen) reset_prog_mode();
            else if (keyModesOn) KeyModes();
            repaintAll = true;
            redraw = true;
            break;
        case SIGWINCH: repaintAll = true; redraw = true; break;
        default: break;
        }
    }
    return redraw;
}

// ---------------------------------------------------------------------------
// Waiting

enum class WaitResult { Timeout, Input, Signal };

// Waits until the terminal has input (when watched), a signal arrives, or
// the deadline passes, blinking the full screen meanwhile.
WaitResult Wait(long deadlineMs, bool watchInput)
{
    for (;;) {
        long now = NowMs();
        long until = deadlineMs;
        bool blinking = fullScreen && !tooSmall && AnyBlinkingCell();
        if (blinking) {
            long nextPhase = (now / BLINK_HALF_PERIOD_MS + 1) * BLINK_HALF_PERIOD_MS;
            if (until < 0 || nextPhase < until) until = nextPhase;
        }
        int timeout = until < 0 ? -1 : static_cast<int>(until > now ? until - now : 0);
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {ttyFd, POLLIN, 0}};
        int ready = poll(fds, watchInput ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) Finish(128 + SIGHUP);
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            if (HandleSignals()) Present();
            return WaitResult::Signal;
        }
        if (ready > 0 && watchInput) {
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return WaitResult::Input;
        }
        now = NowMs();
        if (deadlineMs >= 0 && now >= deadlineMs) return WaitResult::Timeout;
        if (blinking) Present();
    }
}

// Reads what the terminal has: one byte in the ordinary phase, so that a
// key typed after this one stays for whoever reads next.
void ReadInput()
{
    std::size_t room = sizeof input - inputLength;
    if (room == 0) return;
    std::size_t want = fullScreen ? room : 1;
    ssize_t count = read(ttyFd, input + inputLength, want);
    if (count > 0) {
        inputLength += static_cast<std::size_t>(count);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        Finish(128 + SIGHUP); // the terminal has gone away
    }
}

void DropInput(std::size_t count)
{
    std::memmove(input, input + count, inputLength - count);
    inputLength -= count;
}

// Decodes the next key from the bytes read, waiting up to deadlineMs for
// them; a sequence begun is given a short grace of its own.
bool NextKey(long deadlineMs, PcKey *key)
{
    for (;;) {
        while (inputLength > 0) {
            DecodeResult result = DecodeKey(input, inputLength, false, utf8);
            if (result.status == DecodeStatus::NeedMore) {
                long grace = NowMs() + (inputLength == 1 ? escDelayMs : SEQUENCE_DELAY_MS);
                WaitResult waited = Wait(grace, true);
                if (waited == WaitResult::Input) {
                    ReadInput();
                    continue;
                }
                if (waited == WaitResult::Signal) continue;
                result = DecodeKey(input, inputLength, true, utf8);
            }
            DropInput(result.consumed);
            if (result.status != DecodeStatus::Key) continue;
            if (result.key.character == CTRL_C) Finish(STATUS_INTERRUPTED);
            if (result.key.character == CTRL_Z) {
                Suspend();
                continue;
            }
            *key = result.key;
            return true;
        }
        if (deadlineMs >= 0 && NowMs() >= deadlineMs) return false;
        WaitResult waited = Wait(deadlineMs, true);
        if (waited == WaitResult::Input) ReadInput();
        else if (waited == WaitResult::Timeout) return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The device operations

void DeviceEnterFullScreen()
{
    Start();
    if (fullScreen) return;
    std::fflush(stdout);
    BeginScreen();
    fullScreen = true;
    screenMessages.clear();
    for (ScreenCell &cell : presented) cell = {0, 0};
}

void DeviceLeaveFullScreen()
{
    Start();
    if (fullScreen) {
        EndScreen();
        fullScreen = false;
        screenMessages.clear();
    }
    if (modesSaved) tcsetattr(ttyFd, TCSADRAIN, &originalModes);
    WriteAll(ttyFd, clearString.data(), clearString.size());
}

void DeviceSetCursorVisible(bool visible)
{
    Start();
    cursorWanted = visible;
    if (fullScreen) curs_set(visible ? 1 : 0);
}

bool DeviceReadKey(int timeoutMs, PcKey *key)
{
    Start();
    Present();
    long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    if (fullScreen) return NextKey(deadline, key);
    KeyModes();
    keyModesOn = true;
    bool got = NextKey(deadline, key);
    keyModesOn = false;
    if (modesSaved) tcsetattr(ttyFd, TCSANOW, &originalModes);
    return got;
}

void DeviceToneOn(int)
{
    Start();
    if (fullScreen) {
        Present();
        beep();
    } else {
        WriteAll(ttyFd, bellString.data(), bellString.size());
    }
}

void DeviceToneOff()
{
}

void DeviceDelay(int milliseconds)
{
    Start();
    Present();
    long deadline = NowMs() + milliseconds;
    while (Wait(deadline, false) != WaitResult::Timeout) {
    }
}

void DeviceWriteOutput(const char *text, std::size_t length)
{
    Start();
    if (fullScreen && outputIsTerminal) {
        TeletypeToScreen(text, length);
        screenMessages.append(text, length);
        return;
    }
    WriteAll(STDOUT_FILENO, text, length);
}

void DeviceExit(int status)
{
    Start();
    Finish(status);
}

void *DeviceRequestMemory(std::size_t bytes)
{
    return std::malloc(bytes);
}

void DeviceReleaseMemory(void *block)
{
    std::free(block);
}
