// One UTF-8 character at a time, for the key decoder (typed characters),
// the browser's teletype (standard output shown as glyphs) and the texts
// that duzazida-level writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class Utf8Status {
    Whole,   // `consumed` bytes are one character, `character`
    Cut,     // the bytes end inside a character; `consumed` is all of them
    Invalid, // `consumed` bytes are no character: a byte no character starts
             // with (1), the bytes before a missing continuation byte, or a
             // whole overlong, surrogate or out-of-range form
};

struct Utf8Decoded {
    Utf8Status status;
    std::size_t consumed;
    char32_t character;
};

// Decodes the character that starts bytes[0..length); length at least 1.
inline Utf8Decoded DecodeUtf8(const std::uint8_t *bytes, std::size_t length)
{
    std::uint8_t first = bytes[0];
    if (first < 0x80) return {Utf8Status::Whole, 1, first};
    std::size_t size = first >= 0xC2 && first < 0xE0 ? 2 : first >= 0xE0 && first < 0xF0 ? 3
                       : first >= 0xF0 && first < 0xF5                                   ? 4
                                                                                         : 0;
    if (size == 0) return {Utf8Status::Invalid, 1, 0};
    char32_t character = first & (0xFF >> (size + 1));
    for (std::size_t i = 1; i < size; ++i) {
        if (i >= length) return {Utf8Status::Cut, i, 0};
        if ((bytes[i] & 0xC0) != 0x80) return {Utf8Status::Invalid, i, 0};
        character = character << 6 | (bytes[i] & 0x3F);
    }
    bool overlong = (size == 3 && character < 0x800) || (size == 4 && character < 0x10000);
    if (overlong || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return {Utf8Status::Invalid, size, 0};
    return {Utf8Status::Whole, size, character};
}

// Appends the UTF-8 bytes of one character (up to U+10FFFF).
inline void AppendUtf8(std::string *text, char32_t character)
{
    if (character < 0x80) {
        text->push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        text->push_back(static_cast<char>(0xC0 | character >> 6));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        text->push_back(static_cast<char>(0xE0 | character >> 12));
        text->push_back(static_cast<char>(0x80 | (character >> 6 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        text->push_back(static_cast<char>(0xF0 | character >> 18));
        text->push_back(static_cast<char>(0x80 | (character >> 12 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (character >> 6 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}
