// How duzazida-level replaces what it writes: the kernel's say on links,
// the owner, group and mode of a replaced file, standard output that is
// the level file, names as long as Linux allows, what stands in the way
// of a folder's files, a full file system, and helper threads that cannot
// be started.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "level/record.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

struct Owner {
    uid_t user;
    gid_t group;
    mode_t mode;
    bool operator==(const Owner &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const Owner &owner)
{
    return stream << owner.user << ":" << owner.group << " " << std::oct << owner.mode << std::dec;
}

Owner OwnerOf(const fs::path &path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return {status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777)};
}

class Outputs : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        // Other users reach the folder, as they reach /tmp.
        chmod(directory.c_str(), 0755);
        std::string text = "level\n";
        for (int row = 0; row < LEVEL_GRID_ROWS; ++row) text += std::string(LEVEL_GRID_COLUMNS, '#') + "\n";
        WriteFile(Path("one.txt"), text + text);
        ASSERT_EQ(Tool({"pack", Path("one.txt"), "-o", Path("levels.lvl")}).status, 0);
        levels = ReadFile(Path("levels.lvl"));
    }

    ToolRun Tool(std::vector<std::string> arguments) { return Run(LEVEL_TOOL, std::move(arguments)); }

    // The level file packed from one.txt: two levels of walls.
    std::string levels;
};

// fs.protected_symlinks, set to value for as long as this lives where the
// machine lets it be set, then put back.
struct ProtectedSymlinks {
    explicit ProtectedSymlinks(const std::string &value)
    {
        old = ReadFile("/proc/sys/fs/protected_symlinks");
        std::ofstream setting("/proc/sys/fs/protected_symlinks");
        setting << value << "\n";
        setting.close();
        set = !old.empty() && setting && ReadFile("/proc/sys/fs/protected_symlinks") == value + "\n";
    }
    ~ProtectedSymlinks()
    {
        if (!old.empty()) std::ofstream("/proc/sys/fs/protected_symlinks") << old;
    }
    std::string old;
    bool set = false;
};

// A link that another user planted in a sticky folder open to all is one
// the kernel does not follow for root: the shell's '>' is refused, and so
// is every command that writes through it. Root's own link is followed.
TEST_F(Outputs, ALinkTheKernelWillNotFollowIsNotWrittenThrough)
{
    if (geteuid() != 0) GTEST_SKIP() << "planting a link as another user (nobody) needs root";
    ProtectedSymlinks protect("1");
    if (!protect.set) GTEST_SKIP() << "fs.protected_symlinks cannot be set on this machine";
    fs::create_directories(directory / "sticky");
    chmod(Path("sticky").c_str(), 01777);
    fs::create_directories(directory / "srv");
    const fs::path precious = directory / "srv" / "precious.txt";
    struct Case {
        std::vector<std::string> arguments;
        bool plantedByNobody;
        int status;
    };
    const std::string link = Path("sticky/x.lvl");
    const Case cases[] = {
        {{"pack", Path("one.txt"), "-o", link}, true, 1},
        {{"render", Path("levels.lvl"), "-o", link, "--format", "txt"}, true, 1},
        {{"pack", Path("one.txt"), "-o", link}, false, 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.arguments[0] + (test.plantedByNobody ? ", link by nobody" : ", link by root"));
        WriteFile(precious, "precious\n");
        chmod(precious.c_str(), 0644);
        fs::remove(link);
        auto plant = [&] { return symlink(precious.c_str(), link.c_str()) == 0; };
        ASSERT_TRUE(test.plantedByNobody ? AsNobody(plant) : plant());
        ToolRun run = Tool(test.arguments);
        EXPECT_EQ(run.status, test.status) << run.err;
        if (test.status == 1) {
            EXPECT_EQ(run.err, "duzazida-level: " + link + ": Permission denied\n");
            EXPECT_EQ(ReadFile(precious), "precious\n");
        } else {
            EXPECT_EQ(ReadFile(precious), levels);
        }
        EXPECT_EQ(OwnerOf(precious), (Owner{0, 0, 0644}));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::directory_iterator(directory / "srv")->path(), precious) << "a temporary file was left";
        EXPECT_EQ(std::distance(fs::directory_iterator(directory / "srv"), fs::directory_iterator()), 1);
    }
}

