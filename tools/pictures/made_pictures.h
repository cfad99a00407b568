// The PNG files made so far in a run, for the pictures that come again: a
// level file's levels often repeat (the same playfield in level after
// level, the same pictures in every run of a collection), and each file
// is encoded once. Kept up to a bound in bytes; any thread may look.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/pictures/picture_encoder.h"

// What a PNG's bytes depend on: its cells, the scale and the thumbnail's
// size.
struct PictureKey {
    int columns, rows, scale, thumbnailWidth, thumbnailHeight;
    std::vector<ScreenCell> cells;
};
bool operator==(const PictureKey &one, const PictureKey &other);
struct PictureKeyHash {
    std::size_t operator()(const PictureKey &key) const;
};

PictureKey KeyOf(const PictureJob &job, int scale);

// The file made for key, into *bytes, or false.
bool FindMadePicture(const PictureKey &key, std::string *bytes);
// Keeps the file made for key, while the kept files hold less than the
// bound.
void KeepMadePicture(const PictureKey &key, const std::string &bytes);

// Whether a picture like key's was met before in the run, by its hash
// alone; notes this one. For a run that keeps only the pictures that come
// again: the others would fill the bound with files wanted once.
bool MetBefore(const PictureKey &key);
