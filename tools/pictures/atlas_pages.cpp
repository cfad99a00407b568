/*
 * Builds the text of the atlas in memory: HTML pages, file names and the viewer's pack script;
 * nothing here writes a file. A page is PageHead, a LevelEntry for each of its levels and
 * PageFoot, joined by the caller in that order, since the head opens the main element and the foot
 * closes it. Names are encoded by where they land: as HTML, as a script string or as part of a
 * URL. The page arithmetic rests on ATLAS_PAGE_LEVELS throughout.
 */
#include "tools/pictures/atlas_pages.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "console/utf8.h"
#include "tools/level_codes.h"
#include "tools/pictures/atlas_viewer.h"
#include "tools/pictures/level_pictures.h"
#include "tools/pictures/picture_files.h"

namespace {

// Indexed by the picture's number, so the order is fixed: 0 the thumbnail, 1 and 2 the full
// screens in sets 1 and 2.
constexpr const char *PICTURE_SUFFIXES[PICTURES_PER_LEVEL] = {".png", "-set1.png", "-set2.png"};

// Phones: one column of thumbnails (two where they fit), and links and
// fields a finger can hit (44 CSS pixels).
constexpr const char *ATLAS_STYLE = R"(<style>
body { background: #000; color: #aaa; font: 15px/1.4 sans-serif; margin: 1em; }
a { color: #5ff; }
h1 { color: #ff5; font-size: 1.4em; margin: 0; overflow-wrap: anywhere; }
nav { margin: .6em 0; }
nav a, nav span { margin-right: .8em; }
main { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; width: 288px; }
figure:target { outline: 3px solid #ff5; outline-offset: 3px; }
figure img { display: block; border: 1px solid #555; }
figcaption { margin-top: .3em; }
.number { color: #fff; font-weight: bold; font-size: 1.1em; }
.unknown { color: #f55; display: block; }
.pages a { display: inline-block; margin: 0 .6em .3em 0; }
.viewer { display: block; }
.go { margin: .6em 0; display: flex; gap: .5em; align-items: center; }
.go input { width: 6em; font: inherit; }
.go button { font: inherit; }
@media (pointer: coarse), (any-pointer: coarse) {
  header a, nav a, figcaption a { display: inline-flex; align-items: center; justify-content: center;
    min-width: 44px; min-height: 44px; box-sizing: border-box; }
  .go input, .go button { min-height: 44px; min-width: 44px; }
}
</style>
)";

// The first page gets no backward links and the last no forward ones, so no link leads to a page
// outside the atlas; an atlas of one page shows just "page 1 of 1".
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
        // The last page may be short: with 450 levels, page 3 starts at 2 * 200 + 1 = 401 and ends
        // at min(600, 450) = 450.
        int first = (page - 1) * ATLAS_PAGE_LEVELS + 1;
        int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
        list += "<a href=\"" + PageName(page) + "\">" + std::to_string(first) + "&ndash;" + std::to_string(last) +
                "</a>";
    }
    return list + "</nav>\n";
}

// "Go to level N": to the page that holds it, the level marked. A
// script; without one the field stays hidden. The same script shows the
// note for a page opened from disk.
std::string GoToLevel(int levels, bool viewer)
{
    // The script works out the page's file itself and has to agree with PageName: level 200 gives
    // ceil(200 / 200) = 1, so index.html, and level 201 gives 2, so page-002.html. Its slice(-3)
    // matches PageName up to page 999. The disk-note line is added only with a viewer, because
    // PageHead writes that element under the same condition and the script would fail without it.
    std::string page = std::to_string(ATLAS_PAGE_LEVELS);
    return "<form class=\"go\" id=\"go\" hidden><label for=\"go-level\">Go to level</label> "
           "<input id=\"go-level\" type=\"number\" inputmode=\"numeric\" min=\"1\" max=\"" +
           std::to_string(levels) +
           "\" step=\"1\" required> <button type=\"submit\">Go</button></form>\n"
           "<script>\n(function () {\n"
           "  var form = document.getElementById('go');\n"
           "  form.hidden = false;\n"
           "  form.addEventListener('submit', function (event) {\n"
           "    event.preventDefault();\n"
           "    var level = Number(document.getElementById('go-level').value);\n"
           "    var page = Math.ceil(level / " + page + ");\n"
           "    location.href = (page === 1 ? 'index.html' : 'page-' + ('00' + page).slice(-3) + '.html') + "
           "'#level-' + level;\n"
           "  });\n" +
           (viewer ? "  if (location.protocol === 'file:') document.getElementById('disk-note').hidden = false;\n" : "") +
           "})();\n</script>\n";
}

// What the codes without a tile entry mean to someone looking at the
// level, with the codes themselves in the title.
std::string UnknownCodes(const LevelCodes &codes)
{
    // A level whose codes all have entries gets no note. The count shown is of cells, not of
    // distinct codes.
    if (codes.withoutEntry.empty()) return "";
    std::string cells = std::to_string(codes.cellsWithoutEntry) + (codes.cellsWithoutEntry == 1 ? " cell" : " cells");
    return "<span class=\"unknown\" title=\"" + WithoutEntryText(codes) + "\">" + cells +
           " with codes the game's tables do not know: drawn blinking, with a beep (see <a href=\"" + TILE_CHART +
           "\">the tile chart</a>)</span>";
}

// A name as UTF-8 text, for pages declared UTF-8: bytes that are no
// character become U+FFFD, as a browser shows them.
std::string AsUtf8(const std::string &name)
{
    std::string text;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(name.data());
    // The loop moves on only by what the decoder consumed, so that has to be at least one byte
    // even for a broken sequence.
    for (std::size_t at = 0; at < name.size();) {
        Utf8Decoded decoded = DecodeUtf8(bytes + at, name.size() - at);
        if (decoded.status == Utf8Status::Whole) text.append(name, at, decoded.consumed);
        else text += "\xEF\xBF\xBD";
        at += decoded.consumed;
    }
    return text;
}

// Text as a JavaScript string literal: quotes, backslashes, controls and
// '<' escaped, other characters as they are.
std::string ScriptString(const std::string &name)
{
    std::string text = AsUtf8(name);
    std::string quoted = "\"";
    for (unsigned char byte : text) {
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == '<' || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += static_cast<char>(byte);
        }
    }
    return quoted + "\"";
}

} // namespace

// Going byte by byte works because the bytes of a multi-byte UTF-8 character are all 0x80 or above
// and match no case. Both kinds of quote are replaced, so the result also fits inside an
// attribute. A name goes through here once; a second pass would escape the & of the first.
std::string EscapeHtml(const std::string &name)
{
    std::string escaped;
    for (char character : AsUtf8(name)) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

// The first page is index.html, the name web servers commonly show for a bare folder; page 12 is
// page-012.html. ImageFolder makes no such exception, so the pictures of page 1 lie in page-001.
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

// The picture number is not checked and has to be from 0 to 2. For page 2, picture 1, the name
// starts with page-002/level- and ends with -set1.png.
std::string PictureName(int page, int number, int picture)
{
    return ImageFolder(page) + "/level-" + FiveDigits(number) + PICTURE_SUFFIXES[picture];
}

// A slash would be encoded too, which keeps the name one segment; my pack.lvl gives
// ../my%20pack.lvl.
std::string LevelFileReference(const std::string &name)
{
    return "../" + EncodeUrlValue(name);
}

// The title goes into the page as it is, twice, so the caller has to pass it through EscapeHtml
// first. The list of pages appears only on page 1, and only when there is a second page.
std::string PageHead(const std::string &title, int page, int pages, int levels, const ViewerLinks &viewer)
{
    int first = (page - 1) * ATLAS_PAGE_LEVELS + 1;
    int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           title + ": levels " + std::to_string(first) + " to " + std::to_string(last) + "</title>\n" + ATLAS_STYLE +
           // The viewer's icon beside it, so that a browser asks for no other.
           (viewer.wanted ? "<link rel=\"icon\" href=\"viewer/icon-192.png\">\n" : "") +
           "</head>\n<body>\n<header>\n<h1>" + title + "</h1>\n<p>" + std::to_string(levels) +
           (levels == 1 ? " level" : " levels") +
           "; each picture is the playfield as the viewer starts, and leads to the full screen "
           "in character set 1. Which tile each code is: <a href=\"" + TILE_CHART + "\">the tile chart</a>.</p>\n" +
           (viewer.wanted ? "<p id=\"disk-note\" hidden>The links \"open in the viewer\" work once this folder is on "
                            "a web server (any static one); a browser does not let a page opened from disk read the "
                            "level file.</p>\n"
                          : "") +
           Navigation(page, pages) + (page == 1 && pages > 1 ? PageList(pages, levels) : "") +
           GoToLevel(levels, viewer.wanted) + "</header>\n<main>\n";
}

// The page has to be the one that holds the level, since the picture paths are built from it
// without a check. The figure's id is the target of the #level-N links that GoToLevel's script
// makes.
std::string LevelEntry(int page, int number, const ViewerLinks &viewer)
{
    std::string n = std::to_string(number);
    std::string entry = "<figure id=\"level-" + n + "\">\n<a href=\"" + PictureName(page, number, 1) +
                        "\"><img src=\"" + PictureName(page, number, 0) +
                        "\" width=\"" + std::to_string(THUMBNAIL_WIDTH) + "\" height=\"" +
                        std::to_string(THUMBNAIL_HEIGHT) + "\" alt=\"Level " + n +
                        "\"></a>\n<figcaption><span class=\"number\">Level " + n + "</span> full screen: <a href=\"" +
                        PictureName(page, number, 1) + "\" aria-label=\"Level " + n + " full screen, set 1\">set 1</a>, <a href=\"" +
                        PictureName(page, number, 2) + "\" aria-label=\"Level " + n + " full screen, set 2\">set 2</a>";
    // The name is encoded twice: my pack.lvl becomes my%20pack.lvl, then my%2520pack.lvl. Decoding
    // the query value gives ../my%20pack.lvl, the same reference that LevelFileReference makes.
    // With a single encoding, a name holding # or % would resolve to another file.
    if (viewer.wanted) {
        // The page resolves its file value as a reference: the name is
        // one path segment of it, and that reference a query value.
        std::string link = "viewer/index.html?file=../" + EncodeUrlValue(EncodeUrlValue(viewer.file)) +
                           "&amp;level=" + n;
        entry += "\n<span class=\"viewer\">open in the viewer: <a href=\"" + link + "\" aria-label=\"Level " + n +
                 " in the viewer, set 1\">set 1</a>, <a href=\"" + link + "&amp;keys=2\" aria-label=\"Level " + n +
                 " in the viewer, set 2\">set 2</a></span>";
    }
    // Levels count from 1 on the page and from 0 in the file, so level 1 reads record 0.
    std::vector<std::uint8_t> record = ReadLevelRecord(static_cast<std::int16_t>(number - 1));
    entry += UnknownCodes(CountLevelCodes(record.data()));
    return entry + "</figcaption>\n</figure>\n";
}

std::string PageFoot(int page, int pages)
{
    return "</main>\n<footer>\n" + Navigation(page, pages) + "</footer>\n</body>\n</html>\n";
}

// The script lies in the viewer's folder, hence the ../ before each page: 401 levels give
// ../index.html, ../page-002.html and ../page-003.html. The name goes in plain and the file as an
// encoded reference, both through ScriptString, so that a quote in a name cannot end the string.
std::string PackScript(const std::string &name, int levels)
{
    int pages = (levels + ATLAS_PAGE_LEVELS - 1) / ATLAS_PAGE_LEVELS;
    std::string list;
    for (int page = 1; page <= pages; ++page) list += std::string(page > 1 ? ", " : "") + "\"../" + PageName(page) + "\"";
    return "// The pack of this site, written by duzazida-level atlas --viewer.\n"
           "window.duzazidaPack = {\n  name: " + ScriptString(name) + ",\n  file: " +
           ScriptString(LevelFileReference(name)) + ",\n  levelsPerPage: " + std::to_string(ATLAS_PAGE_LEVELS) +
           ",\n  pages: [" + list + "],\n};\n";
}