// The name is opened as given before anything is replaced, so that what
// the kernel refuses to open for writing is refused: here a link to a
// program that is running, which the shell's '>' may not write either.
TEST_F(Outputs, ALinkToAFileTheKernelWillNotOpenForWritingIsRefused)
{
    fs::copy_file("/bin/sleep", directory / "program");
    chmod(Path("program").c_str(), 0755);
    const std::string program = ReadFile(Path("program"));
    pid_t child = fork();
    if (child == 0) {
        execl(Path("program").c_str(), "program", "60", nullptr);
        _exit(127);
    }
    std::string running;
    for (int tries = 0; tries < 500 && running != Path("program"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        running = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error).string();
    }
    int descriptor = open(Path("program").c_str(), O_WRONLY);
    if (descriptor >= 0) {
        close(descriptor);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        GTEST_SKIP() << "this kernel lets a running program be opened for writing";
    }
    fs::create_symlink("program", directory / "program.lvl");
    ToolRun run = Tool({"pack", Path("one.txt"), "-o", Path("program.lvl")});
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "duzazida-level: " + Path("program.lvl") + ": Text file busy\n");
    EXPECT_EQ(ReadFile(Path("program")), program);
    EXPECT_EQ(Names(), (std::set<std::string>{"levels.lvl", "one.txt", "program", "program.lvl"}));
}

// A replaced file keeps its owner and group where the process may give
// them, as cp and install keep them; where it may not, the file is the
// writer's and loses its set-user-ID and set-group-ID bits.
TEST_F(Outputs, AReplacedFileKeepsItsOwnerOrLosesItsSetIdBits)
{
    if (geteuid() != 0) GTEST_SKIP() << "files of other users and runs as another user need root";
    fs::create_directories(directory / "nobodys");
    chown(Path("nobodys").c_str(), NOBODY, NOGROUP);
    struct Case {
        std::string name;
        Owner before;
        bool runAsNobody;
        Owner after;
    };
    const Case cases[] = {
        {"suid.lvl", {NOBODY, NOGROUP, 06755}, false, {NOBODY, NOGROUP, 06755}},
        {"private.lvl", {NOBODY, NOGROUP, 0600}, false, {NOBODY, NOGROUP, 0600}},
        {"nobodys/roots.lvl", {0, 0, 06777}, true, {NOBODY, NOGROUP, 0777}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path target = directory / test.name;
        WriteFile(target, "old");
        chown(target.c_str(), test.before.user, test.before.group);
        chmod(target.c_str(), test.before.mode);
        std::vector<std::string> arguments{"pack", Path("one.txt"), "-o", target.string()};
        if (test.runAsNobody)
            arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", LEVEL_TOOL});
        ToolRun run = Run(test.runAsNobody ? "setpriv" : LEVEL_TOOL, arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(target), levels);
        EXPECT_EQ(OwnerOf(target), test.after);
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"levels.lvl", "nobodys", "one.txt", "private.lvl", "suid.lvl"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory / "nobodys"), fs::directory_iterator()), 1);
}

