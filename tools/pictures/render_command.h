// duzazida-level render: the screen the viewer shows for a level, as a
// picture file, or every level into a folder.
#pragma once

#include "tools/command_line.h"

// Returns the exit status; every fault ends the program with its status
// before anything is written.
int RenderCommand(const CommandLine &line);
