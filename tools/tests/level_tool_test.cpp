// duzazida-level as a user runs it: its commands on real files, its
// messages and exit statuses, that pack never leaves a partial file, and
// the bundled samples it packs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "level/level.h"
#include "program/build_facts.h"
#include "render/tiles.h"
#include "tools/text/level_cells.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

// Drives the level tool as a child process and judges it by exit status, its two output streams
// and the files it leaves. Each LevelTool test builds its input in the scratch directory, calls
// Tool, which hands the arguments and redirections to Run, then reads the results back. Expected
// statuses fall in three groups: 0 for success, 1 for input or output that fails, 2 for bad usage.
// Texts come mostly from Rows, level files from pack itself or from the bundled samples. The last
// test runs no program and reads the samples directly.
class LevelTool : public ScratchDirectoryTest {
protected:
    // Runs the program with stdin from a file (or /dev/null) and stdout
    // into a file (or one of the directory's own).
    ToolRun Tool(std::vector<std::string> arguments, const std::string &input = "/dev/null",
                 const std::string &outputPath = "")
    {
        // With outputPath left empty the tests read what the program printed from the result's
        // out. Tests that need the bytes in a file, or a special target such as a terminal or
        // /dev/full, name it here.
        return Run(LEVEL_TOOL, std::move(arguments), input, outputPath);
    }
};

// Gives count lines of the same row, each ended by a newline, so results can be joined with
// headers and odd rows. Neither the row's width nor the count is checked: Rows(23) under a "level"
// line makes one whole level of 23 rows by 64 cells, while Rows(4) and Rows(18) leave room for a
// faulty fifth row between them.
std::string Rows(int count, const std::string &row = std::string(64, '.'))
{
    std::string rows;
    for (int index = 0; index < count; ++index) rows += row + "\n";
    return rows;
}

TEST_F(LevelTool, DumpThenPackGivesBackTheSampleFile)
{
    // An ASSERT, because packing means nothing without the dumped text. The dump goes to a file so
    // that pack can read it by name.
    ASSERT_EQ(Tool({"dump", SAMPLE_LEVELS}, "/dev/null", Path("samples.txt")).status, 0);
    ToolRun pack = Tool({"pack", Path("samples.txt"), "-o", Path("again.lvl")});
    EXPECT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.err, "");
    // Whole files are compared, so bytes outside the grid must survive the trip through text as
    // well as the cells.
    EXPECT_EQ(ReadBytes(Path("again.lvl")), ReadBytes(SAMPLE_LEVELS));
}

TEST_F(LevelTool, DumpThenPackGivesBackFilesWithJunkOutsideTheGrid)
{
    Bytes file(3 * LEVEL_RECORD_SIZE);
    unsigned state = 12345;
    // A fixed seed makes the same junk on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the shift takes the byte from the higher bits, which
    // vary better than the lowest ones.
    for (std::uint8_t &byte : file) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
    // Only the first of the three records gets a plain grid of walls, which leaves its junk purely
    // outside the grid. The other two keep junk in their cells too, so both kinds must come back
    // unchanged.
    for (std::size_t offset = 0; offset < LEVEL_RECORD_SIZE; ++offset)
        if (IsGridOffset(static_cast<int>(offset))) file[offset] = '#';
    WriteFile(Path("junk.lvl"), std::string(file.begin(), file.end()));

    // Standard input stands in for a file named -.
    ASSERT_EQ(Tool({"dump", "-"}, Path("junk.lvl"), Path("junk.txt")).status, 0);
    // Covers two more spellings at once: "-" as pack's input, fed from the dumped text, and
    // --output= joined to its value.
    ToolRun pack = Tool({"pack", "-", "--output=" + Path("back.lvl")}, Path("junk.txt"));
    EXPECT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(ReadBytes(Path("back.lvl")), file);
}

