#include "tools/pictures/encoding_pool.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "tools/command_line.h"
#include "tools/pictures/made_pictures.h"
#include "tools/temporaries.h"
#include "tools/progress.h"

namespace {

constexpr int MAX_ENCODERS = 16;

} // namespace

int EncoderCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp(CPU_COUNT(&set), 1, MAX_ENCODERS);
}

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
            if (FindMadePicture(key, &(*jobs)[i].bytes)) {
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
        if (job.error.empty() && !job.bytes.empty()) KeepMadePicture(key, job.bytes);
    }
    for (const PictureJob &job : *jobs) {
        // Every format has bytes for every picture: none is a failure too,
        // never an empty file.
        std::string error = !job.error.empty() ? job.error : job.bytes.empty() ? "the encoder gave no bytes" : "";
        if (!error.empty())
            InputError("level " + std::to_string(job.index + 1) + ": the picture could not be made: " + error);
    }
}
