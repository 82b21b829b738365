// The host's and the game's records, positions and offsets, and the game runtimes served.
// This is the only place that knows a byte position or a runtime; every other folder goes
// through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace norvale {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using PluginHandle = u32;

constexpr PluginHandle kInvalidPluginHandle = 0xFFFFFFFF;

// ---------------------------------------------------------------------------------------------
// Host records. Operations are plain function pointers that take no pointer to their record.

enum InterfaceId : u32 {
    kInterface_Papyrus = 2,
    kInterface_Serialization = 3,
    kInterface_Messaging = 5,
};

struct SKSEInterface {
    u32 skseVersion;
    u32 runtimeVersion;
    u32 editorVersion;
    u32 isEditor;
    void* (*QueryInterface)(u32 id);
    PluginHandle (*GetPluginHandle)();
};
static_assert(offsetof(SKSEInterface, runtimeVersion) == 4);
static_assert(offsetof(SKSEInterface, isEditor) == 12);
static_assert(offsetof(SKSEInterface, QueryInterface) == 16);
static_assert(offsetof(SKSEInterface, GetPluginHandle) == 24);

struct PluginInfo {
    u32 infoVersion;
    const char* name;
    u32 version;
};
static_assert(offsetof(PluginInfo, infoVersion) == 0);
static_assert(offsetof(PluginInfo, name) == 8);
static_assert(offsetof(PluginInfo, version) == 16);

struct SKSESerializationInterface;
using SerializationCallback = void (*)(SKSESerializationInterface* intfc);

struct SKSESerializationInterface {
    u32 version;
    void (*SetUniqueID)(PluginHandle plugin, u32 uid);
    void (*SetRevertCallback)(PluginHandle plugin, SerializationCallback callback);
    void (*SetSaveCallback)(PluginHandle plugin, SerializationCallback callback);
    void (*SetLoadCallback)(PluginHandle plugin, SerializationCallback callback);
    void* unused40;
    void* unused48;
    bool (*OpenRecord)(u32 type, u32 version);
    bool (*WriteRecordData)(const void* data, u32 length);
    bool (*GetNextRecordInfo)(u32* type, u32* version, u32* length);
    u32 (*ReadRecordData)(void* data, u32 length);
};
static_assert(offsetof(SKSESerializationInterface, version) == 0);
static_assert(offsetof(SKSESerializationInterface, SetUniqueID) == 8);
static_assert(offsetof(SKSESerializationInterface, SetRevertCallback) == 16);
static_assert(offsetof(SKSESerializationInterface, SetSaveCallback) == 24);
static_assert(offsetof(SKSESerializationInterface, SetLoadCallback) == 32);
static_assert(offsetof(SKSESerializationInterface, OpenRecord) == 56);
static_assert(offsetof(SKSESerializationInterface, WriteRecordData) == 64);
static_assert(offsetof(SKSESerializationInterface, GetNextRecordInfo) == 72);
static_assert(offsetof(SKSESerializationInterface, ReadRecordData) == 80);

struct SKSEMessage {
    const char* sender;
    u32 type;
    u32 dataLen;
    void* data;
};
static_assert(offsetof(SKSEMessage, type) == 8);

constexpr u32 kMessage_DataLoaded = 8;

using MessageListener = void (*)(SKSEMessage* message);

struct SKSEMessagingInterface {
    u32 version;
    bool (*RegisterListener)(PluginHandle plugin, const char* sender, MessageListener listener);
};
static_assert(offsetof(SKSEMessagingInterface, version) == 0);
static_assert(offsetof(SKSEMessagingInterface, RegisterListener) == 8);

struct VMClassRegistry;
using PapyrusRegisterCallback = bool (*)(VMClassRegistry* registry);

struct SKSEPapyrusInterface {
    u32 interfaceVersion;
    bool (*Register)(PapyrusRegisterCallback callback);
};
static_assert(offsetof(SKSEPapyrusInterface, interfaceVersion) == 0);
static_assert(offsetof(SKSEPapyrusInterface, Register) == 8);

