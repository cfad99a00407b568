// What the tests of output folders share: level files of their own
// pictures, runs started and waited for, the hidden folders runs write in,
// and a fixture that runs each folder-writing command.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "level/record.h"
#include "tools/tests/tool_test_support.h"

namespace tool_test {

using Files = std::map<std::string, std::string>;

// levels records of bytes from seed: each seed its own pictures.
inline std::string Levels(int levels, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(static_cast<std::size_t>(levels) * LEVEL_RECORD_SIZE, '\0');
    for (char &byte : bytes) byte = static_cast<char>(" #.~+"[random() % 5]);
    return bytes;
}

// The names in which two trees differ, a few of them, for a failure.
inline std::string Differences(const Files &one, const Files &other)
{
    std::string names;
    int shown = 0;
    for (const auto &[name, content] : one)
        if (!other.contains(name) || other.at(name) != content) names += (shown++ < 5 ? " " + name : "");
    for (const auto &[name, content] : other)
        if (!one.contains(name)) names += (shown++ < 5 ? " +" + name : "");
    return std::to_string(shown) + " differ:" + names;
}

// Starts program with arguments, its output thrown away but for standard
// error, which goes to errors when given.
inline pid_t Start(const std::string &program, const std::vector<std::string> &arguments, const std::string &errors = "")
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

inline int Finish(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The hidden folders in folder: the ones runs write in.
inline std::vector<fs::path> Hidden(const fs::path &folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(".") && entry.is_directory() && !entry.is_symlink())
            found.push_back(entry.path());
    return found;
}

inline std::size_t Count(const fs::path &folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) ++count;
    return count;
}

// Waits, with a generous deadline, until a hidden folder in one of folders
// holds at least files entries, or the run ended; whether it did.
inline bool WaitForStaged(const std::vector<fs::path> &folders, std::size_t files, pid_t run)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const fs::path &folder : folders)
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
inline Files WithoutLevelCopies(Files tree)
{
    std::erase_if(tree, [](const auto &entry) {
        return entry.first.ends_with(".lvl") && entry.first.find('/') == std::string::npos;
    });
    return tree;
}

// A tmpfs mounted on a folder for as long as this lives.
struct Mounted {
    explicit Mounted(const fs::path &where) : folder(where)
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
        WriteFile(Path("levels.lvl"), Levels(24, 1));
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

} // namespace tool_test
