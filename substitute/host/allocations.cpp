// Allocation counters: wrappers put into the plugin's own import table, and the C runtime's
// heap walked for the blocks in use.
#include "substitute/host/allocations.h"

#include <windows.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>

namespace {

// Atomic because the wrappers run on whatever thread the plugin allocates from. It counts calls,
// and nothing lowers it when a block is freed.
std::atomic<long> gPluginAllocations{0};

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using StrdupFn = char* (*)(const char*);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using LocalAllocFn = HLOCAL(WINAPI*)(UINT, SIZE_T);

// GetModuleHandleA finds only a module that is already loaded and takes no reference to it; a
// missing module or name gives a null pointer. The cast goes through void* because F differs from
// the type GetProcAddress returns.
template <class F> F Real(const char* module, const char* name) {
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), name)));
}

// These pointers are looked up in the exporting DLLs, not read from the plugin's import table, so
// a wrapper put into that table reaches the real function and not itself.
MallocFn gMalloc = Real<MallocFn>("msvcrt.dll", "malloc");
CallocFn gCalloc = Real<CallocFn>("msvcrt.dll", "calloc");
ReallocFn gRealloc = Real<ReallocFn>("msvcrt.dll", "realloc");
StrdupFn gStrdup = Real<StrdupFn>("msvcrt.dll", "_strdup");
HeapAllocFn gHeapAlloc = Real<HeapAllocFn>("kernel32.dll", "HeapAlloc");
HeapReAllocFn gHeapReAlloc = Real<HeapReAllocFn>("kernel32.dll", "HeapReAlloc");
LocalAllocFn gLocalAlloc = Real<LocalAllocFn>("kernel32.dll", "LocalAlloc");
LocalAllocFn gGlobalAlloc = Real<LocalAllocFn>("kernel32.dll", "GlobalAlloc");

// The wrappers count before they forward, so a call that fails to allocate is counted as well.
void* CountedMalloc(std::size_t n) {
    ++gPluginAllocations;
    return gMalloc(n);
}
void* CountedCalloc(std::size_t n, std::size_t size) {
    ++gPluginAllocations;
    return gCalloc(n, size);
}
// Every realloc counts as one, also when the block shrinks or stays where it is.
void* CountedRealloc(void* p, std::size_t n) {
    ++gPluginAllocations;
    return gRealloc(p, n);
}
char* CountedStrdup(const char* s) {
    ++gPluginAllocations;
    return gStrdup(s);
}
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T n) {
    ++gPluginAllocations;
    return gHeapAlloc(heap, flags, n);
}
LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n) {
    ++gPluginAllocations;
    return gHeapReAlloc(heap, flags, p, n);
}
HLOCAL WINAPI CountedLocalAlloc(UINT flags, SIZE_T n) {
    ++gPluginAllocations;
    return gLocalAlloc(flags, n);
}
HLOCAL WINAPI CountedGlobalAlloc(UINT flags, SIZE_T n) {
    ++gPluginAllocations;
    return gGlobalAlloc(flags, n);
}

} // namespace

namespace substitute {

std::string CountPluginAllocations(Substitute& host) {
    const struct {
        const char* name;
        void* counter;
    } hooks[] = {
        {"malloc", reinterpret_cast<void*>(&CountedMalloc)},
        {"calloc", reinterpret_cast<void*>(&CountedCalloc)},
        {"realloc", reinterpret_cast<void*>(&CountedRealloc)},
        {"_strdup", reinterpret_cast<void*>(&CountedStrdup)},
        {"HeapAlloc", reinterpret_cast<void*>(&CountedHeapAlloc)},
        {"HeapReAlloc", reinterpret_cast<void*>(&CountedHeapReAlloc)},
        {"LocalAlloc", reinterpret_cast<void*>(&CountedLocalAlloc)},
        {"GlobalAlloc", reinterpret_cast<void*>(&CountedGlobalAlloc)},
    };
    std::string found;
    for (const auto& h : hooks) {
        // Only names the plugin imports are listed, in table order and separated by spaces: a
        // plugin importing just malloc and HeapAlloc gives "malloc HeapAlloc".
        if (host.ReplacePluginImport(h.name, h.counter)) {
            found += std::string(found.empty() ? "" : " ") + h.name;
        }
    }
    return found;
}

// The zeroed info makes _heapwalk start at the first block, and each call advances it to the next.
// Any status but _HEAPOK ends the walk, the normal one being _HEAPEND. Free blocks are visited but
// not counted.
long CrtBlocksInUse() {
    _HEAPINFO info{};
    long used = 0;
    while (_heapwalk(&info) == _HEAPOK) {
        used += info._useflag == _USEDENTRY ? 1 : 0;
    }
    return used;
}

long PluginAllocations() {
    return gPluginAllocations;
}

// Only the number goes back to 0; wrappers already put into the plugin stay there and go on
// counting.
void ResetPluginAllocations() {
    gPluginAllocations = 0;
}

} // namespace substitute
