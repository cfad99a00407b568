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

// Positioned text and the screen mode.
struct TextState {
    int column = 1; // 1-based text position
    int row = 1;
    TextAttribute attribute = 0x07; // of positioned text
    int videoMode = VIDEO_MODE_TEXT; // the mode last set
    bool fullScreen = false;         // the terminal is in full-screen use
};
TextState textState;

// What the keyboard has given out only in part.
struct KeyState {
    // A scan code is 0 to 255, so -1 can mark that no half is owed.
    int pendingScan = -1;     // of an extended key whose 0 ReadKey has given
    bool keyWaiting = false;  // KeyAvailable saw this key arrive but must not take it
    PcKey waitingKey = {0, 0};
};
KeyState keys;

std::uint32_t randomState = 1;

// What the screen shows of the viewer's state, for the devices.
ShownState shownState = {};
bool stateShown = false;

void ClearCells()
{
    for (ScreenCell &cell : screenCells) cell = BLANK_CELL;
}

void ScrollUp()
{
    // The two ranges overlap, so this must be memmove; rows 2 to 25 (1920 cells) land on rows 1 to
    // 24.
    std::memmove(screenCells, screenCells + SCREEN_COLUMNS,
                 sizeof(ScreenCell) * SCREEN_COLUMNS * (SCREEN_ROWS - 1));
    for (int x = 0; x < SCREEN_COLUMNS; ++x)
        screenCells[(SCREEN_ROWS - 1) * SCREEN_COLUMNS + x] = BLANK_CELL;
}

// Formats in two passes, one to measure and one to write, so the text has no length limit. An
// empty result or a formatting error gives an empty string.
std::string FormatText(const char *format, va_list arguments)
{
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the second pass.
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    // The extra byte holds the terminator vsnprintf writes; the resize below drops it.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Takes the key KeyAvailable kept back, or waits for one from the device.
PcKey TakeKey()
{
    // The kept key came before anything still in the device, so it must go out first to preserve
    // typing order.
    if (keys.keyWaiting) {
        keys.keyWaiting = false;
        return keys.waitingKey;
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
    textState.column = 1;
    textState.row = 1;
    textState.attribute = 0x07;
    textState.videoMode = VIDEO_MODE_TEXT;
    textState.fullScreen = false;
    keys.pendingScan = -1;
    keys.keyWaiting = false;
    randomState = 1;
    stateShown = false;
}

void TellShownState(const ShownState &state)
{
    shownState = state;
    stateShown = true;
}

bool LastShownState(ShownState *state)
{
    if (stateShown) *state = shownState;
    return stateShown;
}

void SetVideoMode(int mode)
{
    // Compares with the mode before this call. Graphics then text therefore stays in full-screen
    // use with blank cells, and only a second text set in a row leaves it.
    if (mode == VIDEO_MODE_TEXT && textState.videoMode == VIDEO_MODE_TEXT) {
        // Text mode set over text: the reset that ends full-screen use.
        DeviceLeaveFullScreen();
        textState.fullScreen = false;
    } else if (!textState.fullScreen) {
        DeviceEnterFullScreen();
        textState.fullScreen = true;
    }
    textState.videoMode = mode;
    ClearCells();
    textState.column = 1;
    textState.row = 1;
    // Setting text mode also brings back a cursor that SetCursorShape had hidden.
    DeviceSetCursorVisible(mode == VIDEO_MODE_TEXT);
}

void SetCursorShape(int startLine)
{
    DeviceSetCursorVisible((startLine & 0x20) == 0);
}

void SetTextAttribute(TextAttribute attribute)
{
    textState.attribute = attribute;
}

void SetTextPosition(int column, int row)
{
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
    textState.column = column;
    textState.row = row;
}

void WriteScreenText(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatText(format, arguments);
    va_end(arguments);
    for (char character : text) {
        // Filling column 80 of row 25 leaves the position at row 26, which has no cells; further
        // text is dropped until the position is set again.
        if (textState.row > SCREEN_ROWS) break;
        ScreenCell &cell = screenCells[(textState.row - 1) * SCREEN_COLUMNS + (textState.column - 1)];
        cell.glyph = static_cast<std::uint8_t>(character);
        cell.attribute = textState.attribute;
        if (++textState.column > SCREEN_COLUMNS) {
            textState.column = 1;
            ++textState.row;
        }
    }
}

void TextPosition(int *column, int *row)
{
    *column = textState.column;
    *row = textState.row;
}

void TeletypeToScreen(const char *text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        char character = text[i];
        // WriteScreenText may have left row 26; without this the index below would run past the
        // cell memory.
        if (textState.row > SCREEN_ROWS) textState.row = SCREEN_ROWS;
        if (character == '\r') {
            textState.column = 1;
        } else if (character == '\n') {
            textState.column = 1;
            if (++textState.row > SCREEN_ROWS) {
                ScrollUp();
                textState.row = SCREEN_ROWS;
            }
        } else {
            // Row 25, column 80 gives 24 * 80 + 79 = 1999, the last cell.
            screenCells[(textState.row - 1) * SCREEN_COLUMNS + (textState.column - 1)].glyph =
                static_cast<std::uint8_t>(character);
            if (++textState.column > SCREEN_COLUMNS) {
                textState.column = 1;
                // Scrolls as soon as the last cell is filled, where WriteScreenText would stay on
                // row 26.
                if (++textState.row > SCREEN_ROWS) {
                    ScrollUp();
                    textState.row = SCREEN_ROWS;
                }
            }
        }
    }
}

int ReadKey()
{
    // The second half of an extended key goes out before a new key is taken: scan 72 with
    // character 0 is read as 0, then 72.
    if (keys.pendingScan >= 0) {
        int scan = keys.pendingScan;
        keys.pendingScan = -1;
        return scan;
    }
    PcKey key = TakeKey();
    if (key.character == 0) {
        keys.pendingScan = key.scan;
        return 0;
    }
    return key.character;
}

int KeyAvailable()
{
    // An owed scan code counts as a waiting key. Returning here also keeps a second poll from
    // overwriting waitingKey.
    if (keys.pendingScan >= 0 || keys.keyWaiting) return 1;
    // The device gives up the key when asked, so it is stored here for TakeKey to hand out later.
    if (DeviceReadKey(FRAME_MS, &keys.waitingKey)) {
        keys.keyWaiting = true;
        return 1;
    }
    return 0;
}

int BiosReadKey()
{
    PcKey key = TakeKey();
    // Character 0 with scan 72 gives 0x4800.
    return key.scan << 8 | key.character;
}

void ChooseSound(SoundChoice choice)
{
    DeviceChooseSound(choice);
}

void ChooseGraphics(GraphicsChoice choice)
{
    DeviceChooseGraphics(choice);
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

void WaitForKey()
{
    WriteOutput("Press any key to continue.\n\n");
    BiosReadKey();
}

int RandomNumber()
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. From state 1 the next
    // state is 1103527590, and the number returned is 16838.
    randomState = randomState * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the result comes from bits
    // 16 to 30.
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
