// The options after FILE: how they are read, and the run they start.
#include "tests/test_support.h"

#include <climits>
#include <fstream>
#include <unistd.h>

#include "render/tile_table.h"

namespace {

using namespace test_support;

// DUZAZIDA_SOUND as a test sets it, put back afterwards.
struct SoundVariable {
    // Sets the variable for the guard's lifetime: nullptr removes it, and any other value, even an
    // empty one, is set as given. The old state is recorded first, because the destructor has
    // nothing else to restore from.
    explicit SoundVariable(const char *value)
    {
        // The text is copied into a std::string at once, since the pointer from getenv may no
        // longer be valid after the setenv or unsetenv below.
        const char *old = std::getenv("DUZAZIDA_SOUND");
        // hadValue is kept apart from the text so that a variable that was set but empty comes
        // back as empty, not as unset.
        if (old != nullptr) saved = old, hadValue = true;
        if (value != nullptr) setenv("DUZAZIDA_SOUND", value, 1);
        else unsetenv("DUZAZIDA_SOUND");
    }
    // Runs when the scope ends, also when a failed ASSERT returns from the test early, so a value
    // set here does not leak into the next test or the next pass of a loop.
    ~SoundVariable()
    {
        if (hadValue) setenv("DUZAZIDA_SOUND", saved.c_str(), 1);
        else unsetenv("DUZAZIDA_SOUND");
    }
    // A copy would restore the environment a second time when it dies, perhaps in the middle of
    // another guard's lifetime.
    SoundVariable(const SoundVariable &) = delete;
    SoundVariable &operator=(const SoundVariable &) = delete;

