#include "app/viewer.h"

#include <cstdio>
#include <cstring>

#include "program/build_facts.h"
#include "program/build_tree.h"
#include "console/console.h"
#include "console/escape_controls.h"
#include "level/level.h"
#include "level/level_number.h"
#include "render/panel.h"
#include "render/screen.h"
#include "render/view_keys.h"

namespace {

constexpr const char *BANNER = "DUZAZIDA - Zubaq level viewer\n\n";

constexpr const char *HELP =
    "Usage: duzazida FILE [--level N] [--keys KEYS] [--sound tone|bell|off]\n"
    "                     [--graphics auto|kitty|sixel|text]\n"
    "Shows the levels of a Zubaq level file, one at a time, in the terminal.\n"
    "\n"
    "Options, before FILE or after it (-- ends them):\n"
    "  --level N    start at level N (1 is the first)\n"
    "  --keys KEYS  start with these view keys pressed (b, h, x, 1, 2)\n"
    "  --sound tone|bell|off\n"
    "               how a beep sounds: a 440 Hz tone through the sound\n"
    "               server (the default; the bell where none answers), the\n"
    "               terminal's bell, or nothing; DUZAZIDA_SOUND gives the\n"
    "               default\n"
    "  --graphics auto|kitty|sixel|text\n"
    "               the level in the VGA's pixels where the terminal shows\n"
    "               images (auto asks it), or as characters (text);\n"
    "               DUZAZIDA_GRAPHICS gives the default\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Keys:\n"
    "  Left, Right  previous, next level\n"
    "  B            blinking tiles on and off\n"
    "  H            hidden tiles shown or hidden\n"
    "  X            X tiles shown or hidden\n"
    "  1, 2         character set 1 or 2\n"
    "  Q, Esc       quit, once Y confirms\n"
    "  Ctrl-C ends at once, Ctrl-Z suspends.\n"
    "\n";

// The start-up failure of a --level that the file does not have.
// A file of more records than the viewer numbers has levels past its
// count: the message says which it shows, not that the file has no more.
[[noreturn]] void FailNoSuchLevel(const StartOptions &options, const char *name, std::int16_t count)
{
    long long records = FileLength(levelFile) / LEVEL_RECORD_SIZE;
    if (records > count) {
        WriteOutput("There is no level %s that the viewer shows in %s: it shows levels 1 to %d of the %lld it holds.\n",
                    options.levelText.c_str(), name, count, records);
    } else if (count > 0) {
        WriteOutput("There is no level %s in %s: its levels are 1 to %d.\n", options.levelText.c_str(), name, count);
    } else {
        WriteOutput("There is no level %s in %s: it holds no levels.\n", options.levelText.c_str(), name);
    }
    WaitForKey();
    ExitProcess(1);
}

} // namespace

int AnswerInformationRequest(InformationRequest request)
{
    // Written past the console: these need no terminal and no key wait.
    if (request == InformationRequest::Help) {
        std::fputs(HELP, stdout);
        std::printf("The manual: %s\n", ManualCommand("duzazida").c_str());
    } else {
        std::fputs("duzazida " DUZAZIDA_VERSION "\n", stdout);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

std::int16_t ViewerMain(const StartOptions &options)
{
    ChooseSound(options.sound);
    ChooseGraphics(options.graphics);
    WriteOutput("%s", BANNER);
    WaitForKey();
    if (options.file == nullptr) {
        WriteOutput("Usage: DUZAZIDA $FILENAME$, where $FILENAME$ is the name of the level file.\n");
        WaitForKey();
        ExitProcess(1);
    }
    // The name as typed, but for control characters, shown escaped.
    std::string shown = EscapeControls(options.file);
    const char *name = shown.c_str();
    // A file that is no level file stays open: the process exit releases
    // it.
    if (LevelFileStatus status = OpenLevels(options.file); status != LevelFileStatus::Opened) {
        WriteOutput("%s\n", LevelFileMessage(status, name).c_str());
        WaitForKey();
        ExitProcess(1);
    }
    if (!options.levelText.empty() && !LevelInFile(options.level, levelCount))
        FailNoSuchLevel(options, name, levelCount);

    InitScreen();
    // The first picture: level 1 under the initial options, or the level
    // and the view keys the options name.
    currentLevel = static_cast<std::int16_t>(options.level - 1);
    if (!options.keys.empty()) SetViewOptions(options.keys);
    DrawBorder();
    DrawLevel(currentLevel);
    DrawPanel();

    RunCommandLoop();

    SetVideoMode(VIDEO_MODE_TEXT);
    WriteOutput("%s", BANNER);
    WaitForKey();
    return 0;
}
