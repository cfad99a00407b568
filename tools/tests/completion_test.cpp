// The bash completion of both programs, run in bash under Debian's
// bash-completion as the shell runs it on Tab: the words offered for a
// command line typed so far.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

// Starts a bash for each command line, lets the completion function fill COMPREPLY there, and
// compares the printed words with an expected set. The fixture lays out a folder with one entry of
// each kind, and its helper Offered turns a program, a line and that line's split words into the
// set offered. Two tests go through tables of lines, one for each program. The third takes its
// expectations from the viewer's own help text, so it also needs the built viewer.
constexpr const char *BASH_COMPLETION = "/usr/share/bash-completion/bash_completion";

// Completes line (typed up to its end) with words as bash splits it;
// the script and function come from the environment.
constexpr const char *DRIVER = R"(cd "$FOLDER" || exit
source "$BASH_COMPLETION"
source "$SCRIPT"
COMP_LINE=$1
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_POINT=${#COMP_LINE}
"$FUNCTION"
printf '%s\n' "${COMPREPLY[@]}"
)";

// Gives each test a folder with known contents, so that file names among the offered words can be
// compared exactly.
class Completion : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so on a machine without bash-completion no folder is
        // filled and the test body does not run.
        if (!fs::exists(BASH_COMPLETION)) GTEST_SKIP() << "bash-completion is not installed";
        ScratchDirectoryTest::SetUp();
        // One name for each extension the tables tell apart, and below a folder, which is expected
        // wherever files are offered. Thus "pack " must give a.txt and sub, but neither b.lvl nor
        // c.png.
        for (const char *name : {"a.txt", "b.lvl", "c.png"}) std::ofstream(Path(name)) << "";
        fs::create_directory(Path("sub"));
    }

    // The words offered, sorted, for the line whose words bash split.
    std::set<std::string> Offered(const std::string &program, const std::string &line,
                                  const std::vector<std::string> &words)
    {
        std::string script = std::string(COMPLETION_DIR) + "/" + program + ".bash";
        // Any program other than "duzazida" gets the level tool's function, so a third program
        // would need a case of its own here.
        std::string function = program == "duzazida" ? "_duzazida" : "_duzazida_level";
        // The order matters: env takes the NAME=value words first, then the command. After -c and
        // the script, the second "bash" becomes $0, so that line is $1, which the driver shifts
        // away before it reads the words.
        std::vector<std::string> arguments = {"FOLDER=" + directory.string(),
                                              std::string("BASH_COMPLETION=") + BASH_COMPLETION,
                                              "SCRIPT=" + script,
                                              "FUNCTION=" + function,
                                              "bash",
                                              "-c",
                                              DRIVER,
                                              "bash",
                                              line};
        // The last word is the one being completed, since the driver sets COMP_CWORD to the count
        // less one. A line that ends in a space therefore needs a final "": {program, "find", ""}
        // completes word 2, which is empty.
        arguments.insert(arguments.end(), words.begin(), words.end());
        ToolRun run = Run("env", arguments);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(run.status, 0) << run.err;
        std::set<std::string> offered;
        std::istringstream lines(run.out);
        // With an empty COMPREPLY, printf still prints one bare newline. Dropping empty lines
        // turns that into the empty set that some cases expect.
        for (std::string word; std::getline(lines, word);)
            if (!word.empty()) offered.insert(word);
        return offered;
    }
};

using Words = std::set<std::string>;

// The sets must be equal, so a word offered too many fails a case just as a missing one does.
TEST_F(Completion, TheLevelToolOffersCommandsOptionsTheirWordsAndFilesByKind)
{
    const std::string program = "duzazida-level";
    struct Case {
        std::string line;
        std::vector<std::string> words;
        Words offered;
    } cases[] = {
        {"duzazida-level ", {program, ""}, {"dump", "pack", "info", "tiles", "render", "atlas", "find", "diff"}},
        {"duzazida-level find --", {program, "find", "--"},
         {"--count", "--files-with-matches", "--quiet", "--code", "--help"}},
        {"duzazida-level find ", {program, "find", ""}, {"b.lvl", "sub"}},
        {"duzazida-level --", {program, "--"}, {"--help", "--version"}},
        {"duzazida-level dump --", {program, "dump", "--"}, {"--level", "--ascii", "--help"}},
        {"duzazida-level dump ", {program, "dump", ""}, {"b.lvl", "sub"}},
        {"duzazida-level pack ", {program, "pack", ""}, {"a.txt", "sub"}},
        {"duzazida-level pack a.txt -o ", {program, "pack", "a.txt", "-o", ""}, {"b.lvl", "sub"}},
        {"duzazida-level tiles -o ", {program, "tiles", "-o", ""}, {"a.txt", "c.png", "sub"}},
        {"duzazida-level atlas b.lvl -o ", {program, "atlas", "b.lvl", "-o", ""}, {"sub"}},
        {"duzazida-level render b.lvl --format ", {program, "render", "b.lvl", "--format", ""},
         {"png", "bin", "ans", "txt"}},
        // A value joined with =, which bash splits off.
        {"duzazida-level render b.lvl --scale=", {program, "render", "b.lvl", "--scale", "=", ""}, {"1", "2", "3", "4"}},
        // An option before the command, its value no command.
        {"duzazida-level -o x.lvl pack ", {program, "-o", "x.lvl", "pack", ""}, {"a.txt", "sub"}},
    };
    for (const Case &test : cases) {
        // Names the line in failures reported from inside Offered too, where the source position
        // is the same for each case.
        SCOPED_TRACE(test.line);
        EXPECT_EQ(Offered(program, test.line, test.words), test.offered);
    }
}

