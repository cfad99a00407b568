/*
 * Replaces the console device for tests: key input comes from a queue of timed keys, and the
 * program's calls are kept as state or events. One virtual clock ties them together. Key waits and
 * delays move it forward at once instead of sleeping, and each event is stamped with its value.
 * All state is file-wide, so a test calls ResetMemoryDevice first, scripts keys, runs the program
 * and reads the record back.
 */
#include "tests/support/memory_device.h"

#include <cstdlib>
#include <deque>

namespace {

struct ScriptedKey {
    PcKey key;
    long atMs;
};

std::deque<ScriptedKey> script;
std::vector<DeviceEvent> events;
std::string output;
long clockMs = 0;
bool fullScreen = false;
bool cursorVisible = true;
int presents = 0;
int memoryRequests = 0;
int failFromRequest = 0;
SoundChoice soundChoice = SoundChoice::Tone;
int soundChoices = 0;
GraphicsChoice graphicsChoice = GraphicsChoice::Auto;

void Record(DeviceEventKind kind, int value = 0, std::string text = {})
{
    events.push_back({kind, value, clockMs, std::move(text)});
}

void Present()
{
    if (fullScreen) ++presents;
}

} // namespace

void ResetMemoryDevice()
{
    script.clear();
    events.clear();
    output.clear();
    clockMs = 0;
    fullScreen = false;
    cursorVisible = true;
    presents = 0;
    memoryRequests = 0;
    failFromRequest = 0;
    soundChoice = SoundChoice::Tone;
    graphicsChoice = GraphicsChoice::Auto;
    soundChoices = 0;
    ResetConsoleState();
}

void ScriptKey(PcKey key, long atMs)
{
    script.push_back({key, atMs});
}

void ScriptCharacters(const std::string &characters, long atMs)
{
    for (char character : characters)
        ScriptKey({static_cast<std::uint8_t>(character), 0}, atMs);
}

void ScriptExtended(int scan, long atMs)
{
    ScriptKey({0, static_cast<std::uint8_t>(scan)}, atMs);
}

int KeysLeft()
{
    return static_cast<int>(script.size());
}

void FailMemoryRequestsFrom(int request)
{
    failFromRequest = request;
}

const std::vector<DeviceEvent> &DeviceEvents()
{
    return events;
}

int CountEvents(DeviceEventKind kind)
{
    int count = 0;
    for (const DeviceEvent &event : events)
        if (event.kind == kind) ++count;
    return count;
}

std::string CapturedOutput()
{
    return output;
}

long VirtualClock()
{
    return clockMs;
}

bool DeviceInFullScreen()
{
    return fullScreen;
}

bool DeviceCursorVisible()
{
    return cursorVisible;
}

int PresentCount()
{
    return presents;
}

void DeviceEnterFullScreen()
{
    fullScreen = true;
    Record(DeviceEventKind::EnterFullScreen);
}

void DeviceLeaveFullScreen()
{
    fullScreen = false;
    Record(DeviceEventKind::LeaveFullScreen);
}

void DeviceSetCursorVisible(bool visible)
{
    cursorVisible = visible;
    Record(DeviceEventKind::CursorVisible, visible ? 1 : 0);
}

// A negative timeout waits without limit. A key due exactly when the timeout ends still counts: at
// clock 100 with timeout 50, a key at 150 is taken, while one at 151 gives false and leaves the
// clock at 150. Only the front key is looked at, so keys must be scripted in time order.
bool DeviceReadKey(int timeoutMs, PcKey *key)
{
    Present();
    if (script.empty()) {
        if (timeoutMs < 0) throw KeysExhausted{};
        clockMs += timeoutMs;
        return false;
    }
    const ScriptedKey &next = script.front();
    if (timeoutMs >= 0 && next.atMs > clockMs + timeoutMs) {
        clockMs += timeoutMs;
        return false;
    }
    // A key typed ahead is taken at the present time; setting the clock to its time would turn it
    // back.
    if (next.atMs > clockMs) clockMs = next.atMs;
    *key = next.key;
    // next refers into the queue, so the key has to be copied out before this.
    script.pop_front();
    Record(DeviceEventKind::KeyTaken, key->character != 0 ? key->character : 256 + key->scan);
    return true;
}

void DeviceToneOn(int frequency)
{
    Record(DeviceEventKind::ToneOn, frequency);
}

SoundChoice ChosenSound()
{
    return soundChoice;
}

int SoundChoicesMade()
{
    return soundChoices;
}

void DeviceChooseSound(SoundChoice choice)
{
    soundChoice = choice;
    ++soundChoices;
}

void DeviceChooseGraphics(GraphicsChoice choice)
{
    graphicsChoice = choice;
}

GraphicsChoice ChosenGraphics()
{
    return graphicsChoice;
}

void DeviceToneOff()
{
    Record(DeviceEventKind::ToneOff);
}

void DeviceDelay(int milliseconds)
{
    Present();
    Record(DeviceEventKind::Delay, milliseconds);
    // The event is recorded before the clock moves, so its stamp is the start of the delay.
    clockMs += milliseconds;
}

void DeviceWriteOutput(const char *text, std::size_t length)
{
    output.append(text, length);
    Record(DeviceEventKind::Output, 0, std::string(text, length));
}

void DeviceExit(int status)
{
    Present();
    Record(DeviceEventKind::Exit, status);
    throw ProcessExit{status};
}

void *DeviceRequestMemory(std::size_t bytes)
{
    ++memoryRequests;
    // Requests are counted from the last reset: with 3, the first two reach malloc and the third
    // and later ones give null.
    if (failFromRequest > 0 && memoryRequests >= failFromRequest) return nullptr;
    return std::malloc(bytes);
}

void DeviceReleaseMemory(void *block)
{
    std::free(block);
}
