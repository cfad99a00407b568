// The two tile tables as data: what glyph and attribute a tile code gets in
// each character set under given view options. No screen behind it, so
// that a program that only reads level files can ask without a console.
#pragma once

#include <cstdint>

// The tile code of the frame, the same in both tables.
inline constexpr std::uint8_t FRAME_TILE = 178;
// A code without a table entry shows as itself, blue on green, blinking.
inline constexpr std::uint8_t NO_ENTRY_ATTRIBUTE = 0xA1;

struct TileLook {
    bool hasEntry;
    std::uint8_t glyph;
    std::uint8_t attribute;
};

// The look of a code in table 1 or 2 (any other set: table 2's entries are
// never consulted; callers check the set) with the option words as the
// command loop keeps them: blink 0 or 128, the two flags nonzero for true.
TileLook LookUpTile(int set, std::uint8_t code, std::int16_t blink, std::int16_t showXTiles,
                    std::int16_t showHidden);

// Whether a code has an entry (the same codes in both tables).
bool HasTileEntry(std::uint8_t code);
