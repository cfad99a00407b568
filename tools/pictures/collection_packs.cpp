/*
 * Finds the level files a collection is made of, recognises equal grids and pictures by their
 * digests, lists the files of a pack's folder and sets the collection's links into a pack's pages.
 * FindPacks comes first and fills in only path and name. The folder, the served file name and the
 * level count must be set before PackFiles and PackPageHead, which build their names and page
 * counts from them. RefusePacksAmong takes the finished list of output paths and has to run before
 * the first of them is written. Failures that make the run pointless go to the error functions of
 * the command line, while ReadIfThere reports its own with false.
 */
#include "tools/pictures/collection_packs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "level/record.h"
#include "tools/command_line.h"
#include "tools/pictures/atlas_viewer.h"

namespace fs = std::filesystem;

// The call to stat follows links, so a link to a folder counts as a folder. A path that does not
// exist gives false, and FindPacks then keeps it as a file.
bool IsFolder(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The packs the operands name: a file as given; in a folder, every
// regular file under it that holds whole level records, in the order of
// their names, named by their path within the folder.
std::vector<CollectionPack> FindPacks(const std::vector<std::string> &operands)
{
    std::vector<CollectionPack> packs;
    for (const std::string &operand : operands) {
        if (operand == "-") UsageError("the level file must be named; pictures are not made from standard input");
        // A file named outright is taken without the size check that files found in a folder go
        // through, and it is shown under the very path that was typed.
        if (!IsFolder(operand)) {
            packs.push_back({operand, operand, "", "", 0, 0});
            continue;
        }
        std::vector<std::string> found;
        // The error code stops the walk at the first folder that cannot be read. The run then ends
        // with that message instead of going on with part of the packs.
        std::error_code error;
        for (fs::recursive_directory_iterator entry(operand, error), end; !error && entry != end; entry.increment(error))
            if (entry->is_regular_file()) found.push_back(entry->path().lexically_relative(operand).string());
        if (error) FileError(operand, error.message());
        // A folder is walked in no set order. Sorting by bytes gives the packs the same order, and
        // so the same indices, in each run over the same files.
        std::sort(found.begin(), found.end());
        long long skipped = 0;
        for (const std::string &name : found) {
            std::string path = (fs::path(operand) / name).string();
            struct stat status;
            // With 2048-byte records a file of 4096 bytes is kept as two levels, while one of 5000
            // bytes leaves a remainder of 904 and is skipped.
            if (stat(path.c_str(), &status) != 0 || status.st_size == 0 || status.st_size % LEVEL_RECORD_SIZE != 0) {
                ++skipped;
                continue;
            }
            packs.push_back({path, name, "", "", 0, 0});
        }
        if (skipped > 0)
            Warn(operand, std::to_string(skipped) + (skipped == 1 ? " file is" : " files are") +
                              " no level file (empty, or not whole 2048-byte records), and left out");
    }
    // A named file always adds a pack, so with operands given the list is empty only when all of
    // them were folders without a level file.
    if (packs.empty()) InputError("the folders hold no level file");
    return packs;
}

// Only the grid's columns of each row are hashed, so two records that differ elsewhere still get
// the same digest.
Digest GridDigest(const std::uint8_t *record)
{
    HashState state;
    StartHash(&state);
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row) AddToHash(&state, record + RowOffset(row), LEVEL_GRID_COLUMNS);
    return FinishHash(&state);
}

// A picture written before, read again to be copied.
std::string ReadPicture(const std::string &path, const std::string &name)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) FileError(name, "cannot be read again to copy it");
    std::string bytes;
    char block[65536];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, count);
    // A short read means either the end of the file or an error. Only ferror tells them apart, and
    // it must be asked before fclose.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) FileError(name, "cannot be read again to copy it");
    return bytes;
}

// Use bytes only when the result is true: a file that cannot be opened leaves the old content
// there, and a read that fails midway leaves a part of the new.
bool ReadIfThere(const std::string &path, std::string *bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes->clear();
    char block[65536];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) bytes->append(block, count);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

