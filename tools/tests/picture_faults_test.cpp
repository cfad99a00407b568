// duzazida-level's picture commands where runs go wrong: a folder that
// leads back to the level file, an encoder that fails, a terminal as the
// output, a signal in the middle of a long run, and the progress line of
// long runs on a terminal and elsewhere.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "level/record.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

struct PtyRun {
    int status;           // exit status, or -1 if the program did not exit
    std::string terminal; // every byte that reached the terminal
};

class PictureFaults : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        WriteLevels("levels.lvl", 3);
    }

    // A level file of count levels, every cell a wall.
    void WriteLevels(const std::string &name, int count)
    {
        Bytes record(LEVEL_RECORD_SIZE, 0);
        for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
            for (int column = 0; column < LEVEL_GRID_COLUMNS; ++column)
                record[GridOffset(row, column)] = '#';
        std::ofstream file(Path(name), std::ios::binary);
        for (int level = 0; level < count; ++level)
            file.write(reinterpret_cast<const char *>(record.data()), LEVEL_RECORD_SIZE);
    }

    ToolRun Tool(std::vector<std::string> arguments) { return Run(LEVEL_TOOL, std::move(arguments)); }

    // Runs the program with standard output into outputPath and standard
    // error into errorPath, or, where either is empty, onto a terminal (a
    // pty of 80 columns, or as many as given) whose bytes are the result.
    PtyRun RunOnTerminal(const std::vector<std::string> &arguments, const std::string &outputPath,
                         const std::string &errorPath, unsigned short columns = 80)
    {
        int master = -1, slave = -1;
        winsize size{25, columns, 0, 0};
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        pid_t child = fork();
        if (child == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = outputPath.empty() ? slave : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = errorPath.empty() ? slave : open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            close(master);
            std::vector<char *> argv{const_cast<char *>(LEVEL_TOOL)};
            for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            execv(LEVEL_TOOL, argv.data());
            _exit(127);
        }
        close(slave);
        PtyRun run{-1, ""};
        int status = 0;
        bool exited = false;
        while (true) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char block[4096];
                ssize_t count = read(master, block, sizeof block);
                if (count > 0) {
                    run.terminal.append(block, static_cast<std::size_t>(count));
                    continue;
                }
                if (exited) break; // EIO: the child and its copies are gone
            } else if (exited) {
                break;
            }
            if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
        }
        close(master);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

// Every file a run would write is looked at, through links, before the
// first is written: one that is the level file refuses the whole run.
TEST_F(PictureFaults, AFolderLeadingBackToTheLevelFileIsRefusedAndNothingWritten)
{
    const Bytes levels = ReadBytes(Path("levels.lvl"));
    struct Case {
        std::vector<std::string> arguments;
        std::string link; // in the folder "out"
        bool hard;
    };
    const std::string file = Path("levels.lvl"), out = Path("out");
    const std::vector<Case> cases = {
        {{"render", file, "--all", "-o", out, "--format", "bin"}, "level-00001.bin", false},
        {{"render", file, "--all", "-o", out, "--format", "bin"}, "level-00003.bin", true},
        {{"render", file, "--all", "-o", out}, "level-00002.png", false},
        {{"atlas", file, "-o", out}, "page-001/level-00003-set2.png", false},
        {{"atlas", file, "-o", out}, "index.html", true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.arguments[0] + " " + test.link + (test.hard ? " (hard link)" : " (symbolic link)"));
        fs::path link = directory / "out" / test.link;
        fs::create_directories(link.parent_path());
        if (test.hard) fs::create_hard_link(file, link);
        else fs::create_symlink(fs::relative(file, link.parent_path()), link);
        ToolRun run = Tool(test.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(link.string() + " is the level file itself"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(Path("levels.lvl")), levels);
        std::set<std::string> written;
        for (const auto &entry : fs::recursive_directory_iterator(directory / "out"))
            if (!entry.is_directory()) written.insert(entry.path().lexically_relative(directory / "out").string());
        EXPECT_EQ(written, std::set<std::string>{test.link});
        fs::remove_all(directory / "out");
    }
}

TEST_F(PictureFaults, AnEncoderThatGivesNothingIsAFailureAndLeavesNoFile)
{
    const std::string file = Path("levels.lvl");
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"render", file, "-o", Path("one.png")},
          {"render", file, "-o", Path("one.bin")},
          {"render", file, "--all", "-o", Path("all")},
          {"atlas", file, "-o", Path("atlas")}}) {
        SCOPED_TRACE(arguments[0] + " " + arguments[2] + " " + arguments[3]);
        ToolRun run = Run(FAILING_ENCODER_TOOL, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "duzazida-level: level 1: the picture could not be made: the encoder gave no bytes\n");
        EXPECT_EQ(Names(), std::set<std::string>{"levels.lvl"});
    }
}

