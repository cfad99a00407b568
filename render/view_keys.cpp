#include "render/view_keys.h"

#include <cstdint>
#include <cstdio>

#include "console/utf8.h"
#include "render/tiles.h"

namespace {

std::int16_t Negate(std::int16_t flag)
{
    // Yields only 0 or 1, so showHidden goes from -1 to 0, then to 1, and does not return to -1.
    return flag == 0 ? 1 : 0;
}

// The length of the UTF-8 sequence of one printable character at the
// start of bytes, or 0 when it is none: a control character (C0, DEL, C1)
// or bytes that are no character.
std::size_t PrintableCharacterLength(std::string_view bytes)
{
    Utf8Decoded decoded = DecodeUtf8(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    if (decoded.status != Utf8Status::Whole) return 0;
    char32_t character = decoded.character;
    bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
    return control ? 0 : decoded.consumed;
}

// The first key that is no view key, as ViewKeysFault names it; empty
// when every key is one.
std::string FirstNonViewKey(std::string_view keys)
{
    // Byte-wise scanning works because view keys are ASCII, and no byte of a multi-byte UTF-8
    // character is.
    for (std::size_t at = 0; at < keys.size(); ++at) {
        if (IsViewKey(static_cast<unsigned char>(keys[at]))) continue;
        std::string_view rest = keys.substr(at);
        if (std::size_t length = PrintableCharacterLength(rest)) return std::string(rest.substr(0, length));
        // Room for a backslash, an x, two hex digits and the terminating null, as in \x1B.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(keys[at]));
        return escape;
    }
    return {};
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
    // Swaps 0 and 128, provided blink holds one of the two.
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
    ResetViewOptions();
    for (char key : keys) ApplyViewKey(static_cast<unsigned char>(key));
}

std::string ViewKeysFault(std::string_view keys)
{
    std::string bad = FirstNonViewKey(keys);
    if (bad.empty()) return {};
    return "'" + bad + "' is no view key; the view keys are b, h, x, 1 and 2";
}
