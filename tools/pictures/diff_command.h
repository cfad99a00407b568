// duzazida-level diff: two level files, or two levels, compared cell by
// cell, told as diff tells it, and drawn side by side with -o.
#pragma once

#include "tools/command_line.h"

// Returns diff's statuses: 0 the same, 1 different, 2 trouble.
int DiffCommand(const CommandLine &line);
