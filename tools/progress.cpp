#include "tools/progress.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/command_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// The time between two drawings of the line.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(250);

// Whether this run shows its progress at all.
bool showing = false;
int totalLevels = 0;
int picturesEachLevel = 1;
std::atomic<long long> picturesDone{0};
Clock::time_point started, lastDrawn;
// Whether the line is on the terminal now, unended: read by the signal
// handlers, hence a signal-safe word.
volatile std::sig_atomic_t lineShown = 0;

std::string Duration(double seconds)
{
    long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

void WriteToTerminal(const std::string &text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (count <= 0) return; // a terminal that takes nothing gets no progress
        written += static_cast<std::size_t>(count);
    }
}

void DrawLine(Clock::time_point now)
{
    lastDrawn = now;
    long long levels = picturesDone.load() / picturesEachLevel;
    std::string line = "\r" + std::string(PROGRAM) + ": " + std::to_string(levels) + " of " +
                       std::to_string(totalLevels) + " levels";
    double seconds = std::chrono::duration<double>(now - started).count();
    if (levels > 0 && seconds > 0) {
        double rate = static_cast<double>(levels) / seconds;
        line += ", " + std::to_string(static_cast<long long>(rate + 0.5)) + " a second, " +
                Duration(static_cast<double>(totalLevels - levels) / rate) + " left";
    }
    // Cut to the terminal's width: a line that wraps cannot be redrawn in
    // place.
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() > size.ws_col)
        line.resize(size.ws_col); // "\r" and ws_col - 1 characters
    WriteToTerminal(line + "\x1b[K");
    lineShown = 1;
}

} // namespace

void StartProgress(int levels, int picturesPerLevel, bool quiet)
{
    showing = !quiet && isatty(STDERR_FILENO);
    totalLevels = levels;
    picturesEachLevel = picturesPerLevel < 1 ? 1 : picturesPerLevel;
    picturesDone = 0;
    started = Clock::now();
    if (showing) DrawLine(started);
}

void CountPictureDone()
{
    ++picturesDone;
}

void ShowProgress()
{
    if (!showing) return;
    Clock::time_point now = Clock::now();
    if (now - lastDrawn >= REDRAW_INTERVAL) DrawLine(now);
}

void FinishProgress()
{
    if (lineShown) WriteToTerminal("\r\x1b[K");
    lineShown = 0;
    showing = false;
}

void EndProgressLine()
{
    if (!lineShown) return;
    lineShown = 0;
    ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}
