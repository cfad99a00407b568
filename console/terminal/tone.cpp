// The tone thread and the calls that steer it.
//
// The calls only note an edge (the time of a start or a stop, and the
// frequency) and wake the thread. The thread renders the sound of the
// edges for the time that has passed, in steps of a few milliseconds, so
// it never needs to know the future: sample n of an active stretch stands
// for the moment `stretchStart + n / RATE`, and it is written just after
// that moment. Before the first sample of a stretch the thread writes
// LEAD_MS of silence, which the server holds back before it plays (its
// prebuffer), so the sound plays a constant LEAD_MS plus the server's own
// latency after the calls. A stretch that begins after a quiet spell
// begins before its first edge: the tone is noted only once the server
// has shown that it plays (it takes sound beyond the buffer it grants at
// once), so that a server that takes the connection but plays late gives
// the bell rather than a tone the thread would have to drop as too late.
// After a stop and IDLE_AFTER_MS of silence the
// stretch ends: the stream runs dry and the server waits for the next
// prebuffer, so an idle viewer wakes nothing.
//
// The oscillator runs on across stops, as the PC's timer does, so that a
// tone that follows another at once goes on without a jump.
//
// A stop is settled only when the program next waits (for a key or for
// time) or ends, or at a start that fails: until then a start joins the
// tone it follows, however long the thread that calls took between the
// two (a busy machine may hold it back for milliseconds while it draws).
// A stop settled within BRIDGE_MS falls where it was called; one settled
// later (a call held back that long) lengthens the tone to the settling,
// at most by SETTLE_MS, rather than break two beeps with a click.
#include "console/terminal/tone.h"

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

constexpr int RATE = 44100;
constexpr int AMPLITUDE = 8192; // a quarter of full scale
// The lead is also how long the thread may be held back (a busy machine)
// before the server runs out of wave and plays a gap: 40 ms, where 20 ms
// gave gaps under a full load of other work.
constexpr int LEAD_MS = 40;
constexpr int STEP_MS = 4;
constexpr int IDLE_AFTER_MS = 100;
// The wave is rendered this much later than the calls, so that a stop
// settled by then falls where it was called.
constexpr double BRIDGE_MS = 5.0;
// The longest a stop waits to be settled: then it stands. Between two
// beeps the program may be held that long by a terminal slow to take the
// picture (a busy machine), which is no wait of its own.
constexpr double SETTLE_MS = 250.0;
// The longest an orderly exit waits for the last tone to be heard.
constexpr int FINISH_WAIT_MS = 100;
// A stretch that fell this far behind (the process was stopped) starts
// afresh instead of rendering the past.
constexpr int MAX_LAG_MS = 200;
// A server that took nothing for this long while a tone played counts as
// gone.
constexpr int STALLED_MS = 1000;
// A server that took nothing for this long is not playing in time: the
// beep that starts then is the bell. (It takes a step every STEP_MS.)
constexpr int LATE_MS = 60;
// How long StartTone waits, at the start of a stretch, for the server to
// show that it plays: it has taken more than the buffer it grants at
// once (TLENGTH_MS), which it does only as it plays. About 12 ms when it
// plays at once; a server whose sink wakes only now and then takes the
// lead and then nothing for up to seconds, and one that went away fails
// the first write.
constexpr int PLAY_WAIT_MS = 60;
constexpr int TLENGTH_MS = LEAD_MS + 2 * STEP_MS;
// A sound server's address: no longer than a path may be.
constexpr std::size_t LONGEST_SERVER_ADDRESS = 4096;

constexpr std::size_t BytesFor(int milliseconds)
{
    return static_cast<std::size_t>(RATE) * milliseconds / 1000 * sizeof(std::int16_t);
}

enum class Link { Connecting, Ready, Gone };

struct Edge {
    double atMs;
    int frequency; // 0: the tone stops
};

