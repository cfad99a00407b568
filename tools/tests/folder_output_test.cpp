// The folders of render --all and atlas under attack and at odds: the
// folder being written swapped for a link by another user, runs at once
// into one folder, a kill during the final step, a level file that
// changes during the run, and the level copy of a large sparse file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "level/record.h"
#include "tools/output_folder.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;
using Files = std::map<std::string, std::string>;

// levels records of bytes from seed: each seed its own pictures.
std::string Levels(int levels, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(static_cast<std::size_t>(levels) * LEVEL_RECORD_SIZE, '\0');
    for (char &byte : bytes) byte = static_cast<char>(" #.~+"[random() % 5]);
    return bytes;
}

// The names in which two trees differ, a few of them, for a failure.
std::string Differences(const Files &one, const Files &other)
{
    std::string names;
    int shown = 0;
    for (const auto &[name, content] : one)
        if (!other.contains(name) || other.at(name) != content) names += (shown++ < 5 ? " " + name : "");
    for (const auto &[name, content] : other)
        if (!one.contains(name)) names += (shown++ < 5 ? " +" + name : "");
    return std::to_string(shown) + " differ:" + names;
}

void WriteFile(const fs::path &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Starts program with arguments, its output thrown away but for standard
// error, which goes to errors when given.
pid_t Start(const std::string &program, const std::vector<std::string> &arguments, const std::string &errors = "")
{
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        int error = errors.empty() ? null : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(error, 2);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

int Finish(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The hidden folders in folder: the ones runs write in.
std::vector<fs::path> Hidden(const fs::path &folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(".") && entry.is_directory() && !entry.is_symlink())
            found.push_back(entry.path());
    return found;
}

std::size_t Count(const fs::path &folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) ++count;
    return count;
}

// Waits, with a generous deadline, until a hidden folder in folder holds
// at least files entries, or the run ended; whether it did.
bool WaitForStaged(const fs::path &folder, std::size_t files, pid_t run)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const fs::path &hidden : Hidden(folder))
            if (Count(hidden) >= files) return true;
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(run), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// The tree without the level files that atlas --viewer copies beside the
// atlas: those of earlier runs stay beside the new one's.
Files WithoutLevelCopies(Files tree)
{
    std::erase_if(tree, [](const auto &entry) {
        return entry.first.ends_with(".lvl") && entry.first.find('/') == std::string::npos;
    });
    return tree;
}

// A tmpfs mounted on a folder for as long as this lives.
struct Mounted {
    explicit Mounted(const fs::path &folder) : folder(folder)
    {
        fs::create_directories(folder);
        done = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64m") == 0;
    }
    ~Mounted()
    {
        if (done) umount(folder.c_str());
    }
    fs::path folder;
    bool done;
};

class FolderOutput : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        chmod(directory.c_str(), 0755);
        WriteFile(Path("levels.lvl"), Levels(70, 1));
    }

    // A copy of the program in a folder of its own with a small page
    // beside it, as an installed one finds its page, for atlas --viewer;
    // "" where an installed page would be found instead.
    std::string ProgramWithPage()
    {
        if (fs::exists(fs::path(INSTALLED_SITE) / "index.html")) return "";
        fs::create_directories(directory / "bin");
        std::string program = Path("bin/duzazida-level");
        if (!fs::exists(program)) fs::copy_file(LEVEL_TOOL, program);
        fs::path site = (directory / "bin" / SITE_FROM_PROGRAM).lexically_normal();
        fs::create_directories(site);
        WriteFile(site / "index.html", "<!DOCTYPE html><title>viewer</title>");
        WriteFile(site / "page.js", "'use strict';");
        return program;
    }

    struct Command {
        std::string name;
        std::vector<std::string> words; // FILE and OUT stand for the level file and the folder
        bool viewer = false;
    };
    std::vector<Command> Commands()
    {
        return {{"render --all", {"render", "FILE", "--all", "-o", "OUT", "--format", "bin", "--quiet"}},
                {"atlas", {"atlas", "FILE", "-o", "OUT", "--quiet"}},
                {"atlas --viewer", {"atlas", "FILE", "-o", "OUT", "--viewer", "--quiet"}, true}};
    }
    std::vector<std::string> Words(const Command &command, const fs::path &file, const fs::path &out)
    {
        std::vector<std::string> words;
        for (const std::string &word : command.words)
            words.push_back(word == "FILE" ? file.string() : word == "OUT" ? out.string() : word);
        return words;
    }
    // The program that runs command, or "" when it cannot run here.
    std::string ProgramFor(const Command &command) { return command.viewer ? ProgramWithPage() : LEVEL_TOOL; }

    // What command writes of file, as a run alone writes it.
    Files Made(const Command &command, const std::string &program, const fs::path &file)
    {
        fs::path alone = directory / "alone";
        fs::remove_all(alone);
        EXPECT_EQ(Finish(Start(program, Words(command, file, alone))), 0);
        Files tree = Tree(alone);
        fs::remove_all(alone);
        return tree;
    }
};

