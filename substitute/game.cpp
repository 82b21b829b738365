// The substitute game: memory at the fixed offsets from this executable's base, jumps at the
// code offsets into the functions below, and the objects the plugin reads.
#include "substitute/state.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace substitute {

using namespace norvale;

namespace {

// The part of the address space, counted from the executable's base, that GameImage claims for the
// jumps and the game's global pointers. Every offset written through At or WriteJump must lie
// inside it, and the executable's own image must end before its start, at 12 MiB.
constexpr std::uintptr_t kGameStart = 0xC00000;
constexpr std::uintptr_t kGameEnd = 0x2F4F000;
constexpr std::size_t kPage = 0x1000;
constexpr std::size_t kActorTableEntries = 300;
constexpr std::size_t kRegistryEntries = 32;
constexpr std::size_t kNativeEntries = 23;
// Fills fresh memory, so that a field nobody wrote does not pass for a zero.
constexpr unsigned char kGarbage = 0xA5;
constexpr std::size_t kParameterSize = 16; // interned name, then type code

// Usable only after Image() has claimed the range; before that the address is not mapped.
// ResetGame calls Image() before its first use of this.
template <class T> T& At(std::uintptr_t offset) {
    return *reinterpret_cast<T*>(Substitute::GameBase() + offset);
}

// Takes the state's mutex itself, and that mutex is not recursive, so a caller must not hold it.
// That is why the game functions here call Note before they lock or after their lock has ended.
// With recording off it returns without locking.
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

// Copies the bits without converting the number: 1.0f gives 0x3F800000, with the upper 32 bits
// zero.
u64 FloatBits(float f) {
    u32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A std::string must not be built from a null pointer, so null gets a text of its own.
std::string Text(const char* p) {
    return p == nullptr ? std::string("(null)") : std::string(p);
}

// ---- game functions, reached through the jumps

void* GameStringConstruct(GameString* handle, const char* text) {
    State& s = TheState();
    {
        // Equal texts share one stored string and so one pointer, which RegisterFunction relies on
        // when it compares names by address. ResetGame leaves the stored strings alone, so a
        // handle kept over a reset still points to its text.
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
    // Answers without the mutex while no menu is open; SetMenuOpen keeps this flag in step with
    // the set.
    if (!s.anyMenuOpen) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.openMenus.count(Text(name->data)) != 0;
}

// The requested alignment is only recorded: the memory is aligned to 16 bytes whatever was asked.
void* HeapAllocate(GameHeap* heap, u64 size, u64 alignment, bool aligned) {
    Note("HeapAllocate", {Bits(heap), size, alignment, static_cast<u64>(aligned)});
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Each refusal uses up one of the count set by FailNextAllocations: after a count of 2, two
    // calls give null and the third allocates. Refused calls are not added to `allocations`.
    if (s.failAllocations > 0) {
        --s.failAllocations;
        return nullptr;
    }
    ++s.allocations;
    // Memory from _aligned_malloc must go back through _aligned_free, as HeapFree does; plain free
    // would corrupt the C runtime's heap.
    void* memory = _aligned_malloc(size, 16);
    if (memory != nullptr) {
        std::memset(memory, kGarbage, size); // the game's heap hands out memory as it was left
    }
    return memory;
}

// Counts every call, one with a null pointer too, for which _aligned_free does nothing.
void HeapFree(GameHeap* heap, void* memory, bool aligned) {
    Note("HeapFree", {Bits(heap), Bits(memory), static_cast<u64>(aligned)});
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

// The first eight bytes of an object point to its table, and the entry at `index` is taken from
// there at the moment of the call. F must be the entry's true signature, as nothing checks the
// cast.
template <class F> F EntryOf(void* object, std::size_t index) {
    return reinterpret_cast<F>((*static_cast<void* const* const*>(object))[index]);
}

// Counts in bytes, whatever T is: position 0x3A lies 58 bytes into the object.
template <class T> T& Field(void* object, std::size_t position) {
    return *reinterpret_cast<T*>(static_cast<unsigned char*>(object) + position);
}

// The table the initialiser stores, as a base constructor would: the plugin must replace it.
void InitialiserTableEntry() {
    VMFault("an entry of the initialiser's own table was called", "the plugin kept its table");
}
// All 23 entries lead to the same fault, so a call through any of them ends the process with a
// message instead of jumping to a stray address.
struct InitialiserTable {
    void* entries[kNativeEntries];
    InitialiserTable() {
        for (void*& entry : entries) {
            entry = reinterpret_cast<void*>(&InitialiserTableEntry);
        }
    }
};
const InitialiserTable kInitialiserTable;

// Does not lock: the caller must hold the state's mutex.
const char* Intern(State& s, const std::string& text) {
    return s.interned.insert(text).first->c_str();
}

// Fills bytes 0x08 to 0x4F as the game does, with a distinct value in each field so that a
// read of the wrong place shows, and leaves what the plugin must write as the heap left it.
void* NativeFunctionInit(void* function, const char* name, const char* className, u32 isStatic,
                         u32 count) {
    Note("NativeFunctionInit", {Bits(function), isStatic, count}, {Text(name), Text(className)});
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Every value is put into this record first and then copied from it into the object, so the
    // record kept in the state tells later what the object was given. RegisterFunction checks the
    // names against it, and Initialised hands it out.
    InitialisedFunction init{};
    init.table = kInitialiserTable.entries;
    init.functionName = Intern(s, Text(name));
    init.className = Intern(s, Text(className));
    init.thirdName = Intern(s, "");
    init.string48 = Intern(s, "(no documentation)");
    // A function of 2 parameters gets count 2 and capacity 4, so its array is 4 * 16 = 64 bytes.
    init.count = static_cast<std::uint16_t>(count);
    // A capacity above the count, so that the two counts differ.
    init.capacity = static_cast<std::uint16_t>(count + 2);
    init.byte40 = 0x51;
    init.byte41 = 0x62;
    init.word44 = 0x73849506;
    // Owned by the record in the state and released by NativeFunctionTeardown, not by HeapFree.
    init.parameters = new unsigned char[kParameterSize * init.capacity];
    std::memset(init.parameters, kGarbage, kParameterSize * init.capacity);
    // Only the names of the first `count` entries are set: "a1", "a2" and so on. The type code in
    // the second half of each entry stays garbage until it is written, and GameNativeInvoke checks
    // it before a call.
    for (u32 i = 0; i < count; ++i) {
        Field<const char*>(init.parameters, kParameterSize * i) =
            Intern(s, "a" + std::to_string(i + 1));
    }

    // Written by byte position, as the object's layout must match the game's. Bytes 0x28 to 0x2F
    // and everything from 0x50 on are not touched and keep what the heap left there.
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
    // Replaces an older record when the heap hands out the same address again.
    s.initialised[function] = init;
    return function;
}

void NativeFunctionTeardown(void* function) {
    Note("NativeFunctionTeardown", {Bits(function)});
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.initialised.find(function);
    // The record itself stays, so its names can still be read after the teardown. Its pointer is
    // cleared, so a second teardown of the same object deletes null, which does nothing. An
    // unknown object is only noted.
    if (found != s.initialised.end()) {
        delete[] static_cast<unsigned char*>(found->second.parameters);
        found->second.parameters = nullptr;
    }
}

u32 ArgumentOffset(void* list, VMState* state) {
    Note("ArgumentOffset", {Bits(list), Bits(state)});
    // Set to 5 by ResetGame. ArgumentAccess records the offset it is handed, so the calls show
    // whether this value was passed on.
    return TheState().argumentOffset;
}

// Picks the argument by index alone. The pointer leads into the argument vector of the running
// CallNative and is good only until that call returns.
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
    // Only the type changes; the value's data keeps its old bits. The type it had before was
    // recorded above.
    value->type = kScriptType_None;
}

// Locks the state's mutex, so it must not be called with the mutex held.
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
    // Tested against the count, not the capacity at 0x38: with count 2 and capacity 4, index 2 is
    // refused although the array has room for it.
    if (index >= Field<std::uint16_t>(function, 0x3A)) {
        return false;
    }
    // Entries are 16 bytes apart, the name pointer at byte 0 and the type at byte 8, so the type
    // of parameter 1 lies at byte 24 of the array.
    const unsigned char* entry = Field<unsigned char*>(function, 0x30) + kParameterSize * index;
    std::memcpy(&name->data, entry, sizeof name->data);
    std::memcpy(type, entry + 8, sizeof *type);
    return true;
}

// GameNativeInvoke ends the process for a parameter of any type but these three.
bool KnownParameterType(u64 type) {
    return type == kScriptType_Int || type == kScriptType_Float || type == kScriptType_Bool;
}

using RunEntry = bool (*)(void*, ScriptValue*, VMClassRegistry*, u32, ScriptValue*, VMState*);

// The game's implementation behind entry 15: the VM's call of a native function. It checks
// the object as the VM does, reads every parameter's type through entry 6, then runs entry 22.
bool GameNativeInvoke(void* function, ScriptValue* base, VMClassRegistry* registry, u32 stackId,
                      ScriptValue* result, VMState* state) {
    Note("NativeInvoke",
         {Bits(function), Bits(base), Bits(registry), stackId, Bits(result), Bits(state)});
    // Every question goes through the object's own table, so an entry that was replaced there is
    // the one that answers. The checks come before entry 22, so a badly built object stops with a
    // message before its callback runs.
    if (!EntryOf<bool (*)(void*)>(function, 8)(function)) {
        VMFault("entry 8 says the function is not native", NameOf(function));
    }
    if (!EntryOf<bool (*)(void*)>(function, 21)(function)) {
        VMFault("entry 21 says the function has no callback", NameOf(function));
    }
    const u64 count = EntryOf<u64 (*)(void*)>(function, 5)(function);
    const auto* arguments = static_cast<const VMArguments*>(state->argumentList);
    // With a null argument list there is nothing to compare, and the count is taken as entry 5
    // gives it.
    if (arguments != nullptr && count != arguments->values.size()) {
        VMFault("wrong number of arguments", NameOf(function) + " takes " + std::to_string(count) +
                                                 ", given " +
                                                 std::to_string(arguments->values.size()));
    }
    using ParamEntry = bool (*)(void*, u32, GameString*, u64*);
    for (u32 i = 0; i < count; ++i) {
        GameString paramName{nullptr};
        // Starts with every bit set, so that an entry 6 which returns true without writing the
        // type is not judged by bytes left on the stack.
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
    // The answer names the entry that was reached: 0xE010 for 16 and 0xE012 for 18. A caller can
    // so tell that its call arrived and that the result came back unchanged.
    return 0xE000 + static_cast<u64>(Entry);
}

// ---- the player character's class

void GameAdvanceSkillImpl(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5) {
    State& s = TheState();
    // The callback is copied under the mutex and called after it is released. A follow-up gain
    // from inside the callback enters this function again and locks the same mutex, which would
    // deadlock if it were still held.
    std::function<void(const void*, u32, float)> onGain;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        // There are 64 totals. A gain for a higher index is still counted and listed, but adds to
        // no total.
        if (skillIndex < s.gainedPoints.size()) {
            s.gainedPoints[skillIndex] += static_cast<double>(points);
        }
        ++s.gainCount;
        // Switching the list off stops only the list; the totals and the count go on.
        if (s.recordGains) {
            s.gains.push_back(SkillGain{actor, skillIndex, points, arg4, arg5});
        }
        onGain = s.onGain;
    }
    if (onGain) {
        onGain(actor, skillIndex, points); // may raise a follow-up gain on this thread
    }
}

// Fills the table slots that have no function here, so a call through a wrong index stops with a
// message.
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
    // Entries 1 and 2 are the object's own code and are called before the mutex is taken, as they
    // may call game functions that lock it.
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
    // Compares the pointers, not the characters: a copy of the right text at another address is
    // refused, since the VM expects the interned string.
    if (init == s.initialised.end() || name != init->second.functionName ||
        className != init->second.className) {
        VMFault("entries 1 and 2 do not give the names the initialiser interned",
                Text(className) + "." + Text(name));
    }
    // CallNative searches this list, with the names stored beside it: the class name first, then
    // the function name.
    s.registered.push_back(function);
    s.functionNames[function] = {className, name};
}

void SetFunctionFlags(VMClassRegistry* registry, const char* className, const char* name,
                      u32 flags) {
    Note("SetFunctionFlags", {Bits(registry), flags}, {Text(className), Text(name)});
}

// Writes 12 bytes: two of opcode, eight of address, two for the jump. The page must still be
// writable. A target of 0x140001000 gives 48 B8 00 10 00 40 01 00 00 00 FF E0. The Windows x64
// calling convention passes no argument in rax, and a jump leaves the return address alone, so the
// target sees the call as its caller made it.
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

// Gives a table whole pages of its own, so that a later change of protection touches no other
// data.
void* AllocatePages(std::size_t bytes) {
    void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (p == nullptr) {
        throw std::runtime_error("substitute game: out of memory");
    }
    return p;
}

// VirtualProtect works on whole pages: everything on a page that the range touches gets the new
// protection. It also fails without a place to store the old one, hence `previous`.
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
        // The address asked for must be a multiple of 64 KiB, or Windows would round it down and
        // the comparison below would fail. Module bases are such multiples, and so is 0xC00000.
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
            {offsets::NativeFunctionEntry6, Fn(GameNativeParam)},
            {offsets::NativeFunctionEntry15, Fn(GameNativeInvoke)},
            {offsets::NativeFunctionEntry16, Fn(GameEntry<16>)},
            {offsets::NativeFunctionEntry18, Fn(GameEntry<18>)},
        };
        for (const CodeOffset& c : code) {
            WriteJump(c.offset, c.target);
        }
        // A second loop, since two jumps may share a page: protecting it after the first would
        // make writing the second one fault.
        for (const CodeOffset& c : code) {
            // Clears the low 12 bits: 0xC012F4 becomes 0xC01000. Only the page with the jump's
            // first byte is made executable, so a jump must not run over the end of a page.
            const std::uintptr_t page = (Substitute::GameBase() + c.offset) & ~(kPage - 1);
            Protect(reinterpret_cast<void*>(page), kPage, PAGE_EXECUTE_READ);
        }
        // Needed after writing code, so that the processor does not run stale instructions; a null
        // address means the whole process.
        FlushInstructionCache(GetCurrentProcess(), nullptr, 0);

        // A class's table lies in the game's read-only data.
        actorTable = static_cast<void**>(AllocatePages(kActorTableEntries * sizeof(void*)));
        for (std::size_t i = 0; i < kActorTableEntries; ++i) {
            actorTable[i] = reinterpret_cast<void*>(&UnexpectedEntry);
        }
        // Put in after the filling loop, which would overwrite it, and before the page becomes
        // read-only. Code that replaces this entry must first lift the protection.
        actorTable[kActorEntry_AdvanceSkill] = reinterpret_cast<void*>(&GameAdvanceSkillImpl);
        Protect(actorTable, kActorTableEntries * sizeof(void*), PAGE_READONLY);

        registryTable = static_cast<void**>(AllocatePages(kRegistryEntries * sizeof(void*)));
        for (std::size_t i = 0; i < kRegistryEntries; ++i) {
            registryTable[i] = reinterpret_cast<void*>(&UnexpectedEntry);
        }
        // Only these two entries of the registry work; a call through any other aborts.
        registryTable[kRegistryEntry_RegisterFunction] = reinterpret_cast<void*>(&RegisterFunction);
        registryTable[kRegistryEntry_SetFunctionFlags] = reinterpret_cast<void*>(&SetFunctionFlags);
        Protect(registryTable, kRegistryEntries * sizeof(void*), PAGE_READONLY);
    }

    // A new process of the game starts with its own AdvanceSkill in the entry.
    void RestoreAdvanceSkill() {
        void** entry = actorTable + kActorEntry_AdvanceSkill;
        DWORD previous = 0;
        // The table is read-only, so the page is opened for this one store and closed again
        // afterwards. Whatever had replaced the entry during an earlier run is gone after this.
        VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &previous);
        *entry = reinterpret_cast<void*>(&GameAdvanceSkillImpl);
        VirtualProtect(entry, sizeof(void*), PAGE_READONLY, &previous);
    }
};

