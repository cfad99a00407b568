// The PNG encoder checked by decoders that are not its own: libpng reads
// every file back (each filter alone and chosen row by row, at every
// palette depth and in RGB), zlib inflates the pixel data to show the
// filter each row was given.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "console/png/png_encoder.h"
#include "console/png/rgb_picture.h"

namespace {

// Feeds pictures to the encoder and checks the bytes it returns through libpng and zlib. A picture
// is built as rows of packed indices or RGB bytes, encoded, and decoded to plain RGB for
// comparison with the colours it was made from. Small helpers walk the chunks of the file and
// inflate the pixel data, to see what a decoder hides, such as the filter of each row. A
// PngPicture holds only pointers to its rows, so the tests keep the row buffers alive and unmoved
// until the encoding and the comparisons are done.
struct Decoded {
    int width = 0, height = 0;
    bool colourMapped = false;
    int colourCount = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded DecodeWithLibpng(const std::vector<std::uint8_t> &png)
{
    Decoded decoded;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // A failure here is recorded and the sizes stay 0, so the callers' checks on the size stop the
    // test before they index the pixels.
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << image.message;
        return decoded;
    }
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    // Format and colour count describe the file only until the format is set below to the one
    // wanted for output, so they are saved first.
    decoded.colourMapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    decoded.colourCount = static_cast<int>(image.colormap_entries);
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE works from the current format, so it must follow the change to RGB: three
    // bytes a pixel, whatever the file holds.
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    // The row stride 0 asks for rows without padding, which the callers rely on when they compute
    // pixel offsets.
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return decoded;
}

std::uint32_t Word(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    // PNG stores its numbers with the high byte first: 00 00 0E C4 is 3780. The bytes are widened
    // before the shift because a promoted int could overflow at 24 bits.
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// The file's chunks by type, their data joined (IDAT after IDAT).
std::string ChunkData(const std::vector<std::uint8_t> &png, const std::string &type)
{
    std::string data;
    // The first 8 bytes are the signature. A chunk has 12 bytes besides its data: length, type and
    // checksum, 4 each.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t length = Word(png, at);
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type)
            data.append(png.begin() + at + 8, png.begin() + at + 8 + length);
        // An IHDR at byte 8 with 13 data bytes takes 25 in all, so the next chunk starts at byte
        // 33.
        at += 12 + length;
    }
    return data;
}

// The filter byte of each row, from the inflated pixel data.
std::vector<int> RowFilters(const std::vector<std::uint8_t> &png, std::size_t rowBytes, int height)
{
    std::string idat = ChunkData(png, "IDAT");
    // Each row is stored as one filter byte followed by its packed pixels, hence rowBytes + 1.
    std::vector<std::uint8_t> raw((rowBytes + 1) * height);
    // On the way in this is the room in the buffer, on the way out the number of bytes written.
    // The check below needs them equal, so missing rows are noticed.
    uLongf length = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &length, reinterpret_cast<const Bytef *>(idat.data()), idat.size()), Z_OK);
    EXPECT_EQ(length, raw.size());
    std::vector<int> filters;
    for (int y = 0; y < height; ++y) filters.push_back(raw[(rowBytes + 1) * y]);
    return filters;
}

// Indices that make every filter differ from the others: runs, steps,
// noise, and rows that repeat the one before (the same row named twice).
std::vector<std::vector<std::uint8_t>> TestIndices(int width, int height, int bitDepth)
{
    std::vector<std::vector<std::uint8_t>> rows;
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    unsigned seed = 12345;
    int top = (1 << bitDepth) - 1;
    for (int y = 0; y < height; ++y) {
        // Rows 3, 8, 13 and so on repeat the row above. The first of them is row 3, so there is
        // already a row to copy.
        if (y % 5 == 3) {
            rows.push_back(rows.back());
            continue;
        }
        std::vector<std::uint8_t> row(width);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245 + 12345;
            // Rows take turns by y % 3: runs of four equal values, steps of constant size y, and
            // noise from the upper bits of the generator. In row 6 the first four pixels are 6 and
            // the next four 7.
            int value = y % 3 == 0 ? (x / 4 + y) : y % 3 == 1 ? x * y : static_cast<int>(seed >> 16);
            // top has bitDepth bits set, 15 for 4 bits, so each value is a valid index into a full
            // palette.
            row[x] = static_cast<std::uint8_t>(value & top);
        }
        rows.push_back(row);
    }
    return rows;
}

std::uint32_t ColourOf(int index)
{
    // The factor is odd, so palette indices up to 255 give different colours even after the cut to
    // 24 bits, and a wrong index shows as a wrong colour. Index 1 gives 0x412315.
    return static_cast<std::uint32_t>(index * 0x010305 + 0x402010) & 0xFFFFFF;
}

