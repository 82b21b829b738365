// The settings step: four profile reads, each turned into its settings value by the rules.
#include "settings/settings.h"
#include "rules/rules.h"

#include <windows.h>

namespace norvale {

Settings gSettings = {};

namespace {

constexpr const char* kSettingsPath = "Data\\SKSE\\Plugins\\Norvale.ini";
constexpr const char* kSection = "General";

// The profile read cuts the text to the buffer's 16 bytes: 15 characters and the terminator.
float ReadFraction(const char* key, rules::SettingsText& text) {
    GetPrivateProfileStringA(kSection, key, "1.0", text, sizeof text, kSettingsPath);
    return rules::FractionFromText(text);
}

} // namespace

void ReadSettings() {
    const UINT enable =
        GetPrivateProfileIntA(kSection, "bEnableSleepTimeRequirement", 0, kSettingsPath);
    gSettings.enableSleepTimeRequirement = rules::EnableFlagFromInteger(enable) ? 1u : 0u;

    const UINT hours = GetPrivateProfileIntA(kSection, "iMinHoursSleepNeeded", 7, kSettingsPath);
    gSettings.minimumSleep = rules::MinimumSleepFromHours(hours);

    rules::SettingsText text;
    gSettings.sleepShare = ReadFraction("fPercentRequiresSleep", text);
    gSettings.interruptedFactor = ReadFraction("fInteruptedPenaltyPercent", text);
}

} // namespace norvale
