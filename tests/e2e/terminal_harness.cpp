#include "tests/e2e/terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "level/record.h"

namespace {

// The longest single poll within a wait. The condition, the deadline and answers that fall due are
// looked at again at least this often, even when the program is silent.
constexpr int PUMP_SLICE_MS = 20;

// Monotonic, so setting the system clock cannot shorten or stretch a deadline. 2 s and 345678901
// ns give 2345.
long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Returns normally on an error too, so the caller does not learn whether all bytes went out. On a
// full non-blocking descriptor it waits for room without reading anything meanwhile; SendBytes is
// the variant that pumps between attempts.
void WriteAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd wait = {fd, POLLOUT, 0};
                poll(&wait, 1, 100);
                continue;
            }
            return;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Drain relies on this: it reads until EAGAIN tells it that nothing is left for now, and on a
// blocking descriptor that last read would hang.
void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// --- libvterm callbacks ----------------------------------------------------

int OnTerminalProperty(VTermProp property, VTermValue *value, void *user)
{
    auto *run = static_cast<TerminalRun *>(user);
    if (property == VTERM_PROP_ALTSCREEN) {
        run->altScreen = value->boolean;
        // Latched: leaving the alternate screen clears altScreen but not this, so a short visit
        // still shows afterwards.
        if (value->boolean) run->everAltScreen = true;
    } else if (property == VTERM_PROP_CURSORVISIBLE) {
        run->cursorVisible = value->boolean;
    }
    return 1;
}

int OnBell(void *user)
{
    ++static_cast<TerminalRun *>(user)->bells;
    return 1;
}

// The slots are positional: the property callback is fourth and the bell fifth. libvterm keeps the
// pointer to this table, so it needs static lifetime.
const VTermScreenCallbacks SCREEN_CALLBACKS = {
    nullptr, nullptr, nullptr, OnTerminalProperty, OnBell, nullptr, nullptr, nullptr,
};

// Sends what libvterm has to say to the program: generated keys, replies.
void ForwardTerminalOutput(TerminalRun &run)
{
    char buffer[4096];
    std::size_t length;
    // Read even when the master is closed; the bytes are then dropped instead of piling up in
    // libvterm's buffer.
    while ((length = vterm_output_read(run.terminal, buffer, sizeof buffer)) > 0)
        if (!run.masterClosed) WriteAll(run.master, buffer, length);
}

// Rewrites "38:2::" and "48:2::" to "38:2:" and "48:2:". A piece at the
// end that may be the start of either, after a parameter separator, waits
// for the next read.
std::string DropEmptyColourSpace(std::string &heldBack, const char *data, std::size_t length)
{
    // What was held back comes first, so a pattern cut in two by a read boundary is whole again
    // here.
    std::string text = heldBack + std::string(data, length);
    heldBack.clear();
    for (const char *pattern : {"38:2::", "48:2::"}) {
        std::size_t at = 0;
        while ((at = text.find(pattern, at)) != std::string::npos) {
            // Position 5 is the second of the two colons: "38:2::10:20:30" becomes
            // "38:2:10:20:30".
            text.erase(at + 5, 1);
            at += 5;
        }
    }
    // Longest tail first: for text ending in "[38:2" the four characters "38:2" are held, not some
    // shorter piece. A tail needs a character before it, hence the size test.
    for (std::size_t keep = 5; keep >= 1; --keep) {
        if (text.size() <= keep) continue;
        std::string tail = text.substr(text.size() - keep);
        char before = text[text.size() - keep - 1];
        bool prefix = std::string("38:2::").compare(0, keep, tail) == 0 || std::string("48:2::").compare(0, keep, tail) == 0;
        // Without the separator test, ordinary text such as "Level 3" would lose its last
        // character from the screen until the program wrote again.
        if (prefix && (before == '[' || before == ';' || before == ':')) {
            heldBack = tail;
            text.resize(text.size() - keep);
            break;
        }
    }
    return text;
}

// Feeds libvterm what the program wrote, but answers each cursor position
// report ("ESC [ 6 n") itself, one column further than libvterm would.
void FeedAnsweringPositionReports(TerminalRun &run, const char *data, std::size_t length)
{
    static const std::string QUERY = "\x1b[6n";
    std::string text(data, length);
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(QUERY, from);
        std::size_t end = at == std::string::npos ? text.size() : at;
        // Everything before the query is fed first, so the cursor stands where the program had it
        // when it asked. The query itself is left out, or libvterm would send a second reply.
        vterm_input_write(run.terminal, text.data() + from, end - from);
        if (at == std::string::npos) break;
        VTermPos position;
        vterm_state_get_cursorpos(vterm_obtain_state(run.terminal), &position);
        // libvterm counts from 0 and reports count from 1, so the column gets 1 for that and 1
        // more for the shift. A cursor at row 0, column 4 is reported as "1;6".
        std::string reply = "\x1b[" + std::to_string(position.row + 1) + ";" + std::to_string(position.col + 2) + "R";
        ++run.positionReports;
        if (!run.masterClosed) WriteAll(run.master, reply.data(), reply.size());
        from = at + QUERY.size();
    }
}

