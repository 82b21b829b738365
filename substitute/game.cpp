// The substitute game: memory at the fixed offsets from this executable's base, jumps at the
// code offsets into the functions below, and the objects the plugin reads.
#include "substitute/state.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace substitute {

using namespace norvale;

namespace {

constexpr std::uintptr_t kGameStart = 0xC00000;
constexpr std::uintptr_t kGameEnd = 0x2F4F000;
constexpr std::size_t kPage = 0x1000;
constexpr std::size_t kActorTableEntries = 300;
constexpr std::size_t kRegistryEntries = 32;

template <class T> T& At(std::uintptr_t offset) {
    return *reinterpret_cast<T*>(Substitute::GameBase() + offset);
}

void Note(const char* what, std::vector<u64> args, std::vector<std::string> texts = {}) {
    State& s = TheState();
    if (!s.recordCalls) {
        return;
    }
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(Call{what, std::move(args), std::move(texts)});
}

u64 Bits(const void* p) {
    return reinterpret_cast<u64>(p);
}

u64 FloatBits(float f) {
    u32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::string Text(const char* p) {
    return p == nullptr ? std::string("(null)") : std::string(p);
}

// ---- game functions, reached through the jumps

void* GameStringConstruct(GameString* handle, const char* text) {
    State& s = TheState();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        handle->data = s.interned.insert(text).first->c_str();
    }
    Note("GameString", {Bits(handle)}, {text});
    return handle;
}

bool IsMenuOpen(MenuManager* manager, const GameString* name) {
    State& s = TheState();
    if (s.recordCalls) { // on every qualifying gain: not even the record's arguments when off
        Note("IsMenuOpen", {Bits(manager)}, {Text(name->data)});
    }
    if (!s.anyMenuOpen) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.openMenus.count(Text(name->data)) != 0;
}

void* HeapAllocate(GameHeap* heap, u32 size, u32 a, u32 b) {
    Note("HeapAllocate", {Bits(heap), size, a, b});
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.failAllocations > 0) {
        --s.failAllocations;
        return nullptr;
    }
    ++s.allocations;
    return _aligned_malloc(size, 16);
}

void HeapFree(GameHeap* heap, void* memory, u32 a) {
    Note("HeapFree", {Bits(heap), Bits(memory), a});
    State& s = TheState();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        ++s.frees;
    }
    _aligned_free(memory);
}

// The game's base constructor sets a table of its own and fills its part of the object.
void* const kGameFunctionTable[20] = {};

void* NativeFunctionInit(void* function, const char* name, const char* className, u32 isStatic,
                         u32 count) {
    Note("NativeFunctionInit", {Bits(function), isStatic, count}, {Text(name), Text(className)});
    auto* bytes = static_cast<unsigned char*>(function);
    *reinterpret_cast<void* const**>(bytes) = kGameFunctionTable;
    std::memset(bytes + kNativeFunctionGameStateOffset, 0xA5, kNativeFunctionGameStateSize);
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.functionNames[function] = {Text(className), Text(name)};
    return function;
}

void NativeFunctionTeardown(void* function) {
    Note("NativeFunctionTeardown", {Bits(function)});
}

u32 ArgumentOffset(void* list, VMState* state) {
    Note("ArgumentOffset", {Bits(list), Bits(state)});
    return TheState().argumentOffset;
}

ScriptValue* ArgumentAccess(void* list, VMState* state, u32 index, u32 offset) {
    Note("ArgumentAccess", {Bits(list), Bits(state), index, offset});
    auto* arguments = static_cast<VMArguments*>(list);
    if (index >= arguments->values.size()) {
        std::fprintf(stderr, "substitute VM: argument %u asked of %zu\n", index,
                     arguments->values.size());
        std::abort();
    }
    return &arguments->values[index];
}

void ScriptValueReset(ScriptValue* value) {
    Note("ScriptValueReset", {Bits(value), value->type});
    value->type = kScriptType_None;
}

// Entries 6, 15, 16 and 18 of a native function: each records all five arguments, the fifth
// from the stack, and answers with a value of its own.
template <int Entry> u64 GameEntry(void* self, u64 a, u64 b, u64 c, u64 d) {
    Note("GameEntry", {static_cast<u64>(Entry), Bits(self), a, b, c, d});
    return 0xE000 + static_cast<u64>(Entry);
}

