// The native-function objects of the script functions: the host SDK's classes NativeFunction0,
// NativeFunction1 and NativeFunction2, built in game-heap memory on the layout that
// platform/native_function.h pins.
#pragma once

#include "platform/native_function.h"

#include <type_traits>

namespace norvale {

namespace native {

// Builds an object in game-heap memory as the host SDK's classes reach the game: zeroed, its four
// strings constructed empty, then the game's initialiser, then the plugin's table, callback,
// flag, result type and the parameters' type codes. Null when the heap has no memory.
NativeFunctionObject* Create(const NativeFunctionTable& table, const char* functionName,
                             const char* className, u64 resultType, u32 paramCount,
                             const u64* paramTypes, void (*callback)());

// The entries every native function shares; only Run differs from class to class.
NativeFunctionObject* Destroy(NativeFunctionObject* self, u32 flags);
const GameString* FunctionName(NativeFunctionObject* self);
const GameString* ClassName(NativeFunctionObject* self);
const GameString* ThirdName(NativeFunctionObject* self);
u64* ResultType(NativeFunctionObject* self, u64* out);
u64 ParamCount(NativeFunctionObject* self);
bool IsNative(NativeFunctionObject* self);
std::uint8_t Byte40(NativeFunctionObject* self);
bool AlwaysFalse(NativeFunctionObject* self);
u32 AlwaysZero(NativeFunctionObject* self);
u32 Word44(NativeFunctionObject* self);
const GameString* String48(NativeFunctionObject* self);
void Ignore(NativeFunctionObject* self, u32 value);
bool NoValue(NativeFunctionObject* self, u32 value, u32* out);
std::uint8_t Byte41(NativeFunctionObject* self);
void SetByte41(NativeFunctionObject* self, std::uint8_t value);
bool HasCallback(NativeFunctionObject* self);

// The end of a run without a result: the result is reset to none with the first 4 payload bytes
// zeroed.
bool Finish(ScriptValue* result);
// The end of a run with a Float or a Bool result: the game's reset of the value first, then its
// type and the value (4 bytes of a Float, one byte of a Bool; the rest as it was).
bool Finish(ScriptValue* result, float value);
bool Finish(ScriptValue* result, bool value);

// A parameter of type T from the argument the VM handed over.
template <class T> T Convert(const ScriptValue* value);
template <> float Convert<float>(const ScriptValue* value);
template <> bool Convert<bool>(const ScriptValue* value);
// A String argument's characters; null for none, and for an argument of another type.
template <> const char* Convert<const char*>(const ScriptValue* value);

template <class T> constexpr u64 TypeCode();
template <> constexpr u64 TypeCode<float>() {
    return kScriptType_Float;
}
template <> constexpr u64 TypeCode<bool>() {
    return kScriptType_Bool;
}
template <> constexpr u64 TypeCode<const char*>() {
    return kScriptType_String;
}
// A result type: none for a function that returns nothing.
template <> constexpr u64 TypeCode<void>() {
    return kScriptType_None;
}

template <class T>
constexpr bool kParameterType =
    std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, const char*>;
template <class T>
constexpr bool kResultType =
    std::is_void_v<T> || std::is_same_v<T, float> || std::is_same_v<T, bool>;

// Calls the callback and ends the run with what it returned.
template <class Result, class Call> bool RunAndFinish(ScriptValue* result, const Call& call) {
    if constexpr (std::is_void_v<Result>) {
        call();
        return Finish(result);
    } else {
        return Finish(result, call());
    }
}

template <class Callback> Callback CallbackOf(NativeFunctionObject* self) {
    return reinterpret_cast<Callback>(self->callback);
}

constexpr NativeFunctionTableRecord MakeTable(NativeRun run) {
    return NativeFunctionTableRecord{nullptr, NativeFunctionTable{Destroy,
                                                                  FunctionName,
                                                                  ClassName,
                                                                  ThirdName,
                                                                  ResultType,
                                                                  ParamCount,
                                                                  norvale_GameNativeEntry6,
                                                                  ParamCount,
                                                                  IsNative,
                                                                  Byte40,
                                                                  AlwaysFalse,
                                                                  AlwaysZero,
                                                                  Word44,
                                                                  String48,
                                                                  Ignore,
                                                                  norvale_GameNativeEntry15,
                                                                  norvale_GameNativeEntry16,
                                                                  NoValue,
                                                                  norvale_GameNativeEntry18,
                                                                  Byte41,
                                                                  SetByte41,
                                                                  HasCallback,
                                                                  run}};
}

} // namespace native

// A global script function without parameters, returning nothing, a Float or a Bool.
template <class Tag, class Result> struct NativeFunction0 {
    static_assert(native::kResultType<Result>, "script functions return nothing, Float or Bool");
    using Callback = Result (*)(Tag*);

    static NativeFunctionObject* Create(const char* functionName, const char* className,
                                        Callback callback) {
        return native::Create(kTable.entries, functionName, className, native::TypeCode<Result>(),
                              0, nullptr, reinterpret_cast<void (*)()>(callback));
    }

  private:
    static bool Run(NativeFunctionObject* self, ScriptValue*, VMClassRegistry*, u32,
                    ScriptValue* result, VMState* state) {
        ArgumentOffset(state);
        return native::RunAndFinish<Result>(
            result, [&] { return native::CallbackOf<Callback>(self)(nullptr); });
    }
    static constexpr NativeFunctionTableRecord kTable = native::MakeTable(Run);
};

// A global script function with one parameter.
template <class Tag, class Result, class Arg1> struct NativeFunction1 {
    static_assert(native::kResultType<Result>, "script functions return nothing, Float or Bool");
    static_assert(native::kParameterType<Arg1>, "parameters are Float, Bool or String");
    using Callback = Result (*)(Tag*, Arg1);

    static NativeFunctionObject* Create(const char* functionName, const char* className,
                                        Callback callback) {
        static constexpr u64 kTypes[] = {native::TypeCode<Arg1>()};
        return native::Create(kTable.entries, functionName, className, native::TypeCode<Result>(),
                              1, kTypes, reinterpret_cast<void (*)()>(callback));
    }

  private:
    static bool Run(NativeFunctionObject* self, ScriptValue*, VMClassRegistry*, u32,
                    ScriptValue* result, VMState* state) {
        const u32 offset = ArgumentOffset(state);
        const ScriptValue* first = Argument(state, 0, offset);
        return native::RunAndFinish<Result>(result, [&] {
            return native::CallbackOf<Callback>(self)(nullptr, native::Convert<Arg1>(first));
        });
    }
    static constexpr NativeFunctionTableRecord kTable = native::MakeTable(Run);
};

// A global script function with two parameters.
template <class Tag, class Result, class Arg1, class Arg2> struct NativeFunction2 {
    static_assert(native::kResultType<Result>, "script functions return nothing, Float or Bool");
    static_assert(native::kParameterType<Arg1> && native::kParameterType<Arg2>,
                  "parameters are Float, Bool or String");
    using Callback = Result (*)(Tag*, Arg1, Arg2);

    static NativeFunctionObject* Create(const char* functionName, const char* className,
                                        Callback callback) {
        static constexpr u64 kTypes[] = {native::TypeCode<Arg1>(), native::TypeCode<Arg2>()};
        return native::Create(kTable.entries, functionName, className, native::TypeCode<Result>(),
                              2, kTypes, reinterpret_cast<void (*)()>(callback));
    }

  private:
    static bool Run(NativeFunctionObject* self, ScriptValue*, VMClassRegistry*, u32,
                    ScriptValue* result, VMState* state) {
        const u32 offset = ArgumentOffset(state);
        const ScriptValue* first = Argument(state, 0, offset);
        const ScriptValue* second = Argument(state, 1, offset);
        return native::RunAndFinish<Result>(result, [&] {
            return native::CallbackOf<Callback>(self)(nullptr, native::Convert<Arg1>(first),
                                                      native::Convert<Arg2>(second));
        });
    }
    static constexpr NativeFunctionTableRecord kTable = native::MakeTable(Run);
};

} // namespace norvale