GameImage& Image() {
    // Built on the first call and kept until the process ends. The range can be claimed only once,
    // so a second GameImage would find it taken and abort.
    static GameImage image;
    return image;
}

} // namespace

// ---- state reachable by the game's and the host's plain functions

State& TheState() {
    // Built at first use, so it is ready whatever the order in which other static objects are set
    // up.
    static State state;
    return state;
}

// Takes no lock, so no other thread may be using the game meanwhile. The allocation and free
// counts are not reset here: compare them with their values from before, not with zero.
void ResetGame(State& s) {
    // Comes first, as it maps the memory that the At lines below write to.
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
    s.initialised.clear();
    s.argumentOffset = 5;
    // Before the two publishing calls at the end, which write their array pointers and counts into
    // these bytes.
    std::memset(s.dataHandler, 0, sizeof s.dataHandler);
    s.pluginFiles.clear();
    s.pluginPointers.clear();
    s.lightPluginFiles.clear();
    At<Actor*>(offsets::PlayerCharacter) = &s.player;
    At<void*>(offsets::DataHandler) = s.dataHandler;
    At<void*>(offsets::MenuManager) = s.menuManager;
    PublishPlugins(s);
    PublishLightPlugins(s);
}

// Must run after every change of pluginFiles: the data handler holds the address of the pointer
// array, and the array holds the addresses of the records, so both go stale. An empty list is
// published as a null array with count 0.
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
    // A null name asks for the executable itself, so all the game's offsets count from the base of
    // the running program.
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

