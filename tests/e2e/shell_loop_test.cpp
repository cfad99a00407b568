// Both programs in a loop typed at an interactive bash, in a pseudo-
// terminal of their own: a Ctrl-C ends the loop, as it does for any other
// program, because the run ends by the signal itself; a SIGTERM or a
// SIGHUP ends that run only, and the statuses read 130, 143 and 129.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string &text, const std::string &piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// The process bash runs now, other than `previous`; -1 if none.
pid_t ChildOf(pid_t shell, pid_t previous)
{
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    for (pid_t child; children >> child;)
        if (child != previous) return child;
    return -1;
}

pid_t AwaitChild(TerminalRun &run, pid_t previous)
{
    pid_t child = -1;
    WaitUntil(run, [&] { return (child = ChildOf(run.programPid, previous)) > 0; });
    return child;
}

RunOptions Bash(const std::string &directory)
{
    RunOptions options;
    options.program = "/bin/bash";
    options.arguments = {"--norc", "--noprofile", "-i"};
    options.directory = directory;
    options.environment = {{"PS1", "$ "}, {"HISTFILE", ""}, {"INPUTRC", "/dev/null"}, {"DUZAZIDA_SOUND", "off"}};
    return options;
}

// Types a line at bash's prompt, once bash waits at it.
void TypeLine(TerminalRun &run, const std::string &line)
{
    WaitUntil(run, [&] { return Count(run.received, "$ ") > 0; });
    SendBytes(run, line + "\r");
}

// After the loop: bash's $? and what the loop printed.
void ExpectLoopEnded(TerminalRun &run)
{
    SendBytes(run, "echo \"loop status $?\"\r");
    ASSERT_TRUE(WaitUntil(run, [&] { return run.received.find("loop status 130") != std::string::npos; }))
        << run.received;
    EXPECT_EQ(run.received.find("after run 3"), std::string::npos) << "the loop went on after the Ctrl-C";
}

TEST(ShellLoop, ACtrlCTypedInTheViewerEndsTheLoop)
{
    TerminalRunHandle run = StartInTerminal(Bash(FixtureDirectory()));
    TypeLine(*run, std::string("for i in 1 2 3; do ") + ViewerPath() +
                       " levels.lvl; echo \"after run $i $?\"; done");
    pid_t viewer = -1;
    for (int runNumber = 1; runNumber <= 3; ++runNumber) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        ASSERT_TRUE(WaitUntil(*run, [&] { return Count(run->received, KEY_PROMPT_LINE) >= std::size_t(runNumber); }))
            << DescribeScreen(*run);
        viewer = AwaitChild(*run, viewer);
        ASSERT_GT(viewer, 0);
        ASSERT_TRUE(WaitForKeyModes(*run)) << DescribeScreen(*run);
        TypeCharacter(*run, U' ');
        ASSERT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << DescribeScreen(*run);
        if (runNumber == 1) kill(viewer, SIGTERM);
        if (runNumber == 2) kill(viewer, SIGHUP);
        if (runNumber == 3) SendBytes(*run, "\x03"); // typed: the viewer's raw mode reads it
        if (runNumber < 3) {
            std::string said = "after run " + std::to_string(runNumber) + (runNumber == 1 ? " 143" : " 129");
            ASSERT_TRUE(WaitUntil(*run, [&] { return run->received.find(said) != std::string::npos; }))
                << DescribeScreen(*run);
        }
    }
    ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen; })) << DescribeScreen(*run);
    ExpectLoopEnded(*run);
}

TEST(ShellLoop, ACtrlCToTheToolInTheForegroundEndsTheLoopAndLeavesNothing)
{
    char pattern[] = "/tmp/duzazida-shell-loop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path directory = pattern;
    {
        std::ofstream many(directory / "many.lvl");
    }
    // Far more levels (sparse) than a run gets through before its signal.
    ASSERT_EQ(truncate((directory / "many.lvl").c_str(), 32767L * 2048), 0);
    TerminalRunHandle run = StartInTerminal(Bash(directory));
    TypeLine(*run, std::string("for i in 1 2 3; do ") + DUZAZIDA_LEVEL_PATH +
                       " render many.lvl --all -o out$i --quiet; echo \"after run $i $?\"; done");
    pid_t tool = -1;
    for (int runNumber = 1; runNumber <= 3; ++runNumber) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        tool = AwaitChild(*run, tool);
        ASSERT_GT(tool, 0);
        // Under way: its temporary folder is there.
        ASSERT_TRUE(WaitUntil(*run, [&] {
            for (const auto &entry : fs::directory_iterator(directory))
                if (entry.path().filename().string().starts_with(".out")) return true;
            return false;
        })) << DescribeScreen(*run);
        if (runNumber == 1) kill(tool, SIGTERM);
        if (runNumber == 2) kill(tool, SIGHUP);
        if (runNumber == 3) SendBytes(*run, "\x03"); // the terminal's interrupt to the foreground job
        if (runNumber < 3) {
            std::string said = "after run " + std::to_string(runNumber) + (runNumber == 1 ? " 143" : " 129");
            ASSERT_TRUE(WaitUntil(*run, [&] { return run->received.find(said) != std::string::npos; }))
                << DescribeScreen(*run);
        }
    }
    ExpectLoopEnded(*run);
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(directory)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"many.lvl"});
    fs::remove_all(directory);
}

} // namespace
