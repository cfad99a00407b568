// One key as a PC keyboard gives it, apart from any device, so that the key
// decoder and its users need no device header.
#pragma once

#include <cstdint>

// A character code, or character 0 and the scan code of an extended key.
struct PcKey {
    std::uint8_t character;
    std::uint8_t scan;
};
