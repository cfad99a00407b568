// duzazida-level tiles: the tile chart, as text on standard output (in
// colours on a terminal) or in a file, or as a VGA picture.
#pragma once

#include "tools/command_line.h"

// Returns the exit status; every fault ends the program with its status
// before anything is written.
int TilesCommand(const CommandLine &line);