// Counts the palette queries for colour 255 in what the program wrote and,
// for a terminal that answers them, sends the answer at once (or marks it
// due later), ending it as the query ends (BEL or ST), as xterm does. The
// query reaches libvterm as well, which ignores it; a cursor position
// request after it is answered by libvterm in order, after this answer,
// but not where the answer comes late. Returns what libvterm is to get.
std::string AnswerPaletteQueries(TerminalRun &run, const char *data, std::size_t length)
{
    static const std::string QUERY = "\x1b]4;255;?";
    static const std::string POSITION_REQUEST = "\x1b[6n";
    std::string text(data, length);
    for (std::size_t at = text.find(QUERY); at != std::string::npos; at = text.find(QUERY, at + 1)) {
        ++run.paletteQueries;
        if (run.masterClosed) continue;
        // Goes in ahead of the answer, like keys pressed while the query was under way. It is sent
        // for each query, also when the terminal gives no answer.
        WriteAll(run.master, run.typedAtPaletteQuery.data(), run.typedAtPaletteQuery.size());
        if (!run.answersPalette) continue;
        std::size_t end = at + QUERY.size();
        // A query whose ending is not in this piece of output counts as ended by ST.
        bool bell = end < text.size() && text[end] == '\a';
        if (run.paletteAnswerDelayMs > 0) {
            // There is one due time per run, so a further query before the answer is sent moves it
            // back.
            run.paletteAnswerAtMs = NowMs() + run.paletteAnswerDelayMs;
            std::size_t request = text.find(POSITION_REQUEST, end);
            // Taken out so that libvterm does not answer the position request while the palette
            // answer is still outstanding. The cut lies behind the query, so the search position
            // stays valid.
            if (request != std::string::npos) text.erase(request, POSITION_REQUEST.size());
            continue;
        }
        std::string reply = std::string("\x1b]4;255;rgb:eeee/eeee/eeee") + (bell ? "\a" : "\x1b\\");
        WriteAll(run.master, reply.data(), reply.size());
    }
    return text;
}

// Sends the answer that AnswerPaletteQueries put off. A negative due time means none is waiting,
// and setting it back to -1 makes each one go out once. This answer ends with ST whichever way the
// query ended.
void SendLatePaletteAnswer(TerminalRun &run)
{
    if (run.paletteAnswerAtMs < 0 || NowMs() < run.paletteAnswerAtMs || run.masterClosed) return;
    static const std::string REPLY = "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\";
    WriteAll(run.master, REPLY.data(), REPLY.size());
    run.paletteAnswerAtMs = -1;
    run.lateAnswerSent = true;
}

// Wait statuses arrive from the stand-in shell as raw ints: first the
// program's process id, then each status waitpid gave.
void TakeStatusBytes(TerminalRun &run, const char *data, std::size_t length)
{
    run.statusBytes.append(data, length);
    // A pipe keeps no message borders, so a read may stop inside a number. With four-byte ints,
    // six bytes give one value and leave two for the next call.
    while (run.statusBytes.size() >= sizeof(int)) {
        int value;
        std::memcpy(&value, run.statusBytes.data(), sizeof value);
        run.statusBytes.erase(0, sizeof value);
        // The process id is still negative only before the first number, which is how that one is
        // told from the statuses after it.
        if (run.programPid < 0) {
            run.programPid = value;
            continue;
        }
        run.waitStatus = value;
        if (WIFSTOPPED(value)) {
            run.stopped = true;
            // Continuing clears stopped but leaves this count, so two stops with a continue
            // between them count as 2.
            ++run.stopCount;
        } else if (WIFCONTINUED(value)) {
            run.stopped = false;
        } else {
            run.stopped = false;
            run.ended = true;
        }
    }
}

// Reads everything available on fd, or up to limit bytes; false at its
// end (or an error).
bool Drain(int fd, std::string *into, TerminalRun *terminalFor, bool status, std::size_t limit = SIZE_MAX)
{
    char buffer[8192];
    while (limit > 0) {
        ssize_t count = read(fd, buffer, std::min(sizeof buffer, limit));
        if (count > 0) {
            limit -= static_cast<std::size_t>(count);
            // Status bytes are not kept as text, which is why the caller may pass a null string
            // here.
            if (status) {
                TakeStatusBytes(*terminalFor, buffer, static_cast<std::size_t>(count));
            } else {
                // The string keeps the bytes just as the program wrote them; the changes below
                // affect only what the emulated terminal sees.
                into->append(buffer, static_cast<std::size_t>(count));
                if (terminalFor != nullptr) {
                    TerminalRun &run = *terminalFor;
                    std::string fed = AnswerPaletteQueries(run, buffer, static_cast<std::size_t>(count));
                    // Only one of these paths is taken, so graphics wins over wide ambiguous
                    // characters, and those over the dropped colour space.
                    if (run.graphics) {
                        FeedGraphicsTerminal(run, fed.data(), fed.size());
                    } else if (run.ambiguousWide) {
                        FeedAnsweringPositionReports(run, fed.data(), fed.size());
                    } else if (run.dropEmptyColourSpace) {
                        std::string text = DropEmptyColourSpace(run.heldBack, fed.data(), fed.size());
                        vterm_input_write(run.terminal, text.data(), text.size());
                    } else {
                        vterm_input_write(run.terminal, fed.data(), fed.size());
                    }
                    // After every piece, so that a program waiting for a reply gets it before more
                    // of its output is read.
                    ForwardTerminalOutput(run);
                }
            }
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // Empty for now but still open, which callers must not take for the end.
        if (count < 0 && errno == EAGAIN) return true;
        return false; // 0 or EIO: every writer is gone
    }
    // The limit is used up. Whether the end follows is not known yet, so the descriptor counts as
    // open.
    return true;
}

// How much of the program's output may be read now, at the run's rate;
// SIZE_MAX without one. The credit is capped at a fiftieth of a second's
// worth, so that a pause gives no burst.
std::size_t ReadAllowance(TerminalRun &run)
{
    if (run.readBytesPerSecond <= 0) return SIZE_MAX;
    long now = NowMs();
    // At 100000 bytes a second the cap is 2000 bytes. At 10000 a fiftieth would be 200, and the
    // floor of 512 applies.
    double cap = std::max(512.0, run.readBytesPerSecond / 50.0);
    // The first call only starts the clock, as there is no earlier moment to count from. Later
    // ones add by elapsed time: at 1000 bytes a second, 2 ms add 2 bytes.
    if (run.readCreditAtMs >= 0)
        run.readCredit += run.readBytesPerSecond * static_cast<double>(now - run.readCreditAtMs) / 1000.0;
    run.readCredit = std::min(run.readCredit, cap);
    run.readCreditAtMs = now;
    // The fraction is cut off only in the result and stays in readCredit, so slow rates still add
    // up over many short calls.
    return static_cast<std::size_t>(run.readCredit);
}

// --- Child processes -------------------------------------------------------

void ApplyEnvironment(const std::vector<EnvironmentSetting> &settings)
{
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const char *name : {"COLORTERM", "LINES", "COLUMNS", "ESCDELAY", "DUZAZIDA_SOUND", "DUZAZIDA_GRAPHICS", "TMUX"}) unsetenv(name);
    // No sound server, whatever the machine runs: a beep is the bell
    // unless a test gives a server of its own.
    setenv("PULSE_SERVER", NO_SOUND_SERVER, 1);
    // Last, so that a test can override all of the settings above. A setting without a value
    // removes the variable.
    for (const EnvironmentSetting &setting : settings) {
        if (setting.value) {
            setenv(setting.name.c_str(), setting.value->c_str(), 1);
        } else {
            unsetenv(setting.name.c_str());
        }
    }
}