// A picture that fails far into a long run, while the other threads make
// and write the pictures around it, ends the run with its own message and
// status 1 before the run goes on: the folder is left as it was, with no
// file of the run's own.
TEST_F(PictureFaults, APictureThatFailsInTheMiddleOfALongRunLeavesTheFolderAsItWas)
{
    // Levels of their own, so that no picture of the failing level is one
    // made before.
    std::string bytes(2000 * LEVEL_RECORD_SIZE, '\0');
    std::mt19937 random(2000);
    for (char &byte : bytes) byte = static_cast<char>(" #.~+"[random() % 5]);
    std::ofstream(Path("long.lvl"), std::ios::binary) << bytes;
    for (const std::string command : {"render", "atlas"})
        for (bool previous : {false, true}) {
            SCOPED_TRACE(command + (previous ? " over a previous run" : " into a new folder"));
            auto arguments = [&](const std::string &levels) {
                std::vector<std::string> words{command, Path(levels), "-o", Path("out")};
                if (command == "render") words.push_back("--all");
                return words;
            };
            if (previous) {
                ASSERT_EQ(Tool(arguments("levels.lvl")).status, 0);
            }
            const std::map<std::string, std::string> before = Tree(directory);
            setenv("FAILING_LEVEL", "1500", 1);
            ToolRun run = Run(FAILING_ENCODER_TOOL, arguments("long.lvl"));
            unsetenv("FAILING_LEVEL");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "duzazida-level: level 1500: the picture could not be made: the encoder gave no bytes\n");
            EXPECT_EQ(Tree(directory), before);
            fs::remove_all(Path("out"));
        }
}

TEST_F(PictureFaults, BinaryFormsAreRefusedOnATerminal)
{
    for (const std::string format : {"png", "bin", "ans"}) {
        SCOPED_TRACE(format);
        PtyRun run = RunOnTerminal({"render", Path("levels.lvl"), "-o", "/dev/stdout", "--format", format}, "",
                                   Path("err"));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.terminal, "") << "bytes reached the terminal";
        std::string err = ReadFile(Path("err"));
        EXPECT_TRUE(err.starts_with("duzazida-level: /dev/stdout is a terminal")) << err;
    }
    // The text form is for terminals.
    PtyRun text = RunOnTerminal({"render", Path("levels.lvl"), "-o", "/dev/stdout", "--format", "txt"}, "",
                                Path("err"));
    EXPECT_EQ(text.status, 0) << ReadFile(Path("err"));
    EXPECT_NE(text.terminal.find("DUZAZIDA"), std::string::npos);
}

// On a terminal the line shows how far the run is and is cleared at the
// end; elsewhere, or with --quiet, standard error stays empty.
TEST_F(PictureFaults, ProgressShowsOnATerminalOnly)
{
    for (const std::vector<std::string> &run :
         {std::vector<std::string>{"render", Path("levels.lvl"), "--all", "-o", Path("all"), "--format", "bin"},
          {"atlas", Path("levels.lvl"), "-o", Path("atlas")}}) {
        SCOPED_TRACE(run[0]);
        PtyRun shown = RunOnTerminal(run, Path("out"), "");
        EXPECT_EQ(shown.status, 0) << shown.terminal;
        EXPECT_TRUE(shown.terminal.starts_with("\rduzazida-level: 0 of 3 levels\x1b[K")) << shown.terminal;
        EXPECT_TRUE(shown.terminal.ends_with("\r\x1b[K")) << shown.terminal;
        EXPECT_EQ(shown.terminal.find('\n'), std::string::npos) << shown.terminal;

        std::vector<std::string> quiet = run;
        quiet.push_back("--quiet");
        PtyRun silent = RunOnTerminal(quiet, Path("out"), "");
        EXPECT_EQ(silent.status, 0);
        EXPECT_EQ(silent.terminal, "");

        ToolRun piped = Tool(run);
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.err, "");
    }
    // On a narrow terminal the line is cut to its width, never wrapped.
    PtyRun narrow = RunOnTerminal({"atlas", Path("levels.lvl"), "-o", Path("atlas")}, Path("out"), "", 20);
    EXPECT_EQ(narrow.status, 0);
    EXPECT_TRUE(narrow.terminal.starts_with("\rduzazida-level: 0 o\x1b[K")) << narrow.terminal;
}

