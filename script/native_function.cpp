// The shared entries of the native-function objects and their way into game-heap memory.
#include "script/native_function.h"

#include <cstring>

namespace norvale {

// Entries 6, 15, 16 and 18 are the game's own implementations. They are reached by a tail jump
// that touches only RAX, so the object, the three register arguments and the stack arguments
// arrive exactly as the VM passed them.
static_assert(offsets::NativeFunctionEntry6 == 0x1267A40);
static_assert(offsets::NativeFunctionEntry15 == 0x1267BC0);
static_assert(offsets::NativeFunctionEntry16 == 0x1267B20);
static_assert(offsets::NativeFunctionEntry18 == 0x1268610);
asm(R"(
    .text
    .p2align 4
    .globl norvale_NativeFunctionEntry6
norvale_NativeFunctionEntry6:
    movq norvale_gameBase(%rip), %rax
    addq $0x1267A40, %rax
    jmp *%rax

    .p2align 4
    .globl norvale_NativeFunctionEntry15
norvale_NativeFunctionEntry15:
    movq norvale_gameBase(%rip), %rax
    addq $0x1267BC0, %rax
    jmp *%rax

    .p2align 4
    .globl norvale_NativeFunctionEntry16
norvale_NativeFunctionEntry16:
    movq norvale_gameBase(%rip), %rax
    addq $0x1267B20, %rax
    jmp *%rax

    .p2align 4
    .globl norvale_NativeFunctionEntry18
norvale_NativeFunctionEntry18:
    movq norvale_gameBase(%rip), %rax
    addq $0x1268610, %rax
    jmp *%rax
)");

namespace native {
namespace {

GameHeap* Heap() {
    return GameAddress<GameHeap*>(offsets::Heap);
}

} // namespace

IFunction* Destroy(IFunction* self, u32 flags) {
    GameAddress<NativeFunctionTeardownFn>(offsets::NativeFunctionTeardown)(self);
    if ((flags & 1u) != 0) {
        GameAddress<HeapFreeFn>(offsets::HeapFree)(Heap(), self, 0);
    }
    return self;
}

u64 Unused(IFunction* /*self*/) {
    return 0;
}

bool IsStatic(IFunction* /*self*/) {
    return true;
}

u64 NoResult(IFunction* /*self*/) {
    return kScriptType_None;
}

IFunction* Create(const IFunctionTable& table, const char* functionName, const char* className,
                  u32 paramCount, void (*callback)()) {
    void* memory =
        GameAddress<HeapAllocateFn>(offsets::HeapAllocate)(Heap(), sizeof(NativeFunction), 0, 0);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* function = static_cast<NativeFunction*>(memory);
    std::memset(function, 0, sizeof *function);
    GameAddress<NativeFunctionInitFn>(offsets::NativeFunctionInit)(function, functionName,
                                                                   className, 1, paramCount);
    // The game's initialiser may set a table of its own, as a base constructor does; ours is
    // set after it.
    function->base.function.table = &table;
    function->callback = callback;
    return &function->base.function;
}

u32 ArgumentOffset(VMState* state) {
    return GameAddress<ArgumentOffsetFn>(offsets::ArgumentOffset)(state->argumentList, state);
}

const ScriptValue* Argument(VMState* state, u32 index, u32 offset) {
    return GameAddress<ArgumentAccessFn>(offsets::ArgumentAccess)(state->argumentList, state, index,
                                                                  offset);
}

bool Finish(ScriptValue* result) {
    GameAddress<ScriptValueResetFn>(offsets::ScriptValueReset)(result);
    result->type = kScriptType_None;
    result->data.word = 0;
    return true;
}

template <> float Convert<float>(const ScriptValue* value) {
    switch (value->type) {
    case kScriptType_Int:
        return static_cast<float>(value->data.i);
    case kScriptType_Float:
        return value->data.f;
    case kScriptType_Bool:
        return value->data.b != 0 ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

template <> bool Convert<bool>(const ScriptValue* value) {
    switch (value->type) {
    case kScriptType_Int:
        return value->data.i != 0;
    case kScriptType_Float:
        return value->data.f != 0.0f;
    case kScriptType_Bool:
        return value->data.b != 0;
    default:
        return false;
    }
}

} // namespace native
} // namespace norvale
