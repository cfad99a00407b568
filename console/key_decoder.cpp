// Terminal key sequences, as xterm and its kin, the Linux console and rxvt
// send them:
//   CSI = ESC [ parameters final; SS3 = ESC O final
//   cursor and keypad keys: CSI A..D H F, SS3 A..D H F, CSI 1;m A
//   editing and function keys: CSI n ~ and CSI n;m ~, SS3 P..S, CSI [ A..E
//   modifier parameter m = 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta)
//   rxvt: CSI n $ (Shift), CSI n ^ (Ctrl), CSI a..d (Shift), SS3 a..d (Ctrl)
//   Alt with a key: ESC before the key's own bytes
#include "console/key_decoder.h"

#include <vector>

#include "console/cp437.h"
#include "console/utf8.h"

namespace {

constexpr std::uint8_t ESC = 0x1B;

// What a PC keyboard gives for a key, plain and with Shift, Ctrl or Alt;
// 0 where it gives nothing.
struct PcScans {
    std::uint8_t plain, shift, ctrl, alt;
};

enum Named {
    UP, DOWN, RIGHT, LEFT, HOME, END, PAGE_UP, PAGE_DOWN, INSERT, DELETE,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, NAMED_COUNT
};

constexpr PcScans SCANS[NAMED_COUNT] = {
    {72, 72, 141, 152},  {80, 80, 145, 160},  {77, 77, 116, 157},  {75, 75, 115, 155},
    {71, 71, 119, 151},  {79, 79, 117, 159},  {73, 73, 132, 153},  {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},
    {59, 84, 94, 104},   {60, 85, 95, 105},   {61, 86, 96, 106},   {62, 87, 97, 107},
    {63, 88, 98, 108},   {64, 89, 99, 109},   {65, 90, 100, 110},  {66, 91, 101, 111},
    {67, 92, 102, 112},  {68, 93, 103, 113},  {133, 135, 137, 139}, {134, 136, 138, 140},
};

struct Modifiers {
    bool shift, alt, ctrl;
};

Modifiers FromParameter(int parameter)
{
    int bits = parameter > 1 ? parameter - 1 : 0;
    return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

DecodeResult Key(std::size_t consumed, std::uint8_t character, std::uint8_t scan = 0)
{
    return {DecodeStatus::Key, consumed, {character, scan}};
}

DecodeResult Ignored(std::size_t consumed)
{
    return {DecodeStatus::Ignored, consumed, {0, 0}};
}

DecodeResult NeedMore()
{
    return {DecodeStatus::NeedMore, 0, {0, 0}};
}

DecodeResult NamedKey(std::size_t consumed, Named named, Modifiers modifiers)
{
    const PcScans &scans = SCANS[named];
    std::uint8_t scan = modifiers.alt    ? scans.alt
                        : modifiers.ctrl  ? scans.ctrl
                        : modifiers.shift ? scans.shift
                                          : scans.plain;
    return scan != 0 ? Key(consumed, 0, scan) : Ignored(consumed);
}

// The scan code of Alt with a character key; shifted characters count as
// the key they are on. 0 when the PC has none.
std::uint8_t AltScan(std::uint8_t character)
{
    static constexpr char ROWS[] = "qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";
    static constexpr char SHIFTED_FROM[] = "!@#$%^&*()_+{}:\"~|<>?";
    static constexpr char SHIFTED_TO[] = "1234567890-=[];'`\\,./";
    if (character >= 'A' && character <= 'Z') character = static_cast<std::uint8_t>(character + 32);
    for (int i = 0; SHIFTED_FROM[i] != 0; ++i)
        if (SHIFTED_FROM[i] == character) character = static_cast<std::uint8_t>(SHIFTED_TO[i]);
    if (character >= '1' && character <= '9') return static_cast<std::uint8_t>(120 + character - '1');
    if (character == '0') return 129;
    if (character == '-') return 130;
    if (character == '=') return 131;
    for (int i = 0; i < static_cast<int>(sizeof ROWS) - 1; ++i)
        if (ROWS[i] != 0 && ROWS[i] == character) return static_cast<std::uint8_t>(16 + i);
    return 0;
}

// Alt with the key whose character code is given.
DecodeResult AltKey(std::size_t consumed, std::uint8_t character)
{
    switch (character) {
    case ESC: return Key(consumed, 0, 1);
    case 0x7F:
    case 0x08: return Key(consumed, 0, 14);
    case '\r': return Key(consumed, 0, 28);
    case '\t': return Key(consumed, 0, 165);
    case ' ': return Key(consumed, ' ');
    default: break;
    }
    std::uint8_t scan = AltScan(character);
    return scan != 0 ? Key(consumed, 0, scan) : Ignored(consumed);
}

// A character key with the modifiers of a CSI u report.
DecodeResult ModifiedCharacter(std::size_t consumed, int code, Modifiers modifiers)
{
    if (code <= 0 || code > 0x7F) return Ignored(consumed);
    auto character = static_cast<std::uint8_t>(code);
    if (modifiers.alt) return AltKey(consumed, character);
    if (modifiers.ctrl) {
        if (character < '@' || character > 0x7E) return Ignored(consumed);
        auto control = static_cast<std::uint8_t>(character & 0x1F);
        return control == 0 ? Key(consumed, 0, 3) : Key(consumed, control); // Ctrl-@ is the PC's NUL key
    }
    return Key(consumed, character == 0x7F ? 8 : character);
}

DecodeResult Character(const std::uint8_t *bytes, std::size_t length, bool complete, bool utf8)
{
    std::uint8_t first = bytes[0];
    if (first == 0x00) return Key(1, 0, 3); // Ctrl-@ as the PC gives it
    if (first == 0x7F) return Key(1, 8);    // the Backspace key of most terminals
    if (first < 0x80) return Key(1, first);
    if (!utf8) return Ignored(1);

    Utf8Decoded decoded = DecodeUtf8(bytes, length);
    if (decoded.status == Utf8Status::Cut) return complete ? Ignored(decoded.consumed) : NeedMore();
    if (decoded.status == Utf8Status::Invalid) return Ignored(decoded.consumed);
    int glyph = UnicodeToCp437(decoded.character);
    return glyph > 0 ? Key(decoded.consumed, static_cast<std::uint8_t>(glyph)) : Ignored(decoded.consumed);
}

DecodeResult Tilde(std::size_t consumed, int code, Modifiers modifiers)
{
    switch (code) {
    case 1:
    case 7: return NamedKey(consumed, HOME, modifiers);
    case 2: return NamedKey(consumed, INSERT, modifiers);
    case 3: return NamedKey(consumed, DELETE, modifiers);
    case 4:
    case 8: return NamedKey(consumed, END, modifiers);
    case 5: return NamedKey(consumed, PAGE_UP, modifiers);
    case 6: return NamedKey(consumed, PAGE_DOWN, modifiers);
    default: break;
    }
    if (code >= 11 && code <= 15) return NamedKey(consumed, static_cast<Named>(F1 + code - 11), modifiers);
    if (code >= 17 && code <= 21) return NamedKey(consumed, static_cast<Named>(F6 + code - 17), modifiers);
    if (code == 23 || code == 24) return NamedKey(consumed, static_cast<Named>(F11 + code - 23), modifiers);
    return Ignored(consumed);
}

// The key of a cursor-key final byte (A..D, H, F), or -1.
int CursorKey(std::uint8_t final)
{
    switch (final) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    default: return -1;
    }
}

DecodeResult ControlSequence(const std::uint8_t *bytes, std::size_t length, bool complete)
{
    // ESC [ [ A..E: the Linux console's F1 to F5.
    if (length >= 3 && bytes[2] == '[') {
        if (length == 3) return complete ? Ignored(3) : NeedMore();
        if (bytes[3] >= 'A' && bytes[3] <= 'E') return NamedKey(4, static_cast<Named>(F1 + bytes[3] - 'A'), {});
        return Ignored(3);
    }
    std::size_t i = 2;
    while (i < length && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
    // rxvt ends Shift with an editing key in '$', elsewhere an intermediate
    // byte; after plain numbers it is taken as the end.
    bool rxvtShift = i < length && i > 2 && bytes[i] == '$' && bytes[2] >= '0' && bytes[2] <= '9';
    if (!rxvtShift)
        while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i == length) {
        if (length >= MAX_KEY_SEQUENCE) return Ignored(length);
        if (!complete) return NeedMore();
        return length == 2 ? AltKey(2, '[') : Ignored(length);
    }
    std::uint8_t final = bytes[i];
    if (!rxvtShift && (final < 0x40 || final > 0x7E)) return Ignored(i); // broken off by another byte
    std::size_t consumed = i + 1;
    if (consumed > MAX_KEY_SEQUENCE) return Ignored(consumed);

    bool privateMarker = bytes[2] >= 0x3C && bytes[2] <= 0x3F;
    std::vector<int> parameters;
    int value = 0;
    bool any = false;
    for (std::size_t p = 2; p < i; ++p) {
        std::uint8_t b = bytes[p];
        if (b >= '0' && b <= '9') {
            if (value < 100000) value = value * 10 + (b - '0');
            any = true;
        } else if (b == ';') {
            parameters.push_back(any ? value : 1);
            value = 0;
            any = false;
        } else if (b != ':') {
            privateMarker = privateMarker || b < 0x30 || b > 0x3B;
        }
    }
    if (any || !parameters.empty()) parameters.push_back(any ? value : 1);
    if (privateMarker) return Ignored(consumed);
    int first = parameters.empty() ? 1 : parameters[0];
    int modifier = parameters.size() >= 2 ? parameters[1] : 1;
    // Keys carry at most Shift, Alt, Ctrl and Meta; anything else is a report
    // (a cursor position report looks like a modified F3).
    if (modifier < 1 || modifier > 16) return Ignored(consumed);
    Modifiers modifiers = FromParameter(modifier);
    bool plainFirst = first == 1;

    if (int cursor = CursorKey(final); cursor >= 0)
        return plainFirst ? NamedKey(consumed, static_cast<Named>(cursor), modifiers) : Ignored(consumed);
    switch (final) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return plainFirst ? NamedKey(consumed, static_cast<Named>(F1 + final - 'P'), modifiers) : Ignored(consumed);
    case '~': return Tilde(consumed, first, modifiers);
    case '$': return Tilde(consumed, first, {true, false, false});
    case '^': return Tilde(consumed, first, {false, false, true});
    case '@': return Tilde(consumed, first, {true, false, true});
    case 'a':
    case 'b':
    case 'c':
    case 'd': return NamedKey(consumed, static_cast<Named>(CursorKey(static_cast<std::uint8_t>(final - 32))), {true, false, false});
    case 'Z': return Key(consumed, 0, 15); // Shift-Tab
    case 'u': return ModifiedCharacter(consumed, first, modifiers);
    default: return Ignored(consumed);
    }
}