// A process of the user nobody that, as fast as it can, moves every hidden
// folder it finds in folder aside and puts a link to victim in its place.
struct Swapper {
    Swapper(const fs::path &folder, const fs::path &victim)
    {
        int ends[2];
        if (pipe(ends) != 0) return;
        child = fork();
        if (child == 0) {
            close(ends[0]);
            static volatile sig_atomic_t stop = 0;
            signal(SIGUSR1, [](int) { stop = 1; });
            long swaps = 0;
            if (setgroups(0, nullptr) == 0 && setgid(NOGROUP) == 0 && setuid(NOBODY) == 0) {
                for (long round = 0; !stop; ++round) {
                    DIR *listing = opendir(folder.c_str());
                    if (listing == nullptr) break;
                    while (const dirent *entry = readdir(listing)) {
                        std::string name = entry->d_name;
                        if (name == "." || name == ".." || name[0] != '.' || entry->d_type != DT_DIR) continue;
                        std::string aside = (folder / ("moved-" + std::to_string(round) + name)).string();
                        if (rename((folder / name).c_str(), aside.c_str()) == 0 &&
                            symlink(victim.c_str(), (folder / name).c_str()) == 0)
                            ++swaps;
                    }
                    closedir(listing);
                }
            }
            (void)!write(ends[1], &swaps, sizeof swaps);
            _exit(0);
        }
        close(ends[1]);
        reader = ends[0];
    }
    // Stops it; how many folders it swapped.
    long Stop()
    {
        long swaps = 0;
        if (child <= 0) return 0;
        kill(child, SIGUSR1);
        (void)!read(reader, &swaps, sizeof swaps);
        waitpid(child, nullptr, 0);
        close(reader);
        return swaps;
    }
    pid_t child = -1;
    int reader = -1;
};

