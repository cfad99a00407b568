// Measures the viewer's pixels in terminals that show images beside its
// text: the real binary on a pseudo-terminal whose master side answers
// the start-up questions as a kitty terminal (cells of 9x20 pixels), a
// sixel terminal (10x22) or a text terminal does, 80x25 cells. Each
// session passes the banner and takes steps; a step's bytes are counted
// until nothing more comes for QUIET_MS. Blinking and the quit prompt
// never go quiet: they are measured over a fixed wait, the blink per phase
// change, the prompt as CPU of one core and bytes a second. The first
// picture is timed from the key that passes the banner to its last byte.
// Every figure is the median over the sessions; nothing here passes or
// fails.
//
// Usage: duzazida_graphics_bench [VIEWER] [LEVELFILE] [--sessions N]
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int ROWS = 25, COLUMNS = 80;
constexpr int QUIET_MS = 300;
constexpr int BLINK_WAIT_MS = 2136;  // 8 blink phases of 267 ms
constexpr int BLINK_HALF_PERIOD_MS = 267;
constexpr int PROMPT_WAIT_MS = 2000;

enum class Kind { Text, Kitty, Sixel };

struct Session {
    Kind kind;
    int master = -1;
    pid_t pid = -1;
    std::string output;
    std::string input; // what the master has read, scanned for questions
    long long lastByteUs = 0;
};

long long NowUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

[[noreturn]] void Fail(const std::string &reason)
{
    std::fprintf(stderr, "duzazida_graphics_bench: %s\n", reason.c_str());
    std::exit(1);
}

void Reply(Session &s, const std::string &bytes)
{
    if (write(s.master, bytes.data(), bytes.size()) < 0) Fail("cannot answer the viewer");
}

// Answers the questions in what came, as the kind of terminal would.
void Answer(Session &s, const std::string &came)
{
    s.input += came;
    for (;;) {
        std::size_t at = s.input.find('\x1b');
        if (at == std::string::npos) {
            s.input.clear();
            return;
        }
        s.input.erase(0, at);
        auto starts = [&](const char *text) { return s.input.rfind(text, 0) == 0; };
        // A question not all here yet waits for its rest.
        bool partial = false;
        for (const char *question : {"\x1b_Gi=31,", "\x1b[14t", "\x1b[c", "\x1b[6n"})
            if (s.input.size() < std::strlen(question) && std::strncmp(question, s.input.c_str(), s.input.size()) == 0)
                partial = true;
        if (partial) return;
        if (starts("\x1b_Gi=31,")) {
            if (s.kind == Kind::Kitty) Reply(s, "\x1b_Gi=31;OK\x1b\\");
        } else if (starts("\x1b[14t")) {
            if (s.kind == Kind::Kitty) Reply(s, "\x1b[4;500;720t");
            if (s.kind == Kind::Sixel) Reply(s, "\x1b[4;550;800t");
        } else if (starts("\x1b[c")) {
            Reply(s, s.kind == Kind::Sixel ? "\x1b[?63;1;2;4;6;9;15;16;22;28c" : "\x1b[?62;c");
        } else if (starts("\x1b[6n")) {
            Reply(s, "\x1b[1;2R");
        }
        s.input.erase(0, 1);
    }
}

bool ReadSome(Session &s, int timeoutMs)
{
    pollfd fd = {s.master, POLLIN, 0};
    if (poll(&fd, 1, std::max(timeoutMs, 0)) <= 0) return false;
    char buffer[1 << 16];
    ssize_t count = read(s.master, buffer, sizeof buffer);
    if (count <= 0) return false;
    s.lastByteUs = NowUs();
    std::string came(buffer, static_cast<std::size_t>(count));
    s.output += came;
    if (std::getenv("GRAPHICS_BENCH_TRACE")) {
        std::fprintf(stderr, "%lld us: %zd bytes:", s.lastByteUs % 100000000, count);
        for (std::size_t i = 0; i < came.size() && i < 60; ++i)
            std::fprintf(stderr, came[i] < 32 || came[i] > 126 ? "\\x%02x" : "%c", static_cast<unsigned char>(came[i]));
        std::fprintf(stderr, "\n");
    }
    Answer(s, came);
    return true;
}

