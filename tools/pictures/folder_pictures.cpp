#include "tools/pictures/folder_pictures.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/output_folder.h"
#include "tools/pictures/encoding_pool.h"
#include "tools/pictures/made_pictures.h"
#include "tools/progress.h"
#include "tools/temporaries.h"

namespace {

// The pictures queued for each encoder: enough that none waits for the
// drawing, which is far quicker than the encoding, and few enough that
// the pictures held stay a few megabytes.
constexpr std::size_t QUEUED_PER_ENCODER = 32;
// How often the drawing thread, waiting for the last files, redraws the
// progress line.
constexpr auto PROGRESS_WAIT = std::chrono::milliseconds(100);

struct QueuedPicture {
    PictureJob job;
    std::string name;
    long long order; // in the order queued
};

// A file that waits for the picture another thread is making.
struct WaitingFile {
    std::string name;
    std::int16_t index;
    long long order;
};

// The first failure in the order queued, and its message.
struct Failure {
    long long order = -1;
    std::string message;
};

PictureRequest request;
std::mutex lock;
std::condition_variable queued;   // a picture was queued, or the helpers are to end
std::condition_variable finished; // files were written, or a picture failed
std::deque<QueuedPicture> queue;
std::size_t room = 0;
long long nextOrder = 0;
long long unfinished = 0; // pictures queued whose files are not yet written
bool ending = false;
std::atomic<bool> failed{false};
Failure failure;
// The PNG pictures being made, each with the files that wait for it.
std::unordered_map<PictureKey, std::vector<WaitingFile>, PictureKeyHash> underWay;
std::vector<std::thread> helpers;
bool endedAtExit = false;

// With the lock held.
void Fail(long long order, const std::string &message)
{
    if (failure.order < 0 || order < failure.order) failure = {order, message};
    failed = true;
}

std::string PictureFailure(std::int16_t index, const std::string &error)
{
    return "level " + std::to_string(index + 1) + ": the picture could not be made: " + error;
}

// Makes the picture and writes its file, and the files of the same
// picture queued meanwhile; or leaves its file to the thread making the
// same picture already.
void Make(QueuedPicture item)
{
    bool png = request.format == Format::Png;
    bool madeBefore = false, comesAgain = false;
    PictureKey key;
    if (png) {
        key = KeyOf(item.job, request.scale);
        std::lock_guard<std::mutex> hold(lock);
        if (FindMadePicture(key, &item.job.bytes)) {
            madeBefore = true;
        } else if (auto making = underWay.find(key); making != underWay.end()) {
            making->second.push_back({std::move(item.name), item.job.index, item.order});
            return;
        } else {
            underWay.emplace(key, std::vector<WaitingFile>{});
            comesAgain = MetBefore(key);
        }
    }
    if (!madeBefore) EncodePicture(&item.job, request);
    const std::string &bytes = item.job.bytes;
    // Every format has bytes for every picture: none is a failure too,
    // never an empty file.
    std::string error = !item.job.error.empty() ? item.job.error : bytes.empty() ? "the encoder gave no bytes" : "";
    std::vector<WaitingFile> files{{std::move(item.name), item.job.index, item.order}};
    {
        std::lock_guard<std::mutex> hold(lock);
        if (png && !madeBefore) {
            auto waiting = underWay.extract(key);
            for (WaitingFile &file : waiting.mapped()) files.push_back(std::move(file));
            // Kept once it has come again: a picture met once may well be
            // the only one of its kind (a screen names its level).
            if (error.empty() && (comesAgain || files.size() > 1)) KeepMadePicture(key, bytes);
        }
        if (!error.empty())
            for (const WaitingFile &file : files) Fail(file.order, PictureFailure(file.index, error));
    }
    for (const WaitingFile &file : files) {
        std::string message;
        if (error.empty() && !failed && !WriteFolderFile(file.name, bytes.data(), bytes.size(), &message)) {
            std::lock_guard<std::mutex> hold(lock);
            Fail(file.order, message);
        }
        CountPictureDone();
    }
    std::lock_guard<std::mutex> hold(lock);
    unfinished -= static_cast<long long>(files.size());
    finished.notify_all();
}

void Help()
{
    for (;;) {
        QueuedPicture item;
        {
            std::unique_lock<std::mutex> hold(lock);
            queued.wait(hold, [] { return ending || failed || !queue.empty(); });
            // Ending with pictures queued is a run that fails elsewhere
            // (exit): they are not made.
            if (failed || ending) break;
            item = std::move(queue.front());
            queue.pop_front();
        }
        Make(std::move(item));
    }
    CloseFolderWrites();
    finished.notify_all();
}

// Takes the first queued picture for this thread, with the lock held, or
// false when none is left or the run failed.
bool TakeQueued(QueuedPicture *item)
{
    if (failed || queue.empty()) return false;
    *item = std::move(queue.front());
    queue.pop_front();
    return true;
}

void EndHelpers()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        ending = true;
    }
    queued.notify_all();
    for (std::thread &helper : helpers)
        if (helper.get_id() != std::this_thread::get_id()) helper.join();
    helpers.clear();
}

// A run that ends on a failure elsewhere (exit) ends its helpers first:
// none is left writing, or reading what the exit destroys.
void EndHelpersAtExit()
{
    EndHelpers();
}

[[noreturn]] void EndOnFailure()
{
    EndHelpers();
    FailFolderOutput(failure.message);
}

} // namespace

void StartFolderPictures(const PictureRequest &wanted)
{
    request = wanted;
    queue.clear();
    underWay.clear();
    nextOrder = unfinished = 0;
    ending = false;
    failed = false;
    failure = {};
    int encoders = EncoderCount();
    room = QUEUED_PER_ENCODER * static_cast<std::size_t>(encoders);
    if (!endedAtExit) {
        std::atexit(EndHelpersAtExit);
        endedAtExit = true;
    }
    // A helper that cannot be started (too many processes, no memory)
    // leaves the work to those that could, at worst to this thread alone.
    sigset_t mask = BlockTidyUpSignals();
    try {
        for (int helper = 1; helper < encoders; ++helper) helpers.emplace_back(Help);
    } catch (const std::system_error &) {
    }
    RestoreSignals(mask);
}

void AddFolderPicture(PictureJob job, const std::string &name)
{
    std::unique_lock<std::mutex> hold(lock);
    for (QueuedPicture item; queue.size() >= room && TakeQueued(&item);) {
        hold.unlock();
        Make(std::move(item));
        ShowProgress();
        hold.lock();
    }
    if (failed) {
        hold.unlock();
        EndOnFailure();
    }
    queue.push_back({std::move(job), name, nextOrder++});
    ++unfinished;
    hold.unlock();
    queued.notify_one();
    ShowProgress();
}

void FinishFolderPictures()
{
    std::unique_lock<std::mutex> hold(lock);
    for (QueuedPicture item; TakeQueued(&item);) {
        hold.unlock();
        Make(std::move(item));
        ShowProgress();
        hold.lock();
    }
    while (!failed && unfinished > 0) {
        finished.wait_for(hold, PROGRESS_WAIT);
        hold.unlock();
        ShowProgress();
        hold.lock();
    }
    hold.unlock();
    if (failed) EndOnFailure();
    EndHelpers();
}