Actor* Substitute::Player() {
    return &TheState().player;
}
Actor* Substitute::OtherActor() {
    return &TheState().otherActor;
}

void Substitute::SetPlayerPresent(bool present) {
    // Only the game's global pointer changes; the player object keeps its state for when it is
    // present again.
    At<Actor*>(offsets::PlayerCharacter) = present ? &TheState().player : nullptr;
}

void Substitute::SetDataHandlerPresent(bool present) {
    At<void*>(offsets::DataHandler) = present ? TheState().dataHandler : nullptr;
}

void Substitute::SetLoadedPlugins(const std::vector<std::string>& names) {
    State& s = TheState();
    // From here until PublishPlugins the data handler still points to the released records, so no
    // other thread may read the list during this call.
    s.pluginFiles.clear();
    for (const std::string& name : names) {
        // Filled with zeros and at most 259 of the name's 260 bytes copied, so a terminator always
        // follows: a name of 300 characters is cut to 259.
        std::vector<unsigned char> file(kPluginRecord_FileName + 260, 0);
        std::memcpy(file.data() + kPluginRecord_FileName, name.c_str(),
                    std::min<std::size_t>(name.size(), 259));
        s.pluginFiles.push_back(std::move(file));
    }
    PublishPlugins(s);
}

// The game's light plugins: a pointer at 0xD88 of the data handler to an array of pointers to
// plugin records, its u32 count at 0xD98, each record's file name at 0x58 as in the first list.
void PublishLightPlugins(State& s) {
    constexpr std::size_t kLightArray = 0xD88;
    constexpr std::size_t kLightCount = 0xD98;
    s.lightPluginPointers.clear();
    for (auto& file : s.lightPluginFiles) {
        s.lightPluginPointers.push_back(file.data());
    }
    unsigned char** array = s.lightPluginPointers.empty() ? nullptr : s.lightPluginPointers.data();
    // The count ends at 0xD98 + 4 = 0xD9C, so the data handler's block must have at least that
    // many bytes.
    std::memcpy(s.dataHandler + kLightArray, &array, sizeof array);
    const auto count = static_cast<u32>(s.lightPluginPointers.size());
    std::memcpy(s.dataHandler + kLightCount, &count, sizeof count);
}

