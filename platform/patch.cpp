// The one patch of game memory: a pointer replaced in place, in the order trusted hooking
// libraries use.
#include "platform/platform.h"

#include <windows.h>

namespace norvale {

bool PatchPointer(void* const* slot, void* replacement, void (*keepDisplaced)(void* displaced)) {
    auto* const target = const_cast<void**>(slot);
    DWORD previous = 0;
    // On failure nothing is written: the slot stays as the game left it.
    if (VirtualProtect(target, sizeof(void*), PAGE_EXECUTE_READWRITE, &previous) == FALSE) {
        return false;
    }
    // The displaced pointer is kept before the store: from the store on, the game may call the
    // replacement on another thread, and the replacement forwards through what was kept.
    keepDisplaced(*target);
    // One aligned 8-byte store, so no thread ever reads half of each pointer.
    *static_cast<void* volatile*>(target) = replacement;
    DWORD unused = 0;
    // The slot is already patched; a failure to put the protection back leaves it writable and
    // changes nothing else.
    (void)VirtualProtect(target, sizeof(void*), previous, &unused);
    return true;
}

} // namespace norvale
