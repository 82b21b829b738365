// The substitute game: memory at the fixed offsets from this executable's base, jumps at the
// code offsets into the functions below, and the objects the plugin reads.
#include "companion/text/text.h"
#include "substitute/game/runtimes.h"
#include "substitute/game/state.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace substitute {

using namespace norvale;

namespace {

// From below the lowest code offset of every runtime the game can be (1.5.97's heap allocate,
// 0xC02260) to just past its highest data (1.7.99's heap, 0x369A810); code below kCodeEnd, data
// above it. CheckLayoutsFit holds every layout to it.
constexpr std::uintptr_t kGameStart = 0xC00000;
constexpr std::uintptr_t kCodeEnd = 0x1600000;
constexpr std::uintptr_t kGameEnd = 0x36A0000;
constexpr std::size_t kJumpSize = 12;
constexpr unsigned char kTrap = 0xCC; // int3
constexpr std::size_t kActorTableEntries = 300;
// A game of no runtime the substitute knows keeps AdvanceSkill where the flat game does.
constexpr std::size_t kNoLayoutAdvanceSkillEntry = 247;
constexpr std::size_t kRegistryEntries = 32;
constexpr std::size_t kRegisterFunctionEntry = 24;
constexpr std::size_t kSetFunctionFlagsEntry = 26;
constexpr std::size_t kNativeEntries = 23;
constexpr unsigned char kGarbage = 0xA5;
constexpr std::size_t kParameterSize = 16; // interned name, then type code

// The runtime the game is laid out as now; null when it is one the substitute does not know.
const GameLayout* CurrentLayout();

// Stores `value` in one of the game's pointer locations; a game of no known layout has none.
void SetLocation(std::uintptr_t GameLayout::*location, void* value) {
    if (const GameLayout* layout = CurrentLayout()) {
        *reinterpret_cast<void**>(Game::GameBase() + layout->*location) = value;
    }
}

// The game's heap functions are handed the heap object of the game's own layout; another
// address would be memory the real heap would corrupt.
void CheckHeap(const char* what, const GameHeap* heap) {
    const GameLayout* layout = CurrentLayout();
    const std::uintptr_t expected = layout == nullptr ? 0 : Game::GameBase() + layout->heap;
    if (reinterpret_cast<std::uintptr_t>(heap) != expected) {
        std::fprintf(stderr, "substitute game: %s was handed %p as the heap, not the heap at %p\n",
                     what, static_cast<const void*>(heap), reinterpret_cast<void*>(expected));
        std::fflush(stderr);
        std::abort();
    }
}

} // namespace

void Note(const char* what, std::vector<u64> args, std::vector<std::string> texts) {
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

namespace {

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

void* HeapAllocate(GameHeap* heap, u64 size, u64 alignment, bool aligned) {
    Note("HeapAllocate", {Bits(heap), size, alignment, static_cast<u64>(aligned)});
    CheckHeap("heap allocate", heap);
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.failAllocations > 0) {
        --s.failAllocations;
        return nullptr;
    }
    ++s.allocations;
    void* memory = _aligned_malloc(size, 16);
    if (memory != nullptr) {
        std::memset(memory, kGarbage, size); // the game's heap hands out memory as it was left
    }
    return memory;
}

void HeapFree(GameHeap* heap, void* memory, bool aligned) {
    Note("HeapFree", {Bits(heap), Bits(memory), static_cast<u64>(aligned)});
    CheckHeap("heap free", heap);
    State& s = TheState();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        ++s.frees;
    }
    _aligned_free(memory);
}

// ---- native-function objects, used as the game's VM uses them: by raw entry index and byte
// position, never through the plugin's own declarations of them.

[[noreturn]] void VMFault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "substitute VM: %s: %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

template <class F> F EntryOf(void* object, std::size_t index) {
    return reinterpret_cast<F>((*static_cast<void* const* const*>(object))[index]);
}

