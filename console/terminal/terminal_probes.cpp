#include "console/terminal/terminal_probes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/terminal/graphics_probe.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_input.h"
#include "console/terminal/tty_output.h"
#include "console/terminal/tty_wait.h"

namespace {

// The wait ends at once when the cursor position report comes: the
// deadline only bounds the wait on a terminal that never answers, and is
// long enough for one that answers slowly (a remote link, a loaded
// machine). Once one probe has gone unanswered, the next waits only
// briefly: a terminal that never answers costs the long wait once.
constexpr int PROBE_TIMEOUT_MS = 2000;
constexpr int UNANSWERED_PROBE_TIMEOUT_MS = 150;

// A probe went unanswered before.
bool probeUnanswered = false;

// The palette query was not answered in time, and the answer may still
// come among the keys.
bool paletteReportDue = false;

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
// report before it sets *palette. The wait also ends, unanswered, when the
// input is full (keys typed meanwhile, or a terminal that floods it) and
// when a signal comes: the signal stays in its pipe for the device to act
// on at once, and the bytes read stay in the input as keys.
int AwaitProbeAnswer(const char *probe, std::size_t length, bool *palette)
{
    std::size_t from = TtyInputLength();
    QueueTtyOutput(probe, length);
    int timeout = probeUnanswered ? UNANSWERED_PROBE_TIMEOUT_MS : PROBE_TIMEOUT_MS;
    probeUnanswered = true; // until the report comes
    if (!SendTtyOutputWithin(timeout)) return -1;
    long deadline = MonotonicMs() + timeout;
    for (;;) {
        if (palette != nullptr && TakePaletteReport(from)) *palette = true;
        int column = TakePositionReport(from);
        if (column >= 0) {
            probeUnanswered = false;
            return column;
        }
        if (TtyInputFull() || MonotonicMs() >= deadline) return -1;
        if (WaitForTty(deadline, true) != WaitResult::Input) return -1;
        ReadResult read = ReadTtyInput(false);
        if (read == ReadResult::Gone || read == ReadResult::Full) return -1;
    }
}

} // namespace

bool TerminalAnswersPalette()
{
    static const char PROBE[] = "\x1B]4;255;?\x1B\\\x1B[6n";
    bool answered = false;
    bool reported = AwaitProbeAnswer(PROBE, sizeof PROBE - 1, &answered) >= 0;
    paletteReportDue = !answered && !reported;
    return answered;
}

bool TerminalDrawsAmbiguousWide()
{
    static const char PROBE[] = "\r\xE2\x96\x93\x1B[6n"; // CR, U+2593, report the cursor position
    return AwaitProbeAnswer(PROBE, sizeof PROBE - 1, nullptr) >= 3;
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
    if (!paletteReportDue || TtyInputLength() == 0) return LateReport::None;
    bool partial = false;
    std::size_t end = PaletteReportEnd(0, &partial);
    if (partial && !TtyInputFull()) return LateReport::Partial;
    if (partial) {
        // Longer than the input holds: no answer, but not keys either. What
        // follows the full input is keys again.
        DropTtyInput(0, TtyInputLength());
        paletteReportDue = false;
        return LateReport::Taken;
    }
    if (end == 0) return LateReport::None;
    DropTtyInput(0, end);
    paletteReportDue = false;
    return LateReport::Taken;
}