// ---- the player character's class

void GameAdvanceSkillImpl(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5) {
    State& s = TheState();
    std::function<void(const void*, u32, float)> onGain;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (skillIndex < s.gainedPoints.size()) {
            s.gainedPoints[skillIndex] += static_cast<double>(points);
        }
        ++s.gainCount;
        if (s.recordGains) {
            s.gains.push_back(SkillGain{actor, skillIndex, points, arg4, arg5});
        }
        onGain = s.onGain;
    }
    if (onGain) {
        onGain(actor, skillIndex, points); // may raise a follow-up gain on this thread
    }
}

void UnexpectedEntry() {
    std::fprintf(stderr, "substitute game: an unexpected table entry was called\n");
    std::abort();
}

// ---- the class registry

void RegisterFunction(VMClassRegistry* registry, void* function) {
    Note("RegisterFunction", {Bits(registry), Bits(function)});
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.registered.push_back(function);
}

void SetFunctionFlags(VMClassRegistry* registry, const char* className, const char* name,
                      u32 flags) {
    Note("SetFunctionFlags", {Bits(registry), flags}, {Text(className), Text(name)});
}

void WriteJump(std::uintptr_t offset, const void* target) {
    auto* code = reinterpret_cast<unsigned char*>(Substitute::GameBase() + offset);
    code[0] = 0x48; // movabs rax, target
    code[1] = 0xB8;
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    std::memcpy(code + 2, &address, sizeof address);
    code[10] = 0xFF; // jmp rax
    code[11] = 0xE0;
}

template <class F> const void* Fn(F* f) {
    return reinterpret_cast<const void*>(f);
}

void* AllocatePages(std::size_t bytes) {
    void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (p == nullptr) {
        throw std::runtime_error("substitute game: out of memory");
    }
    return p;
}

void Protect(void* p, std::size_t bytes, DWORD protection) {
    DWORD previous = 0;
    if (!VirtualProtect(p, bytes, protection, &previous)) {
        throw std::runtime_error("substitute game: VirtualProtect failed");
    }
}

struct CodeOffset {
    std::uintptr_t offset;
    const void* target;
};

// The game's memory and its fixed objects, set up once per process.
struct GameImage {
    void** actorTable = nullptr;
    void** registryTable = nullptr;

    GameImage() {
        void* start = reinterpret_cast<void*>(Substitute::GameBase() + kGameStart);
        void* got =
            VirtualAlloc(start, kGameEnd - kGameStart, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (got != start) {
            std::fprintf(stderr,
                         "substitute game: the range base+0x%zX to base+0x%zX is taken; the "
                         "executable's image must stay below 12 MiB\n",
                         static_cast<std::size_t>(kGameStart), static_cast<std::size_t>(kGameEnd));
            std::abort();
        }
        const CodeOffset code[] = {
            {offsets::GameStringConstruct, Fn(GameStringConstruct)},
            {offsets::MenuManagerIsMenuOpen, Fn(IsMenuOpen)},
            {offsets::HeapAllocate, Fn(HeapAllocate)},
            {offsets::HeapFree, Fn(HeapFree)},
            {offsets::NativeFunctionInit, Fn(NativeFunctionInit)},
            {offsets::NativeFunctionTeardown, Fn(NativeFunctionTeardown)},
            {offsets::ArgumentOffset, Fn(ArgumentOffset)},
            {offsets::ArgumentAccess, Fn(ArgumentAccess)},
            {offsets::ScriptValueReset, Fn(ScriptValueReset)},
            {offsets::NativeFunctionEntry6, Fn(GameEntry<6>)},
            {offsets::NativeFunctionEntry15, Fn(GameEntry<15>)},
            {offsets::NativeFunctionEntry16, Fn(GameEntry<16>)},
            {offsets::NativeFunctionEntry18, Fn(GameEntry<18>)},
        };
        for (const CodeOffset& c : code) {
            WriteJump(c.offset, c.target);
        }
        for (const CodeOffset& c : code) {
            const std::uintptr_t page = (Substitute::GameBase() + c.offset) & ~(kPage - 1);
            Protect(reinterpret_cast<void*>(page), kPage, PAGE_EXECUTE_READ);
        }
        FlushInstructionCache(GetCurrentProcess(), nullptr, 0);

        // A class's table lies in the game's read-only data.
        actorTable = static_cast<void**>(AllocatePages(kActorTableEntries * sizeof(void*)));
        for (std::size_t i = 0; i < kActorTableEntries; ++i) {
            actorTable[i] = reinterpret_cast<void*>(&UnexpectedEntry);
        }
        actorTable[kActorEntry_AdvanceSkill] = reinterpret_cast<void*>(&GameAdvanceSkillImpl);
        Protect(actorTable, kActorTableEntries * sizeof(void*), PAGE_READONLY);

        registryTable = static_cast<void**>(AllocatePages(kRegistryEntries * sizeof(void*)));
        for (std::size_t i = 0; i < kRegistryEntries; ++i) {
            registryTable[i] = reinterpret_cast<void*>(&UnexpectedEntry);
        }
        registryTable[kRegistryEntry_RegisterFunction] = reinterpret_cast<void*>(&RegisterFunction);
        registryTable[kRegistryEntry_SetFunctionFlags] = reinterpret_cast<void*>(&SetFunctionFlags);
        Protect(registryTable, kRegistryEntries * sizeof(void*), PAGE_READONLY);
    }

    // A new process of the game starts with its own AdvanceSkill in the entry.
    void RestoreAdvanceSkill() {
        void** entry = actorTable + kActorEntry_AdvanceSkill;
        DWORD previous = 0;
        VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &previous);
        *entry = reinterpret_cast<void*>(&GameAdvanceSkillImpl);
        VirtualProtect(entry, sizeof(void*), PAGE_READONLY, &previous);
    }
};

