// The text of an atlas: its HTML pages (thumbnails, numbers, links to the
// full screens and, for a pack's site, into the web viewer), the names of
// its files, and the pack.js that tells the viewer beside it which level
// file it shows and where the gallery's pages are.
#pragma once

#include <string>

// Levels on one atlas page: a page of thumbnails that a browser shows
// without strain, and at most 164 pages for the largest level file.
constexpr int ATLAS_PAGE_LEVELS = 200;
// The pictures of a level: the playfield, the full screen in character
// set 1 and in character set 2, in this order.
constexpr int PICTURES_PER_LEVEL = 3;
// The playfield's thumbnail, made at the size the page shows it: half the
// 576 x 368 pixels of the playfield.
constexpr int THUMBNAIL_WIDTH = 288;
constexpr int THUMBNAIL_HEIGHT = 184;
// The tile chart beside the pages, which they link to.
constexpr const char *TILE_CHART = "tiles.png";

// The atlas's own file names: letters, digits, '-' and '.', which need
// no escaping in a link.
std::string PageName(int page);
std::string ImageFolder(int page);
std::string PictureName(int page, int number, int picture);

// What an atlas with the viewer beside it needs to know for its links.
struct ViewerLinks {
    bool wanted;
    std::string file; // the level file's name, as bytes
};

// A name as HTML text in UTF-8 (a byte that is no character as U+FFFD).
std::string EscapeHtml(const std::string &name);

// The page up to its first level (title: the level file's name, escaped
// for HTML), one level's entry, and the rest of the page.
std::string PageHead(const std::string &title, int page, int pages, int levels, const ViewerLinks &viewer);
std::string LevelEntry(int page, int number, const ViewerLinks &viewer);
std::string PageFoot(int page, int pages);

// The level file's name as a link from the viewer's folder to the file
// beside the atlas: "../" and the name as one path segment.
std::string LevelFileReference(const std::string &name);

// viewer/pack.js of a pack's site of that many levels.
std::string PackScript(const std::string &name, int levels);
