// The settings values: the settings step's four profile reads, each turned into its value by the
// rules, and a script's change of one of them, put in force and written back with the profile
// write.
#include "settings/settings.h"
#include "log/log.h"

#include <windows.h>

#include <atomic>

namespace norvale {

namespace {

constexpr const char* kSettingsPath = "Data\\SKSE\\Plugins\\Norvale.ini";
constexpr const char* kSection = "General";

// Gains, flushes and the settings natives run on any thread while a script may change a value:
// each value is one 32-bit word, stored and loaded whole, so no reader sees one half-written.
// Zero until the settings step, as the module is loaded.
struct Settings {
    std::atomic<u32> enableSleepTimeRequirement; // 0 or 1
    std::atomic<float> sleepShare;               // fraction of each gain held back, 0.0 to 1.0
    // The minimum sleep as the integer read gives it: its days for a flush and its hours for a
    // script both come from this one word.
    std::atomic<u32> minimumSleepInteger;
    std::atomic<float> interruptedFactor; // applied to an interrupted sleep, 0.0 to 1.0
};
static_assert(std::atomic<u32>::is_always_lock_free && std::atomic<float>::is_always_lock_free,
              "a value is stored and loaded whole, never under a lock of the C++ runtime's");

Settings gSettings = {};

// Two changes at once are made one after the other, each one's value and file write together:
// the value in force, the file and the log then all end with the same change. Readers never
// take it.
SRWLOCK gChangeLock = SRWLOCK_INIT;

class ChangeGuard {
  public:
    ChangeGuard() { AcquireSRWLockExclusive(&gChangeLock); }
    ~ChangeGuard() { ReleaseSRWLockExclusive(&gChangeLock); }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
};

// The values are independent of each other and order nothing else: relaxed stores and loads are
// whole all the same.
constexpr std::memory_order kWhole = std::memory_order_relaxed;

void PutEnableFlag(u32 integer) {
    gSettings.enableSleepTimeRequirement.store(rules::EnableFlagFromInteger(integer) ? 1u : 0u,
                                               kWhole);
}

// The profile read cuts the text to the buffer's 16 bytes: 15 characters and the terminator.
float ReadFraction(const char* key, rules::SettingsText& text) {
    GetPrivateProfileStringA(kSection, key, "1.0", text, sizeof text, kSettingsPath);
    return rules::FractionFromText(text);
}

} // namespace

void ReadSettings() {
    using rules::SettingKey;
    PutEnableFlag(GetPrivateProfileIntA(
        kSection, rules::SettingKeyName(SettingKey::EnableSleepTimeRequirement), 0, kSettingsPath));
    gSettings.minimumSleepInteger.store(
        GetPrivateProfileIntA(kSection, rules::SettingKeyName(SettingKey::MinHoursSleepNeeded), 7,
                              kSettingsPath),
        kWhole);
    rules::SettingsText text;
    gSettings.sleepShare.store(
        ReadFraction(rules::SettingKeyName(SettingKey::PercentRequiresSleep), text), kWhole);
    gSettings.interruptedFactor.store(
        ReadFraction(rules::SettingKeyName(SettingKey::InteruptedPenaltyPercent), text), kWhole);
}

float SleepShareInForce() {
    return gSettings.sleepShare.load(kWhole);
}

rules::SleepSettings SleepSettingsInForce() {
    return rules::SleepSettings{
        gSettings.enableSleepTimeRequirement.load(kWhole) != 0,
        rules::MinimumSleepFromHours(gSettings.minimumSleepInteger.load(kWhole)),
        gSettings.interruptedFactor.load(kWhole)};
}

float SettingInForce(const char* name) {
    rules::SettingKey key{};
    if (!rules::FindSettingKey(name, &key)) {
        return -1.0f;
    }
    switch (key) {
    case rules::SettingKey::EnableSleepTimeRequirement:
        return gSettings.enableSleepTimeRequirement.load(kWhole) != 0 ? 1.0f : 0.0f;
    case rules::SettingKey::MinHoursSleepNeeded:
        return rules::HoursFromInteger(gSettings.minimumSleepInteger.load(kWhole));
    case rules::SettingKey::PercentRequiresSleep:
        return gSettings.sleepShare.load(kWhole);
    case rules::SettingKey::InteruptedPenaltyPercent:
        return gSettings.interruptedFactor.load(kWhole);
    }
    return -1.0f;
}

bool ChangeSetting(const char* name, float value) {
    rules::SettingKey key{};
    if (!rules::FindSettingKey(name, &key)) {
        LogMessage("SetSetting refused: unknown key %s", rules::ShowSettingKey(name).text);
        return false;
    }
    const char* const keyName = rules::SettingKeyName(key);
    const rules::SettingChange change = rules::ChangeSetting(key, value);
    if (!change.accepted) {
        LogMessage("SetSetting refused: %s cannot be %s", keyName,
                   rules::ShowSettingValue(value).text);
        return false;
    }
    const ChangeGuard guard;
    switch (key) {
    case rules::SettingKey::EnableSleepTimeRequirement:
        PutEnableFlag(change.integer);
        break;
    case rules::SettingKey::MinHoursSleepNeeded:
        gSettings.minimumSleepInteger.store(change.integer, kWhole);
        break;
    case rules::SettingKey::PercentRequiresSleep:
        gSettings.sleepShare.store(change.fraction, kWhole);
        break;
    case rules::SettingKey::InteruptedPenaltyPercent:
        gSettings.interruptedFactor.store(change.fraction, kWhole);
        break;
    }
    // The profile write keeps the file's other keys, sections and comments. When it fails the
    // value stays in force until the game closes; the file keeps what it held.
    if (WritePrivateProfileStringA(kSection, keyName, change.text, kSettingsPath) == 0) {
        LogMessage("%s set to %s, but Norvale.ini could not be written", keyName, change.text);
    } else {
        LogMessage("%s set to %s", keyName, change.text);
    }
    return true;
}

} // namespace norvale
