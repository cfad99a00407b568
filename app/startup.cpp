#include "app/viewer.h"

#include "console/console.h"
#include "level/level.h"
#include "render/panel.h"

namespace {

constexpr const char *BANNER = "DUZAZIDA - Zubaq level viewer\n\n";
constexpr int CURSOR_OFF = 0x20;

} // namespace

void WaitForKey()
{
    WriteOutput("Press any key to continue.\n\n");
    BiosReadKey();
}

void InitScreen()
{
    SetVideoMode(VIDEO_MODE_GRAPHICS);
    SetVideoMode(VIDEO_MODE_TEXT);
    SetCursorShape(CURSOR_OFF);
}

std::int16_t ViewerMain(int argumentCount, char **arguments)
{
    WriteOutput("%s", BANNER);
    WaitForKey();
    if (argumentCount < 2) {
        WriteOutput("Usage: DUZAZIDA $FILENAME$, where $FILENAME$ is the name of the level file.\n");
        WaitForKey();
        ExitProcess(1);
    }
    const char *name = arguments[1];
    levelFile = OpenLevelFile(name);
    if (levelFile == nullptr) {
        WriteOutput("Can't find %s!\n", name);
        WaitForKey();
        ExitProcess(1);
    }
    if (IsLevelFile(levelFile) == 0) {
        WriteOutput("%s is not a valid Zubaq level file!\n", name);
        WaitForKey();
        ExitProcess(1);
    }

    InitScreen();
    currentLevel = 0;
    levelCount = LevelCountForLength(FileLength(levelFile));
    DrawBorder();
    DrawLevel(0);
    DrawPanel();

    RunCommandLoop();

    SetVideoMode(VIDEO_MODE_TEXT);
    WriteOutput("%s", BANNER);
    WaitForKey();
    return 0;
}
