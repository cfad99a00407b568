/*
 * Turns UTF-8 text into code page 437 bytes, one for each character. Bytes that do not form valid
 * UTF-8 pass through unchanged, so text already in the code page mostly survives.
 */
#include "console/screen_text.h"

#include <cstdint>

#include "console/cp437.h"

std::string ScreenTextOf(const char *text, std::size_t length)
{
    std::string bytes;
    bytes.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        auto first = static_cast<std::uint8_t>(text[i]);
        // 0xC0 and 0xC1 could only begin overlong forms, so they get size 0 like stray
        // continuation bytes.
        std::size_t size = first < 0x80                    ? 1
                           : first >= 0xC2 && first < 0xE0 ? 2
                           : first >= 0xE0 && first < 0xF0 ? 3
                           : first >= 0xF0 && first < 0xF5 ? 4
                                                           : 0;
        // Strips the length bits of the lead byte: for size 3 the mask is 0x0F, so 0xE2 leaves 2.
        char32_t character = size <= 1 ? first : first & (0xFF >> (size + 1));
        bool whole = size >= 1 && i + size <= length;
        for (std::size_t k = 1; whole && k < size; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            character = character << 6 | (next & 0x3F);
        }
        if (whole && size >= 3) {
            bool overlong = (size == 3 && character < 0x800) || (size == 4 && character < 0x10000);
            whole = !overlong && character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF);
        }
        // Only one byte is passed on, so a valid character right after a broken sequence is still
        // decoded.
        if (!whole) {
            bytes += static_cast<char>(first);
            ++i;
            continue;
        }
        if (size == 1) {
            bytes += static_cast<char>(first);
        } else {
            int glyph = UnicodeToCp437(character);
            bytes += glyph > 0 ? static_cast<char>(glyph) : '?';
        }
        i += size;
    }
    return bytes;
}
