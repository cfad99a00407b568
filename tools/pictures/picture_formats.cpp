#include "tools/pictures/picture_formats.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <iterator>
#include <new>
#include <png.h>

#include "console/cp437.h"
#include "console/vga/vga_raster.h"

namespace {

// PC colour n is ANSI colour PC_TO_ANSI[n]: the two orders swap the red and
// the blue bit.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int SAUCE_SIZE = 128;
constexpr std::uint8_t END_OF_FILE = 26;
// TFlags: blink, not iCE colours (bit 0 clear); letter spacing 9 pixels
// (bits 1-2 = 2); no aspect ratio preference.
constexpr std::uint8_t SAUCE_FLAGS_9_DOTS = 2 << 1;

void AppendUtf8(std::string *text, char32_t character)
{
    if (character < 0x80) {
        text->push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        text->push_back(static_cast<char>(0xC0 | (character >> 6)));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        text->push_back(static_cast<char>(0xE0 | (character >> 12)));
        text->push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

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


// The pictures as VGA pixels: a palette of the 16 colours, 4 bits a pixel.
constexpr int VGA_BIT_DEPTH = 4;
constexpr int MAX_PNG_SCALE = 4;
// 96 pixels an inch, in pixels a metre.
constexpr png_uint_32 PIXELS_PER_METRE = 3780;

bool PictureIsWhole(const CellPicture &picture, std::string *error)
{
    if (picture.columns >= 0 && picture.rows >= 0 &&
        picture.cells.size() == static_cast<std::size_t>(picture.columns) * static_cast<std::size_t>(picture.rows))
        return true;
    *error = std::to_string(picture.cells.size()) + " cells are no picture of " + std::to_string(picture.columns) +
             "x" + std::to_string(picture.rows);
    return false;
}

// The picture's pixels as VGA colour numbers, blinking cells in their
// visible phase.
std::vector<std::uint8_t> ColourNumbers(const CellPicture &picture)
{
    std::vector<std::uint8_t> numbers(picture.cells.size() * CELL_WIDTH * CELL_HEIGHT);
    RasterColourNumbers(picture.cells.data(), picture.columns, picture.rows, true, numbers.data());
    return numbers;
}

std::size_t PackedRowBytes(int width, int bitDepth)
{
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitDepth) + 7) / 8;
}

// Palette indices packed bitDepth bits each, the leftmost pixel in the
// highest bits of its byte.
void PackRow(const std::uint8_t *indices, int width, int bitDepth, std::uint8_t *packed)
{
    if (bitDepth == 8) {
        std::copy(indices, indices + width, packed);
        return;
    }
    int perByte = 8 / bitDepth;
    for (int x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        for (int i = 0; i < perByte; ++i) byte = byte << bitDepth | (x + i < width ? indices[x + i] : 0u);
        *packed++ = static_cast<std::uint8_t>(byte);
    }
}

// A picture file's content: its pixels, packed rows of the bit depth, and
// for a palette image its colours (0xRRGGBB). rows names each row of the
// image in pixels, so rows that repeat are held once.
struct PngImage {
    int width;
    int height;
    int colourType; // PNG_COLOR_TYPE_PALETTE or PNG_COLOR_TYPE_RGB
    int bitDepth;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> pixels;
    std::vector<const std::uint8_t *> rows;
};

// The pixels of an area-filtered image: the RGB colours it holds as a
// palette of the fewest bits when there are at most 256, else as 8-bit RGB.
PngImage ColourImage(const std::vector<std::uint32_t> &rgb, int width, int height)
{
    std::vector<std::uint32_t> palette = rgb;
    std::sort(palette.begin(), palette.end());
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    PngImage image{width, height, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}};
    std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (palette.size() <= 256) {
        image.colourType = PNG_COLOR_TYPE_PALETTE;
        image.bitDepth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
        rowBytes = PackedRowBytes(width, image.bitDepth);
    }
    image.pixels.resize(rowBytes * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = &image.pixels[rowBytes * y];
        image.rows.push_back(row);
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = rgb[static_cast<std::size_t>(y) * width + x];
            if (image.colourType == PNG_COLOR_TYPE_RGB) {
                row[3 * x] = static_cast<std::uint8_t>(colour >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(colour);
            } else {
                indices[x] = static_cast<std::uint8_t>(
                    std::lower_bound(palette.begin(), palette.end(), colour) - palette.begin());
            }
        }
        if (image.colourType == PNG_COLOR_TYPE_PALETTE) PackRow(indices.data(), width, image.bitDepth, row);
    }
    if (image.colourType == PNG_COLOR_TYPE_PALETTE) image.palette = palette;
    return image;
}

// The destination pixels of an area filter along one axis: destination
// pixel d of `to` covers source pixels [d * from / to, (d + 1) * from / to),
// the ones at its ends in part. Weights are in units of 1/to of a source
// pixel and add up to `from` for each destination pixel.
struct Span {
    int first; // the first source pixel it covers
    std::vector<int> weights;
};

std::vector<Span> AreaSpans(int from, int to)
{
    std::vector<Span> spans(static_cast<std::size_t>(to));
    for (int d = 0; d < to; ++d) {
        long long start = static_cast<long long>(d) * from, end = start + from; // in 1/to source pixels
        spans[d].first = static_cast<int>(start / to);
        for (long long s = start / to; s * to < end; ++s)
            spans[d].weights.push_back(static_cast<int>(std::min(end, (s + 1) * to) - std::max(start, s * to)));
    }
    return spans;
}

// Where libpng's complaint and the encoded bytes go while it writes.
struct PngOutput {
    std::vector<std::uint8_t> *bytes;
    char message[256];
};

