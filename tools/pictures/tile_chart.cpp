/*
 * Builds the chart of all 256 codes in two forms, lines of text and a grid of cells, from the same
 * facts. FactsOfTile gets them by looking a tile up with different view options and comparing the
 * results. LetterOf and NoteOf then reduce the facts of both sets to a letter for the grid or a
 * phrase for the text, testing them in the same order so that the two forms agree. Nothing is kept
 * between calls.
 */
#include "tools/pictures/tile_chart.h"

#include <cstdio>

#include "render/tile_table.h"
#include "tools/pictures/cell_formats.h"
#include "tools/text/level_cells.h"

namespace {

// Indexed by colour number. Foregrounds use all 16 names, backgrounds only the first 8, because
// bit 7 of an attribute is blink.
constexpr const char *COLOUR_NAMES[16] = {
    "black",    "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white",
};

constexpr std::int16_t BLINK_ON = 128;
// 16 blocks of 8 cells make the picture 128 columns wide; the title and legend lines must fit in
// that, as PutText cuts off the rest.
constexpr int CODES_PER_ROW = 16;
// A code's block in the picture: its number in three cells, a blank, its
// tile in set 1 and in set 2, the letter of what it does, a blank.
constexpr int BLOCK_WIDTH = 8;
constexpr int FIRST_CODE_ROW = 2;
constexpr std::uint8_t TITLE_ATTRIBUTE = 0x0F;
constexpr std::uint8_t NUMBER_ATTRIBUTE = 0x07;
constexpr std::uint8_t LETTER_ATTRIBUTE = 0x0E;
constexpr std::uint8_t NO_ENTRY_LETTER_ATTRIBUTE = 0x0C;

// The letters explained here are those LetterOf returns, so change both together. The picture's
// height follows from the number of lines in this array.
constexpr const char *PICTURE_LEGEND[] = {
    "B blinks with the B key (code 86, V, in set 2 only)   H hidden tile: black on black while H hides them",
    "X X tile: black on black until the X key shows them   ! no entry: shows as itself, blue on green, blinking,",
    "  and beeps at every redraw.   Each tile is drawn with blinking on and hidden and X tiles shown.",
};

// Pads by characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are not counted, so a
// three-byte glyph takes one column. Text that is already long enough comes back uncut.
std::string Padded(std::string text, std::size_t characters)
{
    std::size_t count = 0;
    for (char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    if (count < characters) text.append(characters - count, ' ');
    return text;
}

// One cell as render's text writes it: the glyph's character, in its
// colours when asked.
std::string CellAsText(std::uint8_t glyph, std::uint8_t attribute, bool colours)
{
    std::string text = PictureText({1, 1, {{glyph, attribute}}}, colours);
    text.pop_back(); // the line's end
    return text;
}

// The first match wins, so a tile that both blinks and is hidden gets B. Blinking counts in either
// set; the other properties are read from set 1 only.
char LetterOf(const TileFacts &set1, const TileFacts &set2)
{
    if (!set1.hasEntry) return '!';
    if (set1.blinks || set2.blinks) return 'B';
    if (set1.hidden) return 'H';
    if (set1.xTile) return 'X';
    return ' ';
}

std::string NoteOf(std::uint8_t code, const TileFacts &set1, const TileFacts &set2)
{
    std::string note;
    if (!set1.hasEntry) note = "no entry: shows as itself and beeps";
    else if (set1.blinks && set2.blinks) note = "blinks (B)";
    else if (set2.blinks) note = "blinks in set 2 (B)";
    else if (set1.blinks) note = "blinks in set 1 (B)";
    else if (set1.hidden) note = "hidden tile (H hides it)";
    else if (set1.xTile) note = "X tile (X shows it)";
    // The blank has a spelling of its own at the end of a row, which is added after any other note
    // with "; " between them.
    if (code == ' ')
        note += std::string(note.empty() ? "" : "; ") + "in a row's last cell written " +
                CellText(code, CellSpelling::Glyphs, true) + " or " + CellText(code, CellSpelling::Ascii, true);
    return note;
}

// Writes one cell per byte, so the text must be ASCII. Text is cut at the right edge, but the row
// is not checked: the caller must pass one inside the picture.
void PutText(CellPicture *picture, int column, int row, const std::string &text, std::uint8_t attribute)
{
    for (char character : text) {
        if (column >= picture->columns) return;
        picture->cells[row * picture->columns + column++] = {static_cast<std::uint8_t>(character), attribute};
    }
}

} // namespace

// The first lookup has every option on; each later one turns a single option off. If the attribute
// then differs, that option affects the tile. Glyphs are not compared.
TileFacts FactsOfTile(int set, std::uint8_t code)
{
    TileLook shown = LookUpTile(set, code, BLINK_ON, 1, 1);
    TileFacts facts{shown.hasEntry, shown.glyph, shown.attribute, false, false, false};
    // Without an entry the options are not tried and all three flags stay false, so callers must
    // look at hasEntry first.
    if (!shown.hasEntry) return facts;
    facts.blinks = LookUpTile(set, code, 0, 1, 1).attribute != shown.attribute;
    facts.hidden = LookUpTile(set, code, BLINK_ON, 1, 0).attribute != shown.attribute;
    facts.xTile = LookUpTile(set, code, BLINK_ON, 0, 1).attribute != shown.attribute;
    return facts;
}

// Bits 0 to 3 are the foreground, 4 to 6 the background and 7 is blink. For 0x9E, 14 is yellow and
// 9 & 7 is 1, blue: "yellow on blue, blinking (9E)".
std::string AttributeName(std::uint8_t attribute)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, " (%02X)", attribute);
    return std::string(COLOUR_NAMES[attribute & 0x0F]) + " on " + COLOUR_NAMES[attribute >> 4 & 0x07] +
           (attribute & 0x80 ? ", blinking" : "") + hex;
}

