#include "tools/pictures/png_pictures.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "console/png/png_encoder.h"
#include "console/png/rgb_picture.h"
#include "console/png/vga_png.h"
#include "console/vga/vga_raster.h"
#include "console/vga/vga_scale.h"

namespace {

bool PictureIsWhole(const CellPicture &picture, std::string *error)
{
    if (picture.columns >= 0 && picture.rows >= 0 &&
        picture.cells.size() == static_cast<std::size_t>(picture.columns) * static_cast<std::size_t>(picture.rows))
        return true;
    *error = std::to_string(picture.cells.size()) + " cells are no picture of " + std::to_string(picture.columns) +
             "x" + std::to_string(picture.rows);
    return false;
}

// Every channel of the 16 colours is a level 0 to 3 times 85, so a
// thumbnail sums levels, the three channels of a pixel in one word of
// fields of LEVEL_SUM_BITS bits: a field's sum is at most 3 x the picture's
// area (its weights add up to the area), which bounds the picture.
constexpr std::uint32_t VGA_LEVEL_STEP = 0x55;
constexpr int LEVEL_SUM_BITS = 21;

// The memory a thread makes thumbnails in, kept from one picture to the
// next: fresh pages for every picture cost more than drawing it.
struct ThumbnailScratch {
    std::vector<std::uint8_t> band;     // a row of cells as colour numbers
    std::vector<std::uint64_t> rowSums; // a source row's levels summed across each thumbnail column
    std::vector<std::uint64_t> sums;    // the thumbnail's pixels' levels summed
    std::vector<std::uint8_t> rgb;      // the thumbnail's pixels, 3 bytes each
    std::vector<std::uint8_t> packed;   // as palette indices
};
thread_local ThumbnailScratch thumbnailScratch;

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

} // namespace

bool PicturePng(const CellPicture &picture, int scale, std::vector<std::uint8_t> *png, std::string *error)
{
    png->clear();
    if (!PictureIsWhole(picture, error)) return false;
    return VgaPng(picture.cells.data(), picture.columns, picture.rows, scale, png, error);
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
    std::vector<std::uint8_t> &rgb = scratch.rgb;
    rgb.resize(3 * scratch.sums.size());
    std::uint64_t previous = ~std::uint64_t{0};
    std::uint32_t average = 0;
    for (std::size_t pixel = 0; pixel < scratch.sums.size(); ++pixel) {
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
        rgb[3 * pixel] = static_cast<std::uint8_t>(average >> 16);
        rgb[3 * pixel + 1] = static_cast<std::uint8_t>(average >> 8);
        rgb[3 * pixel + 2] = static_cast<std::uint8_t>(average);
    }
    PngPicture image = RgbPicture(rgb.data(), static_cast<std::size_t>(width) * 3, width, height, &scratch.packed);
    image.pixelsPerMetre = VGA_PNG_PIXELS_PER_METRE;
    return EncodePng(image, png, error);
}
