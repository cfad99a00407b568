/*
 * Runs the render and atlas commands, from their command-line words to the finished files. Both
 * split the words, check them, open the level file and then work in rounds: draw some levels on
 * the main thread, encode them on several threads, write the results. Drawing goes through global
 * level and screen state, so it stays on one thread, while each encoding job owns its cells and
 * its result. Errors end the process at once through the helpers that do not return, so code after
 * a check can rely on it. A folder of pictures is flushed to disk once, at the end.
 */
#include "tools/pictures/picture_commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "level/level.h"
#include "tools/pictures/level_pictures.h"
#include "tools/output_file.h"
#include "tools/pictures/picture_formats.h"

// The text starts with a line end, which the commands skip by printing from the second character.
const char *const PICTURE_COMMANDS_HELP = R"(
Pictures:
  duzazida-level render FILE -o OUT [--level N] [--keys KEYS] [--playfield]
                        [--format png|bin|ans|txt] [--scale N] [--plain]
  duzazida-level render FILE -o DIR --all [--format ...] [...]
  duzazida-level atlas FILE -o DIR
  render                the screen the viewer shows for level N (default 1)
                        after the view keys KEYS (b h x 1 2), as a VGA
                        picture (png), text-mode memory (bin), ANSI art
                        (ans) or UTF-8 text with colours (txt; - is
                        standard output); --all writes every level into DIR
  atlas                 a web page of every level in DIR, DIR/index.html
)";

namespace {

constexpr const char *PROGRAM = "duzazida-level";
// Status 1 stands for input that cannot be used and for files that cannot be read or written;
// status 2 stands for a wrong command line.
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr int MAX_SCALE = 4;
// Levels on one atlas page: a page of thumbnails that a browser shows
// without strain, and at most 164 pages for the largest level file.
constexpr int ATLAS_PAGE_LEVELS = 200;
// Levels drawn, then encoded together, then written, by render --all.
constexpr int BATCH_LEVELS = 64;

enum class Format { Png, Bin, Ans, Txt };

struct FormatName {
    Format format;
    const char *name;
};
// Each name serves as a --format value and as a file extension. The names must be in small
// letters, because ParseFormat lowers only the text it is given.
constexpr FormatName FORMATS[] = {
    {Format::Png, "png"}, {Format::Bin, "bin"}, {Format::Ans, "ans"}, {Format::Txt, "txt"}};

[[noreturn]] void UsageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(), PROGRAM);
    std::exit(EXIT_BAD_USAGE);
}

[[noreturn]] void InputError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str());
    std::exit(EXIT_BAD_INPUT);
}

// The error number is passed in rather than read from errno here, so a caller can save it before a
// further call changes it, as SyncFolder does.
[[noreturn]] void FileError(const std::string &name, int error)
{
    InputError(name + ": " + std::strerror(error));
}

// Leaves *format untouched when no name matches, so a caller's default survives a false result.
bool ParseFormat(std::string_view name, Format *format)
{
    for (const FormatName &known : FORMATS) {
        if (name.size() != std::strlen(known.name)) continue;
        bool same = true;
        // Setting bit 0x20 turns a capital into its small letter: 'P' (0x50) becomes 'p' (0x70),
        // so "PNG" matches "png".
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((name[i] | 0x20) != known.name[i]) same = false;
        if (same) {
            *format = known.format;
            return true;
        }
    }
    return false;
}

const char *FormatExtension(Format format)
{
    for (const FormatName &known : FORMATS)
        if (known.format == format) return known.name;
    return "";
}

// A whole number of at most nine digits with no sign, or -1.
int ParseCount(const std::string &text)
{
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow. Leading zeros are accepted ("007" gives 7), and 0 is a valid result that callers
    // must range-check themselves.
    if (text.empty() || text.size() > 9) return -1;
    int value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') return -1;
        value = value * 10 + (digit - '0');
    }
    return value;
}

