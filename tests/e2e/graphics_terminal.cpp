/*
 * Plays the graphics side of a terminal for the tests: it takes kitty and sixel images out of the
 * program's output, keeps their pixels and answers the questions about graphics. Output enters at
 * FeedGraphicsTerminal, which hands plain text to libvterm and images to KittyCommand or
 * SixelImage; these draw at libvterm's cursor, so the text before an image must reach libvterm
 * first. The state lives in the run's GraphicsScreen: sixels go straight into its canvas, kitty
 * images stay apart until ShownPixels lays them over it. Breaches of the protocols are collected
 * as error text in the counts.
 */
#include "tests/e2e/graphics_terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <png.h>
#include <sixel/sixel.h>
#include <unistd.h>
#include <vterm.h>
#include <zlib.h>

#include "tests/e2e/terminal_harness.h"

struct KittyImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // the root frame
    // Frames added to the root (frame 2 on), and the 1-based frame shown.
    std::vector<std::vector<std::uint8_t>> frames;
    int shownFrame = 1;
};

// Maps the protocol's frame numbers to storage: 1 is the root, 2 is frames[0], 3 is frames[1]. The
// caller must have checked that the frame exists. A reference to an added frame does not outlast
// the next push_back to frames.
static std::vector<std::uint8_t> &Frame(KittyImage &image, int frame)
{
    return frame == 1 ? image.rgb : image.frames[static_cast<std::size_t>(frame - 2)];
}

// Names its image by id instead of pointing to it, so an image sent again under that id shows at
// the old place. The position is fixed when the placement is made and does not follow the cursor.
struct Placement {
    int id;
    int x, y; // in the text area's pixels
};

struct GraphicsScreen {
    GraphicsTerminalOptions options;
    int rows = 0, columns = 0;
    std::string pending; // the start of a sequence not all here yet
    // kitty
    std::map<int, KittyImage> images;
    std::vector<Placement> placements;
    bool transmitting = false; // a chunked transmission goes on
    std::map<char, std::string> transmission; // its first chunk's keys
    std::string transmissionData;
    // sixel: what the images drew
    Pixels canvas;
    // The field imagesKept is filled in only by CountGraphics, in the copy it returns.
    GraphicsCounts counts;
    std::string lateAnswers; // held back until lateAtMs
    // The time at which lateAnswers is due, on MonotonicMs's clock; -1 when no answer is waiting.
    long lateAtMs = -1;
};

// The delete stands here because it needs the complete type, which is defined in this source file.
void GraphicsScreenDeleter::operator()(GraphicsScreen *screen) const
{
    delete screen;
}

