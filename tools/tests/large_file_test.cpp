// info and dump of level files larger than the memory a run may have: the
// records are read as they are needed, never the whole file, under an
// address-space limit (ulimit -v) that the whole file would not fit in.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "level/record.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

class LargeLevelFile : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        if (ADDRESS_SANITIZER)
            GTEST_SKIP() << "an address-space limit leaves the sanitizer no room for its shadow memory";
    }

    // A file of records that takes no disk space (all zero bytes), with a
    // '#' in the first cell of the record of each given index; false when
    // the file system holds no file that long.
    bool MakeSparse(const std::string &name, std::int64_t records, const std::vector<std::int64_t> &marked)
    {
        int descriptor = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (descriptor < 0) return false;
        bool made = ftruncate(descriptor, static_cast<off_t>(records * LEVEL_RECORD_SIZE)) == 0;
        const char hash = '#';
        for (std::int64_t index : marked)
            made = made && pwrite(descriptor, &hash, 1, static_cast<off_t>(index * LEVEL_RECORD_SIZE +
                                                                            LEVEL_GRID_OFFSET)) == 1;
        close(descriptor);
        return made;
    }

    // The tool under an address-space limit of kib KiB.
    ToolRun Limited(long kib, std::vector<std::string> arguments, const std::string &outputPath = "")
    {
        std::vector<std::string> words = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                          LEVEL_TOOL};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return Run("/bin/sh", words, "/dev/null", outputPath);
    }
};

// 100 GiB of records, as the viewer's --level 32767 of it asks for no more
// than one record.
constexpr std::int64_t HUGE_RECORDS = 100LL * 1024 * 1024 * 1024 / LEVEL_RECORD_SIZE;
constexpr long FOUR_GIB = 4L * 1024 * 1024;

TEST_F(LargeLevelFile, DumpOfOneLevelOfAHundredGibFileReadsThatRecordAlone)
{
    if (!MakeSparse("huge.lvl", HUGE_RECORDS, {0, HUGE_RECORDS - 1}))
        GTEST_SKIP() << "the file system holds no sparse file of 100 GiB";
    for (std::int64_t number : {std::int64_t{1}, HUGE_RECORDS}) {
        SCOPED_TRACE(number);
        ToolRun run = Limited(FOUR_GIB, {"dump", Path("huge.lvl"), "--level", std::to_string(number)});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out.starts_with("# Zubaq level text: 1 level\n\nlevel " + std::to_string(number) + "\n#"))
            << run.out.substr(0, 80);
    }
}

// Larger than the limit, and than the levels the viewer shows.
constexpr std::int64_t MANY_RECORDS = 65536; // 128 MiB
constexpr long LIMIT_KIB = 64 * 1024;

TEST_F(LargeLevelFile, InfoCountsEveryLevelAndSaysHowManyTheViewerShows)
{
    ASSERT_TRUE(MakeSparse("many.lvl", MANY_RECORDS, {MAX_LEVEL_COUNT, MANY_RECORDS - 1}));
    ToolRun run = Limited(LIMIT_KIB, {"info", Path("many.lvl")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string blank = ": codes 0; without an entry 0 (1472 cells)\n";
    const std::string marked = ": codes 0 35; without an entry 0 (1471 cells)\n";
    EXPECT_TRUE(run.out.starts_with("65536 levels; the viewer shows the first 32767 of them\nlevel 1" + blank))
        << run.out.substr(0, 120);
    EXPECT_NE(run.out.find("\nlevel 32767" + blank + "level 32768" + marked + "level 32769" + blank),
              std::string::npos);
    EXPECT_TRUE(run.out.ends_with("\nlevel 65535" + blank + "level 65536" + marked));

    // Up to the viewer's last level, the count is all there is to say.
    ASSERT_TRUE(MakeSparse("most.lvl", MAX_LEVEL_COUNT, {}));
    ToolRun most = Limited(LIMIT_KIB, {"info", Path("most.lvl")});
    EXPECT_EQ(most.status, 0);
    EXPECT_TRUE(most.out.starts_with("32767 levels\nlevel 1" + blank)) << most.out.substr(0, 80);
}

TEST_F(LargeLevelFile, DumpOfTheWholeFileAndOfItsLastLevel)
{
    ASSERT_TRUE(MakeSparse("many.lvl", MANY_RECORDS, {MANY_RECORDS - 1}));
    ToolRun whole = Limited(LIMIT_KIB, {"dump", Path("many.lvl")}, "/dev/null");
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
    ToolRun last = Limited(LIMIT_KIB, {"dump", Path("many.lvl"), "--level", "65535-65536"});
    EXPECT_EQ(last.status, 0);
    EXPECT_TRUE(last.out.starts_with("# Zubaq level text: 2 levels\n\nlevel 65535\n\xE2\x90\x80")) << last.out.substr(0, 80);
    EXPECT_NE(last.out.find("\nlevel 65536\n#"), std::string::npos);
}

} // namespace
