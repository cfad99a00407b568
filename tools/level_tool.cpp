// duzazida-level: level files to text and back, and what a level file uses.
//
// Exit statuses: 0 success, 1 bad input or a failed read or write, 2 bad
// usage. Every message goes to standard error, prefixed with the program
// name; a fault in a text names its place as TEXT:LINE:COLUMN.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "level/level.h"
#include "render/tiles.h"
#include "tools/level_text.h"
#include "tools/picture_commands.h"

namespace {

constexpr const char *PROGRAM = "duzazida-level";
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_BAD_USAGE = 2;

constexpr const char *HELP = R"(Usage: duzazida-level dump FILE
       duzazida-level pack TEXT... -o FILE
       duzazida-level info FILE
Turns Zubaq level files into their text form and back, and tells what a
level file holds.

Commands:
  dump FILE             write the text form of level file FILE to standard
                        output
  pack TEXT... -o FILE  write the levels of the texts, in order, to level
                        file FILE, replaced whole or not at all (for a
                        symbolic link, its target); never one of the texts
  info FILE             print the level count and, for each level, the tile
                        codes it uses and those without a tile table entry

Options:
  -o, --output=FILE     the level file that pack writes
  -h, --help            show this help and exit
      --version         show the version and exit

A FILE or TEXT of - is standard input; -o - is standard output, which
pack refuses when it is a terminal. Exit status: 0 on success, 1 for
bad input or a failed read or write, 2 for bad usage.
The text form is described in duzazida-level(1).
)";

// The temporary file that pack is writing, removed if a signal ends the
// program before it is renamed into place. Empty when there is none.
char temporaryPath[4096];

void RemoveTemporaryOnSignal(int signal)
{
    if (temporaryPath[0] != '\0') unlink(temporaryPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void WatchSignals()
{
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

[[noreturn]] void UsageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(), PROGRAM);
    std::exit(EXIT_BAD_USAGE);
}

[[noreturn]] void InputError(const std::string &name, const std::string &message)
{
    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, name.c_str(), message.c_str());
    std::exit(EXIT_BAD_INPUT);
}

// The whole content of a file, or of standard input for "-".
std::vector<std::uint8_t> ReadWhole(const std::string &name)
{
    std::FILE *file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) InputError(name, std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    std::size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + count);
    if (std::ferror(file)) InputError(name, std::strerror(errno));
    if (file != stdin) std::fclose(file);
    return bytes;
}

std::vector<std::uint8_t> ReadLevelFile(const std::string &name)
{
    std::vector<std::uint8_t> file = ReadWhole(name);
    if (file.size() % LEVEL_RECORD_SIZE != 0)
        InputError(name, "its length, " + std::to_string(file.size()) +
                             " bytes, is not a whole number of 2048-byte level records");
    return file;
}

void FinishStandardOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) InputError("standard output", std::strerror(errno));
}

int Dump(const std::string &name)
{
    std::string text = FormatLevelText(ReadLevelFile(name));
    std::fwrite(text.data(), 1, text.size(), stdout);
    FinishStandardOutput();
    return 0;
}

int Info(const std::string &name)
{
    std::vector<std::uint8_t> file = ReadLevelFile(name);
    std::size_t levels = file.size() / LEVEL_RECORD_SIZE;
    std::printf("%zu %s\n", levels, levels == 1 ? "level" : "levels");
    for (std::size_t level = 0; level < levels; ++level) {
        const std::uint8_t *record = file.data() + level * LEVEL_RECORD_SIZE;
        int cellsOfCode[256] = {};
        for (int offset = 0; offset < LEVEL_RECORD_SIZE; ++offset)
            if (IsGridOffset(offset)) ++cellsOfCode[record[offset]];
        std::string used, missing;
        int missingCells = 0;
        for (int code = 0; code < 256; ++code) {
            if (cellsOfCode[code] == 0) continue;
            used += " " + std::to_string(code);
            if (HasTileEntry(static_cast<std::uint8_t>(code))) continue;
            missing += " " + std::to_string(code);
            missingCells += cellsOfCode[code];
        }
        std::printf("level %zu: codes%s", level + 1, used.c_str());
        if (!missing.empty())
            std::printf("; without an entry%s (%d %s)", missing.c_str(), missingCells,
                        missingCells == 1 ? "cell" : "cells");
        std::printf("\n");
    }
    FinishStandardOutput();
    return 0;
}

