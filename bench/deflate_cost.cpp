/*
 * Walks a folder's PNG files, inflates the image data of each back to scanlines and times one zlib
 * compression of them. Reading and inflating stay outside the timed span. A picture whose
 * scanlines can't be recovered still counts in files and bytes but adds no seconds.
 */
#include "bench/deflate_cost.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace {

double ThreadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Big-endian, as PNG stores its numbers: 00 00 01 00 gives 256. The caller makes sure that at + 3
// is in range.
std::uint32_t Word(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

struct Deflater {
    z_stream stream{};
    // Must stay declared after stream, which its initializer uses.
    bool ready = deflateInit(&stream, 6) == Z_OK;
    std::vector<std::uint8_t> out;
    ~Deflater() { deflateEnd(&stream); }
};

} // namespace

bool PngScanlines(const std::vector<std::uint8_t> &png, std::vector<std::uint8_t> *scanlines)
{
    // The 8-byte signature and the 25-byte IHDR chunk make 33, which covers the fixed offsets read
    // below.
    if (png.size() < 33) return false;
    std::uint32_t width = Word(png, 16), height = Word(png, 20);
    int depth = png[24], type = png[25];
    std::size_t channels = type == 2 ? 3 : type == 6 ? 4 : type == 4 ? 2 : 1;
    // Rounded up to whole bytes: 10 one-channel pixels of depth 1 take (10 + 7) / 8 = 2.
    std::size_t rowBytes = (width * channels * static_cast<std::size_t>(depth) + 7) / 8;
    std::vector<std::uint8_t> idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t length = Word(png, at);
        if (at + 12 + length > png.size()) return false;
        if (png[at + 4] == 'I' && png[at + 5] == 'D' && png[at + 6] == 'A' && png[at + 7] == 'T')
            idat.insert(idat.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        // The 12 are the chunk's length, type and CRC, four bytes each, around its data.
        at += 12 + length;
    }
    // Each row has its filter byte in front, hence the + 1.
    scanlines->resize((rowBytes + 1) * height);
    uLongf length = scanlines->size();
    return uncompress(scanlines->data(), &length, idat.data(), idat.size()) == Z_OK && length == scanlines->size();
}

double DeflateSeconds(const std::vector<std::uint8_t> &scanlines)
{
    thread_local Deflater deflater;
    if (!deflater.ready) return 0;
    // Room for the worst case lets the single deflate call finish; sizing it before the clock
    // starts keeps allocation out of the figure.
    deflater.out.resize(deflateBound(&deflater.stream, scanlines.size()));
    double start = ThreadSeconds();
    deflateReset(&deflater.stream);
    deflater.stream.next_in = const_cast<Bytef *>(scanlines.data());
    deflater.stream.avail_in = static_cast<uInt>(scanlines.size());
    deflater.stream.next_out = deflater.out.data();
    deflater.stream.avail_out = static_cast<uInt>(deflater.out.size());
    deflate(&deflater.stream, Z_FINISH);
    return ThreadSeconds() - start;
}

FolderDeflate DeflateFolder(const std::filesystem::path &folder)
{
    FolderDeflate cost{0, 0, 0};
    std::vector<std::uint8_t> scanlines;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        cost.pngBytes += png.size();
        ++cost.pictures;
        if (PngScanlines(png, &scanlines)) cost.cpuSeconds += DeflateSeconds(scanlines);
    }
    return cost;
}
