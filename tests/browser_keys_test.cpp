// Browser keyboard events as PC keys: the README's table of keys, the
// layout-independent codes of Ctrl and Alt, and which presses the page
// leaves to the browser.
#include <gtest/gtest.h>

#include <string>

#include "console/browser/browser_keys.h"

namespace {

enum Mods { NONE = 0, SHIFT = 1, CTRL = 2, ALT = 4, META = 8, ALTGR = 16 };

BrowserKeyEvent Event(const std::string &key, const std::string &code, int mods = NONE)
{
    return {key, code, (mods & SHIFT) != 0, (mods & CTRL) != 0 || (mods & ALTGR) != 0,
            (mods & ALT) != 0 || (mods & ALTGR) != 0, (mods & META) != 0, (mods & ALTGR) != 0};
}

// The key as "C" (a character code) or "0 S" (an extended key), "-" for none.
std::string Translate(const BrowserKeyEvent &event)
{
    PcKey key;
    if (!BrowserKeyToPcKey(event, &key)) return "-";
    if (key.character != 0) return std::to_string(key.character);
    return "0 " + std::to_string(key.scan);
}

struct KeyCase {
    const char *key;
    const char *code;
    int mods;
    const char *expected;
};

TEST(BrowserKeys, GiveTheCodesOfThePcKeyboard)
{
    const KeyCase cases[] = {
        // Cursor and editing keys: Shift as plain, then Ctrl and Alt.
        {"ArrowUp", "ArrowUp", NONE, "0 72"},      {"ArrowDown", "ArrowDown", NONE, "0 80"},
        {"ArrowLeft", "ArrowLeft", NONE, "0 75"},  {"ArrowRight", "ArrowRight", NONE, "0 77"},
        {"ArrowRight", "ArrowRight", SHIFT, "0 77"}, {"ArrowLeft", "ArrowLeft", SHIFT, "0 75"},
        {"ArrowRight", "ArrowRight", CTRL, "0 116"}, {"ArrowLeft", "ArrowLeft", ALT, "0 155"},
        {"ArrowUp", "ArrowUp", CTRL, "0 141"},     {"ArrowDown", "ArrowDown", ALT, "0 160"},
        {"Home", "Home", NONE, "0 71"},            {"End", "End", CTRL, "0 117"},
        {"PageUp", "PageUp", CTRL, "0 132"},       {"PageDown", "PageDown", ALT, "0 161"},
        {"Insert", "Insert", NONE, "0 82"},        {"Delete", "Delete", CTRL, "0 147"},
        {"Delete", "Delete", ALT, "0 163"},
        // Ctrl with Shift counts as Ctrl; anything with Alt as Alt.
        {"ArrowRight", "ArrowRight", CTRL | SHIFT, "0 116"}, {"ArrowRight", "ArrowRight", CTRL | ALT, "0 157"},
        // Function keys in four columns.
        {"F1", "F1", NONE, "0 59"},   {"F10", "F10", NONE, "0 68"},  {"F1", "F1", SHIFT, "0 84"},
        {"F10", "F10", SHIFT, "0 93"}, {"F5", "F5", CTRL, "0 98"},  {"F10", "F10", ALT, "0 113"},
        {"F11", "F11", NONE, "0 133"}, {"F12", "F12", NONE, "0 134"}, {"F11", "F11", SHIFT, "0 135"},
        {"F12", "F12", CTRL, "0 138"}, {"F12", "F12", ALT, "0 140"},
        // Tab, Esc, Enter, Backspace.
        {"Tab", "Tab", NONE, "9"},       {"Tab", "Tab", SHIFT, "0 15"},   {"Tab", "Tab", ALT, "0 165"},
        {"Tab", "Tab", CTRL, "-"},       {"Escape", "Escape", NONE, "27"}, {"Escape", "Escape", ALT, "0 1"},
        {"Enter", "Enter", NONE, "13"},  {"Enter", "NumpadEnter", NONE, "13"}, {"Enter", "Enter", ALT, "0 28"},
        {"Backspace", "Backspace", NONE, "8"}, {"Backspace", "Backspace", ALT, "0 14"},
        {"Escape", "Escape", CTRL, "-"},
        // Letters by case; Ctrl 1 to 26; Alt the letter key's scan code.
        {"b", "KeyB", NONE, "98"},  {"B", "KeyB", SHIFT, "66"}, {"q", "KeyQ", NONE, "113"},
        {"Y", "KeyY", SHIFT, "89"}, {"a", "KeyA", CTRL, "1"},   {"Z", "KeyZ", CTRL | SHIFT, "26"},
        {"q", "KeyQ", ALT, "0 16"}, {"p", "KeyP", ALT, "0 25"}, {"a", "KeyA", ALT, "0 30"},
        {"l", "KeyL", ALT, "0 38"}, {"z", "KeyZ", ALT, "0 44"}, {"M", "KeyM", ALT | SHIFT, "0 50"},
        // Digits and - =.
        {"1", "Digit1", NONE, "49"}, {"2", "Digit2", NONE, "50"}, {"!", "Digit1", SHIFT, "33"},
        {"1", "Digit1", ALT, "0 120"}, {"9", "Digit9", ALT, "0 128"}, {"0", "Digit0", ALT, "0 129"},
        {"-", "Minus", ALT, "0 130"}, {"=", "Equal", ALT, "0 131"}, {"1", "Digit1", CTRL, "-"},
        {" ", "Space", NONE, "32"},  {"1", "Numpad1", NONE, "49"},
        // Characters beyond ASCII: the code page 437 glyph, or none.
        {"é", "Digit2", NONE, "130"}, {"ü", "BracketLeft", NONE, "129"}, {"€", "KeyE", ALTGR, "-"},
        {"@", "KeyQ", ALTGR, "64"},    {"ж", "Semicolon", NONE, "-"},
        // No key at all.
        {"Shift", "ShiftLeft", SHIFT, "-"}, {"Control", "ControlLeft", CTRL, "-"}, {"Dead", "BracketLeft", NONE, "-"},
        {"CapsLock", "CapsLock", NONE, "-"}, {"Unidentified", "", NONE, "-"}, {"", "", NONE, "-"},
    };
    for (const KeyCase &c : cases)
        EXPECT_EQ(Translate(Event(c.key, c.code, c.mods)), c.expected) << c.key << " (" << c.code << ") mods " << c.mods;
}

TEST(BrowserKeys, CtrlAndAltFollowThePhysicalKeyWhereTheLayoutDiffers)
{
    // AZERTY: the key left of Z is A, on the place of the US Q.
    EXPECT_EQ(Translate(Event("a", "KeyQ", CTRL)), "1");      // Ctrl-A, as a terminal sends it
    EXPECT_EQ(Translate(Event("a", "KeyQ", ALT)), "0 16");    // Alt on the PC's Q key
    // A Cyrillic layout: Ctrl and Alt act on the Latin key underneath.
    EXPECT_EQ(Translate(Event("ф", "KeyA", CTRL)), "1");
    EXPECT_EQ(Translate(Event("ф", "KeyA", ALT)), "0 30");
    // Alt-letter on a Mac gives a symbol; the key still counts.
    EXPECT_EQ(Translate(Event("œ", "KeyQ", ALT)), "0 16");
}

TEST(BrowserKeys, ShortcutsStayWithTheBrowser)
{
    const struct {
        BrowserKeyEvent event;
        bool kept;
    } cases[] = {
        {Event("r", "KeyR", CTRL), true},        {Event("ArrowLeft", "ArrowLeft", ALT), true},
        {Event("c", "KeyC", META), true},        {Event("F5", "F5"), true},
        {Event("F12", "F12"), true},             {Event("F1", "F1", SHIFT), true},
        {Event("Tab", "Tab"), true},             {Event("Tab", "Tab", SHIFT), true},
        {Event("ArrowLeft", "ArrowLeft"), false}, {Event("ArrowRight", "ArrowRight", SHIFT), false},
        {Event("Escape", "Escape"), false},      {Event("q", "KeyQ"), false},
        {Event("Y", "KeyY", SHIFT), false},      {Event("2", "Digit2"), false},
        {Event("@", "KeyQ", ALTGR), false},      {Event(" ", "Space"), false},
        {Event("Fn", "Fn"), false},              {Event("F", "KeyF", SHIFT), false},
    };
    for (const auto &c : cases) EXPECT_EQ(BrowserKeepsKey(c.event), c.kept) << c.event.key << " " << c.event.code;
}

} // namespace