// Shared between the calls and the thread, under `lock`. Made once and
// never destroyed: the thread may still run while the process exits.
struct ToneShared {
    std::mutex lock;
    std::condition_variable changed;
    Link link = Link::Connecting;
    bool waitedForLink = false;  // StartTone waits for the connection once only
    std::deque<Edge> edges;
    bool sounding = false;       // as the calls left it
    bool stretchWanted = false;  // StartTone asks for a stretch before its edge
    double activeSinceMs = -1;   // a stretch is being written (-1: idle)
    bool stretchPlaying = false; // the server was seen to play this stretch
    double lastProgressMs = 0;   // the last write the server took
    double latencyMs = -1;
    double lastEdgeMs = 0;
    double pendingStopMs = -1;   // a stop not settled yet (-1: none)
};
ToneShared *shared = nullptr;

// Held by the tone thread for each call into the sound server's library,
// which reads the environment in its calls (to connect, and in every
// write): whoever changes the environment holds it meanwhile
// (HoldToneLibrary), so that no getenv there reads what a setenv frees.
std::timed_mutex library;
bool libraryHeld = false; // by the main thread

void SettleStop();

double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

pa_simple *Connect()
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.rate = RATE;
    format.channels = 1;
    // The server's buffer: room for the lead and a few steps, played once
    // the lead is in, asked for in steps.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(BytesFor(TLENGTH_MS));
    attributes.prebuf = static_cast<std::uint32_t>(BytesFor(LEAD_MS));
    attributes.minreq = static_cast<std::uint32_t>(BytesFor(STEP_MS));
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    std::lock_guard<std::timed_mutex> calling(library);
    return pa_simple_new(nullptr, "duzazida", PA_STREAM_PLAYBACK, nullptr, "beep", &format, nullptr, &attributes,
                         &error);
}

// The square wave's generator.
struct Oscillator {
    double phase = 0;   // in periods, 0..1
    int frequency = 0;  // sounding now; 0: silent
    int running = 440;  // the frequency it runs at, also while silent
    double lastStopMs = 0;
};

// Fills the samples that stand for the moments from `fromMs` on, taking
// the edges that fall among them.
void Render(Oscillator *oscillator, std::deque<Edge> *edges, double fromMs, std::vector<std::int16_t> *samples)
{
    for (std::size_t i = 0; i < samples->size(); ++i) {
        double at = fromMs + 1000.0 * static_cast<double>(i) / RATE;
        while (!edges->empty() && edges->front().atMs <= at) {
            Edge edge = edges->front();
            edges->pop_front();
            oscillator->frequency = edge.frequency;
            if (edge.frequency == 0) oscillator->lastStopMs = edge.atMs;
        }
        std::int16_t value = 0;
        if (oscillator->frequency > 0) value = oscillator->phase < 0.5 ? AMPLITUDE : -AMPLITUDE;
        (*samples)[i] = value;
        if (oscillator->frequency > 0) oscillator->running = oscillator->frequency;
        oscillator->phase += static_cast<double>(oscillator->running) / RATE;
        oscillator->phase -= std::floor(oscillator->phase);
    }
}

bool Write(pa_simple *stream, const std::vector<std::int16_t> &samples)
{
    int error = 0;
    std::lock_guard<std::timed_mutex> calling(library);
    return pa_simple_write(stream, samples.data(), samples.size() * sizeof(std::int16_t), &error) == 0;
}

void MarkGone()
{
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->link = Link::Gone;
    shared->activeSinceMs = -1;
    shared->stretchPlaying = false;
    shared->changed.notify_all();
}

