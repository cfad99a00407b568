/*
 * Keeps finished files and the hashes of pictures met, shared between threads under one lock.
 * Files are found by comparing whole keys, so two pictures with equal hashes cannot get each
 * other's file. MetBefore compares hashes alone, where a collision only reports a repeat that was
 * none. Nothing is dropped once kept.
 */
#include "tools/pictures/made_pictures.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

// The files kept, in bytes of cells and files together.
constexpr std::size_t KEPT_BYTES = 64 << 20;

// The hashes of the pictures met, up to this many: 8 bytes each.
constexpr std::size_t MET_PICTURES = 1 << 20;

// Held for every use of the three containers and counters below.
std::mutex madeLock;
std::unordered_map<PictureKey, std::string, PictureKeyHash> madeFiles;
std::size_t madeBytes = 0;
std::unordered_set<std::size_t> metPictures;

} // namespace

bool operator==(const PictureKey &one, const PictureKey &other)
{
    // The sizes are compared before the cells because std::equal takes its length from the first
    // range only.
    return one.columns == other.columns && one.rows == other.rows && one.scale == other.scale &&
           one.thumbnailWidth == other.thumbnailWidth && one.thumbnailHeight == other.thumbnailHeight &&
           one.cells.size() == other.cells.size() &&
           std::equal(one.cells.begin(), one.cells.end(), other.cells.begin(), [](ScreenCell a, ScreenCell b) {
               return a.glyph == b.glyph && a.attribute == b.attribute;
           });
}

std::size_t PictureKeyHash::operator()(const PictureKey &key) const
{
    std::uint64_t hash = 0xCBF29CE484222325u; // FNV-1a
    auto add = [&](std::uint64_t value) { hash = (hash ^ value) * 0x100000001B3u; };
    // Two numbers share a word: 80 columns and 25 rows give 0x5000000019. The cast of rows to 32
    // bits keeps a sign from spreading into the columns.
    add(static_cast<std::uint64_t>(key.columns) << 32 | static_cast<std::uint32_t>(key.rows));
    add(static_cast<std::uint64_t>(key.scale));
    add(static_cast<std::uint64_t>(key.thumbnailWidth) << 32 | static_cast<std::uint32_t>(key.thumbnailHeight));
    for (ScreenCell cell : key.cells) add(cell.glyph | cell.attribute << 8);
    return static_cast<std::size_t>(hash);
}

PictureKey KeyOf(const PictureJob &job, int scale)
{
    return {job.picture.columns, job.picture.rows, scale, job.thumbnailWidth, job.thumbnailHeight, job.picture.cells};
}

bool FindMadePicture(const PictureKey &key, std::string *bytes)
{
    std::lock_guard<std::mutex> hold(madeLock);
    auto made = madeFiles.find(key);
    if (made == madeFiles.end()) return false;
    *bytes = made->second;
    return true;
}

void KeepMadePicture(const PictureKey &key, const std::string &bytes)
{
    std::size_t size = key.cells.size() * sizeof(ScreenCell) + bytes.size();
    std::lock_guard<std::mutex> hold(madeLock);
    // A file that would pass the bound is skipped, though a smaller one may still fit later. A key
    // already there, as when two threads encoded the same picture, is not counted twice.
    if (madeBytes + size > KEPT_BYTES || madeFiles.contains(key)) return;
    madeBytes += size;
    madeFiles.emplace(key, bytes);
}

bool MetBefore(const PictureKey &key)
{
    // Hashed before the lock is taken, so that other threads do not wait while the cells are
    // walked.
    std::size_t hash = PictureKeyHash{}(key);
    std::lock_guard<std::mutex> hold(madeLock);
    if (metPictures.contains(hash)) return true;
    // Once the set is full, a new picture is not noted and counts as unmet each time it comes.
    if (metPictures.size() < MET_PICTURES) metPictures.insert(hash);
    return false;
}
