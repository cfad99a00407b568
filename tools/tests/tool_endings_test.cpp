// How duzazida-level ends at the edges of ordinary use: a closed standard
// output or input, a file it may not read or that is a folder, a signal
// it was started with ignored (nohup), one that comes the instant a
// temporary is made, and names that hold control characters in its
// messages.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "level/record.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

// What a run set up by `prepare` (in the child, before the exec) said.
struct Ended {
    int waitStatus;
    std::string err;
};

class ToolEndings : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        std::ofstream(Path("levels.lvl"), std::ios::binary)
            .write(std::string(2 * LEVEL_RECORD_SIZE, '#').data(), 2 * LEVEL_RECORD_SIZE);
        ASSERT_EQ(Run(LEVEL_TOOL, {"dump", Path("levels.lvl")}, "/dev/null", Path("level.txt")).status, 0);
    }

    Ended RunWith(std::vector<std::string> arguments, const std::function<void()> &prepare,
                  const std::string &program = LEVEL_TOOL)
    {
        fs::path err = directory / ".stderr";
        pid_t child = fork();
        if (child == 0) {
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (e < 0) _exit(127);
            dup2(e, 2);
            close(e);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            close(null);
            prepare();
            std::vector<char *> argv{const_cast<char *>(program.c_str())};
            for (std::string &argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Ended ended{status, ReadFile(err)};
        fs::remove(err);
        return ended;
    }
};

// A closed standard output (or input) is a failed write (or read), never
// room for a file the run opens: the level file would be taken for it.
TEST_F(ToolEndings, AClosedStandardStreamIsAFailedWriteOrRead)
{
    struct Case {
        std::vector<std::string> arguments;
        int closed;
        std::string message;
    };
    std::string levels = Path("levels.lvl");
    const Case cases[] = {
        {{"render", levels, "-o", "-", "--format", "txt"}, 1, "standard output: Bad file descriptor\n"},
        {{"dump", levels}, 1, "standard output: Bad file descriptor\n"},
        {{"info", levels}, 1, "standard output: Bad file descriptor\n"},
        {{"tiles"}, 1, "standard output: Bad file descriptor\n"},
        {{"pack", Path("level.txt"), "-o", "-"}, 1, "standard output: Bad file descriptor\n"},
        {{"dump", "-"}, 0, "-: Bad file descriptor\n"},
        {{"pack", "-", "-o", Path("packed.lvl")}, 0, "-: Bad file descriptor\n"},
    };
    for (const Case &c : cases) {
        std::string label = ::testing::PrintToString(c.arguments) + " closed " + std::to_string(c.closed);
        Ended ended = RunWith(c.arguments, [&] { close(c.closed); });
        EXPECT_TRUE(WIFEXITED(ended.waitStatus) && WEXITSTATUS(ended.waitStatus) == 1) << label;
        EXPECT_EQ(ended.err, "duzazida-level: " + c.message) << label;
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"levels.lvl", "level.txt"}));
}

// Every command that reads a file says why it cannot: the same words as
// the system's, for a file it may not read and for a folder.
TEST_F(ToolEndings, EveryCommandGivesTheReasonAFileCannotBeRead)
{
    fs::create_directory(directory / "folder.lvl");
    std::ofstream(Path("private.lvl")) << "";
    ASSERT_EQ(chmod(Path("private.lvl").c_str(), 0000), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    // Root reads any file: the unreadable one is tried as nobody then.
    bool asRoot = geteuid() == 0;
    auto asUser = [asRoot] {
        if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    };
    const std::vector<std::vector<std::string>> commands = {
        {"dump", "FILE"}, {"info", "FILE"}, {"render", "FILE", "-o", Path("out.png")},
        {"render", "FILE", "--all", "-o", Path("all")}, {"atlas", "FILE", "-o", Path("atlas")},
        {"pack", "FILE", "-o", Path("packed.lvl")},
    };
    for (const auto &[name, reason] : {std::pair<std::string, std::string>{"private.lvl", "Permission denied"},
                                        {"folder.lvl", "Is a directory"}}) {
        for (std::vector<std::string> arguments : commands) {
            // A folder is what atlas makes a collection's atlas of.
            if (name == "folder.lvl" && arguments[0] == "atlas") continue;
            for (std::string &word : arguments)
                if (word == "FILE") word = Path(name);
            std::string label = ::testing::PrintToString(arguments);
            Ended ended = RunWith(arguments, asUser);
            EXPECT_TRUE(WIFEXITED(ended.waitStatus) && WEXITSTATUS(ended.waitStatus) == 1) << label;
            EXPECT_EQ(ended.err, "duzazida-level: " + Path(name) + ": " + reason + "\n") << label;
        }
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"levels.lvl", "level.txt", "private.lvl", "folder.lvl"}));
}

