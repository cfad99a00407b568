// The folders of render --all and atlas at odds: runs at once into one
// folder, a kill during the final step, a level file that changes during
// the run, and the level copy of a large sparse file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tools/output_folder.h"
#include "tools/tests/folder_test_support.h"

namespace {

using namespace tool_test;

// Eight runs at once, each of another level file, into a folder that is
// there: all succeed, and each time the folder is one run's whole, with
// what else was in it.
TEST_F(FolderOutput, EightRunsAtOnceLeaveOneRunsFolderWhole)
{
    std::vector<fs::path> files;
    WriteFile(Path("first.lvl"), Levels(40, 99));
    for (unsigned run = 0; run < 8; ++run) {
        files.push_back(directory / ("run" + std::to_string(run) + ".lvl"));
        WriteFile(files.back(), Levels(40, 100 + run));
    }
    for (const Command &command : Commands()) {
        std::string program = ProgramFor(command);
        if (program.empty()) continue;
        SCOPED_TRACE(command.name);
        std::vector<Files> made;
        for (const fs::path &file : files) made.push_back(Made(command, program, file));
        fs::path out = directory / "out";
        for (int trial = 0; trial < 3; ++trial) {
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
    WaitForStaged({directory, out}, levels, whole);
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(Finish(whole), 0);
    long span = std::max<long>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - begun).count());
    for (int trial = 0; trial < 10; ++trial) {
        fs::remove_all(out);
        ASSERT_EQ(Finish(Start(LEVEL_TOOL, Words(render, directory / "old.lvl", out))), 0);
        WriteFile(out / "mine.txt", "mine");
        pid_t run = Start(LEVEL_TOOL, Words(render, directory / "new.lvl", out));
        // Once the last picture is written: a moment into the final step,
        // or as soon as the folder shows a change.
        WaitForStaged({directory, out}, levels, run);
        if (trial % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
        } else {
            struct stat first {}, now {};
            stat((out / "level-00001.bin").c_str(), &first);
            siginfo_t done{};
            while (stat((out / "level-00001.bin").c_str(), &now) == 0 && now.st_ino == first.st_ino &&
                   waitid(P_PID, static_cast<id_t>(run), &done, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   done.si_pid == 0) {
            }
        }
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
            EXPECT_TRUE(WaitForStaged({directory, out}, 1, run));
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
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "an address-space limit leaves the sanitizer no room for its shadow memory";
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

// Threads of one run write into its staged folder at once, each into
// folders the others write in too: every file is in place, whole, and
// nothing else is.
TEST_F(FolderOutput, SeveralThreadsWriteIntoOneStagedFolder)
{
    constexpr int THREADS = 8, FILES_EACH = 300, FOLDERS = 5;
    auto nameOf = [](int thread, int file) {
        return "page-" + std::to_string(file % FOLDERS) + "/t" + std::to_string(thread) + "-" + std::to_string(file);
    };
    Files expected;
    for (int folder = 0; folder < FOLDERS; ++folder) expected["page-" + std::to_string(folder) + "/"] = "";
    std::vector<std::string> names;
    for (int thread = 0; thread < THREADS; ++thread)
        for (int file = 0; file < FILES_EACH; ++file) {
            names.push_back(nameOf(thread, file));
            expected[names.back()] = std::string(static_cast<std::size_t>(100 + file), static_cast<char>('a' + thread));
        }
    pid_t child = fork();
    if (child == 0) {
        BeginFolderOutput(Path("out"), names);
        std::atomic<int> failures{0};
        std::vector<std::thread> writers;
        for (int thread = 0; thread < THREADS; ++thread)
            writers.emplace_back([&, thread] {
                for (int file = 0; file < FILES_EACH; ++file) {
                    const std::string &content = expected.at(nameOf(thread, file));
                    std::string message;
                    if (!WriteFolderFile(nameOf(thread, file), content.data(), content.size(), &message)) {
                        std::fprintf(stderr, "%s\n", message.c_str());
                        ++failures;
                    }
                }
                CloseFolderWrites();
            });
        for (std::thread &writer : writers) writer.join();
        if (failures == 0) FinishFolderOutput();
        _exit(failures == 0 ? 0 : 1);
    }
    ASSERT_EQ(Finish(child), 0);
    EXPECT_EQ(Tree(Path("out")), expected) << Differences(Tree(Path("out")), expected);
    EXPECT_TRUE(Hidden(directory).empty());
}

// Short of memory (an address-space limit), atlas --viewer ends on an
// exception nobody catches, on whichever thread meets it: the folder it was
// writing goes all the same.
TEST_F(FolderOutput, ARunOutOfMemoryLeavesNothingBehind)
{
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "an address-space limit leaves the sanitizer no room for its shadow memory";
    std::string program = ProgramWithPage();
    if (program.empty()) GTEST_SKIP() << "a web viewer is installed in " << INSTALLED_SITE;
    std::map<int, int> statuses;
    for (long megabytes : {24, 40, 56, 72, 88}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        pid_t child = fork();
        if (child == 0) {
            struct rlimit limit {static_cast<rlim_t>(megabytes) << 20, static_cast<rlim_t>(megabytes) << 20};
            setrlimit(RLIMIT_AS, &limit);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execl(program.c_str(), program.c_str(), "atlas", Path("levels.lvl").c_str(), "-o", Path("out").c_str(),
                  "--viewer", "--quiet", static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = Finish(child);
        ++statuses[status];
        EXPECT_TRUE(status == 0 || status == 1 || status == 128 + SIGABRT) << status;
        EXPECT_TRUE(Hidden(directory).empty());
        if (status != 0) {
            EXPECT_FALSE(fs::exists(Path("out")));
        }
        fs::remove_all(Path("out"));
    }
    for (const auto &[status, runs] : statuses) std::cout << "[          ] status " << status << ": " << runs << "\n";
}