// One active stretch, from the call that woke the thread until the tone
// has been off for IDLE_AFTER_MS. False when the server is gone.
bool PlayStretch(pa_simple *stream, Oscillator *oscillator)
{
    double startMs;
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        // The stretch begins at the first edge waiting, so that its start
        // is not late by however long the thread took to wake.
        startMs = shared->edges.empty() ? NowMs() : std::min(shared->edges.front().atMs, NowMs());
        shared->stretchWanted = false;
        shared->stretchPlaying = false;
        shared->activeSinceMs = startMs;
        shared->lastProgressMs = NowMs();
    }
    // The lead of silence. A connection that is gone fails it.
    std::vector<std::int16_t> samples(BytesFor(LEAD_MS) / sizeof(std::int16_t), 0);
    if (!Write(stream, samples)) return false;
    std::size_t written = samples.size() * sizeof(std::int16_t);
    bool playing = false;
    long long rendered = 0;
    std::deque<Edge> edges;
    for (;;) {
        double now = NowMs();
        long long due = static_cast<long long>((now - BRIDGE_MS - startMs) * RATE / 1000.0);
        if ((due - rendered) * 1000 / RATE > MAX_LAG_MS) rendered = due - static_cast<long long>(STEP_MS) * RATE / 1000;
        long long count = due - rendered;
        if (count * 1000 < static_cast<long long>(STEP_MS) * RATE) {
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::max<long long>(500, (static_cast<long long>(STEP_MS) * RATE - count * 1000) * 1000 / RATE)));
            continue;
        }
        double fromMs = startMs + 1000.0 * static_cast<double>(rendered) / RATE;
        bool more;
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            if (shared->pendingStopMs >= 0 && now - shared->pendingStopMs > SETTLE_MS) SettleStop();
            edges.insert(edges.end(), shared->edges.begin(), shared->edges.end());
            shared->edges.clear();
        }
        samples.resize(static_cast<std::size_t>(count));
        Render(oscillator, &edges, fromMs, &samples);
        rendered = due;
        if (!Write(stream, samples)) return false;
        written += samples.size() * sizeof(std::int16_t);
        int error = 0;
        pa_usec_t latency;
        {
            std::lock_guard<std::timed_mutex> calling(library);
            latency = pa_simple_get_latency(stream, &error);
        }
        double endMs = startMs + 1000.0 * static_cast<double>(rendered) / RATE;
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->lastProgressMs = NowMs();
            if (latency != static_cast<pa_usec_t>(-1))
                shared->latencyMs = static_cast<double>(latency) / 1000.0 + (shared->lastProgressMs - endMs);
            if (!playing && written > BytesFor(TLENGTH_MS)) {
                playing = true;
                shared->stretchPlaying = true;
                shared->changed.notify_all();
            }
            // A stretch begun ahead of its first edge waits for it.
            more = oscillator->frequency > 0 || !edges.empty() || !shared->edges.empty() ||
                   endMs - std::max(startMs, oscillator->lastStopMs) < IDLE_AFTER_MS;
            if (!more) {
                shared->activeSinceMs = -1;
                shared->stretchPlaying = false;
            }
        }
        if (!more) return true;
    }
}

void ToneThread()
{
    pa_simple *stream = Connect();
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->link = stream != nullptr ? Link::Ready : Link::Gone;
        shared->changed.notify_all();
    }
    if (stream == nullptr) return;
    Oscillator oscillator;
    // A stretch of silence at once, so that the server learns the short
    // latency asked for while the banner waits: a sink that wakes only
    // now and then plays the first beep in time after its next wake.
    bool alive = PlayStretch(stream, &oscillator);
    while (alive) {
        {
            std::unique_lock<std::mutex> hold(shared->lock);
            shared->changed.wait(hold, [] { return !shared->edges.empty() || shared->stretchWanted; });
        }
        alive = PlayStretch(stream, &oscillator);
    }
    MarkGone();
    // A write failed: the connection is closed, and freeing it waits for
    // nothing.
    std::lock_guard<std::timed_mutex> calling(library);
    pa_simple_free(stream);
}

void Note(int frequency)
{
    shared->lastEdgeMs = NowMs();
    shared->edges.push_back({shared->lastEdgeMs, frequency});
    shared->changed.notify_all();
}

// Under the lock: the stop waiting to be settled stands, at the time it
// was called (or where the wave has got to, if past it).
void SettleStop()
{
    if (shared->pendingStopMs < 0) return;
    shared->edges.push_back({shared->pendingStopMs, 0});
    shared->pendingStopMs = -1;
    shared->changed.notify_all();
}

} // namespace