// Each level is filled with a letter of its own, so the first grid byte of a record tells which
// text it came from. The second text holds two levels, which shows that all levels of one text go
// in before pack moves on.
TEST_F(LevelTool, PackJoinsTextsInOrder)
{
    WriteFile(Path("a.txt"), "level\n" + Rows(23, std::string(64, 'a')));
    WriteFile(Path("b.txt"), "level\n" + Rows(23, std::string(64, 'b')) + "level\n" + Rows(23));
    ASSERT_EQ(Tool({"pack", Path("a.txt"), Path("b.txt"), "-o", Path("ab.lvl")}).status, 0);
    Bytes file = ReadBytes(Path("ab.lvl"));
    // The size must be settled before the checks below index into the second and third records; a
    // short file would be read past its end.
    ASSERT_EQ(file.size(), 3u * LEVEL_RECORD_SIZE);
    EXPECT_EQ(file[LEVEL_GRID_OFFSET], 'a');
    EXPECT_EQ(file[LEVEL_RECORD_SIZE + LEVEL_GRID_OFFSET], 'b');
    EXPECT_EQ(file[2 * LEVEL_RECORD_SIZE + LEVEL_GRID_OFFSET], '.');
}

// A level taken out of a pack and joined with another: dump --level N and
// A-B write just those levels, under their numbers, and pack joins them.
TEST_F(LevelTool, DumpOfSomeLevelsTakesThemOutForPackToJoin)
{
    Bytes samples = ReadBytes(SAMPLE_LEVELS);
    // The offsets computed below and the level numbers asked for rest on exactly eight records;
    // with fewer, the iterators would run past the end.
    ASSERT_EQ(samples.size(), 8u * LEVEL_RECORD_SIZE);
    ToolRun two = Tool({"dump", SAMPLE_LEVELS, "--level", "2"}, "/dev/null", Path("2.txt"));
    ASSERT_EQ(two.status, 0) << two.err;
    // Unlike the call before it, this one puts the option ahead of the file and joins its value
    // with "=", so both orders and both spellings are covered.
    ToolRun range = Tool({"dump", "--level=5-7", SAMPLE_LEVELS, "--ascii"}, "/dev/null", Path("5-7.txt"));
    ASSERT_EQ(range.status, 0) << range.err;
    std::string text = ReadFile(Path("5-7.txt"));
    // The heading counts the levels written, 3, not the 8 in the file, while the level headers
    // keep the numbers they have in the file.
    EXPECT_TRUE(text.starts_with("# Zubaq level text: 3 levels\n\nlevel 5\n")) << text.substr(0, 60);
    EXPECT_NE(text.find("\nlevel 7\n"), std::string::npos);
    // The high bit is set in every byte of a multi-byte UTF-8 character, so finding it nowhere
    // means the text is pure ASCII.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }));

    ToolRun pack = Tool({"pack", Path("2.txt"), Path("5-7.txt"), "-o", Path("joined.lvl")});
    ASSERT_EQ(pack.status, 0) << pack.err;
    // Level numbers start at 1 and records at 0, so level 2 is the record from byte 2048 up to
    // 4096. Levels 5 to 7 are records 4 to 6, bytes 8192 up to 14336, appended below.
    Bytes expected(samples.begin() + LEVEL_RECORD_SIZE, samples.begin() + 2 * LEVEL_RECORD_SIZE);
    expected.insert(expected.end(), samples.begin() + 4 * LEVEL_RECORD_SIZE, samples.begin() + 7 * LEVEL_RECORD_SIZE);
    EXPECT_EQ(ReadBytes(Path("joined.lvl")), expected);

    // The whole file, and a range of one level, are the same as ever.
    EXPECT_EQ(Tool({"dump", SAMPLE_LEVELS, "--level", "1-8"}).out, Tool({"dump", SAMPLE_LEVELS}).out);
    EXPECT_EQ(Tool({"dump", SAMPLE_LEVELS, "--level", "3-3"}).out, Tool({"dump", SAMPLE_LEVELS, "--level", "3"}).out);
}