// Command-line words: options with a value take it joined (--level=3) or
// as the next word; -o also takes it joined (-oOUT).
struct Arguments {
    std::vector<std::string> operands;
    // Kept in the order given, with repeats, so that a command can join repeated values or refuse
    // them.
    std::vector<std::pair<std::string, std::string>> options; // name, value
};

// Sorts the words into operands and options, accepting only the option names listed by the caller
// in their long form. An unknown option, a missing value or an unwanted one ends the program, so
// the result needs no further check of that kind.
Arguments SplitArguments(int count, char **words, const std::vector<std::string> &withValue,
                         const std::vector<std::string> &flags)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (int index = 0; index < count; ++index) {
        std::string word = words[index];
        // A lone "-" and an empty word count as operands, as does everything after "--", which
        // lets a file name begin with a dash.
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            parsed.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word, value;
        bool joined = false;
        if (word.starts_with("--") && word.find('=') != std::string::npos) {
            // The split is at the first '=', so a value may contain more of them: --output=a=b
            // gives "a=b". With nothing after the '=' the value is empty but still counts as
            // given.
            name = word.substr(0, word.find('='));
            value = word.substr(word.find('=') + 1);
            joined = true;
        } else if (word.starts_with("-o") && word.size() > 2 && word[1] != '-') {
            name = "-o";
            value = word.substr(2);
            joined = true;
        }
        // Short names become long ones before the lookup, so the lists and the commands deal with
        // one spelling only.
        if (name == "-o") name = "--output";
        if (name == "-h") name = "--help";
        bool takesValue = false, known = false;
        for (const std::string &option : withValue)
            if (option == name) takesValue = known = true;
        for (const std::string &flag : flags)
            if (flag == name) known = true;
        if (!known) UsageError("unknown option '" + word + "'");
        if (takesValue && !joined) {
            if (index + 1 == count) UsageError("option '" + word + "' needs a value");
            // The next word is taken whatever it looks like, so "-o -" names standard output and
            // "-o --all" names a file called "--all". Moving index on keeps the word from being
            // read again as an operand.
            value = words[++index];
        } else if (!takesValue && joined) {
            UsageError("option '" + name + "' takes no value");
        }
        parsed.options.push_back({name, value});
    }
    return parsed;
}

// Passes a string on to the function of the same name in output_file.h. The leading :: is needed,
// because inside this namespace the plain name finds this overload and hides the other.
void WriteWholeFile(const std::string &path, const std::string &text, bool durable)
{
    ::WriteWholeFile(path, text.data(), text.size(), durable);
}

// Makes the folder and those above it that are missing.
void MakeFolder(const std::string &path)
{
    // Tries each prefix that ends before a slash, then the whole path: "a/b/c" makes "a", "a/b"
    // and "a/b/c". Starting at 1 skips the empty prefix of an absolute path.
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        std::string part = path.substr(0, end);
        // A name that exists already is no error here, though it may belong to something other
        // than a folder; the stat below settles that for the full path, following links.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) FileError(part, errno);
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0) FileError(path, errno);
    if (!S_ISDIR(status.st_mode)) FileError(path, ENOTDIR);
}

// Flushes everything written into the folder's file system to the disk.
void SyncFolder(const std::string &path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) FileError(path, errno);
    if (syncfs(descriptor) != 0) {
        // Saved first, because close may change errno.
        int error = errno;
        close(descriptor);
        FileError(path, error);
    }
    close(descriptor);
}

