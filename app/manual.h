// Where a program's --help sends its reader: the manual page configured
// into the build tree for a program run from there, which man has not
// heard of before an install, or the installed page.
#pragma once

#include <string>

// "man -l BUILD/man/PAGE.1" for a program of this build tree, else
// "man PAGE".
std::string ManualCommand(const std::string &page);