void ResetSignals()
{
    for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void ExecProgram(const RunOptions &options)
{
    // Comes before execv, so a relative program path is looked up from this directory. Status 126
    // means that the set-up failed, 127 that the program could not be run.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    ApplyEnvironment(options.environment);
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore); // the crash tests kill with SIGSEGV
    // These pointers lead into the strings of options, which must stay unchanged until execv. The
    // null at the end is required by it.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(options.program.c_str()));
    for (const std::string &argument : options.arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(options.program.c_str(), argv.data());
    const char message[] = "harness: cannot run the program\n";
    // Written directly and followed by _exit, so that stdio buffers copied from the test process
    // by fork are not flushed a second time.
    WriteAll(2, message, sizeof message - 1);
    _exit(127);
}

// The stand-in shell: leads the session on the terminal, runs the program
// in its own foreground process group and reports its wait statuses.
[[noreturn]] void RunShell(const RunOptions &options, int slave, int statusWrite, int errorWrite, int commandRead)
{
    // A new session has no controlling terminal yet, which the next call needs in order to make
    // the slave the controlling one.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    // Once the program's group is in the foreground, the shell calls tcsetpgrp from the
    // background. With the default action SIGTTOU would stop it there.
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN); // outlives a hang-up to report the program's end
    pid_t program = fork();
    if (program == 0) {
        // The shell should be the only writer of statuses; a copy in the program would keep the
        // pipe open past the shell's end.
        close(statusWrite);
        close(commandRead);
        // Done here and in the shell alike, because either may run first after fork and both go on
        // to use the group.
        setpgid(0, 0);
        // Must come before ResetSignals: the child is not in the foreground group yet, and the
        // SIGTTOU from this call has to be ignored.
        if (!options.background) tcsetpgrp(slave, getpid());
        ResetSignals();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(errorWrite >= 0 ? errorWrite : slave, 2);
        // Replaces descriptor 0 only. The terminal stays the controlling one, so the program can
        // still reach it through its other descriptors or /dev/tty.
        if (!options.standardInputPath.empty()) {
            int file = open(options.standardInputPath.c_str(), O_RDONLY);
            if (file < 0) _exit(126);
            dup2(file, 0);
            close(file);
        }
        if (!options.standardOutputPath.empty()) {
            int file = open(options.standardOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0) _exit(126);
            dup2(file, 1);
            close(file);
        }
        // Numbers up to 2 are left alone, since they are the standard descriptors just put in
        // place.
        if (slave > 2) close(slave);
        if (errorWrite > 2) close(errorWrite);
        ExecProgram(options);
    }
    // Otherwise the shell's own copy would keep the error pipe from reaching its end when the
    // program closes it.
    if (errorWrite >= 0) close(errorWrite);
    setpgid(program, program);
    if (!options.background) tcsetpgrp(slave, program);
    // Sent before any status, because TakeStatusBytes takes the first number for the process id.
    WriteAll(statusWrite, reinterpret_cast<const char *>(&program), sizeof program);
    for (;;) {
        pollfd command = {commandRead, POLLIN, 0};
        // The short timeout is also the pause of this loop, so a change in the program is noticed
        // about 2 ms later at the latest.
        if (poll(&command, 1, 2) > 0) {
            char request;
            if (read(commandRead, &request, 1) == 1 && request == 'F') {
                // The terminal is handed over before the program continues. The other way round it
                // could touch the terminal while still in the background and be stopped again.
                tcsetpgrp(slave, program);
                kill(-program, SIGCONT);
            }
        }
        int status;
        pid_t got;
        // The extra flags make waitpid report stops and continues as well as the end. Zero means
        // no change, and the loop goes on.
        while ((got = waitpid(program, &status, WNOHANG | WUNTRACED | WCONTINUED)) > 0) {
            // As a shell does, take the terminal back from a stopped job.
            if (WIFSTOPPED(status)) tcsetpgrp(slave, getpgrp());
            WriteAll(statusWrite, reinterpret_cast<const char *>(&status), sizeof status);
            // Leaving closes the shell's copies of the slave and the status pipe, which lets the
            // harness see the end of both.
            if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
        }
        if (got < 0 && errno != EINTR) _exit(1);
    }
}

} // namespace

