#include "tools/pictures/cell_formats.h"

#include "console/cp437.h"
#include "console/utf8.h"
#include "console/vga/vga_colours.h"

namespace {

// PC colour n is ANSI colour PC_TO_ANSI[n]: the two orders swap the red and
// the blue bit.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int SAUCE_SIZE = 128;
constexpr std::uint8_t END_OF_FILE = 26;
// TFlags: blink, not iCE colours (bit 0 clear); letter spacing 9 pixels
// (bits 1-2 = 2); no aspect ratio preference.
constexpr std::uint8_t SAUCE_FLAGS_9_DOTS = 2 << 1;

void AppendRgb(std::string *text, std::uint32_t rgb)
{
    *text += std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
}

// A SAUCE text field: the bytes of text, cut or padded to size.
void AppendField(std::string *record, const std::string &text, std::size_t size, char pad)
{
    std::string field = text.substr(0, size);
    field.resize(size, pad);
    *record += field;
}

void AppendLittleEndian(std::string *record, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) record->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::vector<std::uint8_t> PictureBinary(const CellPicture &picture)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(picture.cells.size() * 2);
    for (const ScreenCell &cell : picture.cells) {
        bytes.push_back(cell.glyph);
        bytes.push_back(cell.attribute);
    }
    return bytes;
}

std::uint8_t AnsiGlyph(std::uint8_t glyph)
{
    switch (glyph) {
    case 9:  // white circle
        return 'o';
    case 10: // inverse white circle
        return 8; // inverse bullet
    case 13: // eighth note
        return 14; // beamed eighth notes
    case 26: // right arrow
        return 16; // right-pointing triangle
    case 27: // left arrow
        return 17; // left-pointing triangle
    default:
        return glyph;
    }
}

std::string PictureAnsi(const CellPicture &picture, const SauceFacts &sauce)
{
    std::string text = "\x1b[0m";
    int current = -1;
    for (int row = 0; row < picture.rows; ++row) {
        // Each row starts at its own position: a line end after a full row
        // would be a second line end to readers that wrap at the width.
        text += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (int column = 0; column < picture.columns; ++column) {
            const ScreenCell &cell = picture.cells[row * picture.columns + column];
            if (cell.attribute != current) {
                current = cell.attribute;
                int foreground = ForegroundOf(cell.attribute);
                text += "\x1b[0";
                if (foreground >= 8) text += ";1";
                if (Blinks(cell.attribute)) text += ";5";
                text += ";3";
                text.push_back(static_cast<char>('0' + PC_TO_ANSI[foreground & 7]));
                text += ";4";
                text.push_back(static_cast<char>('0' + PC_TO_ANSI[BackgroundOf(cell.attribute)]));
                text += "m";
            }
            text.push_back(static_cast<char>(AnsiGlyph(cell.glyph)));
        }
    }
    text += "\x1b[0m\r\n";
    std::uint32_t dataSize = static_cast<std::uint32_t>(text.size());
    text.push_back(static_cast<char>(END_OF_FILE));

    std::string record = "SAUCE00";
    AppendField(&record, sauce.title, 35, ' ');
    AppendField(&record, "", 20, ' '); // author
    AppendField(&record, "", 20, ' '); // group
    AppendField(&record, sauce.date, 8, ' ');
    AppendLittleEndian(&record, dataSize, 4);
    record.push_back(1); // data type: character
    record.push_back(1); // file type: ANSI
    AppendLittleEndian(&record, static_cast<std::uint32_t>(picture.columns), 2);
    AppendLittleEndian(&record, static_cast<std::uint32_t>(picture.rows), 2);
    AppendLittleEndian(&record, 0, 2);
    AppendLittleEndian(&record, 0, 2);
    record.push_back(0); // no comment lines
    record.push_back(static_cast<char>(SAUCE_FLAGS_9_DOTS));
    AppendField(&record, "IBM VGA", 22, '\0');
    static_assert(7 + 35 + 20 + 20 + 8 + 4 + 1 + 1 + 8 + 1 + 1 + 22 == SAUCE_SIZE);
    return text + record;
}

std::string PictureText(const CellPicture &picture, bool colours)
{
    std::string text;
    for (int row = 0; row < picture.rows; ++row) {
        int current = -1;
        for (int column = 0; column < picture.columns; ++column) {
            const ScreenCell &cell = picture.cells[row * picture.columns + column];
            // Blink is kept as SGR 5, never as a bright background.
            int foreground = ForegroundOf(cell.attribute);
            int background = BackgroundOf(cell.attribute);
            if (colours && cell.attribute != current) {
                current = cell.attribute;
                text += "\x1b[0;38;2;";
                AppendRgb(&text, VGA_COLOURS[foreground]);
                text += ";48;2;";
                AppendRgb(&text, VGA_COLOURS[background]);
                if (Blinks(cell.attribute)) text += ";5";
                text += "m";
            }
            AppendUtf8(&text, foreground == background ? U' ' : Cp437ToUnicode(cell.glyph));
        }
        if (colours) text += "\x1b[0m";
        text += "\n";
    }
    return text;
}