// The folder being written swapped for a link to root's folder by the user
// who owns the folder around it, over and over: nothing reaches root's
// folder. The run that notices fails, and one that ends well wrote all.
TEST_F(FolderOutput, AStagedFolderSwappedForALinkLeadsNoWriteElsewhere)
{
    if (geteuid() != 0) GTEST_SKIP() << "swapping root's folder as another user (nobody) needs root";
    fs::create_directories(directory / "victim" / "page-001");
    fs::create_directories(directory / "victim" / "viewer");
    for (const char *name : {"index.html", "tiles.png", "level-00001.bin", "levels.lvl", "page-001/level-00001.png",
                             "viewer/index.html", "viewer/page.js"})
        WriteFile(directory / "victim" / name, std::string("root's own ") + name);
    const Files victim = Tree(directory / "victim");
    fs::create_directories(directory / "nobodys");
    chown(Path("nobodys").c_str(), NOBODY, NOGROUP);

    struct Case {
        std::string where;
        bool existing;
        bool mounted; // the target a mount point: its files are moved one at a time
    };
    for (const Command &command : Commands()) {
        std::string program = ProgramFor(command);
        if (program.empty()) continue;
        const Files made = Made(command, program, directory / "levels.lvl");
        for (const Case &test : {Case{"a new folder", false, false}, Case{"a folder that is there", true, false},
                                 Case{"a mount point", true, true}}) {
            SCOPED_TRACE(command.name + " into " + test.where);
            fs::path out = directory / "nobodys" / "out";
            fs::path watched = directory / "nobodys";
            std::unique_ptr<Mounted> mounted;
            if (test.mounted) {
                mounted = std::make_unique<Mounted>(out);
                if (!mounted->done) continue;
                chown(out.c_str(), NOBODY, NOGROUP);
                watched = out;
            }
            int failed = 0;
            long swaps = 0;
            for (int run = 0; run < 4; ++run) {
                if (test.existing) {
                    ASSERT_EQ(Finish(Start(program, Words(command, directory / "levels.lvl", out))), 0);
                    WriteFile(out / "mine.txt", "mine");
                }
                Swapper swapper(watched, directory / "victim");
                int status = Finish(Start(program, Words(command, directory / "levels.lvl", out), Path("errors")));
                swaps += swapper.Stop();
                std::string errors = ReadFile(Path("errors"));
                EXPECT_TRUE(status == 0 || status == 1) << status << errors;
                {
                    Files now = Tree(directory / "victim");
                    EXPECT_TRUE(now == victim) << Differences(now, victim);
                }
                // Failed, the run put nothing in place: the previous
                // run's folder stays.
                failed += status == 1;
                if (status == 1) {
                    EXPECT_NE(errors.find("moved or replaced by another"), std::string::npos) << errors;
                }
                Files expected = made;
                if (test.existing) expected["mine.txt"] = "mine";
                // The folders that nobody moved aside stay, empty.
                for (const auto &entry : fs::directory_iterator(watched))
                    if (entry.path().filename().string().starts_with("moved-")) {
                        EXPECT_TRUE(fs::is_empty(entry.path())) << entry.path();
                        fs::remove(entry.path());
                    }
                if (status == 0 || test.existing) {
                    Files now = Tree(out);
                    EXPECT_TRUE(now == expected) << Differences(now, expected);
                } else {
                    EXPECT_FALSE(fs::exists(out));
                }
                if (test.mounted) {
                    for (const auto &entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
                } else {
                    fs::remove_all(out);
                }
            }
            EXPECT_GT(swaps, 0);
            EXPECT_GT(failed, 0) << "the swaps all came too late to matter";
            mounted.reset();
            for (const auto &entry : fs::directory_iterator(directory / "nobodys")) fs::remove_all(entry.path());
        }
    }
}

// Eight runs at once, each of another level file, into a folder that is
// there: all succeed, and each time the folder is one run's whole, with
// what else was in it.
TEST_F(FolderOutput, EightRunsAtOnceLeaveOneRunsFolderWhole)
{
    std::vector<fs::path> files;
    WriteFile(Path("first.lvl"), Levels(6, 99));
    for (unsigned run = 0; run < 8; ++run) {
        files.push_back(directory / ("run" + std::to_string(run) + ".lvl"));
        WriteFile(files.back(), Levels(6, 100 + run));
    }
    for (const Command &command : Commands()) {
        std::string program = ProgramFor(command);
        if (program.empty()) continue;
        SCOPED_TRACE(command.name);
        std::vector<Files> made;
        for (const fs::path &file : files) made.push_back(Made(command, program, file));
        fs::path out = directory / "out";
        for (int trial = 0; trial < 4; ++trial) {
            fs::remove_all(out);
            ASSERT_EQ(Finish(Start(program, Words(command, directory / "first.lvl", out))), 0);
            WriteFile(out / "mine.txt", "mine");
            std::vector<pid_t> runs;
            for (const fs::path &file : files) runs.push_back(Start(program, Words(command, file, out)));
            for (pid_t run : runs) EXPECT_EQ(Finish(run), 0);
            Files now = WithoutLevelCopies(Tree(out));
            EXPECT_EQ(now.erase("mine.txt"), 1u);
            int whole = 0;
            for (std::size_t run = 0; run < files.size(); ++run)
                if (now == WithoutLevelCopies(made[run])) {
                    ++whole;
                    if (command.viewer) {
                        EXPECT_EQ(ReadFile(out / files[run].filename()), ReadFile(files[run]));
                    }
                }
            EXPECT_EQ(whole, 1) << "trial " << trial << ": " << Differences(now, WithoutLevelCopies(made[0]));
            EXPECT_TRUE(Hidden(directory).empty());
        }
    }
}

// SIGKILL at random moments while a run puts its folder in place: the
// folder is the old one or the new one, whole, with what else was in it.
TEST_F(FolderOutput, AKillDuringTheFinalStepLeavesTheOldOrTheNew)
{
    const int levels = 500;
    WriteFile(Path("old.lvl"), Levels(levels, 7));
    WriteFile(Path("new.lvl"), Levels(levels, 8));
    const Command render = Commands()[0];
    const Files made[] = {Made(render, LEVEL_TOOL, directory / "old.lvl"), Made(render, LEVEL_TOOL, directory / "new.lvl")};
    fs::path out = directory / "out";
    std::mt19937 random(32);
    int ended[2] = {0, 0};
    // How long the final step takes here: the kills fall within it.
    fs::remove_all(out);
    ASSERT_EQ(Finish(Start(LEVEL_TOOL, Words(render, directory / "old.lvl", out))), 0);
    pid_t whole = Start(LEVEL_TOOL, Words(render, directory / "new.lvl", out));
    WaitForStaged(directory, levels, whole);
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(Finish(whole), 0);
    long span = std::max<long>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - begun).count());
    for (int trial = 0; trial < 10; ++trial) {
        fs::remove_all(out);
        ASSERT_EQ(Finish(Start(LEVEL_TOOL, Words(render, directory / "old.lvl", out))), 0);
        WriteFile(out / "mine.txt", "mine");
        pid_t run = Start(LEVEL_TOOL, Words(render, directory / "new.lvl", out));
        // Once the last picture is written, a moment into the final step.
        WaitForStaged(directory, levels, run);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
        kill(run, SIGKILL);
        Finish(run);
        Files now = Tree(out);
        EXPECT_EQ(now.erase("mine.txt"), 1u) << "trial " << trial;
        bool old = now == made[0], fresh = now == made[1];
        EXPECT_TRUE(old || fresh) << "trial " << trial << ": " << now.size() << " files";
        ++ended[fresh ? 1 : 0];
        for (const fs::path &hidden : Hidden(directory)) fs::remove_all(hidden);
    }
    std::cout << "[          ] old " << ended[0] << ", new " << ended[1] << "\n";
}