long MonotonicMs()
{
    return NowMs();
}

const char *ViewerPath()
{
    // Another build of the viewer can be tried with the same tests.
    static std::string other;
    // Worked out once and kept in a static string, so the returned pointer stays valid and later
    // changes of the variable or the working directory have no effect.
    if (other.empty()) {
        const char *named = std::getenv("DUZAZIDA_E2E_VIEWER");
        // Absolute: the runs start in the fixture directory.
        other = named != nullptr && *named != '\0' ? std::filesystem::absolute(named).string() : DUZAZIDA_PATH;
    }
    return other.c_str();
}

TerminalRunHandle StartInTerminal(const RunOptions &options)
{
    TerminalRunHandle run(new TerminalRun);
    run->rows = options.rows;
    run->columns = options.columns;
    run->dropEmptyColourSpace = options.dropEmptyColourSpace;
    run->ambiguousWide = options.ambiguousWide;
    run->answersPalette = options.answersPalette;
    run->typedAtPaletteQuery = options.typedAtPaletteQuery;
    run->paletteAnswerDelayMs = options.paletteAnswerDelayMs;
    run->readBytesPerSecond = options.readBytesPerSecond;
    if (options.graphics.protocol != ImageProtocol::None || options.graphics.watch)
        run->graphics = MakeGraphicsScreen(options.graphics, options.rows, options.columns);

    int slave = -1;
    winsize size = {};
    // Lets the size told to the program differ from the real one. libvterm still gets rows and
    // columns; with no positive reported value the two agree.
    size.ws_row = static_cast<unsigned short>(options.reportedRows > 0 ? options.reportedRows : options.rows);
    size.ws_col = static_cast<unsigned short>(options.reportedColumns > 0 ? options.reportedColumns : options.columns);
    if (options.graphics.protocol != ImageProtocol::None && options.graphics.kernelPixels) {
        // Pixels for the whole terminal, not for one cell: 80 columns of 8 pixels give 640.
        // Without kernelPixels the fields stay 0.
        size.ws_xpixel = static_cast<unsigned short>(options.columns * options.graphics.cellWidth);
        size.ws_ypixel = static_cast<unsigned short>(options.rows * options.graphics.cellHeight);
    }
    if (openpty(&run->master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("harness: openpty");
        std::abort();
    }
    // Start modes a little off the kernel's defaults, as a user's often
    // are, so that restoring fixed "sane" modes shows as a difference.
    termios modes;
    tcgetattr(slave, &modes);
    modes.c_iflag |= IUTF8;
    modes.c_cc[VERASE] = 0x08;
    tcsetattr(slave, TCSANOW, &modes);
    // Read back instead of copied, so TerminalLeftovers later compares with what the kernel really
    // holds.
    tcgetattr(slave, &run->startModes);

    run->terminal = vterm_new(options.rows, options.columns);
    vterm_set_utf8(run->terminal, 1);
    run->screen = vterm_obtain_screen(run->terminal);
    // Set before the reset below, so that OnTerminalProperty hears the starting values. libvterm
    // keeps the address of the run, which therefore must not move while the terminal exists.
    vterm_screen_set_callbacks(run->screen, &SCREEN_CALLBACKS, run.get());
    vterm_screen_enable_altscreen(run->screen, 1);
    vterm_screen_reset(run->screen, 1);
    // Goes to libvterm alone, like text already on the screen before the program started; it does
    // not show up in received.
    if (!options.earlierText.empty())
        vterm_input_write(run->terminal, options.earlierText.data(), options.earlierText.size());

    int statusPipe[2];
    int commandPipe[2];
    // Stays at -1 when standard error is not captured. The program then writes it to the terminal,
    // and the checks for a negative descriptor skip the pipe.
    int errorPipe[2] = {-1, -1};
    if (pipe(statusPipe) != 0 || pipe(commandPipe) != 0 || (options.captureStandardError && pipe(errorPipe) != 0)) {
        std::perror("harness: pipe");
        std::abort();
    }

    pid_t shell = fork();
    if (shell == 0) {
        // If the shell kept a copy of the master, closing it in HangUp would not hang up the
        // terminal.
        close(run->master);
        close(statusPipe[0]);
        close(commandPipe[1]);
        if (errorPipe[0] >= 0) close(errorPipe[0]);
        RunShell(options, slave, statusPipe[1], errorPipe[1], commandPipe[0]);
    }
    run->shellPid = shell;
    // The harness must not hold the slave or the write ends, or it would never see the end of the
    // terminal and the pipes.
    close(slave);
    close(statusPipe[1]);
    close(commandPipe[0]);
    run->commandPipe = commandPipe[1];
    if (errorPipe[1] >= 0) close(errorPipe[1]);
    run->statusPipe = statusPipe[0];
    run->errorPipe = errorPipe[0];
    // The master and the slave are separate open files, so the program still finds its terminal in
    // blocking mode.
    SetNonBlocking(run->master);
    SetNonBlocking(run->statusPipe);
    if (run->errorPipe >= 0) SetNonBlocking(run->errorPipe);

    // Signals need the process id, so it is awaited here. If the deadline passes first, the run is
    // returned with the id still negative.
    long deadline = NowMs() + DEADLINE_MS;
    while (run->programPid < 0 && NowMs() < deadline) Pump(*run, PUMP_SLICE_MS);
    return run;
}

void EndTerminalRun(TerminalRun *run)
{
    if (run == nullptr) return;
    // SIGKILL also ends a program that is stopped, so the shell gets a final status and can leave.
    if (run->programPid > 0 && !run->ended) kill(run->programPid, SIGKILL);
    if (run->shellPid > 0) {
        // The shell ends by itself once the program is gone.
        long deadline = NowMs() + DEADLINE_MS;
        int status;
        while (waitpid(run->shellPid, &status, WNOHANG) == 0) {
            if (NowMs() > deadline) {
                kill(run->shellPid, SIGKILL);
                waitpid(run->shellPid, &status, 0);
                break;
            }
            usleep(2000);
        }
    }
    // Closed only after the processes are gone. HangUp and Pump set a descriptor to -1 when they
    // close it, so none is closed twice. An end of output noticed by Pump sets masterClosed but
    // leaves the descriptor open for this loop.
    for (int fd : {run->master, run->statusPipe, run->errorPipe, run->commandPipe})
        if (fd >= 0) close(fd);
    if (run->terminal != nullptr) vterm_free(run->terminal);
    delete run;
}

// One round: answers that have fallen due, a single poll, then reading whatever is ready. It may
// return well before the timeout, so callers loop on their own condition.
void Pump(TerminalRun &run, int timeoutMs)
{
    SendLatePaletteAnswer(run);
    if (run.graphics) SendLateGraphicsAnswers(run);
    pollfd fds[3];
    int count = 0;
    std::size_t allowance = ReadAllowance(run);
    if (allowance == 0) timeoutMs = std::min(timeoutMs, 2); // until the credit has grown
    // Leaving the master out lets unread output collect in the kernel until the program's writes
    // block, as with a slow or halted terminal.
    if (!run.masterClosed && !run.readingStopped && allowance > 0) fds[count++] = {run.master, POLLIN, 0};
    if (run.statusPipe >= 0) fds[count++] = {run.statusPipe, POLLIN, 0};
    if (run.errorPipe >= 0) fds[count++] = {run.errorPipe, POLLIN, 0};
    if (count == 0) {
        // Sleeps even with nothing left to watch, or the waiting loops around this would spin.
        usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return;
    }
    if (poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return;
    for (int i = 0; i < count; ++i) {
        // Hang-up and error events pass this test too; the read in Drain then finds the end.
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == run.master) {
            std::size_t before = run.received.size();
            if (!Drain(run.master, &run.received, &run, false, allowance)) run.masterClosed = true;
            // Charged with what was really read, so the unused part of the allowance remains for
            // the next round.
            if (allowance != SIZE_MAX) run.readCredit -= static_cast<double>(run.received.size() - before);
        } else if (fds[i].fd == run.statusPipe) {
            if (!Drain(run.statusPipe, nullptr, &run, true)) {
                close(run.statusPipe);
                run.statusPipe = -1;
            }
        } else {
            if (!Drain(run.errorPipe, &run.standardError, nullptr, false)) {
                close(run.errorPipe);
                run.errorPipe = -1;
            }
        }
    }
    vterm_screen_flush_damage(run.screen);
}

// The condition is tested before the time, so a timeout of 0 still looks once and data from the
// last round still counts.
bool WaitUntil(TerminalRun &run, const std::function<bool()> &done, int timeoutMs)
{
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        if (done()) return true;
        // Once the program and its output are gone nothing can change.
        if (run.ended && run.masterClosed && run.errorPipe < 0) return false;
        long left = deadline - NowMs();
        if (left <= 0) return false;
        // The last slice is cut to the time left: 50 ms are spent as at most 20, 20 and 10 when
        // nothing arrives.
        Pump(run, static_cast<int>(left < PUMP_SLICE_MS ? left : PUMP_SLICE_MS));
    }
}