struct FilterCase {
    const char *name;
    // A set of allowed filters, one bit for each. A single bit forces that filter on every row,
    // several leave the choice to the encoder.
    unsigned filters;
};
constexpr FilterCase FILTER_CASES[] = {{"none", FilterBit(RowFilter::None)},
                                       {"sub", FilterBit(RowFilter::Sub)},
                                       {"up", FilterBit(RowFilter::Up)},
                                       {"average", FilterBit(RowFilter::Average)},
                                       {"Paeth", FilterBit(RowFilter::Paeth)},
                                       {"chosen row by row", ALL_ROW_FILTERS},
                                       {"none or up", FilterBit(RowFilter::None) | FilterBit(RowFilter::Up)}};

// Each filter alone gives every row that filter (the first row's
// neighbours above are zeros); a choice gives each row one of those
// allowed; and libpng reads back every pixel of every depth, also the
// last byte of a row that pixels fill only in part.
TEST(PngEncoder, EveryFilterAtEveryDepthReadsBackThroughLibpng)
{
    // With 37 pixels the last byte is only partly used at low depths: 1 bit needs 5 bytes, 2 bits
    // 10 and 4 bits 19.
    constexpr int WIDTH = 37, HEIGHT = 23;
    // The value 24 stands for RGB with 8 bits in each channel; the others are palette depths.
    for (int bitDepth : {1, 2, 4, 8, 24}) {
        bool palette = bitDepth != 24;
        std::vector<std::vector<std::uint8_t>> indices = TestIndices(WIDTH, HEIGHT, palette ? bitDepth : 8);
        std::vector<std::vector<std::uint8_t>> rows;
        for (const auto &row : indices) {
            std::vector<std::uint8_t> bytes;
            if (palette) {
                bytes.resize(PackedRowBytes(WIDTH, bitDepth));
                PackRow(row.data(), WIDTH, bitDepth, bytes.data());
            } else {
                // The channels are made unequal so that swapped ones are noticed: index 10 at x =
                // 2 gives 12, 22, 32.
                for (int x = 0; x < WIDTH; ++x)
                    for (int channel = 0; channel < 3; ++channel)
                        bytes.push_back(static_cast<std::uint8_t>(row[x] * (channel + 1) + x));
            }
            rows.push_back(bytes);
        }
        for (const FilterCase &filter : FILTER_CASES) {
            SCOPED_TRACE(std::to_string(bitDepth) + " bits, " + filter.name);
            PngPicture picture;
            picture.width = WIDTH;
            picture.height = HEIGHT;
            picture.palette = palette;
            picture.bitDepth = palette ? bitDepth : 8;
            if (palette)
                for (int index = 0; index < (1 << bitDepth); ++index) picture.colours.push_back(ColourOf(index));
            // The pointers are taken once rows is complete, since growing it could move the
            // buffers. Repeated rows name the same pointer twice, so the encoder meets one buffer
            // as both the current row and the one above.
            for (int y = 0; y < HEIGHT; ++y)
                picture.rows.push_back(y % 5 == 3 ? picture.rows.back() : rows[y].data());
            picture.filters = filter.filters;
            std::vector<std::uint8_t> png;
            std::string error;
            ASSERT_TRUE(EncodePng(picture, &png, &error)) << error;

            Decoded decoded = DecodeWithLibpng(png);
            ASSERT_EQ(decoded.width, WIDTH);
            ASSERT_EQ(decoded.height, HEIGHT);
            EXPECT_EQ(decoded.colourMapped, palette);
            // Byte 24 follows the signature (8), the chunk's length and type (8), and the width
            // and height (8).
            EXPECT_EQ(png[24], palette ? bitDepth : 8); // IHDR's bit depth
            EXPECT_EQ(png[25], palette ? 3 : 2);        // and colour type
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x) {
                    std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 3;
                    std::uint32_t shown = std::uint32_t{decoded.rgb[at]} << 16 | std::uint32_t{decoded.rgb[at + 1]} << 8 |
                                          decoded.rgb[at + 2];
                    const std::uint8_t *row = picture.rows[y];
                    // A repeated row is looked up in the indices of the row above, in step with
                    // the pointer shared there. For RGB the wanted colour comes straight from the
                    // bytes given to the encoder.
                    std::uint32_t wanted = palette ? ColourOf(indices[y % 5 == 3 ? y - 1 : y][x])
                                                   : std::uint32_t{row[3 * x]} << 16 |
                                                         std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
                    ASSERT_EQ(shown, wanted) << "pixel " << x << "," << y;
                }
            std::size_t rowBytes = palette ? PackedRowBytes(WIDTH, bitDepth) : WIDTH * 3;
            std::vector<int> used = RowFilters(png, rowBytes, HEIGHT);
            // The filter number read from the file picks the bit to look for in the allowed set.
            // With one bit set this demands exactly that filter.
            for (int y = 0; y < HEIGHT; ++y) EXPECT_NE(filter.filters & (1u << used[y]), 0u) << "row " << y;
            if (filter.filters == ALL_ROW_FILTERS) { // the noise rows and the smooth ones differ
                EXPECT_GT(std::set<int>(used.begin(), used.end()).size(), 1u);
            }
        }
    }
}

