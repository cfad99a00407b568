// The 16 PC text colours as a VGA shows them: the one definition that the
// raster, the pictures and the terminal's direct colour all use.
#pragma once

#include <cstdint>

// The 16 text colours as a VGA shows them, 0xRRGGBB by colour number
// (6 is brown, not dark yellow).
inline constexpr std::uint32_t VGA_COLOURS[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
