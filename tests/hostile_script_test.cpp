// Script calls with hostile arguments: every type code, with extreme and garbage payloads in
// both parameters, against buffers holding extreme slots, under several settings. The game must
// never receive a gain that is not a positive finite number, a finite slot must stay finite,
// and a slot must be lowered exactly by what it paid.
#include "support/fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvale_test {
namespace {

using norvale::ScriptValue;
using norvale::u32;
using norvale::u64;
using substitute::SkillGain;
using substitute::Value;

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
constexpr float kMin = std::numeric_limits<float>::min();

struct Settings {
    const char* name;
    bool flag;
    int hours;
    const char* factorText;
    float minimumSleep;
    float interruptedFactor;
};

void PrintTo(const Settings& s, std::ostream* out) {
    *out << s.name;
}

const Settings kSettings[] = {
    {"flag_off_0h_factor_0", false, 0, "0", 0.0f, 0.0f},
    {"flag_off_0h_factor_half", false, 0, "0.5", 0.0f, 0.5f},
    {"flag_off_0h_factor_1", false, 0, "1", 0.0f, 1.0f},
    {"flag_off_12h_factor_0", false, 12, "0", 0.5f, 0.0f},
    {"flag_off_12h_factor_half", false, 12, "0.5", 0.5f, 0.5f},
    {"flag_off_12h_factor_1", false, 12, "1", 0.5f, 1.0f},
    {"flag_on_0h_factor_0", true, 0, "0", 0.0f, 0.0f},
    {"flag_on_0h_factor_half", true, 0, "0.5", 0.0f, 0.5f},
    {"flag_on_0h_factor_1", true, 0, "1", 0.0f, 1.0f},
    {"flag_on_12h_factor_0", true, 12, "0", 0.5f, 0.0f},
    {"flag_on_12h_factor_half", true, 12, "0.5", 0.5f, 0.5f},
    {"flag_on_12h_factor_1", true, 12, "1", 0.5f, 1.0f},
};

using Image = std::vector<float>;

struct BufferState {
    const char* name;
    Image slots;
};

const BufferState kBuffers[] = {
    {"positive",
     {10.0f, 3.0f, 1.0f, 0.1f, kDenormal, kMin, 1e30f, 12345.678f, 0.5f, 7.0f, 1e-30f, 2.0f, 100.0f,
      0.75f, 1e10f, 3e-39f, 42.0f, 8.0f}},
    {"negative",
     {-10.0f, -3.0f, -1.0f, -0.1f, -kDenormal, -kMin, -1e30f, -12345.678f, -0.5f, -7.0f, -1e-30f,
      -2.0f, -100.0f, -0.75f, -1e10f, -3e-39f, -1e38f, -kMax / 2.0f}},
    {"zero",
     {0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f,
      0.0f, -0.0f, 0.0f, -0.0f}},
    {"huge",
     {kMax, -kMax, kMax / 2.0f, -kMax / 2.0f, 1e38f, -1e38f, kMax, -kMax, 3e38f, -3e38f,
      kMax / 3.0f, -kMax / 3.0f, 2e38f, -2e38f, kMax, 1.0f, -kMax, -1.0f}},
    {"infinite",
     {kInf, -kInf, 1.0f, -1.0f, kInf, kNaN, -kNaN, kMax, -kMax, 0.0f, kInf, -kInf, 5.0f, -5.0f,
      kInf, -kInf, kDenormal, -0.0f}},
};

// ---- argument values: every type code, typed payloads and raw garbage

constexpr u32 kLowWords[] = {
    0x7FC00000, 0x7FC00001, 0xFFC00000, 0x7F800001, 0x7FBFFFFF, // NaNs, quiet and signalling
    0x7F800000, 0xFF800000,                                     // infinities
    0x80000000, 0x00000000,                                     // -0.0 (INT_MIN), 0
    0x00000001, 0x807FFFFF, 0x00400000,                         // denormals (int 1)
    0x7F7FFFFF, 0xFF7FFFFF, 0x00800000,                         // FLT_MAX, FLT_MIN
    0x3F800000, 0xBF800000, 0x3E800000, 0xBE800000, 0x40400000, // 1, -1, 0.25, -0.25, 3
    0xBF400000,                                                 // -0.75
    0x7FFFFFFF, 0xFFFFFFFF, 0x00000002, 0xFFFFFFFD,             // INT_MAX, -1, 2, -3
    0x00000100, 0x000000FF, 0x0000000C,                         // 256 (low byte 0), 255, 12
};
constexpr u64 kHighWords[] = {0, 0xDEADBEEF};
constexpr u64 kTypedCodes[] = {3, 4, 5};
constexpr u64 kOtherCodes[] = {
    0, 1, 2, 6, 7, 0x100000003, 0x100000004, 0x100000005, 0x8000000000000004, 0xFFFFFFFFFFFFFFFF};
constexpr u64 kOtherPayloads[] = {0x3F800000, 0x7FC00000, 0xFFFFFFFFFFFFFFFF, 0x100000001};

struct Argument {
    std::string name;
    ScriptValue value;
};

std::string Hex(u64 v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

Argument Make(u64 type, u64 raw) {
    return {"type " + Hex(type) + " payload " + Hex(raw), Value(type, raw)};
}

std::vector<Argument> AllArguments() {
    std::vector<Argument> all;
    for (u64 type : kTypedCodes) {
        for (u64 high : kHighWords) {
            for (u32 low : kLowWords) {
                all.push_back(Make(type, high << 32 | low));
            }
        }
    }
    for (u64 type : kOtherCodes) {
        for (u64 raw : kOtherPayloads) {
            all.push_back(Make(type, raw));
        }
    }
    return all;
}

// A few partners for the other parameter: each value of one parameter meets each of these.
std::vector<Argument> DaysPartners() {
    return {Make(4, 0x3E800000), Make(4, 0xBE800000), Make(4, 0x7FC00000), Make(3, 0xFFFFFFFF),
            Make(4, 0xFF800000)};
}
std::vector<Argument> InterruptedPartners() {
    return {Make(5, 0), Make(5, 1), Make(4, 0x7FC00000), Make(3, 0)};
}

// ---- the model

// The float in a payload's low four bytes.
float FloatBitsOf(u64 raw) {
    return FromBits(static_cast<u32>(raw));
}

float AsFloat(const ScriptValue& v) {
    switch (v.type) {
    case 3:
        return static_cast<float>(static_cast<std::int32_t>(static_cast<u32>(v.data.raw)));
    case 4:
        return FloatBitsOf(v.data.raw);
    case 5:
        return (v.data.raw & 0xFF) != 0 ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

bool AsBool(const ScriptValue& v) {
    switch (v.type) {
    case 3:
        return static_cast<u32>(v.data.raw) != 0;
    case 4:
        return FloatBitsOf(v.data.raw) != 0.0f; // a NaN is true, -0.0 false
    case 5:
        return (v.data.raw & 0xFF) != 0;
    default:
        return false;
    }
}

using Paid = std::pair<u32, u32>; // skill index, bits of the points

struct Outcome {
    std::vector<Paid> paid;
    std::vector<u32> after;
};

std::vector<u32> BitsOf(const Image& slots) {
    std::vector<u32> bits;
    for (float f : slots) {
        bits.push_back(Bits(f));
    }
    return bits;
}

Outcome Model(const Settings& s, const Image& before, const ScriptValue& days,
              const ScriptValue& interrupted) {
    Image slots = before;
    Outcome o;
    const float ratio = s.flag ? std::fminf(1.0f, AsFloat(days) / s.minimumSleep) : 1.0f;
    const float factor = AsBool(interrupted) ? ratio * s.interruptedFactor : ratio;
    if (std::isfinite(factor)) {
        for (u32 k = 0; k < kSlots; ++k) {
            const float amount = factor * slots[k];
            // Never paid: a NaN or infinite amount, and one that would leave the slot infinite.
            if (amount > 0.0f && std::isfinite(amount) && std::isfinite(slots[k] - amount)) {
                o.paid.emplace_back(k + 6, Bits(amount));
                slots[k] = slots[k] - amount;
            }
        }
    }
    o.after = BitsOf(slots);
    return o;
}

// ---- the plugin

class HostileScriptTest : public PluginTest, public ::testing::WithParamInterface<Settings> {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        const Settings& s = GetParam();
        WriteIni(std::string("[General]\r\nbEnableSleepTimeRequirement=") + (s.flag ? "1" : "0") +
                 "\r\niMinHoursSleepNeeded=" + std::to_string(s.hours) +
                 "\r\nfPercentRequiresSleep=0.5\r\nfInteruptedPenaltyPercent=" + s.factorText +
                 "\r\n");
        StartPlaying();
    }

    // One call on a freshly loaded buffer; false when it broke a rule (the test then stops).
    bool Call(const BufferState& buffer, const Argument& days, const Argument& interrupted) {
        SCOPED_TRACE(std::string("buffer ") + buffer.name + ", daysSlept " + days.name +
                     ", interrupted " + interrupted.name);
        Buffer before{};
        // The test checked that each row has 18 slots.
        std::copy(buffer.slots.begin(), buffer.slots.end(), before.begin());
        RestoreBuffer(before);
        EXPECT_TRUE(
            host.CallNative("Norvale", "FlushBufferedExperience", {days.value, interrupted.value}));

        std::vector<Paid> paid;
        for (const SkillGain& g : host.Gains()) {
            EXPECT_TRUE(std::isfinite(g.points) && g.points > 0.0f)
                << "the game received " << g.points << " for skill " << g.skillIndex;
            EXPECT_EQ(g.actor, host.Player());
            EXPECT_EQ(g.arg4, 0u);
            EXPECT_EQ(g.arg5, 0u);
            paid.emplace_back(g.skillIndex, Bits(g.points));
        }
        Buffer saved{};
        const ::testing::AssertionResult read = SaveAndRead(host, "script.sav", saved);
        EXPECT_TRUE(read);
        if (!read) {
            return false;
        }
        const Image after(saved.begin(), saved.end());

        for (u32 k = 0; k < kSlots; ++k) {
            SCOPED_TRACE("slot of skill " + std::to_string(k + 6));
            if (std::isfinite(buffer.slots[k])) {
                EXPECT_TRUE(std::isfinite(after[k])) << buffer.slots[k] << " became " << after[k];
            }
            float lowered = buffer.slots[k];
            for (const Paid& p : paid) {
                if (p.first == k + 6) {
                    lowered = lowered - FromBits(p.second);
                }
            }
            EXPECT_EQ(Bits(after[k]), Bits(lowered)) << "lowered by other than what it paid";
        }

        const Outcome expected = Model(GetParam(), buffer.slots, days.value, interrupted.value);
        EXPECT_EQ(paid, expected.paid) << "skill index and bits of each gain";
        EXPECT_EQ(BitsOf(after), expected.after) << "bits of each slot after the flush";
        return !HasFailure();
    }
};

TEST_P(HostileScriptTest, no_argument_of_any_type_hands_the_game_a_bad_gain_or_breaks_the_buffer) {
    const std::vector<Argument> all = AllArguments();
    for (const BufferState& buffer : kBuffers) {
        ASSERT_EQ(buffer.slots.size(), kSlots) << buffer.name;
        for (const Argument& days : all) {
            for (const Argument& interrupted : InterruptedPartners()) {
                if (!Call(buffer, days, interrupted)) {
                    return;
                }
            }
        }
        for (const Argument& days : DaysPartners()) {
            for (const Argument& interrupted : all) {
                if (!Call(buffer, days, interrupted)) {
                    return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, HostileScriptTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Settings>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace norvale_test
