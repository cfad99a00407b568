/*
 * Makes the atlas of a single level file: a folder of web pages, pictures and, on request, a web
 * viewer. AtlasCommand first settles the options and lists the files to come, and only then begins
 * the folder output, so a run refused for its options writes nothing. Pictures and pages follow
 * page by page, and the folder is finished last. The list and the later writes take their names
 * from the same functions and have to agree.
 */
#include "tools/pictures/atlas_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "level/level.h"
#include "tools/output_file.h"
#include "tools/output_folder.h"
#include "tools/pictures/atlas_collection.h"
#include "tools/pictures/atlas_pages.h"
#include "tools/pictures/atlas_viewer.h"
#include "tools/pictures/collection_pages.h"
#include "tools/pictures/folder_pictures.h"
#include "tools/pictures/level_pictures.h"
#include "tools/pictures/picture_files.h"
#include "tools/pictures/png_pictures.h"
#include "tools/pictures/tile_chart.h"
#include "tools/progress.h"

namespace {

// The picture is encoded in memory first, so a failed encoding ends the run before this file is
// begun.
void WriteTileChart(const std::string &name)
{
    std::vector<std::uint8_t> png;
    std::string error;
    if (!PicturePng(TileChartPicture(), 1, &png, &error)) InputError("the tile chart picture: " + error);
    WriteFolderFile(name, png.data(), png.size());
}

} // namespace

int AtlasCommand(const CommandLine &line)
{
    if (IsCollection(line)) return AtlasCollectionCommand(line);
    std::string output = OptionValue(line, "--output");
    if (line.operands.size() != 1) UsageError("atlas takes a level file, several, or a folder of them");
    if (!HasOption(line, "--output") || output.empty()) UsageError("atlas needs the folder to write, given with -o DIR");
    if (output == "-") UsageError("atlas writes a folder, not standard output");
    std::string file = line.operands[0];
    // The level file beside the atlas keeps its name, unless some servers
    // could not serve it under that name.
    std::string served = ServedAsItStands(BaseName(file)) ? BaseName(file) : SERVED_LEVEL_FILE;
    // The page is looked for first: without one, nothing is read or written.
    ViewerLinks viewer{HasOption(line, "--viewer"), served};
    std::string site;
    std::vector<std::string> siteFiles;
    if (viewer.wanted) {
        site = FindWebViewer();
        siteFiles = WebViewerFiles(site);
    }
    OpenLevelsOrFail(file);
    std::string root = FolderPrefix(output);
    int levels = levelCount;
    // Rounds up, so that a part-filled last page counts: 401 levels give (401 + 199) / 200 = 3
    // pages, 200 levels give 399 / 200 = 1.
    int pages = (levels + ATLAS_PAGE_LEVELS - 1) / ATLAS_PAGE_LEVELS;

    // Every file the atlas writes, as named in the folder.
    std::vector<std::string> files;
    for (int page = 1; page <= pages; ++page) {
        files.push_back(PageName(page));
        for (int number = (page - 1) * ATLAS_PAGE_LEVELS + 1; number <= std::min(page * ATLAS_PAGE_LEVELS, levels);
             ++number)
            for (int picture = 0; picture < PICTURES_PER_LEVEL; ++picture)
                files.push_back(PictureName(page, number, picture));
    }
    files.push_back(TILE_CHART);
    // The level file beside the atlas, unless it is there already.
    std::string levelCopy = root + served;
    if (viewer.wanted) {
        // A clash is either the same name or a name used as a folder: a level file called page-001
        // would stand where the first page's pictures go.
        for (const std::string &name : files)
            if (name == served || name.starts_with(served + "/"))
                UsageError("the level file's name, " + served + ", is one that the atlas uses for its own "
                           "files; give the level file another name for --viewer");
        // Tested apart, since the viewer's files join the list only below and the loop above
        // cannot see them.
        if (served == "viewer")
            UsageError("the level file's name, viewer, is the folder of the web viewer; give the level file "
                       "another name for --viewer");
        for (const std::string &siteFile : siteFiles) files.push_back("viewer/" + siteFile);
        files.push_back(std::string("viewer/") + PACK_SCRIPT);
    }
    std::vector<std::string> paths;
    for (const std::string &name : files) paths.push_back(root + name);
    RefuseLevelFileAmong(paths, "atlas");
    bool copyLevels = viewer.wanted && !IsLevelFileItself(levelCopy);
    if (copyLevels) files.push_back(served);

    PictureRequest request{Format::Png, false, 1, BaseName(file), ""};
    TidyUpOnSignals();
    // Written beside the folder, and moved into place once all is there.
    BeginFolderOutput(output, files);
    StartProgress(levels, PICTURES_PER_LEVEL, HasOption(line, "--quiet"));
    std::string title = EscapeHtml(BaseName(file));
    StartFolderPictures(request);
    for (int page = 1; page <= pages; ++page) {
        int first = (page - 1) * ATLAS_PAGE_LEVELS + 1;
        int last = std::min(page * ATLAS_PAGE_LEVELS, levels);
        for (int number = first; number <= last; ++number) {
            std::int16_t index = static_cast<std::int16_t>(number - 1);
            // View options stay set from one drawing to the next; without this call a level would
            // be drawn with the "2" left from the level before.
            SetViewOptions("");
            // The thumbnail is of the screen's own playfield: drawn once.
            CellPicture screen = DrawLevelPicture(index, false);
            // Has to come before the next call, which moves the screen away.
            AddFolderPicture({PlayfieldOf(screen), index, {}, {}, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT},
                             PictureName(page, number, 0));
            AddFolderPicture({std::move(screen), index, {}, {}}, PictureName(page, number, 1));
            SetViewOptions("2");
            AddFolderPicture({DrawLevelPicture(index, false), index, {}, {}}, PictureName(page, number, 2));
        }
        RefuseChangedLevelFile();
        std::string html = PageHead(title, page, pages, levels, viewer);
        for (int number = first; number <= last; ++number) html += LevelEntry(page, number, viewer);
        html += PageFoot(page, pages);
        WriteFolderFile(PageName(page), html.data(), html.size());
        ShowProgress();
    }
    FinishFolderPictures();
    WriteTileChart(TILE_CHART);
    if (viewer.wanted) {
        CopyWebViewer(site, siteFiles, "viewer");
        // A name kept as it stands serves both to show and to link; a replaced one needs the
        // script that is given the real name and the served name apart.
        std::string pack = served == BaseName(file)
                               ? PackScript(served, levels)
                               : CollectionPackScript({file, BaseName(file), "", served, levels, 0});
        WriteFolderFile(std::string("viewer/") + PACK_SCRIPT, pack.data(), pack.size());
    }
    // Copies from the file already open, not by its path, so the copy comes from the same file as
    // the pictures even if the path now leads to another.
    if (copyLevels) CopyFolderFile(served, fileno(levelFile), LevelFileLengthAtStart(), file);
    // After the copy and before the folder is moved into place, so that a change noticed here
    // keeps the new atlas from appearing.
    RefuseChangedLevelFile();
    FinishFolderOutput();
    FinishProgress();
    return EXIT_DONE;
}
