// The folder a run of render --all or atlas writes in, swapped for a link
// by the user who owns the folder around it, as fast as that user can.
#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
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

} // namespace