    std::string saved;
    bool hadValue = false;
};

// The outcome of one parse together with the strings it was made from. Moving it keeps the
// strings' storage, so options.file stays good; a copy's options.file would still point into the
// original's words and must not outlive them.
struct ReadResult {
    bool ok;
    StartOptions options;
    std::string error;
    // The words read: the options point into them.
    std::vector<std::string> words;
};

// Reads "duzazida WORDS..." as typed, the file wherever it stands.
ReadResult ReadTyped(std::vector<std::string> words)
{
    ReadResult result;
    result.words = std::move(words);
    // The program name goes in before any pointer is taken: inserting into the vector later could
    // move the strings and leave argv pointing at their old places.
    result.words.insert(result.words.begin(), "duzazida");
    std::vector<char *> argv;
    // data() gives the writable, null-terminated characters that an argv of char * needs, without
    // a copy. result.words must not change from here on.
    for (std::string &word : result.words) argv.push_back(word.data());
    // argv ends in a null pointer, as main's does, and the count passed below leaves it out: for
    // the single word "-h" the count is 2 and argv holds three pointers.
    argv.push_back(nullptr);
    result.ok = ReadStartOptions(static_cast<int>(result.words.size()), argv.data(), &result.options, &result.error);
    return result;
}

// Reads "duzazida FILE WORDS...".
ReadResult Read(std::vector<std::string> words)
{
    // With a file name in front, the words under test stand after FILE, where stray words are
    // ignored; ReadTyped is for the cases in which the position itself matters.
    words.insert(words.begin(), "levels.lvl");
    return ReadTyped(std::move(words));
}

TEST(StartOptions, AreReadAfterTheFileJoinedOrNotAndOtherWordsAreIgnored)
{
    // Most cases expect Tone as the default, which would fail if the environment the tests run in
    // already named another sound.
    SoundVariable unset(nullptr);
    struct Case {
        std::vector<std::string> words;
        int level;
        std::string levelText;
        std::string keys;
        SoundChoice sound;
    };
    // The number and its text are checked apart: "007" gives level 7 but keeps "007" for messages,
    // and a number too large for an int stops at INT_MAX while its digits are kept. Repeated
    // --keys add up in order, so "b" and then "x1" give "bx1". After the file, "extra.lvl", "-x",
    // "-" and "more" change nothing, and the --level among them is still read.
    const Case cases[] = {
        {{}, 1, "", "", SoundChoice::Tone},
        {{"--level", "3"}, 3, "3", "", SoundChoice::Tone},
        {{"--level=12"}, 12, "12", "", SoundChoice::Tone},
        {{"--level", "007"}, 7, "007", "", SoundChoice::Tone},
        {{"--level", "0"}, 0, "0", "", SoundChoice::Tone}, // a level the file lacks: found later
        {{"--level", "99999999999999"}, INT_MAX, "99999999999999", "", SoundChoice::Tone},
        {{"--keys", "2bHx"}, 1, "", "2bHx", SoundChoice::Tone},
        {{"--keys", "b", "--keys=x1"}, 1, "", "bx1", SoundChoice::Tone},
        {{"--keys="}, 1, "", "", SoundChoice::Tone},
        {{"--sound", "bell"}, 1, "", "", SoundChoice::Bell},
        {{"--sound=off"}, 1, "", "", SoundChoice::Off},
        {{"--sound", "tone"}, 1, "", "", SoundChoice::Tone},
        {{"extra.lvl", "-x", "--level", "2", "-", "more"}, 2, "2", "", SoundChoice::Tone},
        {{"--sound", "off", "--keys", "h", "--level", "5"}, 5, "5", "h", SoundChoice::Off},
    };
    for (const Case &c : cases) {
        std::string label = ::testing::PrintToString(c.words);
        ReadResult read = Read(c.words);
        // Stops the test at the first case that is refused, since the options compared below mean
        // something only after a successful read.
        ASSERT_TRUE(read.ok) << label << ": " << read.error;
        EXPECT_EQ(read.options.level, c.level) << label;
        EXPECT_EQ(read.options.levelText, c.levelText) << label;
        EXPECT_EQ(read.options.keys, c.keys) << label;
        EXPECT_EQ(read.options.sound, c.sound) << label;
    }
}

TEST(StartOptions, StandBeforeTheFileOrAfterItAndDoubleDashEndsThem)
{
    SoundVariable unset(nullptr);
    struct Case {
        std::vector<std::string> words;
        const char *file; // nullptr: none
        int level;
        InformationRequest request;
        const char *error; // nullptr: read
    };
    // The words are read from left to right, and the first that settles the matter wins: --version
    // before --bogus is answered, while --bogus before --help is an error. A "--" makes the next
    // word the file whatever it looks like, and once the file is known it turns what follows into
    // ignored words, so "a.lvl -- --level 2" stays at level 1. "-x" is an error before the file,
    // though it is ignored after it.
    const Case cases[] = {
        {{"--level", "2", "a.lvl"}, "a.lvl", 2, InformationRequest::None, nullptr},
        {{"--level=2", "a.lvl", "--sound", "off"}, "a.lvl", 2, InformationRequest::None, nullptr},
        {{"--", "--level"}, "--level", 1, InformationRequest::None, nullptr},
        {{"--level", "3", "--", "-x.lvl", "--keys"}, "-x.lvl", 3, InformationRequest::None, nullptr},
        {{"a.lvl", "--", "--level", "2"}, "a.lvl", 1, InformationRequest::None, nullptr},
        {{"-", "--level", "2"}, "-", 2, InformationRequest::None, nullptr},
        {{"--level", "2"}, nullptr, 2, InformationRequest::None, nullptr},
        {{}, nullptr, 1, InformationRequest::None, nullptr},
        {{"-h"}, nullptr, 1, InformationRequest::Help, nullptr},
        {{"--help"}, nullptr, 1, InformationRequest::Help, nullptr},
        {{"a.lvl", "--help"}, "a.lvl", 1, InformationRequest::Help, nullptr},
        {{"--level", "2", "--version", "--bogus"}, nullptr, 2, InformationRequest::Version, nullptr},
        {{"--", "--help"}, "--help", 1, InformationRequest::None, nullptr},
        {{"./--help"}, "./--help", 1, InformationRequest::None, nullptr},
        {{"-x", "a.lvl"}, nullptr, 1, InformationRequest::None, "unknown option '-x'"},
        {{"--bogus", "--help"}, nullptr, 1, InformationRequest::None, "unknown option '--bogus'"},
        {{"--level", "2", "a.lvl", "--level", "3"}, nullptr, 1, InformationRequest::None,
         "option '--level' given twice"},
        {{"--level", "a.lvl"}, nullptr, 1, InformationRequest::None,
         "the level must be a whole number from 1, not 'a.lvl'"},
    };
    for (const Case &c : cases) {
        std::string label = ::testing::PrintToString(c.words);
        ReadResult read = ReadTyped(c.words);
        ASSERT_EQ(read.ok, c.error == nullptr) << label << ": " << read.error;
        // A refused command line is checked by its whole message, and its options are not looked
        // at.
        if (c.error != nullptr) {
            EXPECT_EQ(read.error, c.error) << label;
            continue;
        }
        // A missing file is turned into "(none)" on both sides, because a std::string must not be
        // built from a null pointer. The left side is a std::string, so the texts are compared,
        // not the addresses.
        EXPECT_EQ(read.options.file == nullptr ? "(none)" : std::string(read.options.file),
                  c.file == nullptr ? "(none)" : c.file)
            << label;
        EXPECT_EQ(read.options.level, c.level) << label;
        EXPECT_EQ(read.options.request, c.request) << label;
    }
}

// A bad variable does not stand in the way of the help.
TEST(StartOptions, TheHelpIsAnsweredWhateverTheVariablesSay)
{
    // "loud" is a value that is refused when it has to supply the default, so a successful read
    // here shows that the request for help takes precedence over it.
    SoundVariable bad("loud");
    ReadResult read = ReadTyped({"-h"});
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.options.request, InformationRequest::Help);
}

