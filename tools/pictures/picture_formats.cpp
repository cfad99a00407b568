#include "tools/pictures/picture_formats.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <iterator>
#include <new>
#include <png.h>

#include "console/cp437.h"
#include "console/vga/vga_raster.h"
#include "console/vga/vga_scale.h"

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
    if (bitDepth == 4) { // every export: two pixels a byte
        int x = 0;
        for (; x + 1 < width; x += 2) *packed++ = static_cast<std::uint8_t>(indices[x] << 4 | indices[x + 1]);
        if (x < width) *packed = static_cast<std::uint8_t>(indices[x] << 4);
        return;
    }
    int perByte = 8 / bitDepth;
    for (int x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        for (int i = 0; i < perByte; ++i) byte = byte << bitDepth | (x + i < width ? indices[x + i] : 0u);
        *packed++ = static_cast<std::uint8_t>(byte);
    }
}

// A picture file's content: for a palette image its colours (0xRRGGBB),
// and each row of pixels, packed in the bit depth; rows that repeat may be
// one row named again.
struct PngImage {
    int width;
    int height;
    int colourType; // PNG_COLOR_TYPE_PALETTE or PNG_COLOR_TYPE_RGB
    int bitDepth;
    std::vector<std::uint32_t> palette;
    std::vector<const std::uint8_t *> rows;
};

// The memory an exporting thread draws and packs in, kept from one picture
// to the next: fresh pages for every picture cost more than drawing it.
struct ExportScratch {
    std::vector<std::uint8_t> band;   // a row of cells as colour numbers
    std::vector<std::uint8_t> wide;   // a pixel row enlarged
    std::vector<std::uint8_t> pixels; // the packed rows
};
thread_local ExportScratch exportScratch;

// Every channel of the 16 colours is a level 0 to 3 times 85, so a
// thumbnail sums levels, the three channels of a pixel in one word of
// fields of LEVEL_SUM_BITS bits: a field's sum is at most 3 x the picture's
// area (its weights add up to the area), which bounds the picture.
constexpr std::uint32_t VGA_LEVEL_STEP = 0x55;
constexpr int LEVEL_SUM_BITS = 21;

// The same for thumbnails.
struct ThumbnailScratch {
    std::vector<std::uint8_t> band;     // a row of cells as colour numbers
    std::vector<std::uint64_t> rowSums; // a source row's levels summed across each thumbnail column
    std::vector<std::uint64_t> sums;    // the thumbnail's pixels' levels summed
};
thread_local ThumbnailScratch thumbnailScratch;

// The pixels of an area-filtered image: the RGB colours it holds as a
// palette of the fewest bits when there are at most 256, else as 8-bit RGB.
PngImage ColourImage(const std::vector<std::uint32_t> &rgb, int width, int height, std::vector<std::uint8_t> *pixels)
{
    // The colours, sorted, until they are more than a palette holds.
    std::vector<std::uint32_t> palette;
    for (std::size_t i = 0; i < rgb.size() && palette.size() <= 256; ++i) {
        if (i > 0 && rgb[i] == rgb[i - 1]) continue;
        auto place = std::lower_bound(palette.begin(), palette.end(), rgb[i]);
        if (place == palette.end() || *place != rgb[i]) palette.insert(place, rgb[i]);
    }
    PngImage image{width, height, PNG_COLOR_TYPE_RGB, 8, {}, {}};
    std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (palette.size() <= 256) {
        image.colourType = PNG_COLOR_TYPE_PALETTE;
        image.bitDepth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
        rowBytes = PackedRowBytes(width, image.bitDepth);
    }
    pixels->resize(rowBytes * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
    std::uint8_t index = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = pixels->data() + rowBytes * y;
        image.rows.push_back(row);
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = rgb[static_cast<std::size_t>(y) * width + x];
            if (image.colourType == PNG_COLOR_TYPE_RGB) {
                row[3 * x] = static_cast<std::uint8_t>(colour >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(colour);
            } else {
                if (x == 0 || colour != rgb[static_cast<std::size_t>(y) * width + x - 1])
                    index = static_cast<std::uint8_t>(std::lower_bound(palette.begin(), palette.end(), colour) -
                                                      palette.begin());
                indices[x] = index;
            }
        }
        if (image.colourType == PNG_COLOR_TYPE_PALETTE) PackRow(indices.data(), width, image.bitDepth, row);
    }
    if (image.colourType == PNG_COLOR_TYPE_PALETTE) image.palette = palette;
    return image;
}