DecodeResult SingleShift(const std::uint8_t *bytes, std::size_t length, bool complete)
{
    std::size_t i = 2;
    while (i < length && bytes[i] >= '0' && bytes[i] <= '9') ++i;
    if (i == length) {
        if (length >= MAX_KEY_SEQUENCE) return Ignored(length);
        if (!complete) return NeedMore();
        return length == 2 ? AltKey(2, 'O') : Ignored(length);
    }
    std::uint8_t final = bytes[i];
    std::size_t consumed = i + 1;
    if (consumed > MAX_KEY_SEQUENCE) return Ignored(consumed);
    Modifiers modifiers = FromParameter(i > 2 ? bytes[i - 1] - '0' : 1);
    if (int cursor = CursorKey(final); cursor >= 0) return NamedKey(consumed, static_cast<Named>(cursor), modifiers);
    if (final >= 'P' && final <= 'S') return NamedKey(consumed, static_cast<Named>(F1 + final - 'P'), modifiers);
    if (final >= 'a' && final <= 'd')
        return NamedKey(consumed, static_cast<Named>(CursorKey(static_cast<std::uint8_t>(final - 32))), {false, false, true});
    // The keypad in application mode.
    if (final == 'M') return Key(consumed, '\r');
    if (final >= 'p' && final <= 'y') return Key(consumed, static_cast<std::uint8_t>('0' + final - 'p'));
    static constexpr char KEYPAD_FROM[] = "jklmnoX";
    static constexpr char KEYPAD_TO[] = "*+,-./=";
    for (int k = 0; KEYPAD_FROM[k] != 0; ++k)
        if (final == KEYPAD_FROM[k]) return Key(consumed, static_cast<std::uint8_t>(KEYPAD_TO[k]));
    if (final < 0x20 || final > 0x7E) return Ignored(i);
    return Ignored(consumed);
}

} // namespace

