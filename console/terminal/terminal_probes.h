// The questions the full screen asks the terminal as it starts, and
// their answers, taken out of the bytes read so that they are never read
// as keys. Keys typed meanwhile stay in the input, in order.
#pragma once

// Whether the terminal itself answers the palette query for colour 255,
// as a terminal with 256 colours does. The cursor position report asked
// for after it tells a terminal that ignores the query from a slow one
// without waiting out the timeout.
bool TerminalAnswersPalette();

// Writes an ambiguous-width glyph at the start of a row and asks where
// the cursor went: whether the terminal drew it two cells wide. The
// screen's own bytes are to be sent before.
bool TerminalDrawsAmbiguousWide();

// The answers to the palette query and to the graphics questions
// (graphics_probe.h), where they came too late (a
// slow link), at the head of the bytes read: taken out (Taken), or not all
// here yet (Partial), so that it is not read as keys ("2" would switch the
// character set). None where no such answer is due.
enum class LateReport { None, Partial, Taken };
LateReport TakeLateReport();
