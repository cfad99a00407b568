// duzazida-level: level files to text and back, what a level file uses,
// and pictures of its levels (pictures/).
//
// Every message goes to standard error, prefixed with the program name
// (command_line.h); a fault in a text names its place as TEXT:LINE:COLUMN.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console/standard_descriptors.h"
#include "console/utf8.h"
#include "level/level_number.h"
#include "level/record.h"
#include "program/build_facts.h"
#include "program/build_tree.h"
#include "tools/command_line.h"
#include "tools/find_command.h"
#include "tools/input_file.h"
#include "tools/level_codes.h"
#include "tools/output_file.h"
#include "tools/pictures/atlas_command.h"
#include "tools/pictures/diff_command.h"
#include "tools/pictures/render_command.h"
#include "tools/pictures/tiles_command.h"
#include "tools/text/level_text_reader.h"
#include "tools/text/level_text_writer.h"

namespace {

// A raw string, so the \xHH in it is printed as written. It ends on "described in the manual:"
// because main prints the manual command on the line after it.
constexpr const char *HELP = R"(Usage: duzazida-level dump FILE [--level N|A-B] [--ascii]
       duzazida-level pack TEXT... -o FILE
       duzazida-level info FILE
       duzazida-level tiles [-o OUT]
       duzazida-level render FILE -o OUT [--level N] [--keys KEYS] [options]
       duzazida-level render FILE --all -o DIR [options]
       duzazida-level atlas FILE -o DIR [--viewer]
       duzazida-level atlas FILE...|FOLDER -o DIR [--viewer]
       duzazida-level find [-c|-l|-q] PATTERN FILE...
       duzazida-level find [-c|-l|-q] --code=N[,N...] FILE...
       duzazida-level diff A B [-o PICTURE]
Turns Zubaq level files into their text form and back, tells what a level
file holds, shows which tile each code is, and makes pictures of its levels
as the viewer shows them.

Commands:
  dump FILE             write the text form of level file FILE to standard
                        output, each cell as one character (UTF-8)
  pack TEXT... -o FILE  write the levels of the texts, in order, to level
                        file FILE, replaced whole or not at all (for a
                        symbolic link, its target); never one of the texts
  info FILE             print the level count and, for each level, the tile
                        codes it uses and those without an entry in the
                        tile tables
  tiles                 the tile chart: every code 0 to 255, its cell in
                        the text form and its tile in both character sets;
                        text (in colours on a terminal), or with -o a
                        .txt file or a .png picture
  render FILE -o OUT    the screen the viewer shows for a level, as a VGA
                        picture (png), text-mode memory (bin), ANSI art
                        (ans) or UTF-8 text with colours (txt; -o - is
                        standard output)
  atlas FILE -o DIR     a web page of every level, DIR/index.html
  atlas FILE...|FOLDER -o DIR
                        a collection's site: a front page of every pack,
                        each pack's pages in a folder of its own, and a
                        search; a later run redoes only what changed
  find PATTERN FILE...  the levels whose grid holds PATTERN along a row,
                        as FILE:LEVEL:ROW:COLUMN (from 1); PATTERN is
                        cells as dump writes them (\xHH for any code)
  diff A B              the levels and cells in which two level files
                        differ, each side a FILE or one level FILE:N;
                        -o PICTURE draws the first pair that differs side
                        by side, the differing cells on red

Find options (grep's statuses: 0 found, 1 none, 2 trouble):
      --code=N[,N...]   the codes themselves, 0 to 255, in place of PATTERN
  -c, --count           only the number of places, FILE:COUNT
  -l, --files-with-matches  only the names of the files that hold it
  -q, --quiet           nothing; the status says whether any holds it

Text options (dump):
      --level=N|A-B     only level N, or levels A to B
      --ascii           the cells in ASCII, \xHH for the others

Picture options:
      --level=N         the level as the panel numbers it (default 1)
      --keys=KEYS       the view keys b h x 1 2, applied in order
      --playfield       only the 64x23 playfield, not the whole screen
      --format=FORMAT   png, bin, ans or txt (default: OUT's extension)
      --scale=N         a png enlarged N times, 1 to 4
      --plain           the text form (and the tiles' text) without colours
      --all             every level into folder DIR, DIR/level-00001.png ...
      --viewer          (atlas) the web viewer in DIR/viewer/, the level
                        file beside the atlas, and links to each level
      --quiet           no progress line for --all and atlas

Options:
  -o, --output=OUT      the file (or folder) to write
  -h, --help            show this help and exit
      --version         show the version and exit

A FILE or TEXT of - is standard input (pictures need a named FILE); -o -
is standard output, which takes a level file only when it is no terminal,
and of the pictures only the text form (txt).

Exit status: 0 done, 1 bad input or a failed read or write, 2 bad usage;
a signal ends a run as that signal (128 plus its number); find and diff
have grep's and diff's (diff: 0 the same, 1 different, 2 trouble).
The text form and the rest are described in the manual:
)";

// Refuses, before anything is read, a standard output that is the level
// file itself (as "dump FILE >> FILE" makes it).
void CheckStandardOutput(const std::string &name, const std::string &command)
{
    // Records are read while text is written, so output that lands in the same file would change
    // the input under the reader. StandardOutputIs matches regular files only, so a pipe or a
    // terminal passes.
    if (StandardOutputIs(name))
        UsageError("standard output is the level file " + (name == "-" ? std::string("on standard input") : name) +
                   " itself; " + command + " would write into it");
}

// The levels a --level value names, 1-based and inclusive: N, or a range
// A-B. A value of another shape is a usage fault; a level the file does
// not have is a fault of the input, told with the file's range.
struct LevelRange {
    int first;
    int last;
    std::string firstText; // as given, for the message of a level the file lacks
    std::string lastText;
};

// For "3-7" this gives first 3 and last 7 with the texts "3" and "7"; for "3" both ends are 3 and
// both texts "3". It knows nothing of the file: Dump checks the ends against the level count once
// the file is open.
LevelRange ParseLevelRange(const std::string &text)
{
    LevelRange range{};
    std::size_t dash = text.find('-');
    // Without a dash the comma expression copies first to last, but only after the parse
    // succeeded, and its true keeps the condition going. With a dash both halves must parse, split
    // at the first dash, so "3-4-5" hands "4-5" to the second parse.
    bool shaped = dash == std::string::npos
                      ? ParseLevelNumber(text, &range.first) && (range.last = range.first, true)
                      : ParseLevelNumber(std::string_view(text).substr(0, dash), &range.first) &&
                            ParseLevelNumber(std::string_view(text).substr(dash + 1), &range.last);
    if (!shaped)
        UsageError("the level must be a number N or a range A-B, as in --level 3 or --level 3-7, not '" + text + "'");
    // Equal ends pass, so 3-3 means level 3 alone. Dump relies on this order for its count, last -
    // first + 1.
    if (range.last < range.first) UsageError("the range " + text + " runs backwards; write the smaller level first");
    range.firstText = dash == std::string::npos ? text : text.substr(0, dash);
    range.lastText = dash == std::string::npos ? text : text.substr(dash + 1);
    return range;
}

// Writes what text holds to standard output and empties it; false once
// standard output has failed, when there is no point reading on.
bool Flush(std::string *text)
{
    // The count fwrite returns is not needed: a failed write sets the stream's error flag, which
    // stays set, so ferror also tells of a failure in an earlier block.
    std::fwrite(text->data(), 1, text->size(), stdout);
    text->clear();
    return !std::ferror(stdout);
}

// Text is written out whenever it holds this much.
constexpr std::size_t TEXT_BLOCK = 1 << 16;

// Both the output and the shape of --level are checked before the file is opened, so a usage fault
// is told without reading anything. The levels then pass through one record buffer and one text
// buffer, which is written out in blocks.
int Dump(const CommandLine &line, const std::string &name)
{
    CheckStandardOutput(name, "dump");
    CellSpelling spelling = HasOption(line, "--ascii") ? CellSpelling::Ascii : CellSpelling::Glyphs;
    std::optional<LevelRange> range;
    if (HasOption(line, "--level")) range = ParseLevelRange(OptionValue(line, "--level"));
    LevelInput input = OpenLevelInput(name);
    // The record count has 64 bits while the level checks take an int, so it is capped at 1 << 30
    // (1073741824) before the cast. Without --level the loop below still uses the full count.
    int levels = static_cast<int>(std::min<std::int64_t>(input.records, 1 << 30));
    std::int64_t first = 1, last = input.records;
    if (range) {
        // Both ends are checked before any text is made, the first one first, so a range wholly
        // past the end is told by its smaller level. For a single level the two pairs are the
        // same.
        for (const auto &[level, levelText] : {std::pair(range->first, range->firstText),
                                               std::pair(range->last, range->lastText)})
            if (!LevelInFile(level, levels)) NoSuchLevel(levelText, name, levels);
        first = range->first;
        last = range->last;
    }
    // A record at a time: the file may be far larger than memory.
    std::string text = LevelTextHeader(last - first + 1);
    // The only storage for level data, reused for each level, so its text must be appended before
    // the next read.
    std::uint8_t record[LEVEL_RECORD_SIZE];
    for (std::int64_t number = first; number <= last; ++number) {
        // Levels count from 1 and records from 0: level 3 is record 2.
        ReadLevelInputRecord(input, number - 1, record);
        AppendLevelText(&text, record, spelling, number);
        // A failed write only leaves the loop. The input is still closed, and the error flag is
        // still set on stdout when FinishStandardOutput runs.
        if (text.size() >= TEXT_BLOCK && !Flush(&text)) break;
    }
    // Writes the rest, which is less than one block. For a file without levels, or one whose text
    // never filled a block, this is the only write of the text, header included.
    Flush(&text);
    CloseLevelInput(&input);
    FinishStandardOutput();
    return EXIT_DONE;
}

// Lists each level on a line of its own, built from CountLevelCodes and WithoutEntryText, and
// writes in blocks as Dump does, so memory use does not grow with the file.
int Info(const std::string &name)
{
    CheckStandardOutput(name, "info");
    LevelInput input = OpenLevelInput(name);
    std::int64_t levels = input.records;
    std::string text = std::to_string(levels) + (levels == 1 ? " level" : " levels");
    // The note is all that changes past this limit: the loop below still lists every record in the
    // file, also those the viewer does not show.
    if (levels > MAX_LEVEL_COUNT)
        text += "; the viewer shows the first " + std::to_string(MAX_LEVEL_COUNT) + " of them";
    text += "\n";
    std::uint8_t record[LEVEL_RECORD_SIZE];
    for (std::int64_t level = 0; level < levels; ++level) {
        ReadLevelInputRecord(input, level, record);
        LevelCodes codes = CountLevelCodes(record);
        text += "level " + std::to_string(level + 1) + ": codes";
        for (int code : codes.used) {
            text += ' ';
            text += std::to_string(code);
        }
        // A finished line reads, for example, "level 3: codes 32 48 71; without an entry 48 71 (2
        // cells)". When every code has an entry the text is empty and the line ends after the
        // codes.
        std::string missing = WithoutEntryText(codes);
        if (!missing.empty()) text += "; " + missing;
        text += "\n";
        if (text.size() >= TEXT_BLOCK && !Flush(&text)) break;
    }
    Flush(&text);
    CloseLevelInput(&input);
    FinishStandardOutput();
    return EXIT_DONE;
}

// Refuses, before anything is read, an output that would destroy one of
// the texts (the same file under any name, by device and inode) or that
// would put binary bytes on a terminal.
void CheckOutput(const std::vector<std::string> &texts, const std::string &output)
{
    struct stat out;
    // Asked first, since a terminal is a character device and would pass the regular file test
    // below without a word.
    if (IsTerminal(output))
        UsageError((output == "-" ? std::string("standard output") : output) +
                   " is a terminal; send the level file elsewhere with '> FILE' or -o FILE");
    if (output == "-") {
        // An output that cannot be examined is let through here; opening or writing it later is
        // what reports a real fault.
        if (fstat(STDOUT_FILENO, &out) != 0) return;
    } else if (stat(output.c_str(), &out) != 0) {
        // The usual case is an output that does not exist yet, and such a file cannot be one of
        // the texts.
        return;
    }
    // Only a regular file can lose its content by being replaced. A device such as /dev/null may
    // stand on both sides.
    if (!S_ISREG(out.st_mode)) return;
    for (const std::string &name : texts) {
        struct stat text;
        // A text that cannot be examined is skipped here and left to ReadWholeFile in Pack. For
        // both names stat follows symbolic links, so a link to a text counts as that text.
        if ((name == "-" ? fstat(STDIN_FILENO, &text) : stat(name.c_str(), &text)) != 0) continue;
        // Both numbers must match, since inode numbers repeat from one file system to another.
        // This also catches a hard link and another spelling of the path, such as ./a for a.
        if (text.st_dev == out.st_dev && text.st_ino == out.st_ino)
            UsageError((output == "-" ? std::string("standard output") : "the output " + output) + " is the text " +
                       (name == "-" ? std::string("on standard input") : name) +
                       " itself; pack would replace it with the level file");
    }
}

// Whether bytes that are no text are most likely a level file: whole
// records, with a byte no text holds (a NUL, as the bytes outside a
// level's grid mostly are, or one that begins no UTF-8 character).
bool LooksLikeLevelFile(const std::vector<std::uint8_t> &bytes)
{
    // Size alone rules out most texts: 5000 bytes leave 904 over after two records of 2048. An
    // empty input is a multiple too, so it needs its own test.
    if (bytes.empty() || bytes.size() % LEVEL_RECORD_SIZE != 0) return false;
    for (std::size_t at = 0; at < bytes.size();) {
        Utf8Decoded decoded = DecodeUtf8(bytes.data() + at, bytes.size() - at);
        // NUL is a valid UTF-8 character, so decoding alone would let it pass and it is tested by
        // itself. Returning here also means that the step below moves on by whole characters only.
        if (bytes[at] == 0 || decoded.status != Utf8Status::Whole) return true;
        at += decoded.consumed;
    }
    // Clean UTF-8 to the end is taken for text, even when its length happens to be a multiple of
    // the record size.
    return false;
}

// All texts are parsed into one buffer before the output is touched, so a fault in the last text
// leaves an existing level file as it was. The order of the texts is the order of the levels.
int Pack(const std::vector<std::string> &texts, const std::string &output)
{
    CheckOutput(texts, output);
    std::vector<std::uint8_t> file;
    for (const std::string &name : texts) {
        std::vector<std::uint8_t> bytes = ReadWholeFile(name);
        // The view borrows from bytes, which must stay alive and unchanged while it is parsed.
        std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        LevelTextError error;
        if (!ParseLevelText(text, &file, &error)) {
            // Asked only after the parse has failed, so the guess can change the message but never
            // turn away a text that parses.
            if (LooksLikeLevelFile(bytes))
                InputError((name == "-" ? std::string("standard input") : name) +
                           " is a level file, not a text: dump it first ('" + PROGRAM + " dump " + name +
                           " > TEXT')");
            InputError(name + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
                       error.message);
        }
    }
    // WriteOutput may make a temporary file beside the output, and a signal during that write must
    // not leave it behind. Until this point there is nothing to remove, so this comes just before
    // the write.
    TidyUpOnSignals();
    // With no levels the size is 0, and the output is still made or replaced, as an empty file.
    WriteOutput(output, file.data(), file.size());
    // An empty level file is valid, but most likely not what was meant.
    if (file.empty())
        Warn(output == "-" ? "standard output" : output,
             "the texts hold no level, so the level file is empty (the viewer shows level 1 / 0 for it)");
    return EXIT_DONE;
}

} // namespace

int main(int argumentCount, char **arguments)
{
    // Must come before anything is opened. The system gives a new file the lowest free descriptor,
    // so with standard output closed at the start, a level file opened later could become
    // descriptor 1 and receive the program's output.
    HoldClosedStandardDescriptors();
    CommandLine line = ParseCommandLine(argumentCount - 1, arguments + 1);
    // Help and version are answered before the command is looked at, so they work without one and
    // next to an unknown one. When both are given, help wins.
    if (HasOption(line, "--help")) {
        std::fputs(HELP, stdout);
        std::printf("  %s\n", ManualCommand("duzazida-level").c_str());
        FinishStandardOutput();
        return EXIT_DONE;
    }
    if (HasOption(line, "--version")) {
        std::printf("%s %s\n", PROGRAM, DUZAZIDA_VERSION);
        FinishStandardOutput();
        return EXIT_DONE;
    }
    const std::string &command = line.command;
    if (command.empty())
        UsageError("no command given; the commands are dump, pack, info, tiles, render, atlas, find and diff");
    // These five take the whole command line and check their own operands, and their result is the
    // exit status, as with the 1 of find for nothing found. The operands of pack, dump and info
    // are checked here.
    if (command == "render") return RenderCommand(line);
    if (command == "find") return FindCommand(line);
    if (command == "diff") return DiffCommand(line);
    if (command == "tiles") return TilesCommand(line);
    if (command == "atlas") return AtlasCommand(line);
    if (command == "pack") {
        if (line.operands.empty()) UsageError("pack needs at least one text file");
        if (!HasOption(line, "--output")) UsageError("pack needs the level file to write, given with -o FILE");
        std::string output = OptionValue(line, "--output");
        // An option given with an empty value, as an unset shell variable makes it, is present and
        // so passes the test above.
        if (output.empty()) UsageError("the output file name is empty");
        return Pack(line.operands, output);
    }
    // The name is checked before the operands, so a mistyped command is told as such and not as a
    // wrong number of files.
    if (command != "dump" && command != "info") UsageError("unknown command '" + command + "'");
    if (line.operands.size() != 1) UsageError(command + " takes exactly one level file");
    // Only these two commands are left here, and exactly one operand is certain, so the index is
    // in range.
    return command == "dump" ? Dump(line, line.operands[0]) : Info(line.operands[0]);
}