bool WaitForEnd(TerminalRun &run, int timeoutMs)
{
    // The terminal's end (every holder closed it) comes after the last byte
    // the program wrote, so the screen is complete when this returns.
    // With reading stopped, the end is the wait status alone.
    return WaitUntil(
        run, [&] { return run.ended && ((run.masterClosed && run.errorPipe < 0) || run.readingStopped); }, timeoutMs);
}

// True at once if the program is already stopped. To wait for a new stop, the continue must have
// been seen first.
bool WaitForStop(TerminalRun &run, int timeoutMs)
{
    return WaitUntil(run, [&] { return run.stopped; }, timeoutMs);
}

bool WaitForKeyModes(TerminalRun &run, int timeoutMs)
{
    return WaitUntil(
        run,
        [&] {
            // The single-key modes keep ISIG; the full screen's raw input,
            // which is also non-canonical without echo, clears it. Without
            // that difference a test could type into the last moments of
            // the full screen (with CR left untranslated) while it means
            // the key wait after it.
            termios modes = CurrentModes(run);
            return (modes.c_lflag & (ICANON | ECHO)) == 0 && (modes.c_lflag & ISIG) != 0;
        },
        timeoutMs);
}

Cell CellAt(TerminalRun &run, int column, int row)
{
    VTermScreenCell cell;
    // Zeroed first, so that a position for which libvterm fills in nothing reads as an empty cell.
    std::memset(&cell, 0, sizeof cell);
    // libvterm wants the row first, the reverse of this function's parameters.
    VTermPos position = {row, column};
    vterm_screen_get_cell(run.screen, position, &cell);
    // Only the first code point of the cell is kept, so combining characters on top of it do not
    // appear.
    return {cell.chars[0],       cell.fg,           cell.bg, cell.attrs.bold != 0, cell.attrs.blink != 0,
            cell.attrs.reverse != 0};
}

