// atlas --viewer: the web viewer beside the atlas, the level file beside
// it, and links from every level into the viewer. The program is run from
// a copy of itself in a folder of its own, as an installed program is,
// with a page of its own beside it in place of a built one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "level/record.h"
#include "tools/tests/tool_test_support.h"

namespace {

using namespace tool_test;

class AtlasViewer : public ScratchDirectoryTest {
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        if (fs::exists(fs::path(INSTALLED_SITE) / "index.html"))
            GTEST_SKIP() << "a web viewer is installed in " << INSTALLED_SITE
                         << ", where a program without a page of its own finds it";
        fs::create_directories(directory / "bin");
        program = (directory / "bin" / "duzazida-level").string();
        fs::copy_file(LEVEL_TOOL, program);
        std::ofstream(Path("my levels&more.lvl"), std::ios::binary) << std::string(2 * LEVEL_RECORD_SIZE, '#');
        levels = Path("my levels&more.lvl");
    }

    // A built page as the program finds it beside itself.
    void InstallSite()
    {
        fs::path site = (directory / "bin" / SITE_FROM_PROGRAM).lexically_normal();
        fs::create_directories(site / "images");
        std::ofstream(site / "index.html") << "<!DOCTYPE html><title>viewer</title>";
        std::ofstream(site / "page.js") << "'use strict';";
        std::ofstream(site / "pack.js") << "window.duzazidaPack = null;";
        std::ofstream(site / "images" / "tile.png") << "not really a picture";
        std::ofstream(site / "samples.lvl") << std::string(LEVEL_RECORD_SIZE, '.');
        std::ofstream(site / "samples.js") << "window.duzazidaSampleLevels = '';";
        siteFolder = site;
    }

    std::string program, levels;
    fs::path siteFolder;
};

