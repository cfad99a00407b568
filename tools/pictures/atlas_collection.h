// duzazida-level atlas over several level files or folders of them: one
// site for the whole collection (collection_pages), each pack's pages in
// a folder of its own as the atlas of one pack writes them.
#pragma once

#include "tools/command_line.h"

// Whether the atlas's operands make a collection: more than one, or a
// folder.
bool IsCollection(const CommandLine &line);

// Returns the exit status; every fault ends the program with its status,
// and the site is written whole or not at all.
int AtlasCollectionCommand(const CommandLine &line);
