#include "tools/pictures/atlas_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "level/level.h"
#include "tools/level_codes.h"
#include "tools/output_file.h"
#include "tools/output_folder.h"
#include "tools/pictures/atlas_viewer.h"
#include "tools/pictures/encoding_pool.h"
#include "tools/pictures/level_pictures.h"
#include "tools/pictures/picture_files.h"
#include "tools/pictures/tile_chart.h"
#include "tools/progress.h"

namespace {

// Levels on one atlas page: a page of thumbnails that a browser shows
// without strain, and at most 164 pages for the largest level file.
constexpr int ATLAS_PAGE_LEVELS = 200;
// The pictures of a level: the playfield, the full screen in character
// set 1 and in character set 2, in this order.
constexpr int PICTURES_PER_LEVEL = 3;
constexpr const char *PICTURE_SUFFIXES[PICTURES_PER_LEVEL] = {".png", "-set1.png", "-set2.png"};
// The playfield's thumbnail, made at the size the page shows it: half the
// 576 x 368 pixels of the playfield.
constexpr int THUMBNAIL_WIDTH = 288;
constexpr int THUMBNAIL_HEIGHT = 184;
// The tile chart beside the pages, which they link to.
constexpr const char *TILE_CHART = "tiles.png";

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

std::string PictureName(int page, int number, int picture)
{
    return ImageFolder(page) + "/level-" + FiveDigits(number) + PICTURE_SUFFIXES[picture];
}

constexpr const char *ATLAS_STYLE = R"(<style>
body { background: #000; color: #aaa; font: 15px/1.4 sans-serif; margin: 1em; }
a { color: #5ff; }
h1 { color: #ff5; font-size: 1.4em; margin: 0; }
nav { margin: .6em 0; }
nav a, nav span { margin-right: .8em; }
main { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; width: 288px; }
figure img { display: block; border: 1px solid #555; }
figcaption { margin-top: .3em; }
.number { color: #fff; font-weight: bold; }
.missing { color: #f55; display: block; }
.pages a { display: inline-block; margin: 0 .6em .3em 0; }
.viewer { display: block; }
</style>
)";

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
        int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
        list += "<a href=\"" + PageName(page) + "\">" + std::to_string(first) + "&ndash;" + std::to_string(last) +
                "</a>";
    }
    return list + "</nav>\n";
}

// What an atlas with the viewer beside it needs to know for its links.
struct ViewerLinks {
    bool wanted;
    std::string file; // the level file's name, encoded for a URL
};

std::string PageHead(const std::string &title, int page, int pages, int levels, const ViewerLinks &viewer)
{
    int first = (page - 1) * ATLAS_PAGE_LEVELS + 1;
    int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           title + ": levels " + std::to_string(first) + " to " + std::to_string(last) + "</title>\n" + ATLAS_STYLE +
           "</head>\n<body>\n<header>\n<h1>" + title + "</h1>\n<p>" + std::to_string(levels) +
           (levels == 1 ? " level" : " levels") +
           "; each picture is the playfield as the viewer starts, and leads to the full screen "
           "in character set 1. Which tile each code is: <a href=\"" + TILE_CHART + "\">the tile chart</a>.</p>\n" +
           (viewer.wanted ? "<p>The links \"open in the viewer\" work once this folder is on a web server (any "
                            "static one); a browser does not let a page opened from disk read the level file.</p>\n"
                          : "") +
           Navigation(page, pages) + (page == 1 && pages > 1 ? PageList(pages, levels) : "") + "</header>\n<main>\n";
}

std::string LevelEntry(int page, int number, const ViewerLinks &viewer)
{
    std::string n = std::to_string(number);
    std::string entry = "<figure id=\"level-" + n + "\">\n<a href=\"" + PictureName(page, number, 1) +
                        "\"><img src=\"" + PictureName(page, number, 0) +
                        "\" width=\"" + std::to_string(THUMBNAIL_WIDTH) + "\" height=\"" +
                        std::to_string(THUMBNAIL_HEIGHT) + "\" alt=\"Level " + n +
                        "\"></a>\n<figcaption><span class=\"number\">Level " + n + "</span> full screen: <a href=\"" +
                        PictureName(page, number, 1) + "\">set 1</a>, <a href=\"" + PictureName(page, number, 2) +
                        "\">set 2</a>";
    if (viewer.wanted) {
        std::string link = "viewer/index.html?file=../" + viewer.file + "&amp;level=" + n;
        entry += "\n<span class=\"viewer\">open in the viewer: <a href=\"" + link + "\">set 1</a>, <a href=\"" + link +
                 "&amp;keys=2\">set 2</a></span>";
    }
    std::vector<std::uint8_t> record = ReadLevelRecord(static_cast<std::int16_t>(number - 1));
    std::string missing = WithoutEntryText(CountLevelCodes(record.data()));
    // The chart tells what a code without an entry is: the code itself,
    // blue on green, blinking, and a beep at every redraw.
    if (!missing.empty())
        entry += "\n<span class=\"missing\"><a href=\"" + std::string(TILE_CHART) +
                 "\" title=\"codes without an entry in the tile tables show as themselves, blue on green, "
                 "blinking, and beep at every redraw: see the tile chart\">" + missing + "</a></span>";
    return entry + "</figcaption>\n</figure>\n";
}

void WriteTileChart(const std::string &path)
{
    std::vector<std::uint8_t> png;
    std::string error;
    if (!PicturePng(TileChartPicture(), 1, &png, &error)) InputError("the tile chart picture: " + error);
    WriteFolderFile(path, png.data(), png.size());
}

// Every byte of the open level file, also those past the levels the
// viewer counts.
std::vector<std::uint8_t> ReadWholeLevelFile()
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(FileLength(levelFile)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = pread(fileno(levelFile), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) InputError("the level file could not be read again to copy it beside the atlas");
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

} // namespace

int AtlasCommand(const CommandLine &line)
{
    std::string output = OptionValue(line, "--output");
    if (line.operands.size() != 1) UsageError("atlas takes exactly one level file");
    if (!HasOption(line, "--output") || output.empty()) UsageError("atlas needs the folder to write, given with -o DIR");
    if (output == "-") UsageError("atlas writes a folder, not standard output");
    std::string file = line.operands[0];
    // The page is looked for first: without one, nothing is read or written.
    ViewerLinks viewer{HasOption(line, "--viewer"), EncodeUrlValue(BaseName(file))};
    std::string site;
    std::vector<std::string> siteFiles;
    if (viewer.wanted) {
        std::vector<std::string> lookedIn;
        site = FindWebViewer(&lookedIn);
        if (site.empty()) {
            std::string places;
            for (const std::string &place : lookedIn) places += (places.empty() ? "" : ", ") + place;
            InputError("--viewer needs the web viewer, which is not built: build it with scripts/web.sh in the "
                       "source tree, or install it (looked in " + places + ")");
        }
        siteFiles = WebViewerFiles(site);
    }
    OpenLevelsOrFail(file);
    std::string root = FolderPrefix(output);
    int levels = levelCount;
    int pages = (levels + ATLAS_PAGE_LEVELS - 1) / ATLAS_PAGE_LEVELS;

    // Every file the atlas writes, as named in the folder.
    std::vector<std::string> files;
    for (int page = 1; page <= pages; ++page) {
        files.push_back(PageName(page));
        for (int number = (page - 1) * ATLAS_PAGE_LEVELS + 1; number <= std::min(page * ATLAS_PAGE_LEVELS, levels);
             ++number)
            for (int picture = 0; picture < PICTURES_PER_LEVEL; ++picture)
                files.push_back(PictureName(page, number, picture));
    }
    files.push_back(TILE_CHART);
    // The level file beside the atlas, unless it is there already.
    std::string levelCopy = root + BaseName(file);
    if (viewer.wanted) {
        for (const std::string &name : files)
            if (name == BaseName(file) || name.starts_with(BaseName(file) + "/"))
                UsageError("the level file's name, " + BaseName(file) + ", is one that the atlas uses for its own "
                           "files; give the level file another name for --viewer");
        if (BaseName(file) == "viewer")
            UsageError("the level file's name, viewer, is the folder of the web viewer; give the level file "
                       "another name for --viewer");
        for (const std::string &siteFile : siteFiles) files.push_back("viewer/" + siteFile);
    }
    std::vector<std::string> paths;
    for (const std::string &name : files) paths.push_back(root + name);
    RefuseLevelFileAmong(paths, "atlas");
    bool copyLevels = viewer.wanted && !IsLevelFileItself(levelCopy);
    if (copyLevels) files.push_back(BaseName(file));

    PictureRequest request{Format::Png, false, 1, BaseName(file), ""};
    TidyUpOnSignals();
    // Written beside the folder, and moved into place once all is there.
    std::string staged = BeginFolderOutput(output, files);
    StartProgress(levels, PICTURES_PER_LEVEL, HasOption(line, "--quiet"));
    std::string title = EscapeHtml(BaseName(file));
    for (int page = 1; page <= pages; ++page) {
        int first = (page - 1) * ATLAS_PAGE_LEVELS + 1;
        int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
        std::vector<PictureJob> jobs;
        for (int number = first; number <= last; ++number) {
            std::int16_t index = static_cast<std::int16_t>(number - 1);
            SetViewOptions("");
            jobs.push_back({DrawLevelPicture(index, true), index, {}, {}, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT});
            jobs.push_back({DrawLevelPicture(index, false), index, {}, {}});
            SetViewOptions("2");
            jobs.push_back({DrawLevelPicture(index, false), index, {}, {}});
        }
        EncodeJobs(&jobs, request);
        for (std::size_t job = 0; job < jobs.size(); ++job) {
            const PictureJob &done = jobs[job];
            WriteFolderFile(staged + PictureName(page, done.index + 1, static_cast<int>(job % PICTURES_PER_LEVEL)),
                            done.bytes.data(), done.bytes.size());
        }
        std::string html = PageHead(title, page, pages, levels, viewer);
        for (int number = first; number <= last; ++number) html += LevelEntry(page, number, viewer);
        html += "</main>\n<footer>\n" + Navigation(page, pages) + "</footer>\n</body>\n</html>\n";
        WriteFolderFile(staged + PageName(page), html.data(), html.size());
        ShowProgress();
    }
    WriteTileChart(staged + TILE_CHART);
    if (viewer.wanted) CopyWebViewer(site, siteFiles, staged + "viewer");
    if (copyLevels) {
        std::vector<std::uint8_t> bytes = ReadWholeLevelFile();
        WriteFolderFile(staged + BaseName(file), bytes.data(), bytes.size());
    }
    FinishFolderOutput();
    FinishProgress();
    return EXIT_DONE;
}