GameImage& Image() {
    static GameImage image;
    return image;
}

} // namespace

// ---- state reachable by the game's and the host's plain functions

State& TheState() {
    static State state;
    return state;
}

void ResetGame(State& s) {
    GameImage& image = Image();
    image.RestoreAdvanceSkill();
    s.player.table = image.actorTable;
    s.otherActor.table = image.actorTable;
    s.registry.table = image.registryTable;
    s.openMenus.clear();
    s.anyMenuOpen = false;
    s.gains.clear();
    s.gainedPoints.assign(64, 0.0);
    s.gainCount = 0;
    s.recordGains = true;
    s.recordCalls = true;
    s.onGain = nullptr;
    s.failAllocations = 0;
    s.registered.clear();
    s.functionNames.clear();
    s.argumentOffset = 5;
    std::memset(s.dataHandler, 0, sizeof s.dataHandler);
    s.pluginFiles.clear();
    s.pluginPointers.clear();
    At<Actor*>(offsets::PlayerCharacter) = &s.player;
    At<void*>(offsets::DataHandler) = s.dataHandler;
    At<void*>(offsets::MenuManager) = s.menuManager;
    PublishPlugins(s);
}

void PublishPlugins(State& s) {
    s.pluginPointers.clear();
    for (auto& file : s.pluginFiles) {
        s.pluginPointers.push_back(file.data());
    }
    unsigned char** array = s.pluginPointers.empty() ? nullptr : s.pluginPointers.data();
    std::memcpy(s.dataHandler + kDataHandler_PluginArray, &array, sizeof array);
    const auto count = static_cast<u32>(s.pluginPointers.size());
    std::memcpy(s.dataHandler + kDataHandler_PluginCount, &count, sizeof count);
}

