#include "console/vga/font/ansilove_screen.h"

#include <ansilove.h>
#include <png.h>

#include <cstring>

namespace {

constexpr int WIDTH = SCREEN_COLUMNS * 9;
constexpr int HEIGHT = SCREEN_ROWS * 16;

bool DecodePng(const std::uint8_t *data, std::size_t length, std::vector<std::uint8_t> *rgb, std::string *error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length)) {
        *error = std::string("libpng: ") + image.message;
        return false;
    }
    if (image.width != WIDTH || image.height != HEIGHT) {
        *error = "libansilove drew " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " pixels, not 720x400";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        *error = std::string("libpng: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

} // namespace

bool RenderThroughAnsilove(const ScreenCell *cells, std::vector<std::uint8_t> *rgb, std::string *error)
{
    // The binary form is the PC's screen memory: glyph, attribute, ...
    // Without bit 7: libansilove 1.3.1 draws background 0 with the blink
    // bit as dark grey (it takes only backgrounds above 8 as blinking), so
    // a blinking cell is given as what it shows in its visible phase.
    std::vector<std::uint8_t> screen(SCREEN_CELLS * 2);
    for (int i = 0; i < SCREEN_CELLS; ++i) {
        screen[2 * i] = cells[i].glyph;
        screen[2 * i + 1] = cells[i].attribute & 0x7F;
    }
    ansilove_ctx context;
    ansilove_options options;
    if (ansilove_init(&context, &options) != 0) {
        *error = "ansilove_init failed";
        return false;
    }
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 9;
    options.columns = SCREEN_COLUMNS;
    options.icecolors = false;
    options.truecolor = false;
    context.buffer = screen.data();
    context.length = screen.size();
    context.maplen = 0; // our buffer: ansilove_clean must not unmap it
    bool done = ansilove_binary(&context, &options) == 0;
    if (!done) *error = std::string("libansilove: ") + ansilove_error(&context);
    else done = DecodePng(context.png.buffer, static_cast<std::size_t>(context.png.length), rgb, error);
    context.buffer = nullptr;
    context.length = 0;
    ansilove_clean(&context);
    return done;
}
