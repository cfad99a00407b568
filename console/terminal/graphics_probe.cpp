#include "console/terminal/graphics_probe.h"

#include <cstdlib>

#include <sys/ioctl.h>

#include "console/terminal/graphics_answers.h"
#include "console/terminal/kitty_graphics.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_input.h"
#include "console/terminal/tty_output.h"
#include "console/terminal/tty_wait.h"

namespace {

// The wait ends at once when the device attributes come, which every
// terminal that answers at all sends last: the deadline only bounds the
// wait on a terminal that never answers, and is long enough for one that
// answers slowly (a remote link, a loaded machine) to be taken at its word.
constexpr int PROBE_TIMEOUT_MS = 2000;

// The device attributes did not come in time: answers may still come.
bool answersDue = false;

// Takes every answer out of the bytes read from `from` on.
void TakeAnswers(std::size_t from, GraphicsAnswers *answers)
{
    for (std::size_t at = from; at < TtyInputLength();) {
        if (TtyInput()[at] != 0x1B) {
            ++at;
            continue;
        }
        bool partial = false;
        std::size_t length = MatchGraphicsAnswer(TtyInput() + at, TtyInputLength() - at, answers, &partial);
        if (length == 0) {
            ++at;
            continue;
        }
        DropTtyInput(at, length);
    }
}

} // namespace

bool DisplayCanBe(int columns, int rows, int cellWidth, int cellHeight)
{
    return cellWidth > 0 && cellHeight > 0 && columns > 0 && rows > 0 &&
           static_cast<long long>(columns) * cellWidth <= LARGEST_DISPLAY_PIXELS &&
           static_cast<long long>(rows) * cellHeight <= LARGEST_DISPLAY_PIXELS;
}

bool UnderMultiplexer(const std::string &terminalName)
{
    const char *tmux = std::getenv("TMUX");
    if (tmux != nullptr && *tmux != '\0') return true;
    return terminalName.rfind("screen", 0) == 0 || terminalName.rfind("tmux", 0) == 0;
}

GraphicsTerminal ProbeGraphics(GraphicsChoice choice, const std::string &terminalName)
{
    GraphicsTerminal terminal;
    if (choice == GraphicsChoice::Text) return terminal;
    if (choice == GraphicsChoice::Auto && UnderMultiplexer(terminalName)) return terminal;
    static const std::string QUESTIONS = std::string(KITTY_QUERY) + "\x1B[14t\x1B[16t\x1B[?2;1;0S\x1B[?8452$p\x1B[c";
    std::size_t from = TtyInputLength();
    QueueTtyOutput(QUESTIONS.data(), QUESTIONS.size());
    GraphicsAnswers answers;
    if (SendTtyOutputWithin(PROBE_TIMEOUT_MS)) {
        long deadline = MonotonicMs() + PROBE_TIMEOUT_MS;
        // As the other probes: the wait also ends when the input is full
        // (keys typed meanwhile, or a terminal that floods it) and when a
        // signal comes, which stays in its pipe for the device.
        for (;;) {
            TakeAnswers(from, &answers);
            if (answers.attributes || TtyInputFull() || MonotonicMs() >= deadline) break;
            if (WaitForTty(deadline, true) != WaitResult::Input) break;
            ReadResult read = ReadTtyInput(false);
            if (read == ReadResult::Gone || read == ReadResult::Full) break;
        }
    }
    answersDue = !answers.attributes;
    if (choice == GraphicsChoice::Kitty) terminal.mode = GraphicsMode::Kitty;
    else if (choice == GraphicsChoice::Sixel) terminal.mode = GraphicsMode::Sixel;
    else if (answers.kitty) terminal.mode = GraphicsMode::Kitty;
    else if (answers.sixel) terminal.mode = GraphicsMode::Sixel;
    // The cell's size: from the kernel's window size, else the text area's
    // answer, else the cell's.
    winsize size{};
    bool cells = ioctl(TtyDescriptor(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    if (cells && size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        terminal.cellWidth = size.ws_xpixel / size.ws_col;
        terminal.cellHeight = size.ws_ypixel / size.ws_row;
    } else if (cells && answers.areaWidth > 0 && answers.areaHeight > 0) {
        terminal.cellWidth = answers.areaWidth / size.ws_col;
        terminal.cellHeight = answers.areaHeight / size.ws_row;
    } else {
        terminal.cellWidth = answers.cellWidth;
        terminal.cellHeight = answers.cellHeight;
    }
    // The text area that the cells make must fit a display; a terminal
    // whose size is not known is taken as the smallest the picture needs.
    int columns = cells ? size.ws_col : SCREEN_COLUMNS, rows = cells ? size.ws_row : SCREEN_ROWS;
    if (!DisplayCanBe(columns, rows, terminal.cellWidth, terminal.cellHeight)) terminal.mode = GraphicsMode::Text;
    terminal.sixelCursorBesideFound = answers.sixelCursorMode == 1;
    terminal.largestWidth = answers.largestWidth;
    terminal.largestHeight = answers.largestHeight;
    // Not even one cell would go out in one sixel image.
    if (terminal.mode == GraphicsMode::Sixel && terminal.largestWidth > 0 &&
        (terminal.largestWidth < terminal.cellWidth || terminal.largestHeight < terminal.cellHeight))
        terminal.mode = GraphicsMode::Text;
    return terminal;
}

std::size_t LateGraphicsAnswer(bool *partial)
{
    *partial = false;
    if (!answersDue || TtyInputLength() == 0) return 0;
    GraphicsAnswers late;
    const std::uint8_t *bytes = TtyInput();
    std::size_t available = TtyInputLength();
    std::size_t length = MatchGraphicsAnswer(bytes, available, &late, partial);
    if (late.attributes) answersDue = false; // the last of them
    if (*partial) {
        // Only what no key begins with is held as an answer still coming:
        // "ESC _", "ESC [ ?", or two fields already ("ESC [ 4 ; 468 ;").
        // A lone Esc or the start of a cursor key goes on as a key.
        int fields = 0;
        for (std::size_t i = 2; i < available; ++i) fields += bytes[i] == ';';
        *partial = available >= 2 && (bytes[1] == '_' || (available >= 3 && bytes[2] == '?') || fields >= 2);
    }
    return length;
}