// A signal whose default ends the process, in the middle of a long run,
// ends the progress line, leaves the folder as it was (the previous run's
// files, or no folder, and nothing of its own) and ends the run by the
// signal itself.
TEST_F(PictureFaults, ASignalEndsALongRunAndLeavesTheFolderAsItWas)
{
    // A file of 32767 empty levels (sparse), far more than a run gets
    // through before the signal.
    std::ofstream(Path("many.lvl"));
    ASSERT_EQ(truncate(Path("many.lvl").c_str(), 32767L * LEVEL_RECORD_SIZE), 0);
    struct Case {
        std::string command;
        std::string folder;
        int signal;
        bool previous; // a run of levels.lvl wrote the folder before
    };
    for (const Case &test : {Case{"render", "all", SIGTERM, false}, Case{"render", "all", SIGINT, true},
                             Case{"atlas", "atlas", SIGINT, false}, Case{"atlas", "atlas", SIGTERM, true},
                             Case{"render", "all", SIGHUP, false}, Case{"atlas", "atlas", SIGXFSZ, true},
                             Case{"render", "all", SIGXCPU, true}, Case{"atlas", "atlas", SIGABRT, false},
                             Case{"render", "all", SIGUSR1, false}, Case{"atlas", "atlas", SIGALRM, false},
                             Case{"render", "all", SIGPIPE, true}, Case{"atlas", "atlas", SIGQUIT, false}}) {
        SCOPED_TRACE(test.command + (test.previous ? " over a previous run" : " into a new folder") + ", " +
                     strsignal(test.signal));
        auto arguments = [&](const std::string &levels) {
            std::vector<std::string> words{test.command, Path(levels), "-o", Path(test.folder)};
            if (test.command == "render") words.push_back("--all");
            return words;
        };
        if (test.previous) {
            ASSERT_EQ(Tool(arguments("levels.lvl")).status, 0);
        }
        const std::map<std::string, std::string> before = Tree(directory);

        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        std::vector<std::string> words = arguments("many.lvl");
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(slave, 2);
            close(master);
            rlimit noCore = {0, 0}; // SIGQUIT and SIGABRT leave no core file behind
            setrlimit(RLIMIT_CORE, &noCore);
            std::vector<char *> argv{const_cast<char *>(LEVEL_TOOL)};
            for (const std::string &argument : words) argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            execv(LEVEL_TOOL, argv.data());
            _exit(127);
        }
        close(slave);
        // The chosen point: once the first pictures are in the run's own
        // (hidden) folder, the run is under way and has written.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool started = false;
        while (!started && std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto &entry : fs::recursive_directory_iterator(directory, error)) {
                std::string path = entry.path().lexically_relative(directory).string();
                if (entry.path().extension() == ".png" && (path.starts_with(".") || path.find("/.") != std::string::npos))
                    started = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(started);
        kill(child, test.signal);
        int status = 0;
        waitpid(child, &status, 0);
        std::string terminal;
        char block[4096];
        for (ssize_t count; (count = read(master, block, sizeof block)) > 0;)
            terminal.append(block, static_cast<std::size_t>(count));
        close(master);
        // Ended by the signal itself, so that a shell's loop stops too.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), test.signal);
        EXPECT_TRUE(terminal.ends_with("left\x1b[K\r\n") || terminal.ends_with("levels\x1b[K\r\n")) << terminal;
        EXPECT_EQ(Tree(directory), before);
        fs::remove_all(directory / test.folder);
    }
}

// The run's hidden folder moved away while it writes, and something else
// put at its name (a folder or a file of the user's): the tidying at the
// end removes only what the run made, so what stands at the name now is
// left as it is.
TEST_F(PictureFaults, WhatWasPutAtTheHiddenFoldersNameIsLeftAlone)
{
    std::ofstream(Path("many.lvl"));
    ASSERT_EQ(truncate(Path("many.lvl").c_str(), 32767L * LEVEL_RECORD_SIZE), 0);
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder put in its place" : "a file put in its place");
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(LEVEL_TOOL, LEVEL_TOOL, "render", Path("many.lvl").c_str(), "--all", "-o", Path("all").c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        // The hidden folder, once the run has written a picture in it.
        std::string hidden;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (hidden.empty() && std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto &entry : fs::directory_iterator(directory, error)) {
                std::string name = entry.path().filename().string();
                if (name.starts_with(".all.") && !fs::is_empty(entry.path(), error)) hidden = name;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(hidden.empty()) << "the run made no hidden folder";
        fs::rename(directory / hidden, directory / "moved");
        if (folder) {
            fs::create_directory(directory / hidden);
            WriteFile(directory / hidden / "mine.txt", "mine");
        } else {
            WriteFile(directory / hidden, "mine");
        }
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        // Ended by the signal, or by its own failure if it saw the move first.
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 1)) << status;
        EXPECT_EQ(ReadFile(folder ? Path(hidden + "/mine.txt") : Path(hidden)), "mine");
        if (folder) {
            std::error_code gone;
            EXPECT_EQ(std::distance(fs::directory_iterator(directory / hidden, gone), fs::directory_iterator()), 1);
        }
        fs::remove_all(directory / hidden);
        fs::remove_all(directory / "moved");
        fs::remove_all(directory / "all");
    }
}

} // namespace
