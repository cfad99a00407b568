// The off-screen console device: the cell memory is the whole product, for
// programs that draw screens into pictures. There is no keyboard and no
// speaker: a tone is silent and a delay takes no time, so a level full of
// codes without a tile draws as fast as any other. Standard output goes to
// standard error, since a program of this kind may be writing a picture on
// its standard output. A wait for a key can never end; it ends the process
// with status 1 instead, after the message that led to it.
#include <cstdio>
#include <cstdlib>

#include "console/device.h"

void DeviceEnterFullScreen()
{
}

void DeviceLeaveFullScreen()
{
}

void DeviceSetCursorVisible(bool)
{
}

bool DeviceReadKey(int timeoutMs, PcKey *)
{
    if (timeoutMs >= 0) return false;
    // Only a failure waits for a key before it ends the process: its
    // message is out, and the status tells the rest.
    DeviceExit(1);
}

void DeviceChooseSound(SoundChoice)
{
}

void DeviceToneOn(int)
{
}

void DeviceToneOff()
{
}

void DeviceDelay(int)
{
}

void DeviceWriteOutput(const char *text, std::size_t length)
{
    std::fwrite(text, 1, length, stderr);
}

void DeviceExit(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void *DeviceRequestMemory(std::size_t bytes)
{
    return std::malloc(bytes);
}

void DeviceReleaseMemory(void *block)
{
    std::free(block);
}