namespace {

// Sends bytes to the program as its terminal input. A write may take only part of them, so the
// loop goes on from where it stopped; an error drops the rest without a report.
void Write(TerminalRun &run, const std::string &bytes)
{
    if (run.masterClosed) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(run.master, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

// An answer to a question, at once or held back.
void Reply(TerminalRun &run, const std::string &bytes)
{
    GraphicsScreen &screen = *run.graphics;
    if (screen.options.answerDelayMs <= 0) {
        Write(run, bytes);
        return;
    }
    // The first answer held back sets the time for all that join it, which keeps them in order:
    // with a delay of 300, answers at 1000 and 1200 both leave at 1300.
    if (screen.lateAtMs < 0) screen.lateAtMs = MonotonicMs() + screen.options.answerDelayMs;
    screen.lateAnswers += bytes;
}

void Error(GraphicsScreen &screen, const std::string &what)
{
    // Stops collecting once the text has reached 2000 bytes, so a mistake repeated in each repaint
    // cannot grow it without end. The length is tested before the append, so the last message is
    // whole.
    if (screen.counts.errors.size() < 2000) screen.counts.errors += what + "\n";
}

// Gives the canvas the size of the text area in pixels and keeps what the old and new areas share,
// from the top left corner; new room is black. Rows and columns must be set before the call.
void SizeCanvas(GraphicsScreen &screen)
{
    Pixels resized;
    resized.width = screen.columns * screen.options.cellWidth;
    resized.height = screen.rows * screen.options.cellHeight;
    // A terminal that says its cells are larger (or smaller) than any it
    // could have keeps no pixels: nothing should be drawn there.
    long long area = static_cast<long long>(screen.columns) * screen.options.cellWidth *
                     screen.rows * screen.options.cellHeight;
    if (screen.options.cellWidth <= 0 || screen.options.cellHeight <= 0 || area > 20000LL * 20000LL)
        resized.width = resized.height = 0;
    resized.rgb.assign(static_cast<std::size_t>(resized.width) * resized.height * 3, 0);
    for (int y = 0; y < std::min(resized.height, screen.canvas.height); ++y)
        std::memcpy(&resized.rgb[static_cast<std::size_t>(y) * resized.width * 3],
                    &screen.canvas.rgb[static_cast<std::size_t>(y) * screen.canvas.width * 3],
                    static_cast<std::size_t>(std::min(resized.width, screen.canvas.width)) * 3);
    screen.canvas = std::move(resized);
}

// The cursor's cell corner, in pixels.
void CursorPixel(TerminalRun &run, int *x, int *y)
{
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(run.terminal), &position);
    *x = position.col * run.graphics->options.cellWidth;
    *y = position.row * run.graphics->options.cellHeight;
}

// The six bits of one base64 character, or -1 for a character outside the alphabet. The padding
// sign is outside it too, so the caller handles that first.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool DecodeBase64(const std::string &text, std::vector<std::uint8_t> *out)
{
    if (text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = text[i + k] == '=' ? 0 : Base64Value(text[i + k]);
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) return false;
        // Four characters of six bits make 24 bits, with padding as zeros. For TWE= the values are
        // 19, 22, 4 and 0, the word is 0x4D6100, and the bytes 0x4D and 0x61 come out; the third
        // is left off because of the padding.
        std::uint32_t word = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out->push_back(static_cast<std::uint8_t>(word >> 16));
        if (text[i + 2] != '=') out->push_back(static_cast<std::uint8_t>(word >> 8));
        if (text[i + 3] != '=') out->push_back(static_cast<std::uint8_t>(word));
    }
    return true;
}

// Inflates zlib data in place when it yields exactly the expected number of bytes. More does not
// fit the buffer and makes uncompress fail, fewer show in length; in both cases the data stays as
// it was.
bool Inflate(std::vector<std::uint8_t> *data, std::size_t expected)
{
    std::vector<std::uint8_t> out(expected);
    uLongf length = static_cast<uLongf>(expected);
    if (uncompress(out.data(), &length, data->data(), static_cast<uLong>(data->size())) != Z_OK || length != expected)
        return false;
    *data = std::move(out);
    return true;
}

bool DecodePng(const std::vector<std::uint8_t> &data, KittyImage *image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return false;
    // Must be set between the two read calls: PNG_IMAGE_SIZE and the second call go by it, giving
    // three bytes a pixel whatever the file holds.
    png.format = PNG_FORMAT_RGB;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->rgb.resize(PNG_IMAGE_SIZE(png));
    bool ok = png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// A key that was not sent gives the default, and text that is no number gives 0, as atoi does.
int Number(const std::map<char, std::string> &keys, char key, int otherwise = 0)
{
    auto found = keys.find(key);
    return found == keys.end() ? otherwise : std::atoi(found->second.c_str());
}

// The pixels of a transmission or an edit, as RGB of width x height.
bool PayloadPixels(GraphicsScreen &screen, const std::map<char, std::string> &keys, const std::string &base64,
                   KittyImage *image)
{
    std::vector<std::uint8_t> data;
    if (!DecodeBase64(base64, &data)) {
        Error(screen, "base64 that does not decode");
        return false;
    }
    // Without f= the protocol means 32, four bytes a pixel. PNG data, 100, carries its own size,
    // so s= and v= are not read for it.
    int format = Number(keys, 'f', 32);
    if (format == 100) {
        if (keys.count('o')) Error(screen, "o= with PNG data");
        if (!DecodePng(data, image)) {
            Error(screen, "PNG data libpng cannot read");
            return false;
        }
        return true;
    }
    int width = Number(keys, 's'), height = Number(keys, 'v');
    int channels = format == 24 ? 3 : 4;
    std::size_t expected = static_cast<std::size_t>(width) * height * channels;
    // The inflated size has to be known beforehand: 10 x 20 pixels in format 24 must give 600
    // bytes. Data without o= skips the inflating and meets the size check below as it came.
    if (keys.count('o') && (keys.at('o') != "z" || !Inflate(&data, expected))) {
        Error(screen, "compressed data that zlib cannot inflate to its size");
        return false;
    }
    if (data.size() != expected || width <= 0 || height <= 0) {
        Error(screen, "raw data of the wrong size");
        return false;
    }
    image->width = width;
    image->height = height;
    image->rgb.clear();
    // Takes the first three bytes of each pixel, so the alpha of format 32 is dropped and not
    // blended.
    for (std::size_t i = 0; i < data.size(); i += channels) image->rgb.insert(image->rgb.end(), &data[i], &data[i] + 3);
    return true;
}

// Carries out one kitty command, given without its framing. It splits the keys from the payload,
// gathers the chunks of a long transmission until the last is here, and then acts on a=. Most
// breaches are noted and the command still carried out, so that one run shows as many as it can.
void KittyCommand(TerminalRun &run, const std::string &body)
{
    GraphicsScreen &screen = *run.graphics;
    std::size_t semicolon = body.find(';');
    // Without a semicolon this takes the whole body, since npos as a length means up to the end.
    std::string control = body.substr(0, semicolon);
    std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
    std::map<char, std::string> keys;
    for (std::size_t at = 0; at < control.size();) {
        std::size_t comma = control.find(',', at);
        std::string pair = control.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (pair.size() >= 2 && pair[1] == '=') keys[pair[0]] = pair.substr(2);
        else Error(screen, "a key that is not k=v: " + pair);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // Queries are left out, so a count above 0 means that a picture was sent, not merely that
    // support was probed. Each chunk counts by itself: an image in three chunks adds 3.
    if (keys.count('a') == 0 || keys['a'] != "q") ++screen.counts.commands;
    if (payload.size() > 4096) Error(screen, "a chunk of " + std::to_string(payload.size()) + " base64 bytes");
    // Whole groups of four let the chunks be joined as text and decoded in one go.
    if (payload.size() % 4 != 0) Error(screen, "a chunk that is no multiple of 4 base64 bytes");
    bool more = Number(keys, 'm') == 1;
    if (screen.transmitting) {
        for (auto &[key, value] : keys)
            if (key != 'm' && key != 'q') Error(screen, std::string("a later chunk with the key ") + key);
        screen.transmissionData += payload;
        // An m=1 keeps gathering; the first chunk without it ends the transmission and goes on
        // below as one command.
        if (more) return;
        screen.transmitting = false;
        // Later chunks carry no more than m and q, so action, id, format and size come from the
        // first one.
        keys = screen.transmission;
        payload = screen.transmissionData;
    } else {
        std::string action = keys.count('a') ? keys['a'] : "t";
        // q=2 silences the terminal. An answer to any other command would arrive among the user's
        // keys.
        if (action != "q" && Number(keys, 'q') != 2) Error(screen, "a command that asks for an answer: " + control);
        if (action == "f" && more) Error(screen, "an edit in more than one chunk");
        if ((action == "t" || action == "T") && more) {
            screen.transmitting = true;
            screen.transmission = keys;
            screen.transmissionData = payload;
            return;
        }
    }
    // Worked out again because the last chunk has just exchanged its keys for the first chunk's.
    std::string action = keys.count('a') ? keys['a'] : "t";
    int id = Number(keys, 'i');
    if (action == "q") {
        // Goes out ahead of the answer and is not held back with it, as if the user had typed
        // while the question was on its way. A terminal without kitty graphics gets these keys too
        // but leaves the question unanswered.
        Write(run, screen.options.typedAtQuery);
        if (screen.options.protocol == ImageProtocol::Kitty) Reply(run, "\x1B_Gi=" + std::to_string(id) + ";OK\x1B\\");
        return;
    }
    if (action == "t" || action == "T") {
        if (screen.images.count(id)) Error(screen, "an image sent again under the id of one kept");
        KittyImage image;
        if (!PayloadPixels(screen, keys, payload, &image)) return;
        // Replaces whatever had this id, along with its added frames, and shows frame 1 again.
        screen.images[id] = std::move(image);
        if (action == "T") {
            int x, y;
            CursorPixel(run, &x, &y);
            if (Number(keys, 'C') != 1) Error(screen, "a placement that moves the cursor");
            // X and Y are pixel offsets within the cursor's cell: in cells of 9 x 20, column 2,
            // row 1 with X=4 and Y=5 puts the image at 22, 25.
            screen.placements.push_back({id, x + Number(keys, 'X'), y + Number(keys, 'Y')});
        }
        return;
    }
    if (action == "p") {
        int x, y;
        CursorPixel(run, &x, &y);
        screen.placements.push_back({id, x + Number(keys, 'X'), y + Number(keys, 'Y')});
        return;
    }
    if (action == "f") {
        auto found = screen.images.find(id);
        if (found == screen.images.end()) {
            Error(screen, "an edit of an image not kept");
            return;
        }
        KittyImage &image = found->second;
        // The root counts as a frame, so an image with one added frame has two, and the next new
        // one is frame 3.
        int frames = 1 + static_cast<int>(image.frames.size());
        int edited = Number(keys, 'r');
        // r= absent or 0 asks for a new frame; otherwise it is the number of the frame to change.
        if (edited == 0) {
            // A new frame, on a copy of frame c= (the viewer has no use
            // for a background colour).
            int base = Number(keys, 'c');
            if (base < 1 || base > frames) {
                Error(screen, "a new frame on a background that is no frame");
                return;
            }
            image.frames.push_back(Frame(image, base));
            edited = frames + 1;
        } else if (edited > frames) {
            Error(screen, "an edit of a frame the image does not have");
            return;
        }
        // In an edit X=1 means that the pixels replace those beneath; in a placement the same
        // letter is an offset.
        if (Number(keys, 'X') != 1) Error(screen, "an edit that blends instead of replacing");
        KittyImage part;
        if (!PayloadPixels(screen, keys, payload, &part)) return;
        int x0 = Number(keys, 'x'), y0 = Number(keys, 'y');
        // The copy below relies on this: the part must lie wholly within the image, and it is
        // refused rather than clipped.
        if (x0 < 0 || y0 < 0 || x0 + part.width > image.width || y0 + part.height > image.height) {
            Error(screen, "an edit outside its image");
            return;
        }
        // Fetched only after a new frame has been added, since the push_back can move the frames
        // in memory.
        std::vector<std::uint8_t> &rgb = Frame(image, edited);
        for (int y = 0; y < part.height; ++y)
            std::memcpy(&rgb[(static_cast<std::size_t>(y0 + y) * image.width + x0) * 3],
                        &part.rgb[static_cast<std::size_t>(y) * part.width * 3], static_cast<std::size_t>(part.width) * 3);
        return;
    }
    if (action == "a") {
        auto found = screen.images.find(id);
        int frame = Number(keys, 'c');
        if (found == screen.images.end() || frame < 1 || frame > 1 + static_cast<int>(found->second.frames.size())) {
            Error(screen, "a frame shown that is not kept: " + control);
            return;
        }
        // s=1 stops the animation, so that the frame chosen by c= stays on show.
        if (Number(keys, 's') != 1) Error(screen, "an animation left to run");
        found->second.shownFrame = frame;
        ++screen.counts.frameChoices;
        return;
    }
    if (action == "d") {
        std::string what = keys.count('d') ? keys['d'] : "a";
        if (what == "I" || what == "i") {
            // The capital letter frees the image data as well; the small one removes only the
            // placements, and the image can be placed again without being sent. The same holds for
            // A and a below.
            if (what == "I") screen.images.erase(id);
            std::erase_if(screen.placements, [id](const Placement &p) { return p.id == id; });
        } else if (what == "A" || what == "a") {
            if (what == "A") screen.images.clear();
            screen.placements.clear();
        } else {
            Error(screen, "a deletion this terminal does not know: d=" + what);
        }
        return;
    }
    Error(screen, "an action this terminal does not know: a=" + action);
}

// Decodes one sixel image with libsixel and paints it into the canvas at the cursor. Nothing of it
// is kept as an image, so it lasts until something is painted over it or the screen is cleared.
void SixelImage(TerminalRun &run, const std::string &sequence)
{
    GraphicsScreen &screen = *run.graphics;
    ++screen.counts.commands;
    if (screen.options.protocol != ImageProtocol::Sixel) return; // a kitty or text terminal shows nothing
    // The first q ends the parameters of the sequence. Raster attributes must follow at once, as a
    // quotation mark and four numbers: the two parts of the pixel aspect, then width and height.
    std::size_t q = sequence.find('q');
    int rasterWidth = -1, rasterHeight = -1;
    if (q != std::string::npos && q + 1 < sequence.size() && sequence[q + 1] == '"') {
        int aspectNumerator = 0, aspectDenominator = 0;
        if (std::sscanf(sequence.c_str() + q + 2, "%d;%d;%d;%d", &aspectNumerator, &aspectDenominator, &rasterWidth,
                        &rasterHeight) != 4 ||
            aspectNumerator != 1 || aspectDenominator != 1)
            Error(screen, "a sixel image without 1:1 raster attributes");
    } else {
        Error(screen, "a sixel image without raster attributes");
    }
    unsigned char *pixels = nullptr, *palette = nullptr;
    int width = 0, height = 0, colours = 0;
    // The decoder takes a pointer to bytes it may write, so it gets a copy.
    std::string copy = sequence;
    if (sixel_decode_raw(reinterpret_cast<unsigned char *>(copy.data()), static_cast<int>(copy.size()), &pixels, &width,
                         &height, &palette, &colours, nullptr) != SIXEL_OK) {
        Error(screen, "a sixel image libsixel cannot decode");
        return;
    }
    if (rasterWidth > 0) width = std::min(width, rasterWidth);
    int decodedWidth = width;
    // Sixels come in bands of six rows, so a picture 20 high may decode as 24; the declared height
    // cuts off the filler rows.
    if (rasterHeight > 0) height = std::min(height, rasterHeight);
    int x0, y0;
    CursorPixel(run, &x0, &y0);
    // The picture has to end above the last row: with 24 rows of 20 pixels its bottom may be at
    // 460 at most. This is only noted, and the painting goes on.
    if (y0 + height > (screen.rows - 1) * screen.options.cellHeight)
        Error(screen, "a sixel image on the last row, where xterm scrolls the whole screen");
    // A largestWidth of 0 means no limit. An image over the limit leaves the canvas untouched, and
    // the buffers from libsixel are freed here because the function returns early.
    if (screen.options.largestWidth > 0 &&
        (width > screen.options.largestWidth || height > screen.options.largestHeight)) {
        Error(screen, "a sixel image larger than the largest graphic, which xterm drops");
        free(pixels);
        free(palette);
        return;
    }
    Pixels &canvas = screen.canvas;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x0 + x >= canvas.width || y0 + y >= canvas.height) {
                Error(screen, "a sixel image past the text area");
                // Ends the outer loop as well, so an image that runs over gives one error, not one
                // for each pixel.
                y = height;
                break;
            }
            const unsigned char *colour = palette + 3 * pixels[static_cast<std::size_t>(y) * decodedWidth + x];
            std::memcpy(&canvas.rgb[(static_cast<std::size_t>(y0 + y) * canvas.width + x0 + x) * 3], colour, 3);
        }
    free(pixels);
    free(palette);
}

// Blackens the canvas but keeps its size, and leaves the other counts and an unfinished
// transmission alone.
void Clear(GraphicsScreen &screen)
{
    ++screen.counts.clears;
    // As kitty does: a clear frees the images, not only their places.
    screen.images.clear();
    screen.placements.clear();
    std::fill(screen.canvas.rgb.begin(), screen.canvas.rgb.end(), 0);
}

// Passes text[from, to) on to libvterm; an empty range passes nothing.
void Feed(TerminalRun &run, const std::string &text, std::size_t from, std::size_t to)
{
    if (to > from) vterm_input_write(run.terminal, text.data() + from, to - from);
}

} // namespace

