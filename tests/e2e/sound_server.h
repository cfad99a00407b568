// A private sound server for the tone's tests and benchmark: Debian's
// pulseaudio with one null sink, reachable only through a socket in a
// temporary directory, recorded from the sink's monitor with parec, and
// the tones found in what was recorded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int SOUND_RATE = 44100;

struct SoundServer {
    pid_t pid = -1;
    std::string directory;
    std::string address; // for PULSE_SERVER: unix:DIRECTORY/native
};

// Whether pulseaudio, pactl and parec are installed.
bool SoundServerInstalled();
// Starts the server and waits until it answers; false with the reason.
bool StartSoundServer(SoundServer *server, std::string *why);
// Ends the server by its pid and removes its directory.
void StopSoundServer(SoundServer *server);

struct Recording {
    pid_t pid = -1;
    std::string path;
};
// Records the null sink's monitor (mono, 16 bits, SOUND_RATE) into a file
// of the server's directory; returns once samples are arriving. The null
// sink wakes as often as its clients' latencies ask: a recording of a long
// latency makes it a sink that takes a new stream's sound only at its
// next wake, up to that long later (its samples come as late).
inline constexpr int RECORDING_LATENCY_MS = 10;
bool StartRecording(const SoundServer &server, Recording *recording, std::string *why,
                    int latencyMs = RECORDING_LATENCY_MS);
// Ends the recording and returns its samples.
std::vector<std::int16_t> StopRecording(Recording *recording);

// A stretch of sound between silences of at least a millisecond.
struct RecordedTone {
    double startMs;   // from the start of the recording
    double lengthMs;
    double frequency; // from the sign changes of the samples
    int peak;         // the largest magnitude
    // The largest difference, in samples, between one half period and
    // the half period of the frequency: a click or a gap inside the tone
    // shows here.
    double halfPeriodDeviation;
};
std::vector<RecordedTone> FindTones(const std::vector<std::int16_t> &samples);
