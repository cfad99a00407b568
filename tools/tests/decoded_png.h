// PNG files read back as 0xRRGGBB pixels with libpng, for the tests that
// check what the pictures show.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row after row
    std::uint32_t At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
};

// The pixels of an image whose reading has begun; a failure is the test's.
inline DecodedPng FinishDecodingPng(png_image *image, const std::string &what)
{
    DecodedPng decoded;
    image->format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(*image));
    if (!png_image_finish_read(image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << what << image->message;
        return decoded;
    }
    decoded.width = static_cast<int>(image->width);
    decoded.height = static_cast<int>(image->height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        decoded.pixels.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return decoded;
}

// A PNG held in memory.
inline DecodedPng DecodePngBytes(const std::vector<std::uint8_t> &png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << image.message;
        return {};
    }
    return FinishDecodingPng(&image, "");
}

// A PNG file.
inline DecodedPng DecodePngFile(const std::string &path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    return FinishDecodingPng(&image, path + ": ");
}