TEST(StartOptions, UnknownWordsAndBadOrMissingValuesAreUsageErrors)
{
    SoundVariable unset(nullptr);
    struct Case {
        std::vector<std::string> words;
        // A part of the message is enough here, unlike in the test above: the first case of a kind
        // tends to spell out the full text, and later ones give just the piece that differs.
        const char *error;
    };
    // A value is taken as it stands even when it starts with a dash, so "-3" is reported as a bad
    // level and not as an unknown option. For a key that is no view key, the message names a whole
    // printable character, or else one escaped byte: of "\xc3\x28" just "\xC3" is shown, because
    // the pair is not valid UTF-8, and "\xc2\x9b", though valid, is a control character and is
    // shown by its first byte.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--Level", "2"}, "unknown option '--Level'"},
        {{"--lev=2"}, "unknown option '--lev=2'"},
        {{"--level"}, "option '--level' needs a value"},
        {{"--keys"}, "option '--keys' needs a value"},
        {{"--level", "2", "--sound"}, "option '--sound' needs a value"},
        {{"--level", "two"}, "the level must be a whole number from 1, not 'two'"},
        {{"--level", "-3"}, "not '-3'"},
        {{"--level", "+3"}, "not '+3'"},
        {{"--level", "3 "}, "not '3 '"},
        {{"--level="}, "not ''"},
        {{"--level", "1", "--level", "2"}, "option '--level' given twice"},
        {{"--keys", "bq"}, "'q' is no view key; the view keys are b, h, x, 1 and 2"},
        {{"--keys", "b h"}, "' ' is no view key"},
        {{"--keys", "3"}, "'3' is no view key"},
        // Named as a terminal shows it safely: a whole character, or escapes.
        {{"--keys", "b\u00e9"}, "'\u00e9' is no view key"},
        {{"--keys", "\u4e2d"}, "'\u4e2d' is no view key"},
        {{"--keys", "\x1b[2J"}, "'\\x1B' is no view key"},
        {{"--keys", "\xc3"}, "'\\xC3' is no view key"},
        {{"--keys", "\xc3\x28"}, "'\\xC3' is no view key"},
        {{"--keys", "\xc0\xaf"}, "'\\xC0' is no view key"},      // an overlong '/'
        {{"--keys", "\xed\xa0\x80"}, "'\\xED' is no view key"}, // a surrogate
        {{"--keys", "\xc2\x9b"}, "'\\xC2' is no view key"},      // C1's CSI
        {{"--keys", "\x7f"}, "'\\x7F' is no view key"},
        {{"--sound", "loud"}, "the sound must be tone, bell or off, not 'loud'"},
        {{"--sound", "Tone"}, "not 'Tone'"},
        {{"--sound="}, "not ''"},
        {{"--sound", "off", "--sound", "off"}, "option '--sound' given twice"},
        {{"--keys", "b", "--bogus"}, "unknown option '--bogus'"},
    };
    for (const Case &c : cases) {
        std::string label = ::testing::PrintToString(c.words);
        ReadResult read = Read(c.words);
        EXPECT_FALSE(read.ok) << label;
        // find gives npos when the expected piece is absent, and the label then shows the message
        // that was really produced.
        EXPECT_NE(read.error.find(c.error), std::string::npos) << label << ": " << read.error;
    }
}

