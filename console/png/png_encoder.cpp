/*
 * Turns rows of pixels into a complete PNG in memory. The picture is checked first, then every row
 * is filtered into one buffer, and the chunks are appended to the caller's vector in the order the
 * format demands, with all compressed rows in a single IDAT. Compressors and row buffers belong to
 * the thread and are reused by its later calls. A refused picture leaves the vector empty and the
 * reason in the error string.
 */
#include "console/png/png_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <libdeflate.h>
#include <new>

namespace {

constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int MAX_LEVEL = 12;
// PNG keeps its four-byte sizes below 2^31, although they are stored unsigned.
constexpr std::uint32_t MAX_DIMENSION = 0x7FFFFFFF;

// What a thread keeps from one picture to the next: a compressor for each
// level asked for (making one costs more than deflating a small picture)
// and the filtered rows.
struct EncoderScratch {
    // Indexed by level, so slot 0 stays null; null elsewhere means that the level has not been
    // made yet.
    libdeflate_compressor *compressors[MAX_LEVEL + 1] = {};
    std::vector<std::uint8_t> filtered; // each row: its filter byte, then the row filtered
    std::vector<std::uint8_t> trial;    // a row filtered another way, while the filters are tried
    ~EncoderScratch()
    {
        // Slots never filled are still null, which libdeflate accepts here.
        for (libdeflate_compressor *compressor : compressors) libdeflate_free_compressor(compressor);
    }
};
// A libdeflate compressor can serve only one thread at a time, so a copy shared by threads would
// need a lock.
thread_local EncoderScratch encoderScratch;

// The level indexes the array unchecked, so callers bring it within 1 to MAX_LEVEL first:
// EncodePng through Unfit, ZlibCompress by clamping. A failed allocation returns null and leaves
// the slot null, so the next call tries again. The scratch keeps ownership; callers must not free
// the result.
libdeflate_compressor *Compressor(int level)
{
    libdeflate_compressor *&compressor = encoderScratch.compressors[level];
    if (compressor == nullptr) compressor = libdeflate_alloc_compressor(level);
    return compressor;
}

// PNG numbers are big-endian whatever the machine: 0x01020304 is written as 01 02 03 04.
void PutWord(std::uint8_t *at, std::uint32_t word)
{
    at[0] = static_cast<std::uint8_t>(word >> 24);
    at[1] = static_cast<std::uint8_t>(word >> 16);
    at[2] = static_cast<std::uint8_t>(word >> 8);
    at[3] = static_cast<std::uint8_t>(word);
}

// A chunk of length bytes of data, which are already in place after the
// room left for its length and type at start.
void CloseChunk(std::vector<std::uint8_t> *png, std::size_t start, const char *type, std::size_t length)
{
    std::uint8_t *chunk = png->data() + start;
    PutWord(chunk, static_cast<std::uint32_t>(length));
    std::copy(type, type + 4, chunk + 4);
    // The checksum covers the type and the data but not the length field, hence length + 4 bytes
    // from the type on.
    std::uint32_t crc = libdeflate_crc32(0, chunk + 4, length + 4);
    // For IDAT this also drops what the compressor left unused of its room. The resize may move
    // the buffer, so chunk is stale from here on and the address is taken anew.
    png->resize(start + 8 + length + 4);
    PutWord(png->data() + start + 8 + length, crc);
}

// The data must lie outside png, whose buffer may move in the resize. With length 0 data may be
// null, as for IEND.
void AddChunk(std::vector<std::uint8_t> *png, const char *type, const std::uint8_t *data, std::size_t length)
{
    std::size_t start = png->size();
    png->resize(start + 8 + length);
    std::copy(data, data + length, png->data() + start + 8);
    CloseChunk(png, start, type, length);
}

// Predicts a byte by whichever neighbour is nearest to left + above - aboveLeft. Left 10, above 20
// and aboveLeft 12 give the estimate 18 and distances 8, 2 and 6, so above is returned. Ties go to
// left, then above; a decoder repeats this choice, so the order must not change.
std::uint8_t Paeth(int left, int above, int aboveLeft)
{
    int estimate = left + above - aboveLeft;
    int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above),
        toAboveLeft = std::abs(estimate - aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
}

// The row filtered, its bytes in out; prior is the row above, or null for
// the first (whose row above is all zeros). step is the bytes of a pixel,
// at least 1.
void FilterRow(RowFilter filter, const std::uint8_t *row, const std::uint8_t *prior, std::size_t bytes,
               std::size_t step, std::uint8_t *out)
{
    // Neighbours left of the first pixel count as zero. The lambdas yield int, so differences are
    // taken in full and wrap only in the cast: 5 - 10 is stored as 251.
    auto left = [&](std::size_t i) { return i >= step ? row[i - step] : 0; };
    auto above = [&](std::size_t i) { return prior != nullptr ? prior[i] : 0; };
    auto aboveLeft = [&](std::size_t i) { return prior != nullptr && i >= step ? prior[i - step] : 0; };
    switch (filter) {
    case RowFilter::None:
        std::copy(row, row + bytes, out);
        return;
    case RowFilter::Sub:
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - left(i));
        return;
    case RowFilter::Up:
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above(i));
        return;
    case RowFilter::Average:
        // The sum is an int and does not wrap before halving: 200 and 100 average to 150.
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (left(i) + above(i)) / 2);
        return;
    case RowFilter::Paeth:
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - Paeth(left(i), above(i), aboveLeft(i)));
        return;
    }
}

