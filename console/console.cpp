// The device-independent half of the console: the cell memory, positioned
// text, the key queue that splits an extended key into two reads, the
// random source, the beep and formatted output.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/device.h"

ScreenCell screenCells[SCREEN_CELLS];

namespace {

// A display frame: the longest a poll for a key may wait.
constexpr int FRAME_MS = 16;
constexpr ScreenCell BLANK_CELL = {0x20, 0x07};
constexpr int BEEP_FREQUENCY = 440;
constexpr int BEEP_MS = 200;

// 1-based text position and the attribute of positioned text.
int textColumn = 1;
int textRow = 1;
TextAttribute textAttribute = 0x07;

// The video mode last set, and whether the terminal is in full-screen use.
int videoMode = VIDEO_MODE_TEXT;
bool fullScreen = false;

// The scan code of an extended key whose 0 ReadKey has already given.
int pendingScan = -1;
// A key that KeyAvailable saw arrive but must not take.
bool keyWaiting = false;
PcKey waitingKey = {0, 0};

std::uint32_t randomState = 1;

void ClearCells()
{
    for (ScreenCell &cell : screenCells) cell = BLANK_CELL;
}

void ScrollUp()
{
    std::memmove(screenCells, screenCells + SCREEN_COLUMNS,
                 sizeof(ScreenCell) * SCREEN_COLUMNS * (SCREEN_ROWS - 1));
    for (int x = 0; x < SCREEN_COLUMNS; ++x)
        screenCells[(SCREEN_ROWS - 1) * SCREEN_COLUMNS + x] = BLANK_CELL;
}

std::string FormatText(const char *format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Takes the key KeyAvailable kept back, or waits for one from the device.
PcKey TakeKey()
{
    if (keyWaiting) {
        keyWaiting = false;
        return waitingKey;
    }
    PcKey key;
    while (!DeviceReadKey(-1, &key)) {
    }
    return key;
}

} // namespace

void ResetConsoleState()
{
    ClearCells();
    textColumn = 1;
    textRow = 1;
    textAttribute = 0x07;
    videoMode = VIDEO_MODE_TEXT;
    fullScreen = false;
    pendingScan = -1;
    keyWaiting = false;
    randomState = 1;
}

void SetVideoMode(int mode)
{
    if (mode == VIDEO_MODE_TEXT && videoMode == VIDEO_MODE_TEXT) {
        // Text mode set over text: the reset that ends full-screen use.
        DeviceLeaveFullScreen();
        fullScreen = false;
    } else if (!fullScreen) {
        DeviceEnterFullScreen();
        fullScreen = true;
    }
    videoMode = mode;
    ClearCells();
    textColumn = 1;
    textRow = 1;
    DeviceSetCursorVisible(mode == VIDEO_MODE_TEXT);
}

void SetCursorShape(int startLine)
{
    DeviceSetCursorVisible((startLine & 0x20) == 0);
}

void SetTextAttribute(TextAttribute attribute)
{
    textAttribute = attribute;
}

void SetTextPosition(int column, int row)
{
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
    textColumn = column;
    textRow = row;
}

void WriteScreenText(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatText(format, arguments);
    va_end(arguments);
    for (char character : text) {
        if (textRow > SCREEN_ROWS) break;
        ScreenCell &cell = screenCells[(textRow - 1) * SCREEN_COLUMNS + (textColumn - 1)];
        cell.glyph = static_cast<std::uint8_t>(character);
        cell.attribute = textAttribute;
        if (++textColumn > SCREEN_COLUMNS) {
            textColumn = 1;
            ++textRow;
        }
    }
}

void TextPosition(int *column, int *row)
{
    *column = textColumn;
    *row = textRow;
}

void TeletypeToScreen(const char *text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        char character = text[i];
        if (textRow > SCREEN_ROWS) textRow = SCREEN_ROWS;
        if (character == '\r') {
            textColumn = 1;
        } else if (character == '\n') {
            textColumn = 1;
            if (++textRow > SCREEN_ROWS) {
                ScrollUp();
                textRow = SCREEN_ROWS;
            }
        } else {
            screenCells[(textRow - 1) * SCREEN_COLUMNS + (textColumn - 1)].glyph =
                static_cast<std::uint8_t>(character);
            if (++textColumn > SCREEN_COLUMNS) {
                textColumn = 1;
                if (++textRow > SCREEN_ROWS) {
                    ScrollUp();
                    textRow = SCREEN_ROWS;
                }
            }
        }
    }
}

int ReadKey()
{
    if (pendingScan >= 0) {
        int scan = pendingScan;
        pendingScan = -1;
        return scan;
    }
    PcKey key = TakeKey();
    if (key.character == 0) {
        pendingScan = key.scan;
        return 0;
    }
    return key.character;
}

int KeyAvailable()
{
    if (pendingScan >= 0 || keyWaiting) return 1;
    if (DeviceReadKey(FRAME_MS, &waitingKey)) {
        keyWaiting = true;
        return 1;
    }
    return 0;
}

int BiosReadKey()
{
    PcKey key = TakeKey();
    return key.scan << 8 | key.character;
}

void ToneOn(int frequency)
{
    DeviceToneOn(frequency);
}

void ToneOff()
{
    DeviceToneOff();
}

void Delay(int milliseconds)
{
    DeviceDelay(milliseconds);
}

void Beep()
{
    ToneOn(BEEP_FREQUENCY);
    Delay(BEEP_MS);
    ToneOff();
}

int RandomNumber()
{
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<int>((randomState >> 16) & 0x7FFF);
}

void WriteOutput(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatText(format, arguments);
    va_end(arguments);
    DeviceWriteOutput(text.data(), text.size());
}

void ExitProcess(int status)
{
    DeviceExit(status);
}

void *RequestMemory(std::size_t bytes)
{
    return DeviceRequestMemory(bytes);
}

void ReleaseMemory(void *block)
{
    DeviceReleaseMemory(block);
}