template <class T> T& Field(void* object, std::size_t position) {
    return *reinterpret_cast<T*>(static_cast<unsigned char*>(object) + position);
}

// The table the initialiser stores, as a base constructor would: the plugin must replace it.
void InitialiserTableEntry() {
    VMFault("an entry of the initialiser's own table was called", "the plugin kept its table");
}
struct InitialiserTable {
    void* entries[kNativeEntries];
    InitialiserTable() {
        for (void*& entry : entries) {
            entry = reinterpret_cast<void*>(&InitialiserTableEntry);
        }
    }
};
const InitialiserTable kInitialiserTable;

const char* Intern(State& s, const std::string& text) {
    return s.interned.insert(text).first->c_str();
}

// The host SDK's objects reach the initialiser with the strings at these positions already made
// by the game's string constructor with "": whether the game's initialiser constructs them or
// assigns over them (releasing what they held) is not known, so any other state is refused.
constexpr std::size_t kPresetStrings[] = {0x10, 0x18, 0x20, 0x48};

void RefuseUnpreparedObject(State& s, void* function) {
    const char* const empty = Intern(s, "");
    for (const std::size_t position : kPresetStrings) {
        const char* const held = Field<const char*>(function, position);
        if (held != empty) {
            char detail[96];
            std::snprintf(detail, sizeof detail, "the string at 0x%02zX holds %p", position,
                          static_cast<const void*>(held));
            VMFault("the initialiser was handed an object whose strings are not the interned "
                    "empty string",
                    detail);
        }
    }
}

// Fills bytes 0x08 to 0x4F as the game does, with a distinct value in each field so that a
// read of the wrong place shows, and leaves what the plugin must write as the heap left it.
void* NativeFunctionInit(void* function, const char* name, const char* className, u32 isStatic,
                         u32 count) {
    Note("NativeFunctionInit", {Bits(function), isStatic, count}, {Text(name), Text(className)});
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    RefuseUnpreparedObject(s, function);
    InitialisedFunction init{};
    init.table = kInitialiserTable.entries;
    init.functionName = Intern(s, Text(name));
    init.className = Intern(s, Text(className));
    init.thirdName = Intern(s, "");
    init.string48 = Intern(s, "(no documentation)");
    init.count = static_cast<std::uint16_t>(count);
    // A capacity above the count, so that the two counts differ.
    init.capacity = static_cast<std::uint16_t>(count + 2);
    init.byte40 = 0x51;
    init.byte41 = 0x62;
    init.word44 = 0x73849506;
    init.parameters = new unsigned char[kParameterSize * init.capacity];
    std::memset(init.parameters, kGarbage, kParameterSize * init.capacity);
    for (u32 i = 0; i < count; ++i) {
        Field<const char*>(init.parameters, kParameterSize * i) =
            Intern(s, "a" + std::to_string(i + 1));
    }

    Field<const void*>(function, 0x00) = init.table;
    Field<u64>(function, 0x08) = 0;
    Field<const char*>(function, 0x10) = init.functionName;
    Field<const char*>(function, 0x18) = init.className;
    Field<const char*>(function, 0x20) = init.thirdName;
    Field<void*>(function, 0x30) = init.parameters;
    Field<std::uint16_t>(function, 0x38) = init.capacity;
    Field<std::uint16_t>(function, 0x3A) = init.count;
    Field<std::uint8_t>(function, 0x40) = init.byte40;
    Field<std::uint8_t>(function, 0x41) = init.byte41;
    Field<std::uint8_t>(function, 0x42) = 0; // not latent
    Field<u32>(function, 0x44) = init.word44;
    Field<const char*>(function, 0x48) = init.string48;
    s.initialised[function] = init;
    return function;
}

