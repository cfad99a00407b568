// The browser device: the console as a web page shows it, compiled with
// emscripten. The whole run is one VGA text screen on the page's canvas
// (console/browser/page.js is this device's other half): before and after
// full-screen use standard output goes onto it as DOS writes it, with the
// blinking cursor at the text position; in full-screen use the program
// writes the cells. Blinking cells and the cursor follow the VGA's frame
// clock while the program waits.
//
// The program blocks in key reads and delays as on DOS; each wait is an
// asynchronous call into the page (Asyncify unwinds and later rewinds the
// stack), so the page stays responsive and nothing above the device knows.
// Keys arrive from the page's keydown handler through PageKeyDown, called
// while the program sleeps, and wait in a buffer of the PC's size.
#include <emscripten.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "console/browser/browser_keys.h"
#include "console/console.h"
#include "console/device.h"
#include "console/png/vga_png.h"
#include "console/browser/screen_text.h"
#include "console/vga/vga_raster.h"
#include "console/browser/vga_timing.h"

namespace {

// The BIOS keyboard buffer holds 15 keys; later ones are dropped, so that
// a held key cannot pile up minutes of work behind a beep.
constexpr std::size_t KEY_BUFFER_KEYS = 15;
constexpr std::size_t KEY_TEXT_BYTES = 64;

std::deque<PcKey> keys;
bool cursorOn = true;
bool fullScreen = false;
// The state last told to the page, so that it hears of each change once.
ShownState toldState = {};
bool stateTold = false;
// The canvas pixels, kept here and handed to the page by rectangle.
VgaRaster raster;
std::uint8_t pixels[VGA_PIXEL_BYTES];
// The tone: on since ToneOn, and how long the program has been held since
// (the sum of its delays), so that the page stops it at that audio time.
bool toneOn = false;
bool silent = false; // --sound off
double toneHeldMs = 0;
// The DOM key value of the keydown being delivered, written by the page.
char keyText[KEY_TEXT_BYTES];
// The screen's last PNG file for the page, or why it could not be made.
std::vector<std::uint8_t> stillPng;
std::string stillPngError;

// The page's screen starts as a PC's does, in text mode: blank light grey
// on black cells, which the output before full-screen use is written into.
// (The cell memory itself starts zeroed, black on black.) The console's
// own state words are constants, ready before any initializer runs.
const bool screenReady = (ResetConsoleState(), true);

} // namespace

// The page's side, as Module.screenPage (console/browser/page.js).
EM_JS(void, PagePresent, (const std::uint8_t *data, int bytes, int x, int y, int width, int height, int blinkShown), {
    Module['screenPage'].present(HEAPU8.subarray(data, data + bytes), x, y, width, height, blinkShown != 0);
});
// Resolves when a key arrives or at untilMs (performance.now time;
// negative: no time limit); a poll resolves at the page's poll timer.
EM_ASYNC_JS(void, PageWait, (double untilMs, int poll), {
    await Module['screenPage'].wait(untilMs, poll != 0);
});
// The viewer's state as the panel now shows it (level 1-based).
EM_JS(void, PageState, (int level, int levelCount, int blinking, int hiding, int xTiles, int charSet), {
    Module['screenPage'].state({level : level, count : levelCount, blink : blinking != 0, hiding : hiding != 0,
                                xTiles : xTiles != 0, charSet : charSet});
});
// A key wait begins: the screen's rows as text (UTF-8), whether it is a
// poll (the quit prompt) and whether the screen is in full-screen use.
EM_JS(void, PageKeyWait, (const char *text, int poll, int full), {
    Module['screenPage'].keyWait(UTF8ToString(text), poll != 0, full != 0);
});
EM_JS(void, PageToneOn, (int frequency), { Module['screenPage'].toneOn(frequency); });
EM_JS(void, PageToneStopAfter, (double milliseconds), { Module['screenPage'].toneStopAfter(milliseconds); });
EM_JS(void, PageToneOff, (), { Module['screenPage'].toneOff(); });
// Never resolves: the run is over and the page lets it go.
EM_ASYNC_JS(void, PageExit, (int status), {
    Module['screenPage'].exit(status);
    await new Promise(() => {});
});

namespace {

bool AnyCellWithBlinkBit()
{
    for (const ScreenCell &cell : screenCells)
        if (Blinks(cell.attribute)) return true;
    return false;
}

bool SameState(const ShownState &a, const ShownState &b)
{
    return a.level == b.level && a.levelCount == b.levelCount && a.blinking == b.blinking && a.hiding == b.hiding &&
           a.xTiles == b.xTiles && a.charSet == b.charSet;
}

void TellPageTheState()
{
    ShownState state;
    if (!LastShownState(&state) || (stateTold && SameState(state, toldState))) return;
    toldState = state;
    stateTold = true;
    PageState(state.level, state.levelCount, state.blinking, state.hiding, state.xTiles, state.charSet);
}

// A key wait, told once for each change of the screen's text or of the
// kind of wait: the quit prompt's polls, ten a second, repaint the same
// words in other colours.
void TellPageTheKeyWait(bool poll)
{
    static std::string toldText;
    static bool toldPoll = false;
    static bool toldFullScreen = false;
    static bool told = false;
    std::string text = ScreenRowsText(screenCells);
    if (told && text == toldText && poll == toldPoll && fullScreen == toldFullScreen) return;
    toldText = text;
    toldPoll = poll;
    toldFullScreen = fullScreen;
    told = true;
    PageKeyWait(text.c_str(), poll, fullScreen);
}

void Present()
{
    double now = emscripten_get_now();
    int column = 1, row = 1;
    TextPosition(&column, &row);
    bool cursorShown = cursorOn && row <= SCREEN_ROWS && CursorShown(now);
    VgaView view = {BlinkingCellsShown(now), cursorShown, column - 1, row - 1};
    VgaDirty dirty = RasterScreen(screenCells, view, &raster, pixels);
    if (dirty.width > 0) PagePresent(pixels, VGA_PIXEL_BYTES, dirty.x, dirty.y, dirty.width, dirty.height, view.blinkingShown);
    TellPageTheState();
}

// Presents and waits until a key is buffered or deadlineMs passes
// (negative: no limit), presenting again at each blink change. A poll
// (KeyAvailable) ends when the page's poll timer fires, which keeps the
// quit prompt's repaints to a few a second and its cost low, or at once
// when a key arrives; its deadline is not looked at.
bool AwaitKey(double deadlineMs, bool poll)
{
    for (;;) {
        Present();
        if (!keys.empty()) return true;
        double now = emscripten_get_now();
        if (deadlineMs >= 0 && now >= deadlineMs) return false;
        if (poll) {
            PageWait(-1, 1);
            Present();
            return !keys.empty();
        }
        double until = NextBlinkChange(now, AnyCellWithBlinkBit(), cursorOn);
        if (until <= now) until = deadlineMs;
        else if (deadlineMs >= 0 && deadlineMs < until) until = deadlineMs;
        PageWait(until, 0);
    }
}

} // namespace

