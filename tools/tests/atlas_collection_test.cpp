// duzazida-level atlas over a collection: the front page and each pack's
// folder, the links both ways, the same level known wherever it appears,
// level files kept under names every server serves, and the runs that
// follow, which redo only what changed.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

#include "level/level.h"
#include "tools/tests/terminal_run.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

// A level of blanks with a word on row 2 and a mark that tells levels apart.
Bytes Level(const std::string &word, int mark)
{
    Bytes record(LEVEL_RECORD_SIZE, 0);
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row)
        std::fill_n(record.begin() + LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * row, LEVEL_GRID_COLUMNS, ' ');
    std::copy(word.begin(), word.end(), record.begin() + LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE + 2);
    record[LEVEL_GRID_OFFSET + LEVEL_ROW_STRIDE * 20 + mark % 64] = 178;
    return record;
}

class Collection : public ScratchDirectoryTest {
protected:
    void Pack(const std::string &name, const std::vector<Bytes> &levels)
    {
        fs::create_directories((directory / "in" / name).parent_path());
        std::ofstream file(directory / "in" / name, std::ios::binary);
        for (const Bytes &level : levels) file.write(reinterpret_cast<const char *>(level.data()), level.size());
    }
    // Three packs: a.lvl (3 levels, its level 2 also in the others), one
    // whose name is not UTF-8, and one in a subfolder.
    void MakeCollection()
    {
        Bytes shared = Level("SHARED", 1);
        Pack("a.lvl", {Level("ALPHA", 2), shared, Level("ALPHA", 3)});
        Pack("caf\xE9.lvl", {shared, Level("CAFE", 4)});
        Pack("sub/b.lvl", {Level("BETA", 5), Level("BETA", 6), shared});
    }
    ToolRun Atlas(std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments = {"atlas", Path("in"), "-o", Path("site")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Run(LEVEL_TOOL, arguments);
    }
    // The run's summary, which a terminal shows.
    std::string AtlasSummary()
    {
        TerminalScript script;
        script.seconds = 300;
        TerminalRun run = RunInTerminal({LEVEL_TOOL, "atlas", Path("in"), "-o", Path("site")}, script);
        EXPECT_EQ(run.status, 0) << run.screen;
        std::smatch found;
        std::regex summary("atlas: [^\r\n]*");
        return std::regex_search(run.screen, found, summary) ? found.str() : run.screen;
    }
    // Every pack folder of the site, by the pack file's name it starts with.
    std::string Folder(const std::string &start)
    {
        for (const auto &entry : fs::directory_iterator(directory / "site"))
            if (entry.is_directory() && entry.path().filename().string().starts_with(start + "-"))
                return entry.path().filename();
        ADD_FAILURE() << "no folder for " << start;
        return "";
    }
    // Each file's inode and modification time.
    std::map<std::string, std::pair<ino_t, timespec>> Stamps()
    {
        std::map<std::string, std::pair<ino_t, timespec>> stamps;
        for (const auto &entry : fs::recursive_directory_iterator(directory / "site")) {
            struct stat status;
            lstat(entry.path().c_str(), &status);
            stamps[entry.path().lexically_relative(directory / "site")] = {status.st_ino, status.st_mtim};
        }
        return stamps;
    }
};

// The names of the files in which two trees differ.
std::set<std::string> Differences(const std::map<std::string, std::string> &one,
                                  const std::map<std::string, std::string> &other)
{
    std::set<std::string> names;
    for (const auto &[name, bytes] : one)
        if (!other.count(name) || other.at(name) != bytes) names.insert(name);
    for (const auto &[name, bytes] : other)
        if (!one.count(name)) names.insert(name);
    return names;
}

bool SameStamp(const std::pair<ino_t, timespec> &one, const std::pair<ino_t, timespec> &other)
{
    return one.first == other.first && one.second.tv_sec == other.second.tv_sec &&
           one.second.tv_nsec == other.second.tv_nsec;
}

TEST_F(Collection, FrontPageAndPackFoldersLinkBothWaysAndKnowTheSharedLevel)
{
    MakeCollection();
    std::ofstream(directory / "in" / "notes.txt") << "not a level file";
    ToolRun run = Atlas();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1 file is no level file"), std::string::npos) << run.err;
    std::string a = Folder("a"), caf = Folder("caf"), b = Folder("b");
    std::string front = ReadFile(directory / "site" / "index.html");
    // Every pack with its name (a byte that is no UTF-8 shown as U+FFFD),
    // its levels, its first thumbnail and a link down to its pages.
    for (const auto &[folder, name, levels] : {std::tuple(a, "a.lvl", "3 levels"),
                                               std::tuple(caf, "caf\xEF\xBF\xBD.lvl", "2 levels"),
                                               std::tuple(b, "sub/b.lvl", "3 levels")}) {
        EXPECT_NE(front.find("href=\"" + folder + "/index.html\">" + name + "</a><br>" + levels), std::string::npos)
            << folder << "\n" << front;
        EXPECT_NE(front.find("src=\"" + folder + "/page-001/level-00001.png\""), std::string::npos);
        std::string page = ReadFile(directory / "site" / folder / "index.html");
        EXPECT_NE(page.find("<a href=\"../index.html\">all packs of the collection</a>"), std::string::npos);
        EXPECT_TRUE(fs::exists(directory / "site" / folder / "page-001" / "level-00001-set2.png"));
        EXPECT_TRUE(fs::exists(directory / "site" / folder / "tiles.png"));
    }
    EXPECT_NE(front.find("3 levels are the same as another elsewhere (1 level appearing more than once)"),
              std::string::npos);
    // The shared level's entry names the two other places, linked.
    std::string page = ReadFile(directory / "site" / a / "index.html");
    EXPECT_NE(page.find("the same level also in: <a href=\"../" + caf + "/index.html#level-1\">caf\xEF\xBF\xBD.lvl "
                        "level 1</a>, <a href=\"../" + b + "/index.html#level-3\">sub/b.lvl level 3</a></span>"),
              std::string::npos) << page;
    EXPECT_EQ(page.find("also in", page.find("id=\"level-3\"")), std::string::npos);
    // The level files are in the site, the one not UTF-8 under a plain name,
    // its own name kept for the download.
    EXPECT_EQ(ReadFile(directory / "site" / a / "a.lvl"), ReadFile(directory / "in" / "a.lvl"));
    EXPECT_EQ(ReadFile(directory / "site" / caf / "levels.lvl"), ReadFile(directory / "in" / "caf\xE9.lvl"));
    EXPECT_NE(front.find("href=\"" + caf + "/levels.lvl\" download=\"caf\xEF\xBF\xBD.lvl\""), std::string::npos);
    EXPECT_TRUE(fs::exists(directory / "site" / "search.html"));
    EXPECT_TRUE(fs::exists(directory / "site" / "search" / "grids-0001.js"));
}

TEST_F(Collection, TheSamePictureIsEncodedOnce)
{
    MakeCollection();
    std::string summary = AtlasSummary();
    // 8 levels, 24 pictures; the shared level's playfield is the same
    // thrice, and its full screens the same in a.lvl (level 2 of 3) and
    // nowhere else: 2 thumbnails reused.
    EXPECT_EQ(summary, "atlas: 3 packs, 8 levels: 0 packs unchanged, 22 pictures encoded, 2 reused, 0 packs removed");
    std::string a = Folder("a"), b = Folder("b");
    EXPECT_EQ(ReadFile(directory / "site" / a / "page-001" / "level-00002.png"),
              ReadFile(directory / "site" / b / "page-001" / "level-00003.png"));
}

// A level met again after its first place's pictures were encoded in an
// earlier batch (a page of 200 levels is a batch) is still not encoded
// again.
TEST_F(Collection, TheSamePictureIsEncodedOnceAcrossBatches)
{
    std::vector<Bytes> many;
    for (int number = 0; number < 201; ++number) many.push_back(Level("MANY" + std::to_string(number), number));
    Pack("a.lvl", many);
    Pack("b.lvl", {many[0]});
    Pack("c.lvl", {Level("OTHER", 9), many[200]});
    // 204 levels, 612 pictures: two thumbnails reused, those of a.lvl's
    // levels 1 and 201.
    EXPECT_EQ(AtlasSummary(), "atlas: 3 packs, 204 levels: 0 packs unchanged, 610 pictures encoded, 2 reused, 0 packs removed");
    std::string a = Folder("a"), b = Folder("b"), c = Folder("c");
    EXPECT_EQ(ReadFile(directory / "site" / a / "page-001" / "level-00001.png"),
              ReadFile(directory / "site" / b / "page-001" / "level-00001.png"));
    EXPECT_EQ(ReadFile(directory / "site" / a / "page-002" / "level-00201.png"),
              ReadFile(directory / "site" / c / "page-001" / "level-00002.png"));
}

TEST_F(Collection, ALaterRunRedoesOnlyWhatChanged)
{
    MakeCollection();
    Pack("d.lvl", {Level("DELTA", 7)});
    ASSERT_EQ(Atlas().status, 0);
    auto before = Stamps();
    std::map<std::string, std::string> tree = Tree(directory / "site");

    // Nothing changed: nothing written, not even the front page.
    EXPECT_EQ(AtlasSummary(), "atlas: 4 packs, 9 levels, nothing changed: nothing written");
    auto after = Stamps();
    ASSERT_EQ(before.size(), after.size());
    for (const auto &[name, stamp] : before) EXPECT_TRUE(SameStamp(stamp, after[name])) << name;

    // One pack changed (a level no other holds): only its folder and the
    // collection's own files are written, and only its changed level's
    // three pictures encoded.
    std::string d = Folder("d");
    Pack("d.lvl", {Level("DELTA", 8)});
    EXPECT_EQ(AtlasSummary(), "atlas: 4 packs, 9 levels: 3 packs unchanged, 3 pictures encoded, 0 reused, 0 packs removed");
    after = Stamps();
    for (const auto &[name, stamp] : before) {
        bool written = name.starts_with(d + "/") || name == d || name.find('/') == std::string::npos ||
                       name.starts_with("search/");
        if (!written) {
            EXPECT_TRUE(SameStamp(stamp, after[name])) << name << " was written again";
        }
    }
    EXPECT_NE(ReadFile(directory / "site" / d / "page-001" / "level-00001.png"), tree[d + "/page-001/level-00001.png"]);

    // Another changed pack with a level more: its old levels' pictures are
    // reused from the site, only the new one's encoded.
    Pack("sub/b.lvl", {Level("BETA", 5), Level("BETA", 6), Level("SHARED", 1), Level("BETA", 9)});
    std::string summary = AtlasSummary();
    // Its panel now says "of 4", so all its full screens are new; the
    // three old thumbnails are as they were.
    EXPECT_EQ(summary, "atlas: 4 packs, 10 levels: 3 packs unchanged, 9 pictures encoded, 3 reused, 0 packs removed")
        << summary;

    // A removed pack's folder goes, and the front page forgets it.
    fs::remove(directory / "in" / "d.lvl");
    EXPECT_EQ(AtlasSummary(), "atlas: 3 packs, 9 levels: 3 packs unchanged, 0 pictures encoded, 0 reused, 1 packs removed");
    EXPECT_FALSE(fs::exists(directory / "site" / d));
    EXPECT_EQ(ReadFile(directory / "site" / "index.html").find(d), std::string::npos);
}

TEST_F(Collection, AMissingOrDamagedStoreMeansAWholeBuild)
{
    MakeCollection();
    ASSERT_EQ(Atlas().status, 0);
    std::map<std::string, std::string> whole = Tree(directory / "site");
    std::string a = Folder("a");
    // A picture changed behind the store's back is made again, not kept.
    std::ofstream(directory / "site" / a / "page-001" / "level-00003.png") << "not a picture";
    fs::remove(directory / "site" / ".atlas-store");
    EXPECT_EQ(AtlasSummary(), "atlas: 3 packs, 8 levels: 0 packs unchanged, 22 pictures encoded, 2 reused, 0 packs removed");
    EXPECT_EQ(Differences(Tree(directory / "site"), whole), std::set<std::string>{});

    // A picture of another size than the store says is made again too,
    // though the store is sound.
    std::ofstream(directory / "site" / a / "page-001" / "level-00003.png") << "not a picture";
    ToolRun sound = Atlas();
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(Differences(Tree(directory / "site"), whole), std::set<std::string>{});

    // Damaged: cut short, or a byte changed.
    std::string store = ReadFile(directory / "site" / ".atlas-store");
    std::string changed = store;
    changed[60] = changed[60] == '0' ? '1' : '0';
    for (const std::string &damaged : {store.substr(0, store.size() / 2), changed}) {
        std::ofstream(directory / "site" / ".atlas-store", std::ios::binary) << damaged;
        std::ofstream(directory / "site" / a / "page-001" / "level-00003.png") << "not a picture";
        ToolRun run = Atlas();
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find("damaged, and not used: the whole site is built again"), std::string::npos) << run.err;
        EXPECT_EQ(Differences(Tree(directory / "site"), whole), std::set<std::string>{});
    }
}

// One level file is today's atlas: no front page, no pack folder.
TEST_F(Collection, OneLevelFileKeepsTheAtlasOfOnePack)
{
    MakeCollection();
    ASSERT_EQ(Run(LEVEL_TOOL, {"atlas", Path("in/a.lvl"), "-o", Path("one")}).status, 0);
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory / "one")) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"index.html", "page-001", "tiles.png"}));
    EXPECT_EQ(ReadFile(directory / "one" / "index.html").find("collection"), std::string::npos);
}

} // namespace
