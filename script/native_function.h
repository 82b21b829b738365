// The native-function objects that the game's script VM calls. The VM was built by another
// compiler, so the table of entries is an explicit struct with pinned positions, never a C++
// virtual table.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <type_traits>

namespace norvale {

struct IFunction;

using FunctionEntry = u64 (*)(IFunction* self);
using GameJump = void (*)(); // a tail jump: the arguments reach the game as they came

constexpr std::size_t EntryPosition(std::size_t index) {
    return index * sizeof(void*);
}

struct IFunctionTable {
    IFunction* (*Destroy)(IFunction* self, u32 flags); // 0
    FunctionEntry entry1;
    FunctionEntry entry2;
    u64 (*GetResultType)(IFunction* self); // 3
    FunctionEntry entry4;
    FunctionEntry entry5;
    GameJump entry6;
    FunctionEntry entry7;
    u32 (*GetParamCount)(IFunction* self);           // 8
    u64 (*GetParamType)(IFunction* self, u32 index); // 9
    FunctionEntry entry10;
    FunctionEntry entry11;
    bool (*IsStatic)(IFunction* self); // 12
    FunctionEntry entry13;
    FunctionEntry entry14;
    GameJump entry15;
    GameJump entry16;
    FunctionEntry entry17;
    GameJump entry18;
    bool (*Run)(IFunction* self, ScriptValue* base, VMClassRegistry* registry, u32 stackId,
                ScriptValue* result, VMState* state); // 19
};
static_assert(offsetof(IFunctionTable, Destroy) == EntryPosition(0));
static_assert(offsetof(IFunctionTable, GetResultType) == EntryPosition(3));
static_assert(offsetof(IFunctionTable, entry6) == EntryPosition(6));
static_assert(offsetof(IFunctionTable, GetParamCount) == EntryPosition(8));
static_assert(offsetof(IFunctionTable, GetParamType) == EntryPosition(9));
static_assert(offsetof(IFunctionTable, IsStatic) == EntryPosition(12));
static_assert(offsetof(IFunctionTable, entry15) == EntryPosition(15));
static_assert(offsetof(IFunctionTable, entry16) == EntryPosition(16));
static_assert(offsetof(IFunctionTable, entry18) == EntryPosition(18));
static_assert(offsetof(IFunctionTable, Run) == EntryPosition(19));
static_assert(sizeof(IFunctionTable) == EntryPosition(20));

struct IFunction {
    const IFunctionTable* table;
};

// The part of the object that the game's initialiser fills and its teardown releases.
struct NativeFunctionBase {
    IFunction function;
    unsigned char gameState[kNativeFunctionGameStateSize];
};

struct NativeFunction {
    NativeFunctionBase base;
    void (*callback)(); // cast back to the exact callback type by the class that stored it
};
static_assert(std::is_standard_layout_v<NativeFunction>);
static_assert(offsetof(NativeFunction, base) == 0);
static_assert(offsetof(NativeFunctionBase, gameState) == kNativeFunctionGameStateOffset);
static_assert(offsetof(NativeFunction, callback) ==
              kNativeFunctionGameStateOffset + kNativeFunctionGameStateSize);

namespace native {

// The entries every native function shares: teardown, the tail jumps and the unused ones.
IFunction* Destroy(IFunction* self, u32 flags);
u64 Unused(IFunction* self);
bool IsStatic(IFunction* self);
u64 NoResult(IFunction* self);

// Builds an object in game-heap memory; null when the heap has none to give.
IFunction* Create(const IFunctionTable& table, const char* functionName, const char* className,
                  u32 paramCount, void (*callback)());

// The VM's side of a call: fetch argument `index`, and finish the call with a none result.
const ScriptValue* Argument(VMState* state, u32 index, u32 offset);
u32 ArgumentOffset(VMState* state);
bool Finish(ScriptValue* result);

template <class T> T Convert(const ScriptValue* value);
template <> float Convert<float>(const ScriptValue* value);
template <> bool Convert<bool>(const ScriptValue* value);

template <class T> constexpr u64 TypeCode();
template <> constexpr u64 TypeCode<float>() {
    return kScriptType_Float;
}
template <> constexpr u64 TypeCode<bool>() {
    return kScriptType_Bool;
}

template <class Callback> Callback CallbackOf(IFunction* self) {
    return reinterpret_cast<Callback>(reinterpret_cast<NativeFunction*>(self)->callback);
}

} // namespace native

extern "C" {
void norvale_NativeFunctionEntry6();
void norvale_NativeFunctionEntry15();
void norvale_NativeFunctionEntry16();
void norvale_NativeFunctionEntry18();
}

// Builds a table whose entries are the shared ones except the three a class decides.
constexpr IFunctionTable MakeTable(u32 (*paramCount)(IFunction*), u64 (*paramType)(IFunction*, u32),
                                   bool (*run)(IFunction*, ScriptValue*, VMClassRegistry*, u32,
                                               ScriptValue*, VMState*)) {
    using native::Unused;
    return IFunctionTable{native::Destroy,
                          Unused,
                          Unused,
                          native::NoResult,
                          Unused,
                          Unused,
                          norvale_NativeFunctionEntry6,
                          Unused,
                          paramCount,
                          paramType,
                          Unused,
                          Unused,
                          native::IsStatic,
                          Unused,
                          Unused,
                          norvale_NativeFunctionEntry15,
                          norvale_NativeFunctionEntry16,
                          Unused,
                          norvale_NativeFunctionEntry18,
                          run};
}

// A global script function without parameters.
template <class Tag, class Result> struct NativeFunction0 {
    static_assert(std::is_void_v<Result>, "script functions here return nothing");
    using Callback = Result (*)(Tag*);

    static IFunction* Create(const char* functionName, const char* className, Callback callback) {
        return native::Create(kTable, functionName, className, 0,
                              reinterpret_cast<void (*)()>(callback));
    }

  private:
    static u32 ParamCount(IFunction*) { return 0; }
    static u64 ParamType(IFunction*, u32) { return kScriptType_None; }
    static bool Run(IFunction* self, ScriptValue*, VMClassRegistry*, u32, ScriptValue* result,
                    VMState* state) {
        native::ArgumentOffset(state);
        native::CallbackOf<Callback>(self)(nullptr);
        return native::Finish(result);
    }
    static constexpr IFunctionTable kTable = MakeTable(ParamCount, ParamType, Run);
};

// A global script function with two parameters.
template <class Tag, class Result, class Arg1, class Arg2> struct NativeFunction2 {
    static_assert(std::is_void_v<Result>, "script functions here return nothing");
    using Callback = Result (*)(Tag*, Arg1, Arg2);

    static IFunction* Create(const char* functionName, const char* className, Callback callback) {
        return native::Create(kTable, functionName, className, 2,
                              reinterpret_cast<void (*)()>(callback));
    }

  private:
    static u32 ParamCount(IFunction*) { return 2; }
    static u64 ParamType(IFunction*, u32 index) {
        constexpr u64 kTypes[] = {native::TypeCode<Arg1>(), native::TypeCode<Arg2>()};
        return index < 2 ? kTypes[index] : kScriptType_None;
    }
    static bool Run(IFunction* self, ScriptValue*, VMClassRegistry*, u32, ScriptValue* result,
                    VMState* state) {
        const u32 offset = native::ArgumentOffset(state);
        const ScriptValue* first = native::Argument(state, 0, offset);
        const ScriptValue* second = native::Argument(state, 1, offset);
        native::CallbackOf<Callback>(self)(nullptr, native::Convert<Arg1>(first),
                                           native::Convert<Arg2>(second));
        return native::Finish(result);
    }
    static constexpr IFunctionTable kTable = MakeTable(ParamCount, ParamType, Run);
};

} // namespace norvale