std::string RowText(TerminalRun &run, int row, int column, int count)
{
    // A negative count means up to the right edge. Larger counts are cut there: column 70 with
    // count 20 on 80 columns gives 10 cells.
    int end = count < 0 ? run.columns : column + count;
    if (end > run.columns) end = run.columns;
    std::string text;
    for (int x = column; x < end; ++x) {
        char32_t character = CellAt(run, x, row).character;
        // Empty cells become spaces, so text with untouched cells between words can be compared as
        // it looks.
        text += character == 0 ? " " : Utf8(character);
    }
    return text;
}

std::string TrimmedRow(TerminalRun &run, int row)
{
    std::string text = RowText(run, row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Looks at each row by itself, so text that wraps onto the next row is not found.
bool ScreenContains(TerminalRun &run, const std::string &text)
{
    for (int row = 0; row < run.rows; ++row)
        if (RowText(run, row).find(text) != std::string::npos) return true;
    return false;
}

std::string DescribeScreen(TerminalRun &run)
{
    std::ostringstream out;
    out << "screen " << run.columns << "x" << run.rows << (run.altScreen ? ", alternate" : ", main")
        << (run.cursorVisible ? ", cursor shown" : ", cursor hidden") << ", bells " << run.bells << ", program "
        << (run.ended ? DescribeStatus(run.waitStatus) : run.stopped ? "stopped" : "running") << "\n";
    for (int row = 0; row < run.rows; ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d |", row);
        out << label << RowText(run, row) << "|\n";
    }
    if (!run.standardError.empty()) out << "standard error: " << run.standardError << "\n";
    return out.str();
}

// libvterm picks the bytes by the modes the program has set: Up is ESC O A in application mode and
// ESC [ A otherwise. They only reach the program through the forwarding.
void PressKey(TerminalRun &run, VTermKey key, VTermModifier modifiers)
{
    vterm_keyboard_key(run.terminal, key, modifiers);
    ForwardTerminalOutput(run);
}

void TypeCharacter(TerminalRun &run, char32_t character, VTermModifier modifiers)
{
    vterm_keyboard_unichar(run.terminal, character, modifiers);
    ForwardTerminalOutput(run);
}

// Bypasses libvterm, so the bytes arrive unchanged whatever key modes are set. It gives up
// silently at the deadline, on an error or when the terminal is closed.
void SendBytes(TerminalRun &run, const std::string &bytes)
{
    std::size_t sent = 0;
    long deadline = NowMs() + DEADLINE_MS;
    while (sent < bytes.size() && !run.masterClosed && NowMs() < deadline) {
        ssize_t written = write(run.master, bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EINTR && errno != EAGAIN) return;
        // The terminal's input is full: let the program go on meanwhile.
        Pump(run, 5);
    }
}

// Only the master is left out from now on. Statuses and captured standard error are still read, so
// WaitForEnd and WaitForStop keep working.
void StopReading(TerminalRun &run)
{
    run.readingStopped = true;
}

int UnreadOutput(TerminalRun &run)
{
    int count = 0;
    return ioctl(run.master, FIONREAD, &count) == 0 ? count : 0;
}

// Leaves the program blocked in a write and reading stopped, so ResumeReading is needed before its
// output moves again. False means that it ended or did not write enough in time.
bool StallOutput(TerminalRun &run)
{
    StopReading(run);
    // The terminal can hold a few tens of kilobytes before writes block.
    // Each full repaint adds several kilobytes.
    long deadline = NowMs() + DEADLINE_MS;
    while (UnreadOutput(run) < 4000) {
        if (NowMs() >= deadline || run.ended) return false;
        SignalProgram(run, SIGWINCH);
        Pump(run, 20);
    }
    // The count stops at the terminal's read buffer; well past it, the
    // rest of the terminal is full too and the program's writes block.
    for (int i = 0; i < 40 && !run.ended; ++i) {
        SignalProgram(run, SIGWINCH);
        Pump(run, 10);
    }
    return !run.ended;
}

void ResumeReading(TerminalRun &run)
{
    run.readingStopped = false;
}

void ResizeTerminal(TerminalRun &run, int rows, int columns)
{
    // libvterm and the run change before the kernel is told, so the repaint that SIGWINCH brings
    // about finds the screen at its new size.
    vterm_set_size(run.terminal, rows, columns);
    run.rows = rows;
    run.columns = columns;
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (run.graphics) {
        ResizeGraphicsScreen(run, rows, columns);
        const GraphicsTerminalOptions &graphics = GraphicsOptionsOf(run);
        if (graphics.protocol != ImageProtocol::None && graphics.kernelPixels) {
            size.ws_xpixel = static_cast<unsigned short>(columns * graphics.cellWidth);
            size.ws_ypixel = static_cast<unsigned short>(rows * graphics.cellHeight);
        }
    }
    ioctl(run.master, TIOCSWINSZ, &size); // the kernel sends SIGWINCH
}

// Changes only what the kernel tells the program. libvterm and the run keep their size, and the
// pixel fields become 0.
void ReportTerminalSize(TerminalRun &run, int rows, int columns)
{
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(run.master, TIOCSWINSZ, &size);
}

void SignalProgram(TerminalRun &run, int signal)
{
    // The test matters because kill with -1 would signal every process it may, and with 0 the
    // harness's own group.
    if (run.programPid > 0) kill(run.programPid, signal);
}

// A typed signal is a control byte that the terminal turns into a signal for the foreground group,
// and only while ISIG is set. Sent directly, the signal goes to the program's process alone and
// does not depend on the modes.
void BringSignal(TerminalRun &run, bool typed, int signal)
{
    if (typed && signal == SIGINT) SendBytes(run, "\x03");
    else if (typed && signal == SIGTSTP) SendBytes(run, "\x1a");
    else SignalProgram(run, signal);
}

// The shell does the work, since the harness is outside the session and cannot set its foreground
// group. This returns before the program has been continued.
void ForegroundProgram(TerminalRun &run)
{
    WriteAll(run.commandPipe, "F", 1);
}

// The harness holds the only master, so closing it makes the kernel hang up the terminal. What the
// program had written but Pump had not yet read is lost.
void HangUp(TerminalRun &run)
{
    if (run.masterClosed) return;
    close(run.master);
    run.master = -1;
    run.masterClosed = true;
}

// Continues the whole group but does not hand over the terminal, which the shell took back when
// the program stopped.
void ContinueInBackground(TerminalRun &run)
{
    if (run.programPid > 0) kill(-run.programPid, SIGCONT);
}

void ForgetAlternateScreen(TerminalRun &run)
{
    bool everAltScreen = run.everAltScreen;
    // From the main screen it enters the alternate one, clears it and leaves, so the main screen
    // is untouched. Entering sets everAltScreen through OnTerminalProperty, hence the saved value.
    std::string blank = run.altScreen ? "\x1b[2J" : "\x1b[?1049h\x1b[2J\x1b[?1049l";
    vterm_input_write(run.terminal, blank.data(), blank.size());
    run.everAltScreen = everAltScreen;
    vterm_screen_flush_damage(run.screen);
}

// On Linux the master gives the modes of the slave. If the call fails, as after HangUp, all fields
// are zero; ISIG is then clear too, so WaitForKeyModes does not take that for key modes.
termios CurrentModes(TerminalRun &run)
{
    termios modes{};
    tcgetattr(run.master, &modes);
    return modes;
}

// Empty when nothing differs. Flags are shown in octal and control characters as numbers: an erase
// key of 8 against 127 gives "c_cc[2] 8 vs 127; " on Linux.
std::string ModeDifferences(const termios &a, const termios &b)
{
    std::ostringstream out;
    auto flags = [&](const char *name, tcflag_t x, tcflag_t y) {
        if (x != y) out << name << " " << std::oct << x << " vs " << y << std::dec << "; ";
    };
    flags("iflag", a.c_iflag, b.c_iflag);
    flags("oflag", a.c_oflag, b.c_oflag);
    flags("cflag", a.c_cflag, b.c_cflag);
    flags("lflag", a.c_lflag, b.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            out << "c_cc[" << i << "] " << int(a.c_cc[i]) << " vs " << int(b.c_cc[i]) << "; ";
    if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) out << "speed; ";
    return out.str();
}

bool CursorKeysInApplicationMode(TerminalRun &run)
{
    // Generated but not sent: the program may be gone.
    char buffer[64];
    // Throws away what is still waiting, so that the buffer read next holds the Up key and nothing
    // else.
    while (vterm_output_read(run.terminal, buffer, sizeof buffer) > 0) {
    }
    vterm_keyboard_key(run.terminal, VTERM_KEY_UP, VTERM_MOD_NONE);
    std::size_t length = vterm_output_read(run.terminal, buffer, sizeof buffer);
    return std::string(buffer, length) == "\x1bOA";
}

std::string TerminalLeftovers(TerminalRun &run)
{
    std::string problems;
    std::string modes = ModeDifferences(run.startModes, CurrentModes(run));
    if (!modes.empty()) problems += "tty modes differ from the start: " + modes + "\n";
    if (run.altScreen) problems += "still on the alternate screen\n";
    if (!run.cursorVisible) problems += "cursor hidden\n";
    if (CursorKeysInApplicationMode(run)) problems += "cursor keys left in application mode\n";
    VTermState *state = vterm_obtain_state(run.terminal);
    VTermValue value;
    // The pen is what the next text would be drawn with, not a colour on the screen. One left
    // behind would tint whatever the shell prints next.
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) problems += "pen foreground " + ColourText(value.color) + "\n";
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) problems += "pen background " + ColourText(value.color) + "\n";
    for (VTermAttr attribute : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
        vterm_state_get_penattr(state, attribute, &value);
        if (value.boolean) problems += "pen attribute " + std::to_string(int(attribute)) + " left on\n";
    }
    return problems;
}