// Separates a well-formed level number that the file does not hold, status 1, from a value that is
// no number or range, status 2. The twenty-digit number is past what 64 bits can hold and must
// still count as a missing level. The missing file with level "x" shows that the value's shape is
// judged first, since a file that cannot be opened would give status 1.
TEST_F(LevelTool, DumpOfALevelTheFileLacksNamesItsLevels)
{
    WriteFile(Path("empty.lvl"), "");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        // Searched for anywhere in the error output, so a case may give only the part that sets it
        // apart.
        std::string message;
    } cases[] = {
        {{"dump", SAMPLE_LEVELS, "--level", "9"}, 1,
         std::string("there is no level 9 in ") + SAMPLE_LEVELS + ": its levels are 1 to 8\n"},
        {{"dump", SAMPLE_LEVELS, "--level", "0"}, 1, "there is no level 0 in "},
        {{"dump", SAMPLE_LEVELS, "--level", "7-12"}, 1, "there is no level 12 in "},
        {{"dump", SAMPLE_LEVELS, "--level", "99999999999999999999"}, 1, "its levels are 1 to 8\n"},
        {{"dump", Path("empty.lvl"), "--level", "1"}, 1, "there is no level 1 in " + Path("empty.lvl") + ": it holds no levels\n"},
        // A value of another shape is bad usage, whatever the file.
        {{"dump", SAMPLE_LEVELS, "--level", "-3"}, 2, "the level must be a number N or a range A-B"},
        {{"dump", SAMPLE_LEVELS, "--level", "+3"}, 2, "not '+3'"},
        {{"dump", SAMPLE_LEVELS, "--level", "3-"}, 2, "not '3-'"},
        {{"dump", SAMPLE_LEVELS, "--level", " 3"}, 2, "not ' 3'"},
        {{"dump", SAMPLE_LEVELS, "--level", "2-3-4"}, 2, "not '2-3-4'"},
        {{"dump", SAMPLE_LEVELS, "--level", ""}, 2, "not ''"},
        {{"dump", SAMPLE_LEVELS, "--level", "7-3"}, 2, "the range 7-3 runs backwards"},
        {{"dump", Path("missing.lvl"), "--level", "x"}, 2, "not 'x'"},
        {{"dump", SAMPLE_LEVELS, "--level", "1", "--level", "2"}, 2, "given twice"},
        {{"info", SAMPLE_LEVELS, "--ascii"}, 2, "info takes no option '--ascii'"},
    };
    for (const Case &test : cases) {
        std::string line;
        for (const std::string &argument : test.arguments) line += argument + " ";
        SCOPED_TRACE(line);
        ToolRun run = Tool(test.arguments);
        EXPECT_EQ(run.status, test.status);
        // Nothing may be printed before the level is known to exist. For 7-12 this means that
        // level 7, which is there, is not written either.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    }
}