void NativeFunctionTeardown(void* function) {
    Note("NativeFunctionTeardown", {Bits(function)});
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.initialised.find(function);
    if (found != s.initialised.end()) {
        delete[] static_cast<unsigned char*>(found->second.parameters);
        found->second.parameters = nullptr;
    }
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

// Records the value as it was when reset, payload too: a result written before its reset shows.
void ScriptValueReset(ScriptValue* value) {
    Note("ScriptValueReset", {Bits(value), value->type, value->data.raw});
    value->type = kNoneValue;
}

std::string NameOf(void* function) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.functionNames.find(function);
    return found == s.functionNames.end() ? std::string("an unregistered function")
                                          : found->second.first + "." + found->second.second;
}

// The game's implementation behind entry 6: one parameter's name and type, from the array at
// 0x30 and the count at 0x3A.
bool GameNativeParam(void* function, u32 index, GameString* name, u64* type) {
    Note("NativeParam", {Bits(function), index, Bits(name), Bits(type)});
    if (index >= Field<std::uint16_t>(function, 0x3A)) {
        return false;
    }
    const unsigned char* entry = Field<unsigned char*>(function, 0x30) + kParameterSize * index;
    std::memcpy(&name->data, entry, sizeof name->data);
    std::memcpy(type, entry + 8, sizeof *type);
    return true;
}

bool KnownParameterType(u64 type) {
    return type == kStringValue || type == kIntValue || type == kFloatValue || type == kBoolValue;
}

using RunEntry = bool (*)(void*, ScriptValue*, VMClassRegistry*, u32, ScriptValue*, VMState*);

// The game's implementation behind entry 15: the VM's call of a native function. It checks
// the object as the VM does, reads every parameter's type through entry 6, then runs entry 22.
bool GameNativeInvoke(void* function, ScriptValue* base, VMClassRegistry* registry, u32 stackId,
                      ScriptValue* result, VMState* state) {
    Note("NativeInvoke",
         {Bits(function), Bits(base), Bits(registry), stackId, Bits(result), Bits(state)});
    if (!EntryOf<bool (*)(void*)>(function, 8)(function)) {
        VMFault("entry 8 says the function is not native", NameOf(function));
    }
    if (!EntryOf<bool (*)(void*)>(function, 21)(function)) {
        VMFault("entry 21 says the function has no callback", NameOf(function));
    }
    const u64 count = EntryOf<u64 (*)(void*)>(function, 5)(function);
    const auto* arguments = static_cast<const VMArguments*>(state->argumentList);
    if (arguments != nullptr && count != arguments->values.size()) {
        VMFault("wrong number of arguments", NameOf(function) + " takes " + std::to_string(count) +
                                                 ", given " +
                                                 std::to_string(arguments->values.size()));
    }
    using ParamEntry = bool (*)(void*, u32, GameString*, u64*);
    for (u32 i = 0; i < count; ++i) {
        GameString paramName{nullptr};
        u64 type = ~0ull;
        if (!EntryOf<ParamEntry>(function, 6)(function, i, &paramName, &type) ||
            !KnownParameterType(type)) {
            VMFault("a parameter without a type the VM knows", NameOf(function) + " parameter " +
                                                                   std::to_string(i) + " type " +
                                                                   std::to_string(type));
        }
    }
    return EntryOf<RunEntry>(function, 22)(function, base, registry, stackId, result, state);
}

// Entries 16 and 18 of a native function: each records all five arguments, the fifth from the
// stack, and answers with a value of its own.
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

// The VM learns a function's names through entries 1 and 2, and they must be what the game's
// initialiser interned.
void RegisterFunction(VMClassRegistry* registry, void* function) {
    Note("RegisterFunction", {Bits(registry), Bits(function)});
    using NameEntry = const GameString* (*)(void*);
    const GameString* nameHandle = EntryOf<NameEntry>(function, 1)(function);
    const GameString* classHandle = EntryOf<NameEntry>(function, 2)(function);
    if (nameHandle == nullptr || classHandle == nullptr) {
        VMFault("entry 1 or 2 gives no name", "a null handle");
    }
    const char* name = nameHandle->data;
    const char* className = classHandle->data;
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const auto init = s.initialised.find(function);
    if (init == s.initialised.end() || name != init->second.functionName ||
        className != init->second.className) {
        VMFault("entries 1 and 2 do not give the names the initialiser interned",
                Text(className) + "." + Text(name));
    }
    s.registered.push_back(function);
    s.functionNames[function] = {className, name};
}

