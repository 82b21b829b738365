// The substitute host, what the script extender does: loads the built Norvale.dll as the host
// does into the substitute game (game.h), offers the host's interfaces and keeps the co-save.
// Every call the plugin makes on them is recorded with its arguments.
#pragma once

#include "platform/platform.h"
#include "substitute/game/game.h"
#include "substitute/host/cosave_file.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace substitute {

// The host version the substitute host reports, and writes into every co-save's header: the
// flat game's host, and the VR edition's, a host of its own that runs 1.4.15 (0x010400F1) only.
constexpr u32 kHostVersion = 0x02000170;
constexpr u32 kVrHostVersion = 0x020000B0;
constexpr u32 kVrRuntime = 0x010400F1;
// The version of the host that runs the game at `runtime`.
u32 HostVersion(u32 runtime);

// The host's numbers that the substitute answers with, its own, written from their
// definitions and never taken from the plugin's: a wrong number in the plugin must show.
constexpr u32 kPapyrusInterfaceId = 2;
constexpr u32 kSerializationInterfaceId = 3;
constexpr u32 kMessagingInterfaceId = 5;
constexpr u32 kPostLoadMessage = 0;
constexpr u32 kPostPostLoadMessage = 1;
constexpr u32 kDataLoadedMessage = 8;

struct HostConfig {
    // The runtime the host reports, and the one the game is laid out as (1.5.50).
    u32 runtimeVersion = 0x01050320;
    // When non-zero, the game is laid out as this runtime instead, whatever the host reports:
    // how a test shows a plugin in a game that is not the runtime it was told.
    u32 gameRuntime = 0;
    u32 isEditor = 0;
    norvale::PluginHandle handle = 1;
    bool offerSerialization = true;
    u32 serializationVersion = 4;
    bool offerMessaging = true;
    u32 messagingVersion = 2;
    bool offerPapyrus = true;
    u32 papyrusVersion = 1;
    // The host answers every registration with this result.
    bool acceptRegistrations = true;
    // One pointer the host hands over as null, which no real host does: an entry's argument
    // ("query SKSEInterface", "query PluginInfo", "load SKSEInterface") or a function of one of
    // its records, by its name ("QueryInterface", "SetLoadCallback", "Register", ...). Empty:
    // none. Read at each load of the plugin (functions) and at each entry call (arguments).
    std::string nullPointer;
};

class Substitute : public Game {
  public:
    // Prepares the game (its memory once per process, laid out as the configured runtime at
    // each load of the plugin) and a fresh host record set.
    Substitute();
    ~Substitute();
    Substitute(const Substitute&) = delete;
    Substitute& operator=(const Substitute&) = delete;

    // ---- the plugin module
    // LoadLibraryA and GetProcAddress of the exports the host calls; false with a reason when it
    // fails. The later host first reads and checks the version record from the file, and
    // refuses the DLL without loading it as the real one does.
    bool LoadPlugin(const char* path = "Norvale.dll");
    // FreeLibrary; the game's AdvanceSkill entry is put back, as a new game process would have.
    void UnloadPlugin();
    bool Query();
    // The load entry; when it returns true the host, having loaded its plugins, sends every
    // listener PostLoad (type 0) and then PostPostLoad (type 1). The later host unloads the DLL
    // when it answers false.
    bool Load();
    void SendPostLoadMessages();
    // Whether the host loading the plugin queries it: the 1.5 host does, the later host does not
    // (set by LoadPlugin from the runtime the host reports).
    bool Queries() const { return !laterHost_; }
    // Load, query (1.5 host only) and load entry: what a host does at game start. False if any
    // step fails or the host refuses the DLL.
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
    void DataLoaded() { SendHostMessage(substitute::kDataLoadedMessage); }
    // Calls every Papyrus registration callback with the class registry; the AND of results.
    bool RegisterPapyrus();

    // Co-save, in the host's file (cosave_file.h): a save of the game `savePath` writes into
    // CosavePath(savePath) the host's own section, then the records the plugin opens in a
    // section of its unique ID (none when it wrote none). A load reverts first, then reads the
    // file as the host does (ReadCosave): no load callback for a missing file or one of another
    // signature or format version; otherwise one call for each section of the plugin's ID, in
    // file order, or one after the last section when there is none. LoadRecords loads a file of
    // the host's section and one section of the given records. The host says on standard error
    // what it refused or found damaged. SaveGame is false when the co-save could not be written.
    bool SaveGame(const std::string& savePath);
    // The save callback run into memory, with no file: the records a save would write, for the
    // many tests that check the buffer rather than the file (each file a test creates costs a
    // round trip to the Wine server shared by every test process).
    std::vector<Record> SaveRecords();
    void LoadGame(const std::string& savePath);
    void LoadRecords(const std::vector<Record>& records);
    void Revert();
    std::vector<Record> SavedRecords() const;
    void SetOpenRecordResult(bool accept);

    // Makes the plugin's own import of `function` (from any DLL) reach `replacement`: how a
    // test makes a Windows call fail without the plugin knowing.
    bool ReplacePluginImport(const char* function, void* replacement);

  private:
    norvale::PluginInfo info_{};
    std::string error_;
    void* module_ = nullptr;
    bool laterHost_ = false;
};

// The game's later-line host: runtimes 1.6.318 and after (1.6.317's host still asks the query,
// as the 1.5 line's does). It never calls SKSEPlugin_Query; it reads the version record from the
// DLL file, without running the DLL, and calls only the load.
bool IsLaterHost(u32 runtime);
// The 0x350 bytes of the DLL file's SKSEPlugin_Version export, read from the file as the later
// host reads them, and where they lie in it. False, with the reason, when there is none.
bool ReadVersionRecord(const std::string& path, std::vector<unsigned char>& record,
                       std::size_t* fileOffset, std::string& why);
// The later host's checks of that record for its `runtime`; false, with what it refused in
// `why` (a dialog names the plugin at start), and `silently` set for a DLL without a record.
bool LaterHostAdmits(const std::string& path, u32 runtime, u32 hostVersion, std::string& why,
                     bool& silently);

// Writes the co-save of the game `savePath` as the substitute host would with these sections:
// how a test puts other plugins' sections around the plugin's. False when it cannot be written.
bool WriteCosaveFile(const std::string& savePath, const std::vector<Section>& sections);

// The full form of a path, and a file beside the running executable: how a host finds its plugin.
std::string FullPath(const std::string& path);
std::string BesideThisProgram(const char* file);

// The whole lines of log bytes, split on CR LF; `consumed` receives the bytes they took.
std::vector<std::string> SplitLogLines(const std::string& bytes, std::size_t* consumed = nullptr);

// The lines of a log file, split on CR LF; `raw` receives the bytes when given.
std::vector<std::string> ReadLogLines(const std::string& path = "Norvale.log",
                                      std::string* raw = nullptr);

} // namespace substitute
