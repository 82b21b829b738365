// AdvanceSkill_Hooked: splits a qualifying gain of the player character between the buffer and
// the skill, and passes every other gain whole.
#include "experience/experience.h"
#include "log/log.h"
#include "settings/settings.h"

#include <windows.h>

#include <atomic>

namespace norvale {
namespace {

// Built once, at the first gain. Not as function-local statics: their guard goes through the
// statically linked pthread library, which takes a TLS index that it never gives back when the
// module is unloaded, so each load of the plugin in one process costs one index until the
// process runs out (after about a thousand loads) and aborts.
struct GainStatics {
    GameString console;
    GameString consoleNative;
    MenuManager* const* menuManagerLocation;
};
GainStatics gGainStatics = {};
INIT_ONCE gGainStaticsOnce = INIT_ONCE_STATIC_INIT;
// Set once the values are built. Every gain after the first reads it instead of calling into
// Windows; the release store and acquire load order the values before it.
std::atomic<bool> gGainStaticsBuilt{false};

BOOL CALLBACK BuildGainStatics(PINIT_ONCE /*once*/, PVOID /*parameter*/, PVOID* /*context*/) {
    gGainStatics.console = InternGameString("Console");
    gGainStatics.consoleNative = InternGameString("Console Native UI Menu");
    gGainStatics.menuManagerLocation = MenuManagerLocation();
    gGainStaticsBuilt.store(true, std::memory_order_release);
    return TRUE;
}

} // namespace

void AdvanceSkill_Hooked(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5) {
    if (!gGainStaticsBuilt.load(std::memory_order_acquire)) {
        InitOnceExecuteOnce(&gGainStaticsOnce, BuildGainStatics, nullptr, nullptr);
    }
    MenuManager* const menuManager = *gGainStatics.menuManagerLocation;
    const bool qualifies = rules::IsBufferedSkill(skillIndex) &&
                           actor == CurrentPlayerCharacter() && menuManager != nullptr &&
                           !IsMenuOpen(menuManager, gGainStatics.console) &&
                           !IsMenuOpen(menuManager, gGainStatics.consoleNative);

    // A gain the slot cannot hold goes to the game whole, as if the plugin were not there. The
    // share is read once: a script may change it meanwhile.
    const float forwarded =
        qualifies ? DepositGain(skillIndex, SleepShareInForce(), points) : points;
    SavedAdvanceSkill()(actor, skillIndex, forwarded, arg4, arg5);
    LogMessage("AdvanceSkill_Hooked end");
}

} // namespace norvale