// The page's keydown handler: the key's DOM key value is in the buffer of
// PageKeyText; modifiers are bits 1 Shift, 2 Ctrl, 4 Alt, 8 Meta, 16
// AltGr. Returns 0 when the press is the browser's, 1 when it is the
// viewer's but no key, 2 when a key was buffered (the page then ends its
// wait).
extern "C" EMSCRIPTEN_KEEPALIVE char *PageKeyText()
{
    return keyText;
}

extern "C" EMSCRIPTEN_KEEPALIVE int PageKeyDown(int modifiers)
{
    keyText[KEY_TEXT_BYTES - 1] = 0;
    BrowserKeyEvent event = {keyText, (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0,
                             (modifiers & 8) != 0, (modifiers & 16) != 0};
    if (BrowserKeepsKey(event)) return 0;
    PcKey key;
    if (!BrowserKeyToPcKey(event, &key)) return 1;
    if (keys.size() >= KEY_BUFFER_KEYS) return 1;
    keys.push_back(key);
    return 2;
}

// The screen as a PNG file, as the export draws it (blinking cells shown,
// no cursor): the very bytes duzazida-level render writes for the same
// cells, made by the same encoder. Returns the file's length, its bytes
// at PageStillPngBytes until the next call; 0 when it could not be made,
// the reason at PageStillPngError.
extern "C" EMSCRIPTEN_KEEPALIVE int PageStillPng()
{
    stillPngError.clear();
    if (!VgaPng(screenCells, SCREEN_COLUMNS, SCREEN_ROWS, 1, &stillPng, &stillPngError)) return 0;
    return static_cast<int>(stillPng.size());
}

extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t *PageStillPngBytes()
{
    return stillPng.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE const char *PageStillPngError()
{
    return stillPngError.c_str();
}

// The cell memory, for the page's tests.
extern "C" EMSCRIPTEN_KEEPALIVE ScreenCell *PageCells()
{
    return screenCells;
}

// The screen is the page's canvas in both phases: nothing to switch but
// what the page tells its readers.
void DeviceEnterFullScreen()
{
    fullScreen = true;
}

void DeviceLeaveFullScreen()
{
    fullScreen = false;
}

void DeviceSetCursorVisible(bool visible)
{
    cursorOn = visible;
}

bool DeviceReadKey(int timeoutMs, PcKey *key)
{
    double deadline = timeoutMs < 0 ? -1 : emscripten_get_now() + timeoutMs;
    if (keys.empty()) {
        Present();
        TellPageTheKeyWait(timeoutMs >= 0);
    }
    if (!AwaitKey(deadline, timeoutMs >= 0)) return false;
    *key = keys.front();
    keys.pop_front();
    return true;
}

void DeviceChooseSound(SoundChoice choice)
{
    // The page has no bell: only Off changes what is heard.
    silent = choice == SoundChoice::Off;
}

// The page always draws pixels.
void DeviceChooseGraphics(GraphicsChoice) {}

void DeviceToneOn(int frequency)
{
    if (silent) return;
    PageToneOn(frequency);
    toneOn = true;
    toneHeldMs = 0;
}

void DeviceToneOff()
{
    if (toneOn) PageToneOff();
    toneOn = false;
}

void DeviceDelay(int milliseconds)
{
    double deadline = emscripten_get_now() + milliseconds;
    if (toneOn) {
        // The tone lasts exactly as long as the program is held, on the
        // audio clock, however late the wait below ends.
        toneHeldMs += milliseconds;
        PageToneStopAfter(toneHeldMs);
    }
    for (;;) {
        Present();
        double now = emscripten_get_now();
        if (now >= deadline) return;
        double until = NextBlinkChange(now, AnyCellWithBlinkBit(), cursorOn);
        PageWait(until > now && until < deadline ? until : deadline, 0);
    }
}

void DeviceWriteOutput(const char *text, std::size_t length)
{
    std::string bytes = ScreenTextOf(text, length);
    TeletypeToScreen(bytes.data(), bytes.size());
}

void DeviceExit(int status)
{
    Present();
    DeviceToneOff();
    for (;;) PageExit(status);
}

void *DeviceRequestMemory(std::size_t bytes)
{
    return std::malloc(bytes);
}

void DeviceReleaseMemory(void *block)
{
    std::free(block);
}
