/*
 * Draws levels through the viewer's globals and copies the result out as pictures.
 * OpenLevelsForPictures comes first, since it sets levelFile and the name that ReadLevelRecord
 * reports. Drawing goes through the shared currentLevel and screenCells, so one picture is drawn
 * at a time, but each CellPicture returned holds its own cells.
 */
#include "tools/pictures/level_pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "level/level.h"
#include "render/panel.h"
#include "render/screen.h"
#include "render/tiles.h"
#include "tools/input_file.h"

namespace {

// The level file's name as given, for the message of a failed read.
std::string levelFileName;

} // namespace

bool OpenLevelsForPictures(const char *name, std::string *message)
{
    levelFileName = name;
    LevelFileStatus status = OpenLevels(name);
    // Saved at once, since later library calls may change errno before the message is built.
    int error = errno;
    if (status != LevelFileStatus::Opened) {
        // The tool's way: the reason a file cannot be read, as every
        // command gives it.
        *message = status == LevelFileStatus::CannotOpen ? std::string(name) + ": " + std::strerror(error)
                                                         : LevelFileMessage(status, name);
        // A file can open and still be turned down as no level file; it is closed and the pointer
        // cleared so that nothing reads a closed stream.
        if (levelFile != nullptr) std::fclose(levelFile);
        levelFile = nullptr;
        return false;
    }
    InitScreen();
    return true;
}

CellPicture DrawLevelPicture(std::int16_t index, bool playfield)
{
    currentLevel = index;
    DrawBorder();
    DrawLevel(currentLevel);
    DrawPanel();
    CellPicture screen{SCREEN_COLUMNS, SCREEN_ROWS, {screenCells, screenCells + SCREEN_CELLS}};
    return playfield ? PlayfieldOf(screen) : screen;
}

CellPicture PlayfieldOf(const CellPicture &screen)
{
    CellPicture picture{LEVEL_GRID_COLUMNS, LEVEL_GRID_ROWS, {}};
    picture.cells.reserve(LEVEL_GRID_COLUMNS * LEVEL_GRID_ROWS);
    for (int row = 0; row < LEVEL_GRID_ROWS; ++row) {
        // Row 0 starts at cell SCREEN_COLUMNS + 1, past the frame's top row and left column.
        auto start = screen.cells.begin() + (PLAYFIELD_TOP + row) * SCREEN_COLUMNS + PLAYFIELD_LEFT;
        picture.cells.insert(picture.cells.end(), start, start + LEVEL_GRID_COLUMNS);
    }
    return picture;
}

std::vector<std::uint8_t> ReadLevelRecord(std::int16_t index)
{
    std::vector<std::uint8_t> record(LEVEL_RECORD_SIZE, MISSING_TILE);
    // A negative index would give a negative file offset, so its record is all missing tiles.
    if (index < 0) return record;
    ReadBytes(fileno(levelFile), levelFileName, record.data(), record.size(),
              static_cast<std::int64_t>(index) * LEVEL_RECORD_SIZE);
    return record;
}
