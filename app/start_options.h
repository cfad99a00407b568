// The viewer's options and the view a run starts with.
//
//     duzazida [--level N] [--keys KEYS] [--sound tone|bell|off]
//              [--graphics auto|kitty|sixel|text] [--] FILE
//
// The options stand before FILE or after it, and "--" ends them: the first
// word that is no option (or the first after "--") is FILE, and the words
// after it that are no option are ignored. An option's value is the next
// word or joined to it (--level=3). --help (or -h) and --version answer at
// once. A word that starts with -- and is no option (before FILE, one
// dash is enough), a missing or bad value and an option given twice
// (--keys excepted, whose keys add up) are usage errors.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

// --help (or -h) and --version: a text to write instead of a run.
enum class InformationRequest { None, Help, Version };

// What the command line asks of a run.
struct StartOptions {
    // The level file's name as given, null when none was.
    const char *file = nullptr;
    InformationRequest request = InformationRequest::None;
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

// Reads the file and the options (arguments[1] on), DUZAZIDA_SOUND and
// DUZAZIDA_GRAPHICS; a request for the help or the version ends the
// reading there, the environment unread. On a usage error, false with
// what is wrong in *error (one line, no newline).
bool ReadStartOptions(int argumentCount, char **arguments, StartOptions *options, std::string *error);