// The memory libpng and zlib take for one picture after another on this
// thread: blocks that one picture frees are handed to the next that asks for
// the same size, so that zlib's window and tables are not fresh pages for
// every picture (which cost a sixth of the time of an export).
struct BlockCache {
    static constexpr int SIZE = 32;
    int count = 0;
    void *blocks[SIZE]; // each starts with its size, in a header of HEADER bytes
    ~BlockCache()
    {
        while (count > 0) std::free(blocks[--count]);
    }
};
thread_local BlockCache blockCache;
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

png_voidp PngAllocate(png_structp, png_alloc_size_t size)
{
    BlockCache &cache = blockCache;
    void *block = nullptr;
    for (int i = 0; i < cache.count && block == nullptr; ++i)
        if (*static_cast<std::size_t *>(cache.blocks[i]) == size) {
            block = cache.blocks[i];
            cache.blocks[i] = cache.blocks[--cache.count];
        }
    if (block == nullptr) {
        block = std::malloc(size + BLOCK_HEADER);
        if (block == nullptr) return nullptr;
        *static_cast<std::size_t *>(block) = size;
    }
    return static_cast<char *>(block) + BLOCK_HEADER;
}

void PngRelease(png_structp, png_voidp pointer)
{
    if (pointer == nullptr) return;
    BlockCache &cache = blockCache;
    void *block = static_cast<char *>(pointer) - BLOCK_HEADER;
    if (cache.count < BlockCache::SIZE) cache.blocks[cache.count++] = block;
    else std::free(block);
}

