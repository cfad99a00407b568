// A program in a pseudo-terminal of its own (80 x 25, TERM=xterm-256color,
// a UTF-8 locale), as the tools' tests run the viewer, which waits for keys
// on its controlling terminal.
#pragma once

#include <string>
#include <vector>

struct TerminalRun {
    int status;         // exit status, or -1 if it did not exit in time
    std::string screen; // everything the program wrote to the terminal
};

// How the run is played: a key for each "Press any key to continue.", and
// with quit, Q once the picture is there and Y at the quit prompt.
struct TerminalScript {
    std::string directory; // where it runs ("": where the test runs)
    bool soundOff = false; // DUZAZIDA_SOUND=off
    bool quit = false;
    int seconds = 20; // then it is killed
};

// Runs command (its first word a path) until it ends or its time is up.
TerminalRun RunInTerminal(const std::vector<std::string> &command, const TerminalScript &script);
