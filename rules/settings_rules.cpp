// The settings' texts and integers turned into the four settings values.
#include "rules/rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace norvale::rules {

bool EnableFlagFromInteger(std::uint32_t value) {
    return (value & 1u) != 0;
}

float MinimumSleepFromHours(std::uint32_t value) {
    // The profile read hands back the key's 32 bits unsigned; the hours are signed, and a
    // negative count counts by its magnitude.
    std::int32_t hours = 0;
    std::memcpy(&hours, &value, sizeof hours);
    return std::fabs(static_cast<float>(hours)) / 24.0f;
}

float FractionFromText(const SettingsText& text) {
    // strtof reads to the terminating zero: a copy with its own terminator keeps it inside the
    // 15 characters even if the buffer came back unterminated.
    char bounded[kSettingsTextSize] = {};
    std::memcpy(bounded, text, kSettingsTextSize - 1);
    return std::fminf(1.0f, std::fabs(std::strtof(bounded, nullptr)));
}

} // namespace norvale::rules
