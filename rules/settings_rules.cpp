// The settings' texts and integers turned into the four settings values.
#include "rules/rules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace norvale::rules {

bool EnableFlagFromInteger(std::uint32_t value) {
    return (value & 1u) != 0;
}

float MinimumSleepFromHours(std::uint32_t value) {
    return HoursFromInteger(value) / 24.0f;
}

float FractionFromText(const SettingsText& text) {
    // strtof reads to the terminating zero: a copy with its own terminator keeps it inside the
    // 15 characters even if the buffer came back unterminated.
    char bounded[kSettingsTextSize] = {};
    std::memcpy(bounded, text, kSettingsTextSize - 1);
    return std::fminf(1.0f, std::fabs(std::strtof(bounded, nullptr)));
}

float HoursFromInteger(std::uint32_t value) {
    // The profile read hands back the key's 32 bits unsigned; the hours are signed, and a
    // negative count counts by its magnitude.
    std::int32_t hours = 0;
    std::memcpy(&hours, &value, sizeof hours);
    return std::fabs(static_cast<float>(hours));
}

namespace {

constexpr const char* kKeyNames[] = {"bEnableSleepTimeRequirement", "iMinHoursSleepNeeded",
                                     "fPercentRequiresSleep", "fInteruptedPenaltyPercent"};

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// -2^31 and 2^31, both exact in single precision: a value truncates into a signed 32-bit integer
// when it lies at or above the first and below the second.
constexpr float kLowestInteger = -2147483648.0f;
constexpr float kBeyondIntegers = 2147483648.0f;

template <std::size_t N> void Copy(char (&to)[N], const char* text) {
    (void)std::snprintf(to, N, "%s", text);
}

} // namespace

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) {
            return false;
        }
    }
    return *a == *b;
}

bool FindSettingKey(const char* name, SettingKey* key) {
    if (name == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kKeyNames); ++i) {
        if (EqualsIgnoringAsciiCase(name, kKeyNames[i])) {
            *key = static_cast<SettingKey>(i);
            return true;
        }
    }
    return false;
}

const char* SettingKeyName(SettingKey key) {
    return kKeyNames[static_cast<std::size_t>(key)];
}

SettingChange ChangeSetting(SettingKey key, float value) {
    SettingChange change{};
    if (!std::isfinite(value)) {
        return change;
    }
    if (key == SettingKey::PercentRequiresSleep || key == SettingKey::InteruptedPenaltyPercent) {
        change.accepted = true;
        change.fraction = std::fminf(1.0f, std::fabs(value));
        // Nine significant digits bring back the same float; a value of 0.0 to 1.0 takes at most
        // 14 characters ("0.000123456789", "1.17549435e-38").
        (void)std::snprintf(change.text, sizeof change.text, "%.9g",
                            static_cast<double>(change.fraction));
        return change;
    }
    if (!(value >= kLowestInteger && value < kBeyondIntegers)) {
        return change;
    }
    const auto truncated = static_cast<std::int32_t>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &truncated, sizeof bits);
    change.accepted = true;
    if (key == SettingKey::EnableSleepTimeRequirement) {
        change.integer = EnableFlagFromInteger(bits) ? 1u : 0u;
    } else {
        // The magnitude in unsigned arithmetic: that of -2^31 does not fit a signed integer.
        change.integer = truncated < 0 ? 0u - bits : bits;
    }
    (void)std::snprintf(change.text, sizeof change.text, "%u",
                        static_cast<unsigned>(change.integer));
    return change;
}

ShownValue ShowSettingValue(float value) {
    ShownValue shown{};
    if (std::isnan(value)) {
        Copy(shown.text, "nan");
    } else if (std::isinf(value)) {
        Copy(shown.text, value < 0.0f ? "-inf" : "inf");
    } else {
        (void)std::snprintf(shown.text, sizeof shown.text, "%.9g", static_cast<double>(value));
    }
    return shown;
}

ShownKey ShowSettingKey(const char* name) {
    ShownKey shown{};
    if (name == nullptr) {
        Copy(shown.text, "(none)");
        return shown;
    }
    constexpr std::size_t kShownBytes = 64;
    // Read no further than one byte past what is shown: the key may be that long and no more.
    std::size_t length = 0;
    while (length <= kShownBytes && name[length] != '\0') {
        ++length;
    }
    const std::size_t kept = length < kShownBytes ? length : kShownBytes;
    const auto plain = [](unsigned char c) { return c > ' ' && c < 0x7F && c != '"' && c != '\\'; };
    bool quoted = kept == 0;
    for (std::size_t i = 0; i < kept; ++i) {
        quoted = quoted || !plain(static_cast<unsigned char>(name[i]));
    }
    std::size_t at = 0;
    const auto put = [&](const char* text) {
        at += static_cast<std::size_t>(
            std::snprintf(shown.text + at, sizeof shown.text - at, "%s", text));
    };
    if (quoted) {
        put("\"");
    }
    for (std::size_t i = 0; i < kept; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        char piece[8];
        if (plain(c) || c == ' ') {
            piece[0] = static_cast<char>(c);
            piece[1] = '\0';
        } else {
            (void)std::snprintf(piece, sizeof piece, "\\x%02X", static_cast<unsigned>(c));
        }
        put(piece);
    }
    if (quoted) {
        put("\"");
    }
    if (length > kShownBytes) {
        put("...");
    }
    return shown;
}

} // namespace norvale::rules