Digest PictureDigest(const PictureJob &job)
{
    HashState state;
    StartHash(&state);
    // The sizes go in first because the cells alone do not tell the shape: 80 x 25 and 40 x 50 are
    // both 2000 cells.
    int facts[4] = {job.picture.columns, job.picture.rows, job.thumbnailWidth, job.thumbnailHeight};
    AddToHash(&state, facts, sizeof facts);
    AddToHash(&state, job.picture.cells.data(), job.picture.cells.size() * sizeof(ScreenCell));
    return FinishHash(&state);
}

void PackFiles(const CollectionPack &pack, bool viewer, const std::vector<std::string> &siteFiles,
               std::vector<std::string> *files)
{
    // Rounds up: at 200 levels a page, 401 levels make three pages, the last with level 401 alone.
    // A pack of no levels has no pages, but its tile chart and level file are still listed.
    int pages = (pack.levels + ATLAS_PAGE_LEVELS - 1) / ATLAS_PAGE_LEVELS;
    std::string folder = pack.folder + "/";
    for (int page = 1; page <= pages; ++page) {
        files->push_back(folder + PageName(page));
        for (int number = (page - 1) * ATLAS_PAGE_LEVELS + 1; number <= std::min(page * ATLAS_PAGE_LEVELS, pack.levels);
             ++number)
            for (int picture = 0; picture < PICTURES_PER_LEVEL; ++picture)
                files->push_back(folder + PictureName(page, number, picture));
    }
    files->push_back(folder + TILE_CHART);
    files->push_back(folder + pack.levelFile);
    if (viewer) {
        for (const std::string &siteFile : siteFiles) files->push_back(folder + "viewer/" + siteFile);
        // WebViewerFiles leaves this script out of siteFiles, so it is added here by name.
        files->push_back(folder + "viewer/" + PACK_SCRIPT);
    }
}

void RefusePacksAmong(const std::vector<CollectionPack> &packs, const std::vector<std::string> &paths)
{
    // Device and inode together identify a file whatever path leads to it, so hard links and
    // symbolic links are both caught.
    std::set<std::pair<dev_t, ino_t>> files;
    for (const CollectionPack &pack : packs) {
        struct stat status;
        if (stat(pack.path.c_str(), &status) == 0) files.insert({status.st_dev, status.st_ino});
    }
    for (const std::string &path : paths) {
        struct stat status;
        // An output path that does not exist yet fails stat and cannot be one of the packs, as on
        // the first run into a new folder.
        if (stat(path.c_str(), &status) == 0 && files.count({status.st_dev, status.st_ino}))
            UsageError(path + " is one of the level files (under another name or through a link); atlas would "
                       "replace it");
    }
}

// The head of a pack's page with the way back to the collection.
std::string PackPageHead(const CollectionPack &pack, int page, int pages, const ViewerLinks &viewer)
{
    std::string head = PageHead(EscapeHtml(pack.name), page, pages, pack.levels, viewer);
    // The 9 is the length of the marker with its line end, so the link lands just inside the
    // header. If the marker is not found, the head stays as it was.
    std::size_t at = head.find("<header>\n");
    if (at != std::string::npos) head.insert(at + 9, CollectionBackLink());
    at = head.find("</head>");
    // Placed at the end of the head, these rules follow the styles already there and win over
    // equal selectors.
    if (at != std::string::npos) head.insert(at, "<style>.also, .collection { display: block; }</style>\n");
    return head;
}

// One level's entry, with the other places it appears.
std::string PackLevelEntry(int page, int number, const ViewerLinks &viewer, const std::string &note)
{
    std::string entry = LevelEntry(page, number, viewer);
    // The search runs from the end, so the note becomes the last thing in the entry's caption. An
    // empty note changes nothing.
    std::size_t at = entry.rfind("</figcaption>");
    if (at != std::string::npos) entry.insert(at, note);
    return entry;
}

