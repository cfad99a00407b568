/*
 * Reads the terminfo entry that TERM names once, copies out what is needed later, and frees the
 * entry, so the kept strings don't depend on it. CheckTerminalType fills the one shared
 * terminalType, which the other lookups read, so it has to run before them. The two functions that
 * look for an entry with more colours load each candidate as the current terminal and free it
 * again, so they belong before ncurses starts, not while its screen is up.
 */
#include "console/terminal/terminal_type.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <curses.h>
#include <langinfo.h>
#include <term.h>

#include "console/terminal/tty.h"

namespace {

TerminalType terminalType;

std::string TerminfoString(const char *name)
{
    // tigetstr gives null for a capability the entry lacks and -1 for a name that is no string
    // capability; both become an empty string here.
    char *value = tigetstr(const_cast<char *>(name));
    if (value == nullptr || value == reinterpret_cast<char *>(-1)) return {};
    return WithoutPadding(value);
}

} // namespace

void CheckTerminalType()
{
    // Has to come before nl_langinfo, which would otherwise report the codeset of the "C" locale.
    std::setlocale(LC_ALL, "");
    terminalType.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char *term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') EndUnusable("TERM is not set, so the terminal type is unknown");
    terminalType.name = term;
    int error = 0;
    // With an error pointer given, setupterm returns on failure instead of printing a message and
    // exiting, so the reason below can be reported.
    if (setupterm(term, TtyDescriptor(), &error) != OK) {
        std::string reason = "terminal type '" + terminalType.name + "' is unknown to terminfo";
        EndUnusable(reason.c_str());
    }
    // Terminfo's flags for a generic type (gn) and a hardcopy terminal (hc) also rule out a full
    // screen; a negative result counts as not set.
    bool addressable = !TerminfoString("cup").empty() && tigetflag(const_cast<char *>("gn")) <= 0 &&
                       tigetflag(const_cast<char *>("hc")) <= 0;
    terminalType.bellBytes = TerminfoString("bel");
    terminalType.clearBytes = TerminfoString("clear");
    terminalType.hasAlternateScreen = !TerminfoString("smcup").empty();
    terminalType.restoreBytes = TerminfoString("sgr0") + TerminfoString("cnorm") + TerminfoString("rmcup");
    // Kept with its parameters and padding as they stand: WholeScreenRegionBytes fills in the rows
    // first and strips the padding afterwards.
    char *region = tigetstr(const_cast<char *>("csr"));
    if (region != nullptr && region != reinterpret_cast<char *>(-1)) terminalType.scrollRegion = region;
    terminalType.colours = tigetnum(const_cast<char *>("colors"));
    del_curterm(cur_term);
    if (!addressable) {
        std::string reason = "terminal type '" + terminalType.name + "' cannot show a full screen";
        EndUnusable(reason.c_str());
    }
}

std::string WholeScreenRegionBytes(int rows)
{
    if (terminalType.scrollRegion.empty() || rows <= 0) return {};
    // Terminfo counts rows from 0, so 24 rows give the parameters 0 and 23.
    char *bytes = tiparm(terminalType.scrollRegion.c_str(), 0, rows - 1);
    return bytes != nullptr ? WithoutPadding(bytes) : std::string();
}

std::string WithoutPadding(const std::string &capability)
{
    std::string out;
    for (std::size_t i = 0; i < capability.size(); ++i) {
        if (capability.compare(i, 2, "$<") == 0) {
            // "$<" delay (digits, one decimal) "*"? "/"? ">"
            std::size_t end = i + 2;
            while (end < capability.size() && std::strchr("0123456789.*/", capability[end]) != nullptr) ++end;
            // In "a$<50>b", i is 1 and end stops at 5, on the ">"; the loop then goes on at "b",
            // giving "ab". An empty "$<>" or an unclosed "$<5" is copied as ordinary text.
            if (end > i + 2 && end < capability.size() && capability[end] == '>') {
                i = end;
                continue;
            }
        }
        out += capability[i];
    }
    return out;
}

const TerminalType &FoundTerminalType()
{
    return terminalType;
}

bool TerminalIsUtf8()
{
    return terminalType.utf8;
}

std::string DirectColourEntry()
{
    const char *colourTerm = std::getenv("COLORTERM");
    if (colourTerm == nullptr || (std::strcmp(colourTerm, "truecolor") != 0 && std::strcmp(colourTerm, "24bit") != 0))
        return {};
    const std::string &name = terminalType.name;
    // "xterm-256color" gives "xterm-direct", and "xterm-kitty" gives "kitty-direct"; a name
    // without a hyphen is used whole.
    std::string base = name.rfind("xterm-kitty", 0) == 0 ? "kitty" : name.substr(0, name.find('-'));
    std::string candidate = base + "-direct";
    int error = 0;
    if (setupterm(candidate.c_str(), TtyDescriptor(), &error) != OK) return {};
    del_curterm(cur_term);
    return candidate;
}

std::string Palette256Entry()
{
    // An entry that names no colours has a negative number here, so it goes on to the search too.
    if (terminalType.colours >= 16) return {};
    const std::string &name = terminalType.name;
    std::string base = name.substr(0, name.find('-'));
    // The full name goes first: "screen-bce" tries "screen-bce-256color", then "screen-256color".
    for (const std::string &candidate : {name + "-256color", base + "-256color"}) {
        int error = 0;
        if (setupterm(candidate.c_str(), TtyDescriptor(), &error) != OK) continue;
        int colours = tigetnum(const_cast<char *>("colors"));
        del_curterm(cur_term);
        if (colours >= 256) return candidate;
    }
    return {};
}