// The bytes as signed numbers, their sizes added up.
std::size_t SignedSum(const std::uint8_t *bytes, std::size_t length)
{
    std::size_t sum = 0;
    // 250 stands for -6 and counts 6. Rows with a small sum tend to deflate better, which makes
    // this a cheap measure for comparing filters.
    for (std::size_t i = 0; i < length; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

// Every row, each after its filter byte, into filtered.
void FilterRows(const PngPicture &picture, std::size_t rowBytes, std::size_t step, std::vector<std::uint8_t> *filtered)
{
    filtered->resize((rowBytes + 1) * static_cast<std::size_t>(picture.height));
    unsigned filters = picture.filters & ALL_ROW_FILTERS;
    // Clearing the lowest set bit leaves zero when a single filter is allowed. An empty set would
    // pass too and the search below would find no match, so Unfit must have refused it.
    bool one = (filters & (filters - 1)) == 0;
    std::vector<std::uint8_t> &trial = encoderScratch.trial;
    if (!one) trial.resize(rowBytes);
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t *out = filtered->data() + (rowBytes + 1) * static_cast<std::size_t>(y);
        // Filters predict from the unfiltered row above, so prior comes from the picture and not
        // from the filtered buffer.
        const std::uint8_t *row = picture.rows[y], *prior = y > 0 ? picture.rows[y - 1] : nullptr;
        RowFilter chosen = RowFilter::None;
        if (one) {
            while (FilterBit(chosen) != filters) chosen = static_cast<RowFilter>(static_cast<int>(chosen) + 1);
        } else {
            std::size_t best = 0;
            bool found = false;
            for (int f = 0; f <= static_cast<int>(RowFilter::Paeth); ++f) {
                auto filter = static_cast<RowFilter>(f);
                if ((filters & FilterBit(filter)) == 0) continue;
                FilterRow(filter, row, prior, rowBytes, step, trial.data());
                std::size_t sum = SignedSum(trial.data(), rowBytes);
                // The comparison is strict, so among equal sums the filter with the lowest number
                // stays.
                if (!found || sum < best) {
                    found = true;
                    best = sum;
                    chosen = filter;
                    // The best row so far is kept in its final place, because the next trial
                    // overwrites the buffer.
                    std::copy(trial.begin(), trial.end(), out + 1);
                }
            }
            // The enumerator's value itself goes into the file, so RowFilter must keep PNG's
            // filter numbers.
            out[0] = static_cast<std::uint8_t>(chosen);
            continue;
        }
        out[0] = static_cast<std::uint8_t>(chosen);
        FilterRow(chosen, row, prior, rowBytes, step, out + 1);
    }
}

bool Refuse(std::vector<std::uint8_t> *png, std::string *error, const std::string &why)
{
    // Drops whatever chunks were already written, so that no partial PNG is left with the caller.
    png->clear();
    *error = "the PNG encoder failed: " + why;
    return false;
}

// Why no PNG holds the picture, or empty.
std::string Unfit(const PngPicture &picture)
{
    if (picture.width < 1 || picture.height < 1 || static_cast<std::uint32_t>(picture.width) > MAX_DIMENSION ||
        static_cast<std::uint32_t>(picture.height) > MAX_DIMENSION)
        return "a PNG cannot be " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " pixels";
    // FilterRows reads one row for each line of the height without checking, so the count must
    // match and no pointer may be null.
    if (picture.rows.size() != static_cast<std::size_t>(picture.height) ||
        std::count(picture.rows.begin(), picture.rows.end(), nullptr) > 0)
        return "the picture has " + std::to_string(picture.rows.size()) + " rows for " + std::to_string(picture.height);
    if (picture.palette) {
        int depth = picture.bitDepth;
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
            return "a palette picture cannot have " + std::to_string(depth) + " bits a pixel";
        // A palette may be smaller than the depth allows but not larger: 4 bits take 1 to 16
        // colours.
        if (picture.colours.empty() || picture.colours.size() > (std::size_t{1} << depth))
            return std::to_string(picture.colours.size()) + " colours are no palette of " + std::to_string(depth) +
                   " bits";
    }
    if ((picture.filters & ALL_ROW_FILTERS) == 0) return "the picture allows no row filter";
    if (picture.level < 1 || picture.level > MAX_LEVEL)
        return "the compression level must be 1 to " + std::to_string(MAX_LEVEL) + ", not " +
               std::to_string(picture.level);
    return {};
}

// Expects a picture that Unfit has passed. It may throw std::bad_alloc, which EncodePng turns into
// a refusal.
bool Encode(const PngPicture &picture, std::vector<std::uint8_t> *png, std::string *error)
{
    std::size_t rowBytes = picture.palette ? PackedRowBytes(picture.width, picture.bitDepth)
                                           : static_cast<std::size_t>(picture.width) * 3;
    // Filters work on whole bytes, so packed palette pixels use a step of 1 even when several
    // share a byte.
    std::size_t step = picture.palette ? 1 : 3;
    // Dividing the largest size by the height tests (rowBytes + 1) * height without overflowing;
    // the height is at least 1 here.
    if (rowBytes + 1 > static_cast<std::size_t>(-1) / static_cast<std::size_t>(picture.height))
        return Refuse(png, error, "the picture is too large for this computer's memory");
    libdeflate_compressor *compressor = Compressor(picture.level);
    if (compressor == nullptr) return Refuse(png, error, "out of memory");
    std::vector<std::uint8_t> &filtered = encoderScratch.filtered;
    FilterRows(picture, rowBytes, step, &filtered);

    png->assign(std::begin(SIGNATURE), std::end(SIGNATURE));
    std::uint8_t header[13];
    PutWord(header, static_cast<std::uint32_t>(picture.width));
    PutWord(header + 4, static_cast<std::uint32_t>(picture.height));
    // The depth is per sample: 8 for true colour means 24 bits a pixel.
    header[8] = static_cast<std::uint8_t>(picture.palette ? picture.bitDepth : 8);
    header[9] = picture.palette ? 3 : 2; // the colour type
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, not interlaced
    AddChunk(png, "IHDR", header, sizeof header);
    if (picture.palette) {
        std::vector<std::uint8_t> colours;
        // Each colour is split from the high byte down: 0xFF8000 becomes FF 80 00, read as red,
        // green, blue.
        for (std::uint32_t colour : picture.colours)
            colours.insert(colours.end(), {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                           static_cast<std::uint8_t>(colour)});
        AddChunk(png, "PLTE", colours.data(), colours.size());
    }
    // Zero means no resolution is stated. PLTE and pHYs must both come before IDAT.
    if (picture.pixelsPerMetre != 0) {
        std::uint8_t resolution[9];
        PutWord(resolution, picture.pixelsPerMetre);
        PutWord(resolution + 4, picture.pixelsPerMetre);
        resolution[8] = 1; // the unit is the metre
        AddChunk(png, "pHYs", resolution, sizeof resolution);
    }
    std::size_t start = png->size();
    std::size_t bound = libdeflate_zlib_compress_bound(compressor, filtered.size());
    // The rows are compressed straight into the PNG, 8 bytes past start, where CloseChunk then
    // fills in the length and type. This saves a second buffer and a copy.
    png->resize(start + 8 + bound);
    std::size_t length = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), png->data() + start + 8, bound);
    // libdeflate returns 0 when the output does not fit its room; the upper limit is PNG's own for
    // a chunk length.
    if (length == 0 || length > 0x7FFFFFFF) return Refuse(png, error, "the picture does not fit in one PNG chunk");
    CloseChunk(png, start, "IDAT", length);
    AddChunk(png, "IEND", nullptr, 0);
    return true;
}

} // namespace

