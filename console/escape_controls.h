// Text from outside the program (a file name above all) as a message shows
// it on a terminal: unchanged unless it holds a control character, which
// would move, clear or retitle the terminal instead of being seen.
#pragma once

#include <string>
#include <string_view>

// The text unchanged when it holds no control character (C0, DEL, C1) and
// no byte that is not UTF-8; else each byte of those as \xHH (ESC is
// \x1B), as the view keys' messages and the ASCII text form write bytes,
// and a backslash doubled so that the escapes read back unambiguously.
std::string EscapeControls(std::string_view text);
