// What terminfo and the locale say about the terminal: checked once at
// start-up, with the strings the ordinary phase and the crash restore
// need, and the entries with more colours that the full screen may use.
#pragma once

#include <string>

struct TerminalType {
    std::string name; // TERM
    bool utf8 = false; // typed bytes from 0x80 on are UTF-8
    std::string bellBytes;
    std::string clearBytes;
    // Undoes the full screen for the crash handler: attributes off, normal
    // cursor, leave the alternate screen.
    std::string restoreBytes;
    // Sets the scroll region (csr), its rows not yet filled in; empty
    // where the terminal has none.
    std::string scrollRegion;
    bool hasAlternateScreen = false;
    int colours = 0; // as terminfo names them
};

// Ends the process, unusable, when TERM is missing, unknown, or names a
// terminal without cursor addressing; sets the locale from the
// environment. Once, after OpenTty.
void CheckTerminalType();
const TerminalType &FoundTerminalType();

// The bytes that make the scroll region all of a terminal of this many
// rows, where it has one; its cursor may go home.
std::string WholeScreenRegionBytes(int rows);

// A terminfo string without its padding ("$<50>", "$<2/>", "$<1*>"): the
// strings above are written as they stand, without the terminal
// library's output routine, to terminals that keep up without it.
std::string WithoutPadding(const std::string &capability);

// Whether the locale is UTF-8: typed bytes from 0x80 on are UTF-8 then.
bool TerminalIsUtf8();

// The name of a direct-colour entry for this terminal, if the terminal says
// it has direct colour and terminfo knows such an entry; else empty.
std::string DirectColourEntry();
// The name of a 256-colour entry for this terminal (xterm-256color for
// xterm, mlterm-256color for mlterm), where terminfo names fewer than 16
// colours for the terminal but knows such an entry; else empty.
std::string Palette256Entry();