// The resolution is a pHYs chunk only when asked for; every level makes
// the same pixels (a higher one no larger file on a picture that repeats).
TEST(PngEncoder, ResolutionAndLevelsKeepThePixels)
{
    // At 4 bits a pixel, 180 pixels fill exactly 90 bytes.
    std::vector<std::uint8_t> row(90), other(90);
    for (std::size_t x = 0; x < row.size(); ++x) {
        // Multiplying by 0x11 puts the same index in both halves of the byte: x = 9 gives 2 * 0x11
        // = 0x22, two pixels of index 2.
        row[x] = static_cast<std::uint8_t>(x % 7 * 0x11);
        other[x] = static_cast<std::uint8_t>(x * 37);
    }
    PngPicture picture;
    picture.width = 180;
    picture.height = 64;
    picture.bitDepth = 4;
    picture.colours.assign(16, 0);
    for (int index = 0; index < 16; ++index) picture.colours[index] = ColourOf(index);
    // Each third row, beginning with row 0, is the irregular one; the others are alike, so the
    // picture repeats and leaves the compressor something to find.
    for (int y = 0; y < picture.height; ++y) picture.rows.push_back(y % 3 ? row.data() : other.data());
    std::vector<std::uint8_t> first, png;
    std::string error;
    ASSERT_TRUE(EncodePng(picture, &first, &error)) << error;
    EXPECT_EQ(ChunkData(first, "pHYs"), "");
    // The picture encoded with the default level and no resolution is the reference for all levels
    // below.
    Decoded wanted = DecodeWithLibpng(first);
    std::size_t lowest = 0, highest = 0;
    for (int level = 1; level <= 12; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        picture.level = level;
        picture.pixelsPerMetre = 3780;
        ASSERT_TRUE(EncodePng(picture, &png, &error)) << error;
        EXPECT_EQ(DecodeWithLibpng(png).rgb, wanted.rgb);
        // 3780 is 0x0EC4, stored once for each axis, and the final 1 names the metre as the unit.
        // The length 9 is given because the data contains zero bytes, which would otherwise end
        // the string early.
        EXPECT_EQ(ChunkData(png, "pHYs"), std::string("\0\0\x0E\xC4\0\0\x0E\xC4\x01", 9));
        if (level == 1) lowest = png.size();
        if (level == 12) highest = png.size();
    }
    // Only the two ends are compared; a level in between may give a larger file than its neighbour
    // without failing the test.
    EXPECT_LE(highest, lowest);
}

