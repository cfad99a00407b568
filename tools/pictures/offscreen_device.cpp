// The off-screen console device: the cell memory is the whole product, for
// programs that draw screens into pictures. There is no keyboard and no
// speaker: a tone is silent and a delay takes no time, so a level full of
// codes without an entry draws as fast as any other. Standard output goes
// to standard error, each line prefixed with the program's name as all of
// its messages are, since the program may be writing a picture on its
// standard output. A wait for a key can never end; it ends the process
// with status 1 instead, after the message that led to it (such as "Not
// enough memory available!" from the drawing) but without the wait's
// prompt, which would ask for a key that is never read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/device.h"
#include "tools/command_line.h"
#include "tools/progress.h"

namespace {

// The last text written, held back until the next one: when a key wait
// follows it, it is the wait's prompt.
std::string heldText;
// Whether the next character starts a line of standard error.
bool atLineStart = true;

void WriteLines(const std::string &text)
{
    if (!text.empty()) EndProgressLine();
    for (char character : text) {
        if (atLineStart) std::fprintf(stderr, "%s: ", PROGRAM);
        std::fputc(character, stderr);
        atLineStart = character == '\n';
    }
}

} // namespace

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
    heldText.clear();
    DeviceExit(1);
}

void DeviceChooseSound(SoundChoice)
{
}

void DeviceChooseGraphics(GraphicsChoice) {}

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
    WriteLines(heldText);
    heldText.assign(text, length);
}

void DeviceExit(int status)
{
    WriteLines(heldText);
    heldText.clear();
    if (!atLineStart) std::fputc('\n', stderr);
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
