// The viewer's options and the view a run starts with.
//
//     duzazida FILE [--level N] [--keys KEYS] [--sound tone|bell|off]
//              [--graphics auto|kitty|sixel|text]
//
// The options come after FILE, so that the first argument is always the
// file (--help and --version are first-argument words, app/viewer.h). An
// option's value is the next word or joined to it (--level=3). A word
// after FILE that starts with -- and is no option, a missing or bad value
// and an option given twice (--keys excepted, whose keys add up) are
// usage errors; other words are ignored.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

// What the command line asks of a run.
struct StartOptions {
    // --level as the panel numbers levels, from 1; text as typed, for the
    // message when the file has no such level. Without --level, 1 and empty.
    int level = 1;
    std::string levelText;
    // --keys: view keys (render/view_keys.h) applied before the first picture.
    std::string keys;
    // --sound, else DUZAZIDA_SOUND (the same words), else tone.
    SoundChoice sound = SoundChoice::Tone;
    // --graphics, else DUZAZIDA_GRAPHICS (the same words), else auto.
    GraphicsChoice graphics = GraphicsChoice::Auto;
};

// The usage line of the options, for a usage error's message.
inline constexpr const char *START_USAGE = "Usage: duzazida FILE [--level N] [--keys KEYS] [--sound tone|bell|off] [--graphics auto|kitty|sixel|text]";

// Reads the options after FILE (arguments[2] on), DUZAZIDA_SOUND and
// DUZAZIDA_GRAPHICS. On a
// usage error, false with what is wrong in *error (one line, no newline).
bool ReadStartOptions(int argumentCount, char **arguments, StartOptions *options, std::string *error);
