// AdvanceSkill_Hooked: splits a qualifying gain of the player character between the buffer and
// the skill, and passes every other gain whole.
#include "experience/experience.h"
#include "log/log.h"
#include "plugin/settings.h"

namespace norvale {
namespace {

GameString InternGameString(const char* text) {
    GameString handle{nullptr};
    GameAddress<GameStringConstructFn>(offsets::GameStringConstruct)(&handle, text);
    return handle;
}

bool IsMenuOpen(MenuManager* manager, const GameString& name) {
    return GameAddress<IsMenuOpenFn>(offsets::MenuManagerIsMenuOpen)(manager, &name);
}

} // namespace

void AdvanceSkill_Hooked(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5) {
    static const GameString console = InternGameString("Console");
    static const GameString consoleNative = InternGameString("Console Native UI Menu");
    static MenuManager* const* const menuManagerLocation = MenuManagerLocation();

    MenuManager* const menuManager = *menuManagerLocation;
    const bool qualifies = skillIndex - kFirstBufferedSkill < kBufferedSkillCount &&
                           actor == CurrentPlayerCharacter() && menuManager != nullptr &&
                           !IsMenuOpen(menuManager, console) &&
                           !IsMenuOpen(menuManager, consoleNative);

    float forwarded = points;
    if (qualifies) {
        const float share = gSettings.sleepShare;
        DepositExperience(skillIndex, share * points);
        forwarded = (1.0f - share) * points;
    }
    SavedAdvanceSkill()(actor, skillIndex, forwarded, arg4, arg5);
    LogMessage("AdvanceSkill_Hooked end");
}

} // namespace norvale
