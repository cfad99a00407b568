// Keyboard events of a web page turned into PC keys, the same keys the
// terminal device gives for the same presses (README, "Keys as the viewer
// sees them"). The event is described as the page sees it: the DOM `key`
// value (what the layout makes of the press: "a", "A", "ArrowLeft", "F5",
// "Escape", "é", "Dead") and the modifiers. The keys the viewer gets
// follow the layout, as a terminal's do.
#pragma once

#include <string>

#include "console/device.h"

struct BrowserKeyEvent {
    std::string key;
    bool shift;
    bool ctrl;
    bool alt;
    bool meta;
    // AltGr held: Ctrl and Alt as reported belong to it, not to the user.
    bool altGraph;
};

// The PC key of the event, or false when the press gives none: a press the
// browser keeps (below), a modifier alone, a dead key, a character code
// page 437 lacks.
bool BrowserKeyToPcKey(const BrowserKeyEvent &event, PcKey *key);

// Whether the press belongs to the browser rather than to the viewer: with
// Ctrl, Alt or Meta (not AltGr) held, a function key, or Tab, which moves
// the focus. The viewer acts on none of these, so the page leaves them to
// the browser and does not take them as keys.
bool BrowserKeepsKey(const BrowserKeyEvent &event);
