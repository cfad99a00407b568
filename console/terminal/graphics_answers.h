// The terminal's answers to the questions that tell whether and how it
// shows images: the kitty graphics query's answer ("ESC _ G i=31 ; OK
// ESC \"), the primary device attributes ("ESC [ ? 62 ; 4 c", 4: sixel),
// the text area's size in pixels ("ESC [ 4 ; height ; width t") and a
// cell's ("ESC [ 6 ; height ; width t"), and the largest graphic the
// terminal shows (XTSMGRAPHICS, "ESC [ ? 2 ; 0 ; width ; height S"), and
// how the sixel cursor mode was found (DECRQM, "ESC [ ? 8452 ; 1 $ y").
#pragma once

#include <cstddef>
#include <cstdint>

struct GraphicsAnswers {
    bool kitty = false;      // the kitty query was answered OK
    bool attributes = false; // the device attributes came (they come last)
    bool sixel = false;      // ... and include 4
    int areaWidth = 0, areaHeight = 0; // 0: not said
    int cellWidth = 0, cellHeight = 0;
    int largestWidth = 0, largestHeight = 0; // the largest graphic; 0: not said
    int sixelCursorMode = 0; // 1 set, 2 reset; 0: not said
};

// Whether bytes[0, length) start with one such answer: its length (and
// what it says, into *answers), or 0. *partial when they are the start of
// one that has not all come yet.
std::size_t MatchGraphicsAnswer(const std::uint8_t *bytes, std::size_t length, GraphicsAnswers *answers, bool *partial);
