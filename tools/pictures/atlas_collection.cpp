/*
 * Builds one site from several level files, drawing again only what changed since the last run.
 * Digests of the settings, of each pack and of its levels' notes are compared with the store kept
 * in the output folder; if all agree, nothing is written. Otherwise the changed packs are drawn in
 * batches, equal pictures being encoded once, while one walk over all packs, changed or not, feeds
 * the search index. Everything goes through the staged folder of output_folder.h, so
 * BeginFolderOutput comes before the first write, and folders of packs that are gone are removed
 * only after FinishFolderOutput.
 */
#include "tools/pictures/atlas_collection.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "level/level.h"
#include "program/build_facts.h"
#include "tools/content_hash.h"
#include "tools/output_file.h"
#include "tools/output_folder.h"
#include "tools/pack_reading.h"
#include "tools/pictures/atlas_pages.h"
#include "tools/pictures/atlas_store.h"
#include "tools/pictures/atlas_viewer.h"
#include "tools/pictures/collection_packs.h"
#include "tools/pictures/collection_pages.h"
#include "tools/pictures/collection_search.h"
#include "tools/pictures/encoding_pool.h"
#include "tools/pictures/level_pictures.h"
#include "tools/pictures/picture_files.h"
#include "tools/pictures/png_pictures.h"
#include "tools/pictures/tile_chart.h"
#include "tools/progress.h"
#include "tools/text/level_cells.h"

namespace fs = std::filesystem;

namespace {

// An array and not a pointer, so that sizeof gives the length of the text with its closing zero.
constexpr char DUZAZIDA_VERSION_TEXT[] = DUZAZIDA_VERSION;

} // namespace

bool IsCollection(const CommandLine &line)
{
    // A single operand that is a file is no collection; a single folder is one, whatever it holds.
    return line.operands.size() > 1 || (line.operands.size() == 1 && IsFolder(line.operands[0]));
}

