// The temporary files and folders of duzazida-level's outputs: their
// names, and their removal when a run ends before they are moved into
// place, by a failure (exit) or by a signal.
#pragma once

#include <csignal>
#include <string>

// From now on every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGTERM, SIGXFSZ, SIGXCPU, SIGABRT, SIGPIPE, SIGUSR1, ..., the
// faults and the real-time signals) removes the temporaries being written,
// if any, ends a progress line that is shown, and then ends the program by
// that same signal (the status a shell shows is 128 plus its number). A
// signal the program was started with ignored (nohup) stays ignored.
void TidyUpOnSignals();

// A name for a temporary beside a file or folder named base: a dot, base
// (cut short where needed), a dot and six random letters or digits, never
// more than 255 bytes, the longest name a Linux file system takes.
std::string TemporaryName(const std::string &base);

// The temporaries: a file (before it is renamed into place) and a folder
// (before its entries are moved into place), each a name in an open
// folder. A failure that ends the program, or a signal, removes them.
// Held removes the name, a folder with all in it, while the name still
// leads to the file or folder made (one moved away, and a file or folder
// put at its name, are left alone; a link put there is removed, never
// followed); dropped only forgets it.
enum class Temporary { File, Folder };
void HoldTemporary(Temporary which, int folder, const std::string &name);
void DropTemporary(Temporary which);
void RemoveTemporary(Temporary which);

// Removes name in folder, and all in it when it is a folder; symbolic links
// are removed, never followed; false when it could not all be removed.
// Safe in a signal handler.
bool RemoveTree(int folder, const char *name);

// A write into the temporaries by a thread of its own, one that does not
// take the signals the run ends on: begun with BeginTemporaryWrite, which
// says false once the temporaries are being removed (write nothing then),
// and ended with EndTemporaryWrite. Their removal, at exit or on a signal,
// first waits for the writes under way, so that none puts a file into a
// folder that is being removed.
bool BeginTemporaryWrite();
void EndTemporaryWrite();
// Closes the temporaries to new writes and waits for those under way, as
// their removal does: for a run that empties its folder itself.
void CloseTemporaryWrites();

// Blocks, in the calling thread, the signals of TidyUpOnSignals that come
// from outside (SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGALRM, SIGXCPU, ...;
// not those a fault or a write of the thread raises), and gives the mask
// to restore.
sigset_t BlockTidyUpSignals();
void RestoreSignals(const sigset_t &mask);