std::string BaseName(const std::string &path)
{
    // "maps/a.lev" gives "a.lev"; a name without a slash is returned whole.
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The day the level file was last changed, CCYYMMDD (UTC): the same file
// gives the same ANSI file.
std::string FileDate()
{
    struct stat status;
    // Asks the open levelFile, so this must come after OpenOrFail. If the date cannot be had, time
    // 0 stands in and the result is 19700101.
    std::time_t when = fstat(fileno(levelFile), &status) == 0 ? status.st_mtime : 0;
    std::tm parts;
    gmtime_r(&when, &parts);
    char date[40];
    // tm_year counts from 1900 and tm_mon from 0. The buffer is larger than eight characters
    // because the widths in the format are minimums.
    std::snprintf(date, sizeof date, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return date;
}

// What all pictures of a run have in common. The encoding threads read it at the same time without
// a lock, so it must not change while they run.
struct PictureRequest {
    Format format;
    bool plain;
    int scale;
    std::string fileName; // the level file, for the SAUCE title
    std::string date;     // for the SAUCE record
};

// One picture to encode: the cells drawn, then the file's bytes, or the
// library's complaint.
struct PictureJob {
    CellPicture picture;
    // Counted from 0; titles, file names and messages add 1.
    std::int16_t index;
    std::string bytes;
    // Empty means success: EncodeJobs looks at nothing else to tell whether a job failed.
    std::string error;
};

// Touches only its own job and reads the request, which is what lets several threads run it side
// by side. The cases return one by one, so a new format needs a case of its own or its job ends
// with neither bytes nor an error.
void EncodeJob(PictureJob *job, const PictureRequest &request)
{
    switch (request.format) {
    case Format::Png: {
        std::vector<std::uint8_t> png;
        if (PicturePng(job->picture, request.scale, &png, &job->error)) job->bytes.assign(png.begin(), png.end());
        else if (job->error.empty()) job->error = "failed";
        return;
    }
    case Format::Bin: {
        std::vector<std::uint8_t> bytes = PictureBinary(job->picture);
        job->bytes.assign(bytes.begin(), bytes.end());
        return;
    }
    case Format::Ans:
        // The title reads like "Level 3 of a.lev"; PictureAnsi cuts it to 35 bytes, so a long file
        // name loses its end.
        job->bytes = PictureAnsi(
            job->picture, {"Level " + std::to_string(job->index + 1) + " of " + BaseName(request.fileName), request.date});
        return;
    case Format::Txt:
        job->bytes = PictureText(job->picture, !request.plain);
        return;
    }
}

// The threads that encode: the processors this process may run on, at most
// MAX_ENCODERS. A PNG takes libansilove milliseconds, a drawing of the
// viewer's Parts microseconds, so the encoding is what is shared out.
constexpr int MAX_ENCODERS = 4;

int EncoderCount()
{
    cpu_set_t set;
    // If the set of processors cannot be read, the work stays on one thread. The count includes
    // the calling thread.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp(CPU_COUNT(&set), 1, MAX_ENCODERS);
}

// Encodes every job, on this thread and the helpers; ends the program with
// the first complaint once all are done.
void EncodeJobs(std::vector<PictureJob> *jobs, const PictureRequest &request)
{
    // The one thing the threads write in common. Each next++ hands out a different index, so no
    // job is done twice, and a thread stops once its index is past the end.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < jobs->size();) EncodeJob(&(*jobs)[i], request);
    };
    std::vector<std::thread> helpers;
    // One less, because this thread works too: 4 processors and 64 jobs give 3 helpers, while a
    // single job gives none. With no jobs the result is -1 and the loop below starts nothing.
    int helpersWanted = std::min<int>(EncoderCount(), static_cast<int>(jobs->size())) - 1;
    for (int helper = 0; helper < helpersWanted; ++helper) helpers.emplace_back(work);
    work();
    // Joining makes the helpers' results visible here, and must come before next and work go out
    // of scope, since the helpers use both by reference.
    for (std::thread &helper : helpers) helper.join();
    // Checked in job order, so with several failures the lowest job is reported, however the
    // threads ran. Callers write only after this returns, so nothing of a failed batch reaches the
    // disk.
    for (const PictureJob &job : *jobs)
        if (!job.error.empty()) InputError("the picture could not be made: " + job.error);
}

void OpenOrFail(const std::string &name)
{
    // The pictures read the file's records in any order, as the viewer
    // does; a pipe cannot be read so.
    if (name == "-") UsageError("the level file must be named; pictures are not made from standard input");
    std::string message;
    if (!OpenLevelsForPictures(name.c_str(), &message)) InputError(message);
    // Callers can rely on at least one level from here on, so an atlas has at least one page.
    if (levelCount == 0) InputError(name + " holds no levels");
    // The viewer numbers levels in 16 bits and shows no more than its
    // count; the pictures are of the same levels, and the rest is said.
    std::int64_t records = FileLength(levelFile) / LEVEL_RECORD_SIZE;
    // The division drops an incomplete record at the end, so such a remainder alone brings no
    // warning.
    if (records > levelCount)
        std::fprintf(stderr, "%s: %s: warning: the file holds %lld levels; the viewer shows, and the pictures are "
                             "made of, only the first %d\n",
                     PROGRAM, name.c_str(), static_cast<long long>(records), static_cast<int>(levelCount));
}

// Padding keeps the files in level order when sorted by name: 7 gives "00007", which comes before
// "00010".
std::string FiveDigits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%05d", number);
    return text;
}

} // namespace