[[noreturn]] void PngFailed(png_structp png, png_const_charp message)
{
    auto *output = static_cast<PngOutput *>(png_get_error_ptr(png));
    std::snprintf(output->message, sizeof output->message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarned(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *output = static_cast<PngOutput *>(png_get_io_ptr(png));
    bool stored = true;
    try {
        output->bytes->insert(output->bytes->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

bool EncoderFailed(png_structp *writer, png_infop *info, const PngOutput &output, std::string *error)
{
    png_destroy_write_struct(writer, info);
    output.bytes->clear();
    *error = std::string("the PNG encoder failed: ") + output.message;
    return false;
}

// The compression of every picture: chosen by measuring the screens of the
// sample levels (see bench/picture_bench.cpp).
void SetCompression(png_structp writer)
{
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(writer, 6);
}

// Encodes the image. libpng leaves through longjmp on an error: nothing
// with a destructor is made in this function after the setjmp.
bool WritePng(const PngImage &image, std::vector<std::uint8_t> *png, std::string *error)
{
    png->clear();
    PngOutput output{png, "cannot start an image"};
    std::vector<png_color> palette;
    for (std::uint32_t colour : image.palette)
        palette.push_back({static_cast<png_byte>(colour >> 16), static_cast<png_byte>(colour >> 8),
                           static_cast<png_byte>(colour)});
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, PngFailed, PngWarned);
    png_infop info = writer == nullptr ? nullptr : png_create_info_struct(writer);
    if (writer == nullptr || info == nullptr) return EncoderFailed(&writer, &info, output, error);
    if (setjmp(png_jmpbuf(writer))) return EncoderFailed(&writer, &info, output, error);
    png_set_write_fn(writer, &output, PngWrite, PngFlush);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 image.bitDepth, image.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (image.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(writer, info, palette.data(), static_cast<int>(palette.size()));
    png_set_pHYs(writer, info, PIXELS_PER_METRE, PIXELS_PER_METRE, PNG_RESOLUTION_METER);
    SetCompression(writer);
    png_write_info(writer, info);
    png_write_image(writer, const_cast<png_bytepp>(image.rows.data()));
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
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

bool PicturePng(const CellPicture &picture, int scale, std::vector<std::uint8_t> *png, std::string *error)
{
    png->clear();
    if (!PictureIsWhole(picture, error)) return false;
    if (scale < 1 || scale > MAX_PNG_SCALE) {
        *error = "the scale must be 1 to " + std::to_string(MAX_PNG_SCALE) + ", not " + std::to_string(scale);
        return false;
    }
    std::vector<std::uint8_t> numbers = ColourNumbers(picture);
    int width = picture.columns * CELL_WIDTH, height = picture.rows * CELL_HEIGHT;
    PngImage image{width * scale, height * scale, PNG_COLOR_TYPE_PALETTE, VGA_BIT_DEPTH,
                   std::vector<std::uint32_t>(std::begin(VGA_COLOURS), std::end(VGA_COLOURS)), {}, {}};
    // Each row of cells' pixels is packed once, then named scale times.
    std::size_t rowBytes = PackedRowBytes(image.width, VGA_BIT_DEPTH);
    image.pixels.resize(rowBytes * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> wide(static_cast<std::size_t>(image.width));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = &numbers[static_cast<std::size_t>(y) * width];
        if (scale > 1) {
            for (int x = 0; x < image.width; ++x) wide[x] = row[x / scale];
            row = wide.data();
        }
        PackRow(row, image.width, VGA_BIT_DEPTH, &image.pixels[rowBytes * y]);
    }
    for (int y = 0; y < image.height; ++y) image.rows.push_back(&image.pixels[rowBytes * (y / scale)]);
    return WritePng(image, png, error);
}

bool PictureThumbnailPng(const CellPicture &picture, int width, int height, std::vector<std::uint8_t> *png,
                         std::string *error)
{
    png->clear();
    if (!PictureIsWhole(picture, error)) return false;
    int sourceWidth = picture.columns * CELL_WIDTH, sourceHeight = picture.rows * CELL_HEIGHT;
    if (width < 1 || height < 1 || width > sourceWidth || height > sourceHeight) {
        *error = "a thumbnail of " + std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) +
                 " pixels cannot be " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    std::vector<std::uint8_t> numbers = ColourNumbers(picture);
    std::vector<Span> across = AreaSpans(sourceWidth, width), down = AreaSpans(sourceHeight, height);
    std::uint64_t area = static_cast<std::uint64_t>(sourceWidth) * static_cast<std::uint64_t>(sourceHeight);
    std::vector<std::uint32_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (const Span &rows : down)
        for (const Span &columns : across) {
            std::uint64_t sum[3] = {0, 0, 0};
            for (int y = rows.first; y < rows.first + static_cast<int>(rows.weights.size()); ++y)
                for (int x = columns.first; x < columns.first + static_cast<int>(columns.weights.size()); ++x) {
                    std::uint64_t weight = static_cast<std::uint64_t>(rows.weights[y - rows.first]) *
                                           static_cast<std::uint64_t>(columns.weights[x - columns.first]);
                    std::uint32_t colour = VGA_COLOURS[numbers[static_cast<std::size_t>(y) * sourceWidth + x]];
                    sum[0] += weight * (colour >> 16);
                    sum[1] += weight * ((colour >> 8) & 0xFF);
                    sum[2] += weight * (colour & 0xFF);
                }
            std::uint32_t average = 0;
            for (std::uint64_t channel : sum)
                average = average << 8 | static_cast<std::uint32_t>((channel + area / 2) / area);
            rgb.push_back(average);
        }
    return WritePng(ColourImage(rgb, width, height), png, error);
}
