#include "render/screen.h"

#include "console/console.h"

namespace {

// Bit 5 of the cursor's start line: no cursor.
constexpr int CURSOR_OFF = 0x20;

} // namespace

void InitScreen()
{
    SetVideoMode(VIDEO_MODE_GRAPHICS);
    SetVideoMode(VIDEO_MODE_TEXT);
    SetCursorShape(CURSOR_OFF);
}
