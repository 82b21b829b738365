// Messaging_Callback: on the data-loaded message, and only when "Norvale.esp" is loaded, puts
// AdvanceSkill_Hooked into the AdvanceSkill entry of the player character's class.
#include "experience/experience.h"
#include "log/log.h"
#include "plugin/plugin.h"

#include <windows.h>

#include <atomic>

namespace norvale {
namespace {

// Set while an install is made or done, so that two data-loaded messages never both patch.
std::atomic<bool> gInstalled{false};

// The one patch of game memory: make the entry writable (on failure write nothing), one
// aligned 8-byte store, then put the old protection back.
bool ReplaceEntry(void* const* entry, void* replacement) {
    DWORD previous = 0;
    if (VirtualProtect(const_cast<void**>(entry), sizeof(void*), PAGE_EXECUTE_READWRITE,
                       &previous) == FALSE) {
        return false;
    }
    // The displaced entry must be saved before the store: from the store on, the game may call
    // the interception on another thread, and the interception forwards through it.
    SetSavedAdvanceSkill(reinterpret_cast<AdvanceSkillEntry>(*entry));
    *const_cast<void* volatile*>(entry) = replacement;
    DWORD unused = 0;
    VirtualProtect(const_cast<void**>(entry), sizeof(void*), previous, &unused);
    return true;
}

bool TryInstallInterception() {
    const DataHandler* const handler = CurrentDataHandler();
    if (handler == nullptr) {
        LogMessage("data handler not found, interception not installed");
        return false;
    }
    if (LookupLoadedPlugin(handler, "Norvale.esp") == nullptr) {
        LogMessage("game plugin not enabled");
        return false;
    }
    const Actor* const player = CurrentPlayerCharacter();
    if (player == nullptr) {
        LogMessage("player character not found, interception not installed");
        return false;
    }
    void* const* const entry = player->table + kActorEntry_AdvanceSkill;
    if (!ReplaceEntry(entry, reinterpret_cast<void*>(&AdvanceSkill_Hooked))) {
        LogMessage("couldn't make the AdvanceSkill entry writable, interception not installed");
        return false;
    }
    return true;
}

void InstallInterception() {
    // A second install would save the interception itself as the game's AdvanceSkill.
    if (gInstalled.exchange(true)) {
        LogMessage("interception already installed");
        return;
    }
    if (!TryInstallInterception()) {
        gInstalled.store(false); // a later data-loaded message may try again
    }
}

} // namespace

void Messaging_Callback(SKSEMessage* message) {
    LogMessage("Messaging_Callback begin");
    if (message->type == kMessage_DataLoaded) {
        LogMessage("kMessage_DataLoaded");
        InstallInterception();
    }
    LogMessage("Messaging_Callback end");
}

} // namespace norvale