// numerator / divisor rounded down, through the divisor's inverse (an
// integer division for every channel of every pixel was most of a
// thumbnail's time), corrected to the exact quotient.
std::uint64_t Quotient(std::uint64_t numerator, std::uint64_t divisor, double inverse)
{
    auto quotient = static_cast<std::uint64_t>(static_cast<double>(numerator) * inverse);
    while (quotient > 0 && quotient * divisor > numerator) --quotient;
    while ((quotient + 1) * divisor <= numerator) ++quotient;
    return quotient;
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

// The compression of every picture, measured on the screens of the sample
// levels: no row filter compresses them best (sub, up, Paeth and libpng's
// choice row by row make the files 7 to 20% larger, and take longer), and
// zlib's level 6 is the balance (level 5 makes them 13% larger, level 7 2%
// smaller in a quarter more time, level 9 12% smaller in four times the
// time).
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
    png_structp writer = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &output, PngFailed, PngWarned, nullptr,
                                                   PngAllocate, PngRelease);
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
    int width = picture.columns * CELL_WIDTH, height = picture.rows * CELL_HEIGHT;
    PngImage image{width * scale, height * scale, PNG_COLOR_TYPE_PALETTE, VGA_BIT_DEPTH,
                   std::vector<std::uint32_t>(std::begin(VGA_COLOURS), std::end(VGA_COLOURS)), {}};
    // A row of cells at a time is drawn, each pixel row of it packed once
    // and named scale times.
    ExportScratch &scratch = exportScratch;
    std::size_t rowBytes = PackedRowBytes(image.width, VGA_BIT_DEPTH);
    scratch.band.resize(static_cast<std::size_t>(width) * CELL_HEIGHT);
    scratch.wide.resize(static_cast<std::size_t>(image.width));
    scratch.pixels.resize(rowBytes * static_cast<std::size_t>(height));
    for (int row = 0; row < picture.rows; ++row) {
        RasterColourNumbers(picture.cells.data() + static_cast<std::size_t>(row) * picture.columns, picture.columns, 1, true,
                            scratch.band.data());
        for (int line = 0; line < CELL_HEIGHT; ++line) {
            const std::uint8_t *numbers = scratch.band.data() + static_cast<std::size_t>(line) * width;
            if (scale > 1) {
                for (int x = 0; x < image.width; ++x) scratch.wide[x] = numbers[x / scale];
                numbers = scratch.wide.data();
            }
            PackRow(numbers, image.width, VGA_BIT_DEPTH, scratch.pixels.data() + rowBytes * (row * CELL_HEIGHT + line));
        }
    }
    for (int y = 0; y < image.height; ++y) image.rows.push_back(scratch.pixels.data() + rowBytes * (y / scale));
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
    std::uint64_t area = static_cast<std::uint64_t>(sourceWidth) * static_cast<std::uint64_t>(sourceHeight);
    if (3 * area >= std::uint64_t{1} << LEVEL_SUM_BITS) {
        *error = "a picture of " + std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) +
                 " pixels is too large for a thumbnail";
        return false;
    }
    // Each source row is summed across the thumbnail's columns, then added
    // into the thumbnail rows it falls in, a row of cells drawn at a time.
    // The sums are of channel levels, three to a word (see LEVEL_SUM_BITS).
    AreaSpans across = SpansOf(sourceWidth, width), down = SpansOf(sourceHeight, height);
    std::vector<std::vector<std::pair<int, std::uint64_t>>> intoRows(static_cast<std::size_t>(sourceHeight)); // row, weight
    for (int y = 0; y < height; ++y)
        for (std::size_t i = down.start[y]; i < down.start[y + 1]; ++i)
            intoRows[down.first[y] + (i - down.start[y])].push_back({y, down.weights[i]});
    std::uint64_t levels[16];
    for (int colour = 0; colour < 16; ++colour) {
        std::uint32_t rgb = VGA_COLOURS[colour];
        levels[colour] = std::uint64_t{(rgb >> 16) / VGA_LEVEL_STEP} << (2 * LEVEL_SUM_BITS) |
                         std::uint64_t{((rgb >> 8) & 0xFF) / VGA_LEVEL_STEP} << LEVEL_SUM_BITS |
                         ((rgb & 0xFF) / VGA_LEVEL_STEP);
    }
    ThumbnailScratch &scratch = thumbnailScratch;
    scratch.band.resize(static_cast<std::size_t>(sourceWidth) * CELL_HEIGHT);
    scratch.rowSums.resize(static_cast<std::size_t>(width));
    scratch.sums.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int row = 0; row < picture.rows; ++row) {
        RasterColourNumbers(picture.cells.data() + static_cast<std::size_t>(row) * picture.columns, picture.columns, 1, true,
                            scratch.band.data());
        for (int line = 0; line < CELL_HEIGHT; ++line) {
            const std::uint8_t *numbers = scratch.band.data() + static_cast<std::size_t>(line) * sourceWidth;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t *source = numbers + across.first[x];
                std::uint64_t sum = 0;
                for (std::size_t i = across.start[x]; i < across.start[x + 1]; ++i) sum += across.weights[i] * levels[*source++];
                scratch.rowSums[x] = sum;
            }
            for (auto [y, weight] : intoRows[row * CELL_HEIGHT + line]) {
                std::uint64_t *sums = scratch.sums.data() + static_cast<std::size_t>(width) * y;
                for (int x = 0; x < width; ++x) sums[x] += weight * scratch.rowSums[x];
            }
        }
    }
    // The weights of each sum add up to the picture's area: a channel is
    // its level sum x 85 / area, rounded to nearest. Most pixels repeat
    // the sum of the pixel before them.
    double inverse = 1.0 / static_cast<double>(area);
    std::vector<std::uint32_t> rgb(scratch.sums.size());
    std::uint64_t previous = ~std::uint64_t{0};
    std::uint32_t average = 0;
    for (std::size_t pixel = 0; pixel < rgb.size(); ++pixel) {
        std::uint64_t sum = scratch.sums[pixel];
        if (sum != previous) {
            previous = sum;
            average = 0;
            for (int channel = 2; channel >= 0; --channel) {
                std::uint64_t level = (sum >> (channel * LEVEL_SUM_BITS)) & ((std::uint64_t{1} << LEVEL_SUM_BITS) - 1);
                average = average << 8 |
                          static_cast<std::uint32_t>(Quotient(level * VGA_LEVEL_STEP + area / 2, area, inverse));
            }
        }
        rgb[pixel] = average;
    }
    std::vector<std::uint8_t> pixels;
    return WritePng(ColourImage(rgb, width, height, &pixels), png, error);
}