// Checks everything the words alone can tell before it opens the level file, and the level's range
// after that, once levelCount is known. The view is set before the first drawing, and nothing is
// written before all checks have passed.
int RenderCommand(int argumentCount, char **arguments)
{
    Arguments parsed = SplitArguments(argumentCount, arguments,
                                      {"--output", "--level", "--keys", "--format", "--scale"},
                                      {"--playfield", "--all", "--plain", "--help"});
    std::string output, keys, levelText, formatText, scaleText;
    bool haveOutput = false, haveLevel = false, haveFormat = false, haveScale = false;
    bool playfield = false, all = false, plain = false;
    for (const auto &[name, value] : parsed.options) {
        // Refuses a second value for an option that can have only one, instead of letting the last
        // one win.
        auto once = [&](bool *seen) {
            if (*seen) UsageError("option '" + name + "' given twice");
            *seen = true;
        };
        // Acts as soon as it is met, so --help also works without a level file. Errors found while
        // splitting the words, or in options before it, still come first.
        if (name == "--help") {
            std::fputs(PICTURE_COMMANDS_HELP + 1, stdout);
            // Flushing here brings out a failed write, which would otherwise go unnoticed behind
            // status 0.
            return std::fflush(stdout) == 0 ? 0 : EXIT_BAD_INPUT;
        }
        if (name == "--output") once(&haveOutput), output = value;
        if (name == "--level") once(&haveLevel), levelText = value;
        // Repeated keys add up in order: --keys b --keys 2 is the same as --keys b2.
        if (name == "--keys") keys += value;
        if (name == "--format") once(&haveFormat), formatText = value;
        if (name == "--scale") once(&haveScale), scaleText = value;
        if (name == "--playfield") playfield = true;
        if (name == "--all") all = true;
        if (name == "--plain") plain = true;
    }

    if (parsed.operands.size() != 1) UsageError("render takes exactly one level file");
    std::string file = parsed.operands[0];
    if (!haveOutput || output.empty()) UsageError("render needs the picture to write, given with -o OUT");
    if (char bad = FirstNonViewKey(keys))
        UsageError(std::string("'") + bad + "' is no view key; the view keys are b, h, x, 1 and 2");
    int level = 1;
    if (haveLevel) {
        if (all) UsageError("--level and --all exclude each other");
        level = ParseCount(levelText);
        // Only text that is no number is refused here. Level 0 passes and is caught by the range
        // test after the file is open.
        if (level < 0) UsageError("the level must be a whole number, not '" + levelText + "'");
    }
    int scale = 1;
    if (haveScale) {
        scale = ParseCount(scaleText);
        if (scale < 1 || scale > MAX_SCALE) UsageError("the scale must be 1, 2, 3 or 4, not '" + scaleText + "'");
    }
    // An explicit --format comes first, then "-" means text, then a single picture goes by its
    // extension. With --all the output is a folder, so its name is not consulted and png stays.
    Format format = Format::Png;
    if (haveFormat) {
        if (!ParseFormat(formatText, &format))
            UsageError("unknown format '" + formatText + "'; the formats are png, bin, ans and txt");
    } else if (output == "-") {
        format = Format::Txt;
    } else if (!all) {
        std::size_t dot = output.rfind('.');
        // A dot followed by a slash belongs to a folder: "out.d/picture" has no extension and is
        // refused, while "out.d/picture.ans" gives ans.
        std::string extension = dot == std::string::npos || output.find('/', dot) != std::string::npos
                                    ? std::string()
                                    : output.substr(dot + 1);
        if (!ParseFormat(extension, &format))
            UsageError("cannot tell the format of '" + output + "': name it .png, .bin, .ans or .txt, or give --format");
    }
    if (output == "-" && (all || format != Format::Txt)) UsageError("only the text form goes to standard output");
    // These two tests wait until the format is settled, since it may have come from the extension
    // or from "-".
    if (haveScale && format != Format::Png) UsageError("--scale is for png pictures only");
    if (plain && format != Format::Txt) UsageError("--plain is for the text form only");

    if (!all && output != "-") {
        struct stat picture, levels;
        // Device and inode numbers match even when the same file is reached by another path or a
        // link, which comparing names would miss. An output that does not exist yet fails the
        // first stat and passes.
        if (stat(output.c_str(), &picture) == 0 && S_ISREG(picture.st_mode) && stat(file.c_str(), &levels) == 0 &&
            picture.st_dev == levels.st_dev && picture.st_ino == levels.st_ino)
            UsageError("the output " + output + " is the level file " + file +
                       " itself; render would replace it with the picture");
    }

    OpenOrFail(file);
    if (!all && (level < 1 || level > levelCount))
        InputError("level " + std::to_string(level) + " is outside 1 to " + std::to_string(levelCount) + " of " + file);
    SetViewOptions(keys);
    PictureRequest request{format, plain, scale, file, FileDate()};
    RemoveTemporaryFileOnSignals();

    if (!all) {
        // The command line counts from 1, the drawing code from 0.
        std::int16_t index = static_cast<std::int16_t>(level - 1);
        std::vector<PictureJob> jobs = {{DrawLevelPicture(index, playfield), index, {}, {}}};
        EncodeJobs(&jobs, request);
        const std::string &bytes = jobs[0].bytes;
        if (output == "-") {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            // fwrite may only fill the buffer, so a full disk can show first at the flush; ferror
            // catches a write that failed earlier.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) FileError("standard output", errno);
            return 0;
        }
        // Flushed by itself, as no SyncFolder follows for a single picture.
        WriteWholeFile(output, bytes, true);
        return 0;
    }

    MakeFolder(output);
    std::string prefix = output + (output.ends_with('/') ? "" : "/") + "level-";
    std::string extension = std::string(".") + FormatExtension(format);
    // Batches bound how many pictures are held in memory at once: 150 levels are done as 64, 64
    // and 22. All drawing of a batch ends before its encoding starts.
    for (int first = 0; first < levelCount; first += BATCH_LEVELS) {
        std::vector<PictureJob> jobs;
        for (int index = first; index < std::min<int>(levelCount, first + BATCH_LEVELS); ++index)
            jobs.push_back({DrawLevelPicture(static_cast<std::int16_t>(index), playfield),
                            static_cast<std::int16_t>(index), {}, {}});
        EncodeJobs(&jobs, request);
        for (const PictureJob &job : jobs) WriteWholeFile(prefix + FiveDigits(job.index + 1) + extension, job.bytes, false);
    }
    // One flush for the whole folder rather than one per picture.
    SyncFolder(output);
    return 0;
}

