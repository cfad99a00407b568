// The pages a collection's atlas adds to those of each pack: the front
// page of every pack, the notes that tie a level to the other places it
// appears, and the names under which a pack's files are served.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One pack of a collection, as its pages show it.
struct CollectionPack {
    std::string path;      // as read
    std::string name;      // as shown: the path within its folder, as bytes
    std::string folder;    // its folder in the site: letters, digits and '-'
    std::string levelFile; // its level file's name in its folder, one every server serves
    int levels;            // as the viewer counts them
    std::int64_t bytes;    // the file's length
};

// A place a level appears: pack index and level number from 1.
struct LevelPlace {
    int pack;
    int number;
};

// The folder a pack's pages go in: its file name in letters, digits and
// '-', then 12 digits of the hash of its path, unique in the collection.
std::string PackFolderName(const std::string &path, const std::string &name);

// Whether every static server serves a file of this name, its path
// escaped as a link escapes it: UTF-8 text without controls, not first a
// dot (a server that decodes the path as UTF-8 cannot find a name that is
// not, as python3 -m http.server cannot).
bool ServedAsItStands(const std::string &name);

// The file name the level file is kept under in the site: its own when
// every server serves it as it stands and it is none of the atlas's own
// names, else "levels.lvl".
inline constexpr const char *SERVED_LEVEL_FILE = "levels.lvl";
std::string ServedLevelFileName(const std::string &name);

// The link from one pack's folder to a level's place in another's pages.
std::string PlaceLink(const CollectionPack &pack, int number);

// "Also in": the other places of a level, at most a few named, for the
// caption of its entry.
std::string AlsoInNote(const std::vector<CollectionPack> &packs, const std::vector<LevelPlace> &places,
                       const LevelPlace &self);

// The link back to the front page, for the top of a pack's pages.
std::string CollectionBackLink();

// The front page: every pack with its first level's thumbnail, its
// number of levels and its size, and how many levels are shared.
std::string FrontPage(const std::vector<CollectionPack> &packs, long long levels, long long sharedLevels,
                      long long sharedGrids);

// Text as a JavaScript (and JSON) string literal, in UTF-8 (a byte that
// is no character as U+FFFD).
std::string ScriptText(const std::string &text);

// viewer/pack.js of one pack of a collection: its own name shown, the
// served file read.
std::string CollectionPackScript(const CollectionPack &pack);
