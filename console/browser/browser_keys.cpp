// The event is spelled as the byte sequence an xterm sends for the same
// press, and that sequence goes through DecodeKey, so that the two devices
// share one table of PC codes:
//   named keys   CSI 1;m A..D H F, CSI n;m ~, CSI 1;m P..S
//   characters   UTF-8; with Ctrl or Alt, CSI code;m u
//   m = 1 + (1 Shift, 2 Alt, 4 Ctrl)
#include "console/browser/browser_keys.h"

#include <cstdint>
#include <cstring>

#include "console/key_decoder.h"
#include "console/utf8.h"

namespace {

struct NamedKey {
    const char *domKey;
    int number; // the CSI parameter; 1 with a final letter
    char final;
};

constexpr NamedKey NAMED_KEYS[] = {
    {"ArrowUp", 1, 'A'},   {"ArrowDown", 1, 'B'}, {"ArrowRight", 1, 'C'}, {"ArrowLeft", 1, 'D'},
    {"Home", 1, 'H'},      {"End", 1, 'F'},       {"Insert", 2, '~'},     {"Delete", 3, '~'},
    {"PageUp", 5, '~'},    {"PageDown", 6, '~'},  {"F1", 1, 'P'},         {"F2", 1, 'Q'},
    {"F3", 1, 'R'},        {"F4", 1, 'S'},        {"F5", 15, '~'},        {"F6", 17, '~'},
    {"F7", 18, '~'},       {"F8", 19, '~'},       {"F9", 20, '~'},        {"F10", 21, '~'},
    {"F11", 23, '~'},      {"F12", 24, '~'},
};

// The unshifted character of a physical key on a US keyboard, from its DOM
// code; 0 for keys that are no character key.
char UsCharacter(const std::string &code)
{
    if (code.size() == 4 && code.compare(0, 3, "Key") == 0 && code[3] >= 'A' && code[3] <= 'Z')
        return static_cast<char>(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.compare(0, 5, "Digit") == 0 && code[5] >= '0' && code[5] <= '9')
        return code[5];
    static constexpr struct {
        const char *code;
        char character;
    } PUNCTUATION[] = {
        {"Minus", '-'},     {"Equal", '='},        {"BracketLeft", '['}, {"BracketRight", ']'},
        {"Semicolon", ';'}, {"Quote", '\''},       {"Backquote", '`'},   {"Backslash", '\\'},
        {"Comma", ','},     {"Period", '.'},       {"Slash", '/'},       {"Space", ' '},
    };
    for (const auto &entry : PUNCTUATION)
        if (code == entry.code) return entry.character;
    return 0;
}

// The one Unicode character of a DOM key value, or 0 when it is a name
// ("Enter") or not one whole character.
char32_t SingleCharacter(const std::string &text)
{
    if (text.empty()) return 0;
    Utf8Decoded decoded = DecodeUtf8(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    return decoded.status == Utf8Status::Whole && decoded.consumed == text.size() ? decoded.character : 0;
}

bool Decode(const std::string &bytes, PcKey *key)
{
    if (bytes.empty()) return false;
    DecodeResult result = DecodeKey(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), true, true);
    if (result.status != DecodeStatus::Key || result.consumed != bytes.size()) return false;
    *key = result.key;
    return true;
}

std::string Csi(int number, int modifier, char final)
{
    std::string text = "\x1b[" + std::to_string(number);
    if (modifier > 1) text += ";" + std::to_string(modifier);
    else if (final == 'u') text += ";1";
    return text + final;
}

} // namespace

bool BrowserKeyToPcKey(const BrowserKeyEvent &event, PcKey *key)
{
    bool ctrl = event.ctrl && !event.altGraph;
    bool alt = event.alt && !event.altGraph;
    int modifier = 1 + (event.shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);

    for (const NamedKey &named : NAMED_KEYS)
        if (event.key == named.domKey) return Decode(Csi(named.number, modifier, named.final), key);

    // Keys that are control characters on a terminal.
    std::string control;
    if (event.key == "Escape") control = "\x1b";
    else if (event.key == "Enter") control = "\r";
    else if (event.key == "Backspace") control = "\x7f";
    else if (event.key == "Tab") control = "\t";
    if (!control.empty()) {
        if (ctrl) return false; // the PC gives Ctrl with these no code of their own
        if (alt) return Decode("\x1b" + control, key);
        if (event.shift && control == "\t") return Decode("\x1b[Z", key);
        return Decode(control, key);
    }

    char32_t character = SingleCharacter(event.key);
    if (character == 0) return false;
    if (!ctrl && !alt) {
        if (character < 0x20 || character == 0x7F) return false;
        return Decode(event.key, key);
    }
    // With Ctrl or Alt the PC code belongs to the key rather than to the
    // character the layout gives (Alt-Q on any layout is the key left of W):
    // the key's US character when the code names one.
    char32_t base = UsCharacter(event.code);
    if (base == 0) base = character < 0x80 ? character : 0;
    if (base == 0) return false;
    // Ctrl with a letter is the layout's letter, as a terminal sends it.
    char32_t lower = character | 0x20;
    if (ctrl && !alt && lower >= 'a' && lower <= 'z') base = lower;
    return Decode(Csi(static_cast<int>(base), modifier, 'u'), key);
}

bool BrowserKeepsKey(const BrowserKeyEvent &event)
{
    if (event.meta) return true;
    if ((event.ctrl || event.alt) && !event.altGraph) return true;
    if (event.key == "Tab") return true;
    std::size_t size = event.key.size();
    return size >= 2 && size <= 3 && event.key[0] == 'F' && event.key[1] >= '1' && event.key[1] <= '9' &&
           (size == 2 || (event.key[2] >= '0' && event.key[2] <= '2'));
}