std::string TileChartText(bool colours)
{
    std::string text = "The tiles of every code: its cell in the text form (one glyph, or ASCII), and its\n"
                       "glyph and colours in character sets 1 and 2, with blinking on and hidden and X\n"
                       "tiles shown.\n\n";
    text += Padded("code", 6) + Padded("hex", 4) + Padded("text", 5) + Padded("ascii", 6) + Padded("set 1", 38) +
            "set 2\n";
    // Counted in an int, because a std::uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int value = 0; value < 256; ++value) {
        std::uint8_t code = static_cast<std::uint8_t>(value);
        TileFacts set1 = FactsOfTile(1, code), set2 = FactsOfTile(2, code);
        char number[16];
        // Four digits and two blanks fill the 6 columns of "code", two hex digits and two blanks
        // the 4 of "hex"; these widths must match the heading's.
        std::snprintf(number, sizeof number, "%4d  %02X  ", value, value);
        std::string line = number;
        line += Padded(CellText(code, CellSpelling::Glyphs), 5) + Padded(CellText(code, CellSpelling::Ascii), 6);
        // The glyph, a blank and 36 characters make up the 38 columns of the heading. The glyph is
        // not passed through Padded, which would count the bytes of colour sequences as
        // characters.
        for (const TileFacts &facts : {set1, set2})
            line += CellAsText(facts.glyph, facts.attribute, colours) + " " + Padded(AttributeName(facts.attribute), 36);
        std::string note = NoteOf(code, set1, set2);
        if (note.empty()) {
            while (line.ends_with(' ')) line.pop_back();
        } else {
            line += note;
        }
        text += line + "\n";
    }
    return text;
}

// The 4 skips the three digits and the blank that open a block. Code 65 is in block 1 of its row:
// column 1 * 8 + 4 = 12, and row 2 + 65 / 16 = 6.
int TileChartColumn(std::uint8_t code)
{
    return code % CODES_PER_ROW * BLOCK_WIDTH + 4;
}

int TileChartRow(std::uint8_t code)
{
    return FIRST_CODE_ROW + code / CODES_PER_ROW;
}

CellPicture TileChartPicture()
{
    const int legendRows = static_cast<int>(sizeof PICTURE_LEGEND / sizeof PICTURE_LEGEND[0]);
    // Two rows for the title and a blank, 16 of codes, one blank and 3 of legend: 22 in all.
    const int rows = FIRST_CODE_ROW + 256 / CODES_PER_ROW + 1 + legendRows;
    CellPicture picture{CODES_PER_ROW * BLOCK_WIDTH, rows, {}};
    // Every cell starts as a blank, black on black, so the gaps between blocks need no drawing.
    picture.cells.assign(static_cast<std::size_t>(picture.columns) * rows, {' ', 0x00});
    PutText(&picture, 0, 0, "Tile chart: each code, its tile in character set 1 and in set 2, and what it does",
            TITLE_ATTRIBUTE);
    for (int value = 0; value < 256; ++value) {
        std::uint8_t code = static_cast<std::uint8_t>(value);
        TileFacts set1 = FactsOfTile(1, code), set2 = FactsOfTile(2, code);
        int column = TileChartColumn(code), row = TileChartRow(code);
        char number[8];
        std::snprintf(number, sizeof number, "%3d", value);
        PutText(&picture, column - 4, row, number, NUMBER_ATTRIBUTE);
        picture.cells[row * picture.columns + column] = {set1.glyph, set1.attribute};
        picture.cells[row * picture.columns + column + 1] = {set2.glyph, set2.attribute};
        char letter = LetterOf(set1, set2);
        // The letter is the seventh cell of the block; the eighth stays blank and separates it
        // from the next number.
        PutText(&picture, column + 2, row, std::string(1, letter),
                letter == '!' ? NO_ENTRY_LETTER_ATTRIBUTE : LETTER_ATTRIBUTE);
    }
    for (int line = 0; line < legendRows; ++line)
        PutText(&picture, 0, rows - legendRows + line, PICTURE_LEGEND[line], NUMBER_ATTRIBUTE);
    return picture;
}
