// Every way a run ends: its messages, its key waits in order, the screen
// and the status; and the first picture.
#include "tests/test_support.h"


#include <cstring>

namespace {

using namespace test_support;

const std::string BANNER = "out:DUZAZIDA - Zubaq level viewer\n\n";
const std::string PROMPT = "out:Press any key to continue.\n\n";

// Checks whole runs by their trace of events, so that the order of messages, key waits and exit is
// tested along with their content.
class StartupTest : public ViewerTest {
protected:
    // Output and key waits of the run, in order.
    static std::vector<std::string> Conversation()
    {
        // Exit is part of the trace, so a run that returns normally and one that exits cannot be
        // mistaken for each other.
        return EventTrace({DeviceEventKind::Output, DeviceEventKind::KeyTaken, DeviceEventKind::Exit});
    }
};

std::vector<std::string> FailedStart(const std::string &message)
{
    // The keys are fixed: 97 is 'a' at the banner and 98 is 'b' after the message, so a test that
    // uses this must script "ab" first.
    return {BANNER, PROMPT, "key:97", "out:" + message, PROMPT, "key:98", "exit:1"};
}

TEST_F(StartupTest, EveryFailedStartPrintsItsMessageWaitsAndEndsWithStatusOne)
{
    // A name is taken as given when absolute or when nothing is made for
    // it; else it is made in the temporary directory: `bytes` long, or as
    // `kind`.
    struct ExitCase {
        const char *label;
        const char *name;
        NodeKind kind;
        int bytes;
        const char *message;
    };
    // What cannot be opened as a file, such as a directory or a broken link, is reported as not
    // found; what exists but cannot be a level file, such as a fifo, a socket or a device, is
    // reported as not valid. The fifo and /dev/zero rows also guard against a run that waits or
    // reads without end.
    const ExitCase cases[] = {
        {"no argument", nullptr, NodeKind::None, -1,
         "Usage: DUZAZIDA $FILENAME$, where $FILENAME$ is the name of the level file.\n"},
        {"missing, relative", "levels/missing.lvl", NodeKind::None, -1, "Can't find levels/missing.lvl!\n"},
        {"2049 bytes", "odd.lvl", NodeKind::None, 2049, "%s is not a valid Zubaq level file!\n"},
        {"directory", "dir.lvl", NodeKind::Directory, -1, "Can't find %s!\n"},
        {"dangling symlink", "dangling.lvl", NodeKind::DanglingLink, -1, "Can't find %s!\n"},
        {"looping symlink", "loop.lvl", NodeKind::LoopingLink, -1, "Can't find %s!\n"},
        {"fifo", "fifo.lvl", NodeKind::Fifo, -1, "%s is not a valid Zubaq level file!\n"},
        {"socket", "socket.lvl", NodeKind::Socket, -1, "%s is not a valid Zubaq level file!\n"},
        {"/dev/zero", "/dev/zero", NodeKind::None, -1, "%s is not a valid Zubaq level file!\n"},
        {"/dev/null", "/dev/null", NodeKind::None, -1, "%s is not a valid Zubaq level file!\n"},
        {"a file of /proc, no end to seek", "/proc/self/status", NodeKind::None, -1,
         "%s is not a valid Zubaq level file!\n"},
    };
    for (const ExitCase &exit : cases) {
        Restart();
        std::string name = exit.name != nullptr ? exit.name : "";
        // Only names for which something is made move into the temporary directory. "/dev/zero"
        // and "levels/missing.lvl" stay as they are, and so the message must repeat them
        // unchanged.
        if (exit.kind != NodeKind::None || exit.bytes >= 0) name = PathOf(name);
        MakeNode(name, exit.kind);
        if (exit.bytes >= 0) {
            MakeFileOfBytes(exit.name, std::vector<std::uint8_t>(static_cast<std::size_t>(exit.bytes), 32));
        }
        std::string message = exit.message;
        // Messages without a "%s", such as the usage text, are left alone; replacing at npos would
        // throw.
        if (std::size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, name);
        ScriptCharacters("abc");
        RunResult result = exit.name == nullptr ? RunViewer({}) : RunViewer({name});
        EXPECT_TRUE(result.exited) << exit.label;
        EXPECT_EQ(result.status, 1) << exit.label;
        EXPECT_EQ(Conversation(), FailedStart(message)) << exit.label;
        EXPECT_EQ(CountEvents(DeviceEventKind::EnterFullScreen), 0) << exit.label << ": the screen mode changed";
        // Three keys were scripted and one is left, so the run waited exactly twice.
        EXPECT_EQ(KeysLeft(), 1) << exit.label;
    }
}

TEST_F(StartupTest, NamesAreOpenedExactlyAsGiven)
{
    // The names below are passed without a directory, so the files must lie in the current one. An
    // absolute path would hide the leading dash that this test is about.
    std::filesystem::current_path(directory);
    for (const char *name : {"with space.lvl", "niveau \xC3\xA9t\xC3\xA9.lvl", "-dash.lvl", "--", "-"}) {
        ResetMemoryDevice();
        MakeLevelFile(name, {MakeRecord('#'), MakeRecord('.')});
        ScriptCharacters("aqYz");
        // A name that starts with a dash comes after the "--" that ends
        // the options.
        RunResult result = name[0] == '-' && name[1] != 0 ? RunViewer({"--", name}) : RunViewer({name});
        EXPECT_FALSE(result.exited) << name;
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(levelCount, 2) << name;
        // The run leaves the level file open after a normal quit. It is closed here before the
        // next pass opens another, and the pointer is cleared so that no later code uses or closes
        // it again.
        std::fclose(levelFile);
        levelFile = nullptr;
    }
    for (const char *name : {"-missing \xC3\xA9.lvl", "Missing.LVL"}) {
        ResetMemoryDevice();
        ScriptCharacters("ab");
        RunResult result = name[0] == '-' ? RunViewer({"--", name}) : RunViewer({name});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(Conversation(), FailedStart(std::string("Can't find ") + name + "!\n"));
    }
}

TEST_F(StartupTest, AnUnreadableFileCannotBeFound)
{
    std::string path = MakeLevelFile("private.lvl", {MakeRecord(32)});
    ASSERT_EQ(chmod(path.c_str(), 0000), 0);
    // The directory stays open to other users, so the failure comes from the file's own mode and
    // not from a path that cannot be entered.
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    ScriptCharacters("ab");
    RunResult result;
    {
        // Root may read a file whatever its mode, so the run is made with ordinary rights, in a
        // block that ends before the results are checked.
        OrdinaryUser user;
        if (!user.active) GTEST_SKIP() << "cannot drop root's rights";
        result = RunViewer({path});
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Conversation(), FailedStart("Can't find " + path + "!\n"));
}

// The first picture: the frame, level 0 and the panel, over a screen that
// InitScreen emptied.
void ExpectFirstPicture(int count)
{
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        // Columns 0 to 65 hold the frame and the playfield, which shows walls from record 0;
        // column 66 is where the panel begins, known by its attribute.
        for (int x = 0; x < 66; ++x) {
            ScreenCell expected = InFrame(x, y) ? ScreenCell{178, 0x2C} : ScreenCell{219, 0x06};
            ASSERT_TRUE(SameCell(Cell(x, y), expected)) << x << "," << y;
        }
        EXPECT_EQ(Cell(66, y).attribute, 0x10);
    }
    char line[16];
    // The count is padded to two places: 2 gives " 1 /  2". The length to compare is taken from
    // the text, so larger counts work too.
    std::snprintf(line, sizeof line, " 1 / %2d", count);
    EXPECT_EQ(ReadGlyphs(69, 4, static_cast<int>(std::strlen(line))), line);
}

