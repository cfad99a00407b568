// Another user's swaps, as fast as that user can: the folder a run of
// render --all or atlas writes in swapped for a link, and a link that a
// file is written through turned elsewhere.
#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>

#include "tools/tests/folder_test_support.h"

namespace {

using namespace tool_test;

// A process of the user nobody that, as fast as it can, moves every hidden
// folder it finds in folders aside and puts a link to victim in its place.
struct Swapper {
    Swapper(const std::vector<fs::path> &folders, const fs::path &victim)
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
                for (long round = 0; !stop; ++round)
                    for (const fs::path &folder : folders) {
                    DIR *listing = opendir(folder.c_str());
                    if (listing == nullptr) continue;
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
    fs::create_directories(directory / "victim" / "viewer");
    for (const char *name : {"precious.txt", "viewer/index.html", "viewer/page.js"})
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
            // Nobody owns the folder around the target and the target.
            const std::vector<fs::path> watched = {directory / "nobodys", out};
            std::unique_ptr<Mounted> mounted;
            if (test.mounted) {
                mounted = std::make_unique<Mounted>(out);
                if (!mounted->done) continue;
            }
            int failed = 0;
            long swaps = 0;
            for (int run = 0; run < 4; ++run) {
                if (test.existing) {
                    ASSERT_EQ(Finish(Start(program, Words(command, directory / "levels.lvl", out))), 0);
                    WriteFile(out / "mine.txt", "mine");
                    chown(out.c_str(), NOBODY, NOGROUP);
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
                std::error_code missing;
                for (const fs::path &folder : watched)
                    for (const auto &entry : fs::directory_iterator(folder, missing))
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

// A link of nobody's that a picture is written through, turned over and
// over between root's file and a file in another of root's folders: the
// temporary goes beside whichever file the open reached and replaces it,
// never into the other folder to be removed there again.
TEST_F(FolderOutput, ALinkTurnedDuringAFileWriteGetsNoTemporaryElsewhere)
{
    if (geteuid() != 0) GTEST_SKIP() << "turning a link as another user (nobody) needs root";
    for (const char *folder : {"mine", "other", "nobodys"}) fs::create_directories(directory / folder);
    chown(Path("nobodys").c_str(), NOBODY, NOGROUP);
    WriteFile(directory / "mine" / "x.bin", "x");
    WriteFile(directory / "other" / "y.bin", "y");
    const fs::path link = directory / "nobodys" / "out.bin";
    fs::create_symlink(directory / "mine" / "x.bin", link);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, Path("other").c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO), 0);

    pid_t turner = fork();
    if (turner == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) _exit(1);
        const fs::path targets[] = {directory / "mine" / "x.bin", directory / "other" / "y.bin"};
        std::string fresh = (directory / "nobodys" / "fresh").string();
        for (unsigned turn = 0;; ++turn) {
            unlink(fresh.c_str());
            if (symlink(targets[turn % 2].c_str(), fresh.c_str()) == 0) rename(fresh.c_str(), link.c_str());
        }
    }
    int replaced = 0;
    for (int run = 0; run < 200; ++run) {
        int status = Finish(Start(LEVEL_TOOL, {"render", Path("levels.lvl"), "-o", link.string(), "--format", "bin"}));
        EXPECT_TRUE(status == 0 || status == 1) << status;
        replaced += status == 0;
    }
    kill(turner, SIGKILL);
    Finish(turner);
    int created = 0, removed = 0;
    alignas(inotify_event) char events[1 << 16];
    for (ssize_t count; (count = read(watch, events, sizeof events)) > 0;)
        for (char *at = events; at < events + count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            created += (event->mask & IN_CREATE) != 0;
            removed += (event->mask & IN_DELETE) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    close(watch);
    EXPECT_GT(replaced, 0);
    EXPECT_EQ(removed, 0) << created << " files made in the other folder";
}

} // namespace
