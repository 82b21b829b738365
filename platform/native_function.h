// The native-function object that the game's script VM calls, as the host's SDK lays it out:
// 0x60 bytes and a table of 23 entries. The VM was built by another compiler, so the table is
// an explicit struct of function pointers and every field and entry position is pinned here.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace norvale {

struct NativeFunctionObject;

// One parameter of the function: its interned name and its script value type code.
struct NativeFunctionParameter {
    GameString name;
    u64 type;
};
static_assert(offsetof(NativeFunctionParameter, name) == 0);
static_assert(offsetof(NativeFunctionParameter, type) == 8);
static_assert(sizeof(NativeFunctionParameter) == 16);

using NativeRun = bool (*)(NativeFunctionObject* self, ScriptValue* base, VMClassRegistry* registry,
                           u32 stackId, ScriptValue* result, VMState* state);
// An entry that the game implements: reached by a tail jump, with the arguments as they came.
using GameTailJump = void (*)();

// Each entry takes the object first (Microsoft x64 convention).
struct NativeFunctionTable {
    NativeFunctionObject* (*Destroy)(NativeFunctionObject* self, u32 flags);
    const GameString* (*FunctionName)(NativeFunctionObject* self);
    const GameString* (*ClassName)(NativeFunctionObject* self);
    const GameString* (*ThirdName)(NativeFunctionObject* self);
    u64* (*ResultType)(NativeFunctionObject* self, u64* out);
    u64 (*ParamCount)(NativeFunctionObject* self);
    GameTailJump gameEntry6;
    u64 (*ParamCountAgain)(NativeFunctionObject* self);
    bool (*IsNative)(NativeFunctionObject* self);
    std::uint8_t (*Byte40)(NativeFunctionObject* self);
    bool (*AlwaysFalse)(NativeFunctionObject* self);
    u32 (*AlwaysZero)(NativeFunctionObject* self);
    u32 (*Word44)(NativeFunctionObject* self);
    const GameString* (*String48)(NativeFunctionObject* self);
    void (*Ignore)(NativeFunctionObject* self, u32 value);
    GameTailJump gameEntry15;
    GameTailJump gameEntry16;
    bool (*NoValue)(NativeFunctionObject* self, u32 value, u32* out);
    GameTailJump gameEntry18;
    std::uint8_t (*Byte41)(NativeFunctionObject* self);
    void (*SetByte41)(NativeFunctionObject* self, std::uint8_t value);
    bool (*HasCallback)(NativeFunctionObject* self);
    NativeRun Run;
};

constexpr std::size_t EntryPosition(std::size_t index) {
    return index * sizeof(void*);
}
static_assert(offsetof(NativeFunctionTable, Destroy) == EntryPosition(0));
static_assert(offsetof(NativeFunctionTable, FunctionName) == EntryPosition(1));
static_assert(offsetof(NativeFunctionTable, ClassName) == EntryPosition(2));
static_assert(offsetof(NativeFunctionTable, ThirdName) == EntryPosition(3));
static_assert(offsetof(NativeFunctionTable, ResultType) == EntryPosition(4));
static_assert(offsetof(NativeFunctionTable, ParamCount) == EntryPosition(5));
static_assert(offsetof(NativeFunctionTable, gameEntry6) == EntryPosition(6));
static_assert(offsetof(NativeFunctionTable, ParamCountAgain) == EntryPosition(7));
static_assert(offsetof(NativeFunctionTable, IsNative) == EntryPosition(8));
static_assert(offsetof(NativeFunctionTable, Byte40) == EntryPosition(9));
static_assert(offsetof(NativeFunctionTable, AlwaysFalse) == EntryPosition(10));
static_assert(offsetof(NativeFunctionTable, AlwaysZero) == EntryPosition(11));
static_assert(offsetof(NativeFunctionTable, Word44) == EntryPosition(12));
static_assert(offsetof(NativeFunctionTable, String48) == EntryPosition(13));
static_assert(offsetof(NativeFunctionTable, Ignore) == EntryPosition(14));
static_assert(offsetof(NativeFunctionTable, gameEntry15) == EntryPosition(15));
static_assert(offsetof(NativeFunctionTable, gameEntry16) == EntryPosition(16));
static_assert(offsetof(NativeFunctionTable, NoValue) == EntryPosition(17));
static_assert(offsetof(NativeFunctionTable, gameEntry18) == EntryPosition(18));
static_assert(offsetof(NativeFunctionTable, Byte41) == EntryPosition(19));
static_assert(offsetof(NativeFunctionTable, SetByte41) == EntryPosition(20));
static_assert(offsetof(NativeFunctionTable, HasCallback) == EntryPosition(21));
static_assert(offsetof(NativeFunctionTable, Run) == EntryPosition(22));
constexpr std::size_t kNativeFunctionEntries = 23;
static_assert(sizeof(NativeFunctionTable) == EntryPosition(kNativeFunctionEntries));

// The table as it lies in memory: the Microsoft ABI keeps a pointer to the class's type
// information in the 8 bytes before the entries, and crash-report tools read it there. Null says
// "no type information" rather than leaving whatever the linker put before the table.
struct NativeFunctionTableRecord {
    const void* typeInformation;
    NativeFunctionTable entries;
};
static_assert(offsetof(NativeFunctionTableRecord, typeInformation) == 0);
static_assert(offsetof(NativeFunctionTableRecord, entries) == 8);

// Bytes 0x08 to 0x4F belong to the game's initialiser and teardown; the plugin writes the table,
// the result type, the parameters' type codes, the callback and the long-signature flag.
struct NativeFunctionObject {
    const NativeFunctionTable* table;
    u64 referenceCount;
    GameString functionName;
    GameString className;
    GameString thirdName;
    u64 resultType;
    NativeFunctionParameter* parameters;
    std::uint16_t countAt38;
    std::uint16_t paramCount;
    std::uint8_t unused3C[4];
    std::uint8_t byte40;
    std::uint8_t byte41;
    std::uint8_t latent;
    u32 word44;
    GameString string48;
    void (*callback)(); // cast back to the exact callback type by the class that stored it
    // 0: the callback takes the null tag and then the converted arguments.
    std::uint8_t longSignature;
};
static_assert(std::is_standard_layout_v<NativeFunctionObject>);
static_assert(offsetof(NativeFunctionObject, table) == 0x00);
static_assert(offsetof(NativeFunctionObject, referenceCount) == 0x08);
static_assert(offsetof(NativeFunctionObject, functionName) == 0x10);
static_assert(offsetof(NativeFunctionObject, className) == 0x18);
static_assert(offsetof(NativeFunctionObject, thirdName) == 0x20);
static_assert(offsetof(NativeFunctionObject, resultType) == 0x28);
static_assert(offsetof(NativeFunctionObject, parameters) == 0x30);
static_assert(offsetof(NativeFunctionObject, countAt38) == 0x38);
static_assert(offsetof(NativeFunctionObject, paramCount) == 0x3A);
static_assert(offsetof(NativeFunctionObject, byte40) == 0x40);
static_assert(offsetof(NativeFunctionObject, byte41) == 0x41);
static_assert(offsetof(NativeFunctionObject, latent) == 0x42);
static_assert(offsetof(NativeFunctionObject, word44) == 0x44);
static_assert(offsetof(NativeFunctionObject, string48) == 0x48);
static_assert(offsetof(NativeFunctionObject, callback) == 0x50);
static_assert(offsetof(NativeFunctionObject, longSignature) == 0x58);
static_assert(sizeof(NativeFunctionObject) == 0x60);

} // namespace norvale