void SetFunctionFlags(VMClassRegistry* registry, const char* className, const char* name,
                      u32 flags) {
    Note("SetFunctionFlags", {Bits(registry), flags}, {Text(className), Text(name)});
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

// Writes `bytes` over the game's code at `offset`, which is execute-read before and after.
void WriteCode(std::uintptr_t offset, const unsigned char (&bytes)[kJumpSize]) {
    void* code = reinterpret_cast<void*>(Game::GameBase() + offset);
    Protect(code, kJumpSize, PAGE_READWRITE);
    std::memcpy(code, bytes, kJumpSize);
    Protect(code, kJumpSize, PAGE_EXECUTE_READ);
}

// movabs rax, target; jmp rax
void WriteJump(std::uintptr_t offset, const void* target) {
    unsigned char jump[kJumpSize] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    std::memcpy(jump + 2, &address, sizeof address);
    WriteCode(offset, jump);
}

struct CodeOffset {
    std::uintptr_t offset;
    const void* target;
};

std::vector<CodeOffset> CodeOf(const GameLayout& l) {
    return {
        {l.gameStringConstruct, Fn(GameStringConstruct)},
        {l.isMenuOpen, Fn(IsMenuOpen)},
        {l.heapAllocate, Fn(HeapAllocate)},
        {l.heapFree, Fn(HeapFree)},
        {l.nativeFunctionInit, Fn(NativeFunctionInit)},
        {l.nativeFunctionTeardown, Fn(NativeFunctionTeardown)},
        {l.argumentOffset, Fn(ArgumentOffset)},
        {l.argumentAccess, Fn(ArgumentAccess)},
        {l.scriptValueReset, Fn(ScriptValueReset)},
        {l.nativeEntry6, Fn(GameNativeParam)},
        {l.nativeEntry15, Fn(GameNativeInvoke)},
        {l.nativeEntry16, Fn(GameEntry<16>)},
        {l.nativeEntry18, Fn(GameEntry<18>)},
    };
}

// Each runtime's code lies in the trapping part of the committed range and its data after it,
// and no two of its jumps overlap: a layout that does not fit would write over the executable,
// over memory no one committed, or over its own jumps.
void CheckLayoutsFit() {
    for (const GameLayout& l : GameLayouts()) {
        std::vector<std::uintptr_t> code;
        for (const CodeOffset& c : CodeOf(l)) {
            code.push_back(c.offset);
        }
        std::sort(code.begin(), code.end());
        bool fits = code.front() >= kGameStart && code.back() + kJumpSize <= kCodeEnd;
        for (std::size_t i = 1; i < code.size(); ++i) {
            fits = fits && code[i] - code[i - 1] >= kJumpSize;
        }
        for (const std::uintptr_t data :
             {l.playerCharacter, l.dataHandler, l.menuManager, l.heap}) {
            fits = fits && data >= kCodeEnd && data + sizeof(void*) <= kGameEnd;
        }
        if (!fits) {
            std::fprintf(stderr,
                         "substitute game: runtime %s does not fit the range base+0x%zX to "
                         "base+0x%zX (code below base+0x%zX)\n",
                         l.name, static_cast<std::size_t>(kGameStart),
                         static_cast<std::size_t>(kGameEnd), static_cast<std::size_t>(kCodeEnd));
            std::abort();
        }
    }
}

// The game's memory and its fixed objects, set up once per process, and the layout of the one
// runtime it is now.
struct GameImage {
    void** actorTable = nullptr;
    void** registryTable = nullptr;
    const GameLayout* layout = nullptr;

    GameImage() {
        CheckLayoutsFit();
        void* start = reinterpret_cast<void*>(Game::GameBase() + kGameStart);
        void* got =
            VirtualAlloc(start, kGameEnd - kGameStart, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (got != start) {
            std::fprintf(stderr,
                         "substitute game: the range base+0x%zX to base+0x%zX is taken; the "
                         "executable's image must stay below 12 MiB\n",
                         static_cast<std::size_t>(kGameStart), static_cast<std::size_t>(kGameEnd));
            std::abort();
        }
        // Code that no layout put there traps where it is reached: a plugin that calls the game
        // at another runtime's address stops at once instead of running on through zeros.
        std::memset(start, kTrap, kCodeEnd - kGameStart);
        Protect(start, kCodeEnd - kGameStart, PAGE_EXECUTE_READ);

        // A class's table lies in the game's read-only data.
        actorTable = static_cast<void**>(AllocatePages(kActorTableEntries * sizeof(void*)));
        RestoreActorTable();

        registryTable = static_cast<void**>(AllocatePages(kRegistryEntries * sizeof(void*)));
        for (std::size_t i = 0; i < kRegistryEntries; ++i) {
            registryTable[i] = reinterpret_cast<void*>(&UnexpectedEntry);
        }
        registryTable[kRegisterFunctionEntry] = reinterpret_cast<void*>(&RegisterFunction);
        registryTable[kSetFunctionFlagsEntry] = reinterpret_cast<void*>(&SetFunctionFlags);
        Protect(registryTable, kRegistryEntries * sizeof(void*), PAGE_READONLY);
    }

    // Makes the game the runtime of `next` (null: a runtime the substitute does not know, with
    // nothing laid out). What the previous runtime laid out is wiped first, its code made to
    // trap and its pointer locations zeroed, so that a plugin still using that runtime's
    // addresses fails loudly.
    void LayOut(const GameLayout* next) {
        if (next == layout) {
            return;
        }
        if (layout != nullptr) {
            unsigned char trap[kJumpSize];
            std::memset(trap, kTrap, sizeof trap);
            for (const CodeOffset& c : CodeOf(*layout)) {
                WriteCode(c.offset, trap);
            }
            for (const std::uintptr_t data :
                 {layout->playerCharacter, layout->dataHandler, layout->menuManager}) {
                *reinterpret_cast<void**>(Game::GameBase() + data) = nullptr;
            }
        }
        layout = next;
        if (layout != nullptr) {
            for (const CodeOffset& c : CodeOf(*layout)) {
                WriteJump(c.offset, c.target);
            }
        }
        FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
    }

    // Where the actors' class keeps AdvanceSkill in the runtime the game is now.
    std::size_t AdvanceSkillEntry() const {
        return layout == nullptr ? kNoLayoutAdvanceSkillEntry : layout->advanceSkillEntry;
    }

    // A new process of the game starts with its own class table: AdvanceSkill at the runtime's
    // entry, and every other entry, the one another runtime keeps AdvanceSkill at too, a function
    // that no one may call.
    void RestoreActorTable() {
        const std::size_t bytes = kActorTableEntries * sizeof(void*);
        Protect(actorTable, bytes, PAGE_READWRITE);
        for (std::size_t i = 0; i < kActorTableEntries; ++i) {
            actorTable[i] = reinterpret_cast<void*>(&UnexpectedEntry);
        }
        actorTable[AdvanceSkillEntry()] = reinterpret_cast<void*>(&GameAdvanceSkillImpl);
        Protect(actorTable, bytes, PAGE_READONLY);
    }
};

GameImage& Image() {
    static GameImage image;
    return image;
}

const GameLayout* CurrentLayout() {
    return Image().layout;
}

// A crash in the game's process says where it happened against the game's base and which
// runtime the game was, before the process ends with the exception's code.
LONG WINAPI ReportTrap(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    const auto at = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    const GameLayout* layout = CurrentLayout();
    std::fprintf(stderr,
                 "substitute game: exception %08lX at base+0x%llX, in a game laid out as %s\n",
                 static_cast<unsigned long>(record->ExceptionCode),
                 static_cast<unsigned long long>(at - Game::GameBase()),
                 layout == nullptr ? "no known runtime" : layout->name);
    std::fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void ReportGameTraps() {
    SetUnhandledExceptionFilter(ReportTrap);
}

// ---- state reachable by the game's and the host's plain functions

State& TheState() {
    static State state;
    return state;
}

void ResetGame(State& s, u32 runtime) {
    GameImage& image = Image();
    image.LayOut(FindGameLayout(runtime));
    image.RestoreActorTable();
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
    s.initialised.clear();
    s.argumentOffset = 5;
    std::memset(s.dataHandler, 0, sizeof s.dataHandler);
    s.pluginFiles.clear();
    s.pluginPointers.clear();
    s.lightPluginFiles.clear();
    SetLocation(&GameLayout::playerCharacter, &s.player);
    SetLocation(&GameLayout::dataHandler, s.dataHandler);
    SetLocation(&GameLayout::menuManager, s.menuManager);
    PublishPlugins(s);
    PublishLightPlugins(s);
}

namespace {

// The flat game's two lists of loaded game plugins in the data handler: the first, and the light
// plugins' right after it in the same form. Each is a pointer to an array of pointers to plugin
// records and the array's u32 count; each record holds its file name at 0x58.
constexpr std::size_t kPluginListArray = 0xD70;
constexpr std::size_t kPluginListCount = 0xD80;
constexpr std::size_t kLightListArray = 0xD88;
constexpr std::size_t kLightListCount = 0xD98;
constexpr std::size_t kPluginFileName = 0x58;
// The VR edition's one list: a u32 count, 4 bytes of padding, then the record pointers inline.
constexpr std::size_t kFixedListCount = 0xD70;
constexpr std::size_t kFixedListSlots = 0xD78;
constexpr std::size_t kFixedListCapacity = 255;
static_assert(kFixedListSlots + kFixedListCapacity * sizeof(void*) <= sizeof(State::dataHandler));

PluginListForm ListForm() {
    const GameLayout* layout = CurrentLayout();
    return layout == nullptr ? PluginListForm::kTwoLists : layout->pluginLists;
}

void PointTo(const std::vector<std::vector<unsigned char>>& files,
             std::vector<unsigned char*>& pointers) {
    pointers.clear();
    for (const auto& file : files) {
        pointers.push_back(const_cast<unsigned char*>(file.data()));
    }
}

void PublishList(State& s, const std::vector<std::vector<unsigned char>>& files,
                 std::vector<unsigned char*>& pointers, std::size_t arrayAt, std::size_t countAt) {
    PointTo(files, pointers);
    unsigned char** array = pointers.empty() ? nullptr : pointers.data();
    std::memcpy(s.dataHandler + arrayAt, &array, sizeof array);
    const auto count = static_cast<u32>(pointers.size());
    std::memcpy(s.dataHandler + countAt, &count, sizeof count);
}

// The game holds no more plugins than its list has slots; a test that asks for more is wrong.
void PublishFixedList(State& s) {
    if (s.pluginFiles.size() > kFixedListCapacity) {
        std::fprintf(stderr, "substitute game: %zu plugins asked of a list of %zu slots\n",
                     s.pluginFiles.size(), kFixedListCapacity);
        std::fflush(stderr);
        std::abort();
    }
    PointTo(s.pluginFiles, s.pluginPointers);
    std::memset(s.dataHandler + kFixedListCount, 0,
                kFixedListSlots - kFixedListCount + kFixedListCapacity * sizeof(void*));
    const auto count = static_cast<u32>(s.pluginPointers.size());
    std::memcpy(s.dataHandler + kFixedListCount, &count, sizeof count);
    if (!s.pluginPointers.empty()) {
        std::memcpy(s.dataHandler + kFixedListSlots, s.pluginPointers.data(),
                    s.pluginPointers.size() * sizeof(void*));
    }
}

std::vector<std::vector<unsigned char>> PluginRecords(const std::vector<std::string>& names) {
    std::vector<std::vector<unsigned char>> files;
    for (const std::string& name : names) {
        std::vector<unsigned char> file(kPluginFileName + 260, 0);
        std::memcpy(file.data() + kPluginFileName, name.c_str(),
                    std::min<std::size_t>(name.size(), 259));
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace

void PublishPlugins(State& s) {
    if (ListForm() == PluginListForm::kOneFixedList) {
        PublishFixedList(s);
    } else {
        PublishList(s, s.pluginFiles, s.pluginPointers, kPluginListArray, kPluginListCount);
    }
}

// A game of one list has no light list to publish: its bytes are the list's slots.
void PublishLightPlugins(State& s) {
    if (ListForm() == PluginListForm::kOneFixedList) {
        if (!s.lightPluginFiles.empty()) {
            std::fprintf(stderr, "substitute game: light plugins asked of a game that has no "
                                 "list of them\n");
            std::fflush(stderr);
            std::abort();
        }
        return;
    }
    PublishList(s, s.lightPluginFiles, s.lightPluginPointers, kLightListArray, kLightListCount);
}

std::uintptr_t Game::GameBase() {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

const GameLayout* Game::Layout() {
    return CurrentLayout();
}

Actor* Game::Player() {
    return &TheState().player;
}
Actor* Game::OtherActor() {
    return &TheState().otherActor;
}

void Game::SetPlayerPresent(bool present) {
    SetLocation(&GameLayout::playerCharacter, present ? &TheState().player : nullptr);
}

void Game::SetDataHandlerPresent(bool present) {
    SetLocation(&GameLayout::dataHandler, present ? TheState().dataHandler : nullptr);
}

void Game::SetLoadedPlugins(const std::vector<std::string>& names) {
    State& s = TheState();
    s.pluginFiles = PluginRecords(names);
    PublishPlugins(s);
}

void Game::SetLightPlugins(const std::vector<std::string>& names) {
    State& s = TheState();
    s.lightPluginFiles = PluginRecords(names);
    PublishLightPlugins(s);
}

void Game::SetMenuManagerPresent(bool present) {
    SetLocation(&GameLayout::menuManager, present ? TheState().menuManager : nullptr);
}

void Game::SetMenuOpen(const std::string& name, bool open) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (open) {
        s.openMenus.insert(name);
    } else {
        s.openMenus.erase(name);
    }
    s.anyMenuOpen = !s.openMenus.empty();
}

void Game::GainSkill(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5) {
    const auto advance =
        reinterpret_cast<AdvanceSkillEntry>(actor->table[Image().AdvanceSkillEntry()]);
    advance(actor, skillIndex, points, arg4, arg5);
}

void* const* Game::AdvanceSkillSlot() {
    return Image().actorTable + Image().AdvanceSkillEntry();
}

bool Game::HasLightPluginList() {
    return ListForm() == PluginListForm::kTwoLists;
}

norvale::AdvanceSkillEntry Game::GameAdvanceSkill() const {
    return &GameAdvanceSkillImpl;
}

std::vector<SkillGain> Game::Gains() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.gains;
}

double Game::GainedPoints(u32 skillIndex) const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return skillIndex < s.gainedPoints.size() ? s.gainedPoints[skillIndex] : 0.0;
}

void Game::ClearGains() {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.gains.clear();
    s.gainedPoints.assign(64, 0.0);
    s.gainCount = 0;
}

void Game::SetRecordGains(bool record) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.recordGains = record;
}

void Game::SetRecordCalls(bool record) {
    TheState().recordCalls = record;
}

std::vector<Call> Game::Calls(const std::string& what) const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (what.empty()) {
        return s.calls;
    }
    std::vector<Call> out;
    for (const Call& c : s.calls) {
        if (c.what == what) {
            out.push_back(c);
        }
    }
    return out;
}

void Game::ClearCalls() {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
}

void Game::SetOnGain(std::function<void(const void*, u32, float)> hook) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.onGain = std::move(hook);
}

void Game::FailNextAllocations(int count) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.failAllocations = count;
}

