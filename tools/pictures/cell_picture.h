// A rectangle of text-screen cells, the picture that render, atlas and the
// tile chart draw before it becomes a file: its cell formats
// (cell_formats: .bin, .ans, .txt) and its PNG pictures (png_pictures).
#pragma once

#include <vector>

#include "console/console.h"

// Cells row after row, columns x rows of them.
struct CellPicture {
    int columns;
    int rows;
    std::vector<ScreenCell> cells;
};
