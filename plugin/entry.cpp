// SKSEPlugin_Query and SKSEPlugin_Load: the only ways in for the host, in their fixed order; and
// SKSEPlugin_Version, the record the game's later-line host reads instead of asking the query.
#include "log/log.h"
#include "persistence/persistence.h"
#include "plugin/plugin.h"
#include "rules/rules.h"
#include "script/script.h"
#include "settings/settings.h"

namespace norvale {
namespace {

constexpr u32 kInfoVersion = 1;
constexpr char kPluginName[] = "Norvale Plugin";
constexpr u32 kPluginVersion = 2;
constexpr u32 kLowestSerializationVersion = 4;
constexpr u32 kLowestPapyrusVersion = 1;

PluginHandle gPluginHandle = kInvalidPluginHandle;
// Whether the host called the query: the later-line host goes straight to the load.
bool gQueried = false;
SKSESerializationInterface* gSerialization = nullptr;
SKSEMessagingInterface* gMessaging = nullptr;
SKSEPapyrusInterface* gPapyrus = nullptr;

// A null function in a host record would crash the game at its first call: the plugin refuses
// instead, naming it, before anything is registered.
template <class Function> bool Present(Function function, const char* record, const char* name) {
    if (function == nullptr) {
        LogMessage("the host's %s.%s is null", record, name);
        return false;
    }
    return true;
}

// Every function of the serialization interface that the load and the co-save callbacks call.
bool HasItsFunctions(const SKSESerializationInterface& s) {
    const char* const record = "SKSESerializationInterface";
    return Present(s.SetUniqueID, record, "SetUniqueID") &&
           Present(s.SetRevertCallback, record, "SetRevertCallback") &&
           Present(s.SetSaveCallback, record, "SetSaveCallback") &&
           Present(s.SetLoadCallback, record, "SetLoadCallback") &&
           Present(s.OpenRecord, record, "OpenRecord") &&
           Present(s.WriteRecordData, record, "WriteRecordData") &&
           Present(s.GetNextRecordInfo, record, "GetNextRecordInfo") &&
           Present(s.ReadRecordData, record, "ReadRecordData");
}

bool AcquireInterfaces(const SKSEInterface& skse) {
    gSerialization =
        static_cast<SKSESerializationInterface*>(skse.QueryInterface(kInterface_Serialization));
    if (gSerialization == nullptr) {
        LogMessage("couldn't get serialization interface");
        return false;
    }
    if (gSerialization->version < kLowestSerializationVersion) {
        LogMessage("serialization interface too old (%d expected %d)",
                   static_cast<int>(gSerialization->version),
                   static_cast<int>(kLowestSerializationVersion));
        return false;
    }
    if (!HasItsFunctions(*gSerialization)) {
        return false;
    }
    gMessaging = static_cast<SKSEMessagingInterface*>(skse.QueryInterface(kInterface_Messaging));
    if (gMessaging == nullptr) {
        LogMessage("\tcouldn't get messaging interface");
        return false;
    }
    if (!Present(gMessaging->RegisterListener, "SKSEMessagingInterface", "RegisterListener")) {
        return false;
    }
    gPapyrus = static_cast<SKSEPapyrusInterface*>(skse.QueryInterface(kInterface_Papyrus));
    if (gPapyrus == nullptr) {
        LogMessage("\tcouldn't get papyrus interface");
        return false;
    }
    if (gPapyrus->interfaceVersion < kLowestPapyrusVersion) {
        LogMessage("\tpapyrus interface too old (%d expected %d)",
                   static_cast<int>(gPapyrus->interfaceVersion),
                   static_cast<int>(kLowestPapyrusVersion));
        return false;
    }
    if (!Present(gPapyrus->Register, "SKSEPapyrusInterface", "Register")) {
        return false;
    }
    return true;
}

} // namespace
} // namespace norvale

using namespace norvale;

namespace norvale {
namespace {

bool Query(const SKSEInterface& skse, PluginInfo& info) {
    LogMessage("SKSEPlugin_Query begin");
    // Name, version and handle come before every check, so the host knows who refused.
    info.infoVersion = kInfoVersion;
    info.name = kPluginName;
    info.version = kPluginVersion;
    if (!Present(skse.GetPluginHandle, "SKSEInterface", "GetPluginHandle")) {
        return false;
    }
    gPluginHandle = skse.GetPluginHandle();

    if (skse.isEditor != 0) {
        LogMessage("loaded in editor, marking as incompatible");
        return false;
    }
    // From here on every game address comes from the runtime chosen here.
    if (!SelectRuntime(skse.runtimeVersion)) {
        LogMessage("unsupported runtime version %08X", skse.runtimeVersion);
        return false;
    }
    if (!Present(skse.QueryInterface, "SKSEInterface", "QueryInterface")) {
        return false;
    }
    if (!AcquireInterfaces(skse)) {
        return false;
    }
    LogMessage("SKSEPlugin_Query end");
    return true;
}

} // namespace
} // namespace norvale

const PluginVersionData SKSEPlugin_Version = VersionData(kPluginVersion, kPluginName);

bool SKSEPlugin_Query(const SKSEInterface* skse, PluginInfo* info) {
    gQueried = true;
    // No real host passes null, but a crash in the game's process is the worst outcome there is.
    if (skse == nullptr) {
        LogMessage("SKSEPlugin_Query: the host passed a null SKSEInterface; refused");
        return false;
    }
    if (info == nullptr) {
        LogMessage("SKSEPlugin_Query: the host passed a null PluginInfo; refused");
        return false;
    }
    return norvale::Query(*skse, *info);
}

bool SKSEPlugin_Load(const SKSEInterface* skse) {
    if (skse == nullptr) {
        LogMessage("SKSEPlugin_Load: the host passed a null SKSEInterface; nothing registered");
        return false;
    }
    if (!gQueried) {
        // The later-line host: the query's steps, refusals included, before anything is
        // registered, since a false load makes that host unload the DLL.
        LogMessage("SKSEPlugin_Load: the host did not call SKSEPlugin_Query; its steps run here");
        PluginInfo unused{};
        if (!norvale::Query(*skse, unused)) {
            return false;
        }
    }
    LogMessage("SKSEPlugin_Load begin");
    ReadSettings();
    // Relies on a query that returned true, so all three interfaces and their functions are there.
    gMessaging->RegisterListener(gPluginHandle, "SKSE", Messaging_Callback);
    gSerialization->SetUniqueID(gPluginHandle, rules::kCosaveUniqueId);
    gSerialization->SetRevertCallback(gPluginHandle, Serialization_Revert);
    gSerialization->SetSaveCallback(gPluginHandle, Serialization_Save);
    gSerialization->SetLoadCallback(gPluginHandle, Serialization_Load);
    gPapyrus->Register(Papyrus_RegisterFunctions);
    LogMessage("SKSEPlugin_Load end");
    return true;
}