int AtlasCollectionCommand(const CommandLine &line)
{
    std::string output = OptionValue(line, "--output");
    if (!HasOption(line, "--output") || output.empty()) UsageError("atlas needs the folder to write, given with -o DIR");
    if (output == "-") UsageError("atlas writes a folder, not standard output");
    bool viewer = HasOption(line, "--viewer"), quiet = HasOption(line, "--quiet");
    std::string site;
    std::vector<std::string> siteFiles;
    // The settings every page depends on: this program, and the viewer
    // beside the packs, file by file.
    HashState settings;
    StartHash(&settings);
    AddToHash(&settings, DUZAZIDA_VERSION_TEXT, sizeof DUZAZIDA_VERSION_TEXT);
    AddToHash(&settings, &viewer, 1);
    // The pages' own text, so that a program that writes them otherwise
    // under the same version still builds every page again.
    std::string pattern = PageHead("", 1, 1, 1, {viewer, "x"}) + PageFoot(1, 1) + CollectionBackLink() + SearchPage();
    AddToHash(&settings, pattern.data(), pattern.size());
    if (viewer) {
        site = FindWebViewer();
        siteFiles = WebViewerFiles(site);
        for (const std::string &file : siteFiles) {
            std::string bytes = ReadPicture(site + "/" + file, site + "/" + file);
            // The name goes in with its closing zero, so that a name and what follows it cannot
            // run together: "ab" then "c" hashes otherwise than "a" then "bc".
            AddToHash(&settings, file.c_str(), file.size() + 1);
            Digest digest = HashBytes(bytes.data(), bytes.size());
            AddToHash(&settings, digest.data(), digest.size());
        }
    }
    std::string settingsDigest = DigestHex(FinishHash(&settings));

    // What each pack holds: its levels' grids, known by their digests.
    std::vector<CollectionPack> packs = FindPacks(line.operands);
    std::vector<std::vector<Digest>> grids(packs.size());
    std::vector<Digest> fileDigests(packs.size());
    std::map<Digest, std::vector<LevelPlace>> places;
    std::set<std::string> folders;
    long long levels = 0;
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The first pass over the packs fills in what later steps need of each: its size, level count,
    // folder and file names, the digest of its file and one digest for each grid. The bytes
    // themselves are not kept, as the same buffer serves every pack; the files are read again when
    // drawn.
    for (std::size_t index = 0; index < packs.size(); ++index) {
        CollectionPack &pack = packs[index];
        if (!ReadPack(pack.path, &bytes, &error)) InputError(error);
        if (bytes.empty()) InputError(pack.path + " holds no levels");
        pack.bytes = static_cast<std::int64_t>(bytes.size());
        // Everything after this counts levels by pack.levels, so records past the limit get no
        // picture, note or search entry, though they stay in the copy of the file.
        pack.levels = std::min(RecordCount(bytes), MAX_LEVEL_COUNT);
        if (RecordCount(bytes) > pack.levels)
            Warn(pack.path, "the file holds " + std::to_string(RecordCount(bytes)) +
                                " levels; the viewer shows, and the pictures are made of, only the first " +
                                std::to_string(pack.levels));
        pack.folder = PackFolderName(pack.path, pack.name);
        // A folder name already taken is made again from the path with a number after it, first 2,
        // then 3, until the set accepts it. The line break keeps the number apart from the path.
        for (int again = 2; !folders.insert(pack.folder).second; ++again)
            pack.folder = PackFolderName(pack.path + "\n" + std::to_string(again), pack.name);
        pack.levelFile = ServedLevelFileName(pack.name);
        fileDigests[index] = HashBytes(bytes.data(), bytes.size());
        for (int level = 0; level < pack.levels; ++level) {
            grids[index].push_back(GridDigest(bytes.data() + static_cast<std::size_t>(level) * LEVEL_RECORD_SIZE));
            // Places are pushed in the order of packs and then of levels; the pack counts from 0
            // and the level from 1.
            places[grids[index].back()].push_back({static_cast<int>(index), level + 1});
        }
        levels += pack.levels;
    }
    // A grid found in three places adds 1 to sharedGrids and 3 to sharedLevels.
    long long sharedLevels = 0, sharedGrids = 0;
    for (const auto &[digest, where] : places)
        if (where.size() > 1) {
            ++sharedGrids;
            sharedLevels += static_cast<long long>(where.size());
        }
    // The notes of each level, and each pack's digest: all its folder's
    // files are made of.
    std::vector<std::vector<std::string>> notes(packs.size());
    std::vector<std::string> packDigests(packs.size());
    for (std::size_t index = 0; index < packs.size(); ++index) {
        const CollectionPack &pack = packs[index];
        HashState state;
        StartHash(&state);
        for (const std::string &part : {settingsDigest, pack.name, pack.folder, pack.levelFile})
            AddToHash(&state, part.c_str(), part.size() + 1);
        // The digest of the whole file, with any records past the limit, because the whole file is
        // copied into the pack's folder.
        AddToHash(&state, fileDigests[index].data(), fileDigests[index].size());
        for (int number = 1; number <= pack.levels; ++number) {
            notes[index].push_back(AlsoInNote(packs, places[grids[index][static_cast<std::size_t>(number - 1)]],
                                              {static_cast<int>(index), number}));
            // The notes name places in other packs, so a pack whose own file is unchanged is still
            // built again when a level of it appears in, or goes from, another pack.
            AddToHash(&state, notes[index].back().c_str(), notes[index].back().size() + 1);
        }
        packDigests[index] = DigestHex(FinishHash(&state));
    }

    // What the last run left: a pack whose digest is the same, and whose
    // folder is there, is left as it stands.
    bool damaged = false;
    AtlasStore stored = ReadAtlasStore(output, &damaged);
    if (damaged) Warn(output + "/" + STORE_FILE, "damaged, and not used: the whole site is built again");
    // Other settings empty the store, so that no pack is kept and no picture of the last run is
    // reused.
    if (stored.valid && stored.settings != settingsDigest) stored = AtlasStore{};
    std::vector<bool> kept(packs.size(), false);
    // The number of packs is compared as well, for a pack taken away leaves all the others
    // unchanged and would otherwise go unnoticed. A pack exchanged for another is caught below,
    // where its folder or digest is not found.
    bool anyChanged = !stored.valid || stored.packs.size() != packs.size();
    for (std::size_t index = 0; index < packs.size(); ++index) {
        auto found = stored.packs.find(packs[index].folder);
        kept[index] = found != stored.packs.end() && found->second == packDigests[index] &&
                      IsFolder(output + "/" + packs[index].folder);
        // Its pictures still there, each of the size the store says.
        for (auto picture = stored.pictures.lower_bound(packs[index].folder + "/");
             kept[index] && picture != stored.pictures.end() && picture->first.starts_with(packs[index].folder + "/");
             ++picture) {
            struct stat status;
            // Only kind and size are looked at here, which spares reading every picture of an
            // unchanged pack; one missing or of another size has the whole pack built again.
            kept[index] = stat((output + "/" + picture->first).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                          status.st_size == picture->second.size;
        }
        if (!kept[index]) anyChanged = true;
    }
    // Returns before BeginFolderOutput, so the output folder is not touched at all.
    if (!anyChanged) {
        if (!quiet && isatty(STDERR_FILENO))
            Complain("atlas: " + std::to_string(packs.size()) + " packs, " + std::to_string(levels) +
                     " levels, nothing changed: nothing written");
        return EXIT_DONE;
    }

    // The search index numbers the different grids in the order the packs
    // first hold them.
    std::map<Digest, long long> gridNumbers;
    // Pointers into places stay good, since a std::map does not move its entries and every grid
    // looked up later is already in it.
    std::vector<const std::vector<LevelPlace> *> gridPlaces;
    // The number of a new grid is the count of those before it. Where the first pack holds A and B
    // and the second B and C, A gets 0, B gets 1 and C gets 2. The drawing loop relies on this
    // order to know which grids it has not yet written.
    for (std::size_t index = 0; index < packs.size(); ++index)
        for (const Digest &grid : grids[index])
            if (gridNumbers.try_emplace(grid, static_cast<long long>(gridPlaces.size())).second)
                gridPlaces.push_back(&places[grid]);

    // Every file the run writes, checked before anything is written.
    std::vector<std::string> files = {"index.html", TILE_CHART, STORE_FILE};
    long long levelsToDraw = 0;
    // The files of kept packs are not listed, as the run does not write them; FinishFolderOutput
    // carries their folders over from the old target.
    for (std::size_t index = 0; index < packs.size(); ++index)
        if (!kept[index]) {
            PackFiles(packs[index], viewer, siteFiles, &files);
            levelsToDraw += packs[index].levels;
        }
    for (const std::string &name : SearchFileNames(static_cast<long long>(gridPlaces.size()))) files.push_back(name);
    std::vector<std::string> paths;
    for (const std::string &name : files) paths.push_back(FolderPrefix(output) + name);
    // Done while nothing is written yet: the packs are read again during the drawing, so none of
    // them may be among the files that the run replaces.
    RefusePacksAmong(packs, paths);

    std::vector<std::uint8_t> chart;
    // Encoded before the staged folder is made, so that a failure here has nothing to clear away.
    if (!PicturePng(TileChartPicture(), 1, &chart, &error)) InputError("the tile chart picture: " + error);
    // Comes before BeginFolderOutput, so that a signal finds the tidying ready as soon as there is
    // a staged folder to remove.
    TidyUpOnSignals();
    BeginFolderOutput(output, files);
    auto put = [&](const std::string &name, const void *data, std::size_t size) { WriteFolderFile(name, data, size); };
    StartProgress(static_cast<int>(std::min<long long>(levelsToDraw, 1 << 30)), PICTURES_PER_LEVEL, quiet);
    put(TILE_CHART, chart.data(), chart.size());
    AtlasStore store;
    store.settings = settingsDigest;
    // The pictures of a level that appears again later: kept until its last
    // place is drawn, so that the same picture is encoded once.
    std::map<Digest, std::string> shared;
    std::map<Digest, std::vector<Digest>> sharedOfGrid;
    std::map<Digest, std::size_t> placesLeft;
    long long encodedCount = 0, reusedCount = 0;
    std::string shardCells;
    long long shard = 0, gridsWritten = 0;
    // Writes the cells gathered so far as the next numbered shard and starts an empty one.
    auto writeShard = [&] {
        std::string script = SearchShardScript(shard, shardCells);
        put(SearchShardName(shard), script.data(), script.size());
        ++shard;
        shardCells.clear();
    };
    // The pictures drawn and not yet encoded, of one pack or several: a
    // batch of as many as a page of today's atlas holds, so that small packs
    // keep every encoder as busy as a large one.
    PictureRequest request{Format::Png, false, 1, "", ""};
    // jobs, names, jobDigests and jobGrids run side by side, one entry for each picture to encode;
    // inBatch gives the place of a digest in them.
    std::vector<PictureJob> jobs;
    std::vector<std::string> names;
    std::vector<Digest> jobDigests, jobGrids, releases;
    std::map<Digest, std::size_t> inBatch;
    std::vector<std::pair<std::string, Digest>> copies; // of pictures met before
    // Ends a batch, and the order matters: the jobs are encoded and written, then the copies,
    // which may need the bytes of this very batch, and only then are pictures let go. All lists of
    // the batch are emptied together, since inBatch holds positions in jobs.
    auto flush = [&] {
        EncodeJobs(&jobs, request);
        encodedCount += static_cast<long long>(jobs.size());
        for (std::size_t job = 0; job < jobs.size(); ++job) {
            const std::string &bytesOut = jobs[job].bytes;
            put(names[job], bytesOut.data(), bytesOut.size());
            store.pictures[names[job]] = {DigestHex(jobDigests[job]).substr(0, 32),
                                          DigestHex(HashBytes(bytesOut.data(), bytesOut.size())).substr(0, 32),
                                          static_cast<long long>(bytesOut.size())};
            // Bytes outlive the batch only for a grid with more than one place, which keeps memory
            // to what may be asked for again.
            if (places[jobGrids[job]].size() > 1) shared[jobDigests[job]] = bytesOut;
        }
        for (const auto &[name, digest] : copies) {
            // A copy was queued because its picture was in this batch or held from an earlier one,
            // so both are searched. The check below ends the run rather than write a picture
            // without bytes.
            auto known = inBatch.find(digest);
            auto held = shared.find(digest);
            if (known == inBatch.end() && held == shared.end()) InputError(name + ": its picture was let go too soon");
            const std::string &copy = known != inBatch.end() ? jobs[known->second].bytes : held->second;
            put(name, copy.data(), copy.size());
            store.pictures[name] = {DigestHex(digest).substr(0, 32),
                                    DigestHex(HashBytes(copy.data(), copy.size())).substr(0, 32),
                                    static_cast<long long>(copy.size())};
        }
        // A shared level's pictures go once its last place is drawn.
        for (const Digest &grid : releases) {
            // The count starts at the number of places when the grid is first released. With three
            // places, each of them drawn, it goes 3, 2, 1, 0, and the pictures go at the third,
            // even when all three fall into one batch.
            auto left = placesLeft.try_emplace(grid, places[grid].size()).first;
            if (--left->second == 0) {
                for (const Digest &picture : sharedOfGrid[grid]) shared.erase(picture);
                sharedOfGrid.erase(grid);
            }
        }
        jobs.clear();
        names.clear();
        jobDigests.clear();
        jobGrids.clear();
        releases.clear();
        inBatch.clear();
        copies.clear();
    };
    for (std::size_t index = 0; index < packs.size(); ++index) {
        const CollectionPack &pack = packs[index];
        store.packs[pack.folder] = packDigests[index];
        std::string message;
        // Kept packs are opened too, because their grids may be due for the search index.
        if (!OpenLevelsForPictures(pack.path.c_str(), &message)) InputError(message);
        if (kept[index]) {
            // Its folder stays; only the search index reads its grids.
            for (auto picture = stored.pictures.lower_bound(pack.folder + "/");
                 picture != stored.pictures.end() && picture->first.starts_with(pack.folder + "/"); ++picture)
                store.pictures.insert(*picture);
        }
        std::string folder = pack.folder + "/";
        ViewerLinks links{viewer, pack.levelFile};
        // Rounded up, so that a part page counts. Were a page to hold 100 levels, 250 levels would
        // make 3 pages, the last from 201 to 250.
        int pages = (pack.levels + ATLAS_PAGE_LEVELS - 1) / ATLAS_PAGE_LEVELS;
        for (int page = 1; page <= pages; ++page) {
            int first = (page - 1) * ATLAS_PAGE_LEVELS + 1, last = std::min(page * ATLAS_PAGE_LEVELS, pack.levels);
            for (int number = first; number <= last; ++number) {
                // Levels are numbered from 1 in names and pages, and from 0 in the file and in
                // grids.
                std::int16_t at = static_cast<std::int16_t>(number - 1);
                const Digest &grid = grids[index][static_cast<std::size_t>(at)];
                // True only where a grid is met for the first time. After A and B two grids are
                // written, so a second B, with number 1, is passed over, and C, with number 2, is
                // taken. Skipping a kept pack before this test would stop the index at the first
                // grid that only that pack holds.
                if (gridNumbers[grid] == gridsWritten) {
                    std::vector<std::uint8_t> record = ReadLevelRecord(at);
                    // Only the cells of each row go into the shard, row after row, without the
                    // rest of the record.
                    for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
                        shardCells.append(reinterpret_cast<const char *>(record.data()) + RowOffset(row),
                                          LEVEL_GRID_COLUMNS);
                    if (++gridsWritten % SEARCH_SHARD_GRIDS == 0) writeShard();
                }
                if (kept[index]) continue;
                for (int picture = 0; picture < PICTURES_PER_LEVEL; ++picture) {
                    // Set before every drawing, since DrawLevelPicture is not handed these
                    // options; the third picture's would otherwise still be in force for the next
                    // level.
                    SetViewOptions(picture == 2 ? "2" : "");
                    PictureJob job{DrawLevelPicture(at, picture == 0), at, {}, {}};
                    if (picture == 0) job.thumbnailWidth = THUMBNAIL_WIDTH, job.thumbnailHeight = THUMBNAIL_HEIGHT;
                    std::string name = folder + PictureName(page, number, picture);
                    // Taken before the job is moved into the batch, and before encoding, so that
                    // an equal picture is found without encoding it.
                    Digest digest = PictureDigest(job);
                    std::string digestText = DigestHex(digest).substr(0, 32);
                    // The same picture in the site as the last run left it,
                    // when its bytes are still those it wrote.
                    auto old = stored.pictures.find(name);
                    if (old != stored.pictures.end() && old->second.picture == digestText) {
                        std::string previous;
                        // The file is read and hashed again, because the store tells only what was
                        // written then; a file changed since, or gone, is drawn anew.
                        if (ReadIfThere(output + "/" + name, &previous) &&
                            DigestHex(HashBytes(previous.data(), previous.size())).substr(0, 32) == old->second.file) {
                            put(name, previous.data(), previous.size());
                            store.pictures[name] = old->second;
                            CountPictureDone();
                            ++reusedCount;
                            continue;
                        }
                    }
                    // Only the name is noted here: a picture of this batch has no bytes until
                    // flush has encoded it.
                    if (shared.count(digest) || inBatch.count(digest)) {
                        copies.push_back({name, digest});
                        CountPictureDone();
                        ++reusedCount;
                        continue;
                    }
                    // The size before the push is the position the job is about to take.
                    inBatch[digest] = jobs.size();
                    jobs.push_back(std::move(job));
                    names.push_back(name);
                    jobDigests.push_back(digest);
                    jobGrids.push_back(grid);
                    if (places[grid].size() > 1) sharedOfGrid[grid].push_back(digest);
                }
                // Noted once for each place, after its pictures are queued, so that flush counts
                // the place down only when they have been written.
                if (places[grid].size() > 1) releases.push_back(grid);
            }
            if (kept[index]) continue;
            std::string html = PackPageHead(pack, page, pages, links);
            for (int number = first; number <= last; ++number)
                html += PackLevelEntry(page, number, links, notes[index][static_cast<std::size_t>(number - 1)]);
            html += PageFoot(page, pages);
            put(folder + PageName(page), html.data(), html.size());
            // Looked at only between pages, so a batch may run over this number, and one left
            // short goes on into the next pack. Pages may thus be written before their pictures,
            // which nobody sees while the folder is staged.
            if (jobs.size() >= static_cast<std::size_t>(PICTURES_PER_LEVEL * ATLAS_PAGE_LEVELS)) flush();
            ShowProgress();
        }
        if (!kept[index]) {
            put(folder + TILE_CHART, chart.data(), chart.size());
            // Read anew, as the buffer still holds whichever pack was read last.
            if (!ReadPack(pack.path, &bytes, &error)) InputError(error);
            put(folder + pack.levelFile, bytes.data(), bytes.size());
            if (viewer) {
                CopyWebViewer(site, siteFiles, folder + "viewer");
                std::string script = CollectionPackScript(pack);
                put(folder + "viewer/" + PACK_SCRIPT, script.data(), script.size());
            }
        }
        // Closed once the pack is done, kept or not, so that a long collection does not pile up
        // open files.
        std::fclose(levelFile);
        levelFile = nullptr;
    }
    // The last batch is written before the store is put into text, because flush adds the entries
    // of its pictures to the store.
    flush();
    // The grids left over when their number is no multiple of SEARCH_SHARD_GRIDS.
    if (!shardCells.empty()) writeShard();
    std::string page = SearchPage(), index = SearchPacksScript(packs, gridPlaces);
    put(SEARCH_PAGE, page.data(), page.size());
    put("search/packs.js", index.data(), index.size());
    std::string storeText = FormatAtlasStore(store);
    put(STORE_FILE, storeText.data(), storeText.size());
    std::string front = FrontPage(packs, levels, sharedLevels, sharedGrids);
    put("index.html", front.data(), front.size());
    FinishFolderOutput();
    FinishProgress();
    // The folders of packs that are gone: only those the store names.
    long long removed = 0;
    for (const auto &[folder, digest] : stored.packs)
        if (!folders.count(folder) && folder.find('/') == std::string::npos && folder != "." && folder != "..") {
            // An error here does not fail the run, whose site is already complete.
            std::error_code ignored;
            fs::remove_all(fs::path(output) / folder, ignored);
            ++removed;
        }
    if (!quiet && isatty(STDERR_FILENO)) {
        long long keptCount = 0;
        for (bool keep : kept) keptCount += keep;
        Complain("atlas: " + std::to_string(packs.size()) + " packs, " + std::to_string(levels) + " levels: " +
                 std::to_string(keptCount) + " packs unchanged, " + std::to_string(encodedCount) +
                 " pictures encoded, " + std::to_string(reusedCount) + " reused, " + std::to_string(removed) +
                 " packs removed");
    }
    return EXIT_DONE;
}
