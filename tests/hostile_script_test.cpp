// Script calls with hostile arguments: every type code, with extreme and garbage payloads in
// both parameters, against buffers holding extreme slots, under several settings. The game must
// never receive a gain that is not a positive finite number, a finite slot must stay finite, a
// slot must be lowered exactly by what it paid, and one factor must explain every payment of a
// call. A table of cases written out pins the conversions and the factor they make. Last, quest
// scripts of other authors' making call the plugin through the substitute game's world: bound
// only as the game binds, their arguments converted to the declared types.
#include "support/fixture.h"
#include "support/mod_game.h"

#include "substitute/world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvale_test {
namespace {

using norvale::ScriptValue;
using norvale::u32;
using norvale::u64;
using substitute::RawScriptValue;
using substitute::SkillGain;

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
    float interruptedFactor;
};

void PrintTo(const Settings& s, std::ostream* out) {
    *out << s.name;
}

const Settings kSettings[] = {
    {"flag_off_0h_factor_0", false, 0, "0", 0.0f},
    {"flag_off_0h_factor_half", false, 0, "0.5", 0.5f},
    {"flag_off_0h_factor_1", false, 0, "1", 1.0f},
    {"flag_off_12h_factor_0", false, 12, "0", 0.0f},
    {"flag_off_12h_factor_half", false, 12, "0.5", 0.5f},
    {"flag_off_12h_factor_1", false, 12, "1", 1.0f},
    {"flag_on_0h_factor_0", true, 0, "0", 0.0f},
    {"flag_on_0h_factor_half", true, 0, "0.5", 0.5f},
    {"flag_on_0h_factor_1", true, 0, "1", 1.0f},
    {"flag_on_12h_factor_0", true, 12, "0", 0.0f},
    {"flag_on_12h_factor_half", true, 12, "0.5", 0.5f},
    {"flag_on_12h_factor_1", true, 12, "1", 1.0f},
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
    return {"type " + Hex(type) + " payload " + Hex(raw), RawScriptValue(type, raw)};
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

using Paid = std::pair<u32, u32>; // skill index, bits of the points

// The release factor of one call, as its payments show it: a slot of exactly 1.0 pays the factor
// itself when the factor is above zero, a slot of exactly -1.0 pays its negation when the factor
// is below zero. `known` is false when neither unit slot paid.
struct Factor {
    bool known = false;
    float value = 0.0f;
    bool positivePaid = false; // a slot of 1.0 was paid
    bool negativePaid = false; // a slot of -1.0 was paid
};

Factor FactorShown(const Image& before, const std::vector<Paid>& paid) {
    Factor f;
    for (const Paid& p : paid) {
        const float slot = before[p.first - 6];
        if (slot == 1.0f) {
            f = Factor{true, FromBits(p.second), true, f.negativePaid};
        } else if (slot == -1.0f) {
            f = Factor{true, -FromBits(p.second), f.positivePaid, true};
        }
    }
    return f;
}

// Whether `paid` is the float nearest to the exact `share`: within half a unit in the last place
// of the share, or half the smallest subnormal where the share is that small.
bool WithinOneRounding(float paid, double share) {
    const double halfUlp = std::max(std::fabs(share) * 0x1p-24, 0x1p-150);
    return std::fabs(static_cast<double>(paid) - share) <= halfUlp;
}

// A share that no rounding can make zero or infinite, taken from a slot that it leaves well
// inside the float range: a release must pay it.
bool ClearlyPayable(float slot, double share) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr double kSmallest = std::numeric_limits<float>::denorm_min();
    return std::isfinite(slot) && share >= kSmallest && share <= kLargest &&
           std::fabs(static_cast<double>(slot) - share) <= kLargest * (1.0 - 0x1p-20);
}