TEST_F(StartupTest, AConfirmedQuitResetsTheScreenGreetsAgainAndReturnsZero)
{
    // Record 0 fills the playfield; record 1 would show otherwise.
    std::string path = MakeLevelFile("two.lvl", {MakeRecord('#'), MakeRecord('.')});
    ScriptCharacters("a");
    ScriptCharacters("q", 10);
    // The answer comes later, so the prompt is painted meanwhile.
    ScriptCharacters("Y", 500);
    ScriptCharacters("z", 600);
    // The second file name is ignored, so the run must show the two levels of the first.
    RunResult result = RunViewer({path, "ignored.lvl"});
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(levelCount, 2);
    EXPECT_EQ(currentLevel, 0);
    // The keys are 113 for 'q', 89 for 'Y' and 122 for 'z'. Between leaving the full screen and
    // the last key stand a second banner and its wait, and there is no exit entry, because the
    // viewer returns to its caller.
    EXPECT_EQ(EventTrace({DeviceEventKind::EnterFullScreen, DeviceEventKind::LeaveFullScreen,
                          DeviceEventKind::CursorVisible, DeviceEventKind::KeyTaken, DeviceEventKind::Output,
                          DeviceEventKind::Exit}),
              (std::vector<std::string>{BANNER, PROMPT, "key:97", "enter", "cursor:0", "cursor:1", "cursor:0",
                                        "key:113", "key:89", "leave", "cursor:1", BANNER, PROMPT, "key:122"}));
    EXPECT_TRUE(DeviceCursorVisible());
    EXPECT_FALSE(DeviceInFullScreen());
    for (int i = 0; i < SCREEN_CELLS; ++i)
        ASSERT_TRUE(SameCell(screenCells[i], ScreenCell{32, 0x07})) << "cell " << i << " after the reset";
    EXPECT_EQ(KeysLeft(), 0);
}

