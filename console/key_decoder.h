// Turns the bytes a terminal sends for key presses into PC keys: the
// character code, or 0 and the scan code a PC keyboard gives for the same
// key (modifiers included). A pure function over a byte buffer, so that it
// can be tested with tables and fed arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/pc_key.h"

enum class DecodeStatus {
    Key,      // `key` holds a key; `consumed` bytes belong to it
    Ignored,  // `consumed` bytes are no key (an unknown or cut-off sequence, a terminal reply)
    NeedMore, // the bytes are the start of a longer sequence; wait for more
};

struct DecodeResult {
    DecodeStatus status;
    std::size_t consumed;
    PcKey key;
};

// Decodes the first key of bytes[0..length). `complete` says that no more
// bytes are coming (the wait for the rest of a sequence ran out), so a
// prefix must be settled now: a lone Esc becomes the Esc key. `utf8` says
// that bytes from 0x80 on are UTF-8; characters that code page 437 has
// become its code, other characters are ignored. length must be at least 1.
DecodeResult DecodeKey(const std::uint8_t *bytes, std::size_t length, bool complete, bool utf8);

// The longest sequence the decoder waits for; a longer one is ignored.
inline constexpr std::size_t MAX_KEY_SEQUENCE = 256;
