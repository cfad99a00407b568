/*
 * Turns a program's words into a command, its operands and a list of options, and ends the process
 * with a message when they make no sense. A table says which options exist, whether each takes a
 * value and which commands accept it. Parsing collects words first and checks options against the
 * command afterwards, and the lookup helpers then read the stored pairs. Failures pass through one
 * printer to standard error, then exit with one status for bad usage and another for bad input.
 */
#include "tools/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/escape_controls.h"
#include "tools/progress.h"

namespace {

// Every option of the program and the commands that take it.
struct OptionRule {
    const char *name;
    bool takesValue;
    const char *commands; // space-separated; "*" for every command
};
// Long spellings only: ParseCommandLine turns -o, -h, -c, -l and -q into these before it looks
// them up.
constexpr OptionRule OPTIONS[] = {
    {"--output", true, "pack render atlas tiles diff"},
    {"--level", true, "render dump"},
    {"--ascii", false, "dump"},
    {"--keys", true, "render"},
    {"--format", true, "render"},
    {"--scale", true, "render"},
    {"--playfield", false, "render"},
    {"--all", false, "render"},
    {"--plain", false, "render tiles"},
    {"--quiet", false, "render atlas find"},
    {"--count", false, "find"},
    {"--files-with-matches", false, "find"},
    {"--code", true, "find"},
    {"--viewer", false, "atlas"},
    {"--help", false, "*"},
    {"--version", false, "*"},
};

// Matches the whole name, so a shortened "--out" is not found and yields null.
const OptionRule *FindOption(const std::string &name)
{
    for (const OptionRule &rule : OPTIONS)
        if (name == rule.name) return &rule;
    return nullptr;
}

bool CommandTakes(const OptionRule &rule, const std::string &command)
{
    if (std::strcmp(rule.commands, "*") == 0) return true;
    // The added spaces make only whole words match: "tile" is not found in " render tiles ".
    std::string list = std::string(" ") + rule.commands + " ";
    return list.find(" " + command + " ") != std::string::npos;
}

// A name in a message shows its control characters escaped.
void PrintMessage(const std::string &message)
{
    EndProgressLine();
    std::fprintf(stderr, "%s: %s\n", PROGRAM, EscapeControls(message).c_str());
}

} // namespace

// Does not return, and ParseCommandLine relies on that: it uses the rule pointer right after the
// null check.
void UsageError(const std::string &message)
{
    PrintMessage(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
    std::exit(EXIT_BAD_USAGE);
}

void InputError(const std::string &message)
{
    PrintMessage(message);
    std::exit(EXIT_BAD_INPUT);
}

void FileError(const std::string &name, const std::string &why)
{
    InputError(name + ": " + why);
}

void FileError(const std::string &name, int error)
{
    FileError(name, std::strerror(error));
}

// With levelText "9" and count 3 the message ends in "its levels are 1 to 3".
void NoSuchLevel(const std::string &levelText, const std::string &name, long long count)
{
    InputError("there is no level " + levelText + " in " + name + ": " +
               (count == 0 ? std::string("it holds no levels") : "its levels are 1 to " + std::to_string(count)));
}

// Unlike the error functions, returns to the caller.
void Warn(const std::string &name, const std::string &message)
{
    PrintMessage(name + ": warning: " + message);
}

void FinishStandardOutput()
{
    // ferror also catches a write that failed earlier, when the last flush itself succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) FileError("standard output", errno);
}

// The first word that is not an option becomes the command, so the program name must not be among
// the words.
CommandLine ParseCommandLine(int count, char **words)
{
    CommandLine line;
    // The word each option was given as, for the messages.
    std::vector<std::string> given;
    bool optionsEnded = false;
    for (int index = 0; index < count; ++index) {
        std::string word = words[index];
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            if (line.command.empty()) line.command = word;
            else line.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word, value;
        bool joined = false;
        // Splits at the first '=' only: "--output=a=b" gives the value "a=b".
        if (word.starts_with("--") && word.find('=') != std::string::npos) {
            name = word.substr(0, word.find('='));
            value = word.substr(word.find('=') + 1);
            joined = true;
        } else if (word.starts_with("-o") && word.size() > 2 && word[1] != '-') {
            name = "-o";
            value = word.substr(2);
            joined = true;
        }
        if (name == "-o") name = "--output";
        if (name == "-h") name = "--help";
        // grep's letters, for find.
        if (name == "-c") name = "--count";
        if (name == "-l") name = "--files-with-matches";
        if (name == "-q") name = "--quiet";
        const OptionRule *rule = FindOption(name);
        if (rule == nullptr) UsageError("unknown option '" + word + "'");
        if (rule->takesValue && !joined) {
            if (index + 1 == count) UsageError("option '" + word + "' needs a value");
            // The next word is taken whatever it looks like, so "--level -3" has the value "-3".
            value = words[++index];
        } else if (!rule->takesValue && joined) {
            UsageError("option '" + name + "' takes no value");
        }
        // Compares the long names before storing this one, so "-o a --output b" counts as given
        // twice. Only --keys may repeat with a value, and OptionValue joins those.
        if (name != "--keys" && name != "--help" && name != "--version" && HasOption(line, name))
            UsageError("option '" + word + "' given twice");
        line.options.push_back({name, value});
        given.push_back(word.substr(0, word.find('=')));
    }
    // Help and the version answer whatever else the words say.
    if (HasOption(line, "--help") || HasOption(line, "--version")) return line;
    if (line.command.empty()) return line;
    // Waits until all words are read because options may come before the command. FindOption
    // cannot return null here, as only names from the table were stored.
    for (std::size_t option = 0; option < line.options.size(); ++option)
        if (!CommandTakes(*FindOption(line.options[option].first), line.command)) {
            if (line.command != "dump" && line.command != "info" && line.command != "pack" &&
                line.command != "render" && line.command != "atlas" && line.command != "tiles" &&
                line.command != "find" && line.command != "diff")
                break; // the caller names the unknown command
            // A joined "-ofile" was kept whole in given; the message shows just "-o".
            std::string shown = given[option].starts_with("-o") ? "-o" : given[option];
            if (line.options[option].first == "--output")
                UsageError(line.command + " writes to standard output; " + shown + " is for pack, render, atlas, tiles and diff");
            UsageError(line.command + " takes no option '" + shown + "'");
        }
    return line;
}

bool HasOption(const CommandLine &line, const std::string &name)
{
    for (const auto &option : line.options)
        if (option.first == name) return true;
    return false;
}

// Joins repeated values in order: "--keys ab --keys c" gives "abc". An absent option and an empty
// value both give "", so only HasOption tells them apart.
std::string OptionValue(const CommandLine &line, const std::string &name)
{
    std::string value;
    for (const auto &option : line.options)
        if (option.first == name) value += option.second;
    return value;
}

// Accepts an optional sign and 1 to 12 digits, leading zeros included. On failure *value is left
// untouched.
bool ParseWholeNumber(const std::string &text, long long *value)
{
    std::size_t at = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    // Rejects an empty text or a lone sign; the 12-digit limit keeps the sum below from
    // overflowing long long.
    if (at == text.size() || text.size() - at > 12) return false;
    long long number = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + (text[i] - '0');
    }
    *value = text[0] == '-' ? -number : number;
    return true;
}
