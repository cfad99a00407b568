// duzazida-level: level files to text and back, and what a level file uses.
//
// Exit statuses: 0 success, 1 bad input or a failed read or write, 2 bad
// usage. Every message goes to standard error, prefixed with the program
// name; a fault in a text names its place as TEXT:LINE:COLUMN.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "level/level.h"
#include "render/tiles.h"
#include "tools/text/level_text.h"
#include "tools/output_file.h"
#include "tools/pictures/picture_commands.h"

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

// Puts bytes where output names: standard output for "-"; into a device
// or a pipe as it stands; any other file is replaced whole or not at all.
void WriteOutput(const std::string &output, const std::vector<std::uint8_t> &bytes)
{
    if (output == "-") {
        if (!WriteAllOrReport(STDOUT_FILENO, bytes.data(), bytes.size())) InputError("standard output", std::strerror(errno));
        return;
    }
    WriteWholeFile(output, bytes.data(), bytes.size(), true);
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
    RemoveTemporaryFileOnSignals();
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