// A name that would retitle or clear the terminal shows its control
// characters escaped; the file is still the one named.
TEST_F(ToolEndings, ControlCharactersInNamesAreShownEscaped)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"t\x1b]2;owned\x07.lvl", "t\\x1B]2;owned\\x07.lvl"},
        {"\x1b[2J\\.lvl", "\\x1B[2J\\\\.lvl"},
        {"line\nbreak\r.lvl", "line\\x0Abreak\\x0D.lvl"},
        {"c1\xc2\x9b" "31m.lvl", "c1\\xC2\\x9B31m.lvl"},
    };
    for (const Case &c : cases) {
        for (const char *command : {"info", "render"}) {
            std::vector<std::string> arguments = {command, Path(c.name)};
            if (std::string(command) == "render") arguments.insert(arguments.end(), {"-o", Path("out.png")});
            Ended ended = RunWith(arguments, [] {});
            EXPECT_EQ(ended.err, "duzazida-level: " + Path(c.shown) + ": No such file or directory\n") << c.shown;
        }
    }
    // An ordinary name, backslash and all, is shown as it stands.
    Ended plain = RunWith({"info", Path("caf\u00e9\\.lvl")}, [] {});
    EXPECT_EQ(plain.err, "duzazida-level: " + Path("caf\u00e9\\.lvl") + ": No such file or directory\n");
}

// Started with a signal ignored, as nohup (or a shell's background job)
// starts it, the run goes on through that signal and writes everything.
TEST_F(ToolEndings, ASignalIgnoredAtTheStartStaysIgnored)
{
    std::ofstream(Path("many.lvl")).close();
    // Sparse: empty levels, enough for the run to be under way when the
    // signal comes.
    ASSERT_EQ(truncate(Path("many.lvl").c_str(), 4000L * LEVEL_RECORD_SIZE), 0);
    for (int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(directory / "atlas");
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::signal(signal, SIG_IGN);
            std::string many = Path("many.lvl"), atlas = Path("atlas");
            execl(LEVEL_TOOL, LEVEL_TOOL, "atlas", many.c_str(), "-o", atlas.c_str(), "--quiet", nullptr);
            _exit(127);
        }
        bool underWay = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!underWay && std::chrono::steady_clock::now() < deadline) {
            for (const auto &entry : fs::directory_iterator(directory))
                if (entry.path().filename().string().starts_with(".atlas.")) underWay = true;
            if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(underWay);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exited");
        EXPECT_TRUE(fs::exists(directory / "atlas" / "index.html"));
    }
}

// A signal that comes the instant a temporary is made (the tracer delivers
// it as the call that made it returns) still finds it to remove: the run
// ends by the signal and leaves nothing. The file's call is found by a
// first traced run: the open that must not find the name there.
TEST_F(ToolEndings, ASignalAsATemporaryIsMadeLeavesNothing)
{
    const std::string tracer = "/usr/bin/strace";
    if (access(tracer.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed: it sends the signal at that instant";
    fs::create_directory(directory / "out"); // so that a run's first folder made is its staged folder
    std::string trace = Path("trace.txt");
    std::vector<std::string> one{LEVEL_TOOL, "render", Path("levels.lvl"), "--level", "1", "-o", Path("one.png")};
    std::vector<std::string> dry{"-qq", "-o", trace, "-e", "trace=openat"};
    dry.insert(dry.end(), one.begin(), one.end());
    ASSERT_TRUE(WIFEXITED(RunWith(dry, [] {}, tracer).waitStatus));
    int opens = 0, exclusive = 0;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("openat(")) {
            ++opens;
            if (line.find("O_EXCL") != std::string::npos && exclusive == 0) exclusive = opens;
        }
    ASSERT_GT(exclusive, 0) << ReadFile(trace);
    fs::remove(trace);
    fs::remove(Path("one.png"));
    struct Case {
        const char *name;
        std::string call; // the call that makes the temporary, and its count
        std::vector<std::string> run;
    };
    const Case cases[] = {
        {"render --all", "mkdirat:signal=SIGTERM:when=1", {LEVEL_TOOL, "render", Path("levels.lvl"), "--all", "-o", Path("out"), "--quiet"}},
        {"atlas", "mkdirat:signal=SIGTERM:when=1", {LEVEL_TOOL, "atlas", Path("levels.lvl"), "-o", Path("out"), "--quiet"}},
        {"render -o FILE", "openat:signal=SIGTERM:when=" + std::to_string(exclusive), one},
    };
    for (const Case &c : cases) {
        std::string call = c.call.substr(0, c.call.find(':'));
        std::vector<std::string> arguments{"-qq", "-f", "-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + c.call};
        arguments.insert(arguments.end(), c.run.begin(), c.run.end());
        Ended ended = RunWith(arguments, [] {}, tracer);
        EXPECT_TRUE(WIFSIGNALED(ended.waitStatus) && WTERMSIG(ended.waitStatus) == SIGTERM)
            << c.name << ": " << ended.err;
        EXPECT_EQ(Names(), (std::set<std::string>{"level.txt", "levels.lvl", "out"})) << c.name;
        EXPECT_TRUE(fs::is_empty(directory / "out")) << c.name;
    }
}

} // namespace
