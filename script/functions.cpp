// Papyrus_RegisterFunctions and the bodies of the five script functions.
#include "experience/experience.h"
#include "log/log.h"
#include "rules/rules.h"
#include "script/native_function.h"
#include "script/script.h"
#include "settings/settings.h"

namespace norvale {
namespace {

constexpr const char* kClassName = "Norvale";
constexpr u32 kNoFlags = 0;

// Builds the object of one function and hands it to the VM, then sets its flags. When the game
// heap has no memory for it, that is one log line, and the other functions are registered all
// the same.
template <class Function>
void Register(VMClassRegistry* registry, const char* name, typename Function::Callback callback,
              u32 flags) {
    NativeFunctionObject* function = Function::Create(name, kClassName, callback);
    if (function == nullptr) {
        LogMessage("out of game memory, %s not registered", name);
        return;
    }
    RegisterFunction(registry, function);
    if (flags != kNoFlags) {
        SetFunctionFlags(registry, kClassName, name, flags);
    }
}

} // namespace

// The registry sees the flush, the clear and its flag first, in that order, as it always has; the
// total comes after them, and the two settings functions last.
bool Papyrus_RegisterFunctions(VMClassRegistry* registry) {
    Register<NativeFunction2<StaticFunctionTag, void, float, bool>>(
        registry, "FlushBufferedExperience", FlushBufferedExperience, kNoFlags);
    Register<NativeFunction0<StaticFunctionTag, void>>(
        registry, "ClearBufferedExperience", ClearBufferedExperience, kFunctionFlag_NoWait);
    // It only reads the buffer.
    Register<NativeFunction0<StaticFunctionTag, float>>(
        registry, "GetBufferedExperience", GetBufferedExperience, kFunctionFlag_NoWait);
    // Neither touches the buffer; each value is read and changed whole on any thread.
    Register<NativeFunction1<StaticFunctionTag, float, const char*>>(
        registry, "GetSetting", GetSetting, kFunctionFlag_NoWait);
    Register<NativeFunction2<StaticFunctionTag, bool, const char*, float>>(
        registry, "SetSetting", SetSetting, kFunctionFlag_NoWait);
    return true;
}

void FlushBufferedExperience(StaticFunctionTag* /*tag*/, float daysSlept, bool interrupted) {
    LogMessage("FlushBufferedExperience begin");
    // Read once, here: a change made during the release does not split it between two settings.
    const rules::SleepSettings settings = SleepSettingsInForce();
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

float GetBufferedExperience(StaticFunctionTag* /*tag*/) {
    return BufferedExperienceTotal();
}

float GetSetting(StaticFunctionTag* /*tag*/, const char* key) {
    return SettingInForce(key);
}

bool SetSetting(StaticFunctionTag* /*tag*/, const char* key, float value) {
    return ChangeSetting(key, value);
}

} // namespace norvale
