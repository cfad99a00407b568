// The kitty commands and sixel images the viewer sends, taken apart as a
// terminal would and decoded by libpng, zlib and libsixel: the pixels
// that come out are the pixels that went in, within the protocols' rules.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <sixel/sixel.h>
#include <zlib.h>

#include "console/terminal/kitty_graphics.h"
#include "console/terminal/sixel_graphics.h"
#include "console/vga/vga_colours.h"

namespace {

// Three bytes a pixel, rows packed without padding. A width of 0 is how the decoders below say
// that decoding failed.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// VGA colours in blocks of 3x2 pixels, from a seed: what the raster
// gives, with runs and edges.
Image VgaPattern(int width, int height, unsigned seed)
{
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    // The extra column and row hold the blocks cut off at the right and bottom edges. At width
    // 730, x = 729 falls in block 243, the last of 244.
    std::vector<int> blocks((width / 3 + 1) * (height / 2 + 1));
    for (int &block : blocks) block = static_cast<int>(random() % 16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The colours are packed as 0xRRGGBB, taken apart here into bytes in the order red,
            // green, blue.
            std::uint32_t colour = VGA_COLOURS[blocks[(y / 2) * (width / 3 + 1) + x / 3]];
            std::uint8_t *p = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(colour >> 16);
            p[1] = static_cast<std::uint8_t>(colour >> 8);
            p[2] = static_cast<std::uint8_t>(colour);
        }
    return image;
}

// Gathers 6 bits a digit and gives out a byte as soon as 8 are there. "TW" is 19 and 22, so word
// is 1238 with 12 bits; shifted right by 4 that gives 77, and 4 bits wait for the next digit.
// Older bits run off the top of word and do no harm. The first "=" ends the data, so in joined
// chunks only the last may be padded.
std::vector<std::uint8_t> FromBase64(const std::string &text)
{
    static const std::string DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t word = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        word = word << 6 | static_cast<std::uint32_t>(DIGITS.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(word >> bits));
        }
    }
    return out;
}

// Gives width and height 0 when libpng refuses the data, which the callers' size checks then
// catch.
Image FromPng(const std::vector<std::uint8_t> &data)
{
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return image;
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        image.width = static_cast<int>(png.width);
        image.height = static_cast<int>(png.height);
    }
    png_image_free(&png);
    return image;
}

// One command with its control keys as text, by their single letter: "a=T,i=7" gives 'a' the value
// "T" and 'i' the value "7".
struct Command {
    std::map<char, std::string> keys;
    std::string payload;
};

// The commands in the bytes, "ESC _ G keys ; payload ESC \" each.
std::vector<Command> Commands(const std::string &bytes)
{
    std::vector<Command> commands;
    for (std::size_t at = bytes.find("\x1B_G"); at != std::string::npos; at = bytes.find("\x1B_G", at + 1)) {
        std::size_t end = bytes.find("\x1B\\", at);
        // A command without its terminator is dropped, so a cut-off command shows up as missing
        // data in the tests.
        if (end == std::string::npos) break;
        std::string body = bytes.substr(at + 3, end - at - 3);
        Command command;
        std::size_t semicolon = body.find(';');
        command.payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
        // Without a semicolon the npos makes substr take the whole body, as a command may have
        // keys and no payload.
        std::string control = body.substr(0, semicolon);
        for (std::size_t from = 0; from <= control.size();) {
            std::size_t comma = control.find(',', from);
            std::string pair = control.substr(from, comma - from);
            // Skips the letter and the "=". A pair without a value is left out, so a lookup with
            // at() fails on it.
            if (pair.size() > 2) command.keys[pair[0]] = pair.substr(2);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        commands.push_back(command);
    }
    return commands;
}

TEST(Kitty, AnImageGoesInChunksOfAtMost4096AndDecodesToItsPixels)
{
    // Noise enough for several chunks; the stride wider than the image.
    Image image = VgaPattern(720, 400, 1);
    // Changed bytes give colours outside the 16 and compress badly. As 7 is no multiple of 3, all
    // three channels are hit in turn.
    for (std::size_t i = 0; i < image.rgb.size(); i += 7) image.rgb[i] ^= 0x11;
    Image wide = VgaPattern(730, 400, 2);
    // The 10 pixels at the right of each wide row keep another pattern, so an encoder that took
    // the stride for the width would send wrong pixels.
    for (int y = 0; y < 400; ++y) std::copy_n(&image.rgb[y * 720 * 3], 720 * 3, &wide.rgb[y * 730 * 3]);
    std::string bytes = KittyShowImage(7, wide.rgb.data(), 730 * 3, 720, 400, 3, 5);
    std::vector<Command> commands = Commands(bytes);
    // At least three chunks, so that a first, a middle and a last one are all checked.
    ASSERT_GT(commands.size(), 2u);
    EXPECT_EQ(commands[0].keys['a'], "T");
    EXPECT_EQ(commands[0].keys['i'], "7");
    EXPECT_EQ(commands[0].keys['f'], "100");
    EXPECT_EQ(commands[0].keys['X'], "3");
    EXPECT_EQ(commands[0].keys['Y'], "5");
    EXPECT_EQ(commands[0].keys['C'], "1") << "the cursor is not to move";
    std::string data;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command &c = commands[i];
        EXPECT_LE(c.payload.size(), KITTY_CHUNK_BYTES);
        // Four base64 digits hold three whole bytes, so a chunk never ends inside a byte.
        EXPECT_EQ(c.payload.size() % 4, 0u);
        // m=1 tells the terminal that more chunks follow, m=0 that the image is whole.
        EXPECT_EQ(c.keys.at('m'), i + 1 < commands.size() ? "1" : "0");
        EXPECT_EQ(c.keys.at('q'), "2") << "an answer would land among the keys";
        if (i > 0) {
            EXPECT_EQ(c.keys.size(), 2u) << "later chunks carry m and q only";
        }
        data += c.payload;
    }
    Image decoded = FromPng(FromBase64(data));
    EXPECT_EQ(decoded.width, 720);
    EXPECT_EQ(decoded.height, 400);
    EXPECT_TRUE(decoded.rgb == image.rgb);
}

