// The substitute host: the SKSE interface records, the plugin's module, messaging, Papyrus
// registration and a co-save kept in real files.
#include "substitute/game/state.h"
#include "substitute/host/substitute.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace substitute {

using namespace norvale;

namespace {

// The host's records and what the plugin gave them.
struct HostState {
    // Only the Substitute constructor puts the defaults back; loading, unloading and restarting
    // the plugin keep what the test has set.
    HostConfig config;
    norvale::SKSEInterface skse{};
    norvale::SKSESerializationInterface serialization{};
    norvale::SKSEMessagingInterface messaging{};
    norvale::SKSEPapyrusInterface papyrus{};
    // The sender each listener asked for, and the listener; a null sender is stored as an empty
    // name.
    std::vector<std::pair<std::string, norvale::MessageListener>> listeners;
    std::vector<norvale::PapyrusRegisterCallback> papyrusCallbacks;
    norvale::SerializationCallback revert = nullptr;
    norvale::SerializationCallback save = nullptr;
    norvale::SerializationCallback load = nullptr;
    u32 uniqueId = 0;
    // Tells an ID the plugin has set from the initial 0, so that no section is matched before
    // SetUniqueID has been accepted.
    bool uniqueIdSet = false;

    // co-save
    bool openRecordResult = true;
    // Filled during the save callback and kept afterwards for SavedRecords, until the next save or
    // host reset clears it.
    std::vector<Record> writing;
    bool recordOpen = false;
    // The records of the section the load callback is given, bounded as the host bounds them.
    std::vector<FoundRecord> reading;
    // The number of headers handed out so far in this load call, so the record being read is the
    // one at nextRecord - 1, and 0 means that none has been asked for.
    std::size_t nextRecord = 0;
    std::size_t readPosition = 0;
};

// The interface functions get no pointer to the host, so they all reach this one instance; every
// Substitute object in the process shares it.
HostState& TheHost() {
    static HostState host;
    return host;
}

// The runtime the game is laid out as: the one the host reports unless the test says another.
u32 GameRuntime(const HostConfig& config) {
    // A gameRuntime of 0 means that no other layout was asked for.
    return config.gameRuntime != 0 ? config.gameRuntime : config.runtimeVersion;
}

// Turns a function pointer into the plain number that Note records.
template <class F> u64 FnBits(F f) {
    return reinterpret_cast<u64>(reinterpret_cast<void*>(f));
}

// Read from the configuration on each call, so a test can change it between registrations. The
// setters below return nothing, so a plugin cannot tell that its registration was dropped.
bool Accept() {
    return TheHost().config.acceptRegistrations;
}

// ---- SKSEInterface

void* QueryInterface(u32 id) {
    // Noted before the ID is looked at, so requests that get a null pointer are in the record too.
    Note("QueryInterface", {id});
    HostState& s = TheHost();
    switch (id) {
    case kSerializationInterfaceId:
        return s.config.offerSerialization ? &s.serialization : nullptr;
    case kMessagingInterfaceId:
        return s.config.offerMessaging ? &s.messaging : nullptr;
    case kPapyrusInterfaceId:
        return s.config.offerPapyrus ? &s.papyrus : nullptr;
    default:
        return nullptr;
    }
}

PluginHandle GetPluginHandle() {
    Note("GetPluginHandle", {});
    return TheHost().config.handle;
}

// ---- serialization

void SetUniqueID(PluginHandle plugin, u32 uid) {
    Note("SetUniqueID", {plugin, uid});
    // A refused registration is still in the noted calls but leaves the host's state as it was.
    if (Accept()) {
        TheHost().uniqueId = uid;
        TheHost().uniqueIdSet = true;
    }
}

void SetRevertCallback(PluginHandle plugin, SerializationCallback callback) {
    Note("SetRevertCallback", {plugin, FnBits(callback)});
    if (Accept()) {
        TheHost().revert = callback;
    }
}

void SetSaveCallback(PluginHandle plugin, SerializationCallback callback) {
    Note("SetSaveCallback", {plugin, FnBits(callback)});
    if (Accept()) {
        TheHost().save = callback;
    }
}

void SetLoadCallback(PluginHandle plugin, SerializationCallback callback) {
    Note("SetLoadCallback", {plugin, FnBits(callback)});
    if (Accept()) {
        TheHost().load = callback;
    }
}

bool OpenRecord(u32 type, u32 version) {
    Note("OpenRecord", {type, version});
    HostState& s = TheHost();
    // A refused open also closes the record opened before it; otherwise the writes that follow
    // would be appended to that earlier record.
    if (!s.openRecordResult) {
        s.recordOpen = false;
        return false;
    }
    // The record is stored as soon as it is opened, so one that never gets any data is still
    // saved, with a length of 0.
    s.writing.push_back(substitute::Record{type, version, {}});
    s.recordOpen = true;
    return true;
}

bool WriteRecordData(const void* data, u32 length) {
    Note("WriteRecordData", {Bits(data), length});
    HostState& s = TheHost();
    if (!s.recordOpen) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Successive writes add to the same record: one of 4 bytes and one of 8 leave 12 bytes of
    // data. The bytes are copied, so the plugin may reuse its buffer after the call.
    s.writing.back().data.insert(s.writing.back().data.end(), bytes, bytes + length);
    return true;
}

bool GetNextRecordInfo(u32* type, u32* version, u32* length) {
    Note("GetNextRecordInfo", {});
    HostState& s = TheHost();
    // After the last record the three outputs are left untouched, so a caller may use them only
    // when the result is true.
    if (s.nextRecord >= s.reading.size()) {
        return false;
    }
    // Moves on whether or not the previous record's data was read to its end; the unread rest is
    // skipped.
    const FoundRecord& r = s.reading[s.nextRecord++];
    *type = r.type;
    *version = r.version;
    *length = r.length;
    // Each record is read from its own first byte.
    s.readPosition = 0;
    return true;
}

// Gives no more than the record's section holds: a record cut off by the end of its section or
// of the file reads short.
u32 ReadRecordData(void* data, u32 length) {
    Note("ReadRecordData", {Bits(data), length});
    HostState& s = TheHost();
    // No data can be read before GetNextRecordInfo has given a header.
    if (s.nextRecord == 0 || s.nextRecord > s.reading.size()) {
        return 0;
    }
    const FoundRecord& r = s.reading[s.nextRecord - 1];
    // Measured against the bytes held, not the declared length: a record that says 100 but holds
    // 40 gives 30, then 10, then 0 to three reads of 30.
    const std::size_t left = r.data.size() - s.readPosition;
    const std::size_t n = length < left ? length : left;
    if (n == 0) {
        return 0; // a stale header's record holds no bytes here, not even an address to copy from
    }
    std::memcpy(data, r.data.data() + s.readPosition, n);
    s.readPosition += n;
    return static_cast<u32>(n);
}

// ---- messaging and Papyrus

bool RegisterListener(PluginHandle plugin, const char* sender, MessageListener listener) {
    // The record shows "(null)" for a null sender, but the listener is stored under an empty name,
    // which SendHostMessage does not match with "SKSE".
    Note("RegisterListener", {plugin, FnBits(listener)}, {sender == nullptr ? "(null)" : sender});
    if (Accept()) {
        TheHost().listeners.emplace_back(sender == nullptr ? "" : sender, listener);
    }
    return Accept();
}

bool RegisterPapyrusCallback(PapyrusRegisterCallback callback) {
    // Noted under the name of the interface's member, Register, not under this function's name.
    Note("Register", {FnBits(callback)});
    if (Accept()) {
        TheHost().papyrusCallbacks.push_back(callback);
    }
    return Accept();
}

// One call of the plugin's load callback with `records`, as the host makes it per section.
void CallLoad(HostState& s, std::vector<FoundRecord> records) {
    // The position is reset for every call, so each section is read from its first record even if
    // the plugin stopped early in the one before.
    s.reading = std::move(records);
    s.nextRecord = 0;
    s.readPosition = 0;
    if (s.load != nullptr) {
        s.load(&s.serialization);
    }
}

// The host's own record, written first in every co-save: the game plugins loaded at the save.
substitute::Record HostRecord(const State& s) {
    constexpr u32 kLoadOrder = 0x504C474E; // "PLGN"
    substitute::Record record{kLoadOrder, 1, {}};
    for (const auto* list : {&s.pluginFiles, &s.lightPluginFiles}) {
        for (const std::vector<unsigned char>& file : *list) {
            // The name is read from offset 0x58 of each file's bytes and must end in a zero byte
            // inside them.
            const char* name = reinterpret_cast<const char*>(file.data() + 0x58);
            // The + 1 keeps the terminating zero, which is all that separates the names: "A.esm"
            // adds 6 bytes. The regular plugins come first, then the light ones.
            record.data.insert(record.data.end(), name, name + std::strlen(name) + 1);
        }
    }
    return record;
}

// Loads a co-save's bytes as the host does. It refuses the file as a whole only when its header
// is not the host's; then no load callback runs. Otherwise it goes section by section: the
// host reads its own section, the plugin's load callback runs once for each section of its
// unique ID, in file order, and once after the last section when there is none. In that last
// call the host still holds the last record header it read, which it reports once; its data
// lies in another section and reads as 0 bytes.
void LoadCosave(HostState& s, const std::vector<unsigned char>& bytes, const std::string& path) {
    const CosaveReading file = ReadCosave(bytes);
    if (file.refused) {
        std::fprintf(stderr,
                     "substitute host: refused the co-save %s: %s; no plugin gets a record\n",
                     path.c_str(), file.refusal.c_str());
        return;
    }
    // Damage is only reported; the sections and records that could be read are still handed on
    // below.
    for (const std::string& damage : file.damage) {
        std::fprintf(stderr,
                     "substitute host: the co-save %s is damaged: %s; read as far as it goes\n",
                     path.c_str(), damage.c_str());
    }
    bool hadSection = false;
    // Points into `file`, which outlives every use of it here.
    const FoundRecord* lastHeader = nullptr;
    for (const FoundSection& section : file.sections) {
        // Tested before the plugin's own ID, so a section with ID 0 is always taken as the host's.
        // Sections of other IDs match neither branch and are passed over.
        if (section.uniqueId == kHostUniqueId) {
            if (!section.records.empty()) {
                lastHeader = &section.records.back();
            }
        } else if (s.uniqueIdSet && section.uniqueId == s.uniqueId) {
            hadSection = true;
            CallLoad(s, section.records);
            if (s.nextRecord > 0) {
                lastHeader = &section.records[s.nextRecord - 1];
            }
        }
    }
    if (!hadSection) {
        // With the host's section read and none for the plugin, the load callback first gets the
        // host record's type, version and length, then 0 bytes of data, then no further record.
        // Without any header read, the list is empty and the first request already fails.
        std::vector<FoundRecord> stale;
        if (lastHeader != nullptr) {
            stale.push_back(
                FoundRecord{lastHeader->type, lastHeader->version, lastHeader->length, {}});
        }
        CallLoad(s, std::move(stale));
    }
}

// The bytes of a co-save as this host writes it: its header, then `sections` in order.
std::vector<unsigned char> CosaveBytes(std::vector<Section> sections) {
    CosaveFile file;
    // Both versions come from the configuration at the moment of writing, so a test that changes
    // the runtime between saves gets files with different headers.
    file.runtimeVersion = TheHost().config.runtimeVersion;
    file.hostVersion = HostVersion(file.runtimeVersion);
    file.sections = std::move(sections);
    return EncodeCosave(file);
}

// Makes the function that the configuration names null in the host's records.
void NullTheNamedFunction(HostState& s) {
    const std::string& name = s.config.nullPointer;
    // The generic parameter lets one lambda clear members of different function types. A name that
    // matches none of them changes nothing here; Query and Load handle the names that stand for
    // their own arguments.
    const auto null = [&name](const char* which, auto& function) {
        if (name == which) {
            function = nullptr;
        }
    };
    null("QueryInterface", s.skse.QueryInterface);
    null("GetPluginHandle", s.skse.GetPluginHandle);
    null("SetUniqueID", s.serialization.SetUniqueID);
    null("SetRevertCallback", s.serialization.SetRevertCallback);
    null("SetSaveCallback", s.serialization.SetSaveCallback);
    null("SetLoadCallback", s.serialization.SetLoadCallback);
    null("OpenRecord", s.serialization.OpenRecord);
    null("WriteRecordData", s.serialization.WriteRecordData);
    null("GetNextRecordInfo", s.serialization.GetNextRecordInfo);
    null("ReadRecordData", s.serialization.ReadRecordData);
    null("RegisterListener", s.messaging.RegisterListener);
    null("Register", s.papyrus.Register);
}

} // namespace

