// The command line of duzazida-level: the program's name, its exit
// statuses, the words of a command split into operands and options, and
// the messages that end a run. Every message goes to standard error,
// prefixed with the program name.
#pragma once

#include <string>
#include <utility>
#include <vector>

inline constexpr const char *PROGRAM = "duzazida-level";

// Exit statuses: done, bad input or a failed read or write, bad usage. A
// signal ends a run with 128 plus its number.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_BAD_INPUT = 1;
inline constexpr int EXIT_BAD_USAGE = 2;

// A usage fault: the message and a pointer to --help, status 2.
[[noreturn]] void UsageError(const std::string &message);
// A fault of the input or of a read or write, status 1.
[[noreturn]] void InputError(const std::string &message);
// The same about one file: "NAME: why", or the text of an errno value.
[[noreturn]] void FileError(const std::string &name, const std::string &why);
[[noreturn]] void FileError(const std::string &name, int error);
// A level the file does not have, told with the file's range: "there is
// no level N in NAME: its levels are 1 to COUNT" (or "it holds no
// levels"), status 1.
[[noreturn]] void NoSuchLevel(const std::string &levelText, const std::string &name, long long count);
// "NAME: warning: message"; the run goes on.
void Warn(const std::string &name, const std::string &message);
// Standard output flushed; a failure to write it is a failed write.
void FinishStandardOutput();

// The words after the program name. The command is the first word that is
// no option; options may stand anywhere, "--" ends them. Options that take
// a value take it joined (--level=3, -oOUT) or as the next word; -o is
// --output and -h --help. A word that is no option of the command, a
// missing value or a value given to a flag is a usage fault, reported at
// once. Every option but --keys may be given once.
struct CommandLine {
    std::string command;                                     // empty when none was given
    std::vector<std::string> operands;                       // after the command
    std::vector<std::pair<std::string, std::string>> options; // long name, value
};
CommandLine ParseCommandLine(int count, char **words);

// Whether the option (its long name) was given, and its value ("" if not,
// every value joined for --keys).
bool HasOption(const CommandLine &line, const std::string &name);
std::string OptionValue(const CommandLine &line, const std::string &name);

// A whole number of at most 12 digits with an optional sign; false when
// text is none.
bool ParseWholeNumber(const std::string &text, long long *value);