// The version record that the game's later-line host reads from the DLL file before it loads
// anything: plain constant data, no pointer, as it is read before relocations.
struct PluginVersionData {
    u32 dataVersion;
    u32 pluginVersion;
    char name[256];
    char author[256];
    char supportEmail[252];
    u32 versionIndependenceEx;
    u32 versionIndependence;
    u32 compatibleVersions[16];
    u32 seVersionRequired;
};
static_assert(offsetof(PluginVersionData, dataVersion) == 0x000);
static_assert(offsetof(PluginVersionData, pluginVersion) == 0x004);
static_assert(offsetof(PluginVersionData, name) == 0x008);
static_assert(offsetof(PluginVersionData, author) == 0x108);
static_assert(offsetof(PluginVersionData, supportEmail) == 0x208);
static_assert(offsetof(PluginVersionData, versionIndependenceEx) == 0x304);
static_assert(offsetof(PluginVersionData, versionIndependence) == 0x308);
static_assert(offsetof(PluginVersionData, compatibleVersions) == 0x30C);
static_assert(offsetof(PluginVersionData, seVersionRequired) == 0x34C);
static_assert(sizeof(PluginVersionData) == 0x350);
static_assert(alignof(PluginVersionData) == 4);

// The later-line runtimes served, which the version record names, in ascending order; each has
// its row of offsets. From 1.6.318 on, the host reads the record instead of asking the query.
// clang-format off
inline constexpr u32 kLaterLineRuntimes[] = {
    0x010613E0, // 1.6.318
    0x01061430, // 1.6.323
    0x01061560, // 1.6.342
    0x01061610, // 1.6.353
    0x01062750, // 1.6.629
    0x01062800, // 1.6.640
    0x01062931, // 1.6.659 of the other store
    0x01064660, // 1.6.1126
    0x01064670, // 1.6.1127
    0x010646A0, // 1.6.1130
    0x01064920, // 1.6.1170
    0x010649B1, // 1.6.1179 of the other store
    0x01070630, // 1.7.99
};
// clang-format on

constexpr bool Ascending(const u32* first, const u32* last) {
    for (const u32* p = first; p + 1 < last; ++p) {
        if (!(*p < *(p + 1))) {
            return false;
        }
    }
    return true;
}
static_assert(Ascending(std::begin(kLaterLineRuntimes), std::end(kLaterLineRuntimes)));

// The version record of a plugin named `name`, of version `pluginVersion`, that names exact
// runtimes (no version independence) and needs no particular host version. Data version 1 and no
// independence bit: the hosts of 1.6.318 to 1.6.353 refuse any other data version, and the bit
// for the structures after 1.6.629.
template <std::size_t N>
constexpr PluginVersionData VersionData(u32 pluginVersion, const char (&name)[N]) {
    static_assert(N < sizeof(PluginVersionData::name), "the name's last byte must stay zero");
    PluginVersionData data{};
    data.dataVersion = 1;
    data.pluginVersion = pluginVersion;
    for (std::size_t i = 0; i < N; ++i) {
        data.name[i] = name[i];
    }
    std::size_t k = 0;
    for (const u32 runtime : kLaterLineRuntimes) {
        data.compatibleVersions[k++] = runtime;
    }
    return data;
}

// ---------------------------------------------------------------------------------------------
// The game's class registry: a table of 8-byte entries that the game's compiler laid out, so it
// is reached by index, never through a C++ virtual call.

constexpr u32 kFunctionFlag_NoWait = 1;

struct VMClassRegistry {
    void* const* table;
};
static_assert(offsetof(VMClassRegistry, table) == 0);

constexpr std::size_t kRegistryEntry_RegisterFunction = 24;
constexpr std::size_t kRegistryEntry_SetFunctionFlags = 26;

struct NativeFunctionObject;
using RegisterFunctionEntry = void (*)(VMClassRegistry* registry, NativeFunctionObject* function);
using SetFunctionFlagsEntry = void (*)(VMClassRegistry* registry, const char* className,
                                       const char* functionName, u32 flags);

// ---------------------------------------------------------------------------------------------
// Game records.

struct Actor;
using AdvanceSkillEntry = void (*)(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5);

