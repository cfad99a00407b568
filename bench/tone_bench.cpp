// Measures the beep's tone through a private sound server (pulseaudio with
// a null sink, as the tests start it).
//
// Latency and length: the tone unit itself, in this process, plays RUNS
// beeps of 200 ms while a record stream of the null sink's monitor, read
// in 2 ms pieces, stamps each piece with the time its last sample reached
// the monitor (the moment of the read less the latency the server reports
// for the record stream). A tone's start latency is the time from the
// StartTone call to its first sample at the monitor, its stop latency the
// time from StopTone to its last, and its length is counted in samples.
// The server's own figure for how late the wave is (ToneLatencyMs) is
// shown beside them. The first tone is a warm-up and left out (see there).
//
// CPU: the real viewer in a pseudo-terminal on a level of codes without a
// tile, which beeps without end, its processor time read from /proc over
// two seconds of beeping: tone, bell and off.
//
// Every figure is the median over the runs, with the smallest and largest;
// nothing here passes or fails.
//
// Usage: duzazida_tone_bench VIEWER [--runs N]
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/terminal/tone.h"
#include "tests/e2e/sound_server.h"

namespace {

constexpr int BEEP_MS = 200;
constexpr int PIECE_SAMPLES = SOUND_RATE / 500; // 2 ms

double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(double milliseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(milliseconds * 1000)));
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty()) return {0, 0, 0};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void PrintRow(const char *name, const std::vector<double> &values, const char *unit)
{
    Spread spread = SpreadOf(values);
    std::printf("  %-34s %8.1f %s   (%.1f to %.1f, %zu runs)\n", name, spread.median, unit, spread.low, spread.high,
                values.size());
}

// The monitor, recorded with the time each piece arrived.
struct Monitor {
    pa_simple *stream = nullptr;
    std::vector<std::int16_t> samples;
    std::vector<std::pair<std::size_t, double>> stamps; // samples so far, their last one's time
    std::atomic<bool> running{true};
    std::mutex lock;
};

void RecordMonitor(Monitor *monitor)
{
    std::vector<std::int16_t> piece(PIECE_SAMPLES);
    while (monitor->running) {
        int error = 0;
        if (pa_simple_read(monitor->stream, piece.data(), piece.size() * sizeof(std::int16_t), &error) < 0) return;
        double read = NowMs();
        pa_usec_t latency = pa_simple_get_latency(monitor->stream, &error);
        std::lock_guard<std::mutex> hold(monitor->lock);
        monitor->samples.insert(monitor->samples.end(), piece.begin(), piece.end());
        monitor->stamps.push_back({monitor->samples.size(), read - static_cast<double>(latency) / 1000.0});
    }
}

// When the first sample reached the monitor: the recording is continuous,
// so each piece's stamp less its samples' time gives the same moment but
// for the delays of single reads (the first pieces come in a burst); the
// median of them all.
double RecordingStartMs(const Monitor &monitor)
{
    std::vector<double> starts;
    for (const auto &[count, atMs] : monitor.stamps)
        starts.push_back(atMs - 1000.0 * static_cast<double>(count) / SOUND_RATE);
    return SpreadOf(starts).median;
}

