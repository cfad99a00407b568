// The search page of a collection's site: the packs by name, and the
// levels by the codes their grid holds along a row, as find reads them,
// all in the browser: the page reads its index through script elements,
// so it works from disk (file://) as from any static server.
//
// The index: search/packs.js (the packs, and for every different grid the
// places it appears) and search/grids-NNNN.js, the grids themselves, a
// shard of SEARCH_SHARD_GRIDS each in the order the packs first hold them,
// read only for a search by cells.
#pragma once

#include <string>
#include <vector>

#include "tools/pictures/collection_pages.h"

inline constexpr int SEARCH_SHARD_GRIDS = 2000;
inline constexpr const char *SEARCH_PAGE = "search.html";

// The files of the index and the page, for a collection of that many
// different grids.
std::vector<std::string> SearchFileNames(long long grids);

// The name of shard number shard (from 0).
std::string SearchShardName(long long shard);

std::string SearchPage();

// search/packs.js: the packs, and the places of each grid, grid by grid.
std::string SearchPacksScript(const std::vector<CollectionPack> &packs,
                              const std::vector<const std::vector<LevelPlace> *> &gridPlaces);

// A shard: its grids' cells, 64 x 23 bytes each, row after row.
std::string SearchShardScript(long long shard, const std::string &cells);
