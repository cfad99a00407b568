// The staged folder of a run of render --all or atlas, shared by its
// writes (output_folder.cpp) and by the final step that puts it in place
// (folder_placing.cpp). Only these two files include it.
#pragma once

#include <string>
#include <vector>
#include <sys/stat.h>

struct StagedFolder {
    std::string target;    // the target folder as named
    bool existed = false;  // whether the target was there at the start
    bool whole = false;    // the staged folder takes the target's place; else its entries do
    int holder = -1;       // the folder that holds the staged folder
    std::string name;      // the staged folder's name in holder
    std::string base;      // when whole: the target's own name in holder
    int into = -1;         // when the target existed: the target, open
    int folder = -1;       // the staged folder, open
    struct stat made {};   // the staged folder as made
};
extern StagedFolder staged;

// Ends the run when the name of the staged folder no longer leads to the
// folder made.
void CheckStagedFolder();

// The entries of the folder open as descriptor, index.html last.
std::vector<std::string> FolderEntries(int descriptor);

// The name in the target, for messages, of name in the staged folder.
std::string ShownName(const std::string &name);

// The final step (folder_placing.cpp): the staged folder, flushed, in
// place of the target.
void PlaceStagedFolder();
