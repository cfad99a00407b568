// Whether a program runs from the build tree it was made in, and where
// its --help sends the reader: the manual page configured into the build
// tree for a program run from there, which man has not heard of before an
// install, or the installed page.
#pragma once

#include <string>

// The real path of the build tree when the running program lies inside
// it, else "" (an installed program, or no /proc to ask).
std::string BuildTreeOfProgram();

// "man -l BUILD/man/PAGE.1" for a program of this build tree, else
// "man PAGE".
std::string ManualCommand(const std::string &page);
