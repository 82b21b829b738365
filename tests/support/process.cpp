// The process's own figures, asked of Windows.
#include "support/process.h"

#include <windows.h>

#include <psapi.h>

namespace norvale_test {

// Two independent queries that share no state; a failed Windows call comes back as -1 or null.
long long CommittedBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return -1;
    }
    return static_cast<long long>(counters.PagefileUsage);
}

const void* ModuleOf(const void* address) {
    HMODULE module = nullptr;
    // The name parameter carries the address itself, hence the cast; no reference is taken, so
    // callers owe no FreeLibrary.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(address), &module);
    return module;
}

} // namespace norvale_test