std::size_t PackedRowBytes(int width, int bitDepth)
{
    // Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits and take 3 bytes. Widening before
    // the multiplication keeps a large width from overflowing int.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitDepth) + 7) / 8;
}

// Packs the leftmost pixel into the highest bits. The output needs PackedRowBytes(width, bitDepth)
// bytes, and each index must be below 1 << bitDepth, or its extra bits can spill into a
// neighbouring pixel.
void PackRow(const std::uint8_t *indices, int width, int bitDepth, std::uint8_t *packed)
{
    if (bitDepth == 8) {
        std::copy(indices, indices + width, packed);
        return;
    }
    if (bitDepth == 4) { // the VGA pictures: two pixels a byte
        int x = 0;
        // Indices 3 and 10 become 0x3A.
        for (; x + 1 < width; x += 2) *packed++ = static_cast<std::uint8_t>(indices[x] << 4 | indices[x + 1]);
        // An odd width leaves one pixel, which takes the high half; the low half is zero.
        if (x < width) *packed = static_cast<std::uint8_t>(indices[x] << 4);
        return;
    }
    int perByte = 8 / bitDepth;
    for (int x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        // Places past the end of the row are shifted in as zeros: at 1 bit, the five pixels 1 0 1
        // 1 0 give 0xB0.
        for (int i = 0; i < perByte; ++i) byte = byte << bitDepth | (x + i < width ? indices[x + i] : 0u);
        *packed++ = static_cast<std::uint8_t>(byte);
    }
}

bool EncodePng(const PngPicture &picture, std::vector<std::uint8_t> *png, std::string *error)
{
    std::string unfit = Unfit(picture);
    if (!unfit.empty()) return Refuse(png, error, unfit);
    try {
        return Encode(picture, png, error);
    } catch (const std::bad_alloc &) {
        return Refuse(png, error, "out of memory");
    }
}

// Unlike EncodePng, this clamps a level out of range (0 becomes 1, 20 becomes 12). An empty result
// means memory ran out, since even empty input gives a zlib header and checksum.
std::vector<std::uint8_t> ZlibCompress(const std::uint8_t *bytes, std::size_t length, int level)
{
    libdeflate_compressor *compressor = Compressor(std::clamp(level, 1, MAX_LEVEL));
    if (compressor == nullptr) return {};
    try {
        std::vector<std::uint8_t> packed(libdeflate_zlib_compress_bound(compressor, length));
        // The buffer starts at the upper bound and is cut to the size really used.
        packed.resize(libdeflate_zlib_compress(compressor, bytes, length, packed.data(), packed.size()));
        return packed;
    } catch (const std::bad_alloc &) {
        return {};
    }
}
