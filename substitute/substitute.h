// The substitute host and game: loads the built Norvale.dll as the host does, offers the host's
// interfaces, and lays out the game's objects and functions at their fixed offsets from this
// executable's base. Every call the plugin makes on them is recorded with its arguments.
#pragma once

#include "platform/platform.h"
#include "substitute/cosave_file.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

// The host version the substitute host reports, and writes into every co-save's header.
constexpr u32 kHostVersion = 0x02000170;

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

struct HostConfig {
    u32 runtimeVersion = norvale::kSupportedRuntimeVersion;
    u32 isEditor = 0;
    norvale::PluginHandle handle = 0x2A;
    bool offerSerialization = true;
    u32 serializationVersion = 4;
    bool offerMessaging = true;
    u32 messagingVersion = 2;
    bool offerPapyrus = true;
    u32 papyrusVersion = 1;
    // The host answers every registration with this result.
    bool acceptRegistrations = true;
};

class Substitute {
  public:
    // Prepares the game (once per process, at the fixed offsets) and a fresh host record set.
    Substitute();
    ~Substitute();
    Substitute(const Substitute&) = delete;
    Substitute& operator=(const Substitute&) = delete;

    // ---- the plugin module
    // LoadLibraryA and GetProcAddress of both exports; false with a reason when either fails.
    bool LoadPlugin(const char* path = "Norvale.dll");
    // FreeLibrary; the game's AdvanceSkill entry is put back, as a new game process would have.
    void UnloadPlugin();
    bool Query();
    bool Load();
    // Load, query and load entry in one: what a host does at game start. False if any fails.
    bool Start();
    // Ends the plugin's process life and begins a new one: unload, then Start.
    bool Restart();
    const norvale::PluginInfo& Info() const { return info_; }
    // The host's answers; read at each load and query.
    HostConfig& Config();
    std::string LastError() const { return error_; }
    void* PluginModule() const { return module_; }

    // ---- the host
    void SendHostMessage(u32 type);
    void DataLoaded() { SendHostMessage(norvale::kMessage_DataLoaded); }
    // Calls every Papyrus registration callback with the class registry; the AND of results.
    bool RegisterPapyrus();
    // Calls a registered native function as the VM does: through its entry 15, the game's
    // implementation, which checks the object and runs its entry 22. The result value is
    // returned in `result`; false when no such function is registered.
    bool CallNative(const char* className, const char* functionName,
                    const std::vector<norvale::ScriptValue>& args,
                    norvale::ScriptValue* result = nullptr);
    bool Flush(float daysSlept, bool interrupted);
    bool Clear();
    // The registered objects, in registration order.
    std::vector<void*> RegisteredFunctions() const;
    // What the game's initialiser wrote into `function`; all zero for an unknown one.
    InitialisedFunction Initialised(const void* function) const;
    norvale::VMClassRegistry* Registry();

    // Co-save, in the host's file (cosave_file.h): a save of the game `savePath` writes the
    // records the plugin opens into CosavePath(savePath), in a section of the plugin's unique
    // ID, or no section when it wrote none. A load reverts first, then feeds the records of the
    // plugin's section of that file (or the given ones) to the load callback, in file order. A
    // damaged file gives it none and the host says on standard error what it refused.
    void SaveGame(const std::string& savePath);
    // The save callback run into memory, with no file: the records a save would write, for the
    // many tests that check the buffer rather than the file (each file a test creates costs a
    // round trip to the Wine server shared by every test process).
    std::vector<Record> SaveRecords();
    void LoadGame(const std::string& savePath);
    void LoadRecords(const std::vector<Record>& records);
    void Revert();
    std::vector<Record> SavedRecords() const;
    void SetOpenRecordResult(bool accept);

    // ---- the game
    norvale::Actor* Player();
    norvale::Actor* OtherActor();
    void SetPlayerPresent(bool present);
    void SetDataHandlerPresent(bool present);
    void SetLoadedPlugins(const std::vector<std::string>& names);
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

    // Makes the plugin's own import of `function` (from any DLL) reach `replacement`: how a
    // test makes a Windows call fail without the plugin knowing.
    bool ReplacePluginImport(const char* function, void* replacement);

    // Runs after the game's AdvanceSkill has counted a gain, on the same thread, outside the
    // substitute's guard: lets a test raise a follow-up gain from inside the game's call.
    void SetOnGain(std::function<void(const void* actor, u32 skillIndex, float points)> hook);

    // The game's base: this executable's load address.
    static std::uintptr_t GameBase();

  private:
    norvale::PluginInfo info_{};
    std::string error_;
    void* module_ = nullptr;
};

// The calls and state shared by the substitute's plain functions, guarded for threaded tests.
struct State;
State& TheState();

// Helpers for tests: build script values, read the log.
norvale::ScriptValue IntValue(std::int32_t v);
norvale::ScriptValue FloatValue(float v);
norvale::ScriptValue BoolValue(bool v);
norvale::ScriptValue NoneValue();
norvale::ScriptValue Value(u64 type, u64 raw);

// Writes the co-save of the game `savePath` as the substitute host would with these sections:
// how a test puts other plugins' sections around the plugin's. False when it cannot be written.
bool WriteCosaveFile(const std::string& savePath, const std::vector<Section>& sections);

// The bytes of a whole file; `opened` says whether there was one to read.
std::vector<unsigned char> ReadWholeFile(const std::string& path, bool* opened = nullptr);

// The full form of a path, and a file beside the running executable: how a host finds its plugin.
std::string FullPath(const std::string& path);
std::string BesideThisProgram(const char* file);

// The whole lines of log bytes, split on CR LF; `consumed` receives the bytes they took.
std::vector<std::string> SplitLogLines(const std::string& bytes, std::size_t* consumed = nullptr);

// The lines of a log file, split on CR LF; `raw` receives the bytes when given.
std::vector<std::string> ReadLogLines(const std::string& path = "Norvale.log",
                                      std::string* raw = nullptr);

} // namespace substitute