TEST(StartOptions, TheSoundVariableGivesTheDefaultThatTheOptionOverrides)
{
    struct Case {
        const char *variable;
        std::vector<std::string> words;
        bool ok;
        SoundChoice sound;
    };
    // The variable is judged just when no --sound is given: "loud" with "--sound bell" reads well,
    // while "loud" alone is refused. The comparison is case-sensitive, so "OFF" is refused too.
    // The sound in the two refused rows is a filler that is not compared.
    const Case cases[] = {
        {"bell", {}, true, SoundChoice::Bell},
        {"off", {}, true, SoundChoice::Off},
        {"tone", {}, true, SoundChoice::Tone},
        {"", {}, true, SoundChoice::Tone}, // set empty counts as unset
        {"off", {"--sound", "tone"}, true, SoundChoice::Tone},
        {"loud", {"--sound", "bell"}, true, SoundChoice::Bell},
        {"loud", {}, false, SoundChoice::Tone},
        {"OFF", {}, false, SoundChoice::Tone},
    };
    for (const Case &c : cases) {
        // Made anew in each pass, so the variable is back in its former state before the next case
        // sets it.
        SoundVariable variable(c.variable);
        ReadResult read = Read(c.words);
        EXPECT_EQ(read.ok, c.ok) << c.variable;
        if (c.ok) EXPECT_EQ(read.options.sound, c.sound) << c.variable;
        else EXPECT_EQ(read.error, std::string("DUZAZIDA_SOUND must be tone, bell or off, not '") + c.variable + "'");
    }
}

TEST(StartOptions, GraphicsComeFromTheOptionElseTheVariableElseAuto)
{
    struct Case {
        const char *variable; // nullptr: unset
        std::vector<std::string> words;
        const char *error;    // nullptr: read
        GraphicsChoice graphics;
    };
    // The rules match those of the sound: the option wins, then a variable that is not empty, then
    // Auto. A bad variable such as "pixels" is passed over when the option is given. The same bad
    // word is reported in different terms by source: the variable is called by its name, the
    // option's value "the graphics".
    const Case cases[] = {
        {nullptr, {}, nullptr, GraphicsChoice::Auto},
        {nullptr, {"--graphics", "kitty"}, nullptr, GraphicsChoice::Kitty},
        {nullptr, {"--graphics=sixel"}, nullptr, GraphicsChoice::Sixel},
        {nullptr, {"--graphics", "text", "--level", "2"}, nullptr, GraphicsChoice::Text},
        {"text", {}, nullptr, GraphicsChoice::Text},
        {"", {}, nullptr, GraphicsChoice::Auto},
        {"text", {"--graphics", "auto"}, nullptr, GraphicsChoice::Auto},
        {"pixels", {"--graphics", "kitty"}, nullptr, GraphicsChoice::Kitty},
        {"pixels", {}, "DUZAZIDA_GRAPHICS must be auto, kitty, sixel or text, not 'pixels'", GraphicsChoice::Auto},
        {nullptr, {"--graphics", "Kitty"}, "the graphics must be auto, kitty, sixel or text, not 'Kitty'",
         GraphicsChoice::Auto},
        {nullptr, {"--graphics"}, "option '--graphics' needs a value", GraphicsChoice::Auto},
        {nullptr, {"--graphics", "text", "--graphics=text"}, "option '--graphics' given twice", GraphicsChoice::Auto},
    };
    // SoundVariable handles one fixed variable, so this one is saved by hand, and copied before
    // the loop changes it.
    const char *old = std::getenv("DUZAZIDA_GRAPHICS");
    std::string saved = old != nullptr ? old : "";
    for (const Case &c : cases) {
        if (c.variable != nullptr) setenv("DUZAZIDA_GRAPHICS", c.variable, 1);
        else unsetenv("DUZAZIDA_GRAPHICS");
        std::string label = ::testing::PrintToString(c.words) + " with " + (c.variable ? c.variable : "(unset)");
        ReadResult read = Read(c.words);
        EXPECT_EQ(read.ok, c.error == nullptr) << label;
        // The graphics are compared after a successful read and the message after a refused one;
        // the other column is unused in each case.
        if (c.error == nullptr) EXPECT_EQ(read.options.graphics, c.graphics) << label;
        else EXPECT_EQ(read.error, c.error) << label;
    }
    // The loop uses EXPECT and not ASSERT, so a failed case does not return before this restore.
    // An ASSERT added above would leave the variable changed for later tests.
    if (old != nullptr) setenv("DUZAZIDA_GRAPHICS", saved.c_str(), 1);
    else unsetenv("DUZAZIDA_GRAPHICS");
}

