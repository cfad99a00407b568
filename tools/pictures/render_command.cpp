/*
 * Turns the command line of a render run into one picture or a folder of them. RenderCommand first
 * settles the options and the format and refuses combinations that clash, then loads the levels,
 * since the last checks need the level file and its level count. Only then does it set up tidying
 * on signals and start drawing. A single level is encoded in memory and written in one go, while
 * --all passes through WriteEveryLevel, which feeds drawn levels to the folder pictures one at a
 * time.
 */
#include "tools/pictures/render_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "level/level.h"
#include "level/level_number.h"
#include "tools/output_file.h"
#include "tools/output_folder.h"
#include "tools/pictures/encoding_pool.h"
#include "tools/pictures/folder_pictures.h"
#include "tools/pictures/level_pictures.h"
#include "tools/pictures/picture_files.h"
#include "tools/progress.h"

namespace {

constexpr int MAX_SCALE = 4;
// How often render --all looks whether the level file changed under it,
// in levels drawn.
constexpr int CHECKED_LEVELS = 64;

// The extension of a file name, after its last dot, or "".
std::string Extension(const std::string &name)
{
    // A slash after the last dot means the dot belongs to a folder's name: "out.d/level" gives "",
    // "out/level.png" gives "png".
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || name.find('/', dot) != std::string::npos ? std::string()
                                                                                : name.substr(dot + 1);
}

// Follows symbolic links, so a link to a folder counts as one; a path that does not exist gives
// false.
bool IsFolder(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void WriteEveryLevel(const std::string &output, Format format, bool playfield, bool quiet, const PictureRequest &request)
{
    std::string extension = std::string(".") + FormatExtension(format);
    // Names count from 1, as --level does: index 0 is named with the number 1.
    auto nameOf = [&](int index) { return "level-" + FiveDigits(index + 1) + extension; };
    std::vector<std::string> names, paths;
    for (int index = 0; index < levelCount; ++index) {
        names.push_back(nameOf(index));
        paths.push_back(FolderPrefix(output) + names.back());
    }
    RefuseLevelFileAmong(paths, "render");

    // Written beside the folder, and moved into place once all is there.
    BeginFolderOutput(output, names);
    StartProgress(levelCount, 1, quiet);
    StartFolderPictures(request);
    for (int index = 0; index < levelCount; ++index) {
        std::int16_t level = static_cast<std::int16_t>(index);
        AddFolderPicture({DrawLevelPicture(level, playfield), level, {}, {}}, names[static_cast<std::size_t>(index)]);
        // With 200 levels this looks after 64, 128 and 192; the call after the loop covers the
        // last 8.
        if ((index + 1) % CHECKED_LEVELS == 0) RefuseChangedLevelFile();
    }
    RefuseChangedLevelFile();
    // Must come before FinishFolderOutput, which puts the folder in place.
    FinishFolderPictures();
    FinishFolderOutput();
    FinishProgress();
}

} // namespace

int RenderCommand(const CommandLine &line)
{
    std::string output = OptionValue(line, "--output"), keys = OptionValue(line, "--keys");
    bool all = HasOption(line, "--all"), plain = HasOption(line, "--plain");
    // Kept apart from the value, so that a missing -o and an empty name get different messages.
    bool haveOutput = HasOption(line, "--output");
    if (line.operands.empty()) UsageError("render takes exactly one level file");
    if (!haveOutput) UsageError("render needs -o OUT: the picture to write, or the folder of --all");
    if (line.operands.size() != 1) UsageError("render takes exactly one level file");
    if (output.empty()) UsageError("the output name is empty");
    std::string file = line.operands[0];
    if (std::string fault = ViewKeysFault(keys); !fault.empty()) UsageError(fault);
    int level = 1;
    // The number as typed, kept for the message when the file has no such level.
    std::string levelText = "1";
    if (HasOption(line, "--level")) {
        if (all) UsageError("--level and --all exclude each other");
        levelText = OptionValue(line, "--level");
        if (!ParseLevelNumber(levelText, &level))
            UsageError(LevelNumberFault(levelText));
    }
    long long scale = 1;
    if (HasOption(line, "--scale")) {
        std::string text = OptionValue(line, "--scale");
        // The range check also makes the later cast of scale to int lossless.
        if (!ParseWholeNumber(text, &scale) || scale < 1 || scale > MAX_SCALE)
            UsageError("the scale must be 1, 2, 3 or 4, not '" + text + "'");
    }

    bool folder = IsFolder(output);
    Format format = Format::Png;
    // --format wins over the name: "-o a.ans --format png" writes a png. With --all and no
    // --format, png stays.
    if (HasOption(line, "--format")) {
        std::string text = OptionValue(line, "--format");
        if (!ParseFormat(text, &format))
            UsageError("unknown format '" + text + "'; the formats are png, bin, ans and txt");
    } else if (output == "-") {
        format = Format::Txt;
    } else if (!all) {
        // An existing folder skips this test, so that the clearer message about --all below is the
        // one shown.
        if (!folder && !ParseFormat(Extension(output), &format))
            UsageError("cannot tell the format of '" + output + "': name it .png, .bin, .ans or .txt, or give --format");
    }
    // Only whether the parse succeeds matters; the value is not used.
    Format named;
    if (all && !folder && ParseFormat(Extension(output), &named))
        UsageError("--all writes a folder, and '" + output + "' is named like a picture; name a folder");
    if (!all && folder) UsageError("'" + output + "' is a folder; --all writes every level into a folder");
    if (output == "-" && (all || format != Format::Txt)) UsageError("only the text form goes to standard output");
    // Tests that the option was given, not its value: even --scale 1 is refused for text.
    if (HasOption(line, "--scale") && format != Format::Png) UsageError("--scale is for png pictures only");
    if (plain && format != Format::Txt) UsageError("--plain is for the text form only");
    if (!all && format != Format::Txt && IsTerminal(output))
        UsageError(output + " is a terminal, and the " + FormatExtension(format) +
                   " form is bytes for a file; write it to a file, or show the text form with -o -");

    OpenLevelsOrFail(file);
    if (output == "-" && StandardOutputIs(file))
        UsageError("standard output is the level file " + file + " itself; render would write the picture into it");
    // With --all, WriteEveryLevel makes the like check on each picture's path instead.
    if (!all && IsLevelFileItself(output))
        UsageError("the output " + output + " is the level file " + file +
                   " itself; render would replace it with the picture");
    if (!all && !LevelInFile(level, levelCount))
        NoSuchLevel(levelText, file, levelCount);
    SetViewOptions(keys);
    PictureRequest request{format, plain, static_cast<int>(scale), BaseName(file), LevelFileDate()};
    TidyUpOnSignals();

    if (all) {
        WriteEveryLevel(output, format, HasOption(line, "--playfield"), HasOption(line, "--quiet"), request);
        return EXIT_DONE;
    }
    std::int16_t index = static_cast<std::int16_t>(level - 1);
    std::vector<PictureJob> jobs = {{DrawLevelPicture(index, HasOption(line, "--playfield")), index, {}, {}}};
    EncodeJobs(&jobs, request);
    // A reference into jobs, which must stay alive and unchanged until the write is done.
    const std::string &bytes = jobs[0].bytes;
    WriteOutput(output, bytes.data(), bytes.size());
    return EXIT_DONE;
}
