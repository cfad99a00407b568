// The packs of a collection's atlas and what it knows them by: the level
// files its operands name, the digests of their grids and pictures, the
// files of each pack's folder, and the pages of a pack with the collection
// around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content_hash.h"
#include "tools/pictures/atlas_pages.h"
#include "tools/pictures/collection_pages.h"
#include "tools/pictures/picture_encoder.h"

bool IsFolder(const std::string &path);

// The packs the operands name: a file as given; in a folder, every
// regular file under it that holds whole level records, in the order of
// their names, named by their path within the folder. Their folders and
// level counts are not yet known.
std::vector<CollectionPack> FindPacks(const std::vector<std::string> &operands);

// The grid of a record, the part that makes two levels the same level.
Digest GridDigest(const std::uint8_t *record);

// A picture's size, thumbnail size and cells: equal digests, equal files.
Digest PictureDigest(const PictureJob &job);

// A file read whole (a picture of the site, a file of the viewer), or the
// end of the run with name's message.
std::string ReadPicture(const std::string &path, const std::string &name);

// The same for a file of the site the last run wrote, if it is there.
bool ReadIfThere(const std::string &path, std::string *bytes);

// Appends every file of one pack's folder, as named in the site.
void PackFiles(const CollectionPack &pack, bool viewer, const std::vector<std::string> &siteFiles,
               std::vector<std::string> *files);

// Refuses, with status 2 and before anything is written, a run that would
// write over one of the packs (through a link, or under another name).
void RefusePacksAmong(const std::vector<CollectionPack> &packs, const std::vector<std::string> &paths);

// The head of a pack's page with the way back to the collection, and one
// level's entry with the other places it appears (note).
std::string PackPageHead(const CollectionPack &pack, int page, int pages, const ViewerLinks &viewer);
std::string PackLevelEntry(int page, int number, const ViewerLinks &viewer, const std::string &note);