u32 HostVersion(u32 runtime) {
    return runtime == kVrRuntime ? kVrHostVersion : kHostVersion;
}

namespace {

// Brings the host to the state before any plugin has registered, using the current configuration.
// Both callers hold the game state's mutex, since the shared list of calls is cleared here.
void ResetHost(HostState& s) {
    TheState().calls.clear(); // the host's calls and the game's, kept together
    // Each interface record is rebuilt whole, which also brings back a function that an earlier
    // configuration had made null.
    s.skse = SKSEInterface{};
    s.skse.skseVersion = HostVersion(s.config.runtimeVersion);
    s.skse.runtimeVersion = s.config.runtimeVersion;
    s.skse.isEditor = s.config.isEditor;
    s.skse.QueryInterface = QueryInterface;
    s.skse.GetPluginHandle = GetPluginHandle;
    s.serialization = SKSESerializationInterface{};
    s.serialization.version = s.config.serializationVersion;
    s.serialization.SetUniqueID = SetUniqueID;
    s.serialization.SetRevertCallback = SetRevertCallback;
    s.serialization.SetSaveCallback = SetSaveCallback;
    s.serialization.SetLoadCallback = SetLoadCallback;
    s.serialization.OpenRecord = OpenRecord;
    s.serialization.WriteRecordData = WriteRecordData;
    s.serialization.GetNextRecordInfo = GetNextRecordInfo;
    s.serialization.ReadRecordData = ReadRecordData;
    s.messaging = SKSEMessagingInterface{};
    s.messaging.version = s.config.messagingVersion;
    s.messaging.RegisterListener = RegisterListener;
    s.papyrus = SKSEPapyrusInterface{};
    s.papyrus.interfaceVersion = s.config.papyrusVersion;
    s.papyrus.Register = RegisterPapyrusCallback;
    // Has to follow the assignments above, which would otherwise put the nulled function back.
    NullTheNamedFunction(s);
    // The callbacks point into the plugin's module, which LoadPlugin has freed by now, so none may
    // be carried over to the next one.
    s.listeners.clear();
    s.papyrusCallbacks.clear();
    s.revert = s.save = s.load = nullptr;
    s.uniqueId = 0;
    s.uniqueIdSet = false;
    s.openRecordResult = true;
    s.writing.clear();
    s.recordOpen = false;
    s.reading.clear();
    s.nextRecord = 0;
    s.readPosition = 0;
}

// One module at a time for the whole process; the two entry points below are valid only while it
// is loaded.
HMODULE gModule = nullptr;
using QueryFn = bool (*)(const SKSEInterface*, PluginInfo*);
using LoadFn = bool (*)(const SKSEInterface*);
QueryFn gQuery = nullptr;
LoadFn gLoad = nullptr;
} // namespace