struct Actor {
    void* const* table; // shared by every object of the class
};
constexpr std::size_t kActorEntry_AdvanceSkill = 247;
static_assert(kActorEntry_AdvanceSkill * sizeof(void*) == 0x7B8);
// The VR edition's class has two entries more before it.
constexpr std::size_t kActorEntry_AdvanceSkill_VR = 249;
static_assert(kActorEntry_AdvanceSkill_VR * sizeof(void*) == 0x7C8);

// The game's interned string handle: one pointer, filled by the game's constructor.
struct GameString {
    const char* data;
};
static_assert(sizeof(GameString) == 8);

struct MenuManager;
struct DataHandler;
struct GameHeap;

constexpr std::size_t kPluginRecord_FileName = 0x58;

// How the data handler holds the loaded game plugins.
enum class PluginLists {
    // The flat game: at 0xD70 a pointer to an array of pointers to plugin records and at 0xD80
    // its u32 count; the light-flagged plugins in a second list of the same form right after it.
    kFullAndLight,
    // The VR edition, which knows no light plugins: one list, a u32 count at 0xD70, 4 bytes of
    // padding, and up to 255 record pointers inline from 0xD78. What lies at 0xD88 is the
    // array's third slot, never a list.
    kOneFixed,
};
constexpr std::size_t kDataHandler_PluginArray = 0xD70;
constexpr std::size_t kDataHandler_PluginCount = 0xD80;
constexpr std::size_t kDataHandler_LightPluginArray = 0xD88;
constexpr std::size_t kDataHandler_LightPluginCount = 0xD98;
constexpr std::size_t kDataHandler_FixedPluginCount = 0xD70;
constexpr std::size_t kDataHandler_FixedPlugins = 0xD78;
constexpr u32 kFixedPluginSlots = 255;
static_assert(kDataHandler_FixedPlugins == kDataHandler_FixedPluginCount + 8);
// On the VR edition the flat game's light list would be the fixed array's third slot.
static_assert(kDataHandler_FixedPlugins + 2 * sizeof(void*) == kDataHandler_LightPluginArray);

enum ScriptValueType : u64 {
    kScriptType_None = 0,
    kScriptType_String = 2,
    kScriptType_Int = 3,
    kScriptType_Float = 4,
    kScriptType_Bool = 5,
};

struct ScriptValue {
    u64 type;
    union {
        std::int32_t i;
        float f;
        std::uint8_t b;
        u32 word;
        u64 raw;
        // A String: its zero-terminated characters, or null for none.
        const char* str;
    } data;
};
static_assert(offsetof(ScriptValue, type) == 0);
static_assert(offsetof(ScriptValue, data) == 8);
static_assert(offsetof(ScriptValue, data.str) == 8 && sizeof(ScriptValue::data.str) == 8);
static_assert(sizeof(ScriptValue) == 16);

// The VM state's first 8 bytes hold the argument list of the call being made.
struct VMState {
    void* argumentList;
};
static_assert(offsetof(VMState, argumentList) == 0);

// The game runtimes served. Each runtime puts the same records and code at its own offsets from
// the game module's base (the VR edition's records differ in two places, its RecordForm); the
// query chooses one, and every game address comes from it.

// Chooses the offsets of `runtimeVersion` (as the host reports it) for every later game call.
// False, with nothing chosen, for a runtime this plugin does not serve.
bool SelectRuntime(u32 runtimeVersion);

} // namespace norvale

// The game module's load address, taken once when this module is loaded.
extern "C" std::uintptr_t norvale_gameBase;

