// The off-screen device under duzazida-level: what the viewer's code
// writes on standard output (the out-of-memory message of a drawing) goes
// to standard error with the program's prefix, and a key wait ends the
// process with status 1 without a prompt for a key that is never read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"

namespace {

// Runs body in a child with standard error into a file; the status and
// what reached standard error.
std::pair<int, std::string> InChild(void (*body)())
{
    char path[] = "/tmp/duzazida-offscreen-XXXXXX";
    int file = mkstemp(path);
    EXPECT_GE(file, 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(file, 2);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(file);
    std::ifstream stream(path);
    std::string err{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    unlink(path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST(OffscreenDevice, AFailureBeforeAKeyWaitIsOneMessageWithTheProgramsPrefix)
{
    auto [status, err] = InChild([] {
        WriteOutput("Not enough memory available!\n");
        WaitForKey();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "duzazida-level: Not enough memory available!\n");
}

TEST(OffscreenDevice, EveryLineIsPrefixedAndTheLastOneEnded)
{
    auto [status, err] = InChild([] {
        WriteOutput("two\nlines, ");
        WriteOutput("then %s", "more");
        ExitProcess(1);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "duzazida-level: two\nduzazida-level: lines, then more\n");
}

} // namespace
