// Messaging_Callback: on the data-loaded message, and only when "Norvale.esp" is loaded, puts
// AdvanceSkill_Hooked into the AdvanceSkill entry of the player character's class.
#include "experience/experience.h"
#include "log/log.h"
#include "plugin/plugin.h"

#include <atomic>

namespace norvale {
namespace {

// Set while an install is made or done, so that two data-loaded messages never both patch.
std::atomic<bool> gInstalled{false};

void KeepGameAdvanceSkill(void* displaced) {
    SetSavedAdvanceSkill(reinterpret_cast<AdvanceSkillEntry>(displaced));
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
    if (!PatchPointer(AdvanceSkillSlot(player), reinterpret_cast<void*>(&AdvanceSkill_Hooked),
                      KeepGameAdvanceSkill)) {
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
