#include "tools/text/level_cells.h"

#include <cstdio>

#include "console/cp437.h"
#include "console/utf8.h"

namespace {

// The characters of the codes whose glyph shows as a blank, or is the
// backslash that begins an escape. 32 is a plain blank but in a row's last
// cell, which editors may strip.
constexpr char32_t NULL_CHARACTER = 0x2400;      // ␀, code 0
constexpr char32_t LAST_BLANK_CHARACTER = 0x2420; // ␠, code 32
constexpr char32_t BACKSLASH_CHARACTER = 0x2216; // ∖, code 92
constexpr char32_t NO_BREAK_CHARACTER = 0x237D;  // ⍽, code 255
constexpr char32_t NO_BREAK_SPACE = 0x00A0;      // code 255 in Unicode's own mapping

} // namespace

// The one character a code is written as in the glyph spelling.
char32_t GlyphCharacter(std::uint8_t code, bool lastCell)
{
    switch (code) {
    case 0: return NULL_CHARACTER;
    case ' ': return lastCell ? LAST_BLANK_CHARACTER : U' ';
    case BACKSLASH: return BACKSLASH_CHARACTER;
    case 255: return NO_BREAK_CHARACTER;
    default: return Cp437ToUnicode(code);
    }
}

// The code a character beyond ASCII stands for, or -1.
int CodeOfCharacter(char32_t character)
{
    switch (character) {
    case NULL_CHARACTER: return 0;
    case LAST_BLANK_CHARACTER: return ' ';
    case BACKSLASH_CHARACTER: return BACKSLASH;
    case NO_BREAK_CHARACTER:
    case NO_BREAK_SPACE: return 255;
    default: return UnicodeToCp437(character);
    }
}

void AppendCell(std::string *text, std::uint8_t code, CellSpelling spelling, bool lastCell)
{
    if (spelling == CellSpelling::Glyphs) {
        AppendUtf8(text, GlyphCharacter(code, lastCell));
        return;
    }
    char escape[5];
    if (code == BACKSLASH) {
        text->append("\\\\");
    } else if (code >= 0x20 && code <= 0x7E && !(code == ' ' && lastCell)) {
        // A blank in the last cell is escaped too, so that an editor that
        // strips trailing blanks cannot shorten the row.
        text->push_back(static_cast<char>(code));
    } else {
        std::snprintf(escape, sizeof escape, "\\x%02X", code);
        text->append(escape);
    }
}

std::string CellText(std::uint8_t code, CellSpelling spelling, bool lastCell)
{
    std::string text;
    AppendCell(&text, code, spelling, lastCell);
    return text;
}
