// What deflate alone costs on the pixels of PNG pictures: the scanlines a
// file holds (its IDAT inflated, filter bytes and all) deflated again by
// zlib at level 6 in one z_stream reset between pictures, on this thread,
// which is what the pictures were made with before they had an encoder of
// their own. The measure beside each picture figure of the benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The inflated IDAT of a PNG file, or false for one that is not.
bool PngScanlines(const std::vector<std::uint8_t> &png, std::vector<std::uint8_t> *scanlines);

// CPU seconds on this thread to deflate the scanlines at level 6 (once,
// the z_stream kept between calls).
double DeflateSeconds(const std::vector<std::uint8_t> &scanlines);

struct FolderDeflate {
    double cpuSeconds;     // deflating alone, every picture
    std::size_t pictures;  // .png files
    std::uintmax_t pngBytes;
};

// Every .png of the folder and those below it.
FolderDeflate DeflateFolder(const std::filesystem::path &folder);
