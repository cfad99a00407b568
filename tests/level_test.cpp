// The level file: what opens, what counts as a level file and how many
// levels it holds, and the drawing of one record into the playfield.
#include "tests/test_support.h"


namespace {

using namespace test_support;

// Checks opening, measuring and drawing level files against real files in a temporary directory
// and a screen held in memory. A test builds a file from whole 2048-byte records, then either
// calls the file functions directly or opens it as the viewer does and draws a level by its
// 0-based index. The drawing tests share the global stream and level count, and usually fill the
// screen with a sentinel first, so that an untouched cell can be told from a drawn one. Results
// are read back as glyph and attribute pairs and as the device's recorded events, where a tone
// marks a grid byte without a tile entry.
class LevelTest : public ViewerTest {
};

// A grid byte that has no tile entry, so that it draws as itself: 128..177
// and 179..255, different from its neighbours along rows and columns.
std::uint8_t NoEntryCodeAt(int offset)
{
    // Code 178 is left out because it has a tile entry. Offset 23 is odd and gives 128 + 11 = 139;
    // offset 24 is even and gives 179 + 12 = 191. The cell one row down lies 78 bytes further,
    // which keeps the parity but moves offset / 2 by 39, so it differs as well.
    return offset % 2 != 0 ? static_cast<std::uint8_t>(128 + (offset / 2) % 50)
                           : static_cast<std::uint8_t>(179 + (offset / 2) % 77);
}

TEST_F(LevelTest, LengthDecidesValidityAndCount)
{
    // Validity and count are separate answers: a length is valid when it is a multiple of 2048,
    // zero included, while the count is length / 2048 rounded down and capped at 32767. So 4095 is
    // not valid, yet still counts one level.
    struct LengthCase {
        std::int64_t length;
        int valid;
        int count;
    };
    const LengthCase cases[] = {
        {0, 1, 0},
        {1, 0, 0},
        {2047, 0, 0},
        {2048, 1, 1},
        {2049, 0, 1},
        {4095, 0, 1},
        {4096, 1, 2},
        {3 * 2048, 1, 3},
        {32767LL * 2048, 1, 32767},
        {32768LL * 2048, 1, 32767},
        {1LL << 31, 1, 32767},
        {(1LL << 31) + 1, 0, 32767},
        {(1LL << 32) + 2048, 1, 32767}, // 2048 if the length were cut to 32 bits
        {(1LL << 32) + 1, 0, 32767},
    };
    for (const LengthCase &file : cases) {
        // The largest cases pass 4 GiB, so the files are made sparse. All cases use the same name,
        // which is why each round closes and removes its file.
        std::string path = MakeSparseFile("sized.lvl", file.length);
        std::FILE *stream = OpenLevelFile(path.c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(FileLength(stream), file.length);
        EXPECT_EQ(IsLevelFile(stream), file.valid) << "length " << file.length;
        EXPECT_EQ(LevelCountForLength(FileLength(stream)), file.count) << "length " << file.length;
        std::fclose(stream);
        std::remove(path.c_str());
    }
}

TEST_F(LevelTest, FileLengthLeavesTheStreamWhereItWas)
{
    std::string path = MakeLevelFile("three.lvl", {MakeRecord(32), MakeRecord(33), MakeRecord(35)});
    std::FILE *stream = OpenLevelFile(path.c_str());
    ASSERT_NE(stream, nullptr);
    // Offset 100 is the last gap byte before the second grid row, well away from both the start
    // and the end, so a measurement that seeks and does not return shows up.
    ASSERT_EQ(std::fseek(stream, 100, SEEK_SET), 0);
    EXPECT_EQ(FileLength(stream), 3 * 2048);
    EXPECT_EQ(std::ftell(stream), 100);
    // Reading a byte proves the real position and not just the reported one: the other records
    // would give 33 or 35, and the end of the file EOF. It comes after ftell because it moves the
    // stream on.
    EXPECT_EQ(std::fgetc(stream), 32);
    std::fclose(stream);
}

TEST_F(LevelTest, NamesThatAreNoRegularFileEitherFailToOpenOrAreNoLevelFile)
{
    struct HostileCase {
        const char *label;
        NodeKind kind;
        const char *name; // in the temporary directory unless absolute
        bool opens;
    };
    // A fifo without a writer would block an ordinary open for reading until a writer came, so
    // this case also shows that opening returns at once.
    const HostileCase cases[] = {
        {"missing", NodeKind::None, "no-such.lvl", false},
        {"directory", NodeKind::Directory, "dir.lvl", false},
        {"dangling symlink", NodeKind::DanglingLink, "dangling.lvl", false},
        {"looping symlink", NodeKind::LoopingLink, "loop.lvl", false},
        {"fifo without writer", NodeKind::Fifo, "fifo.lvl", true},
        {"socket", NodeKind::Socket, "socket.lvl", true},
        {"/dev/zero", NodeKind::None, "/dev/zero", true},
        {"/dev/null", NodeKind::None, "/dev/null", true},
    };
    for (const HostileCase &hostile : cases) {
        std::string path = hostile.name[0] == '/' ? hostile.name : PathOf(hostile.name);
        MakeNode(path, hostile.kind);
        std::FILE *stream = OpenLevelFile(path.c_str());
        EXPECT_EQ(stream != nullptr, hostile.opens) << hostile.label;
        if (stream != nullptr) {
            // The length must be -1 and not 0: an empty regular file has length 0 and counts as a
            // valid level file, and /dev/null must not pass for one.
            EXPECT_EQ(FileLength(stream), -1) << hostile.label;
            EXPECT_EQ(IsLevelFile(stream), 0) << hostile.label;
            std::fclose(stream);
        }
    }
}

TEST_F(LevelTest, AFileTheUserMayNotReadDoesNotOpen)
{
    std::string path = MakeLevelFile("private.lvl", {MakeRecord(32)});
    ASSERT_EQ(chmod(path.c_str(), 0000), 0);
    // The ordinary user must be able to pass through the directory. Otherwise the open would fail
    // because of the directory, and the test would pass without trying the file's own mode.
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    std::FILE *stream = nullptr;
    {
        // Root may read a file whatever its mode bits say, so the open has to run as an ordinary
        // user. The block ends that object's life before the result is checked.
        OrdinaryUser user;
        if (!user.active) GTEST_SKIP() << "cannot drop root's rights";
        stream = OpenLevelFile(path.c_str());
    }
    EXPECT_EQ(stream, nullptr);
    if (stream != nullptr) std::fclose(stream);
}

TEST_F(LevelTest, EveryGridByteLandsInItsCellAndTheGapsAreNeverDrawn)
{
    std::vector<std::uint8_t> record(LEVEL_RECORD_SIZE);
    for (int offset = 0; offset < LEVEL_RECORD_SIZE; ++offset) record[offset] = NoEntryCodeAt(offset);
    // Level 2 of three; the others hold a tile that shows the wrong record.
    OpenAsViewer(MakeLevelFile("grid.lvl", {MakeRecord('A'), MakeRecord('A'), record}));
    FillScreen(SENTINEL);
    // The index is 0-based, so this draws the third record, at byte 4096. Drawing either of the
    // others would show 'A' cells.
    DrawLevel(2);
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        for (int x = 0; x < SCREEN_COLUMNS; ++x) {
            if (!InPlayfield(x, y)) {
                EXPECT_TRUE(SameCell(Cell(x, y), SENTINEL)) << x << "," << y;
                continue;
            }
            // The record offset of a playfield cell: (1,1) is byte 23, (1,2) is byte 101, and
            // (64,23) is 23 + 78 * 22 + 63 = 1802.
            int offset = 23 + 78 * (y - 1) + (x - 1);
            EXPECT_EQ(Cell(x, y).glyph, NoEntryCodeAt(offset)) << x << "," << y;
            EXPECT_EQ(Cell(x, y).attribute, 0xA1) << x << "," << y;
        }
    }
    // Each of the 1472 grid bytes has no tile entry and beeps once. A larger number would mean
    // that gap bytes were drawn too.
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 64 * 23);