Substitute::Substitute() {
    // No error dialog may ever wait for a click in a test.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ReportGameTraps();
    State& s = TheState();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Comes before the two resets, because both take their versions and layout from the
    // configuration.
    TheHost().config = HostConfig{};
    ResetGame(s, GameRuntime(TheHost().config));
    ResetHost(TheHost());
}

Substitute::~Substitute() {
    UnloadPlugin();
}

bool Substitute::LoadPlugin(const char* path) {
    // The old module goes first, so that loading the same path again can map it anew with its
    // static data in its initial state.
    UnloadPlugin();
    {
        // A fresh process: the game's own entry, the host's records as configured now.
        State& s = TheState();
        const std::lock_guard<std::mutex> lock(s.mutex);
        ResetGame(s, GameRuntime(TheHost().config));
        ResetHost(TheHost());
    }
    laterHost_ = IsLaterHost(TheHost().config.runtimeVersion);
    if (laterHost_) {
        bool silently = false;
        // The file LoadLibraryA would load: the named one, else the one beside this program.
        const std::string file = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES
                                     ? FullPath(path)
                                     : BesideThisProgram(path);
        // Decided from the file before it is loaded, so none of the plugin's code has run when it
        // is turned away. gModule is still null then, and a later UnloadPlugin has nothing to do.
        if (!LaterHostAdmits(file, TheHost().config.runtimeVersion,
                             HostVersion(TheHost().config.runtimeVersion), error_, silently)) {
            Note(silently ? "LaterHostSkipped" : "LaterHostRefused", {}, {error_});
            return false;
        }
    }
    gModule = LoadLibraryA(path);
    if (gModule == nullptr) {
        error_ = std::string("LoadLibraryA failed for ") + path + ", error " +
                 std::to_string(GetLastError());
        return false;
    }
    // The later host never looks for the query.
    gQuery = laterHost_ ? nullptr
                        : reinterpret_cast<QueryFn>(
                              reinterpret_cast<void*>(GetProcAddress(gModule, "SKSEPlugin_Query")));
    gLoad = reinterpret_cast<LoadFn>(
        reinterpret_cast<void*>(GetProcAddress(gModule, "SKSEPlugin_Load")));
    // The load export is always required, the query only for the earlier host. On failure the
    // module stays loaded until the next UnloadPlugin, but module_ is not set.
    if ((!laterHost_ && gQuery == nullptr) || gLoad == nullptr) {
        error_ = "an export is missing";
        return false;
    }
    module_ = gModule;
    return true;
}

