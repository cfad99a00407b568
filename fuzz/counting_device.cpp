/*
 * Implements the console device calls with stubs that do nothing, add to one shared set of counts,
 * or abort. The counts grow until ResetCountingDevice clears them, so it is called before each
 * stretch to be measured.
 */
#include "fuzz/counting_device.h"

#include <cstdio>
#include <cstdlib>

#include "console/device.h"

namespace {

DeviceCounts counts{};

[[noreturn]] void Refuse(const char *what)
{
    std::fprintf(stderr, "counting device: %s\n", what);
    std::abort();
}

} // namespace

void ResetCountingDevice()
{
    counts = {};
    ResetConsoleState();
}

const DeviceCounts &CountedSoFar()
{
    return counts;
}

void DeviceEnterFullScreen() {}

void DeviceLeaveFullScreen() {}

void DeviceSetCursorVisible(bool) {}

// Refuse never returns, so no key result has to be made up.
bool DeviceReadKey(int, PcKey *)
{
    Refuse("a key was awaited");
}

void DeviceChooseSound(SoundChoice)
{
}

void DeviceChooseGraphics(GraphicsChoice) {}

void DeviceToneOn(int)
{
    ++counts.toneOns;
}

void DeviceToneOff()
{
    ++counts.toneOffs;
}

void DeviceDelay(int)
{
    ++counts.delays;
}

void DeviceWriteOutput(const char *, std::size_t length)
{
    counts.outputBytes += length;
}

void DeviceExit(int status)
{
    std::fprintf(stderr, "counting device: the process was ended with status %d\n", status);
    std::abort();
}

// Memory requests are really served, and each block goes back through DeviceReleaseMemory to match
// malloc with free.
void *DeviceRequestMemory(std::size_t bytes)
{
    return std::malloc(bytes);
}

void DeviceReleaseMemory(void *block)
{
    std::free(block);
}