    // Gaps full of codes without an entry change nothing and beep never.
    ResetMemoryDevice();
    // '#' has a tile entry and 0xFF has none, so a single gap byte taken for a cell would both
    // beep and show a wrong glyph.
    std::vector<std::uint8_t> gaps = MakeRecord('#', 0xFF);
    OpenAsViewer(MakeLevelFile("gaps.lvl", {gaps}));
    DrawLevel(0);
    for (int y = 1; y <= 23; ++y)
        for (int x = 1; x <= 64; ++x) ASSERT_TRUE(SameCell(Cell(x, y), ScreenCell{219, 0x06})) << x << "," << y;
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

TEST_F(LevelTest, EachDrawReadsTheFileAfreshAndMissingBytesDrawBlank)
{
    struct ChangeCase {
        const char *label;
        std::int64_t truncateTo; // -1: keep the length
        int appendCode;          // -1: append nothing
        bool removeName;
        ScreenCell first; // row 1, column 1
        ScreenCell last;  // row 23, column 64
    };
    // A missing byte is not the same as a stored byte 0, which draws as glyph 0 in 0xA1.
    const ScreenCell blank = {32, 0x00};
    const ScreenCell hash = {219, 0x06};
    const ScreenCell bang = {33, 0x6D};
    // The drawn record starts at byte 2048. Cutting the file at 2048 + 100 keeps its first grid
    // row, bytes 23 to 86, but loses byte 1802, the last cell.
    const ChangeCase cases[] = {
        {"unchanged", -1, -1, false, hash, hash},
        {"cut inside the grid", 2048 + 100, -1, false, hash, blank},
        {"cut to the record start", 2048, -1, false, blank, blank},
        {"cut to nothing", 0, -1, false, blank, blank},
        {"cut, then grown again", 2048, '!', false, bang, bang},
        {"name removed", -1, -1, true, hash, hash},
    };
    for (const ChangeCase &change : cases) {
        std::string path = MakeLevelFile("shown.lvl", {MakeRecord('.'), MakeRecord('#')});
        OpenAsViewer(path);
        // This first draw reads the record before the file changes. If the second draw were served
        // from bytes buffered here, it would still show the old cells.
        DrawLevel(1);
        ASSERT_TRUE(SameCell(Cell(1, 1), hash)) << change.label;
        if (change.truncateTo >= 0) {
            ASSERT_EQ(truncate(path.c_str(), change.truncateTo), 0);
        }
        if (change.appendCode >= 0) {
            // Append mode writes at the new end of the file, so after the cut to 2048 the '!'
            // record takes the place of the old second record.
            std::FILE *writer = std::fopen(path.c_str(), "ab");
            std::vector<std::uint8_t> record = MakeRecord(static_cast<std::uint8_t>(change.appendCode));
            std::fwrite(record.data(), 1, record.size(), writer);
            std::fclose(writer);
        }
        if (change.removeName) {
            // On POSIX an open stream still reads a file whose name is gone, so the drawing must
            // stay the same.
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
        DrawLevel(1);
        EXPECT_TRUE(SameCell(Cell(1, 1), change.first)) << change.label;
        EXPECT_TRUE(SameCell(Cell(64, 23), change.last)) << change.label;
        std::fclose(levelFile);
        // The global must not go on naming a closed stream once the round is over.
        levelFile = nullptr;
        std::remove(path.c_str());
    }
}

TEST_F(LevelTest, AnIndexWithoutARecordDrawsABlankPlayfield)
{
    OpenAsViewer(MakeLevelFile("empty.lvl", {}));
    ASSERT_EQ(levelCount, 0);
    // With no records, index 0 is already past the end, and the negative ones give byte positions
    // before the start of the file, down to -67108864.
    for (int index : {0, -1, 1, 32767, -32768}) {
        // Filled anew for each index, since the blanks of the round before would hide a draw that
        // does nothing.
        FillScreen(SENTINEL);
        DrawLevel(static_cast<std::int16_t>(index));
        for (int y = 0; y < SCREEN_ROWS; ++y)
            for (int x = 0; x < SCREEN_COLUMNS; ++x)
                ASSERT_TRUE(SameCell(Cell(x, y), InPlayfield(x, y) ? ScreenCell{32, 0x00} : SENTINEL))
                    << "index " << index << " cell " << x << "," << y;
    }
    EXPECT_EQ(CountEvents(DeviceEventKind::ToneOn), 0);
}

TEST_F(LevelTest, TheLastLevelOfAHugeSparseFileIsReachable)
{
    // The file has room for 32768 records but the count stops at 32767, so 32766 is the highest
    // index that belongs to a level.
    std::string path = MakeSparseFile("huge.lvl", 32768LL * 2048);
    // Level 32766 holds a '#' at row 1, column 1; everything else is byte 0.
    int descriptor = open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    const std::uint8_t hash = '#';
    // Byte 23 of a record is the cell at row 1, column 1; here that is 67104768 + 23 = 67104791 in
    // the file.
    ASSERT_EQ(pwrite(descriptor, &hash, 1, 32766LL * 2048 + 23), 1);
    close(descriptor);
    OpenAsViewer(path);
    EXPECT_EQ(levelCount, 32767);
    DrawLevel(32766);
    EXPECT_TRUE(SameCell(Cell(1, 1), ScreenCell{219, 0x06}));
    EXPECT_TRUE(SameCell(Cell(2, 1), ScreenCell{0, 0xA1}));
}

TEST_F(LevelTest, NoRecordBufferReportsWaitsForAKeyAndEndsWithTheScreenAsItWas)
{
    OpenAsViewer(MakeLevelFile("one.lvl", {MakeRecord('#')}));
    FillScreen(SENTINEL);
    FailMemoryRequestsFrom(1);
    ScriptCharacters("k");
    try {
        DrawLevel(0);
        // The end of the process arrives as a ProcessExit exception, so this line is reached only
        // if DrawLevel comes back.
        ADD_FAILURE() << "DrawLevel returned without a record buffer";
    } catch (const ProcessExit &exit) {
        EXPECT_EQ(exit.status, 1);
    }
    // The order matters: the message and the prompt come before the key is read, and the exit
    // comes last. Key 107 is the scripted 'k'.
    EXPECT_EQ(EventTrace(), (std::vector<std::string>{"out:Not enough memory available!\n",
                                                      "out:Press any key to continue.\n\n", "key:107",
                                                      "exit:1"}));
    for (int i = 0; i < SCREEN_CELLS; ++i) ASSERT_TRUE(SameCell(screenCells[i], SENTINEL)) << "cell " << i;
}

TEST(RecordLayout, GridOffsetsAreTheRowsOf64CellsEvery78Bytes)
{
    int gridCells = 0;
    for (int offset = 0; offset < LEVEL_RECORD_SIZE; ++offset) gridCells += IsGridOffset(offset);
    EXPECT_EQ(gridCells, 23 * 64);
    // The first and last cells of three rows: 23 to 86, 101 to 164, and the last row, 23 + 78 * 22
    // = 1739 to 1802.
    for (int offset : {23, 86, 101, 164, 1739, 1802}) EXPECT_TRUE(IsGridOffset(offset)) << offset;
    // The bytes just outside those rows: the 23 bytes before the grid, the 14-byte gaps 87 to 100
    // and 1725 to 1738, and what follows the grid.
    for (int offset : {0, 22, 87, 100, 1725, 1738, 1803, 2047}) EXPECT_FALSE(IsGridOffset(offset)) << offset;
    EXPECT_EQ(GridOffset(0, 0), 23);
    EXPECT_EQ(GridOffset(0, 63), 86);
    EXPECT_EQ(GridOffset(1, 0), 101);
    EXPECT_EQ(GridOffset(22, 63), 1802);
    // GRID_END is one past the last grid byte, not the last one.
    EXPECT_EQ(GRID_END, 1803);
}

} // namespace
