// Papyrus_RegisterFunctions and the bodies of the two script functions.
#include "experience/experience.h"
#include "log/log.h"
#include "rules/rules.h"
#include "script/native_function.h"
#include "script/script.h"
#include "settings/settings.h"

namespace norvale {
namespace {

constexpr const char* kClassName = "Norvale";

} // namespace

bool Papyrus_RegisterFunctions(VMClassRegistry* registry) {
    NativeFunctionObject* flush = NativeFunction2<StaticFunctionTag, void, float, bool>::Create(
        "FlushBufferedExperience", kClassName, FlushBufferedExperience);
    if (flush != nullptr) {
        RegisterFunction(registry, flush);
    } else {
        LogMessage("out of game memory, FlushBufferedExperience not registered");
    }
    NativeFunctionObject* clear = NativeFunction0<StaticFunctionTag, void>::Create(
        "ClearBufferedExperience", kClassName, ClearBufferedExperience);
    if (clear != nullptr) {
        RegisterFunction(registry, clear);
        SetFunctionFlags(registry, kClassName, "ClearBufferedExperience", kFunctionFlag_NoWait);
    } else {
        LogMessage("out of game memory, ClearBufferedExperience not registered");
    }
    return true;
}

void FlushBufferedExperience(StaticFunctionTag* /*tag*/, float daysSlept, bool interrupted) {
    LogMessage("FlushBufferedExperience begin");
    const rules::SleepSettings settings{gSettings.enableSleepTimeRequirement != 0,
                                        gSettings.minimumSleep, gSettings.interruptedFactor};
    const float factor = rules::ReleaseFactor(settings, daysSlept, interrupted);
    // A factor that is not finite (a negative sleep against no minimum) pays nothing.
    if (rules::IsReleased(factor)) {
        ApplyBufferedExperience(factor);
    }
    LogMessage("FlushBufferedExperience end");
}

void ClearBufferedExperience(StaticFunctionTag* /*tag*/) {
    ClearExperienceBuffer();
}

} // namespace norvale