// What no PNG holds is refused with a message and no bytes (of an earlier
// file either).
TEST(PngEncoder, RefusesWhatNoPngHolds)
{
    std::vector<std::uint8_t> row(64, 0);
    // Each case gets a new picture, so one spoiled field cannot carry over into the next case. The
    // row pointers all lead to the one buffer above, which must outlive them.
    auto valid = [&] {
        PngPicture picture;
        picture.width = 16;
        picture.height = 2;
        picture.bitDepth = 4;
        picture.colours.assign(16, 0);
        picture.rows = {row.data(), row.data()};
        return picture;
    };
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(PngPicture *);
        const char *message;
    };
    // Each case spoils one field. The null row has the right number of rows, so its message reads
    // "2 rows for 2" and the refusal is due to the pointer alone. Seventeen colours are one more
    // than 4 bits can index.
    const Case cases[] = {
        {"no width", [](PngPicture *p) { p->width = 0; }, "cannot be 0x2 pixels"},
        {"negative height", [](PngPicture *p) { p->height = -1; }, "cannot be 16x-1 pixels"},
        {"a row missing", [](PngPicture *p) { p->rows.pop_back(); }, "1 rows for 2"},
        {"a null row", [](PngPicture *p) { p->rows[1] = nullptr; }, "2 rows for 2"},
        {"3 bits", [](PngPicture *p) { p->bitDepth = 3; }, "cannot have 3 bits"},
        {"17 colours in 4 bits", [](PngPicture *p) { p->colours.push_back(0); }, "17 colours are no palette of 4"},
        {"no colours", [](PngPicture *p) { p->colours.clear(); }, "0 colours"},
        {"no filter", [](PngPicture *p) { p->filters = 0; }, "no row filter"},
        {"level 0", [](PngPicture *p) { p->level = 0; }, "must be 1 to 12, not 0"},
        {"level 13", [](PngPicture *p) { p->level = 13; }, "must be 1 to 12, not 13"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        PngPicture picture = valid();
        std::vector<std::uint8_t> png;
        std::string error;
        // The unspoiled picture must encode first. That shows the refusal below comes from the
        // spoiled field, and it leaves bytes in png that the refusal has to clear.
        ASSERT_TRUE(EncodePng(picture, &png, &error)) << error;
        test.spoil(&picture);
        EXPECT_FALSE(EncodePng(picture, &png, &error));
        EXPECT_TRUE(png.empty());
        EXPECT_NE(error.find("the PNG encoder failed: "), std::string::npos) << error;
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
}

// An RGB image becomes a palette of its colours in order, of the fewest
// bits, or stays RGB past 256 colours; either reads back as the image.
TEST(RgbPicture, FewestBitsThatHoldTheColours)
{
    constexpr int WIDTH = 29, HEIGHT = 11;
    // The pairs sit on both sides of each limit. PNG palettes have 1, 2, 4 or 8 bits, so 5 colours
    // need 4 bits and 17 need 8. Depth 0 marks the case that stays RGB.
    for (auto [colours, depth] : {std::pair{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8},
                                  {257, 0}}) {
        SCOPED_TRACE(std::to_string(colours) + " colours");
        // 29 pixels take 87 bytes, so rows start 92 bytes apart. The 5 bytes between them are
        // 0xEE, and reading them as pixels would spoil the colour count or the picture.
        std::size_t stride = WIDTH * 3 + 5; // rows with bytes between them
        std::vector<std::uint8_t> rgb(stride * HEIGHT, 0xEE);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                // Every colour appears (the image has more pixels than 257),
                // not in their order.
                std::uint32_t colour = 0xC00000 - static_cast<std::uint32_t>((y * WIDTH + x) % colours) * 0x0107;
                for (int channel = 0; channel < 3; ++channel)
                    rgb[stride * y + 3 * x + channel] = static_cast<std::uint8_t>(colour >> (16 - 8 * channel));
            }
        // Kept outside the call because the picture holds pointers to its rows and not the bytes;
        // the buffer has to last until the encoding is done.
        std::vector<std::uint8_t> pixels, png;
        PngPicture picture = RgbPicture(rgb.data(), stride, WIDTH, HEIGHT, &pixels);
        EXPECT_EQ(picture.palette, depth != 0);
        if (depth != 0) {
            EXPECT_EQ(picture.bitDepth, depth);
            EXPECT_TRUE(std::is_sorted(picture.colours.begin(), picture.colours.end()));
        }
        std::string error;
        ASSERT_TRUE(EncodePng(picture, &png, &error)) << error;
        Decoded decoded = DecodeWithLibpng(png);
        ASSERT_EQ(decoded.rgb.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 3));
        // Rows are compared one at a time because the source has 92 bytes from row to row and the
        // decoded image 87.
        for (int y = 0; y < HEIGHT; ++y)
            ASSERT_TRUE(std::equal(rgb.begin() + stride * y, rgb.begin() + stride * y + WIDTH * 3,
                                   decoded.rgb.begin() + WIDTH * 3 * y))
                << "row " << y;
    }
}

TEST(ZlibCompress, InflatesBackThroughZlib)
{
    std::vector<std::uint8_t> bytes(100000);
    // In each 251 bytes the first 100 are zeros and the rest are the low byte of i * i, as 68 for
    // i = 110. The long runs make sure there is something to compress.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 < 100 ? 0 : i * i);
    for (int level : {1, 7, 12}) {
        std::vector<std::uint8_t> packed = ZlibCompress(bytes.data(), bytes.size(), level);
        ASSERT_FALSE(packed.empty());
        EXPECT_LT(packed.size(), bytes.size());
        std::vector<std::uint8_t> back(bytes.size());
        // uncompress reads this as the room available and fails if the data needs more, so a
        // stream that inflates to too many bytes is caught here.
        uLongf length = back.size();
        ASSERT_EQ(uncompress(back.data(), &length, packed.data(), packed.size()), Z_OK);
        EXPECT_EQ(back, bytes);
    }
}

} // namespace