void Substitute::SetLightPlugins(const std::vector<std::string>& names) {
    constexpr std::size_t kFileName = 0x58;
    State& s = TheState();
    s.lightPluginFiles.clear();
    for (const std::string& name : names) {
        // 0x58 + 260 = 348 bytes for each record.
        std::vector<unsigned char> file(kFileName + 260, 0);
        std::memcpy(file.data() + kFileName, name.c_str(), std::min<std::size_t>(name.size(), 259));
        s.lightPluginFiles.push_back(std::move(file));
    }
    PublishLightPlugins(s);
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
    // Worked out from the set each time: closing one of two open menus leaves it true.
    s.anyMenuOpen = !s.openMenus.empty();
}

// Reads the entry from the actor's table on every call, as the game does, so a replacement put
// there is what runs. The actor needs its table, which ResetGame sets.
void Substitute::GainSkill(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5) {
    const auto advance =
        reinterpret_cast<AdvanceSkillEntry>(actor->table[kActorEntry_AdvanceSkill]);
    advance(actor, skillIndex, points, arg4, arg5);
}

void* const* Substitute::AdvanceSkillSlot() {
    return Image().actorTable + kActorEntry_AdvanceSkill;
}

// The game's own function, whatever the table entry holds now; compare it with the slot to see
// whether the entry was replaced.
norvale::AdvanceSkillEntry Substitute::GameAdvanceSkill() const {
    return &GameAdvanceSkillImpl;
}

