// duzazida-level atlas: a static web page of every level of a level file,
// with the pictures beside it.
#pragma once

#include "tools/command_line.h"

// Returns the exit status; every fault ends the program with its status
// before anything is written.
int AtlasCommand(const CommandLine &line);