void ReadUntilQuiet(Session &s)
{
    long long quietSince = NowUs();
    while (NowUs() - quietSince < QUIET_MS * 1000LL) {
        int left = static_cast<int>((quietSince + QUIET_MS * 1000LL - NowUs()) / 1000) + 1;
        if (ReadSome(s, left)) quietSince = NowUs();
    }
}

void ReadFor(Session &s, int ms)
{
    long long until = NowUs() + ms * 1000LL;
    while (NowUs() < until) ReadSome(s, static_cast<int>((until - NowUs()) / 1000) + 1);
}

long long CpuNs(pid_t pid)
{
    std::FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    if (file == nullptr) Fail("cannot read the viewer's schedstat");
    long long runtime = 0;
    if (std::fscanf(file, "%lld", &runtime) != 1) runtime = 0;
    std::fclose(file);
    return runtime;
}

void Start(Session &s, const std::string &viewer, const std::string &file)
{
    winsize size{};
    size.ws_row = ROWS;
    size.ws_col = COLUMNS;
    if (s.kind == Kind::Kitty) {
        size.ws_xpixel = COLUMNS * 9;
        size.ws_ypixel = ROWS * 20;
    } else if (s.kind == Kind::Sixel) {
        size.ws_xpixel = COLUMNS * 10;
        size.ws_ypixel = ROWS * 22;
    }
    pid_t pid = forkpty(&s.master, nullptr, nullptr, &size);
    if (pid < 0) Fail(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("PULSE_SERVER", "unix:/nonexistent/duzazida-bench", 1);
        for (const char *name : {"COLORTERM", "ESCDELAY", "LINES", "COLUMNS", "DUZAZIDA_GRAPHICS", "TMUX"}) unsetenv(name);
        // Level 5 of the samples has blinking tiles.
        execl(viewer.c_str(), viewer.c_str(), file.c_str(), "--level", "5", "--sound", "off", static_cast<char *>(nullptr));
        _exit(127);
    }
    s.pid = pid;
}

struct Figures {
    double firstPictureBytes, firstPictureMs, nothingBytes, xBytes, levelBytes, blinkBytesPerPhase, promptCpu,
        promptBytesPerSecond, promptRepaintBytes;
};

// The bytes a step sends.
double Step(Session &s, const char *keys)
{
    std::size_t before = s.output.size();
    if (write(s.master, keys, std::strlen(keys)) < 0) Fail("cannot type");
    ReadUntilQuiet(s);
    return static_cast<double>(s.output.size() - before);
}

