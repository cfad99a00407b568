/*
 * Turns keys into changes of the shared currentLevel, view key calls or a quit flag.
 * RunCommandLoop reads a key, hands it to ApplyKey and redraws level and panel. Only ConfirmQuit
 * yields a nonzero flag, and the loop ends after the redraw that follows it.
 */
#include "app/viewer.h"

#include "console/console.h"
#include "level/level.h"
#include "render/panel.h"
#include "render/tiles.h"
#include "render/view_keys.h"

namespace {

constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int KEY_ESC = 27;

void StepLevel(int step)
{
    // The step comes first, the clamp after it: with 3 levels, index 2 plus 1 gives 3, goes back
    // to 2 and beeps.
    currentLevel = static_cast<std::int16_t>(currentLevel + step);
    // An empty file has no level to go to: the index stays at 0.
    std::int16_t last = levelCount > 0 ? static_cast<std::int16_t>(levelCount - 1) : 0;
    if (currentLevel > last) {
        currentLevel = last;
        Beep();
    } else if (currentLevel < 0) {
        currentLevel = 0;
        Beep();
    }
}

} // namespace

std::int16_t ApplyKey(int first, int second)
{
    if (first == 0) {
        if (second == SCAN_RIGHT) StepLevel(1);
        if (second == SCAN_LEFT) StepLevel(-1);
        return 0;
    }
    if (IsViewKey(first)) {
        ApplyViewKey(first);
        return 0;
    }
    switch (first) {
    case KEY_ESC:
    case 'q':
    case 'Q':
        return ConfirmQuit();
    default:
        break;
    }
    return 0;
}

std::int16_t ConfirmQuit()
{
    while (KeyAvailable() == 0) {
        SetTextPosition(24, 25);
        SetTextAttribute(static_cast<TextAttribute>(RandomNumber() % 15 + 1));
        WriteScreenText("Are you sure (Y/N)?");
    }
    int key = ReadKey();
    // An extended key is 0 and then a scan code; left unread, the code would pass for the next
    // key.
    if (key == 0) ReadKey();
    if (key == 'Y' || key == 'y') return -1;
    DrawBorder();
    return 0;
}

void RunCommandLoop()
{
    std::int16_t quit = 0;
    while (quit == 0) {
        int first = ReadKey();
        int second = first == 0 ? ReadKey() : 0;
        quit = ApplyKey(first, second);
        DrawLevel(currentLevel);
        DrawPanel();
    }
}