std::string AwaitNoLeftovers(TerminalRun &run, int timeoutMs)
{
    WaitUntil(run, [&] { return TerminalLeftovers(run).empty(); }, timeoutMs);
    // Asked afresh, so after a timeout the caller gets what is still wrong at the end, and an
    // empty string if all is well.
    return TerminalLeftovers(run);
}

bool ExitedWith(int waitStatus, int code)
{
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == code;
}

bool EndedBySignal(int waitStatus, int signal)
{
    return WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == signal;
}

std::string DescribeStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus)) return "exited " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) return std::string("killed by ") + strsignal(WTERMSIG(waitStatus));
    if (WIFSTOPPED(waitStatus)) return std::string("stopped by ") + strsignal(WSTOPSIG(waitStatus));
    // Reached by the status of a continued program, which fits none of the tests above: 65535 on
    // Linux.
    return "status " + std::to_string(waitStatus);
}

std::string ColourText(const VTermColor &colour)
{
    // Tested first, because a default colour in libvterm also carries an ordinary colour value
    // that would otherwise be printed.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return "default";
    if (VTERM_COLOR_IS_INDEXED(&colour)) return IndexColour(colour.indexed.idx);
    // Red 255, green 128 and blue 0 pack into 0xFF8000 and give "rgb #FF8000", the form RgbColour
    // gives for an expected colour.
    return RgbColour(std::uint32_t(colour.rgb.red) << 16 | std::uint32_t(colour.rgb.green) << 8 | colour.rgb.blue);
}

