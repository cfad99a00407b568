// What a collection's atlas knows of the site it wrote last, kept in the
// site as .atlas-store, so that the next run over the same folder redoes
// only what changed. Everything in it is known by content (SHA-256
// digests), never by times: a pack by the digest of all its pages depend
// on, a picture by the digest of the cells it is drawn from and the
// digest of its file's bytes. A store that is missing, of another
// version or damaged in any way (its last line is the digest of the
// others) is no store: the run builds the whole site.
#pragma once

#include <map>
#include <string>

inline constexpr const char *STORE_FILE = ".atlas-store";

struct StoredPicture {
    std::string picture; // digest of what it is drawn from, hexadecimal
    std::string file;    // digest of its bytes
    long long size;      // and their number
};

struct AtlasStore {
    bool valid = false;
    std::string settings;                           // digest of the run's settings
    std::map<std::string, std::string> packs;       // folder: the pack's digest
    std::map<std::string, StoredPicture> pictures;  // a picture's name in the site
};

// The store of the site in folder; invalid when missing or damaged
// (damaged is set then).
AtlasStore ReadAtlasStore(const std::string &folder, bool *damaged);

// The store's text, its digest line last.
std::string FormatAtlasStore(const AtlasStore &store);
