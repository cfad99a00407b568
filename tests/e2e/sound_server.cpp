/*
 * Runs a throwaway PulseAudio server and measures the sound played into it. Spawn starts the
 * server, the pactl probes and the parec recorder as children that share one temporary directory,
 * one socket address and one log. Stopping a recording hands back its samples, which FindTones
 * splits at silences to work out each stretch's timing, peak and frequency. A recording has to be
 * stopped before its server, whose end deletes the directory with the recorded file. A pid of -1
 * means there is no child left to end.
 */
#include "tests/e2e/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

constexpr int ANSWER_DEADLINE_MS = 10000;
// 44100 / 1000 is 44 in whole numbers, so 44 zero samples in a row, just under a millisecond, end
// a tone and 43 do not.
constexpr int SILENCE_SPLITS_SAMPLES = SOUND_RATE / 1000;

long NowMs()
{
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool OnPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        std::string candidate = rest.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Starts a program with the server's environment, its output to the file
// (or /dev/null) and its errors to the server's log.
pid_t Spawn(const SoundServer &server, const std::vector<std::string> &words, const std::string &outputPath)
{
    pid_t pid = fork();
    // The parent leaves here, with -1 if the fork failed. The rest runs in the child alone, so the
    // test's own environment stays unchanged.
    if (pid != 0) return pid;
    setenv("HOME", server.directory.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", server.directory.c_str(), 1);
    setenv("PULSE_SERVER", server.address.c_str(), 1);
    int input = open("/dev/null", O_RDONLY);
    int output = open(outputPath.empty() ? "/dev/null" : outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int log = open((server.directory + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (input < 0 || output < 0 || log < 0) _exit(127);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and unflushed buffers copied
    // from the parent; 127 is the shell's status for a command not found.
    _exit(127);
}

int WaitStatus(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Ends a child by its pid: asked first, killed if it lingers.
void EndChild(pid_t pid)
{
    // To kill, 0 means the caller's process group and -1 every process it may signal, so a pid
    // that is not set has to stop here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (long until = NowMs() + 3000; NowMs() < until;) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    WaitStatus(pid);
}

} // namespace

bool SoundServerInstalled()
{
    return OnPath("pulseaudio") && OnPath("pactl") && OnPath("parec");
}

bool StartSoundServer(SoundServer *server, std::string *why)
{
    char pattern[] = "/tmp/duzazida-sound-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        *why = "no temporary directory";
        return false;
    }
    server->directory = pattern;
    server->address = "unix:" + server->directory + "/native";
    // The sink's name gives the monitor test.monitor that StartRecording asks for, the rate is the
    // one recorded at, and the socket has to be the one named in address.
    std::ofstream(server->directory + "/server.pa")
        << "load-module module-null-sink sink_name=test rate=" << SOUND_RATE << "\n"
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << server->directory << "/native\n"
        << "set-default-sink test\n";
    // Without daemonizing, this pid stays the server's own and EndChild can reach it. The negative
    // idle time keeps the server up while no client is connected.
    server->pid = Spawn(*server,
                        {"pulseaudio", "-n", "-F", server->directory + "/server.pa", "--daemonize=no",
                         "--exit-idle-time=-1", "--disallow-exit"},
                        "");
    for (long until = NowMs() + ANSWER_DEADLINE_MS; NowMs() < until;) {
        int status;
        if (waitpid(server->pid, &status, WNOHANG) == server->pid) {
            // waitpid has just reaped the child, so its pid may pass to another process and must
            // not be signalled later. The directory stays, as the message points to its log.
            server->pid = -1;
            *why = "pulseaudio ended at once; see " + server->directory + "/log";
            return false;
        }
        // pactl info exits with 0 only after an answer from the server, so success means that
        // clients can connect.
        pid_t info = Spawn(*server, {"pactl", "info"}, "");
        int answer = WaitStatus(info);
        if (WIFEXITED(answer) && WEXITSTATUS(answer) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "pulseaudio did not answer";
    StopSoundServer(server);
    return false;
}

void StopSoundServer(SoundServer *server)
{
    EndChild(server->pid);
    server->pid = -1;
    // Empty if no directory was made or it is already removed. The error code keeps a failed
    // removal from throwing.
    if (!server->directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(server->directory, ignored);
    }
    server->directory.clear();
}

bool StartRecording(const SoundServer &server, Recording *recording, std::string *why, int latencyMs)
{
    recording->path = server.directory + "/recording.raw";
    recording->pid = Spawn(server,
                           {"parec", "-d", "test.monitor", "--format=s16le", "--rate=" + std::to_string(SOUND_RATE),
                            "--channels=1", "--latency-msec=" + std::to_string(latencyMs)},
                           recording->path);
    for (long until = NowMs() + ANSWER_DEADLINE_MS; NowMs() < until;) {
        struct stat status;
        // Spawn creates the file before parec runs, so its existence proves nothing; the first
        // bytes in it do.
        if (stat(recording->path.c_str(), &status) == 0 && status.st_size > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *why = "parec recorded nothing";
    EndChild(recording->pid);
    recording->pid = -1;
    return false;
}

std::vector<std::int16_t> StopRecording(Recording *recording)
{
    EndChild(recording->pid);
    recording->pid = -1;
    std::ifstream file(recording->path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // The low byte comes first: FE FF becomes 0xFFFE, which is -2. Without the unsigned casts a
    // low byte from 0x80 up would spread its sign over the high byte.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}

std::vector<RecordedTone> FindTones(const std::vector<std::int16_t> &samples)
{
    std::vector<RecordedTone> tones;
    std::size_t i = 0;
    while (i < samples.size()) {
        if (samples[i] == 0) {
            ++i;
            continue;
        }
        std::size_t start = i, last = i;
        // last follows the newest non-zero sample, and the scan ends once j is more than 44 past
        // it, so short runs of zeros stay inside the tone.
        for (std::size_t j = i; j < samples.size() && j - last <= SILENCE_SPLITS_SAMPLES; ++j)
            if (samples[j] != 0) last = j;
        // Sign changes, as sample positions.
        std::vector<std::size_t> changes;
        int peak = 0;
        for (std::size_t j = start; j <= last; ++j) {
            peak = std::max(peak, std::abs(static_cast<int>(samples[j])));
            if (j > start && (samples[j] < 0) != (samples[j - 1] < 0) && samples[j] != 0 && samples[j - 1] != 0)
                changes.push_back(j);
        }
        // Zeroed, so frequency and deviation stay 0 with fewer than two sign changes.
        RecordedTone tone{};
        tone.startMs = 1000.0 * static_cast<double>(start) / SOUND_RATE;
        tone.lengthMs = 1000.0 * static_cast<double>(last + 1 - start) / SOUND_RATE;
        tone.peak = peak;
        if (changes.size() >= 2) {
            double halfPeriods = static_cast<double>(changes.size() - 1);
            double span = static_cast<double>(changes.back() - changes.front());
            // The changes enclose one half period fewer than their number, and two halves make a
            // period: 21 changes across 1000 samples are 10 periods in 1000 / 44100 s, so 441 Hz,
            // with a mean half period of 50 samples.
            tone.frequency = halfPeriods / 2 / (span / SOUND_RATE);
            double half = span / halfPeriods;
            for (std::size_t k = 1; k < changes.size(); ++k)
                tone.halfPeriodDeviation =
                    std::max(tone.halfPeriodDeviation, std::abs(static_cast<double>(changes[k] - changes[k - 1]) - half));
        }
        tones.push_back(tone);
        i = last + 1;
    }
    return tones;
}