bool HasUnit(const Image& slots, float unit) {
    return std::find(slots.begin(), slots.end(), unit) != slots.end();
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
        const ::testing::AssertionResult read = SaveAndRead(host, saved);
        EXPECT_TRUE(read);
        if (!read) {
            return false;
        }
        const Image after(saved.begin(), saved.end());

        for (u32 k = 0; k < kSlots; ++k) {
            SCOPED_TRACE("slot of skill " + std::to_string(k + 6));
            if (std::isfinite(buffer.slots[k])) {
                EXPECT_TRUE(std::isfinite(after[k])) << buffer.slots[k] << " became " << after[k];
                // A release takes from a slot and never adds; a slot that held points never
                // gives more than it held.
                EXPECT_LE(after[k], buffer.slots[k]) << "raised by a release";
                if (buffer.slots[k] >= 0.0f) {
                    EXPECT_GE(after[k], 0.0f) << buffer.slots[k] << " paid below zero";
                }
            }
            float lowered = buffer.slots[k];
            for (const Paid& p : paid) {
                if (p.first == k + 6) {
                    lowered = lowered - FromBits(p.second);
                }
            }
            EXPECT_EQ(Bits(after[k]), Bits(lowered)) << "lowered by other than what it paid";
        }

        // Each skill at most once, in ascending order, and never from an empty or unbounded slot.
        for (std::size_t i = 0; i < paid.size(); ++i) {
            const u32 skill = paid[i].first;
            if (skill < 6 || skill > 23) {
                ADD_FAILURE() << "paid skill index " << skill;
                return false;
            }
            if (i > 0) {
                EXPECT_LT(paid[i - 1].first, skill) << "paid out of order or twice";
            }
            const float slot = buffer.slots[skill - 6];
            EXPECT_TRUE(slot != 0.0f && std::isfinite(slot)) << "paid from a slot of " << slot;
        }

        // One factor for every slot: each payment is that factor times its slot, each slot
        // that factor can pay is paid, and a unit slot left unpaid means no slot of its sign is.
        const Factor f = FactorShown(buffer.slots, paid);
        const Image& slots = buffer.slots;
        for (u32 k = 0; k < kSlots; ++k) {
            SCOPED_TRACE("slot of skill " + std::to_string(k + 6) + " holding " + Show(slots[k]));
            const auto it = std::find_if(paid.begin(), paid.end(),
                                         [&](const Paid& p) { return p.first == k + 6; });
            const bool wasPaid = it != paid.end();
            const bool sameSignAsPaidUnit =
                (slots[k] > 0.0f && f.positivePaid) || (slots[k] < 0.0f && f.negativePaid);
            // The share in exact arithmetic: a product of two floats is exact in double.
            const double share = static_cast<double>(f.value) * static_cast<double>(slots[k]);
            if (wasPaid && f.known) {
                EXPECT_TRUE(WithinOneRounding(FromBits(it->second), share))
                    << "paid " << Show(FromBits(it->second)) << ", the share " << share
                    << " of factor " << Show(f.value);
            }
            if (!wasPaid && sameSignAsPaidUnit) {
                EXPECT_FALSE(ClearlyPayable(slots[k], share))
                    << "a slot whose share " << share << " lies well inside the float range "
                    << "left unpaid, factor " << Show(f.value);
            }
            if (wasPaid && slots[k] > 0.0f && HasUnit(slots, 1.0f)) {
                EXPECT_TRUE(f.positivePaid) << "a positive slot paid while 1.0 was not";
            }
            if (wasPaid && slots[k] < 0.0f && HasUnit(slots, -1.0f)) {
                EXPECT_TRUE(f.negativePaid) << "a negative slot paid while -1.0 was not";
            }
        }

        // With the flag clear, or no minimum sleep, the factor is 1.0 or the interrupted factor
        // whatever the arguments; with a minimum it never exceeds 1.0.
        const Settings& s = GetParam();
        if (f.known && (!s.flag || s.hours == 0)) {
            EXPECT_TRUE(f.value == 1.0f || f.value == s.interruptedFactor) << Show(f.value);
        }
        if (f.known) {
            EXPECT_LE(f.value, 1.0f);
        }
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

// Arguments of each type, against a buffer of 10.0 (skill index 6) and -4.0 (skill index 7),
// with what the release must pay written out: the conversions of a script argument to the float
// and the bool parameter, and the release factor they make.
struct LiteralCase {
    const char* name;
    const char* ini;
    ScriptValue days;
    ScriptValue interrupted;
    std::vector<Paid> paid;
    float slot6;
    float slot7;
};

constexpr const char* kOn12 = "bEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=12\r\n"
                              "fInteruptedPenaltyPercent=0.5\r\n";
constexpr const char* kOn0 = "bEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=0\r\n";
constexpr const char* kOffHalf = "fInteruptedPenaltyPercent=0.5\r\n";

const LiteralCase kLiterals[] = {
    {"int 1 slept of 12 hours",
     kOn12,
     RawScriptValue(3, 1),
     RawScriptValue(5, 0),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"float 0.25 slept",
     kOn12,
     RawScriptValue(4, 0x3E800000),
     RawScriptValue(5, 0),
     {{6, 0x40A00000}},
     5.0f,
     -4.0f},
    {"bool true slept",
     kOn12,
     RawScriptValue(5, 1),
     RawScriptValue(5, 0),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"another type slept",
     kOn12,
     RawScriptValue(7, 0x3F800000),
     RawScriptValue(5, 0),
     {},
     10.0f,
     -4.0f},
    {"none slept", kOn12, RawScriptValue(0, 0x3F800000), RawScriptValue(5, 0), {}, 10.0f, -4.0f},
    {"int -1 slept: factor -2",
     kOn12,
     RawScriptValue(3, 0xFFFFFFFF),
     RawScriptValue(5, 0),
     {{7, 0x41000000}},
     10.0f,
     -12.0f},
    {"int -1 with junk above slept",
     kOn12,
     RawScriptValue(3, 0xDEADBEEFFFFFFFFF),
     RawScriptValue(5, 0),
     {{7, 0x41000000}},
     10.0f,
     -12.0f},
    {"NaN slept",
     kOn12,
     RawScriptValue(4, 0x7FC00000),
     RawScriptValue(5, 0),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"0.25 slept, interrupted",
     kOn12,
     RawScriptValue(4, 0x3E800000),
     RawScriptValue(5, 1),
     {{6, 0x40200000}},
     7.5f,
     -4.0f},
    {"no minimum, 3.0 slept",
     kOn0,
     RawScriptValue(4, 0x40400000),
     RawScriptValue(5, 0),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"no minimum, nothing slept",
     kOn0,
     RawScriptValue(4, 0),
     RawScriptValue(5, 0),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"no minimum, -1.0 slept",
     kOn0,
     RawScriptValue(4, 0xBF800000),
     RawScriptValue(5, 0),
     {},
     10.0f,
     -4.0f},
    {"interrupted int 2",
     kOffHalf,
     RawScriptValue(4, 0),
     RawScriptValue(3, 2),
     {{6, 0x40A00000}},
     5.0f,
     -4.0f},
    {"interrupted int 0",
     kOffHalf,
     RawScriptValue(4, 0),
     RawScriptValue(3, 0),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"interrupted float -0.0",
     kOffHalf,
     RawScriptValue(4, 0),
     RawScriptValue(4, 0x80000000),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"interrupted float NaN",
     kOffHalf,
     RawScriptValue(4, 0),
     RawScriptValue(4, 0x7FC00000),
     {{6, 0x40A00000}},
     5.0f,
     -4.0f},
    {"interrupted float 0.25",
     kOffHalf,
     RawScriptValue(4, 0),
     RawScriptValue(4, 0x3E800000),
     {{6, 0x40A00000}},
     5.0f,
     -4.0f},
    {"interrupted none",
     kOffHalf,
     RawScriptValue(4, 0),
     RawScriptValue(0, 1),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
    {"interrupted of another type",
     kOffHalf,
     RawScriptValue(4, 0),
     RawScriptValue(2, 1),
     {{6, 0x41200000}},
     0.0f,
     -4.0f},
};

class HostileScriptLiteralTest : public PluginTest {};

TEST_F(HostileScriptLiteralTest, each_argument_type_converts_and_releases_as_written) {
    for (const LiteralCase& c : kLiterals) {
        SCOPED_TRACE(c.name);
        WriteIni(std::string("[General]\r\n") + c.ini);
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        RestoreBuffer(Buffer{10.0f, -4.0f});
        EXPECT_TRUE(host.CallNative("Norvale", "FlushBufferedExperience", {c.days, c.interrupted}));
        std::vector<Paid> paid;
        for (const SkillGain& g : host.Gains()) {
            paid.emplace_back(g.skillIndex, Bits(g.points));
        }
        EXPECT_EQ(paid, c.paid) << "skill index and bits of each gain";
        const Buffer after = SavedBuffer();
        EXPECT_EQ(Show(after[0]), Show(c.slot6));
        EXPECT_EQ(Show(after[1]), Show(c.slot7));
        host.UnloadPlugin();
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, HostileScriptTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Settings>& info) {
                             return std::string(info.param.name);
                         });

// ---- hand-made quest scripts calling the plugin through the game's world

namespace fs = std::filesystem;

// Smithing: skill index 10, the fifth slot of the held-back experience.
constexpr u32 kSmithing = 10;
constexpr std::size_t kSmithingSlot = 4;

struct ScriptCase {
    const char* name;
    const char* folder;               // of tests/scripts, compiled beside the tests
    std::vector<const char*> classes; // installed over the mod's own
    double released;                  // of 14 points held back
    std::vector<std::string> lines;   // in the world's transcript, in this order
};

class WorldScriptTest : public PluginTest, public norvale_test::WorldTranscript {
  protected:
    // The mod installed as a player installs it, then the case's classes over its own, and the
    // game started with Norvale.esp enabled: a new game, its quest started.
    void Install(const ScriptCase& c) {
        std::error_code failed;
        fs::remove_all("Data/Scripts", failed);
        fs::create_directories("Data", failed);
        fs::copy(substitute::BesideThisProgram("mod"), "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
        ASSERT_FALSE(failed) << failed.message();
        for (const char* cls : c.classes) {
            const std::string from = substitute::BesideThisProgram("test-scripts") + "\\" +
                                     c.folder + "\\" + cls + ".pex";
            fs::copy_file(from, std::string("Data/Scripts/") + cls + ".pex",
                          fs::copy_options::overwrite_existing, failed);
            ASSERT_FALSE(failed) << from << ": " << failed.message();
        }
        transcript.clear();
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        ASSERT_NO_FATAL_FAILURE(OpenWorld(host));
        world->NewGame();
    }
};

TEST_F(WorldScriptTest, a_native_binds_only_as_declared_and_gets_its_arguments_as_declared) {
    // Half a day slept of a day needed: a bound call gives back half of what is held.
    WriteIni("[General]\r\nfPercentRequiresSleep=1.0\r\nbEnableSleepTimeRequirement=1\r\n"
             "iMinHoursSleepNeeded=24\r\nfInteruptedPenaltyPercent=1.0\r\n");
    const ScriptCase cases[] = {
        {"a String \"0.5\" given for daysSlept reaches the plugin as the Float 0.5",
         "text",
         {"NorvaleSleep"},
         7.0,
         {"native call: Norvale.FlushBufferedExperience(0.5, false)"}},
        {"the plugin's native declared without Global in the quest's own script",
         "own",
         {"NorvaleSleep"},
         0.0,
         {"script log: Unbound native function NorvaleSleep.FlushBufferedExperience called (no "
          "plugin registered it); it returns none"}},
        {"Norvale's FlushBufferedExperience declared without Global, called on the quest "
         "script that extends Norvale",
         "member",
         {"Norvale", "NorvaleSleep"},
         0.0,
         {"script log: Unbound native function Norvale.FlushBufferedExperience called (it is "
          "declared without Global, and the registered function is global); it returns none"}},
        {"FlushBufferedExperience declared with a Float result, registered with none",
         "floatresult",
         {"Norvale"},
         0.0,
         {"script log: Unbound native function Norvale.FlushBufferedExperience called (its "
          "compiled result (Float) is not the registered (None)); it returns none"}},
        {"the none result of an unbound native held as 0.0 by the script, which goes on",
         "unbound",
         {"Norvale", "NorvaleSleep"},
         7.0,
         {"script log: Unbound native function Norvale.HeldBack called (no plugin registered "
          "it); it returns none",
          "notification: \"Norvale.HeldBack() gave none, held as 0.0\"",
          "native call: Norvale.FlushBufferedExperience(0.5, false)"}},
        {"a message of two lines is one line of the transcript, its line feed quoted",
         "twolines",
         {"NorvaleSleep"},
         7.0,
         {"notification: \"two\\x0Alines\"",
          "native call: Norvale.FlushBufferedExperience(0.5, false)"}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Install(c));
        Buffer held{};
        held[kSmithingSlot] = 14.0f;
        RestoreBuffer(held);
        world->Sleep(8.0f, false, 8.0f);

        double released = 0.0;
        for (const SkillGain& g : host.Gains()) {
            EXPECT_EQ(g.skillIndex, kSmithing);
            released += static_cast<double>(g.points);
        }
        EXPECT_NEAR(released, c.released, 0.005) << Transcript();
        EXPECT_NEAR(SavedBuffer()[kSmithingSlot], 14.0 - c.released, 0.005) << Transcript();
        auto from = transcript.begin();
        for (const std::string& line : c.lines) {
            from = std::find(from, transcript.end(), line);
            EXPECT_TRUE(from != transcript.end()) << "no line, or out of order: " << line << "\n"
                                                  << Transcript();
        }
        for (const std::string& line : transcript) {
            EXPECT_EQ(line.find("error"), std::string::npos) << Transcript();
        }
        world.reset();
        host.UnloadPlugin();
    }
}

} // namespace
} // namespace norvale_test