// "dump FILE >> FILE", "info FILE >> FILE" and "render FILE -o - >> FILE"
// would add to the level file they read: refused as usage, nothing written.
TEST_F(Outputs, StandardOutputThatIsTheLevelFileIsRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        bool levelsOnStandardInput;
        std::string message;
    };
    const std::string file = Path("levels.lvl");
    const Case cases[] = {
        {{"dump", file}, false, "standard output is the level file " + file + " itself"},
        {{"dump", "-"}, true, "standard output is the level file on standard input itself"},
        {{"info", file}, false, "standard output is the level file " + file + " itself; info would write into it"},
        {{"render", file, "-o", "-"}, false, "standard output is the level file " + file + " itself"},
        {{"render", (directory / "." / "levels.lvl").string(), "-o", "-", "--plain"}, false, "itself"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.arguments[0] + " " + test.arguments[1]);
        pid_t child = fork();
        if (child == 0) {
            int in = open(test.levelsOnStandardInput ? file.c_str() : "/dev/null", O_RDONLY);
            int out = open(file.c_str(), O_WRONLY | O_APPEND);
            int err = open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char *> argv{const_cast<char *>(LEVEL_TOOL)};
            for (const std::string &argument : test.arguments) argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            execv(LEVEL_TOOL, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::string err = ReadFile(Path("err"));
        EXPECT_NE(err.find(test.message), std::string::npos) << err;
        EXPECT_EQ(ReadFile(file), levels);
    }
    // Standard output elsewhere is as ever.
    ToolRun dump = Tool({"dump", file});
    EXPECT_EQ(dump.status, 0);
    EXPECT_TRUE(dump.out.starts_with("# Zubaq level text: 2 levels\n")) << dump.out;
}

// Names up to 255 bytes are legal, and every command writes them: the
// temporary names beside them fit. One byte more is the system's refusal.
TEST_F(Outputs, NamesOfUpTo255BytesAreWritten)
{
    for (std::size_t length : {248u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n');
        ToolRun pack = Tool({"pack", Path("one.txt"), "-o", Path(name + ".lvl")});
        EXPECT_EQ(pack.status, 0) << pack.err;
        EXPECT_EQ(ReadFile(Path(name + ".lvl")), levels);
        ToolRun render = Tool({"render", Path("levels.lvl"), "-o", Path(name + ".txt"), "--plain"});
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_TRUE(ReadFile(Path(name + ".txt")).find("DUZAZIDA") != std::string::npos);
        ToolRun all = Tool({"render", Path("levels.lvl"), "--all", "-o", Path(name + ".all"), "--format", "bin"});
        EXPECT_EQ(all.status, 0) << all.err;
        EXPECT_TRUE(fs::exists(directory / (name + ".all") / "level-00002.bin"));
        EXPECT_EQ(Names(), (std::set<std::string>{"levels.lvl", "one.txt", name + ".lvl", name + ".txt",
                                                  name + ".all"}));
        for (const char *extension : {".lvl", ".txt", ".all"}) fs::remove_all(directory / (name + extension));
    }
    const std::string tooLong = Path(std::string(252, 'n') + ".lvl");
    ToolRun pack = Tool({"pack", Path("one.txt"), "-o", tooLong});
    EXPECT_EQ(pack.status, 1);
    EXPECT_EQ(pack.err, "duzazida-level: " + tooLong + ": File name too long\n");
}

// Runs at the same time into one new name each find the name taken by
// another in the end: each looks again and replaces it, and the last one's
// output stands whole.
TEST_F(Outputs, RunsAtTheSameTimeIntoOneNameAllSucceed)
{
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"pack", Path("one.txt"), "-o", Path("same.lvl")},
          {"render", Path("levels.lvl"), "--all", "-o", Path("same"), "--format", "bin"},
          {"atlas", Path("levels.lvl"), "-o", Path("atlas")}}) {
        SCOPED_TRACE(arguments[0]);
        std::vector<pid_t> runs;
        for (int run = 0; run < 8; ++run) {
            pid_t child = fork();
            if (child == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                std::vector<char *> argv{const_cast<char *>(LEVEL_TOOL)};
                for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
                argv.push_back(nullptr);
                execv(LEVEL_TOOL, argv.data());
                _exit(127);
            }
            runs.push_back(child);
        }
        for (pid_t child : runs) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
    EXPECT_EQ(ReadFile(Path("same.lvl")), levels);
    EXPECT_EQ(Names(), (std::set<std::string>{"atlas", "levels.lvl", "one.txt", "same", "same.lvl"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory / "same"), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::exists(directory / "atlas" / "page-001" / "level-00002-set2.png"));
}

// A folder where a file of the run is to go, or a file where a folder is
// to go, is found before anything is written: the folder stays as it was.
TEST_F(Outputs, WhatStandsInTheWayOfAFoldersFilesIsFoundFirst)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string inTheWay; // in folder "out"
        bool folder;
        std::string message;
    };
    const std::string file = Path("levels.lvl"), out = Path("out");
    const Case cases[] = {
        {{"atlas", file, "-o", out}, "index.html", true, "a folder, where a file of this name is to be written"},
        {{"atlas", file, "-o", out}, "page-001", false, "not a folder, where a folder of this name is to be written"},
        {{"render", file, "--all", "-o", out}, "level-00002.png", true,
         "a folder, where a file of this name is to be written"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.arguments[0] + " " + test.inTheWay);
        fs::create_directories(directory / "out");
        WriteFile(directory / "out" / "mine.txt", "mine");
        if (test.folder) fs::create_directories(directory / "out" / test.inTheWay / "inside");
        else WriteFile(directory / "out" / test.inTheWay, "in the way");
        const auto before = Tree(directory / "out");
        ToolRun run = Tool(test.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "duzazida-level: " + out + "/" + test.inTheWay + ": " + test.message +
                               "; nothing is written\n");
        EXPECT_EQ(Tree(directory / "out"), before);
        fs::remove_all(directory / "out");
    }
}

