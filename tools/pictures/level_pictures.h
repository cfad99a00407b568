// Screens of levels drawn by the viewer's own code: the level state and
// the view options are set as the viewer sets them, and DrawBorder,
// DrawLevel and DrawPanel paint the console's cell memory, from which the
// picture is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/view_keys.h" // ViewKeysFault, SetViewOptions: the view of --keys
#include "tools/pictures/cell_picture.h"

// The playfield inside the frame: columns 1-64, rows 1-23 of the screen.
inline constexpr int PLAYFIELD_LEFT = 1;
inline constexpr int PLAYFIELD_TOP = 1;

// Opens the level file into levelFile and levelCount as the viewer's
// start-up does, and prepares the screen. False with the message when the
// file cannot be opened ("NAME: " and the reason, as "Permission denied"
// or "Is a directory") or is no level file (the viewer's "NAME is not a
// valid Zubaq level file!").
bool OpenLevelsForPictures(const char *name, std::string *message);

// Draws level index (0-based) as the viewer shows it: frame, level, panel.
// With playfield, the picture is the 64x23 playfield only.
CellPicture DrawLevelPicture(std::int16_t index, bool playfield);
// The playfield of a screen that DrawLevelPicture drew.
CellPicture PlayfieldOf(const CellPicture &screen);

// The record of level index read afresh from levelFile (bytes past the end
// of the file are the tile that DrawLevel shows for missing bytes); a read
// error ends the program as every read of the tool does.
std::vector<std::uint8_t> ReadLevelRecord(std::int16_t index);
