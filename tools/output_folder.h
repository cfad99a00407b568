// Output folders of duzazida-level (atlas, render --all), written whole or
// not at all. A run builds its folder whole in a new hidden folder, the
// staged folder, which it keeps open: every folder and file of the run is
// made relative to that descriptor, a level at a time and never through a
// symbolic link, so that whoever may rename names around it cannot lead a
// write anywhere else. At the end the staged folder takes the target's
// place in one step, and a run that fails, or is ended by a signal, leaves
// the target as it was (or no target) and nothing of its own.
//
// A failure is reported as for output files (output_file.h): status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Checks the target folder and the names of every file a run will write
// into it (relative to it, '/' between folders) before anything is
// written: the target must be a folder or missing (it is then made, with
// the folders above it that are missing); a folder that stands where a
// file is to go, or a file where a folder is to go, ends the run. Then
// makes the staged folder, beside the target where it may take the
// target's place, else inside it.
void BeginFolderOutput(const std::string &folder, const std::vector<std::string> &files);

// Writes a new file into the staged folder: name is relative to the
// target ('/' between folders), and the folders on its way are made. A
// failure names the file as it will be in the target; a staged folder
// that is no longer the one made (moved, or replaced by another) ends the
// run before anything more is written.
void WriteFolderFile(const std::string &name, const void *data, std::size_t size);

// The same, safe on several threads at once, between BeginFolderOutput
// and FinishFolderOutput: false, with the message of the failure, where
// the file could not be written, and nothing ends the run here; the
// thread that began it ends it with FailFolderOutput. Nothing is written
// once the run's temporaries are being removed (temporaries.h). A thread
// of its own calls CloseFolderWrites before it ends.
bool WriteFolderFile(const std::string &name, const void *data, std::size_t size, std::string *message);
void CloseFolderWrites();

// Ends the run with status 1 and the message of a failed write; a staged
// folder that was moved away is first emptied, as WriteFolderFile does.
[[noreturn]] void FailFolderOutput(const std::string &message);

// The same with the first length bytes of the file open as descriptor,
// read a piece at a time; holes stay holes. A file that ends before
// length (source names it) ends the run: it changed while it was read.
void CopyFolderFile(const std::string &name, int descriptor, std::int64_t length, const std::string &source);

// Flushes the staged folder to the disk and puts it in place: a missing
// target becomes the staged folder, renamed; a target that was there is
// exchanged with it in one step, after the entries of the target that the
// run did not write were linked into it (they stay as they are), and the
// old target is removed. Where the target cannot be exchanged (its folder
// is not writable, it is a mount point or the current folder, or its
// owner cannot be kept) each top entry the run wrote replaces the one of
// its name, index.html last. Runs into one target put their folders in
// place one at a time. The signals that end a run wait meanwhile.
void FinishFolderOutput();