void StartToneOutput()
{
    if (shared != nullptr) return;
    shared = new ToneShared;
    // The sound library ends the process on a server address of 16 KB or
    // more: an address longer than any path is not handed to it, and the
    // bell stands in.
    const char *server = std::getenv("PULSE_SERVER");
    if (server != nullptr && std::strlen(server) >= LONGEST_SERVER_ADDRESS) {
        shared->link = Link::Gone;
        return;
    }
    // The signals that come from outside are the main thread's to handle;
    // the faults of this thread's own (and an abort) stay its own, so that
    // the handlers that put the terminal back run for them too.
    sigset_t outside, before;
    sigfillset(&outside);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&outside, fault);
    pthread_sigmask(SIG_SETMASK, &outside, &before);
    try {
        std::thread(ToneThread).detach();
    } catch (...) {
        shared->link = Link::Gone;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool HoldToneLibrary(int waitMs)
{
    if (shared == nullptr) return true;
    libraryHeld = library.try_lock_for(std::chrono::milliseconds(waitMs));
    return libraryHeld;
}

void ReleaseToneLibrary()
{
    if (!libraryHeld) return;
    libraryHeld = false;
    library.unlock();
}

bool StartTone(int frequency)
{
    if (shared == nullptr || frequency <= 0) return false;
    std::unique_lock<std::mutex> hold(shared->lock);
    if (shared->link == Link::Connecting && !shared->waitedForLink) {
        shared->waitedForLink = true;
        shared->changed.wait_for(hold, std::chrono::milliseconds(TONE_CONNECT_WAIT_MS),
                                 [] { return shared->link != Link::Connecting; });
    }
    if (shared->pendingStopMs >= 0) {
        // Started again before the program waited: one tone on, unbroken.
        // (The next stop is where this tone's stop will be.)
        if (shared->link == Link::Ready && NowMs() - shared->lastProgressMs <= STALLED_MS) {
            shared->pendingStopMs = -1;
            Note(frequency);
            shared->sounding = true;
            return true;
        }
        SettleStop();
    }
    if (shared->link != Link::Ready) return false;
    if (shared->activeSinceMs >= 0 && NowMs() - shared->lastProgressMs > STALLED_MS) {
        // A server that stopped taking sound: the bell from now on.
        shared->link = Link::Gone;
        return false;
    }
    // A stretch first, and the tone only once the server plays it.
    if (shared->activeSinceMs < 0) {
        shared->stretchWanted = true;
        shared->changed.notify_all();
    }
    shared->changed.wait_for(hold, std::chrono::milliseconds(PLAY_WAIT_MS),
                             [] { return shared->link != Link::Ready || shared->stretchPlaying; });
    if (shared->link != Link::Ready || !shared->stretchPlaying) return false;
    // Not taking the sound in time: this beep would be silence.
    if (NowMs() - shared->lastProgressMs > LATE_MS) return false;
    Note(frequency);
    shared->sounding = true;
    return true;
}

void StopTone()
{
    if (shared == nullptr) return;
    std::lock_guard<std::mutex> hold(shared->lock);
    if (!shared->sounding) return;
    shared->sounding = false;
    shared->lastEdgeMs = NowMs();
    shared->pendingStopMs = shared->lastEdgeMs;
}

void SettleTone()
{
    if (shared == nullptr) return;
    std::lock_guard<std::mutex> hold(shared->lock);
    SettleStop();
}

void FinishTone()
{
    if (shared == nullptr) return;
    StopTone();
    SettleTone();
    double waitMs;
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        if (shared->link != Link::Ready || shared->activeSinceMs < 0) return;
        double latency = shared->latencyMs >= 0 ? shared->latencyMs : LEAD_MS;
        waitMs = shared->lastEdgeMs + BRIDGE_MS + STEP_MS + latency - NowMs();
    }
    if (waitMs > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(1000 * std::min<double>(waitMs, FINISH_WAIT_MS))));
}

double ToneLatencyMs()
{
    if (shared == nullptr) return -1;
    std::lock_guard<std::mutex> hold(shared->lock);
    return shared->latencyMs;
}