void Substitute::UnloadPlugin() {
    // Makes repeated calls harmless: the destructor and LoadPlugin call this whether or not a
    // plugin is loaded.
    if (gModule != nullptr) {
        // The module is freed before the game is reset, so code the plugin runs while it detaches
        // still finds the game's state as it was. The mutex is taken only after that.
        FreeLibrary(gModule);
        gModule = nullptr;
        gQuery = nullptr;
        gLoad = nullptr;
        module_ = nullptr;
        State& s = TheState();
        const std::lock_guard<std::mutex> lock(s.mutex);
        ResetGame(s, GameRuntime(TheHost().config));
    }
}

bool Substitute::Query() {
    HostState& s = TheHost();
    // Taken from the configuration again, so values changed after LoadPlugin still reach the
    // plugin. The function pointers are not rebuilt, so naming one of them in nullPointer takes
    // effect only at the next LoadPlugin.
    s.skse.runtimeVersion = s.config.runtimeVersion;
    s.skse.isEditor = s.config.isEditor;
    s.serialization.version = s.config.serializationVersion;
    s.messaging.version = s.config.messagingVersion;
    s.papyrus.interfaceVersion = s.config.papyrusVersion;
    // Filled with non-zero numbers before the call, so a number the plugin leaves unwritten does
    // not look like a 0 it has set.
    info_ = PluginInfo{0xEEEEEEEE, nullptr, 0xEEEEEEEE};
    const std::string& null = s.config.nullPointer;
    // False also when there is no query to call, as under the later host; Start asks Queries()
    // first for that reason.
    return gQuery != nullptr && gQuery(null == "query SKSEInterface" ? nullptr : &s.skse,
                                       null == "query PluginInfo" ? nullptr : &info_);
}

