// Browser keyboard events as PC keys: the README's table of keys as the
// page delivers them, and which presses the page leaves to the browser
// (those give the viewer no key at all).
#include <gtest/gtest.h>

#include <string>

#include "console/browser/browser_keys.h"

namespace {

enum Mods { NONE = 0, SHIFT = 1, CTRL = 2, ALT = 4, META = 8, ALTGR = 16 };

// AltGr is reported by browsers as Ctrl and Alt held together.
BrowserKeyEvent Event(const std::string &key, int mods = NONE)
{
    return {key, (mods & SHIFT) != 0, (mods & CTRL) != 0 || (mods & ALTGR) != 0,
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

TEST(BrowserKeys, GiveTheCodesOfThePcKeyboard)
{
    const struct {
        const char *key;
        int mods;
        const char *expected;
    } cases[] = {
        // Cursor and editing keys, Shift as plain.
        {"ArrowUp", NONE, "0 72"},     {"ArrowDown", NONE, "0 80"},  {"ArrowLeft", NONE, "0 75"},
        {"ArrowRight", NONE, "0 77"},  {"ArrowRight", SHIFT, "0 77"}, {"ArrowLeft", SHIFT, "0 75"},
        {"Home", NONE, "0 71"},        {"End", NONE, "0 79"},        {"Insert", NONE, "0 82"},
        {"Delete", SHIFT, "0 83"},     {"PageUp", NONE, "0 73"},     {"PageDown", SHIFT, "0 81"},
        // Esc, Enter, Backspace.
        {"Escape", NONE, "27"},        {"Escape", SHIFT, "27"},      {"Enter", NONE, "13"},
        {"Backspace", NONE, "8"},
        // Letters by case, digits, the space bar.
        {"b", NONE, "98"},  {"B", SHIFT, "66"}, {"q", NONE, "113"}, {"Y", SHIFT, "89"},
        {"1", NONE, "49"},  {"2", NONE, "50"},  {"!", SHIFT, "33"}, {" ", NONE, "32"},
        // Characters beyond ASCII: the code page 437 glyph, or none; AltGr
        // gives the layout's character.
        {"é", NONE, "130"}, {"ü", NONE, "129"}, {"€", ALTGR, "-"}, {"@", ALTGR, "64"}, {"ж", NONE, "-"},
        // No key at all: modifiers alone, dead keys, names of no PC key.
        {"Shift", SHIFT, "-"}, {"Dead", NONE, "-"}, {"CapsLock", NONE, "-"}, {"Unidentified", NONE, "-"},
        {"", NONE, "-"},
        // What the browser keeps is no key either.
        {"ArrowRight", CTRL, "-"}, {"ArrowLeft", ALT, "-"}, {"q", ALT, "-"}, {"a", CTRL, "-"},
        {"c", META, "-"},          {"F1", NONE, "-"},       {"F12", SHIFT, "-"}, {"Tab", NONE, "-"},
        {"Tab", SHIFT, "-"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Translate(Event(c.key, c.mods)), c.expected) << c.key << " mods " << c.mods;
}

TEST(BrowserKeys, ShortcutsStayWithTheBrowser)
{
    const struct {
        BrowserKeyEvent event;
        bool kept;
    } cases[] = {
        {Event("r", CTRL), true},        {Event("ArrowLeft", ALT), true},    {Event("c", META), true},
        {Event("F5"), true},             {Event("F12"), true},               {Event("F1", SHIFT), true},
        {Event("Tab"), true},            {Event("Tab", SHIFT), true},        {Event("Escape", CTRL), true},
        {Event("ArrowLeft"), false},     {Event("ArrowRight", SHIFT), false}, {Event("Escape"), false},
        {Event("q"), false},             {Event("Y", SHIFT), false},         {Event("2"), false},
        {Event("@", ALTGR), false},      {Event(" "), false},                {Event("Fn"), false},
        {Event("F", SHIFT), false},      {Event("F13"), false},
    };
    for (const auto &c : cases) EXPECT_EQ(BrowserKeepsKey(c.event), c.kept) << c.event.key;
}

} // namespace