// Every edit is one command within the chunk limit; applied in order to a
// copy of the old image, the edits give the new one.
TEST(Kitty, EditsOfARectangleEachFitOneCommandAndGiveItsPixels)
{
    for (bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noise" : "VGA colours");
        Image before = VgaPattern(720, 400, 3), after = VgaPattern(720, 400, 4);
        // Multiplying by a large odd number and taking bits from the middle makes neighbouring
        // bytes look unrelated, repeatably and without a generator.
        if (noisy)
            for (std::size_t i = 0; i < after.rgb.size(); ++i) after.rgb[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        // The left edge at 37 cuts through the 3 pixel blocks. The rectangle is 450,000 bytes raw,
        // while 4096 base64 digits carry 3072, so pixels that hardly compress must be split over
        // many commands.
        PixelRect rect{37, 50, 500, 300};
        std::string bytes = KittyEditImage(1, 1, after.rgb.data(), 720 * 3, rect);
        std::vector<Command> commands = Commands(bytes);
        ASSERT_FALSE(commands.empty());
        if (noisy) {
            EXPECT_GT(commands.size(), 2u) << "noise cannot fit one command";
        }
        // Stands for the terminal's copy of the image. Each edit is written over it in the order
        // sent, so where edits overlap the later one wins.
        Image shown = before;
        for (Command &c : commands) {
            EXPECT_EQ(c.keys['a'], "f");
            EXPECT_EQ(c.keys['r'], "1");
            EXPECT_EQ(c.keys.count('m'), 0u) << "an edit in chunks replaces the whole image";
            EXPECT_EQ(c.keys['q'], "2");
            EXPECT_LE(c.payload.size(), KITTY_CHUNK_BYTES);
            EXPECT_EQ(c.payload.size() % 4, 0u);
            int x = std::stoi(c.keys['x']), y = std::stoi(c.keys['y']);
            int w = std::stoi(c.keys['s']), h = std::stoi(c.keys['v']);
            std::vector<std::uint8_t> data = FromBase64(c.payload);
            std::vector<std::uint8_t> pixels;
            // An edit may come as a PNG, which has its own size and must agree with s and v, or as
            // raw RGB packed by zlib, whose size follows from s and v alone.
            if (c.keys['f'] == "100") {
                Image png = FromPng(data);
                ASSERT_EQ(png.width, w);
                ASSERT_EQ(png.height, h);
                pixels = png.rgb;
            } else {
                ASSERT_EQ(c.keys['f'], "24");
                ASSERT_EQ(c.keys['o'], "z");
                pixels.resize(static_cast<std::size_t>(w) * h * 3);
                // uncompress reads length as the room there is and writes back what it filled. Too
                // much data is an error; too little is caught by the comparison after it.
                uLongf length = static_cast<uLongf>(pixels.size());
                ASSERT_EQ(uncompress(pixels.data(), &length, data.data(), static_cast<uLong>(data.size())), Z_OK);
                ASSERT_EQ(length, pixels.size());
            }
            // Checked before the copy, which would otherwise write outside the image. Here x + w
            // may reach 537 and y + h 350.
            ASSERT_TRUE(x >= rect.x && y >= rect.y && x + w <= rect.x + rect.width && y + h <= rect.y + rect.height);
            for (int row = 0; row < h; ++row)
                std::copy_n(&pixels[static_cast<std::size_t>(row) * w * 3], w * 3,
                            &shown.rgb[(static_cast<std::size_t>(y + row) * 720 + x) * 3]);
        }
        // The new pixels inside the rectangle and the old ones around it, so both a gap between
        // edits and a spill over the edge would show.
        Image expected = before;
        for (int row = rect.y; row < rect.y + rect.height; ++row)
            std::copy_n(&after.rgb[(static_cast<std::size_t>(row) * 720 + rect.x) * 3], rect.width * 3,
                        &expected.rgb[(static_cast<std::size_t>(row) * 720 + rect.x) * 3]);
        EXPECT_TRUE(shown.rgb == expected.rgb);
    }
}

// libsixel gives one palette index a pixel and three bytes a palette entry, which are joined here
// into RGB. A failed decode returns an empty image.
Image DecodeSixel(const std::string &bytes)
{
    Image image;
    unsigned char *pixels = nullptr, *palette = nullptr;
    int colours = 0;
    // The decoder takes a pointer to bytes it may change, so it gets a copy.
    std::string copy = bytes;
    if (sixel_decode_raw(reinterpret_cast<unsigned char *>(copy.data()), static_cast<int>(copy.size()), &pixels,
                         &image.width, &image.height, &palette, &colours, nullptr) != SIXEL_OK)
        return {};
    for (int i = 0; i < image.width * image.height; ++i)
        image.rgb.insert(image.rgb.end(), palette + 3 * pixels[i], palette + 3 * pixels[i] + 3);
    // With no allocator passed, libsixel uses malloc, and both buffers are the caller's to free.
    free(pixels);
    free(palette);
    return image;
}

TEST(Sixel, VgaColoursAreWholePercentagesAndComeBackWithinOne)
{
    // Each of the 16 colours, in a picture whose height is no multiple of 6.
    Image image = VgaPattern(45, 17, 5);
    std::string bytes = SixelImage(image.rgb.data(), 45 * 3, {0, 0, 45, 17});
    ASSERT_EQ(bytes.rfind("\x1BP", 0), 0u);
    EXPECT_NE(bytes.find("q\"1;1;45;17"), std::string::npos) << "1:1 pixels and the size come first";
    // The registers hold only 0, 33, 67 and 100.
    for (std::size_t at = bytes.find(";2;"); at != std::string::npos; at = bytes.find(";2;", at + 1)) {
        int r = -1, g = -1, b = -1;
        // The 2 marks a register given as red, green and blue. The allowed values are never 2
        // themselves, so the search does not stop inside a colour.
        ASSERT_EQ(std::sscanf(bytes.c_str() + at, ";2;%d;%d;%d", &r, &g, &b), 3);
        for (int channel : {r, g, b}) EXPECT_TRUE(channel == 0 || channel == 33 || channel == 67 || channel == 100) << channel;
    }
    Image decoded = DecodeSixel(bytes);
    // Sixels come in bands of six rows, so 17 rows may decode as 18. The loops below therefore
    // step by the decoded width and compare only the 45x17 pixels sent.
    ASSERT_GE(decoded.width, 45);
    ASSERT_GE(decoded.height, 17);
    int worst = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 45; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(decoded.rgb[(static_cast<std::size_t>(y) * decoded.width + x) * 3 + c] -
                                                 image.rgb[(static_cast<std::size_t>(y) * 45 + x) * 3 + c]));
    EXPECT_LE(worst, 1);
}

