// The settings step: four profile reads, each turned into its settings value.
#include "settings/settings.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>

namespace norvale {

Settings gSettings = {};

namespace {

constexpr const char* kSettingsPath = "Data\\SKSE\\Plugins\\Norvale.ini";
constexpr const char* kSection = "General";

// The profile read cuts the text to the 16-byte buffer; strtof sees at most 15 characters.
float ReadFraction(const char* key, char (&text)[16]) {
    GetPrivateProfileStringA(kSection, key, "1.0", text, sizeof text, kSettingsPath);
    return std::fminf(1.0f, std::fabs(std::strtof(text, nullptr)));
}

} // namespace

void ReadSettings() {
    const UINT enable =
        GetPrivateProfileIntA(kSection, "bEnableSleepTimeRequirement", 0, kSettingsPath);
    gSettings.enableSleepTimeRequirement = enable & 1u;

    const auto hours =
        static_cast<INT>(GetPrivateProfileIntA(kSection, "iMinHoursSleepNeeded", 7, kSettingsPath));
    gSettings.minimumSleep = std::fabs(static_cast<float>(hours)) / 24.0f;

    char text[16];
    gSettings.sleepShare = ReadFraction("fPercentRequiresSleep", text);
    gSettings.interruptedFactor = ReadFraction("fInteruptedPenaltyPercent", text);
}

} // namespace norvale