std::vector<SkillGain> Substitute::Gains() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy made under the mutex, so the caller can read it while further gains arrive.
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
    // Refilled rather than cleared: with an empty vector GameAdvanceSkillImpl would find every
    // index out of range and add up nothing.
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
    // Replaces the count that was left rather than adding to it; 0 ends the refusals.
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

std::vector<void*> Substitute::RegisteredFunctions() const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.registered;
}

InitialisedFunction Substitute::Initialised(const void* function) const {
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.initialised.find(const_cast<void*>(function));
    // An unknown object gives a record of zeros and null pointers. The parameter array is not
    // copied: the pointer in the result dies with the function's teardown.
    return found == s.initialised.end() ? InitialisedFunction{} : found->second;
}

bool Substitute::CallNative(const char* className, const char* functionName,
                            const std::vector<ScriptValue>& args, ScriptValue* result) {
    void* function = nullptr;
    {
        State& s = TheState();
        const std::lock_guard<std::mutex> lock(s.mutex);
        // Runs to the end of the list, so of two functions with the same names the one registered
        // last is called. The mutex is released before the call, as the native function's own
        // calls into the game lock it.
        for (void* f : s.registered) {
            const auto& names = s.functionNames[f];
            if (names.first == className && names.second == functionName) {
                function = f;
            }
        }
    }
    if (function == nullptr) {
        // The same answer as a native call that fails, so false alone does not tell the two apart.
        return false;
    }
    VMArguments arguments{args};
    VMState state{&arguments};
    ScriptValue base = Value(kScriptType_None, 0);
    ScriptValue local = Value(0xFF, 0xDEADBEEFDEADBEEFull);
    // A caller that wants no result still gives the function a place to write one.
    ScriptValue* out = result != nullptr ? result : &local;
    using Invoke = bool (*)(void*, ScriptValue*, VMClassRegistry*, u32, ScriptValue*, VMState*);
    // Enters through entry 15, as the VM does, so the checks in GameNativeInvoke run before the
    // function's own code.
    return EntryOf<Invoke>(function, 15)(function, &base, Registry(), 1, out, &state);
}

bool Substitute::Flush(float daysSlept, bool interrupted) {
    // The order follows the native function's parameters, days first. GameNativeInvoke checks the
    // number of arguments against entry 5, but not their types against the parameters.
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
    // Goes through u32 so that a negative number is not sign-extended: -1 becomes
    // 0x00000000FFFFFFFF.
    return Value(kScriptType_Int, static_cast<u32>(v));
}

ScriptValue FloatValue(float v) {
    // Holds the float's bits, not its value as an integer: 1.0f is stored as 0x3F800000.
    return Value(kScriptType_Float, FloatBits(v));
}

ScriptValue BoolValue(bool v) {
    return Value(kScriptType_Bool, v ? 1 : 0);
}

ScriptValue NoneValue() {
    return Value(kScriptType_None, 0);
}

} // namespace substitute
