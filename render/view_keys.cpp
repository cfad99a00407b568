#include "render/view_keys.h"

#include <cstdint>
#include <cstdio>

#include "render/tiles.h"

namespace {

std::int16_t Negate(std::int16_t flag)
{
    return flag == 0 ? 1 : 0;
}

// The length of the UTF-8 sequence of one printable character at the
// start of bytes, or 0 when it is none: a control character (C0, DEL, C1),
// a byte that starts no character, a sequence cut short, too long for its
// value, a surrogate or past U+10FFFF.
std::size_t PrintableCharacterLength(std::string_view bytes)
{
    auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80) return first >= 0x20 && first != 0x7F ? 1 : 0;
    std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (length == 0 || first > 0xF4 || bytes.size() < length) return 0;
    std::uint32_t value = first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    static constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < SMALLEST[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return value >= 0x80 && value < 0xA0 ? 0 : length;
}

} // namespace

bool IsViewKey(int character)
{
    switch (character) {
    case 'b':
    case 'B':
    case 'x':
    case 'X':
    case 'h':
    case 'H':
    case '1':
    case '2': return true;
    default: return false;
    }
}

void ApplyViewKey(int character)
{
    switch (character) {
    case 'b':
    case 'B': blink = static_cast<std::int16_t>(128 - blink); break;
    case 'x':
    case 'X': showXTiles = Negate(showXTiles); break;
    case 'h':
    case 'H': showHidden = Negate(showHidden); break;
    case '1': charSet = 1; break;
    case '2': charSet = 2; break;
    default: break;
    }
}

void SetViewOptions(std::string_view keys)
{
    blink = 0;
    showXTiles = 0;
    charSet = 1;
    showHidden = -1;
    for (char key : keys) ApplyViewKey(static_cast<unsigned char>(key));
}

std::string FirstNonViewKey(std::string_view keys)
{
    for (std::size_t at = 0; at < keys.size(); ++at) {
        if (IsViewKey(static_cast<unsigned char>(keys[at]))) continue;
        std::string_view rest = keys.substr(at);
        if (std::size_t length = PrintableCharacterLength(rest)) return std::string(rest.substr(0, length));
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(keys[at]));
        return escape;
    }
    return {};
}
