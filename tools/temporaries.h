// The temporary files and folders of duzazida-level's outputs: their
// names, and their removal when a run ends before they are moved into
// place, by a failure (exit) or by a signal.
#pragma once

#include <csignal>
#include <string>

// From now on SIGHUP, SIGINT and SIGTERM remove the temporaries being
// written, if any, end a progress line that is shown, and end the program
// with status 128 plus the signal's number.
void TidyUpOnSignals();

// A name for a temporary beside a file or folder named base: a dot, base
// (cut short where needed), a dot and six random letters or digits, never
// more than 255 bytes, the longest name a Linux file system takes.
std::string TemporaryName(const std::string &base);

// The temporaries: a file (before it is renamed into place) and a folder
// (before its entries are moved into place), each a name in an open
// folder. A failure that ends the program, or a signal, removes them.
// Held removes the name, a folder with all in it; dropped only forgets it.
enum class Temporary { File, Folder };
void HoldTemporary(Temporary which, int folder, const std::string &name);
void DropTemporary(Temporary which);
void RemoveTemporary(Temporary which);

// Removes name in folder, and all in it when it is a folder; symbolic links
// are removed, never followed; false when it could not all be removed.
// Safe in a signal handler.
bool RemoveTree(int folder, const char *name);

// Blocks the signals TidyUpOnSignals handles in the calling thread, and
// gives the mask to restore.
sigset_t BlockTidyUpSignals();
void RestoreSignals(const sigset_t &mask);
