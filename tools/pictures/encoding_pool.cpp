#include "tools/pictures/encoding_pool.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "tools/command_line.h"
#include "tools/temporaries.h"
#include "tools/progress.h"

namespace {

constexpr int MAX_ENCODERS = 16;
// The PNG files kept for pictures that come again, in bytes of cells and
// files together: a level file's levels often repeat (the same pictures
// in every run of a collection), and a file is made once.
constexpr std::size_t KEPT_BYTES = 64 << 20;

int EncoderCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp(CPU_COUNT(&set), 1, MAX_ENCODERS);
}

// What a PNG's bytes depend on: its cells, the scale and the thumbnail's
// size.
struct PictureKey {
    int columns, rows, scale, thumbnailWidth, thumbnailHeight;
    std::vector<ScreenCell> cells;
    bool operator==(const PictureKey &other) const
    {
        return columns == other.columns && rows == other.rows && scale == other.scale && thumbnailWidth == other.thumbnailWidth &&
               thumbnailHeight == other.thumbnailHeight && cells.size() == other.cells.size() &&
               std::equal(cells.begin(), cells.end(), other.cells.begin(), [](ScreenCell a, ScreenCell b) {
                   return a.glyph == b.glyph && a.attribute == b.attribute;
               });
    }
};

struct PictureKeyHash {
    std::size_t operator()(const PictureKey &key) const
    {
        std::uint64_t hash = 0xCBF29CE484222325u; // FNV-1a
        auto add = [&](std::uint64_t value) { hash = (hash ^ value) * 0x100000001B3u; };
        add(static_cast<std::uint64_t>(key.columns) << 32 | static_cast<std::uint32_t>(key.rows));
        add(static_cast<std::uint64_t>(key.scale));
        add(static_cast<std::uint64_t>(key.thumbnailWidth) << 32 | static_cast<std::uint32_t>(key.thumbnailHeight));
        for (ScreenCell cell : key.cells) add(cell.glyph | cell.attribute << 8);
        return static_cast<std::size_t>(hash);
    }
};

PictureKey KeyOf(const PictureJob &job, int scale)
{
    return {job.picture.columns, job.picture.rows, scale, job.thumbnailWidth, job.thumbnailHeight, job.picture.cells};
}

// The files made so far in this run, for the main thread, until they hold
// KEPT_BYTES.
std::unordered_map<PictureKey, std::string, PictureKeyHash> madeFiles;
std::size_t madeBytes = 0;

} // namespace

void EncodeJobs(std::vector<PictureJob> *jobs, const PictureRequest &request)
{
    // A PNG picture that was made before, or comes again among these jobs,
    // is encoded once: the others take its bytes. (The other formats cost
    // less than looking them up, and an .ans names its level.)
    bool png = request.format == Format::Png;
    std::vector<std::size_t> sameAs(jobs->size()), encoded;
    std::unordered_map<PictureKey, std::size_t, PictureKeyHash> firstOf;
    for (std::size_t i = 0; i < jobs->size(); ++i) {
        sameAs[i] = i;
        if (png) {
            PictureKey key = KeyOf((*jobs)[i], request.scale);
            if (auto made = madeFiles.find(key); made != madeFiles.end()) {
                (*jobs)[i].bytes = made->second;
                CountPictureDone();
                continue;
            }
            sameAs[i] = firstOf.try_emplace(std::move(key), i).first->second;
            if (sameAs[i] != i) {
                CountPictureDone();
                continue;
            }
        }
        encoded.push_back(i);
    }
    std::atomic<std::size_t> next{0};
    auto work = [&](bool mainThread) {
        for (std::size_t i; (i = next++) < encoded.size();) {
            EncodePicture(&(*jobs)[encoded[i]], request);
            CountPictureDone();
            if (mainThread) ShowProgress();
        }
    };
    std::vector<std::thread> helpers;
    int helpersWanted = std::min<int>(EncoderCount(), static_cast<int>(encoded.size())) - 1;
    // The signals that end a run are left to this thread, which is the one
    // that writes; a helper that cannot be started (too many processes, no
    // memory) leaves the work to those that could, at worst to this thread
    // alone.
    sigset_t mask = BlockTidyUpSignals();
    try {
        for (int helper = 0; helper < helpersWanted; ++helper) helpers.emplace_back(work, false);
    } catch (const std::system_error &) {
    }
    RestoreSignals(mask);
    work(true);
    for (std::thread &helper : helpers) helper.join();
    for (std::size_t i = 0; i < jobs->size(); ++i) {
        if (sameAs[i] == i) continue;
        (*jobs)[i].bytes = (*jobs)[sameAs[i]].bytes;
        (*jobs)[i].error = (*jobs)[sameAs[i]].error;
    }
    for (auto &[key, first] : firstOf) {
        const PictureJob &job = (*jobs)[first];
        std::size_t size = key.cells.size() * sizeof(ScreenCell) + job.bytes.size();
        if (!job.error.empty() || job.bytes.empty() || madeBytes + size > KEPT_BYTES) continue;
        madeBytes += size;
        madeFiles.emplace(key, job.bytes);
    }
    for (const PictureJob &job : *jobs) {
        // Every format has bytes for every picture: none is a failure too,
        // never an empty file.
        std::string error = !job.error.empty() ? job.error : job.bytes.empty() ? "the encoder gave no bytes" : "";
        if (!error.empty())
            InputError("level " + std::to_string(job.index + 1) + ": the picture could not be made: " + error);
    }
}
