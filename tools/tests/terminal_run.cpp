/*
 * Runs a command on a new pseudo-terminal and plays its user. One loop gathers output into
 * run.screen and picks the next key from that whole text, so a prompt split between two reads is
 * still found. The loop ends when the terminal closes, a prompt's key can't be written or time
 * runs out; then the child is reaped.
 */
#include "tools/tests/terminal_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The times text stands in what was written.
std::size_t Occurrences(const std::string &screen, const std::string &text)
{
    std::size_t count = 0;
    for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++count;
    return count;
}

} // namespace

TerminalRun RunInTerminal(const std::vector<std::string> &command, const TerminalScript &script)
{
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        if (script.soundOff) setenv("DUZAZIDA_SOUND", "off", 1);
        if (!script.directory.empty() && chdir(script.directory.c_str()) != 0) _exit(127);
        std::vector<char *> argv;
        for (const std::string &word : command) argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        // Returns only on failure, so the child must leave here with 127 and not run on into the
        // parent's loop.
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run{-1, ""};
    if (child < 0) return run;
    std::size_t answered = 0; // key waits already answered
    std::size_t quitAt = std::string::npos, confirmedAt = std::string::npos;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(script.seconds);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // The 100 ms limit keeps the deadline checked while the program is silent.
        if (poll(&ready, 1, 100) > 0) {
            char block[4096];
            ssize_t count = read(master, block, sizeof block);
            if (count > 0) run.screen.append(block, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR) break; // every slave side is closed
        }
        std::size_t prompts = Occurrences(run.screen, "Press any key to continue.");
        // Old prompts stay in run.screen: with one there and answered at 1, no key goes out until
        // a second makes the count 2.
        if (prompts > answered) {
            if (write(master, " ", 1) != 1) break;
            answered = prompts;
        }
        if (script.quit && quitAt == std::string::npos && run.screen.find("Char set") != std::string::npos &&
            write(master, "q", 1) == 1)
            quitAt = run.screen.size();
        // Searching from quitAt ignores any such text shown before the q was sent.
        if (quitAt != std::string::npos && confirmedAt == std::string::npos &&
            run.screen.find("Are you sure", quitAt) != std::string::npos && write(master, "y", 1) == 1)
            confirmedAt = run.screen.size();
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    // A child ended by a signal, such as the SIGKILL above, keeps the initial -1.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}
