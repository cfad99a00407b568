/*
 * Converts between UTF-8 and code page 437 in both directions: output text becomes one glyph byte
 * per character, and the cells of a screen become lines of UTF-8.
 */
#include "console/browser/screen_text.h"

#include <cstdint>

#include "console/cp437.h"
#include "console/utf8.h"

std::string ScreenTextOf(const char *text, std::size_t length)
{
    std::string bytes;
    // No step adds more bytes than it reads, so length is enough: the two bytes of "é" become the
    // single byte 0x82.
    bytes.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        Utf8Decoded decoded = DecodeUtf8(reinterpret_cast<const std::uint8_t *>(text + i), length - i);
        if (decoded.status != Utf8Status::Whole || decoded.consumed == 1) {
            // ASCII, or a byte that is no part of a character: its own glyph.
            bytes += text[i];
            ++i;
            continue;
        }
        int glyph = UnicodeToCp437(decoded.character);
        // A result of 0 counts as lacking too, like -1.
        bytes += glyph > 0 ? static_cast<char>(glyph) : '?';
        i += decoded.consumed;
    }
    return bytes;
}

namespace {

char32_t ReadAs(const ScreenCell &cell)
{
    // Glyph 255 becomes a plain space here so that the trimming in ScreenRowsText, which compares
    // with U' ', drops it too.
    return cell.glyph == 0xFF ? U' ' : Cp437ToUnicode(cell.glyph);
}

} // namespace

std::string ScreenRowsText(const ScreenCell *cells)
{
    std::string text;
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        if (y > 0) text += '\n';
        const ScreenCell *row = cells + y * SCREEN_COLUMNS;
        // A blank row trims down to 0 but keeps its newline, so the text has 24 newlines and line
        // y is still row y.
        int end = SCREEN_COLUMNS;
        while (end > 0 && ReadAs(row[end - 1]) == U' ') --end;
        for (int x = 0; x < end; ++x) AppendUtf8(&text, ReadAs(row[x]));
    }
    return text;
}
