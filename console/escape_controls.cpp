/*
 * Makes text showable in two passes over the same UTF-8 decoding. The first only looks for a
 * control character or malformed bytes and, finding none, returns the input as it is; the second
 * builds the escaped copy.
 */
#include "console/escape_controls.h"

#include <cstdint>

#include "console/utf8.h"

namespace {

bool IsControl(char32_t character)
{
    // The second range is DEL and the C1 controls as code points: U+009B arrives as two bytes and
    // is shown as \xC2\x9B.
    return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

void AppendEscape(std::string *shown, std::uint8_t byte)
{
    constexpr char DIGITS[] = "0123456789ABCDEF";
    *shown += "\\x";
    shown->push_back(DIGITS[byte >> 4]);
    shown->push_back(DIGITS[byte & 15]);
}

} // namespace

std::string EscapeControls(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    bool plain = true;
    for (std::size_t at = 0; at < text.size() && plain;) {
        Utf8Decoded decoded = DecodeUtf8(bytes + at, text.size() - at);
        plain = decoded.status == Utf8Status::Whole && !IsControl(decoded.character);
        at += decoded.consumed;
    }
    // A lone backslash does not count as a reason to escape, so C:\x stays single here.
    if (plain) return std::string(text);
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Decoded decoded = DecodeUtf8(bytes + at, text.size() - at);
        bool escaped = decoded.status != Utf8Status::Whole || IsControl(decoded.character);
        for (std::size_t i = 0; i < decoded.consumed; ++i) {
            if (escaped) AppendEscape(&shown, bytes[at + i]);
            else if (bytes[at + i] == '\\') shown += "\\\\";
            else shown.push_back(static_cast<char>(bytes[at + i]));
        }
        at += decoded.consumed;
    }
    return shown;
}
