// Everything on the screen that is not the playfield: the frame around it
// and the side panel at the right edge.
#pragma once

// Frame rows 0 and 24 across columns 0-65, and columns 0 and 65 across rows
// 1-23, all in the frame tile.
void DrawBorder();

// Repaints columns 66-79 of every row: title, credit, the level line, the
// four view options and the key legend.
void DrawPanel();