int Game::Allocations() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.allocations;
}

int Game::Frees() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.frees;
}

VMClassRegistry* Game::Registry() {
    return &TheState().registry;
}

std::vector<void*> Game::RegisteredFunctions() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.registered;
}

InitialisedFunction Game::Initialised(const void* function) const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.initialised.find(const_cast<void*>(function));
    return found == s.initialised.end() ? InitialisedFunction{} : found->second;
}

bool Game::CallNative(const char* className, const char* functionName,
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
    return InvokeNative(function, args, result);
}

void* Game::FindNative(const std::string& className, const std::string& functionName) const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    void* function = nullptr;
    for (void* f : s.registered) {
        const auto& names = s.functionNames[f];
        if (companion::text::SameName(names.first, className) &&
            companion::text::SameName(names.second, functionName)) {
            function = f;
        }
    }
    return function;
}

std::vector<u64> Game::NativeParameterTypes(void* function) const {
    const u64 count = EntryOf<u64 (*)(void*)>(function, 5)(function);
    std::vector<u64> types;
    using ParamEntry = bool (*)(void*, u32, GameString*, u64*);
    for (u32 i = 0; i < count && i < 64; ++i) {
        GameString name{nullptr};
        u64 type = ~0ull;
        EntryOf<ParamEntry>(function, 6)(function, i, &name, &type);
        types.push_back(type);
    }
    return types;
}