TEST(Sixel, ARectangleOfALargerPictureIsItsOwnImage)
{
    Image image = VgaPattern(60, 30, 6);
    // Twelve rows are two whole bands, so here the decoded size must match exactly.
    PixelRect rect{9, 6, 18, 12};
    Image decoded = DecodeSixel(SixelImage(image.rgb.data(), 60 * 3, rect));
    ASSERT_EQ(decoded.width, 18);
    ASSERT_EQ(decoded.height, 12);
    // Pixel 0,0 of the decoded image is pixel 9,6 of the larger picture.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 18; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(decoded.rgb[(static_cast<std::size_t>(y) * 18 + x) * 3 + c] -
                                   image.rgb[(static_cast<std::size_t>(y + 6) * 60 + x + 9) * 3 + c]),
                          1)
                    << x << "," << y;
}

TEST(Sixel, TooManyColoursForTheRegistersAreTold)
{
    // The first 256 pixels are all the greys, and the rest repeat black.
    Image grey{300, 1, std::vector<std::uint8_t>(900)};
    for (int x = 0; x < 300; ++x)
        grey.rgb[x * 3] = grey.rgb[x * 3 + 1] = grey.rgb[x * 3 + 2] = static_cast<std::uint8_t>(x < 256 ? x : 0);
    EXPECT_FALSE(SixelTooColourful(grey.rgb.data(), 900, {0, 0, 256, 1}));
    // Pixel 256 was a second black. As 1, 2, 0 it is no grey, so a width of 257 now holds 257
    // colours, one more than the limit.
    grey.rgb[256 * 3] = 1;
    grey.rgb[256 * 3 + 1] = 2;
    EXPECT_TRUE(SixelTooColourful(grey.rgb.data(), 900, {0, 0, 257, 1}));
}

} // namespace
