/*
 * Finds the built web viewer, lists its files and copies them into the atlas being written; it
 * also encodes text for URLs. FindWebViewer gives the site's folder, WebViewerFiles the names
 * relative to it, and CopyWebViewer takes both, so the caller can announce every file to the
 * folder output before one is copied. Faults on the way end the program with a message.
 */
#include "tools/pictures/atlas_viewer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "program/build_tree.h"
#include "tools/command_line.h"
#include "tools/output_folder.h"
#include "tools/pictures/picture_files.h"

namespace fs = std::filesystem;

namespace {

// The real path of the running program, or "".
std::string ProgramPath()
{
    char path[PATH_MAX];
    // readlink writes no closing zero, so one byte is held back for it.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    return path;
}

bool IsBuiltSite(const std::string &folder)
{
    // With an error code passed, a folder that is missing or unreadable counts as no site instead
    // of throwing.
    std::error_code error;
    return fs::is_regular_file(fs::path(folder) / "index.html", error);
}

// The pack script is written afresh; the sample levels (and their copy in
// a script) are never offered by a pack's viewer.
bool IsLeftOut(const std::string &file)
{
    return file == PACK_SCRIPT || file == "samples.lvl" || file == "samples.js";
}

} // namespace

std::string FindWebViewer()
{
    std::vector<std::string> places;
    // With a build tree, only the site built there is tried, never an installed one. Otherwise the
    // place relative to the program goes before the fixed one.
    if (!BuildTreeOfProgram().empty()) {
        places.push_back(DUZAZIDA_BUILT_SITE);
    } else {
        std::string program = ProgramPath();
        if (!program.empty())
            places.push_back((fs::path(program).parent_path() / DUZAZIDA_SITE_FROM_PROGRAM).lexically_normal().string());
        places.push_back(DUZAZIDA_INSTALLED_SITE);
    }
    std::string lookedIn;
    for (const std::string &place : places) {
        if (IsBuiltSite(place)) return place;
        lookedIn += (lookedIn.empty() ? "" : ", ") + place;
    }
    InputError("--viewer needs the web viewer, which is not built: build it with scripts/web.sh in the "
               "source tree, or install it (looked in " + lookedIn + ")");
}

std::vector<std::string> WebViewerFiles(const std::string &site)
{
    std::vector<std::string> files;
    std::error_code error;
    // An error ends the loop early and is reported after it, so a list cut short is never
    // returned.
    for (fs::recursive_directory_iterator entry(site, error), end; !error && entry != end; entry.increment(error))
        if (entry->is_regular_file() && !IsLeftOut(entry->path().lexically_relative(site).string()))
            files.push_back(entry->path().lexically_relative(site).string());
    if (error) FileError(site, error.message());
    // The directory gives its entries in no set order; sorting makes the list the same from run to
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

void CopyWebViewer(const std::string &site, const std::vector<std::string> &files, const std::string &folder)
{
    for (const std::string &file : files) {
        fs::path from = fs::path(site) / file;
        std::ifstream stream(from, std::ios::binary);
        if (!stream) FileError(from.string(), "cannot be read");
        std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        if (stream.bad()) FileError(from.string(), "cannot be read");
        WriteFolderFile(folder + "/" + file, bytes.data(), bytes.size());
    }
}

// A space gives %20, a slash %2F and % itself %25, so text encoded twice can be decoded in two
// steps. The byte is unsigned, so 0xE9 gives %E9; a negative char would print as more digits than
// the buffer holds.
std::string EncodeUrlValue(const std::string &text)
{
    std::string encoded;
    for (unsigned char byte : text) {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += static_cast<char>(byte);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}
