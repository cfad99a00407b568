// The commands of the README's quick start and of its part on writing
// levels, run on this build as a reader types them, so that the README
// cannot drift from the programs: each command line runs (the viewer in a
// pseudo-terminal, quit with Q and Y) and must succeed; each usage line
// names only commands and options that the program's --help has; the
// scripts named are there. The build commands and the scripts themselves
// are not run here: the build is the one under test, and the scripts
// install packages, serve a page or run every test.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tools/tests/terminal_run.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

// The indented lines of a README part: from its heading to the next one
// of the same level.
std::vector<std::string> CommandLines(const std::string &readme, const std::string &heading)
{
    std::vector<std::string> lines;
    std::istringstream text(readme);
    bool inside = false;
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("## ")) inside = line == heading;
        if (!inside || !line.starts_with("    ")) continue;
        std::string command = line.substr(4);
        for (const char *program : {"build/", "scripts/", "cmake ", "duzazida-level ", "duzazida ", "mkdir "})
            if (command.starts_with(program)) lines.push_back(command);
    }
    return lines;
}

// A usage line rather than a command: it has a choice in brackets or a
// word in capitals that stands for one of the reader's own.
bool IsUsageLine(const std::string &line)
{
    std::string command = line.substr(0, line.find("  #"));
    return command.find('[') != std::string::npos || std::regex_search(command, std::regex(R"(\b[A-Z]{3,}\b)"));
}

std::vector<std::string> OptionsOf(const std::string &line)
{
    std::string command = line.substr(0, line.find("  #"));
    std::vector<std::string> options;
    std::regex option(R"(--[a-z]+)");
    for (std::sregex_iterator at(command.begin(), command.end(), option), end; at != end; ++at)
        options.push_back(at->str());
    return options;
}

class ReadmeCommands : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        // The reader's checkout: the build and the source folders the
        // commands name, in a folder where they may write.
        fs::create_directory_symlink(BUILD_DIR, Path("build"));
        fs::create_directory(Path("home"));
        for (const char *folder : {"samples", "scripts"})
            fs::create_directory_symlink(fs::path(SOURCE_DIR) / folder, Path(folder));
        readme = ReadFile(fs::path(SOURCE_DIR) / "README.md");
    }

    // A line of the shell, run in the checkout, the reader's home folder
    // in the scratch folder too; its exit status.
    ToolRun Shell(const std::string &line)
    {
        return Run("bash", {"-c", "cd '" + directory.string() + "' && export HOME=\"$PWD/home\" && " + line});
    }

    // The viewer's command line in a pseudo-terminal: a key for each key
    // wait, Q once the picture is there and Y at the prompt. Its exit
    // status, or -1 when it does not end within 30 seconds.
    int Viewer(const std::string &line, std::string *screen)
    {
        TerminalRun run = RunInTerminal({"/bin/bash", "-c", "export HOME=\"$PWD/home\" && " + line},
                                        {directory.string(), true, true, 30});
        *screen = run.screen;
        return run.status;
    }

    // The help of the program a usage line names.
    std::string HelpOf(const std::string &line)
    {
        bool tool = line.starts_with("duzazida-level") || line.starts_with("build/tools/");
        return Shell(tool ? "build/tools/duzazida-level --help" : "build/app/duzazida --help").out;
    }

    void Check(const std::vector<std::string> &lines)
    {
        ASSERT_FALSE(lines.empty());
        for (const std::string &line : lines) {
            SCOPED_TRACE(line);
            if (line.starts_with("cmake ")) {
                // The build this test runs on.
                EXPECT_TRUE(line == "cmake -S . -B build && cmake --build build") << "another way to build";
                continue;
            }
            if (line.starts_with("scripts/")) {
                std::string script = line.substr(0, line.find(' '));
                EXPECT_EQ(access((fs::path(SOURCE_DIR) / script).c_str(), X_OK), 0) << script;
                // view.sh passes the viewer's options on; web.sh has its own.
                std::string words = script == "scripts/view.sh" ? HelpOf("duzazida")
                                                                : ReadFile(fs::path(SOURCE_DIR) / script);
                for (const std::string &option : OptionsOf(line)) EXPECT_NE(words.find(option), std::string::npos) << option;
                continue;
            }
            if (IsUsageLine(line)) {
                std::string help = HelpOf(line);
                for (const std::string &option : OptionsOf(line)) EXPECT_NE(help.find(option), std::string::npos) << option;
                std::smatch command;
                if (std::regex_search(line, command, std::regex(R"(^duzazida-level ([a-z]+))"))) {
                    EXPECT_NE(help.find("duzazida-level " + command[1].str() + " "), std::string::npos);
                }
                continue;
            }
            if (line.starts_with("build/app/duzazida ")) {
                std::string screen;
                EXPECT_EQ(Viewer(line, &screen), 0) << screen.substr(0, 2000);
                continue;
            }
            ToolRun run = Shell(line);
            EXPECT_EQ(run.status, 0) << run.err;
        }
    }

    std::string readme;
};

TEST_F(ReadmeCommands, QuickStartRuns)
{
    Check(CommandLines(readme, "## Quick start (Debian 12)"));
}

TEST_F(ReadmeCommands, WritingLevelsRuns)
{
    std::vector<std::string> lines = CommandLines(readme, "## Writing levels");
    Check(lines);
    // What the commands made is what they say: the four levels joined.
    Bytes samples = ReadBytes(fs::path(BUILD_DIR) / "samples/samples.lvl");
    Bytes four = ReadBytes(Path("home/levels/four.lvl"));
    ASSERT_EQ(four.size(), 4u * 2048) << "the README no longer joins levels into four.lvl";
    EXPECT_TRUE(std::equal(four.begin(), four.begin() + 2048, samples.begin() + 2048));
    EXPECT_TRUE(std::equal(four.begin() + 2048, four.end(), samples.begin() + 4 * 2048));
    // All of it in the reader's own folder, nothing in the checkout.
    EXPECT_EQ(Names(), (std::set<std::string>{"build", "home", "samples", "scripts"}));
}

// The first line of the Quick start, pasted as it stands: it builds (here
// nothing, the build being up to date) and opens the samples in the viewer.
TEST_F(ReadmeCommands, TheFirstQuickStartLineRunsAsItStands)
{
    std::vector<std::string> lines = CommandLines(readme, "## Quick start (Debian 12)");
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(IsUsageLine(lines[0])) << lines[0];
    std::string screen;
    EXPECT_EQ(Viewer(lines[0], &screen), 0) << screen.substr(0, 2000);
    EXPECT_NE(screen.find("DUZAZIDA"), std::string::npos);
}

} // namespace