bool Substitute::Load() {
    HostState& s = TheHost();
    const bool loaded =
        gLoad != nullptr && gLoad(s.config.nullPointer == "load SKSEInterface" ? nullptr : &s.skse);
    if (!loaded) {
        // The later host drops a plugin whose load fails; under the earlier one the module stays
        // loaded after the failure.
        if (laterHost_) {
            UnloadPlugin(); // and asks the player whether to quit
        }
        return false;
    }
    // Sent only after a successful load, when the listeners the plugin registered during it are in
    // place.
    SendPostLoadMessages();
    return true;
}

// Once its plugins are loaded, the host tells every listener so, twice, before anything else.
void Substitute::SendPostLoadMessages() {
    SendHostMessage(kPostLoadMessage);
    SendHostMessage(kPostPostLoadMessage);
}

bool Substitute::Start() {
    // Stops at the first step that fails, so Load is not tried after a refused query.
    return LoadPlugin() && (!Queries() || Query()) && Load();
}

bool Substitute::Restart() {
    UnloadPlugin();
    return Start();
}

void Substitute::SendHostMessage(u32 type) {
    SKSEMessage message{"SKSE", type, 0, nullptr};
    // Works on a copy, because a listener may register another one while it runs, which could move
    // the vector's elements. A listener added that way gets the next message, not this one.
    const auto listeners = TheHost().listeners;
    for (const auto& l : listeners) {
        // Only listeners that asked for messages from "SKSE" are called; the others stay
        // registered but hear nothing from here.
        if (l.first == "SKSE") {
            l.second(&message);
        }
    }
}