namespace norvale {

inline std::uintptr_t GameBase() {
    return norvale_gameBase;
}

// ---------------------------------------------------------------------------------------------
// The game's functions, called through these wrappers only.

// Interns `text` with the game's string constructor; the handle lives as long as the process.
GameString InternGameString(const char* text);
// Runs the game's string constructor on the handle at `place`, as a default-constructed member
// of the host SDK's classes is made (with "").
void ConstructGameString(GameString* place, const char* text);
// The menu manager's is-menu-open query for the menu named by `name`.
bool IsMenuOpen(MenuManager* manager, const GameString& name);
// Game heap memory of `size` bytes, unaligned; null when the heap has none to give.
void* GameHeapAllocate(u64 size);
void GameHeapFree(void* memory);
// The game's part of a native-function object: fills bytes 0x08 to 0x4F of a static function.
void InitialiseNativeFunction(NativeFunctionObject* function, const char* functionName,
                              const char* className, u32 paramCount);
void TearDownNativeFunction(NativeFunctionObject* function);
// The arguments of the native call that `state` is making.
u32 ArgumentOffset(VMState* state);
const ScriptValue* Argument(VMState* state, u32 index, u32 offset);
void ResetScriptValue(ScriptValue* value);

// The class registry's two entries that the registration calls.
void RegisterFunction(VMClassRegistry* registry, NativeFunctionObject* function);
void SetFunctionFlags(VMClassRegistry* registry, const char* className, const char* functionName,
                      u32 flags);

} // namespace norvale

// The game's implementations behind native-function entries 6, 15, 16 and 18: tail jumps that
// touch no register, so the object, the register arguments and the stack arguments reach the
// game exactly as the VM passed them. Their targets are set when a runtime is chosen.
extern "C" {
void norvale_GameNativeEntry6();
void norvale_GameNativeEntry15();
void norvale_GameNativeEntry16();
void norvale_GameNativeEntry18();
}

namespace norvale {

template <class T> T GameAddress(std::uintptr_t offset) {
    // The game's places are numbers by nature: its base plus a fixed offset.
    return reinterpret_cast<T>(GameBase() + offset); // NOLINT(performance-no-int-to-ptr)
}

// The offsets from the game module's base of what the plugin reaches, for one runtime.
struct RuntimeOffsets {
    u32 runtimeVersion;
    std::uintptr_t playerCharacter; // 8-byte location holding the player character pointer
    std::uintptr_t dataHandler;     // 8-byte location holding the data handler pointer
    std::uintptr_t menuManager;     // 8-byte location holding the menu manager pointer
    std::uintptr_t heap;            // the game heap object
    std::uintptr_t gameStringConstruct;
    std::uintptr_t isMenuOpen;
    std::uintptr_t heapAllocate;
    std::uintptr_t heapFree;
    std::uintptr_t nativeFunctionInit;
    std::uintptr_t nativeFunctionTeardown;
    std::uintptr_t argumentOffset;
    std::uintptr_t argumentAccess;
    std::uintptr_t scriptValueReset;
    std::uintptr_t nativeEntry6; // the game's implementations behind entries 6, 15, 16 and 18
    std::uintptr_t nativeEntry15;
    std::uintptr_t nativeEntry16;
    std::uintptr_t nativeEntry18;
};

// What a runtime's records differ in beyond the offsets: the same on every runtime served but
// the VR edition's.
struct RecordForm {
    u32 runtimeVersion;
    std::size_t advanceSkillEntry; // in the table of the actors' class
    PluginLists pluginLists;
};

// The row of the served runtime `runtimeVersion`, or null.
const RuntimeOffsets* FindRuntime(u32 runtimeVersion);
// The row chosen by SelectRuntime. Only called after a runtime was chosen: every game call
// comes after the query that chose it.
const RuntimeOffsets& Runtime();
// The form of the runtime chosen by SelectRuntime, likewise.
const RecordForm& Form();

// The three game pointers that can change while the game runs, read afresh at each call.
Actor* CurrentPlayerCharacter();
DataHandler* CurrentDataHandler();
MenuManager** MenuManagerLocation();

// Replaces the pointer at `slot` with `replacement`: makes its 8 bytes writable, hands the
// displaced pointer to `keepDisplaced`, stores with one aligned 8-byte write, and puts the
// protection back. False, with nothing written or kept, when the slot cannot be made writable.
bool PatchPointer(void* const* slot, void* replacement, void (*keepDisplaced)(void* displaced));

// The AdvanceSkill entry in the table of `actor`'s class, shared by every actor of the class.
void* const* AdvanceSkillSlot(const Actor* actor);

// First loaded game plugin whose file name equals `name` ignoring ASCII letter case, looked for
// in the list of full plugins and then in the list of light ones, or in the one list of a
// runtime that has one; null when in none.
const void* LookupLoadedPlugin(const DataHandler* handler, const char* name);

} // namespace norvale