// A level file given where a text belongs is named as such.
TEST_F(LevelTool, PackOfALevelFileSaysToDumpItFirst)
{
    ToolRun run = Tool({"pack", SAMPLE_LEVELS, "-o", Path("out.lvl")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("duzazida-level: ") + SAMPLE_LEVELS +
                           " is a level file, not a text: dump it first ('duzazida-level dump " + SAMPLE_LEVELS +
                           " > TEXT')\n");
    // Neither the output nor a temporary file may be left behind.
    EXPECT_EQ(Names(), std::set<std::string>{});
    // A broken text of a whole number of records is no level file.
    std::string text = "level\n" + Rows(23) + "oops\n";
    // Pads the text to exactly one record, counting the final newline. The header takes 6 bytes,
    // the rows 23 * 65 = 1495 and "oops" 5, in all 1506; 541 walls and a newline bring that to
    // 2048. A check by length alone would take this for a level file.
    text += std::string(LEVEL_RECORD_SIZE - text.size() % LEVEL_RECORD_SIZE - 1, '#') + "\n";
    WriteFile(Path("broken.txt"), text);
    ToolRun broken = Tool({"pack", Path("broken.txt"), "-o", Path("out.lvl")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("broken.txt:25:1: expected a level header"), std::string::npos) << broken.err;
}

TEST_F(LevelTool, BadTextLeavesTheOutputAsItWas)
{
    WriteFile(Path("good.txt"), "level\n" + Rows(23));
    WriteFile(Path("bad.txt"), "# a row too short\nlevel\n" + Rows(4) + std::string(60, '#') + "\n" + Rows(18));
    WriteFile(Path("out.lvl"), "the old content");
    // The good text comes first, so an output written text by text would already have been changed
    // when the bad one is reached.
    ToolRun run = Tool({"pack", Path("good.txt"), Path("bad.txt"), "-o", Path("out.lvl")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "duzazida-level: " + Path("bad.txt") + ":7:61: row 5 of level 1 has 60 cells, not 64\n");
    EXPECT_EQ(ReadFile(Path("out.lvl")), "the old content");
    EXPECT_EQ(Names(), (std::set<std::string>{"bad.txt", "good.txt", "out.lvl"}));
}

TEST_F(LevelTool, PackReplacesTheOutputWholeAndKeepsItsMode)
{
    WriteFile(Path("one.txt"), "level\n" + Rows(23));
    // The old content is longer than the new, five records against one, so a file written over in
    // place without being cut would show by its size.
    WriteFile(Path("out.lvl"), std::string(5 * LEVEL_RECORD_SIZE, 'x'));
    // Set by chmod rather than at creation, so the umask has no say in the mode that is checked
    // afterwards.
    chmod(Path("out.lvl").c_str(), 0640);
    ASSERT_EQ(Tool({"pack", Path("one.txt"), "-o", Path("out.lvl")}).status, 0);
    EXPECT_EQ(fs::file_size(Path("out.lvl")), static_cast<std::uintmax_t>(LEVEL_RECORD_SIZE));
    struct stat status;
    ASSERT_EQ(stat(Path("out.lvl").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{"one.txt", "out.lvl"}));
}

TEST_F(LevelTool, ARowAddedToADumpedLevelIsAnErrorNotAComment)
{
    // The user's slip: the last row of level 1, a wall, written twice.
    ASSERT_EQ(Tool({"dump", SAMPLE_LEVELS}, "/dev/null", Path("samples.txt")).status, 0);
    std::string text = ReadFile(Path("samples.txt"));
    std::size_t header = text.find("\nlevel 1\n");
    ASSERT_NE(header, std::string::npos);
    std::size_t rowStart = header + 1;
    int line = 2 + static_cast<int>(std::count(text.begin(), text.begin() + header, '\n'));
    // The first pass steps over the header line, so pass n stops at the start of row n. Going by
    // newlines keeps the walk independent of how many bytes a cell takes in the text.
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row) rowStart = text.find('\n', rowStart) + 1;
    std::size_t rowEnd = text.find('\n', rowStart);
    std::string lastRow = text.substr(rowStart, rowEnd - rowStart);
    ASSERT_TRUE(lastRow.starts_with("#")) << lastRow;
    // rowStart is the line after the 23 rows: the data lines or the next
    // level; insert the copy there.
    std::size_t lastRowStart = text.rfind('\n', rowStart - 2) + 1;
    // The search above starts two characters back to pass the newline that ends the preceding
    // line. This takes that whole line, newline included, so inserting it adds exactly one row and
    // joins no lines.
    lastRow = text.substr(lastRowStart, rowStart - lastRowStart);
    text.insert(rowStart, lastRow);
    WriteFile(Path("twice.txt"), text);
    WriteFile(Path("out.lvl"), "the old content");

    ToolRun run = Tool({"pack", Path("twice.txt"), "-o", Path("out.lvl")});
    EXPECT_EQ(run.status, 1);
    // With 24 rows under the header, the surplus one is the 24th, which stands 24 lines below the
    // header's own line.
    EXPECT_EQ(run.err, "duzazida-level: " + Path("twice.txt") + ":" + std::to_string(line + 24) +
                           ":1: level 1 has more than 23 rows (a line of 64 cells is a row, never a comment)\n");
    EXPECT_EQ(ReadFile(Path("out.lvl")), "the old content");
}

// The same file is reached by its own name, through a "..", by a hard link, by a symbolic link and
// as standard input. Comparing path names would miss most of these, so the refusal has to rest on
// the file's identity. It is bad usage, status 2, and must come before anything is replaced.
TEST_F(LevelTool, PackRefusesAnOutputThatIsOneOfItsTexts)
{
    const std::string text = "level\n" + Rows(23);
    WriteFile(Path("lv.txt"), text);
    WriteFile(Path("other.txt"), text);
    fs::create_directory(directory / "sub");
    // A hard link is a second name for the same file, with no link to resolve, so only the file's
    // device and inode give it away.
    ASSERT_EQ(link(Path("lv.txt").c_str(), Path("hard.txt").c_str()), 0);
    fs::create_symlink("lv.txt", directory / "soft.lvl");
    const std::set<std::string> names{"hard.txt", "lv.txt", "other.txt", "soft.lvl", "sub"};
    struct Case {
        std::vector<std::string> arguments;
        // What standard input is opened from; only the last case points it at the text.
        std::string input;
        std::string message;
    } cases[] = {
        {{"pack", Path("lv.txt"), "-o", Path("lv.txt")}, "/dev/null",
         "the output " + Path("lv.txt") + " is the text " + Path("lv.txt") + " itself"},
        {{"pack", Path("other.txt"), Path("lv.txt"), "-o", Path("sub/../lv.txt")}, "/dev/null",
         "the output " + Path("sub/../lv.txt") + " is the text " + Path("lv.txt") + " itself"},
        {{"pack", Path("lv.txt"), "-o", Path("hard.txt")}, "/dev/null",
         "the output " + Path("hard.txt") + " is the text " + Path("lv.txt") + " itself"},
        {{"pack", Path("other.txt"), Path("lv.txt"), "--output=" + Path("soft.lvl")}, "/dev/null",
         "the output " + Path("soft.lvl") + " is the text " + Path("lv.txt") + " itself"},
        {{"pack", "-", "-o", Path("lv.txt")}, Path("lv.txt"),
         "the output " + Path("lv.txt") + " is the text on standard input itself"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.arguments.back());
        ToolRun run = Tool(test.arguments, test.input);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.starts_with("duzazida-level: ")) << run.err;
        EXPECT_NE(run.err.find(test.message + "; pack would replace it with the level file\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFile(Path("lv.txt")), text);
        EXPECT_TRUE(fs::is_symlink(directory / "soft.lvl"));
        // The set was written down before the first run, so a temporary file left by any case
        // would show as an extra name.
        EXPECT_EQ(Names(), names);
    }
}

TEST_F(LevelTool, PackWritesThroughSymbolicLinksAndKeepsThem)
{
    WriteFile(Path("one.txt"), "level\n" + Rows(23));
    fs::create_directory(directory / "store");
    WriteFile(Path("store/target.lvl"), "the old content");
    chmod(Path("store/target.lvl").c_str(), 0640);
    // A relative link is resolved from the folder that holds it. The second link is absolute and
    // points at the first, so its target lies two steps away.
    fs::create_symlink("store/target.lvl", directory / "link.lvl");
    fs::create_symlink(directory / "link.lvl", directory / "chain.lvl");

    for (const char *name : {"link.lvl", "chain.lvl"}) {
        SCOPED_TRACE(name);
        // Cuts the target to 3 bytes before each run. Otherwise the first round's output would
        // already have the right size, and the second round would pass without writing anything.
        fs::resize_file(directory / "store/target.lvl", 3);
        ToolRun run = Tool({"pack", Path("one.txt"), "-o", Path(name)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(directory / "link.lvl"));
        EXPECT_TRUE(fs::is_symlink(directory / "chain.lvl"));
        EXPECT_EQ(fs::file_size(directory / "store/target.lvl"), static_cast<std::uintmax_t>(LEVEL_RECORD_SIZE));
        struct stat status;
        ASSERT_EQ(stat(Path("store/target.lvl").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u);
        EXPECT_EQ(Names(), (std::set<std::string>{"chain.lvl", "link.lvl", "one.txt", "store"}));
        // The target must be alone in its folder: a temporary file would be made beside the real
        // file, not beside the link, so the check of names above would not see it.
        EXPECT_EQ(std::distance(fs::directory_iterator(directory / "store"), fs::directory_iterator()), 1);
    }

    // A link to nothing: no file appears at its far end.
    fs::create_symlink("store/missing.lvl", directory / "dangling.lvl");
    ToolRun run = Tool({"pack", Path("one.txt"), "-o", Path("dangling.lvl")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "duzazida-level: " + Path("dangling.lvl") +
                           ": a symbolic link to a file that does not exist; output is written only through a link "
                           "whose target exists\n");
    EXPECT_FALSE(fs::exists(directory / "store/missing.lvl"));
}

TEST_F(LevelTool, PackToStandardOutputAndIntoDevicesAndPipes)
{
    WriteFile(Path("one.txt"), "level\n" + Rows(23, std::string(64, 'o')));
    const Bytes expected = ReadBytes(SAMPLE_LEVELS);
    ASSERT_EQ(Tool({"dump", SAMPLE_LEVELS}, "/dev/null", Path("samples.txt")).status, 0);

    for (const char *option : {"-o", "--output"}) {
        ToolRun run = Tool({"pack", Path("samples.txt"), option, "-"}, "/dev/null", Path("out.lvl"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadBytes(Path("out.lvl")), expected);
    }
    EXPECT_FALSE(fs::exists(directory / "-"));

    // A terminal gets no binary bytes.
    int master = -1, slave = -1;
    // A pseudo-terminal stands in for the user's screen: the program gets the slave side by name
    // as its standard output, and whatever it wrote there could be read from the master side.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ToolRun terminal = Tool({"pack", Path("one.txt"), "-o-"}, "/dev/null", ttyname(slave));
    EXPECT_EQ(terminal.status, 2);
    EXPECT_TRUE(terminal.err.starts_with("duzazida-level: standard output is a terminal; send the level file "
                                         "elsewhere with '> FILE' or -o FILE\n"))
        << terminal.err;
    // Also under a name of its own.
    ToolRun named = Tool({"pack", Path("one.txt"), "-o", "/dev/stdout"}, "/dev/null", ttyname(slave));
    EXPECT_EQ(named.status, 2);
    EXPECT_TRUE(named.err.starts_with("duzazida-level: /dev/stdout is a terminal")) << named.err;
    // With a timeout of 0 the poll only looks and does not wait; both runs have ended, so their
    // bytes would be there by now. The slave is still open at this point because closing its last
    // descriptor makes the master report a hang-up, which poll would count as an event.
    pollfd ready{master, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 0) << "bytes reached the terminal";
    close(slave);
    close(master);

    // A pipe is written into, not replaced by a plain file.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    // On Linux, opening a pipe for both reading and writing does not wait for the other end. It
    // also gives the program a reader, so its own open for writing does not block. O_NONBLOCK lets
    // the read below fail at once if the pipe is empty, where it would otherwise hang the test.
    int reader = open(Path("pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The program ends before anyone reads: its 2048 bytes fit in the pipe's buffer.
    ToolRun piped = Tool({"pack", Path("one.txt"), "-o", Path("pipe")});
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Room for two records, so that output beyond the expected one shows up as a larger count.
    char block[2 * LEVEL_RECORD_SIZE];
    EXPECT_EQ(read(reader, block, sizeof block), LEVEL_RECORD_SIZE);
    EXPECT_EQ(block[LEVEL_GRID_OFFSET], 'o');
    close(reader);
    EXPECT_TRUE(fs::is_fifo(directory / "pipe"));

    fs::create_directory(directory / "dir");
    ToolRun toDirectory = Tool({"pack", Path("one.txt"), "-o", Path("dir")});
    EXPECT_EQ(toDirectory.status, 1);
    EXPECT_EQ(toDirectory.err, "duzazida-level: " + Path("dir") + ": Is a directory\n");
    EXPECT_EQ(Names(), (std::set<std::string>{"dir", "one.txt", "out.lvl", "pipe", "samples.txt"}));
}

TEST_F(LevelTool, PackOfTextsWithoutALevelWarnsAndSucceeds)
{
    // A UTF-8 byte order mark ahead of the comment sign: it must be passed over, or the line would
    // not be taken for a comment.
    WriteFile(Path("none.txt"), "\xEF\xBB\xBF# nothing here yet\n\n");
    WriteFile(Path("empty.txt"), "");
    WriteFile(Path("out.lvl"), "the old content");
    ToolRun run = Tool({"pack", Path("none.txt"), Path("empty.txt"), "-o", Path("out.lvl")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "duzazida-level: " + Path("out.lvl") +
                           ": warning: the texts hold no level, so the level file is empty (the viewer shows level "
                           "1 / 0 for it)\n");
    // An empty result is still a result: the old content is gone, although a warning was given.
    EXPECT_EQ(fs::file_size(directory / "out.lvl"), 0u);
}

TEST_F(LevelTool, FailedReadsAndWritesAreBadInput)
{
    // One byte over a single record, the smallest excess that spoils the length.
    WriteFile(Path("odd.lvl"), std::string(2049, '\0'));
    WriteFile(Path("one.txt"), "level\n" + Rows(23));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"dump", Path("missing.lvl")}, "duzazida-level: " + Path("missing.lvl") + ": No such file or directory\n"},
        {{"info", Path("odd.lvl")},
         "duzazida-level: " + Path("odd.lvl") +
             ": its length, 2049 bytes, is not a whole number of 2048-byte level records\n"},
        {{"pack", Path("missing.txt"), "-o", Path("x.lvl")},
         "duzazida-level: " + Path("missing.txt") + ": No such file or directory\n"},
        {{"pack", Path("one.txt"), "-o", Path("no/such/dir.lvl")},
         "duzazida-level: " + Path("no/such/dir.lvl") + ": No such file or directory\n"},
        {{"dump", directory.string()}, "duzazida-level: " + directory.string() + ": Is a directory\n"},
        // A device is no level file, and one that never ends is not read.
        {{"dump", "/dev/zero"}, "duzazida-level: /dev/zero: a device, not a level file\n"},
        {{"info", "/dev/zero"}, "duzazida-level: /dev/zero: a device, not a level file\n"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.arguments[0] + " " + test.arguments[1]);
        ToolRun run = Tool(test.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, test.message);
    }
    // Only the two inputs remain: x.lvl was not created for the text that could not be read.
    EXPECT_EQ(Names(), (std::set<std::string>{"odd.lvl", "one.txt"}));

    // Writes to /dev/full fail with "no space", so the program must notice an error on standard
    // output and not end with status 0.
    ToolRun full = Tool({"dump", SAMPLE_LEVELS}, "/dev/null", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "duzazida-level: standard output: No space left on device\n");
}

TEST_F(LevelTool, BadUsageExitsWithStatus2)
{
    // Each case breaks the usage in one way: no command, an unknown one, a missing output, text or
    // value, an option twice, too many files or an option that dump does not take. The files named
    // are never created by this test; status 2 rather than 1 means that the arguments are judged
    // before any file is opened.
    const std::vector<std::string> cases[] = {
        {},
        {"frobnicate"},
        {"pack", "a.txt"},
        {"pack", "-o", "x.lvl"},
        {"pack", "a.txt", "-o"},
        {"pack", "a.txt", "-o", "x.lvl", "-o", "y.lvl"},
        {"dump"},
        {"dump", "a.lvl", "b.lvl"},
        {"dump", "a.lvl", "-o", "x.txt"},
        {"info"},
        {"--frobnicate", "dump", "a.lvl"},
    };
    for (const std::vector<std::string> &arguments : cases) {
        std::string line;
        for (const std::string &argument : arguments) line += argument + " ";
        SCOPED_TRACE(line);
        ToolRun run = Tool(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("duzazida-level: ")) << run.err;
        // The hint must be the very end of the output, so nothing more is printed once the usage
        // error is reported.
        EXPECT_TRUE(run.err.ends_with("\nTry 'duzazida-level --help' for more information.\n")) << run.err;
    }
    EXPECT_EQ(Names(), std::set<std::string>{});
}

TEST_F(LevelTool, HelpAndVersionGoToStandardOutput)
{
    for (const char *option : {"--help", "-h"}) {
        // Without the option, dump with no file is bad usage, so a request for help must win over
        // the missing argument.
        ToolRun help = Tool({"dump", option});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: duzazida-level dump FILE [--level N|A-B] [--ascii]\n")) << help.out;
        EXPECT_EQ(help.err, "");
    }
    ToolRun version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "duzazida-level " DUZAZIDA_VERSION "\n");
}

TEST_F(LevelTool, InfoListsTheCodesOfEachLevel)
{
    // Two walls, 60 dots, a "0" and a "G" make up the 64 cells of a row. The last two have no tile
    // entry, which gives the "2 cells" expected below.
    std::string mixed = "##" + std::string(60, '.') + "0G";
    WriteFile(Path("two.txt"), "level\n" + Rows(23) + "data 0 30\nlevel\n" + Rows(22, std::string(64, '#')) + mixed + "\n");
    ASSERT_EQ(Tool({"pack", Path("two.txt"), "-o", Path("two.lvl")}).status, 0);
    ToolRun run = Tool({"info", Path("two.lvl")});
    // Cells without an entry are reported but are no failure. The codes are listed in rising
    // order, each once: # is 35, . is 46, 0 is 48 and G is 71.
    EXPECT_EQ(run.status, 0);
    // The 0 of the data line lies outside the grid: no tile, no fault.
    EXPECT_EQ(run.out, "2 levels\n"
                       "level 1: codes 46\n"
                       "level 2: codes 35 46 48 71; without an entry 48 71 (2 cells)\n");
}

TEST(Samples, UseEveryTileWithAnEntryAndAFewCodesWithout)
{
    std::ifstream stream(SAMPLE_LEVELS, std::ios::binary);
    Bytes file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    ASSERT_EQ(file.size() % LEVEL_RECORD_SIZE, 0u);
    std::size_t levels = file.size() / LEVEL_RECORD_SIZE;
    // Also catches samples that could not be read: an empty file passes the check for whole
    // records, as 0 is a multiple of any size, but holds 0 levels.
    EXPECT_GE(levels, 8u);

    std::set<int> used;
    int levelsWithoutEntry = 0;
    for (std::size_t level = 0; level < levels; ++level) {
        int cellsWithoutEntry = 0;
        for (int offset = 0; offset < LEVEL_RECORD_SIZE; ++offset) {
            // Bytes outside the grid are never drawn as tiles, so they must not count as use of a
            // code.
            if (!IsGridOffset(offset)) continue;
            std::uint8_t code = file[level * LEVEL_RECORD_SIZE + offset];
            used.insert(code);
            cellsWithoutEntry += !HasTileEntry(code);
        }
        if (cellsWithoutEntry > 0) {
            // Counts levels, not cells. The limit below keeps the beeping of one redraw to 6 * 200
            // ms, or 1.2 seconds.
            ++levelsWithoutEntry;
            // Each such cell beeps for 200 ms at every redraw.
            EXPECT_LE(cellsWithoutEntry, 6) << "level " << level + 1;
        }
    }
    // Exactly one: the samples must show what a code without an entry does, but in a single level
    // only.
    EXPECT_EQ(levelsWithoutEntry, 1);
    // An int counter, since a byte would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code)
        if (HasTileEntry(static_cast<std::uint8_t>(code))) {
            EXPECT_TRUE(used.count(code)) << "code " << code;
        }
}

} // namespace