namespace {

// Goes character by character, so the '&' of an inserted entity is not escaped again: "a<b" gives
// "a&lt;b". The result must not be passed through a second time.
std::string EscapeHtml(const std::string &text)
{
    std::string escaped;
    for (char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

// A relative link to a file the atlas writes: its names are made of
// letters, digits, '-' and '.', so they need no escaping.
std::string PageName(int page)
{
    // The first page is the one a browser opens for the folder. Its pictures still lie in
    // page-001, as ImageFolder makes no exception.
    if (page == 1) return "index.html";
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.html", page);
    return name;
}

std::string ImageFolder(int page)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d", page);
    return name;
}

// The 288 x 184 pixels are repeated in the img attributes that AtlasCommand writes, so the two
// must change together.
constexpr const char *ATLAS_STYLE = R"(<style>
body { background: #000; color: #aaa; font: 15px/1.4 sans-serif; margin: 1em; }
a { color: #5ff; }
h1 { color: #ff5; font-size: 1.4em; margin: 0; }
nav { margin: .6em 0; }
nav a, nav span { margin-right: .8em; }
main { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; width: 288px; }
figure img { display: block; width: 288px; height: 184px; border: 1px solid #555; }
figcaption { margin-top: .3em; }
.number { color: #fff; font-weight: bold; }
.missing { color: #f55; display: block; }
.pages a { display: inline-block; margin: 0 .6em .3em 0; }
</style>
)";

// Leaves out links that lead nowhere: the first page has no "first" or "previous", the last no
// "next" or "last", and a single page shows just its number.
std::string Navigation(int page, int pages)
{
    std::string nav = "<nav>";
    if (page > 1) {
        nav += "<a href=\"index.html\">first</a>";
        nav += "<a href=\"" + PageName(page - 1) + "\" rel=\"prev\">previous</a>";
    }
    nav += "<span>page " + std::to_string(page) + " of " + std::to_string(pages) + "</span>";
    if (page < pages) {
        nav += "<a href=\"" + PageName(page + 1) + "\" rel=\"next\">next</a>";
        nav += "<a href=\"" + PageName(pages) + "\">last</a>";
    }
    return nav + "</nav>\n";
}

// Every page of the atlas, on the first page only, so that the pages
// together grow with the number of levels.
std::string PageList(int pages, int levels)
{
    std::string list = "<nav class=\"pages\">";
    for (int page = 1; page <= pages; ++page) {
        int first = (page - 1) * ATLAS_PAGE_LEVELS + 1;
        // The last page may be short: 450 levels are listed as 1 to 200, 201 to 400 and 401 to
        // 450.
        int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
        list += "<a href=\"" + PageName(page) + "\">" + std::to_string(first) + "&ndash;" + std::to_string(last) +
                "</a>";
    }
    return list + "</nav>\n";
}

} // namespace

// Finishes one page before starting the next: draws its levels, encodes them, writes the pictures
// and then the page. That limits the pictures held at once to those of ATLAS_PAGE_LEVELS levels.
int AtlasCommand(int argumentCount, char **arguments)
{
    Arguments parsed = SplitArguments(argumentCount, arguments, {"--output"}, {"--help"});
    std::string output;
    bool haveOutput = false;
    for (const auto &[name, value] : parsed.options) {
        if (name == "--help") {
            std::fputs(PICTURE_COMMANDS_HELP + 1, stdout);
            return std::fflush(stdout) == 0 ? 0 : EXIT_BAD_INPUT;
        }
        // --output is the one option left at this point, since SplitArguments has refused unknown
        // names and --help has returned.
        if (haveOutput) UsageError("only one output folder may be named");
        output = value;
        haveOutput = true;
    }
    if (parsed.operands.size() != 1) UsageError("atlas takes exactly one level file");
    if (!haveOutput || output.empty()) UsageError("atlas needs the folder to write, given with -o DIR");
    if (output == "-") UsageError("atlas writes a folder, not standard output");
    std::string file = parsed.operands[0];
    OpenOrFail(file);
    // The date stays empty because only ANSI files carry one.
    PictureRequest request{Format::Png, false, 1, file, ""};
    RemoveTemporaryFileOnSignals();
    MakeFolder(output);
    std::string root = output + (output.ends_with('/') ? "" : "/");

    std::string title = EscapeHtml(BaseName(file));
    int levels = levelCount;
    // Rounds up: 400 levels give 599 / 200 = 2 pages, 401 give 600 / 200 = 3.
    int pages = (levels + ATLAS_PAGE_LEVELS - 1) / ATLAS_PAGE_LEVELS;
    for (int page = 1; page <= pages; ++page) {
        std::string folder = ImageFolder(page);
        MakeFolder(root + folder);
        int first = (page - 1) * ATLAS_PAGE_LEVELS + 1;
        int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
        std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                           title + ": levels " + std::to_string(first) + " to " + std::to_string(last) +
                           "</title>\n" + ATLAS_STYLE + "</head>\n<body>\n<header>\n<h1>" + title + "</h1>\n<p>" +
                           std::to_string(levels) + (levels == 1 ? " level" : " levels") +
                           "; each picture is the playfield as the viewer starts, and leads to the full screen "
                           "in character set 1.</p>\n" +
                           Navigation(page, pages) + (page == 1 && pages > 1 ? PageList(pages, levels) : "") +
                           "</header>\n<main>\n";
        // Per level: the playfield and the full screen at the start-up
        // options, then the full screen in character set 2.
        std::vector<PictureJob> jobs;
        for (int number = first; number <= last; ++number) {
            std::int16_t index = static_cast<std::int16_t>(number - 1);
            // Set again for every level, because the previous round left the options for character
            // set 2 in force.
            SetViewOptions("");
            jobs.push_back({DrawLevelPicture(index, true), index, {}, {}});
            jobs.push_back({DrawLevelPicture(index, false), index, {}, {}});
            SetViewOptions("2");
            jobs.push_back({DrawLevelPicture(index, false), index, {}, {}});
        }
        EncodeJobs(&jobs, request);
        for (std::size_t job = 0; job < jobs.size(); ++job) {
            static constexpr const char *SUFFIXES[] = {".png", "-set1.png", "-set2.png"};
            // Relies on the order in which the jobs were added: jobs 0, 1 and 2 are the first
            // level's thumbnail, set 1 and set 2, jobs 3 to 5 the second level's. A further
            // picture per level needs a new suffix and a new divisor.
            WriteWholeFile(root + folder + "/level-" + FiveDigits(jobs[job].index + 1) + SUFFIXES[job % 3],
                           jobs[job].bytes, false);
        }
        for (int number = first; number <= last; ++number) {
            std::int16_t index = static_cast<std::int16_t>(number - 1);
            // Without root, because the page itself lies in root and its links are relative to it.
            // That lets the whole folder be moved.
            std::string stem = folder + "/level-" + FiveDigits(number);

            std::string n = std::to_string(number);
            html += "<figure id=\"level-" + n + "\">\n<a href=\"" + stem + "-set1.png\"><img src=\"" + stem +
                    ".png\" width=\"288\" height=\"184\" alt=\"Level " + n + "\"></a>\n<figcaption><span "
                    "class=\"number\">Level " + n + "</span> full screen: <a href=\"" + stem +
                    "-set1.png\">set 1</a>, <a href=\"" + stem + "-set2.png\">set 2</a>";
            // The codes come from the level's record, not from the drawn cells. Both lists of the
            // result are used: the codes by name and the number of cells they fill.
            CodesWithoutTile missing = FindCodesWithoutTile(ReadLevelRecord(index));
            if (!missing.codes.empty()) {
                html += "\n<span class=\"missing\">without a tile:";
                for (int code : missing.codes) html += " " + std::to_string(code);
                html += " (" + std::to_string(missing.cells) + (missing.cells == 1 ? " cell" : " cells") + ")</span>";
            }
            html += "</figcaption>\n</figure>\n";
        }
        html += "</main>\n<footer>\n" + Navigation(page, pages) + "</footer>\n</body>\n</html>\n";
        // Written after its pictures, so a page that exists has its images beside it.
        WriteWholeFile(root + PageName(page), html, false);
    }
    SyncFolder(output);
    return 0;
}