bool Substitute::RegisterPapyrus() {
    bool all = true;
    const auto callbacks = TheHost().papyrusCallbacks;
    for (auto callback : callbacks) {
        // The callback stands before the && so that each one runs even after an earlier one has
        // failed; the result is true only if all succeeded, and also when there are none.
        all = callback(Registry()) && all;
    }
    return all;
}

HostConfig& Substitute::Config() {
    return TheHost().config;
}

void Substitute::SetOpenRecordResult(bool accept) {
    TheHost().openRecordResult = accept;
}

std::vector<Record> Substitute::SavedRecords() const {
    // A copy, so a later save does not change what the test already holds.
    return TheHost().writing;
}

bool Substitute::SaveGame(const std::string& savePath) {
    HostState& s = TheHost();
    // The plugin's save callback runs here, before the list of game plugins is taken for the
    // host's section.
    const std::vector<Record> records = SaveRecords();
    std::vector<Section> sections{Section{kHostUniqueId, {HostRecord(TheState())}}};
    // A plugin that wrote nothing gets no section at all, so loading this save later takes the
    // path in LoadCosave that hands over the stale header.
    if (!records.empty()) {
        sections.push_back(Section{s.uniqueId, records});
    }
    return WriteCosaveFile(savePath, sections);
}

std::vector<Record> Substitute::SaveRecords() {
    HostState& s = TheHost();
    // Each save starts from an empty list; without this the records of the previous save would be
    // written again.
    s.writing.clear();
    s.recordOpen = false;
    if (s.save != nullptr) {
        s.save(&s.serialization);
    }
    return s.writing;
}

void Substitute::Revert() {
    HostState& s = TheHost();
    if (s.revert != nullptr) {
        s.revert(&s.serialization);
    }
}

void Substitute::LoadRecords(const std::vector<Record>& records) {
    HostState& s = TheHost();
    // The records go through the file's encoding and back, so they are bounded and read just as
    // from a real file. Unlike SaveGame, this writes the plugin's section even when `records` is
    // empty.
    const std::vector<unsigned char> bytes = CosaveBytes(
        {Section{kHostUniqueId, {HostRecord(TheState())}}, Section{s.uniqueId, records}});
    Revert();
    LoadCosave(s, bytes, "(given records)");
}

