// The game's functions: each called at the chosen runtime's offset from the game module's base,
// with the argument widths the game reads, and the tail jumps into the game's native-function
// entries.
#include "platform/native_function.h"
#include "platform/platform.h"

#include <windows.h>

namespace {
std::uintptr_t MainExecutableBase() noexcept {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}
} // namespace

// Taken once at module load: the game's executable never moves while it runs.
std::uintptr_t norvale_gameBase = MainExecutableBase();

// The tail jumps' targets, in the order of the stubs below, set when a runtime is chosen.
extern "C" std::uintptr_t norvale_gameNativeEntryTargets[4];

// An indirect jump through the target's slot: no register changes, not even RAX.
asm(R"(
    .macro NORVALE_TAIL_JUMP name, slot
    .text
    .p2align 4
    .globl \name
\name:
    jmp *(norvale_gameNativeEntryTargets + 8 * \slot)(%rip)
    .endm
    NORVALE_TAIL_JUMP norvale_GameNativeEntry6, 0
    NORVALE_TAIL_JUMP norvale_GameNativeEntry15, 1
    NORVALE_TAIL_JUMP norvale_GameNativeEntry16, 2
    NORVALE_TAIL_JUMP norvale_GameNativeEntry18, 3
    .purgem NORVALE_TAIL_JUMP
)");

namespace norvale {
namespace {

// The calling forms of the game functions, each with the object first (Microsoft x64 convention)
// and each argument in the full width the game reads.
using GameStringConstructFn = void* (*)(GameString* handle, const char* text);
using IsMenuOpenFn = bool (*)(MenuManager* manager, const GameString* menuName);
using HeapAllocateFn = void* (*)(GameHeap* heap, u64 size, u64 alignment, bool aligned);
using HeapFreeFn = void (*)(GameHeap* heap, void* memory, bool aligned);
using NativeFunctionInitFn = void* (*)(NativeFunctionObject* function, const char* functionName,
                                       const char* className, u32 isStatic, u32 paramCount);
using NativeFunctionTeardownFn = void (*)(NativeFunctionObject* function);
using ArgumentOffsetFn = u32 (*)(void* argumentList, VMState* state);
using ArgumentAccessFn = ScriptValue* (*)(void* argumentList, VMState* state, u32 index,
                                          u32 offset);
using ScriptValueResetFn = void (*)(ScriptValue* value);

GameHeap* Heap() {
    return GameAddress<GameHeap*>(Runtime().heap);
}

} // namespace

GameString InternGameString(const char* text) {
    GameString handle{nullptr};
    ConstructGameString(&handle, text);
    return handle;
}

void ConstructGameString(GameString* place, const char* text) {
    GameAddress<GameStringConstructFn>(Runtime().gameStringConstruct)(place, text);
}

bool IsMenuOpen(MenuManager* manager, const GameString& name) {
    return GameAddress<IsMenuOpenFn>(Runtime().isMenuOpen)(manager, &name);
}

void* GameHeapAllocate(u64 size) {
    return GameAddress<HeapAllocateFn>(Runtime().heapAllocate)(Heap(), size, 0, false);
}

void GameHeapFree(void* memory) {
    GameAddress<HeapFreeFn>(Runtime().heapFree)(Heap(), memory, false);
}

void InitialiseNativeFunction(NativeFunctionObject* function, const char* functionName,
                              const char* className, u32 paramCount) {
    constexpr u32 kStatic = 1;
    GameAddress<NativeFunctionInitFn>(Runtime().nativeFunctionInit)(function, functionName,
                                                                    className, kStatic, paramCount);
}

void TearDownNativeFunction(NativeFunctionObject* function) {
    GameAddress<NativeFunctionTeardownFn>(Runtime().nativeFunctionTeardown)(function);
}

u32 ArgumentOffset(VMState* state) {
    return GameAddress<ArgumentOffsetFn>(Runtime().argumentOffset)(state->argumentList, state);
}

const ScriptValue* Argument(VMState* state, u32 index, u32 offset) {
    return GameAddress<ArgumentAccessFn>(Runtime().argumentAccess)(state->argumentList, state,
                                                                   index, offset);
}

void ResetScriptValue(ScriptValue* value) {
    GameAddress<ScriptValueResetFn>(Runtime().scriptValueReset)(value);
}

void RegisterFunction(VMClassRegistry* registry, NativeFunctionObject* function) {
    reinterpret_cast<RegisterFunctionEntry>(registry->table[kRegistryEntry_RegisterFunction])(
        registry, function);
}

void SetFunctionFlags(VMClassRegistry* registry, const char* className, const char* functionName,
                      u32 flags) {
    reinterpret_cast<SetFunctionFlagsEntry>(registry->table[kRegistryEntry_SetFunctionFlags])(
        registry, className, functionName, flags);
}

} // namespace norvale
