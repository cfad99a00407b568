/*
 * Builds the HTML and script text that join separate packs into one site, and the names their
 * links depend on. PackFolderName and ServedLevelFileName choose a pack's names; once these are
 * stored in its CollectionPack, PlaceLink, FrontPage and CollectionPackScript read them from
 * there. The functions keep no state and write no files: each returns its text to the caller.
 * Links are relative, so each text fits only the folder depth it is made for: the front page at
 * the root, pack pages one level down, the viewer's script two levels down.
 */
#include "tools/pictures/collection_pages.h"

#include <cstdio>

#include "console/utf8.h"
#include "tools/content_hash.h"
#include "tools/pictures/atlas_pages.h"
#include "tools/pictures/atlas_viewer.h"
#include "tools/pictures/picture_files.h"

namespace {

// Places named in a level's note; the rest are counted.
constexpr std::size_t NAMED_PLACES = 8;

// The media rule applies as soon as one pointing device is coarse, such as a finger, and makes
// links at least 44 pixels high so that they can be hit.
constexpr const char *FRONT_STYLE = R"(<style>
body { background: #000; color: #aaa; font: 15px/1.4 sans-serif; margin: 1em; }
a { color: #5ff; }
h1 { color: #ff5; font-size: 1.4em; margin: 0; }
main { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; width: 288px; }
figure img { display: block; border: 1px solid #555; max-width: 100%; height: auto; }
figcaption { margin-top: .3em; overflow-wrap: anywhere; }
.name { color: #fff; font-weight: bold; font-size: 1.1em; }
@media (pointer: coarse), (any-pointer: coarse) {
  header a, figcaption a { display: inline-flex; align-items: center; min-height: 44px; }
}
</style>
)";

} // namespace

bool ServedAsItStands(const std::string &name)
{
    if (name.empty() || name[0] == '.') return false;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(name.data());
    for (std::size_t at = 0; at < name.size();) {
        Utf8Decoded decoded = DecodeUtf8(bytes + at, name.size() - at);
        // A single broken UTF-8 sequence, control character or DEL is enough to refuse the whole
        // name.
        if (decoded.status != Utf8Status::Whole || decoded.character < 0x20 || decoded.character == 0x7F) return false;
        at += decoded.consumed;
    }
    return true;
}

namespace {

// Below 1 MiB the size is rounded up to whole KiB, so 1 byte shows as "1 KiB" and 2049 bytes as "3
// KiB". From there on it has one decimal: 1572864 bytes show as "1.5 MiB".
std::string Size(std::int64_t bytes)
{
    char text[32];
    if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%lld KiB", static_cast<long long>((bytes + 1023) / 1024));
    else std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Only exactly 1 takes the first form; 0 takes the second. The forms may carry a verb, as "level
// is" and "levels are" do on the front page.
std::string Count(long long count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// Makes a readable part from the file name and adds a hash that tells equal names apart. For "My
// Pack (2).lvl" the readable part is "my-pack-2". The result is at most 32 + 1 + 12 = 45
// characters, and since it holds only letters, digits and '-', it can stand in links and ids
// without escaping.
std::string PackFolderName(const std::string &path, const std::string &name)
{
    std::string base = BaseName(name), folder;
    std::size_t dot = base.rfind('.');
    // A dot at the very start is no extension: ".lvl" keeps its letters and becomes "lvl".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    for (char c : base) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A run of other bytes gives a single '-', and none at the start. The bytes of characters
        // beyond ASCII count as other bytes too.
        if (plain) folder += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else if (!folder.empty() && folder.back() != '-') folder += '-';
        if (folder.size() >= 32) break;
    }
    while (!folder.empty() && folder.back() == '-') folder.pop_back();
    // Reached when the name has no ASCII letter or digit at all.
    if (folder.empty()) folder = "pack";
    // The path is hashed, not the name, so two files called alike in different folders get
    // different folders here.
    return folder + "-" + DigestHex(HashBytes(path.data(), path.size())).substr(0, 12);
}

std::string ServedLevelFileName(const std::string &name)
{
    std::string base = BaseName(name);
    // These names are taken by other entries of the pack's folder, and a level file so named would
    // collide with them. The prefix test is broad on purpose of that rule: "page-old.lvl" is
    // served as "levels.lvl" too.
    bool own = base == "index.html" || base == "viewer" || base == TILE_CHART || base.starts_with("page-");
    return ServedAsItStands(base) && !own ? base : SERVED_LEVEL_FILE;
}

std::string PlaceLink(const CollectionPack &pack, int number)
{
    // Levels count from 1, hence the shift before dividing: at 200 levels a page, level 200 is on
    // page 1 and level 201 on page 2.
    int page = (number - 1) / ATLAS_PAGE_LEVELS + 1;
    return "../" + pack.folder + "/" + PageName(page) + "#level-" + std::to_string(number);
}

std::string AlsoInNote(const std::vector<CollectionPack> &packs, const std::vector<LevelPlace> &places,
                       const LevelPlace &self)
{
    // The list of places includes the level itself, so a single place means it appears nowhere
    // else.
    if (places.size() < 2) return "";
    std::string note = "\n<span class=\"also\">the same level also in: ";
    std::size_t named = 0, others = 0;
    for (const LevelPlace &place : places) {
        // The level's own place is passed over before anything is counted. With 11 places there
        // are 10 others: 8 become links and the note ends with "and 2 others".
        if (place.pack == self.pack && place.number == self.number) continue;
        if (named == NAMED_PLACES) {
            ++others;
            continue;
        }
        const CollectionPack &pack = packs[static_cast<std::size_t>(place.pack)];
        note += std::string(named > 0 ? ", " : "") + "<a href=\"" + PlaceLink(pack, place.number) + "\">" +
                EscapeHtml(pack.name) + " level " + std::to_string(place.number) + "</a>";
        ++named;
    }
    if (others > 0) note += " and " + Count(static_cast<long long>(others), "other", "others");
    return note + "</span>";
}

// The links climb one folder, so they hold only on pages that lie directly in a pack's folder.
std::string CollectionBackLink()
{
    return "<nav class=\"collection\"><a href=\"../index.html\">all packs of the collection</a> "
           "<a href=\"../search.html\">search</a></nav>\n";
}

std::string FrontPage(const std::vector<CollectionPack> &packs, long long levels, long long sharedLevels,
                      long long sharedGrids)
{
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>A collection of " + Count(static_cast<long long>(packs.size()), "pack", "packs") +
                       "</title>\n" + FRONT_STYLE + "</head>\n<body>\n<header>\n<h1>A collection of " +
                       Count(static_cast<long long>(packs.size()), "pack", "packs") + "</h1>\n<p>" +
                       Count(levels, "level", "levels") + " in all; " +
                       Count(sharedLevels, "level is", "levels are") + " the same as another elsewhere (" +
                       Count(sharedGrids, "level", "different levels") +
                       " appearing more than once). <a href=\"search.html\">Search</a> the packs by name or the "
                       "levels by what they hold.</p>\n</header>\n<main>\n";
    for (const CollectionPack &pack : packs) {
        // The escaped name serves both as text and inside the alt attribute. The folder goes in
        // unescaped, which relies on it coming from PackFolderName.
        std::string name = EscapeHtml(pack.name);
        // The picture is that of level 1, so a pack needs at least one level for it to exist. The
        // link to the level file uses the served name, while the download attribute gives the
        // visitor the file's own name back.
        html += "<figure id=\"" + pack.folder + "\">\n<a href=\"" + pack.folder + "/index.html\"><img src=\"" +
                pack.folder + "/" + PictureName(1, 1, 0) + "\" width=\"" + std::to_string(THUMBNAIL_WIDTH) +
                "\" height=\"" + std::to_string(THUMBNAIL_HEIGHT) + "\" loading=\"lazy\" alt=\"" + name +
                ", level 1\"></a>\n<figcaption><a class=\"name\" href=\"" + pack.folder + "/index.html\">" + name +
                "</a><br>" + Count(pack.levels, "level", "levels") + ", " + Size(pack.bytes) + ", <a href=\"" +
                pack.folder + "/" + EncodeUrlValue(pack.levelFile) + "\" download=\"" + EscapeHtml(BaseName(pack.name)) +
                "\">the level file</a></figcaption>\n</figure>\n";
    }
    return html + "</main>\n</body>\n</html>\n";
}

// Copies whole characters as they are and escapes those that would end the string or the script
// around it. The loop moves on by what the decoder consumed, after a broken sequence as well.
std::string ScriptText(const std::string &text)
{
    std::string quoted = "\"";
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        Utf8Decoded decoded = DecodeUtf8(bytes + at, text.size() - at);
        if (decoded.status != Utf8Status::Whole) {
            quoted += "\\ufffd";
        } else if (decoded.character == '"' || decoded.character == '\\') {
            quoted += '\\';
            // The '<' is escaped so that a name holding "</script>" cannot close a script element.
            // U+2028 and U+2029 count as line ends in older JavaScript and would break the
            // literal.
            quoted += static_cast<char>(decoded.character);
        } else if (decoded.character < 0x20 || decoded.character == '<' || decoded.character == 0x7F ||
                   decoded.character == 0x2028 || decoded.character == 0x2029) {
            // The characters that get here are at most U+2029, so four digits are enough: six
            // characters and the closing zero fit in the eight bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(decoded.character));
            quoted += escape;
        } else {
            quoted.append(text, at, decoded.consumed);
        }
        at += decoded.consumed;
    }
    return quoted + "\"";
}

std::string CollectionPackScript(const CollectionPack &pack)
{
    int pages = (pack.levels + ATLAS_PAGE_LEVELS - 1) / ATLAS_PAGE_LEVELS;
    std::string list;
    // The script lies in the viewer folder inside the pack's folder, so the pages are one step up.
    for (int page = 1; page <= pages; ++page) list += std::string(page > 1 ? ", " : "") + "\"../" + PageName(page) + "\"";
    return "// The pack of this site, written by duzazida-level atlas --viewer.\n"
           "window.duzazidaPack = {\n  name: " + ScriptText(BaseName(pack.name)) + ",\n  file: " +
           ScriptText(LevelFileReference(pack.levelFile)) + ",\n  levelsPerPage: " + std::to_string(ATLAS_PAGE_LEVELS) +
           ",\n  pages: [" + list + "],\n};\n";
}
