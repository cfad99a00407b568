#include "program/build_tree.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "program/build_facts.h"

namespace {

// The real path of a file, or "" where it has none (no such file, no
// /proc).
std::string RealPath(const char *path)
{
    char real[PATH_MAX];
    return realpath(path, real) != nullptr ? std::string(real) : std::string();
}

} // namespace

std::string BuildTreeOfProgram()
{
    std::string build = RealPath(DUZAZIDA_BUILD_DIR);
    std::string program = RealPath("/proc/self/exe");
    return !build.empty() && program.starts_with(build + "/") ? build : std::string();
}

std::string ManualCommand(const std::string &page)
{
    std::string build = BuildTreeOfProgram();
    if (!build.empty()) return "man -l " + build + "/man/" + page + ".1";
    return "man " + page;
}