TEST_F(StartupTest, TheFirstPictureIsFrameLevelZeroAndPanel)
{
    std::string path = MakeLevelFile("four.lvl", {MakeRecord('#'), MakeRecord('.')});
    ScriptCharacters("a");
    // No key for the loop: the run stops at its first key read.
    EXPECT_THROW(RunViewer({path}), KeysExhausted);
    EXPECT_EQ(levelCount, 2);
    EXPECT_EQ(currentLevel, 0);
    ExpectFirstPicture(2);
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

TEST_F(StartupTest, AnEmptyFileStartsOnABlankPlayfieldOfNoLevels)
{
    std::string path = MakeLevelFile("empty.lvl", {});
    ScriptCharacters("a");
    EXPECT_THROW(RunViewer({path}), KeysExhausted);
    EXPECT_EQ(levelCount, 0);
    EXPECT_EQ(currentLevel, 0);
    // The blank playfield has attribute 0x00, unlike the 0x07 of an emptied screen, so these cells
    // must have been drawn even though there is no record.
    for (int y = 1; y <= 23; ++y)
        for (int x = 1; x <= 64; ++x) ASSERT_TRUE(SameCell(Cell(x, y), ScreenCell{32, 0x00})) << x << "," << y;
    EXPECT_EQ(ReadGlyphs(69, 4, 7), " 1 /  0");
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

TEST_F(StartupTest, AFileOfMoreThan32767RecordsShows32767Levels)
{
    // The size is computed as a long long, since 1 << 31 does not fit a 32-bit int. The file is
    // sparse, so it takes up hardly any space.
    std::string path = MakeSparseFile("huge.lvl", 1LL << 31);
    ScriptCharacters("a");
    EXPECT_THROW(RunViewer({path}), KeysExhausted);
    EXPECT_EQ(levelCount, 32767);
    EXPECT_EQ(ReadGlyphs(69, 4, 10), " 1 / 32767");
}

TEST_F(StartupTest, AnArrowAtTheFirstKeyWaitIsConsumedWhole)
{
    std::string path = MakeLevelFile("two.lvl", {MakeRecord('#'), MakeRecord('.')});
    ScriptExtended(SCAN_RIGHT);
    ScriptCharacters("qYz");
    // Two record buffers: the first picture and the redraw after the quit.
    // A scan code left behind would make one more pass, and its redraw fail.
    FailMemoryRequestsFrom(3);
    RunResult result = RunViewer({path});
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(currentLevel, 0);
    // The arrow appears as a single entry, 256 plus its scan code, and the next key taken is
    // already 'q'.
    EXPECT_EQ(EventTrace({DeviceEventKind::KeyTaken}),
              (std::vector<std::string>{"key:" + std::to_string(256 + SCAN_RIGHT), "key:113", "key:89", "key:122"}));
}

TEST_F(StartupTest, NoRecordBufferAtAnyDrawLeavesThePictureAndEndsWithStatusOne)
{
    struct MemoryCase {
        const char *label;
        int failFrom;
        const char *loopKeys;
        bool playfieldDrawn;
    };
    // Memory requests count from 1. The first picture makes request 1; the redraw after "x" makes
    // request 2, by which time the playfield and the panel are already drawn.
    const MemoryCase cases[] = {
        {"first picture", 1, "", false},
        {"redraw after a key", 2, "x", true},
    };
    for (const MemoryCase &memory : cases) {
        Restart();
        std::string path = MakeLevelFile("one.lvl", {MakeRecord('#')});
        ScriptCharacters("a");
        ScriptCharacters(memory.loopKeys);
        // Answers the key wait after the message about memory, and shows up as 107 in the trace.
        ScriptCharacters("k");
        FailMemoryRequestsFrom(memory.failFrom);
        RunResult result = RunViewer({path});
        EXPECT_TRUE(result.exited) << memory.label;
        EXPECT_EQ(result.status, 1) << memory.label;
        std::vector<std::string> expected = {BANNER, PROMPT, "key:97"};
        for (const char *key = memory.loopKeys; *key != '\0'; ++key)
            expected.push_back("key:" + std::to_string(static_cast<unsigned char>(*key)));
        expected.insert(expected.end(), {"out:Not enough memory available!\n", PROMPT, "key:107", "exit:1"});
        EXPECT_EQ(Conversation(), expected) << memory.label;
        // The run ends with the full screen still on, so the picture is left as it was at the
        // failure.
        EXPECT_EQ(CountEvents(DeviceEventKind::LeaveFullScreen), 0) << memory.label;
        EXPECT_TRUE(DeviceInFullScreen()) << memory.label;
        // The frame stands; the playfield shows the level if it was drawn.
        EXPECT_TRUE(SameCell(Cell(0, 0), ScreenCell{178, 0x2C})) << memory.label;
        EXPECT_TRUE(SameCell(Cell(65, 24), ScreenCell{178, 0x2C})) << memory.label;
        // Before any level is drawn, the playfield still holds the blanks of the emptied screen,
        // 32 with 0x07. The last cell of the panel follows the same rule, as the panel comes after
        // the level.
        ScreenCell playfield = memory.playfieldDrawn ? ScreenCell{219, 0x06} : ScreenCell{32, 0x07};
        EXPECT_TRUE(SameCell(Cell(1, 1), playfield)) << memory.label;
        EXPECT_TRUE(SameCell(Cell(64, 23), playfield)) << memory.label;
        EXPECT_EQ(Cell(79, 24).attribute, memory.playfieldDrawn ? 0x10 : 0x07) << memory.label;
    }
}

TEST_F(StartupTest, ABadCharacterSetEndsAtTheFirstFrameCellWithoutAKeyWait)
{
    std::string path = MakeLevelFile("one.lvl", {MakeRecord('#')});
    // Set before the run, and without --keys the start leaves it as it is, so the bad value
    // reaches the first draw.
    charSet = 3;
    ScriptCharacters("ab");
    RunResult result = RunViewer({path});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(EventTrace({DeviceEventKind::Output, DeviceEventKind::KeyTaken, DeviceEventKind::ToneOn,
                          DeviceEventKind::LeaveFullScreen, DeviceEventKind::Exit}),
              (std::vector<std::string>{BANNER, PROMPT, "key:97", "tone:440", "out:FCharSet switch bug!\n",
                                        "exit:1"}));
    // Unlike the other failures, this one ends without asking for a key, so the 'b' is still
    // waiting.
    EXPECT_EQ(KeysLeft(), 1);
}

} // namespace