// A level file that changes during the run, cut short, written in place
// or replaced under its name, fails the run: the folder stays as it was
// and nothing of the run is left.
TEST_F(FolderOutput, ALevelFileThatChangesDuringTheRunFailsWithNothingReplaced)
{
    struct Change {
        std::string name;
        void (*make)(const fs::path &file);
    };
    const Change changes[] = {
        {"cut short", [](const fs::path &file) { truncate(file.c_str(), 10L * LEVEL_RECORD_SIZE); }},
        {"written in place",
         [](const fs::path &file) {
             int descriptor = open(file.c_str(), O_WRONLY);
             (void)!pwrite(descriptor, "#", 1, 100);
             close(descriptor);
         }},
        {"replaced under its name",
         [](const fs::path &file) {
             fs::path other = file.string() + ".new";
             std::ofstream(other) << "";
             truncate(other.c_str(), 32767L * LEVEL_RECORD_SIZE);
             fs::rename(other, file);
         }},
    };
    for (const Command &command : Commands()) {
        std::string program = ProgramFor(command);
        if (program.empty()) continue;
        for (const Change &change : changes) {
            SCOPED_TRACE(command.name + ", the level file " + change.name);
            fs::path out = directory / "out";
            ASSERT_EQ(Finish(Start(program, Words(command, directory / "levels.lvl", out))), 0);
            // Many empty levels (sparse): a run far longer than the change.
            fs::path file = directory / "many.lvl";
            fs::remove(file);
            std::ofstream(file) << "";
            truncate(file.c_str(), 32767L * LEVEL_RECORD_SIZE);
            const Files before = Tree(out);
            pid_t run = Start(program, Words(command, file, out), Path("errors"));
            EXPECT_TRUE(WaitForStaged(directory, 1, run));
            change.make(file);
            EXPECT_EQ(Finish(run), 1);
            EXPECT_EQ(ReadFile(Path("errors")),
                      "duzazida-level: " + file.string() + ": changed while the run read it; nothing is put in place\n");
            Files now = Tree(out);
            EXPECT_TRUE(now == before) << Differences(now, before);
            EXPECT_TRUE(Hidden(directory).empty());
            fs::remove_all(out);
        }
    }
}

// The level copy of atlas --viewer is read a piece at a time and keeps the
// holes: a sparse file of 100 GB is copied in a process that may use no
// more than 1 GB of address space, and takes no room.
TEST_F(FolderOutput, ALargeSparseFileIsCopiedInPiecesWithItsHoles)
{
    const std::int64_t length = 100LL << 30;
    int source = open(Path("large.lvl").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(source, 0);
    if (ftruncate(source, length) != 0) GTEST_SKIP() << "no file of 100 GB here: " << std::strerror(errno);
    ASSERT_EQ(pwrite(source, "first", 5, 0), 5);
    ASSERT_EQ(pwrite(source, "last", 4, length - 4), 4);
    pid_t child = fork();
    if (child == 0) {
        struct rlimit limit {1L << 30, 1L << 30};
        setrlimit(RLIMIT_AS, &limit);
        BeginFolderOutput(Path("out"), {"large.lvl"});
        CopyFolderFile("large.lvl", source, length, Path("large.lvl"));
        FinishFolderOutput();
        _exit(0);
    }
    ASSERT_EQ(Finish(child), 0);
    close(source);
    struct stat copy {};
    ASSERT_EQ(stat(Path("out/large.lvl").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, length);
    EXPECT_LT(copy.st_blocks, 1024);
    std::ifstream stream(Path("out/large.lvl"), std::ios::binary);
    char start[5], end[4];
    stream.read(start, 5);
    stream.seekg(length - 4);
    stream.read(end, 4);
    EXPECT_EQ(std::string(start, 5), "first");
    EXPECT_EQ(std::string(end, 4), "last");
}

} // namespace
