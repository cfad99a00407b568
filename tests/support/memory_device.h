// The in-memory console device: scripted keys, a virtual clock, recorded
// tones, delays and key waits, captured standard output and an exit that a
// test catches as an exception. Link memory_device.cpp instead of the
// terminal device to use it.
#pragma once

#include <string>
#include <vector>

#include "console/device.h"

// Thrown by ExitProcess.
struct ProcessExit {
    int status;
};

// Thrown when the program waits for a key and the script has none left, so
// that a test never hangs.
struct KeysExhausted {
};

enum class DeviceEventKind {
    EnterFullScreen,
    LeaveFullScreen,
    CursorVisible, // value 1 shown, 0 hidden
    KeyTaken,      // value: character, or 256 + scan code for an extended key
    ToneOn,        // value: frequency
    ToneOff,
    Delay,         // value: milliseconds
    Output,        // text: what was written
    Exit,          // value: status
};

struct DeviceEvent {
    DeviceEventKind kind;
    int value;
    long clockMs;
    std::string text;
};

// Starts a test afresh: no keys, no events, clock 0, empty output, and the
// console state of a new process.
void ResetMemoryDevice();

// Keys become available at the given virtual time (0: typed ahead).
void ScriptKey(PcKey key, long atMs = 0);
void ScriptCharacters(const std::string &characters, long atMs = 0);
void ScriptExtended(int scan, long atMs = 0);
int KeysLeft();

// Memory requests from the nth one on (1-based) fail; 0 lets all succeed.
void FailMemoryRequestsFrom(int request);

const std::vector<DeviceEvent> &DeviceEvents();
int CountEvents(DeviceEventKind kind);
std::string CapturedOutput();
long VirtualClock();
bool DeviceInFullScreen();
bool DeviceCursorVisible();
// The sound the program chose (Tone until it chooses), and how often it
// chose.
SoundChoice ChosenSound();
int SoundChoicesMade();
// The last graphics choice made (Auto before any).
GraphicsChoice ChosenGraphics();
// Full-screen presentations made (one per wait, delay or exit).
int PresentCount();