// The texts carry the "out:" that EventTrace puts before output, so they can be compared directly
// with its entries.
const std::string BANNER = "out:DUZAZIDA - Zubaq level viewer\n\n";
const std::string PROMPT = "out:Press any key to continue.\n\n";

// A code that no tile table has: each cell of it beeps as it is drawn.
std::uint8_t CodeWithoutTile()
{
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end. If no code is free, the failure is recorded and 0 is returned, so that the caller still
    // gets a value.
    for (int code = 0; code < 256; ++code)
        if (!HasTileEntry(static_cast<std::uint8_t>(code))) return static_cast<std::uint8_t>(code);
    ADD_FAILURE() << "every code has a tile";
    return 0;
}

// Runs the whole viewer on a prepared file. The beeps of the first two levels act as a witness: a
// start that drew them on its way to a later level would leave ToneOn events behind.
class StartViewTest : public ViewerTest {
protected:
    // Four levels: the first two have a code without a tile in one cell
    // (a beep each time they are drawn), the third hidden and X tiles
    // among walls, the fourth walls only.
    std::string MakeFourLevels()
    {
        std::vector<std::uint8_t> beeping = MakeRecord('#');
        // One cell is enough: it makes a beep for each draw of the level, while the walls around
        // it stay silent.
        GridByte(beeping, 5, 5) = CodeWithoutTile();
        std::vector<std::uint8_t> third = MakeRecord('#');
        for (int column = 1; column <= 64; ++column) {
            // Spreads codes over row 3 in steps of four: column 1 gives 3, column 2 gives 7 and
            // column 64 gives 255, the largest that fits a byte. Codes without a tile are skipped,
            // as they would beep and spoil the count of tones.
            auto code = static_cast<std::uint8_t>(column * 4 - 1);
            if (HasTileEntry(code)) GridByte(third, 3, column) = code;
        }
        return MakeLevelFile("four.lvl", {beeping, beeping, third, MakeRecord('#')});
    }

    // Returns a copy, because the next run writes over the same screenCells.
    std::vector<ScreenCell> Screen() const
    {
        return {screenCells, screenCells + SCREEN_CELLS};
    }
};

TEST_F(StartViewTest, TheFirstPictureIsLevelNUnderTheKeysAsTheCommandLoopWouldShowIt)
{
    std::string path = MakeFourLevels();
    // The same view reached by the command loop's keys from level 1.
    ScriptCharacters("a");
    // The first scripted key answers the banner's key wait; the two arrows then lead from level 1
    // to level 3, through the beeping level 2.
    ScriptExtended(SCAN_RIGHT);
    ScriptExtended(SCAN_RIGHT);
    ScriptCharacters("2hxb");
    // Once the script is used up, the next key read throws, which stops the viewer with its
    // picture and its globals still in place to be examined.
    EXPECT_THROW(RunViewer({path}), KeysExhausted);
    std::vector<ScreenCell> byKeys = Screen();
    // Taken before Restart and the second run, which change these globals.
    std::int16_t options[4] = {blink, showXTiles, charSet, showHidden};
    // Without this check, the count of zero beeps further down would also hold for a fixture that
    // could not beep at all.
    ASSERT_GT(CountEvents(DeviceEventKind::ToneOn), 0) << "the fixture's first levels beep";

    Restart();
    path = MakeFourLevels();
    ScriptCharacters("a");
    EXPECT_THROW(RunViewer({path, "--level", "3", "--keys", "2hxb"}), KeysExhausted);
    // currentLevel counts from 0 while the option and the panel count from 1, so "--level 3" is
    // index 2 and is shown as " 3 /  4".
    EXPECT_EQ(currentLevel, 2);
    EXPECT_EQ(levelCount, 4);
    EXPECT_EQ((std::vector<std::int16_t>{blink, showXTiles, charSet, showHidden}),
              (std::vector<std::int16_t>{options[0], options[1], options[2], options[3]}));
    std::vector<ScreenCell> byOptions = Screen();
    for (int i = 0; i < SCREEN_CELLS; ++i)
        ASSERT_TRUE(SameCell(byOptions[i], byKeys[i])) << "cell " << i;
    EXPECT_EQ(ReadGlyphs(69, 4, 7), " 3 /  4");
    // Only level 3 was drawn: no beep of the levels before it.
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
    // The key taken is the 'a' (97) of the banner's wait; the letters given with --keys do not
    // pass through the keyboard.
    EXPECT_EQ(EventTrace({DeviceEventKind::Output, DeviceEventKind::KeyTaken}),
              (std::vector<std::string>{BANNER, PROMPT, "key:97"}));
}

