#include "tools/pictures/level_pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/viewer.h"
#include "console/console.h"
#include "level/level.h"
#include "render/panel.h"
#include "render/tiles.h"

bool OpenLevelsForPictures(const char *name, std::string *message)
{
    levelFile = OpenLevelFile(name);
    if (levelFile == nullptr) {
        *message = std::string(name) + ": " + std::strerror(errno);
        return false;
    }
    if (IsLevelFile(levelFile) == 0) {
        *message = std::string(name) + " is not a valid Zubaq level file!";
        std::fclose(levelFile);
        levelFile = nullptr;
        return false;
    }
    InitScreen();
    currentLevel = 0;
    levelCount = LevelCountForLength(FileLength(levelFile));
    return true;
}

CellPicture DrawLevelPicture(std::int16_t index, bool playfield)
{
    currentLevel = index;
    DrawBorder();
    DrawLevel(currentLevel);
    DrawPanel();
    CellPicture picture;
    if (!playfield) {
        picture = {SCREEN_COLUMNS, SCREEN_ROWS, {screenCells, screenCells + SCREEN_CELLS}};
        return picture;
    }
    picture = {LEVEL_GRID_COLUMNS, LEVEL_GRID_ROWS, {}};
    picture.cells.reserve(LEVEL_GRID_COLUMNS * LEVEL_GRID_ROWS);
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row) {
        const ScreenCell *start = screenCells + (PLAYFIELD_TOP + row) * SCREEN_COLUMNS + PLAYFIELD_LEFT;
        picture.cells.insert(picture.cells.end(), start, start + LEVEL_GRID_COLUMNS);
    }
    return picture;
}

std::vector<std::uint8_t> ReadLevelRecord(std::int16_t index)
{
    std::vector<std::uint8_t> record(LEVEL_RECORD_SIZE, MISSING_TILE);
    if (index < 0) return record;
    off_t offset = static_cast<off_t>(index) * LEVEL_RECORD_SIZE;
    std::size_t done = 0;
    while (done < record.size()) {
        ssize_t count = pread(fileno(levelFile), record.data() + done, record.size() - done,
                              offset + static_cast<off_t>(done));
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
    }
    return record;
}
