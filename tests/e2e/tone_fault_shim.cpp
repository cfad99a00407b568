// Preloaded into the viewer by the tone tests: the sound server's write
// faults (a write through a null pointer) on the tone thread, at the
// write TONE_FAULT_AT names, counted from 1, or at "tone", the first
// write that holds sound rather than silence. Every other write goes to
// the real library.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

} // namespace

extern "C" int pa_simple_write(pa_simple *stream, const void *data, std::size_t bytes, int *error)
{
    if (Faults(data, bytes)) {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    }
    using Write = int (*)(pa_simple *, const void *, std::size_t, int *);
    static auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "pa_simple_write"));
    return real(stream, data, bytes, error);
}