GraphicsScreenHandle MakeGraphicsScreen(const GraphicsTerminalOptions &options, int rows, int columns)
{
    GraphicsScreenHandle screen(new GraphicsScreen);
    screen->options = options;
    screen->rows = rows;
    screen->columns = columns;
    // Starts as the user had the mode; the program's own sequences change it from here on.
    screen->counts.sixelCursorBeside = options.sixelCursorBesideAtStart;
    SizeCanvas(*screen);
    return screen;
}

// Splits the program's output into sequences handled here and text for libvterm. Throughout the
// loop, the text from plain up to at has been looked at but not yet passed on. A sequence cut off
// at the end of the data waits in pending from its escape byte and is scanned again, whole, in
// front of the next data.
void FeedGraphicsTerminal(TerminalRun &run, const char *data, std::size_t length)
{
    GraphicsScreen &screen = *run.graphics;
    std::string text = screen.pending + std::string(data, length);
    screen.pending.clear();
    std::size_t plain = 0; // the start of what libvterm is yet to get
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\x1B') {
            ++at;
            continue;
        }
        if (at + 1 >= text.size()) {
            Feed(run, text, plain, at);
            screen.pending = text.substr(at);
            return;
        }
        char kind = text[at + 1];
        // The kitty commands come as an APC string, with _, and sixels as a DCS string, with P.
        // Both end at ESC and a backslash.
        if (kind == '_' || kind == 'P') {
            std::size_t end = text.find("\x1B\\", at + 2);
            if (end == std::string::npos) {
                Feed(run, text, plain, at);
                screen.pending = text.substr(at);
                return;
            }
            // A cursor move just before the image has to take effect first, or CursorPixel would
            // give the old place.
            Feed(run, text, plain, at);
            std::string sequence = text.substr(at, end + 2 - at);
            // The a=q must stand before the first semicolon, among the keys, to make this a query.
            // Its bytes are then kept out of imageBytes.
            bool query = sequence.find("a=q") != std::string::npos && sequence.find(';') > sequence.find("a=q");
            if (query) ++screen.counts.queries;
            else screen.counts.imageBytes += sequence.size();
            // Takes off three bytes in front, ESC, _ and G, and the two of the terminator.
            if (kind == '_' && sequence.size() > 3 && sequence[2] == 'G') KittyCommand(run, sequence.substr(3, sequence.size() - 5));
            else if (kind == 'P') SixelImage(run, sequence);
            // Moving plain past the end keeps the image sequence from libvterm.
            at = plain = end + 2;
            continue;
        }
        if (kind == '[') {
            // A CSI sequence runs to its first byte from 0x40 to 0x7E: ESC [ ?8452h has the
            // parameters ?8452 and the final byte h.
            std::size_t end = at + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
            if (end >= text.size()) {
                Feed(run, text, plain, at);
                screen.pending = text.substr(at);
                return;
            }
            std::string parameters = text.substr(at + 2, end - at - 2);
            char final = text[end];
            bool answered = false;
            const GraphicsTerminalOptions &o = screen.options;
            // 14 asks for the text area and 16 for one cell, both in pixels, and the answers give
            // the height first. 24 rows and 80 columns of 9 x 20 cells are answered with
            // 4;480;720.
            if (o.protocol != ImageProtocol::None && final == 't' && (parameters == "14" || parameters == "16")) {
                int h = parameters == "14" ? run.rows * o.cellHeight : o.cellHeight;
                int w = parameters == "14" ? run.columns * o.cellWidth : o.cellWidth;
                Reply(run, "\x1B[" + std::string(parameters == "14" ? "4" : "6") + ";" + std::to_string(h) + ";" +
                               std::to_string(w) + "t");
                answered = true;
            }
            // Only takes note of the mode: answered stays false, so the sequence still goes to
            // libvterm with the text around it.
            if (o.protocol == ImageProtocol::Sixel && (final == 'h' || final == 'l') && parameters == "?8452")
                screen.counts.sixelCursorBeside = final == 'h';
            if (o.protocol == ImageProtocol::Sixel && final == 'p' && parameters == "?8452$") {
                // In the report 1 means set and 2 reset, which is how a program can learn what to
                // restore later.
                Reply(run, std::string("\x1B[?8452;") + (screen.counts.sixelCursorBeside ? "1" : "2") + "$y");
                answered = true;
            }
            // Asks for the largest sixel graphic. With no limit configured it gets no answer from
            // here.
            if (o.protocol == ImageProtocol::Sixel && o.largestWidth > 0 && final == 'S' && parameters == "?2;1;0") {
                Reply(run, "\x1B[?2;0;" + std::to_string(o.largestWidth) + ";" + std::to_string(o.largestHeight) + "S");
                answered = true;
            }
            if (o.protocol != ImageProtocol::None && final == 'c' && (parameters.empty() || parameters == "0")) {
                // As the terminals answer; kitty's ends in an empty field.
                Reply(run, o.protocol == ImageProtocol::Sixel ? "\x1B[?63;1;2;4;6;9;15;16;22;28c" : "\x1B[?62;c");
                answered = true;
            }
            // Libvterm gets the clear itself as well, so text and pictures go together. Sequences
            // that clear less than the whole screen leave the pictures alone.
            if (final == 'J' && parameters == "2") {
                Feed(run, text, plain, end + 1);
                plain = end + 1;
                Clear(screen);
            }
            // Passes on the text before the question but not the question, so that libvterm cannot
            // answer it a second time.
            if (answered) {
                Feed(run, text, plain, at);
                plain = end + 1;
            }
            at = end + 1;
            continue;
        }
        // Any other escape sequence stays in the plain text; only its first byte is stepped over.
        ++at;
    }
    Feed(run, text, plain, text.size());
}