// Writes all of bytes to an open descriptor; false with errno set on a
// failure.
bool WriteAll(int descriptor, const std::vector<std::uint8_t> &bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// The file that writing to output replaces: output itself, or the final
// target of a symbolic link, so that the link stays a link.
std::string OutputTarget(const std::string &output)
{
    struct stat link;
    if (lstat(output.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return output;
    char *resolved = realpath(output.c_str(), nullptr);
    if (resolved == nullptr) {
        if (errno == ENOENT)
            InputError(output, "a symbolic link to a file that does not exist; pack writes only through a "
                               "link whose target exists");
        InputError(output, std::strerror(errno));
    }
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// Writes bytes to a new file beside target and renames it over target, so
// that target is either its old self or the whole new content. name is
// the output as the user gave it, for the messages.
void ReplaceFile(const std::string &name, const std::string &target, const std::vector<std::uint8_t> &bytes)
{
    std::size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = directory + "." + base + ".XXXXXX";
    if (pattern.size() >= sizeof temporaryPath) InputError(name, "the name is too long");
    std::memcpy(temporaryPath, pattern.c_str(), pattern.size() + 1);

    int descriptor = mkstemp(temporaryPath);
    if (descriptor < 0) {
        temporaryPath[0] = '\0';
        InputError(name, std::strerror(errno));
    }
    auto fail = [&](int error) {
        if (descriptor >= 0) close(descriptor);
        unlink(temporaryPath);
        temporaryPath[0] = '\0';
        InputError(name, std::strerror(error));
    };
    // mkstemp gives mode 0600; the file gets the mode of the file it
    // replaces, or the usual mode of a new file.
    struct stat existing;
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? existing.st_mode & 07777
                                                                                     : 0666 & ~mask;
    if (fchmod(descriptor, mode) != 0) fail(errno);
    if (!WriteAll(descriptor, bytes)) fail(errno);
    if (fsync(descriptor) != 0) fail(errno);
    int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0) fail(errno);
    if (rename(temporaryPath, target.c_str()) != 0) fail(errno);
    temporaryPath[0] = '\0';
}

// Puts bytes where output names: standard output for "-"; into a device
// or a pipe as it stands; any other file is replaced whole or not at all.
void WriteOutput(const std::string &output, const std::vector<std::uint8_t> &bytes)
{
    if (output == "-") {
        if (!WriteAll(STDOUT_FILENO, bytes)) InputError("standard output", std::strerror(errno));
        return;
    }
    // Looked at through any links first: /dev/stdout on a pipe leads to a
    // pipe that has no path of its own.
    struct stat existing;
    if (stat(output.c_str(), &existing) != 0 || S_ISREG(existing.st_mode)) {
        ReplaceFile(output, OutputTarget(output), bytes);
        return;
    }
    if (S_ISDIR(existing.st_mode)) InputError(output, std::strerror(EISDIR));
    // A device such as /dev/null must never be replaced by a plain file.
    int descriptor = open(output.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) InputError(output, std::strerror(errno));
    if (!WriteAll(descriptor, bytes)) InputError(output, std::strerror(errno));
    if (close(descriptor) != 0) InputError(output, std::strerror(errno));
}

// Refuses, before anything is read, an output that would destroy one of
// the texts (the same file under any name, by device and inode) or that
// would put binary bytes on a terminal.
void CheckOutput(const std::vector<std::string> &texts, const std::string &output)
{
    struct stat out;
    if (output == "-") {
        if (isatty(STDOUT_FILENO))
            UsageError("standard output is a terminal; send the level file elsewhere with '> FILE' or -o FILE");
        if (fstat(STDOUT_FILENO, &out) != 0) return;
    } else if (stat(output.c_str(), &out) != 0) {
        return;
    }
    if (!S_ISREG(out.st_mode)) return;
    for (const std::string &name : texts) {
        struct stat text;
        if ((name == "-" ? fstat(STDIN_FILENO, &text) : stat(name.c_str(), &text)) != 0) continue;
        if (text.st_dev == out.st_dev && text.st_ino == out.st_ino)
            UsageError((output == "-" ? std::string("standard output") : "the output " + output) + " is the text " +
                       (name == "-" ? std::string("on standard input") : name) +
                       " itself; pack would replace it with the level file");
    }
}

int Pack(const std::vector<std::string> &texts, const std::string &output)
{
    CheckOutput(texts, output);
    std::vector<std::uint8_t> file;
    for (const std::string &name : texts) {
        std::vector<std::uint8_t> bytes = ReadWhole(name);
        std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        LevelTextError error;
        if (!ParseLevelText(text, &file, &error)) {
            std::fprintf(stderr, "%s: %s:%d:%d: %s\n", PROGRAM, name.c_str(), error.line, error.column,
                         error.message.c_str());
            return EXIT_BAD_INPUT;
        }
    }
    WatchSignals();
    WriteOutput(output, file);
    // An empty level file is valid, but most likely not what was meant.
    if (file.empty())
        std::fprintf(stderr, "%s: %s: warning: the texts hold no level, so the level file is empty "
                             "(the viewer shows level 1 / 0 for it)\n",
                     PROGRAM, output == "-" ? "standard output" : output.c_str());
    return 0;
}

} // namespace

int main(int argumentCount, char **arguments)
{
    // The picture commands read their own options.
    if (argumentCount > 1 && std::strcmp(arguments[1], "render") == 0) return RenderCommand(argumentCount - 2, arguments + 2);
    if (argumentCount > 1 && std::strcmp(arguments[1], "atlas") == 0) return AtlasCommand(argumentCount - 2, arguments + 2);
    std::vector<std::string> operands;
    std::string output;
    bool haveOutput = false;
    bool optionsEnded = false;
    for (int index = 1; index < argumentCount; ++index) {
        std::string argument = arguments[index];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(HELP, stdout);
            std::fputs(PICTURE_COMMANDS_HELP, stdout);
            FinishStandardOutput();
            return 0;
        } else if (argument == "--version") {
            std::printf("%s %s\n", PROGRAM, DUZAZIDA_VERSION);
            FinishStandardOutput();
            return 0;
        } else if (argument == "-o" || argument == "--output" || argument.starts_with("--output=") ||
                   argument.starts_with("-o")) {
            if (haveOutput) UsageError("only one output file may be named");
            if (argument == "-o" || argument == "--output") {
                if (index + 1 == argumentCount) UsageError("option '" + argument + "' needs a file name");
                output = arguments[++index];
            } else {
                output = argument.substr(argument[1] == 'o' ? 2 : std::strlen("--output="));
            }
            if (output.empty()) UsageError("the output file name is empty");
            haveOutput = true;
        } else {
            UsageError("unknown option '" + argument + "'");
        }
    }

    if (operands.empty()) UsageError("no command given; the commands are dump, pack, info, render and atlas");
    std::string command = operands[0];
    std::vector<std::string> files(operands.begin() + 1, operands.end());
    if (command == "pack") {
        if (files.empty()) UsageError("pack needs at least one text file");
        if (!haveOutput) UsageError("pack needs the level file to write, given with -o FILE");
        return Pack(files, output);
    }
    if (command != "dump" && command != "info") UsageError("unknown command '" + command + "'");
    if (haveOutput) UsageError(command + " writes to standard output; -o is for pack");
    if (files.size() != 1) UsageError(command + " takes exactly one level file");
    return command == "dump" ? Dump(files[0]) : Info(files[0]);
}