u64 Game::NativeResultType(void* function) const {
    // A code no script type has, for an entry that leaves the value alone.
    u64 type = 0xFFFFFFFFFFFFFFFFull;
    using ResultEntry = const u64* (*)(void*, u64*);
    const u64* code = EntryOf<ResultEntry>(function, 4)(function, &type);
    return code != nullptr ? *code : type;
}

bool Game::InvokeNative(void* function, const std::vector<ScriptValue>& args, ScriptValue* result) {
    VMArguments arguments{args};
    VMState state{&arguments};
    ScriptValue base = RawScriptValue(kNoneValue, 0);
    ScriptValue local = RawScriptValue(0xFF, 0xDEADBEEFDEADBEEFull);
    ScriptValue* out = result != nullptr ? result : &local;
    using Invoke = bool (*)(void*, ScriptValue*, VMClassRegistry*, u32, ScriptValue*, VMState*);
    return EntryOf<Invoke>(function, 15)(function, &base, Registry(), 1, out, &state);
}

bool Game::Flush(float daysSlept, bool interrupted) {
    return CallNative("Norvale", "FlushBufferedExperience",
                      {FloatValue(daysSlept), BoolValue(interrupted)});
}

bool Game::Clear() {
    return CallNative("Norvale", "ClearBufferedExperience", {});
}

ScriptValue RawScriptValue(u64 type, u64 raw) {
    ScriptValue v{};
    v.type = type;
    v.data.raw = raw;
    return v;
}

ScriptValue IntValue(std::int32_t v) {
    return RawScriptValue(kIntValue, static_cast<u32>(v));
}

ScriptValue FloatValue(float v) {
    return RawScriptValue(kFloatValue, FloatBits(v));
}

ScriptValue BoolValue(bool v) {
    return RawScriptValue(kBoolValue, v ? 1 : 0);
}

ScriptValue NoneValue() {
    return RawScriptValue(kNoneValue, 0);
}

ScriptValue StringValue(const char* characters) {
    return RawScriptValue(kStringValue, Bits(characters));
}

const char* GameText(const std::string& text) {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return Intern(s, text);
}

std::vector<unsigned char> ReadWholeFile(const std::string& path, bool* opened) {
    std::ifstream in(path, std::ios::binary);
    if (opened != nullptr) {
        *opened = in.is_open();
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace substitute
