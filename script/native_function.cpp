// The entries that every native-function object shares, and its way into game-heap memory.
#include "script/native_function.h"

#include <cstring>
#include <initializer_list>

namespace norvale {
namespace native {

NativeFunctionObject* Create(const NativeFunctionTable& table, const char* functionName,
                             const char* className, u64 resultType, u32 paramCount,
                             const u64* paramTypes, void (*callback)()) {
    void* memory = GameHeapAllocate(sizeof(NativeFunctionObject));
    if (memory == nullptr) {
        return nullptr;
    }
    // The state in which the host SDK's own objects reach the initialiser, the only one known to
    // work in the game: whether the initialiser constructs its four strings or assigns over them
    // (releasing what they held first) cannot be seen from here.
    std::memset(memory, 0, sizeof(NativeFunctionObject));
    auto* function = static_cast<NativeFunctionObject*>(memory);
    for (GameString* name : {&function->functionName, &function->className, &function->thirdName,
                             &function->string48}) {
        ConstructGameString(name, "");
    }
    InitialiseNativeFunction(function, functionName, className, paramCount);
    // The game's initialiser may set a table of its own, as a base constructor does; ours is
    // set after it, and so is everything the initialiser leaves to the derived class.
    function->table = &table;
    function->callback = callback;
    function->longSignature = 0;
    function->resultType = resultType;
    for (u32 i = 0; i < paramCount; ++i) {
        function->parameters[i].type = paramTypes[i];
    }
    return function;
}

NativeFunctionObject* Destroy(NativeFunctionObject* self, u32 flags) {
    TearDownNativeFunction(self);
    if ((flags & 1u) != 0) {
        GameHeapFree(self);
    }
    return self;
}

const GameString* FunctionName(NativeFunctionObject* self) {
    return &self->functionName;
}

const GameString* ClassName(NativeFunctionObject* self) {
    return &self->className;
}

const GameString* ThirdName(NativeFunctionObject* self) {
    return &self->thirdName;
}

u64* ResultType(NativeFunctionObject* self, u64* out) {
    *out = self->resultType;
    return out;
}

u64 ParamCount(NativeFunctionObject* self) {
    return self->paramCount;
}

bool IsNative(NativeFunctionObject* /*self*/) {
    return true;
}

std::uint8_t Byte40(NativeFunctionObject* self) {
    return self->byte40;
}

bool AlwaysFalse(NativeFunctionObject* /*self*/) {
    return false;
}

u32 AlwaysZero(NativeFunctionObject* /*self*/) {
    return 0;
}

u32 Word44(NativeFunctionObject* self) {
    return self->word44;
}

const GameString* String48(NativeFunctionObject* self) {
    return &self->string48;
}

void Ignore(NativeFunctionObject* /*self*/, u32 /*value*/) {}

bool NoValue(NativeFunctionObject* /*self*/, u32 /*value*/, u32* out) {
    *out = 0;
    return false;
}

std::uint8_t Byte41(NativeFunctionObject* self) {
    return self->byte41;
}

void SetByte41(NativeFunctionObject* self, std::uint8_t value) {
    self->byte41 = value;
}

bool HasCallback(NativeFunctionObject* self) {
    return self->callback != nullptr;
}

bool Finish(ScriptValue* result) {
    ResetScriptValue(result);
    result->type = kScriptType_None;
    result->data.word = 0;
    return true;
}

bool Finish(ScriptValue* result, float value) {
    ResetScriptValue(result);
    result->type = kScriptType_Float;
    result->data.f = value;
    return true;
}

bool Finish(ScriptValue* result, bool value) {
    ResetScriptValue(result);
    result->type = kScriptType_Bool;
    result->data.b = value ? 1 : 0;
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

template <> const char* Convert<const char*>(const ScriptValue* value) {
    return value->type == kScriptType_String ? value->data.str : nullptr;
}

} // namespace native
} // namespace norvale
