#include "console/terminal/graphics_answers.h"

#include <cstring>

namespace {

constexpr std::uint8_t ESC = 0x1B;

// A string terminated answer: "ESC _ G" ... "ESC \".
std::size_t MatchKitty(const std::uint8_t *bytes, std::size_t length, GraphicsAnswers *answers, bool *partial)
{
    // Bytes 0 to 2 are the opening. With "i=31;OK" after it, the closing ESC is at 10 and the
    // length returned is 12. Any other finished text is matched too, with kitty left as it was.
    for (std::size_t i = 3; i + 1 < length; ++i) {
        if (bytes[i] != ESC) continue;
        if (bytes[i + 1] != '\\') return 0;
        // "i=31;OK": the query's id, and OK rather than an error.
        static const char OK[] = "i=31;OK";
        if (i - 3 == sizeof OK - 1 && std::memcmp(bytes + 3, OK, sizeof OK - 1) == 0) answers->kitty = true;
        return i + 2;
    }
    *partial = length < 512; // an answer is short; a longer run is not one
    return 0;
}

// "ESC [ ? Ps ; ... c", "ESC [ ? Ps ; ... S", "ESC [ ? Ps ; Ps $ y" and
// "ESC [ Ps ; Ps ; Ps t".
std::size_t MatchControl(const std::uint8_t *bytes, std::size_t length, GraphicsAnswers *answers, bool *partial)
{
    bool attributes = length > 2 && bytes[2] == '?';
    std::size_t i = attributes ? 3 : 2;
    int numbers[64];
    int count = 0;
    bool digits = false, negative = false;
    long value = 0;
    for (; i < length; ++i) {
        std::uint8_t byte = bytes[i];
        if (byte >= '0' && byte <= '9') {
            // A size past any display's is taken whole, and not believed.
            if (value <= 100000) value = value * 10 + (byte - '0');
            digits = true;
            continue;
        }
        if (byte == '-' && !digits && !negative && !attributes) {
            negative = true; // a size below nothing: taken, and not believed
            continue;
        }
        if (byte == '$' && attributes) {
            // "ESC [ ? mode ; state $ y": a mode's state.
            if (!digits || count != 1 || i + 1 >= length) {
                *partial = digits && count == 1;
                return 0;
            }
            if (bytes[i + 1] != 'y') return 0;
            if (numbers[0] == 8452 && (value == 1 || value == 2)) answers->sixelCursorMode = static_cast<int>(value);
            return i + 2;
        }
        if (byte == ';' || byte == 'c' || byte == 't' || byte == 'S') {
            // kitty ends its attributes with an empty one: "ESC [ ? 62 ; c".
            bool emptyLast = byte == 'c' && !digits && count > 0;
            if ((!digits && !emptyLast) || count == 64) return 0;
            if (digits) numbers[count++] = negative || value > 100000 ? -1 : static_cast<int>(value);
            value = 0;
            digits = negative = false;
            if (byte == ';') continue;
        } else {
            return 0;
        }
        if (byte == 'c' && attributes) {
            answers->attributes = true;
            for (int n = 1; n < count; ++n)
                if (numbers[n] == 4) answers->sixel = true;
            return i + 1;
        }
        if (byte == 'S' && attributes && count > 0) {
            // Any answer of this form is taken; only a geometry that
            // succeeded ("2 ; 0 ; width ; height") says the largest graphic.
            if (count == 4 && numbers[0] == 2 && numbers[1] == 0 && numbers[2] > 0 && numbers[3] > 0) {
                answers->largestWidth = numbers[2];
                answers->largestHeight = numbers[3];
            }
            return i + 1;
        }
        if (byte == 't' && !attributes && count == 3 && (numbers[0] == 4 || numbers[0] == 6)) {
            // Not said, where a size is below nothing or past any display.
            int height = numbers[1] < 0 || numbers[2] < 0 ? 0 : numbers[1];
            int width = height == 0 ? 0 : numbers[2];
            if (numbers[0] == 4) {
                answers->areaHeight = height;
                answers->areaWidth = width;
            } else {
                answers->cellHeight = height;
                answers->cellWidth = width;
            }
            return i + 1;
        }
        return 0;
    }
    *partial = true;
    return 0;
}

} // namespace

std::size_t MatchGraphicsAnswer(const std::uint8_t *bytes, std::size_t length, GraphicsAnswers *answers, bool *partial)
{
    *partial = false;
    if (length == 0 || bytes[0] != ESC) return 0;
    if (length == 1) {
        *partial = true;
        return 0;
    }
    if (bytes[1] == '_') {
        if (length == 2) {
            *partial = true;
            return 0;
        }
        return bytes[2] == 'G' ? MatchKitty(bytes, length, answers, partial) : 0;
    }
    if (bytes[1] == '[') return MatchControl(bytes, length, answers, partial);
    return 0;
}