DecodeResult DecodeKey(const std::uint8_t *bytes, std::size_t length, bool complete, bool utf8)
{
    if (length == 0) return NeedMore();
    if (bytes[0] != ESC) return Character(bytes, length, complete, utf8);
    if (length == 1) return complete ? Key(1, ESC) : NeedMore();

    std::uint8_t second = bytes[1];
    if (second == '[') return ControlSequence(bytes, length, complete);
    if (second == 'O') return SingleShift(bytes, length, complete);
    if (second == ESC) {
        // ESC ESC [ ...: Alt with a cursor or function key; otherwise Alt-Esc.
        if (length == 2) return complete ? AltKey(2, ESC) : NeedMore();
        if (bytes[2] != '[' && bytes[2] != 'O') return AltKey(2, ESC);
        DecodeResult inner = DecodeKey(bytes + 1, length - 1, complete, utf8);
        if (inner.status == DecodeStatus::NeedMore) return inner;
        inner.consumed += 1;
        if (inner.status == DecodeStatus::Key && inner.key.character == 0) {
            for (const PcScans &scans : SCANS)
                if (inner.key.scan == scans.plain || inner.key.scan == scans.shift || inner.key.scan == scans.ctrl) {
                    inner.key.scan = scans.alt;
                    break;
                }
        }
        return inner;
    }
    if (second < 0x80) return AltKey(2, second);
    // Alt with a non-ASCII character: no PC key.
    DecodeResult inner = Character(bytes + 1, length - 1, complete, utf8);
    if (inner.status == DecodeStatus::NeedMore) return inner;
    return Ignored(inner.consumed + 1);
}