void MeasureLatency(const SoundServer &server, int runs)
{
    setenv("PULSE_SERVER", server.address.c_str(), 1);
    Monitor monitor;
    pa_sample_spec format{PA_SAMPLE_S16LE, SOUND_RATE, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = PIECE_SAMPLES * sizeof(std::int16_t);
    int error = 0;
    monitor.stream = pa_simple_new(nullptr, "tone bench", PA_STREAM_RECORD, "test.monitor", "monitor", &format, nullptr,
                                   &attributes, &error);
    if (monitor.stream == nullptr) {
        std::printf("  no record stream: %s\n", pa_strerror(error));
        return;
    }
    std::thread recorder(RecordMonitor, &monitor);
    StartToneOutput();
    Sleep(1000);
    std::vector<double> ons, offs, serverFigures;
    int refused = 0;
    for (int run = 0; run < runs + 1; ++run) {
        Sleep(400); // the stream runs dry between beeps, as between keys
        double on = NowMs();
        if (!StartTone(440)) {
            // The viewer rings the bell for such a beep: counted, not timed.
            ++refused;
            continue;
        }
        Sleep(BEEP_MS);
        StopTone();
        double off = NowMs();
        ons.push_back(on);
        offs.push_back(off);
        Sleep(200);
        serverFigures.push_back(ToneLatencyMs());
    }
    Sleep(300);
    monitor.running = false;
    recorder.join();

    std::vector<RecordedTone> tones = FindTones(monitor.samples);
    double recordingStart = RecordingStartMs(monitor);
    std::vector<double> starts, stops, lengths, frequencies, first;
    for (const RecordedTone &tone : tones) {
        if (ons.empty()) break; // a sound heard of no call made
        double heardOn = recordingStart + tone.startMs, heardOff = heardOn + tone.lengthMs;
        // The call that made it: the last start before it was heard.
        std::size_t call = 0;
        while (call + 1 < ons.size() && ons[call + 1] <= heardOn) ++call;
        double startLatency = heardOn - ons[call];
        if (call == 0) {
            // A warm-up: the null sink starts with a latency of seconds and
            // lowers it when the stream first plays, and its monitor loses
            // that stretch, so the first tone's figures are not the tone's.
            first = {tone.lengthMs};
            continue;
        }
        starts.push_back(startLatency);
        stops.push_back(heardOff - offs[call]);
        lengths.push_back(tone.lengthMs);
        frequencies.push_back(tone.frequency);
    }
    std::printf("Tone through the server (%zu tones heard of %zu played; %d of %d refused by StartTone)\n",
                tones.size(), ons.size(), refused, runs + 1);
    if (!first.empty())
        std::printf("  %-34s %8.1f ms of it recorded (the sink's warm-up)\n", "first tone, left out", first[0]);
    PrintRow("start latency (call to monitor)", starts, "ms");
    PrintRow("stop latency (call to monitor)", stops, "ms");
    PrintRow("length of a 200 ms beep", lengths, "ms");
    PrintRow("frequency", frequencies, "Hz");
    // The warm-up's figure is left out as its tone is (none when no tone
    // started at all).
    if (!serverFigures.empty()) serverFigures.erase(serverFigures.begin());
    PrintRow("lateness the server reports", serverFigures, "ms");
    pa_simple_free(monitor.stream);
}

// Processor time of a process so far, in milliseconds.
double CpuMs(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
    if (fields.size() < 13) return -1;
    return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads and drops what the viewer writes for the given time.
void Drain(int master, double milliseconds)
{
    char buffer[65536];
    for (double until = NowMs() + milliseconds; NowMs() < until;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        timeval wait{0, 5000};
        if (select(master + 1, &set, nullptr, nullptr, &wait) > 0 && read(master, buffer, sizeof buffer) <= 0) return;
    }
}

double ViewerCpuPercent(const std::string &viewer, const std::string &level, const SoundServer &server,
                        const char *sound)
{
    winsize size{25, 80, 0, 0};
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("PULSE_SERVER", server.address.c_str(), 1);
        execl(viewer.c_str(), viewer.c_str(), level.c_str(), "--sound", sound, static_cast<char *>(nullptr));
        _exit(127);
    }
    Drain(master, 300);
    if (write(master, " ", 1) != 1) return -1;
    Drain(master, 500);
    double before = CpuMs(pid), start = NowMs();
    Drain(master, 2000);
    double used = CpuMs(pid) - before, elapsed = NowMs() - start;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return 100.0 * used / elapsed;
}

void MeasureCpu(const std::string &viewer, const SoundServer &server, int runs)
{
    // One level, every grid cell a code without a tile: beeps for minutes.
    std::string level = server.directory + "/beeping.lvl";
    std::string record(2048, '\x01');
    std::ofstream(level, std::ios::binary) << record;
    std::printf("Viewer CPU while beeping without end (%% of a core)\n");
    for (const char *sound : {"tone", "bell", "off"}) {
        std::vector<double> percents;
        for (int run = 0; run < runs; ++run) percents.push_back(ViewerCpuPercent(viewer, level, server, sound));
        PrintRow((std::string("--sound ") + sound).c_str(), percents, "%");
    }
}

} // namespace

int main(int argumentCount, char **arguments)
{
    if (argumentCount < 2) {
        std::fprintf(stderr, "Usage: duzazida_tone_bench VIEWER [--runs N]\n");
        return 2;
    }
    std::string viewer = arguments[1];
    int runs = 7;
    for (int i = 2; i + 1 < argumentCount; ++i)
        if (std::strcmp(arguments[i], "--runs") == 0) runs = std::max(1, std::atoi(arguments[i + 1]));
    if (!SoundServerInstalled()) {
        std::printf("pulseaudio, pactl and parec are not installed: no tone figures\n");
        return 0;
    }
    SoundServer server;
    std::string why;
    if (!StartSoundServer(&server, &why)) {
        std::printf("no private sound server: %s\n", why.c_str());
        return 1;
    }
    MeasureLatency(server, runs);
    std::printf("\n");
    MeasureCpu(viewer, server, std::max(3, runs / 2));
    StopSoundServer(&server);
    return 0;
}
