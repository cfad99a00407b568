// The blinking of the VGA text screen: the card counts display frames
// (70.086 Hz in the 720x400 text mode) and shows blinking cells for 16
// frames and hides them for 16, the cursor at twice that rate (8 and 8).
// Times are milliseconds from one fixed origin; every blinking cell
// changes phase at the same instant.
#pragma once

inline constexpr double VGA_FRAME_HZ = 70.086;

// Whether glyphs with attribute bit 7 are shown at the time.
bool BlinkingCellsShown(double nowMs);
// Whether the text-mode cursor is shown at the time.
bool CursorShown(double nowMs);
// The first time after nowMs at which the cursor or the blinking cells
// (whichever are asked for) change phase; nowMs itself when neither is.
double NextBlinkChange(double nowMs, bool cells, bool cursor);