std::string DescribeCell(const Cell &cell)
{
    return "'" + (cell.character == 0 ? std::string("(empty)") : Utf8(cell.character)) + "' fg " +
           ColourText(cell.foreground) + ", bg " + ColourText(cell.background) + (cell.bold ? ", bold" : "") +
           (cell.blink ? ", blink" : "") + (cell.reverse ? ", reverse" : "");
}

std::string IndexColour(int index)
{
    return "index " + std::to_string(index);
}

std::string RgbColour(std::uint32_t rgb)
{
    char text[16];
    // The mask keeps the number to six digits, so the text is 11 characters and fits the buffer.
    std::snprintf(text, sizeof text, "rgb #%06X", rgb & 0xFFFFFF);
    return text;
}

// Captures both outputs through pipes, with /dev/null as standard input. The result has ended
// false when the program had to be killed at the deadline.
DetachedResult RunWithoutTerminal(const RunOptions &options, int timeoutMs)
{
    DetachedResult result;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        // Also cuts the tie to the terminal the tests were started from, which the program could
        // otherwise open as /dev/tty.
        setsid();
        ResetSignals();
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {null, out[0], out[1], err[0], err[1]})
            if (fd > 2) close(fd);
        ExecProgram(options);
    }
    // As long as the harness held a write end, the pipe would not reach its end.
    close(out[1]);
    close(err[1]);
    SetNonBlocking(out[0]);
    SetNonBlocking(err[0]);
    bool outOpen = true;
    bool errOpen = true;
    bool exited = false;
    long deadline = NowMs() + timeoutMs;
    // Waits for both the exit and the ends of the pipes, since output may still be unread when the
    // program is gone. A process that inherited a pipe can hold this up to the deadline.
    while ((outOpen || errOpen || !exited) && NowMs() < deadline) {
        // poll skips negative descriptors and reports no events for them, so each pipe keeps its
        // place in the array.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        poll(fds, 2, PUMP_SLICE_MS);
        if (outOpen && fds[0].revents != 0) outOpen = Drain(out[0], &result.standardOutput, nullptr, false);
        if (errOpen && fds[1].revents != 0) errOpen = Drain(err[0], &result.standardError, nullptr, false);
        if (!exited && waitpid(child, &result.waitStatus, WNOHANG) == child) exited = true;
    }
    if (!exited) {
        kill(child, SIGKILL);
        int status;
        // Collected into a local, so that the kill by the harness does not appear as the program's
        // own status.
        waitpid(child, &status, 0);
    }
    result.ended = exited;
    close(out[0]);
    close(err[0]);
    return result;
}

LevelRecord BlankLevel(std::uint8_t filler)
{
    LevelRecord record;
    // Bytes outside the 23 by 64 grid keep the filler, which makes them recognisable in a file
    // written from this record.
    std::memset(record.bytes, filler, sizeof record.bytes);
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 64; ++column) SetTile(record, row, column, ' ');
    return record;
}

void SetTile(LevelRecord &record, int row, int column, std::uint8_t code)
{
    // Rows and columns count from 1 here and from 0 in GridOffset, so tile 1, 1 is GridOffset(0,
    // 0). The range is not checked, which leaves it to the caller.
    record.bytes[GridOffset(row - 1, column - 1)] = code;
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteLevelFile(const std::string &path, const std::vector<LevelRecord> &levels)
{
    std::string bytes;
    // Records follow each other with nothing between them, so the file size is the number of
    // levels times the record size.
    for (const LevelRecord &level : levels)
        bytes.append(reinterpret_cast<const char *>(level.bytes), sizeof level.bytes);
    WriteFileBytes(path, bytes);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string MakeTemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "duzazida-e2e-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // An empty path stands for failure, and RemoveDirectory does nothing when given one.
    if (mkdtemp(name.data()) == nullptr) return {};
    return name.data();
}

void RemoveDirectory(const std::string &path)
{
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead byte takes the high bits and each following byte six more: U+00E9 becomes C3
        // A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        // The mask drops the bits already in the lead byte: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}
