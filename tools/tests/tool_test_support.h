// What the tests of duzazida-level share: a scratch directory per test,
// programs run in a child process with their output captured, and work
// done as another user.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tool_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct ToolRun {
    int status; // exit status, or -1 if the program did not exit
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline Bytes ReadBytes(const fs::path &path)
{
    std::string text = ReadFile(path);
    return {text.begin(), text.end()};
}

// Every file under folder (relative name, bytes) and every folder (name
// with a slash, empty): two trees are equal when nothing was added,
// removed or changed.
inline std::map<std::string, std::string> Tree(const fs::path &folder)
{
    std::map<std::string, std::string> tree;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_directory() && !entry.is_symlink()) tree[name + "/"] = "";
        else tree[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : ReadFile(entry.path());
    }
    return tree;
}

// Whether these tests are built with the address sanitizer, which an
// address-space limit leaves no room for its shadow memory.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Runs work in a child process as the user nobody; whether it succeeded.
inline bool AsNobody(const std::function<bool()> &work)
{
    pid_t child = fork();
    if (child == 0) {
        bool done = setgroups(0, nullptr) == 0 && setgid(NOGROUP) == 0 && setuid(NOBODY) == 0 && work();
        _exit(done ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A test with a directory of its own, removed afterwards.
class ScratchDirectoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/duzazida-tool-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    // Runs program (looked up on PATH when it has no slash) with standard
    // input from input and standard output into outputPath, or into a file
    // of the directory's own whose content the result carries.
    ToolRun Run(const std::string &program, std::vector<std::string> arguments,
                const std::string &input = "/dev/null", const std::string &outputPath = "")
    {
        fs::path out = outputPath.empty() ? directory / ".stdout" : fs::path(outputPath);
        fs::path err = directory / ".stderr";
        pid_t child = fork();
        if (child == 0) {
            int in = open(input.c_str(), O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0) _exit(127);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char *> argv{const_cast<char *>(program.c_str())};
            for (std::string &argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ReadFile(err)};
        if (outputPath.empty()) run.out = ReadFile(out);
        fs::remove(directory / ".stdout");
        fs::remove(err);
        return run;
    }

    std::string Path(const std::string &name) const { return (directory / name).string(); }

    // The names in the directory, to show that nothing was left behind.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
        return names;
    }

    fs::path directory;
};

} // namespace tool_test
