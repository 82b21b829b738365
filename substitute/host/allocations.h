// Counts what allocates after the first gain: the plugin's own calls of the C runtime's and
// Windows' allocating functions, and the C runtime heap's blocks in use in the whole process.
// Shared by the allocation test and the benchmark.
#pragma once

#include "substitute/host/substitute.h"

#include <string>

namespace substitute {

// Puts a counting wrapper into every allocating import of the loaded plugin (malloc, calloc,
// realloc, _strdup, HeapAlloc, HeapReAlloc, LocalAlloc, GlobalAlloc); returns those it has.
std::string CountPluginAllocations(Substitute& host);
long PluginAllocations();
void ResetPluginAllocations();

// Blocks in use on the C runtime's heap, the whole process's.
long CrtBlocksInUse();

} // namespace substitute
