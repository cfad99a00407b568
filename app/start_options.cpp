#include "app/start_options.h"

#include <cstdlib>

#include "app/viewer.h"
#include "level/level_number.h"
#include "render/view_keys.h"

namespace {

enum class Option { Level, Keys, Sound, Graphics };

// Every option that takes a value: its word, whether it may be given more
// than once, what its value must be (for the message of a bad one; the
// level's and the keys' have messages of their own, shared with the
// tool's) and the environment variable that gives its default, if any.
struct OptionRow {
    const char *name;
    Option option;
    bool repeatable;
    const char *what;
    const char *mustBe;
    const char *variable;
};
constexpr OptionRow OPTIONS[] = {
    {"--level", Option::Level, false, "", "", nullptr},
    {"--keys", Option::Keys, true, "", "", nullptr},
    {"--sound", Option::Sound, false, "the sound", "tone, bell or off", "DUZAZIDA_SOUND"},
    {"--graphics", Option::Graphics, false, "the graphics", "auto, kitty, sixel or text", "DUZAZIDA_GRAPHICS"},
};
constexpr std::size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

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

// Takes one value of the option into options; false when it is no value
// the option takes.
bool TakeValue(Option option, const std::string &value, StartOptions *options)
{
    switch (option) {
    case Option::Level:
        options->levelText = value;
        return ParseLevelNumber(value, &options->level);
    case Option::Keys:
        options->keys += value;
        return true;
    case Option::Sound: return ParseSound(value, &options->sound);
    case Option::Graphics: return ParseGraphics(value, &options->graphics);
    }
    return false;
}

const OptionRow *FindOption(const std::string &name)
{
    for (const OptionRow &row : OPTIONS)
        if (name == row.name) return &row;
    return nullptr;
}

} // namespace

bool ReadStartOptions(int argumentCount, char **arguments, StartOptions *options, std::string *error)
{
    *options = StartOptions{};
    bool given[OPTION_COUNT] = {};
    bool optionsEnded = false;
    for (int index = 1; index < argumentCount; ++index) {
        std::string word = arguments[index];
        if (optionsEnded || !word.starts_with("-") || word == "-") {
            // The first of these words is the file; the others are ignored.
            if (options->file == nullptr) options->file = arguments[index];
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h" || word == "--version") {
            options->request = word == "--version" ? InformationRequest::Version : InformationRequest::Help;
            return true;
        }
        // A word of one dash after the file is ignored, as every extra word
        // is; before it, it is an unknown option (a file of that name is
        // given after -- or as ./-x).
        if (!word.starts_with("--") && options->file != nullptr) continue;
        std::string name = word, value;
        bool joined = false;
        if (std::size_t equals = word.find('='); equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            joined = true;
        }
        const OptionRow *row = FindOption(name);
        if (row == nullptr) {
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
        bool &once = given[row - OPTIONS];
        if (once && !row->repeatable) {
            *error = "option '" + name + "' given twice";
            return false;
        }
        once = true;
        if (row->option == Option::Keys) {
            if (std::string fault = ViewKeysFault(value); !fault.empty()) {
                *error = fault;
                return false;
            }
        }
        if (!TakeValue(row->option, value, options)) {
            *error = row->option == Option::Level ? LevelNumberFault(value)
                                                  : std::string(row->what) + " must be " + row->mustBe + ", not '" +
                                                        value + "'";
            return false;
        }
    }
    // The option wins over the environment; an unknown word there is as
    // wrong as on the command line, except where the option overrides it.
    // Set empty, the variable counts as unset.
    for (const OptionRow &row : OPTIONS) {
        const char *variable = row.variable != nullptr ? std::getenv(row.variable) : nullptr;
        if (given[&row - OPTIONS] || variable == nullptr || *variable == 0) continue;
        if (!TakeValue(row.option, variable, options)) {
            *error = std::string(row.variable) + " must be " + row.mustBe + ", not '" + variable + "'";
            return false;
        }
    }
    return true;
}