std::uintptr_t Substitute::GameBase() {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

Actor* Substitute::Player() {
    return &TheState().player;
}
Actor* Substitute::OtherActor() {
    return &TheState().otherActor;
}

void Substitute::SetPlayerPresent(bool present) {
    At<Actor*>(offsets::PlayerCharacter) = present ? &TheState().player : nullptr;
}

void Substitute::SetDataHandlerPresent(bool present) {
    At<void*>(offsets::DataHandler) = present ? TheState().dataHandler : nullptr;
}

void Substitute::SetLoadedPlugins(const std::vector<std::string>& names) {
    State& s = TheState();
    s.pluginFiles.clear();
    for (const std::string& name : names) {
        std::vector<unsigned char> file(kPluginRecord_FileName + 260, 0);
        std::memcpy(file.data() + kPluginRecord_FileName, name.c_str(),
                    std::min<std::size_t>(name.size(), 259));
        s.pluginFiles.push_back(std::move(file));
    }
    PublishPlugins(s);
}

void Substitute::SetMenuManagerPresent(bool present) {
    At<void*>(offsets::MenuManager) = present ? TheState().menuManager : nullptr;
}

void Substitute::SetMenuOpen(const std::string& name, bool open) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (open) {
        s.openMenus.insert(name);
    } else {
        s.openMenus.erase(name);
    }
    s.anyMenuOpen = !s.openMenus.empty();
}

void Substitute::GainSkill(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5) {
    const auto advance =
        reinterpret_cast<AdvanceSkillEntry>(actor->table[kActorEntry_AdvanceSkill]);
    advance(actor, skillIndex, points, arg4, arg5);
}

void* const* Substitute::AdvanceSkillSlot() {
    return Image().actorTable + kActorEntry_AdvanceSkill;
}

norvale::AdvanceSkillEntry Substitute::GameAdvanceSkill() const {
    return &GameAdvanceSkillImpl;
}

std::vector<SkillGain> Substitute::Gains() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.gains;
}

double Substitute::GainedPoints(u32 skillIndex) const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return skillIndex < s.gainedPoints.size() ? s.gainedPoints[skillIndex] : 0.0;
}

void Substitute::ClearGains() {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.gains.clear();
    s.gainedPoints.assign(64, 0.0);
    s.gainCount = 0;
}

void Substitute::SetRecordGains(bool record) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.recordGains = record;
}

void Substitute::SetRecordCalls(bool record) {
    TheState().recordCalls = record;
}

void Substitute::FailNextAllocations(int count) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.failAllocations = count;
}

int Substitute::Allocations() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.allocations;
}

int Substitute::Frees() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.frees;
}

VMClassRegistry* Substitute::Registry() {
    return &TheState().registry;
}

std::vector<IFunction*> Substitute::RegisteredFunctions() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<IFunction*> out;
    for (void* f : s.registered) {
        out.push_back(static_cast<IFunction*>(f));
    }
    return out;
}

bool Substitute::CallNative(const char* className, const char* functionName,
                            const std::vector<ScriptValue>& args, ScriptValue* result) {
    void* function = nullptr;
    {
        State& s = TheState();
        const std::lock_guard<std::mutex> lock(s.mutex);
        for (void* f : s.registered) {
            const auto& names = s.functionNames[f];
            if (names.first == className && names.second == functionName) {
                function = f;
            }
        }
    }
    if (function == nullptr) {
        return false;
    }
    VMArguments arguments{args};
    VMState state{&arguments};
    ScriptValue base = Value(kScriptType_None, 0);
    ScriptValue local = Value(0xFF, 0xDEADBEEFDEADBEEFull);
    ScriptValue* out = result != nullptr ? result : &local;
    using Run = bool (*)(void*, ScriptValue*, VMClassRegistry*, u32, ScriptValue*, VMState*);
    const auto run = reinterpret_cast<Run>((*static_cast<void* const* const*>(function))[19]);
    return run(function, &base, Registry(), 1, out, &state);
}

bool Substitute::Flush(float daysSlept, bool interrupted) {
    return CallNative("Norvale", "FlushBufferedExperience",
                      {FloatValue(daysSlept), BoolValue(interrupted)});
}

bool Substitute::Clear() {
    return CallNative("Norvale", "ClearBufferedExperience", {});
}

ScriptValue Value(u64 type, u64 raw) {
    ScriptValue v{};
    v.type = type;
    v.data.raw = raw;
    return v;
}

ScriptValue IntValue(std::int32_t v) {
    return Value(kScriptType_Int, static_cast<u32>(v));
}

ScriptValue FloatValue(float v) {
    return Value(kScriptType_Float, FloatBits(v));
}

ScriptValue BoolValue(bool v) {
    return Value(kScriptType_Bool, v ? 1 : 0);
}

ScriptValue NoneValue() {
    return Value(kScriptType_None, 0);
}

} // namespace substitute