// The same empty word gets files or options depending on what precedes it: after "--level 2" the
// file is still to come, after b.lvl only options are left.
TEST_F(Completion, TheViewerOffersALevelFileAndItsOptionsOnEitherSide)
{
    const std::string program = "duzazida";
    struct Case {
        std::string line;
        std::vector<std::string> words;
        Words offered;
    } cases[] = {
        {"duzazida ", {program, ""}, {"b.lvl", "sub"}},
        {"duzazida --level 2 ", {program, "--level", "2", ""}, {"b.lvl", "sub"}},
        {"duzazida --sound=off ", {program, "--sound=off", ""}, {"b.lvl", "sub"}},
        {"duzazida -- ", {program, "--", ""}, {"b.lvl", "sub"}},
        {"duzazida -- --", {program, "--", "--"}, {}}, // a file's name from here on
        {"duzazida b.lvl ", {program, "b.lvl", ""},
         {"--level", "--keys", "--sound", "--graphics", "--help", "--version"}},
        {"duzazida b.lvl --sound=b", {program, "b.lvl", "--sound", "=", "b"}, {"bell"}},
        {"duzazida --graphics s", {program, "--graphics", "s"}, {"sixel"}},
        {"duzazida --keys ", {program, "--keys", ""}, {"b", "h", "x", "1", "2"}},
        {"duzazida b.lvl --level ", {program, "b.lvl", "--level", ""}, {}},
        {"duzazida --help ", {program, "--help", ""}, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(Offered(program, test.line, test.words), test.offered);
    }
}

// Every option the viewer's --help lists is offered, and each value it
// lists for an option (as in "--sound tone|bell|off") is offered after it:
// the list is read from the help, not repeated here.
TEST_F(Completion, TheViewerOffersEveryOptionOfItsHelpWithItsValues)
{
    ToolRun help = Run(std::string(BUILD_DIR) + "/app/duzazida", {"--help"});
    ASSERT_EQ(help.status, 0);
    Words options;
    std::vector<std::pair<std::string, Words>> values;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        // Only lines indented by two spaces and starting with a dash describe options; usage lines
        // and other text are passed over.
        if (!line.starts_with("  -")) continue;
        std::istringstream words(line);
        std::string previous;
        // previous is updated on continue as well, and after the comma is stripped, so it holds
        // the bare option when its value is reached. For a line such as "  -s, --sound
        // tone|bell|off", -s is passed over, --sound is collected, and the three values are stored
        // under --sound.
        for (std::string word; words >> word; previous = word) {
            if (word.ends_with(",")) word.pop_back();
            if (word.starts_with("-")) {
                if (word.starts_with("--")) options.insert(word);
                continue;
            }
            // A placeholder without a bar, such as N, lists no fixed values and is not recorded.
            if (previous.starts_with("--") && word.find('|') != std::string::npos) {
                Words listed;
                std::istringstream alternatives(word);
                for (std::string value; std::getline(alternatives, value, '|');) listed.insert(value);
                values.emplace_back(previous, listed);
            }
            // The first word that is no option ends the line, so options mentioned in the
            // description aren't collected.
            break;
        }
    }
    // Without these floors, a change in the help's layout could leave the lists empty and the loop
    // below would check nothing.
    ASSERT_GE(options.size(), 6u) << help.out;
    ASSERT_GE(values.size(), 2u) << help.out;
    EXPECT_EQ(Offered("duzazida", "duzazida --", {"duzazida", "--"}), options);
    EXPECT_EQ(Offered("duzazida", "duzazida b.lvl --", {"duzazida", "b.lvl", "--"}), options);
    // Each option is tried before and after a level file, with its value still empty, so the whole
    // list must be offered in both places.
    for (const auto &[option, listed] : values) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Offered("duzazida", "duzazida " + option + " ", {"duzazida", option, ""}), listed);
        EXPECT_EQ(Offered("duzazida", "duzazida b.lvl " + option + " ", {"duzazida", "b.lvl", option, ""}), listed);
    }
}

} // namespace