// The level copy of atlas --viewer is checked with the rest: a long name
// is written, a folder of its name refuses the run before anything is
// written. The program runs from a folder of its own with a page beside
// it, as an installed program does.
TEST_F(Outputs, TheAtlasLevelCopyIsCheckedWithTheRest)
{
    if (fs::exists(fs::path(INSTALLED_SITE) / "index.html"))
        GTEST_SKIP() << "a web viewer is installed in " << INSTALLED_SITE
                     << ", where a program without a page of its own finds it";
    fs::create_directories(directory / "bin");
    const std::string program = Path("bin/duzazida-level");
    fs::copy_file(LEVEL_TOOL, program);
    fs::path site = (directory / "bin" / SITE_FROM_PROGRAM).lexically_normal();
    fs::create_directories(site);
    WriteFile(site / "index.html", "<!DOCTYPE html><title>viewer</title>");
    const std::string name = std::string(251, 'n') + ".lvl";
    fs::copy_file(Path("levels.lvl"), Path(name));

    fs::create_directories(directory / "site" / name);
    const auto before = Tree(directory / "site");
    ToolRun blocked = Run(program, {"atlas", Path(name), "-o", Path("site"), "--viewer", "--quiet"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find(Path("site/" + name) + ": a folder, where a file"), std::string::npos)
        << blocked.err;
    EXPECT_EQ(Tree(directory / "site"), before);

    fs::remove(directory / "site" / name);
    ToolRun run = Run(program, {"atlas", Path(name), "-o", Path("site"), "--viewer", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(directory / "site" / name), levels);
    EXPECT_TRUE(fs::exists(directory / "site" / "viewer" / "index.html"));
    EXPECT_TRUE(fs::exists(directory / "site" / "page-001" / "level-00002-set2.png"));
}

// A small file system of its own, mounted under the test's directory, that
// fills as the test needs.
class FullFileSystem : public Outputs {
protected:
    void SetUp() override
    {
        Outputs::SetUp();
        if (IsSkipped()) return;
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
        fs::create_directories(directory / "small");
        if (mount("tmpfs", Path("small").c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        mounted = true;
        // Levels of random codes make large pictures: far more than fits.
        std::mt19937 random(24);
        std::string bytes(64 * LEVEL_RECORD_SIZE, '\0');
        for (char &byte : bytes) byte = static_cast<char>(random());
        WriteFile(Path("large.lvl"), bytes);
    }
    void TearDown() override
    {
        if (mounted) umount(Path("small").c_str());
        Outputs::TearDown();
    }
    bool mounted = false;
};

// Short of space, a run leaves the folder as it was: the previous run's
// files, or no folder, and nothing of its own.
TEST_F(FullFileSystem, ARunShortOfSpaceLeavesTheFolderAsItWas)
{
    struct Case {
        std::string command;
        bool previous; // a run of the small level file wrote the folder before
    };
    for (const Case &test : {Case{"atlas", false}, Case{"atlas", true}, Case{"render", false}, Case{"render", true}}) {
        SCOPED_TRACE(test.command + (test.previous ? " over a previous run" : " into a new folder"));
        auto arguments = [&](const std::string &file) {
            std::vector<std::string> words{test.command, Path(file), "-o", Path("small/out")};
            if (test.command == "render") words.push_back("--all");
            return words;
        };
        if (test.previous) {
            ASSERT_EQ(Tool(arguments("levels.lvl")).status, 0);
        }
        const auto before = Tree(directory / "small");
        ToolRun run = Tool(arguments("large.lvl"));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.ends_with(": No space left on device\n")) << run.err;
        EXPECT_EQ(Tree(directory / "small"), before);
        if (test.previous) {
            EXPECT_TRUE(fs::exists(directory / "small" / "out" / "level-00002.png") ||
                        fs::exists(directory / "small" / "out" / "index.html"));
        }
        fs::remove_all(directory / "small" / "out");
    }
}

// Helper threads that cannot be started leave the work to those that
// could, at worst to the main thread alone: the same files, status 0.
TEST_F(Outputs, ThreadsThatCannotStartLeaveTheWorkToTheRest)
{
    std::string bytes(24 * LEVEL_RECORD_SIZE, '\0');
    std::mt19937 random(6);
    for (char &byte : bytes) byte = static_cast<char>(random());
    WriteFile(Path("mixed.lvl"), bytes);
    ASSERT_EQ(Tool({"render", Path("mixed.lvl"), "--all", "-o", Path("all")}).status, 0);
    ASSERT_EQ(Tool({"atlas", Path("mixed.lvl"), "-o", Path("atlas")}).status, 0);
    const auto all = Tree(directory / "all"), atlas = Tree(directory / "atlas");
    for (const char *starting : {"0", "2"}) {
        SCOPED_TRACE(std::string(starting) + " helper threads start");
        setenv("HELPER_THREADS_THAT_START", starting, 1);
        ToolRun render = Run(FAILING_THREADS_TOOL, {"render", Path("mixed.lvl"), "--all", "-o", Path("all2")});
        ToolRun made = Run(FAILING_THREADS_TOOL, {"atlas", Path("mixed.lvl"), "-o", Path("atlas2")});
        unsetenv("HELPER_THREADS_THAT_START");
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(Tree(directory / "all2"), all);
        EXPECT_EQ(Tree(directory / "atlas2"), atlas);
        fs::remove_all(directory / "all2");
        fs::remove_all(directory / "atlas2");
    }
}

} // namespace
