// Preloaded into the viewer by the tone tests: the sound server's write
// faults (a write through a null pointer) on the tone thread, at the
// write TONE_FAULT_AT names, counted from 1, or at "tone", the first
// write that holds sound rather than silence, or at a write that finds
// the environment changed (TONE_WATCH_ENVIRONMENT); the connection reads
// the environment for a while (TONE_SLOW_CONNECT). Every other write goes
// to the real library.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include <pulse/simple.h>

namespace {

bool Faults(const void *data, std::size_t bytes)
{
    static long calls = 0;
    ++calls;
    const char *at = std::getenv("TONE_FAULT_AT");
    if (at == nullptr) return false;
    if (std::strcmp(at, "tone") != 0) return calls == std::atol(at);
    const auto *samples = static_cast<const std::int16_t *>(data);
    for (std::size_t i = 0; i < bytes / sizeof *samples; ++i)
        if (samples[i] != 0) return true;
    return false;
}

long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

} // namespace

extern "C" pa_simple *pa_simple_new(const char *server, const char *name, pa_stream_direction_t direction,
                                    const char *device, const char *streamName, const pa_sample_spec *format,
                                    const pa_channel_map *map, const pa_buffer_attr *attributes, int *error)
{
    if (std::getenv("TONE_SLOW_CONNECT") != nullptr) {
        char **before = environ;
        const char *lines = std::getenv("LINES");
        // Past the banner's key, which the test types once the banner shows.
        for (long end = NowMs() + 1500; NowMs() < end;) {
            if (environ != before || std::getenv("LINES") != lines) {
                volatile int *nowhere = nullptr;
                *nowhere = 1;
            }
            usleep(1000);
        }
    }
    using New = pa_simple *(*)(const char *, const char *, pa_stream_direction_t, const char *, const char *,
                               const pa_sample_spec *, const pa_channel_map *, const pa_buffer_attr *, int *);
    static auto real = reinterpret_cast<New>(dlsym(RTLD_NEXT, "pa_simple_new"));
    return real(server, name, direction, device, streamName, format, map, attributes, error);
}

namespace {

// With TONE_WATCH_ENVIRONMENT set, every write reads the environment, as
// the real library does, and faults if it changed since the first write:
// a viewer that changes it while the connection stands could free the
// array under such a read.
void WatchEnvironment()
{
    static char **first = nullptr;
    static const char *lines = nullptr;
    if (std::getenv("TONE_WATCH_ENVIRONMENT") == nullptr) return;
    if (first == nullptr) {
        first = environ;
        lines = std::getenv("LINES");
    } else if (environ != first || std::getenv("LINES") != lines) {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    }
}

} // namespace

extern "C" int pa_simple_write(pa_simple *stream, const void *data, std::size_t bytes, int *error)
{
    WatchEnvironment();
    if (Faults(data, bytes)) {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    }
    using Write = int (*)(pa_simple *, const void *, std::size_t, int *);
    static auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "pa_simple_write"));
    return real(stream, data, bytes, error);
}