TEST_F(AtlasViewer, PutsTheViewerAndTheLevelFileBesideTheAtlasAndLinksEveryLevel)
{
    InstallSite();
    ToolRun run = Run(program, {"atlas", levels, "-o", Path("site"), "--viewer"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *file : {"index.html", "page.js", "images/tile.png"})
        EXPECT_EQ(ReadFile(directory / "site" / "viewer" / file), ReadFile(siteFolder / file)) << file;
    // The samples are the page's own, never offered by a pack's viewer.
    for (const char *file : {"samples.lvl", "samples.js"})
        EXPECT_FALSE(fs::exists(directory / "site" / "viewer" / file)) << file;
    EXPECT_EQ(ReadFile(directory / "site" / "my levels&more.lvl"), ReadFile(levels));

    std::string page = ReadFile(directory / "site" / "index.html");
    for (const std::string level : {"1", "2"}) {
        // The name as a path segment (%20, %26), and that as a query value.
        std::string link = "viewer/index.html?file=../my%2520levels%2526more.lvl&amp;level=" + level;
        EXPECT_NE(page.find("<a href=\"" + link + "\" aria-label=\"Level " + level + " in the viewer, set 1\">set 1</a>"),
                  std::string::npos) << link;
        EXPECT_NE(page.find("<a href=\"" + link + "&amp;keys=2\" aria-label=\"Level " + level +
                            " in the viewer, set 2\">set 2</a>"),
                  std::string::npos) << link;
    }
    EXPECT_NE(page.find("<p id=\"disk-note\" hidden>The links \"open in the viewer\" work once this folder is on a web "
                        "server"),
              std::string::npos);
    // The page's own pack.js names no pack; the site's names this one.
    EXPECT_EQ(ReadFile(directory / "site" / "viewer" / "pack.js"),
              "// The pack of this site, written by duzazida-level atlas --viewer.\n"
              "window.duzazidaPack = {\n  name: \"my levels&more.lvl\",\n  file: \"../my%20levels%26more.lvl\",\n"
              "  levelsPerPage: 200,\n  pages: [\"../index.html\"],\n};\n");

    // Without --viewer the atlas is as it was: no viewer, no links to it.
    ToolRun plain = Run(program, {"atlas", levels, "-o", Path("plain")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(fs::exists(directory / "plain" / "viewer"));
    EXPECT_EQ(ReadFile(directory / "plain" / "index.html").find("viewer/"), std::string::npos);
}

TEST_F(AtlasViewer, AnAtlasBesideItsLevelFileLeavesTheLevelFileAlone)
{
    InstallSite();
    fs::create_directory(directory / "pack");
    fs::rename(levels, directory / "pack" / "levels.lvl");
    std::string inPack = (directory / "pack" / "levels.lvl").string();
    std::string before = ReadFile(inPack);
    ToolRun run = Run(program, {"atlas", inPack, "-o", (directory / "pack").string(), "--viewer"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(inPack), before);
    EXPECT_TRUE(fs::exists(directory / "pack" / "viewer" / "index.html"));
}

TEST_F(AtlasViewer, WithoutABuiltPageNothingIsWritten)
{
    ToolRun run = Run(program, {"atlas", levels, "-o", Path("site"), "--viewer"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("scripts/web.sh"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.starts_with("duzazida-level: ")) << run.err;
    EXPECT_FALSE(fs::exists(directory / "site"));

    // A level file named as one of the atlas's own files is refused.
    InstallSite();
    std::ofstream(Path("index.html"), std::ios::binary) << std::string(LEVEL_RECORD_SIZE, '#');
    ToolRun clash = Run(program, {"atlas", Path("index.html"), "-o", Path("site"), "--viewer"});
    EXPECT_EQ(clash.status, 2);
    EXPECT_NE(clash.err.find("another name"), std::string::npos) << clash.err;
    EXPECT_FALSE(fs::exists(directory / "site"));
}

} // namespace

// A level file whose name is not UTF-8 is kept beside the atlas as
// levels.lvl, which every server serves (python3 -m http.server cannot
// find the other); the pages and the viewer keep its own name. In a
// collection each pack's folder has its viewer and its level file so.
TEST_F(AtlasViewer, ALevelFileNamedInNoUtf8IsKeptUnderANameEveryServerServes)
{
    InstallSite();
    std::string name = Path("caf\xE9.lvl");
    fs::copy_file(levels, name);
    ASSERT_EQ(Run(program, {"atlas", name, "-o", Path("site"), "--viewer"}).status, 0);
    EXPECT_EQ(ReadFile(directory / "site" / "levels.lvl"), ReadFile(levels));
    EXPECT_FALSE(fs::exists(directory / "site" / "caf\xE9.lvl"));
    std::string page = ReadFile(directory / "site" / "index.html");
    EXPECT_NE(page.find("<h1>caf\xEF\xBF\xBD.lvl</h1>"), std::string::npos);
    EXPECT_NE(page.find("viewer/index.html?file=../levels.lvl&amp;level=2"), std::string::npos);
    EXPECT_EQ(ReadFile(directory / "site" / "viewer" / "pack.js"),
              "// The pack of this site, written by duzazida-level atlas --viewer.\n"
              "window.duzazidaPack = {\n  name: \"caf\\ufffd.lvl\",\n  file: \"../levels.lvl\",\n"
              "  levelsPerPage: 200,\n  pages: [\"../index.html\"],\n};\n");

    fs::create_directories(directory / "packs");
    fs::rename(name, directory / "packs" / "caf\xE9.lvl");
    fs::copy_file(levels, directory / "packs" / "plain.lvl");
    ToolRun run = Run(program, {"atlas", Path("packs"), "-o", Path("collection"), "--viewer"});
    ASSERT_EQ(run.status, 0) << run.err;
    int packs = 0;
    for (const auto &entry : fs::directory_iterator(directory / "collection")) {
        if (!entry.is_directory() || entry.path().filename() == "search") continue;
        ++packs;
        bool plain = entry.path().filename().string().starts_with("plain-");
        std::string file = plain ? "plain.lvl" : "levels.lvl";
        EXPECT_EQ(ReadFile(entry.path() / file), ReadFile(levels)) << entry.path();
        EXPECT_EQ(ReadFile(entry.path() / "viewer" / "page.js"), ReadFile(siteFolder / "page.js"));
        std::string script = ReadFile(entry.path() / "viewer" / "pack.js");
        EXPECT_NE(script.find("file: \"../" + file + "\""), std::string::npos) << script;
        EXPECT_NE(script.find(plain ? "name: \"plain.lvl\"" : "name: \"caf\\ufffd.lvl\""), std::string::npos) << script;
        EXPECT_NE(ReadFile(entry.path() / "index.html").find("viewer/index.html?file=../" + file + "&amp;level=1"),
                  std::string::npos);
    }
    EXPECT_EQ(packs, 2);
}