TEST_F(StartViewTest, TheCommandLoopGoesOnFromTheStartLevel)
{
    std::string path = MakeFourLevels();
    ScriptCharacters("a");
    ScriptExtended(SCAN_RIGHT); // past the last level: a beep, level 4 stays
    ScriptExtended(SCAN_LEFT);
    ScriptCharacters("1qYz");
    // The run starts at index 3. The right arrow beeps and stays there, the left arrow goes to
    // index 2, and '1' replaces the character set that --keys chose. Then 'q' and 'Y' quit, and
    // 'z' answers the last key wait. Neither level drawn holds a code without a tile, so the one
    // tone is the arrow's.
    RunResult result = RunViewer({path, "--level=4", "--keys", "2"});
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(currentLevel, 2);
    EXPECT_EQ(charSet, 1);
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 1);
}

TEST_F(StartViewTest, ALevelTheFileLacksFailsAfterTheFileChecksWithAKeyWait)
{
    struct Case {
        std::vector<std::string> options;
        int records; // -1: the file is missing
        std::string message; // %s: the path
    };
    // The message repeats the level as typed, "0004" and not 4, and a number beyond any integer
    // type keeps all its digits. In the last row the file is missing and the level is bad as well,
    // and the missing file is what gets reported.
    const Case cases[] = {
        {{"--level", "5"}, 4, "There is no level 5 in %s: its levels are 1 to 4.\n"},
        {{"--level", "0"}, 4, "There is no level 0 in %s: its levels are 1 to 4.\n"},
        {{"--level", "0004"}, 3, "There is no level 0004 in %s: its levels are 1 to 3.\n"},
        {{"--level", "99999999999"}, 1, "There is no level 99999999999 in %s: its levels are 1 to 1.\n"},
        {{"--level", "99999999999999999999"}, 2,
         "There is no level 99999999999999999999 in %s: its levels are 1 to 2.\n"},
        {{"--level", "1"}, 0, "There is no level 1 in %s: it holds no levels.\n"},
        // More records than the viewer numbers: those it shows are said.
        {{"--level", "32768"}, 32768,
         "There is no level 32768 that the viewer shows in %s: it shows levels 1 to 32767 of the 32768 it holds.\n"},
        // The file checks come first.
        {{"--level", "9"}, -1, "Can't find %s!\n"},
    };
    for (const Case &c : cases) {
        Restart();
        std::string path = PathOf("levels.lvl");
        if (c.records > MAX_LEVEL_COUNT) {
            std::ofstream(path).close(); // sparse: records of zeros
            // Extends the empty file to 32768 records without writing them, one more than the
            // viewer can number. Building that many records in memory, as the branch below does,
            // would be slow and large.
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.records) * LEVEL_RECORD_SIZE), 0);
        } else if (c.records >= 0) {
            MakeLevelFile("levels.lvl", std::vector<std::vector<std::uint8_t>>(c.records, MakeRecord('#')));
        }
        std::string message = c.message;
        message.replace(message.find("%s"), 2, path);
        std::vector<std::string> arguments = {path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // Two waits are expected, which take 'a' and 'b'. The spare 'c' lets a wrong third wait
        // show up in the trace as another key instead of ending the run with an exception.
        ScriptCharacters("abc");
        RunResult result = RunViewer(arguments);
        std::string label = ::testing::PrintToString(c.options);
        EXPECT_TRUE(result.exited) << label;
        EXPECT_EQ(result.status, 1) << label;
        EXPECT_EQ(EventTrace({DeviceEventKind::Output, DeviceEventKind::KeyTaken, DeviceEventKind::Exit}),
                  (std::vector<std::string>{BANNER, PROMPT, "key:97", "out:" + message, PROMPT, "key:98", "exit:1"}))
            << label;
        EXPECT_EQ(CountEvents(DeviceEventKind::EnterFullScreen), 0) << label << ": the screen mode changed";
    }
}