const GraphicsTerminalOptions &GraphicsOptionsOf(TerminalRun &run)
{
    return run.graphics->options;
}

// Meant to be called again and again: it does nothing until the time has come, then sends all the
// waiting answers together. Setting lateAtMs back to -1 lets the next answer start a delay of its
// own.
void SendLateGraphicsAnswers(TerminalRun &run)
{
    GraphicsScreen &screen = *run.graphics;
    if (screen.lateAtMs < 0 || MonotonicMs() < screen.lateAtMs) return;
    Write(run, screen.lateAnswers);
    screen.lateAnswers.clear();
    screen.lateAtMs = -1;
}

void ResizeGraphicsScreen(TerminalRun &run, int rows, int columns)
{
    GraphicsScreen &screen = *run.graphics;
    screen.rows = rows;
    screen.columns = columns;
    // Kitty images and their placements stay as they are; only the canvas changes size, and with
    // it where ShownPixels cuts them off.
    SizeCanvas(screen);
}

Pixels ShownPixels(TerminalRun &run)
{
    GraphicsScreen &screen = *run.graphics;
    // Works on a copy, so the placements are laid on afresh at each call and a deleted image
    // leaves no trace. Later placements cover earlier ones.
    Pixels shown = screen.canvas;
    for (const Placement &placement : screen.placements) {
        auto found = screen.images.find(placement.id);
        // A placement can name an id without an image, as a=p does not look it up; it shows
        // nothing.
        if (found == screen.images.end()) continue;
        KittyImage &image = found->second;
        const std::vector<std::uint8_t> &rgb = Frame(image, image.shownFrame);
        // Cuts the image off at the right and bottom edges. A canvas without size, as SizeCanvas
        // makes for impossible cells, gets nothing.
        for (int y = 0; y < image.height && placement.y + y < shown.height; ++y)
            for (int x = 0; x < image.width && placement.x + x < shown.width; ++x)
                std::memcpy(&shown.rgb[(static_cast<std::size_t>(placement.y + y) * shown.width + placement.x + x) * 3],
                            &rgb[(static_cast<std::size_t>(y) * image.width + x) * 3], 3);
    }
    return shown;
}

// Returns a snapshot: a test that waits for a change has to call it anew each time.
GraphicsCounts CountGraphics(TerminalRun &run)
{
    GraphicsCounts counts = run.graphics->counts;
    counts.imagesKept = static_cast<int>(run.graphics->images.size());
    return counts;
}
