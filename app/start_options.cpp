#include "app/start_options.h"

#include <cstdlib>

#include "app/viewer.h"
#include "level/level_number.h"
#include "render/view_keys.h"

namespace {

constexpr const char *SOUND_VARIABLE = "DUZAZIDA_SOUND";
constexpr const char *GRAPHICS_VARIABLE = "DUZAZIDA_GRAPHICS";

bool ParseSound(const std::string &word, SoundChoice *sound)
{
    if (word == "tone") *sound = SoundChoice::Tone;
    else if (word == "bell") *sound = SoundChoice::Bell;
    else if (word == "off") *sound = SoundChoice::Off;
    else return false;
    return true;
}

bool ParseGraphics(const std::string &word, GraphicsChoice *graphics)
{
    if (word == "auto") *graphics = GraphicsChoice::Auto;
    else if (word == "kitty") *graphics = GraphicsChoice::Kitty;
    else if (word == "sixel") *graphics = GraphicsChoice::Sixel;
    else if (word == "text") *graphics = GraphicsChoice::Text;
    else return false;
    return true;
}

} // namespace

bool ReadStartOptions(int argumentCount, char **arguments, StartOptions *options, std::string *error)
{
    *options = StartOptions{};
    bool haveLevel = false, haveSound = false, haveGraphics = false;
    for (int index = 2; index < argumentCount; ++index) {
        std::string word = arguments[index];
        if (!word.starts_with("--")) continue; // ignored, as every extra argument is
        std::string name = word, value;
        bool joined = false;
        if (std::size_t equals = word.find('='); equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            joined = true;
        }
        if (name != "--level" && name != "--keys" && name != "--sound" && name != "--graphics") {
            *error = "unknown option '" + word + "'";
            return false;
        }
        if (!joined) {
            if (index + 1 == argumentCount) {
                *error = "option '" + name + "' needs a value";
                return false;
            }
            value = arguments[++index];
        }
        if (name == "--level") {
            if (haveLevel) {
                *error = "option '--level' given twice";
                return false;
            }
            haveLevel = true;
            if (!ParseLevelNumber(value, &options->level)) {
                *error = LevelNumberFault(value);
                return false;
            }
            options->levelText = value;
        } else if (name == "--keys") {
            if (std::string fault = ViewKeysFault(value); !fault.empty()) {
                *error = fault;
                return false;
            }
            options->keys += value;
        } else if (name == "--graphics") {
            if (haveGraphics) {
                *error = "option '--graphics' given twice";
                return false;
            }
            haveGraphics = true;
            if (!ParseGraphics(value, &options->graphics)) {
                *error = "the graphics must be auto, kitty, sixel or text, not '" + value + "'";
                return false;
            }
        } else {
            if (haveSound) {
                *error = "option '--sound' given twice";
                return false;
            }
            haveSound = true;
            if (!ParseSound(value, &options->sound)) {
                *error = "the sound must be tone, bell or off, not '" + value + "'";
                return false;
            }
        }
    }
    // The option wins over the environment; an unknown word there is as
    // wrong as on the command line, except where the option overrides it.
    // Set empty, the variable counts as unset.
    const char *variable = std::getenv(SOUND_VARIABLE);
    if (!haveSound && variable != nullptr && *variable != 0 && !ParseSound(variable, &options->sound)) {
        *error = std::string(SOUND_VARIABLE) + " must be tone, bell or off, not '" + variable + "'";
        return false;
    }
    const char *graphics = std::getenv(GRAPHICS_VARIABLE);
    if (!haveGraphics && graphics != nullptr && *graphics != 0 && !ParseGraphics(graphics, &options->graphics)) {
        *error = std::string(GRAPHICS_VARIABLE) + " must be auto, kitty, sixel or text, not '" + graphics + "'";
        return false;
    }
    return true;
}