// A name that would retitle or clear the terminal is shown escaped; the
// file is opened by the name as given.
TEST_F(StartViewTest, ControlCharactersInTheFileNameAreShownEscaped)
{
    struct Case {
        std::string name;
        std::string shown;
        int records; // -1: the file is missing
        std::string message; // %s: the shown path
    };
    // A backslash is doubled only in a name that has something to escape: the second name has an
    // escape character, so its backslash becomes two, while the last has just an accented letter
    // and keeps its single one. Besides -1, a count of -2 stands for a file of one byte, and 0 for
    // a file without records.
    const Case cases[] = {
        {"t\x1b]2;owned\x07.lvl", "t\\x1B]2;owned\\x07.lvl", -1, "Can't find %s!\n"},
        {"\x1b[2J\\.lvl", "\\x1B[2J\\\\.lvl", 0, ""},
        {"short\x9b.lvl", "short\\x9B.lvl", -2, "%s is not a valid Zubaq level file!\n"},
        {"caf\u00e9\\.lvl", "caf\u00e9\\.lvl", -1, "Can't find %s!\n"}, // nothing to escape: as typed
    };
    for (const Case &c : cases) {
        Restart();
        std::string path = PathOf(c.name);
        if (c.records == -2) std::ofstream(path) << "x";
        if (c.records >= 0) MakeLevelFile(c.name, {});
        std::string message = c.message;
        if (c.records == 0) message = "There is no level 2 in %s: it holds no levels.\n";
        // The expected path is built from the escaped name, while the run below gets the raw one;
        // finding the empty or short file proves that the raw name was used to open it.
        message.replace(message.find("%s"), 2, PathOf(c.shown));
        ScriptCharacters("ab");
        RunResult result = RunViewer({path, "--level", "2"});
        EXPECT_EQ(result.status, 1) << c.shown;
        EXPECT_EQ(EventTrace({DeviceEventKind::Output}), (std::vector<std::string>{BANNER, PROMPT, "out:" + message, PROMPT}))
            << c.shown;
    }
}

TEST_F(StartViewTest, KeysSetTheViewOptionsAfresh)
{
    // Without --keys, start-up leaves the view options alone: a bad
    // character set set beforehand reaches the first draw (startup_test's
    // ABadCharacterSetEndsAtTheFirstFrameCellWithoutAKeyWait). With --keys
    // they are set afresh, as the keys make them.
    std::string path = MakeLevelFile("one.lvl", {MakeRecord('#')});
    // Without the reset made by --keys, this value would end the run at the first frame cell. The
    // single "x" then leaves the character set at 1 and turns the X tiles on.
    charSet = 3;
    ScriptCharacters("a");
    EXPECT_THROW(RunViewer({path, "--keys", "x"}), KeysExhausted);
    EXPECT_EQ(charSet, 1);
    EXPECT_EQ(showXTiles, 1);
}

TEST_F(StartViewTest, TheSoundIsChosenOnceBeforeTheFirstKeyWait)
{
    std::string path = MakeLevelFile("one.lvl", {MakeRecord('#')});
    for (const char *word : {"tone", "bell", "off"}) {
        ResetMemoryDevice();
        // No key at all: the run stops at the banner's key wait, and the
        // choice is made by then.
        EXPECT_THROW(RunViewer({path, "--sound", word}), KeysExhausted);
        EXPECT_EQ(SoundChoicesMade(), 1) << word;
        // The three words differ in their first letter, which is enough to pick the expected
        // choice.
        SoundChoice expected = word[0] == 't' ? SoundChoice::Tone : word[0] == 'b' ? SoundChoice::Bell : SoundChoice::Off;
        EXPECT_EQ(ChosenSound(), expected) << word;
    }
}

TEST_F(StartViewTest, TheGraphicsAreChosenBeforeTheFirstKeyWait)
{
    std::string path = MakeLevelFile("one.lvl", {MakeRecord('#')});
    ResetMemoryDevice();
    // No key is scripted, so the run stops at the first key wait, and the choice must have been
    // made by then.
    EXPECT_THROW(RunViewer({path, "--graphics", "sixel"}), KeysExhausted);
    EXPECT_EQ(ChosenGraphics(), GraphicsChoice::Sixel);
}

} // namespace