void Substitute::LoadGame(const std::string& savePath) {
    HostState& s = TheHost();
    const std::string path = CosavePath(savePath);
    // Runs before the file is looked for, so the plugin drops its earlier state even when the save
    // has no co-save.
    Revert();
    bool opened = false;
    const std::vector<unsigned char> bytes = ReadWholeFile(path, &opened);
    if (!opened) {
        // A save made without the host: there is nothing to load, and nothing is called.
        std::fprintf(stderr, "substitute host: no co-save %s: the plugins are reverted only\n",
                     path.c_str());
        return;
    }
    LoadCosave(s, bytes, path);
}

bool WriteCosaveFile(const std::string& savePath, const std::vector<Section>& sections) {
    const std::vector<unsigned char> bytes = CosaveBytes(sections);
    const std::string path = CosavePath(savePath);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed before the test below, so that an error while flushing the last bytes is noticed too;
    // a file that could not be opened fails the same test.
    out.close();
    if (!out) {
        std::fprintf(stderr, "substitute host: cannot write the co-save %s\n", path.c_str());
        return false;
    }
    return true;
}

// Swaps one entry in the loaded plugin's import table. Only calls that go through that entry are
// redirected; an address the plugin has already copied or gets from GetProcAddress is not.
bool Substitute::ReplacePluginImport(const char* function, void* replacement) {
    if (gModule == nullptr) {
        return false;
    }
    // A module handle is the address where the image is mapped, and the offsets in its headers
    // count from there.
    auto* base = reinterpret_cast<unsigned char*>(gModule);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // One descriptor for each imported DLL; the list ends with an entry whose Name is 0.
    for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        // Two parallel arrays: the first still holds the imported names, the second the addresses
        // the loader has filled in. They must advance together, so that the name found belongs to
        // the slot that is changed.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + desc->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare, and its value must not be followed as
            // an offset.
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            // Only the function's name is compared, not the DLL it comes from, and the search ends
            // at the first match.
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) {
                continue;
            }
            DWORD previous = 0;
            // The loader may leave this page read-only, so it is made writable for the one store
            // and then given its former protection back.
            VirtualProtect(&slots->u1.Function, sizeof(ULONGLONG), PAGE_READWRITE, &previous);
            slots->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(ULONGLONG), previous, &previous);
            return true;
        }
    }
    return false;
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // When the buffer is too small, the function returns the size it needs, so a result not below
    // MAX_PATH means that `full` holds no usable path. The path is then returned as it was given.
    return n > 0 && n < sizeof full ? std::string(full) : path;
}

std::string BesideThisProgram(const char* file) {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder(self, n);
    // Keeps the last separator, so the file name can be appended directly. With no separator
    // find_last_of gives npos, and npos + 1 wraps to 0, which empties the folder and leaves `file`
    // alone.
    folder.erase(folder.find_last_of("\\/") + 1);
    return folder + file;
}

// Only "\r\n" ends a line; a lone "\n" stays inside it. "a\r\nb\r\nc" gives "a" and "b" with 6
// bytes consumed, so a caller following a growing log can keep the tail "c" until its end arrives.
std::vector<std::string> SplitLogLines(const std::string& bytes, std::size_t* consumed) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", start)) {
        lines.push_back(bytes.substr(start, at - start));
        start = at + 2;
    }
    if (consumed != nullptr) {
        *consumed = start;
    }
    return lines;
}

std::vector<std::string> ReadLogLines(const std::string& path, std::string* raw) {
    // Opened as binary, since text mode on Windows would turn "\r\n" into "\n" and SplitLogLines
    // would find no line ends. A file that cannot be opened gives no lines.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw != nullptr) {
        *raw = bytes;
    }
    std::size_t consumed = 0;
    std::vector<std::string> lines = SplitLogLines(bytes, &consumed);
    if (consumed < bytes.size()) {
        lines.push_back(bytes.substr(consumed)); // an unterminated tail shows up as a line
    }
    return lines;
}

} // namespace substitute
