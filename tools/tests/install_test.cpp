// An installation into a fresh prefix: the files land where the manual
// pages say, and the installed programs run from there. The viewer runs in
// a pseudo-terminal of its own, since it waits for keys on the controlling
// terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/tests/terminal_run.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Runs a command with its output into a file; the exit status, or -1.
int RunCommand(const std::vector<std::string> &command, const fs::path &output)
{
    pid_t child = fork();
    if (child == 0) {
        FILE *log = std::fopen(output.c_str(), "w");
        if (log == nullptr) _exit(127);
        dup2(fileno(log), 1);
        dup2(fileno(log), 2);
        unsetenv("DESTDIR");
        std::vector<char *> argv;
        for (const std::string &word : command) argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Installation : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/duzazida-install-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        prefix = pattern;
        int status = RunCommand({CMAKE_COMMAND, "--install", BUILD_DIRECTORY, "--prefix", prefix.string()},
                                prefix / "install.log");
        ASSERT_EQ(status, 0) << ReadFile(prefix / "install.log");
    }
    static void TearDownTestSuite() { fs::remove_all(prefix); }

    void SetUp() override { ASSERT_TRUE(fs::exists(prefix / "bin/duzazida")) << "the installation failed"; }

    static fs::path prefix;
};

fs::path Installation::prefix;

TEST_F(Installation, PutsEveryFileInItsPlaceAndTheToolRunsFromThere)
{
    for (const char *file : {"bin/duzazida", "bin/duzazida-level"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(access((prefix / file).c_str(), X_OK), 0);
    }
    for (const char *page : {"duzazida.1", "duzazida-level.1"}) {
        fs::path installed = prefix / "share/man/man1" / (std::string(page) + ".gz");
        EXPECT_TRUE(fs::exists(installed) || fs::exists(prefix / "share/man/man1" / page)) << page;
    }
    EXPECT_TRUE(fs::exists(prefix / "share/doc/duzazida/copyright"));
    // The pages name the sample levels where this installation put them.
    for (const char *page : {"duzazida.1", "duzazida-level.1"}) {
        SCOPED_TRACE(page);
        fs::path text = prefix / (std::string(page) + ".text");
        fs::path compressed = prefix / "share/man/man1" / (std::string(page) + ".gz");
        if (fs::exists(compressed)) ASSERT_EQ(RunCommand({"gzip", "-dc", compressed.string()}, text), 0);
        else fs::copy_file(prefix / "share/man/man1" / page, text);
        std::string source = ReadFile(text);
        EXPECT_NE(source.find((prefix / "share/duzazida/samples.lvl").string()), std::string::npos);
        EXPECT_NE(source.find((prefix / "share/duzazida/samples/").string()), std::string::npos);
        EXPECT_EQ(source.find("/usr/share/duzazida"), std::string::npos);
        EXPECT_EQ(source.find('@'), std::string::npos);
    }
    EXPECT_EQ(ReadFile(prefix / "share/duzazida/samples.lvl"), ReadFile(SAMPLE_LEVELS));
    EXPECT_TRUE(fs::exists(prefix / "share/duzazida/samples/01-front-door.txt"));

    fs::path output = prefix / "info.out";
    ASSERT_EQ(RunCommand({(prefix / "bin/duzazida-level").string(), "info",
                          (prefix / "share/duzazida/samples.lvl").string()},
                         output),
              0);
    EXPECT_TRUE(ReadFile(output).starts_with("8 levels\n")) << ReadFile(output);
}

// --help names a manual page that man finds: the build tree's own page for
// a program run from the build, whose paths are those of the build; the
// installed one for an installed program.
TEST_F(Installation, HelpNamesTheManualThatBelongsToTheProgram)
{
    const std::string build = fs::canonical(BUILD_DIRECTORY).string();
    for (const std::string program : {"duzazida", "duzazida-level"}) {
        SCOPED_TRACE(program);
        const std::string built = build + (program == "duzazida" ? "/app/" : "/tools/") + program;
        fs::path output = prefix / (program + ".help");
        ASSERT_EQ(RunCommand({built, "--help"}, output), 0);
        const std::string page = build + "/man/" + program + ".1";
        EXPECT_TRUE(ReadFile(output).ends_with("man -l " + page + "\n")) << ReadFile(output);
        std::string source = ReadFile(page);
        EXPECT_NE(source.find(build + "/samples/samples.lvl"), std::string::npos);
        EXPECT_EQ(source.find('@'), std::string::npos);

        ASSERT_EQ(RunCommand({(prefix / "bin" / program).string(), "--help"}, output), 0);
        EXPECT_TRUE(ReadFile(output).ends_with(" man " + program + "\n")) << ReadFile(output);
    }
}

// bash-completion finds the completion of both programs under the prefix
// and loads it the first time the program is completed.
TEST_F(Installation, BashCompletionFindsBothPrograms)
{
    if (!fs::exists("/usr/share/bash-completion/bash_completion")) GTEST_SKIP() << "bash-completion is not installed";
    for (const std::string program : {"duzazida", "duzazida-level"}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(fs::exists(prefix / "share/bash-completion/completions" / program));
        fs::path output = prefix / (program + ".complete");
        int status = RunCommand({"env", "XDG_DATA_DIRS=" + (prefix / "share").string(), "bash", "-c",
                                 "source /usr/share/bash-completion/bash_completion && __load_completion " + program +
                                     " && complete -p " + program},
                                output);
        EXPECT_EQ(status, 0) << ReadFile(output);
        EXPECT_NE(ReadFile(output).find(" " + program + "\n"), std::string::npos) << ReadFile(output);
    }
}

TEST_F(Installation, TheInstalledViewerReportsAMissingArgumentAndAMissingFile)
{
    const std::string viewer = (prefix / "bin/duzazida").string();
    struct Case {
        std::vector<std::string> command;
        std::string message;
    } cases[] = {
        {{viewer}, "Usage: DUZAZIDA $FILENAME$, where $FILENAME$ is the name of the level file."},
        {{viewer, "no-such-levels.lvl"}, "Can't find no-such-levels.lvl!"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.message);
        TerminalRun run = RunInTerminal(test.command, {});
        EXPECT_EQ(run.status, 1) << run.screen;
        std::size_t message = run.screen.find(test.message);
        ASSERT_NE(message, std::string::npos) << run.screen;
        // The message comes after the banner's key wait and before its own.
        std::size_t first = run.screen.find("Press any key to continue.");
        EXPECT_LT(first, message);
        EXPECT_NE(run.screen.find("Press any key to continue.", message), std::string::npos) << run.screen;
    }
}

} // namespace
