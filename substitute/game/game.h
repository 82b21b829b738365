// The substitute game: the game executable as the plugin sees it. It lays out the game's objects
// and functions at one runtime's fixed offsets from this executable's base, and runs the VM's
// side of a native function. Every call the plugin makes on it is recorded with its arguments.
#pragma once

#include "platform/platform.h"
#include "substitute/game/runtimes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace substitute {

using norvale::u32;
using norvale::u64;

// One call made by the plugin on the host or the game.
struct Call {
    std::string what;
    std::vector<u64> args;
    std::vector<std::string> texts;
};

// One call of the game's own AdvanceSkill.
struct SkillGain {
    const void* actor;
    u32 skillIndex;
    float points;
    u32 arg4;
    u32 arg5;
};

// A script value's type codes, the game's numbers, written from its definitions and never taken
// from the plugin's: a wrong number in the plugin must show.
constexpr u64 kNoneValue = 0;
constexpr u64 kStringValue = 2;
constexpr u64 kIntValue = 3;
constexpr u64 kFloatValue = 4;
constexpr u64 kBoolValue = 5;

// The argument list of a native-function call made by the substitute VM.
struct VMArguments {
    std::vector<norvale::ScriptValue> values;
};

// What the game's native-function initialiser wrote into one object.
struct InitialisedFunction {
    const void* table = nullptr; // its own, which the plugin must replace
    const char* functionName = nullptr;
    const char* className = nullptr;
    const char* thirdName = nullptr;
    const char* string48 = nullptr;
    void* parameters = nullptr; // 16 bytes a parameter: interned name, then type code
    std::uint16_t capacity = 0;
    std::uint16_t count = 0;
    std::uint8_t byte40 = 0;
    std::uint8_t byte41 = 0;
    u32 word44 = 0;
};

// The game's process, one a program: what the plugin finds at the game's offsets and what it
// calls there. The host (substitute.h) lays the game out as a runtime at each load of the plugin.
class Game {
  public:
    // ---- the VM's natives
    // Calls a registered native function as the VM does: through its entry 15, the game's
    // implementation, which checks the object and runs its entry 22. The result value is
    // returned in `result`; false when no such function is registered.
    bool CallNative(const char* className, const char* functionName,
                    const std::vector<norvale::ScriptValue>& args,
                    norvale::ScriptValue* result = nullptr);
    // The registered native-function object of `className`.`functionName`, the names matched
    // without regard to letter case as the game's VM matches them; null when there is none.
    void* FindNative(const std::string& className, const std::string& functionName) const;
    // The parameters' type codes of a registered object, read through its entries 5 and 6 as
    // the VM reads them.
    std::vector<u64> NativeParameterTypes(void* function) const;
    // The result's type code of a registered object, read through its entry 4 as the VM reads
    // it: the entry fills the value it is handed and gives back where the code is.
    u64 NativeResultType(void* function) const;
    // Calls a registered object as the VM does, through its entry 15.
    bool InvokeNative(void* function, const std::vector<norvale::ScriptValue>& args,
                      norvale::ScriptValue* result);
    bool Flush(float daysSlept, bool interrupted);
    bool Clear();
    // The registered objects, in registration order.
    std::vector<void*> RegisteredFunctions() const;
    // What the game's initialiser wrote into `function`; all zero for an unknown one.
    InitialisedFunction Initialised(const void* function) const;
    norvale::VMClassRegistry* Registry();

    // ---- the game
    norvale::Actor* Player();
    norvale::Actor* OtherActor();
    void SetPlayerPresent(bool present);
    void SetDataHandlerPresent(bool present);
    void SetLoadedPlugins(const std::vector<std::string>& names);
    // The light-flagged game plugins, which the flat game keeps in a list of their own. The VR
    // edition (1.4.15) has none: it keeps every plugin in its one list, of at most 255, and the
    // substitute stops with a message when asked for more there or for a light list.
    void SetLightPlugins(const std::vector<std::string>& names);
    // Whether the runtime the game is laid out as keeps a list of light plugins.
    static bool HasLightPluginList();
    void SetMenuManagerPresent(bool present);
    void SetMenuOpen(const std::string& name, bool open);
    // A gain as the game raises it: through the actor's AdvanceSkill entry.
    void GainSkill(norvale::Actor* actor, u32 skillIndex, float points, u32 arg4 = 0, u32 arg5 = 0);
    void* const* AdvanceSkillSlot();
    norvale::AdvanceSkillEntry GameAdvanceSkill() const;
    std::vector<SkillGain> Gains() const;
    // Points received by the game's AdvanceSkill for one skill index, summed in double.
    double GainedPoints(u32 skillIndex) const;
    void ClearGains();
    // When false the game's AdvanceSkill keeps only the sums (long runs and benchmarks).
    void SetRecordGains(bool record);
    // When false the plugin's calls are not recorded and Calls() stays empty (benchmarks).
    void SetRecordCalls(bool record);

    // The game heap.
    void FailNextAllocations(int count);
    int Allocations() const;
    int Frees() const;

    // Calls made by the plugin, optionally only those whose name is `what`.
    std::vector<Call> Calls(const std::string& what = "") const;
    void ClearCalls();

    // Runs after the game's AdvanceSkill has counted a gain, on the same thread, outside the
    // substitute's guard: lets a test raise a follow-up gain from inside the game's call.
    void SetOnGain(std::function<void(const void* actor, u32 skillIndex, float points)> hook);

    // The game's base: this executable's load address.
    static std::uintptr_t GameBase();
    // The runtime the game is laid out as since the last load of the plugin; null for a
    // runtime the substitute does not know, which has nothing laid out.
    static const GameLayout* Layout();
};

// The calls and state shared by the substitute's plain functions, guarded for threaded tests.
struct State;
State& TheState();

// Helpers for tests: build script values.
norvale::ScriptValue IntValue(std::int32_t v);
norvale::ScriptValue FloatValue(float v);
norvale::ScriptValue BoolValue(bool v);
norvale::ScriptValue NoneValue();
// A String: the payload points at `characters`, which the caller keeps until the call returns
// (null: a String that is none).
norvale::ScriptValue StringValue(const char* characters);
// The game's own copy of `text`, as its script VM hands a String to a native: zero-terminated
// characters that live as long as the process.
const char* GameText(const std::string& text);
norvale::ScriptValue RawScriptValue(u64 type, u64 raw);

// The bytes of a whole file, as the game reads its Data folder and the host a co-save; `opened`
// says whether there was one to read.
std::vector<unsigned char> ReadWholeFile(const std::string& path, bool* opened = nullptr);

} // namespace substitute
