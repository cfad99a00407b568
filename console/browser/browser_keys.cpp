// The event is spelled as the byte sequence an xterm sends for the same
// press, and that sequence goes through DecodeKey, so that the two devices
// share one table of PC codes:
//   named keys   CSI 1;m A..D H F, CSI n;m ~   (m = 2 with Shift)
//   characters   UTF-8
// Only presses the page does not leave to the browser come this far: none
// with Ctrl, Alt or Meta (AltGr aside), no function key, no Tab.
#include "console/browser/browser_keys.h"

#include <cstdint>

#include "console/key_decoder.h"
#include "console/utf8.h"

namespace {

struct NamedKey {
    const char *domKey;
    int number; // the CSI parameter; 1 with a final letter
    char final;
};

constexpr NamedKey NAMED_KEYS[] = {
    {"ArrowUp", 1, 'A'}, {"ArrowDown", 1, 'B'}, {"ArrowRight", 1, 'C'}, {"ArrowLeft", 1, 'D'},
    {"Home", 1, 'H'},    {"End", 1, 'F'},       {"Insert", 2, '~'},     {"Delete", 3, '~'},
    {"PageUp", 5, '~'},  {"PageDown", 6, '~'},
};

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

} // namespace

bool BrowserKeyToPcKey(const BrowserKeyEvent &event, PcKey *key)
{
    if (BrowserKeepsKey(event)) return false;

    for (const NamedKey &named : NAMED_KEYS) {
        if (event.key != named.domKey) continue;
        std::string text = "\x1b[" + std::to_string(named.number);
        if (event.shift) text += ";2";
        return Decode(text + named.final, key);
    }

    // Keys that are control characters on a terminal.
    if (event.key == "Escape") return Decode("\x1b", key);
    if (event.key == "Enter") return Decode("\r", key);
    if (event.key == "Backspace") return Decode("\x7f", key);

    char32_t character = SingleCharacter(event.key);
    if (character < 0x20 || character == 0x7F) return false;
    return Decode(event.key, key);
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
