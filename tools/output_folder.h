// Output folders of duzazida-level (atlas, render --all), written whole or
// not at all: every file goes into a new folder beside the target, and
// only a run that wrote them all moves them into place. A failed or
// interrupted run leaves the folder as it was (or no folder) and nothing
// of its own.
//
// A failure is reported as for output files (output_file.h): status 1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Checks the target folder and the names of every file a run will write
// into it (relative to it, '/' between folders) before anything is
// written: the target must be a folder or missing (it is then made, with
// the folders above it that are missing); a folder that stands where a
// file is to go, or a file where a folder is to go, ends the run. Then
// makes the new folder, and gives the path to write the files under: it
// ends in a slash, and is followed by the names the files have in the
// target.
std::string BeginFolderOutput(const std::string &folder, const std::vector<std::string> &files);

// Writes a new file into that folder (path: what BeginFolderOutput gave,
// then its name), making the folders on its way. A failure names the file
// as it will be in the target.
void WriteFolderFile(const std::string &path, const void *data, std::size_t size);

// Flushes the new folder to the disk and moves it into place: a target
// that was missing becomes the new folder; in one that was there, every
// entry written replaces the one of its name (a folder with all in it, a
// symbolic link as a link, never followed), index.html last, and the rest
// of the target stays as it is. The signals that end a run wait until the
// entries are in place.
void FinishFolderOutput();
