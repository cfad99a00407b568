#include "tools/pictures/encoding_pool.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>

#include "tools/command_line.h"
#include "tools/temporaries.h"
#include "tools/progress.h"

namespace {

constexpr int MAX_ENCODERS = 8;

int EncoderCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp(CPU_COUNT(&set), 1, MAX_ENCODERS);
}

} // namespace

void EncodeJobs(std::vector<PictureJob> *jobs, const PictureRequest &request)
{
    std::atomic<std::size_t> next{0};
    auto work = [&](bool mainThread) {
        for (std::size_t i; (i = next++) < jobs->size();) {
            EncodePicture(&(*jobs)[i], request);
            CountPictureDone();
            if (mainThread) ShowProgress();
        }
    };
    std::vector<std::thread> helpers;
    int helpersWanted = std::min<int>(EncoderCount(), static_cast<int>(jobs->size())) - 1;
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
    for (const PictureJob &job : *jobs) {
        // Every format has bytes for every picture: none is a failure too,
        // never an empty file.
        std::string error = !job.error.empty() ? job.error : job.bytes.empty() ? "the encoder gave no bytes" : "";
        if (!error.empty())
            InputError("level " + std::to_string(job.index + 1) + ": the picture could not be made: " + error);
    }
}