Figures RunSession(Kind kind, const std::string &viewer, const std::string &file)
{
    Session s;
    s.kind = kind;
    Start(s, viewer, file);
    long long deadline = NowUs() + 10000000LL;
    while (s.output.find("Press any key") == std::string::npos && NowUs() < deadline) ReadSome(s, 100);
    ReadUntilQuiet(s);
    Figures f{};
    std::size_t before = s.output.size();
    long long keyUs = NowUs();
    if (write(s.master, " ", 1) < 0) Fail("cannot type");
    ReadUntilQuiet(s);
    f.firstPictureBytes = static_cast<double>(s.output.size() - before);
    f.firstPictureMs = static_cast<double>(s.lastByteUs - keyUs) / 1000.0;
    f.nothingBytes = Step(s, "z");
    f.xBytes = Step(s, "x");
    f.levelBytes = Step(s, "\x1b[C");
    Step(s, "\x1b[D");
    // Blinking on; the phases change every BLINK_HALF_PERIOD_MS.
    if (write(s.master, "b", 1) < 0) Fail("cannot type");
    ReadFor(s, 100);
    before = s.output.size();
    ReadFor(s, BLINK_WAIT_MS);
    f.blinkBytesPerPhase = static_cast<double>(s.output.size() - before) / (BLINK_WAIT_MS / BLINK_HALF_PERIOD_MS);
    Step(s, "b"); // quiet again once blinking is off
    // The quit prompt, waiting.
    if (write(s.master, "q", 1) < 0) Fail("cannot type");
    ReadFor(s, 300);
    before = s.output.size();
    long long cpu = CpuNs(s.pid);
    long long startUs = NowUs();
    ReadFor(s, PROMPT_WAIT_MS);
    double seconds = static_cast<double>(NowUs() - startUs) / 1e6;
    f.promptCpu = 100.0 * static_cast<double>(CpuNs(s.pid) - cpu) / 1e9 / seconds;
    std::string prompt = s.output.substr(before);
    f.promptBytesPerSecond = static_cast<double>(prompt.size()) / seconds;
    // One repaint: the bytes of the prompt's writes, each a burst apart.
    std::size_t commands = 0;
    const char *mark = kind == Kind::Kitty ? "\x1b_G" : kind == Kind::Sixel ? "\x1bP" : "Are you";
    for (std::size_t at = prompt.find(mark); at != std::string::npos; at = prompt.find(mark, at + 1)) ++commands;
    f.promptRepaintBytes = commands > 0 ? static_cast<double>(prompt.size()) / static_cast<double>(commands) : 0;
    Step(s, "n");
    kill(s.pid, SIGTERM);
    int status;
    waitpid(s.pid, &status, 0);
    close(s.master);
    return f;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    std::string viewer = DUZAZIDA_VIEWER, file = DUZAZIDA_LEVELS;
    int sessions = 5;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--sessions" && i + 1 < argc) sessions = std::max(1, std::atoi(argv[++i]));
        else plain.push_back(word);
    }
    if (plain.size() > 0) viewer = plain[0];
    if (plain.size() > 1) file = plain[1];
    const char *names[] = {"text", "kitty", "sixel"};
    std::vector<Figures> medians;
    for (Kind kind : {Kind::Text, Kind::Kitty, Kind::Sixel}) {
        std::vector<Figures> runs;
        for (int i = 0; i < sessions; ++i) runs.push_back(RunSession(kind, viewer, file));
        auto median = [&](double Figures::*field) {
            std::vector<double> values;
            for (const Figures &f : runs) values.push_back(f.*field);
            return Median(values);
        };
        medians.push_back({median(&Figures::firstPictureBytes), median(&Figures::firstPictureMs),
                           median(&Figures::nothingBytes), median(&Figures::xBytes), median(&Figures::levelBytes),
                           median(&Figures::blinkBytesPerPhase), median(&Figures::promptCpu),
                           median(&Figures::promptBytesPerSecond), median(&Figures::promptRepaintBytes)});
    }
    std::printf("\nThe viewer in text, kitty (9x20 cells) and sixel (10x22) terminals, 80x25, median of %d sessions\n\n",
                sessions);
    std::printf("%-40s %10s %10s %10s\n", "", names[0], names[1], names[2]);
    auto row = [&](const char *name, double Figures::*field, const char *format) {
        std::printf("%-40s", name);
        for (const Figures &f : medians) std::printf(format, f.*field);
        std::printf("\n");
    };
    row("first picture, bytes", &Figures::firstPictureBytes, " %10.0f");
    row("first picture, ms after the key", &Figures::firstPictureMs, " %10.2f");
    row("a key that changes nothing, bytes", &Figures::nothingBytes, " %10.0f");
    row("X, bytes", &Figures::xBytes, " %10.0f");
    row("level change, bytes", &Figures::levelBytes, " %10.0f");
    row("blink phase change, bytes", &Figures::blinkBytesPerPhase, " %10.0f");
    row("quit prompt, % of one core", &Figures::promptCpu, " %10.2f");
    row("quit prompt, bytes a second", &Figures::promptBytesPerSecond, " %10.0f");
    row("quit prompt, bytes a repaint", &Figures::promptRepaintBytes, " %10.0f");
    std::printf("\n(text's repaint: bytes per \"Are you\"; kitty's per command, sixel's per image)\n");
    return 0;
}
