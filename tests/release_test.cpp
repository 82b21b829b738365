// The release through FlushBufferedExperience: which slots pay, in which order, how much, and
// what stays behind; and the slots it must leave alone (no interception, no player, infinity).
#include "support/fixture.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::SkillGain;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Held-back points by skill index; every other slot is +0.0.
using Slots = std::vector<std::pair<u32, float>>;

Buffer MakeBuffer(const Slots& slots) {
    Buffer buffer{};
    for (const auto& [skill, points] : slots) {
        buffer.at(skill - 6) = points;
    }
    return buffer;
}

// Show(float) is the shared one; this file adds a buffer and a list of gains.
using norvale_test::Show;

std::string Show(const Buffer& image) {
    std::string out;
    for (u32 k = 0; k < image.size(); ++k) {
        if (Bits(image[k]) != 0) {
            out += " [" + std::to_string(k + 6) + "]=" + Show(image[k]);
        }
    }
    return out.empty() ? " all +0.0" : out;
}

std::string Show(const std::vector<SkillGain>& gains) {
    std::string out;
    for (const SkillGain& g : gains) {
        char args[48];
        std::snprintf(args, sizeof args, " %u %u", static_cast<unsigned>(g.arg4),
                      static_cast<unsigned>(g.arg5));
        out += " (" + std::to_string(g.skillIndex) + ", " + Show(g.points) + args + ")";
    }
    return out.empty() ? " none" : out;
}

class ReleaseTest : public PluginTest {
  protected:
    Buffer Saved() { return SavedBuffer(); }

    // The calls a release should have made: each to the player with 0 and 0 after the points.
    std::vector<SkillGain> Paid(const Slots& paid) {
        std::vector<SkillGain> gains;
        for (const auto& [skill, points] : paid) {
            gains.push_back(SkillGain{host.Player(), skill, points, 0, 0});
        }
        return gains;
    }

    void ExpectGains(const std::vector<SkillGain>& expected) {
        const std::vector<SkillGain> actual = host.Gains();
        EXPECT_EQ(Show(actual), Show(expected));
        for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].actor, expected[i].actor) << "call " << i;
        }
    }
};

struct ReleaseCase {
    const char* name;
    const char* factorText; // fInteruptedPenaltyPercent; null: no settings file
    bool interrupted;
    Slots before;
    Slots paid;
    Slots after;
};

const ReleaseCase kCases[] = {
    {"factor 1 pays every slot in skill order",
     nullptr,
     false,
     {{20, 3.0f}, {6, 10.0f}},
     {{6, 10.0f}, {20, 3.0f}},
     {}},
    {"factor 0.5 pays half and keeps half", "0.5", true, {{6, 10.0f}}, {{6, 5.0f}}, {{6, 5.0f}}},
    // The slot is lowered by what was paid, 3 - 0.7 x 3, not multiplied by 1 - 0.7.
    {"factor 0.7 lowers by the amount paid",
     "0.7",
     true,
     {{9, 3.0f}},
     {{9, 0.7f * 3.0f}},
     {{9, 3.0f - 0.7f * 3.0f}}},
    {"the first and the last skill",
     nullptr,
     false,
     {{6, 0.5f}, {23, 0.25f}},
     {{6, 0.5f}, {23, 0.25f}},
     {}},
    {"a negative slot is never paid",
     nullptr,
     false,
     {{8, -4.0f}, {9, 1.0f}},
     {{9, 1.0f}},
     {{8, -4.0f}}},
    {"zero slots are never paid", nullptr, false, {{8, -0.0f}, {9, 0.0f}}, {}, {{8, -0.0f}}},
    {"an infinite slot is not paid and stays",
     nullptr,
     false,
     {{6, kInfinity}, {7, 2.0f}},
     {{7, 2.0f}},
     {{6, kInfinity}}},
    {"a NaN slot is not paid and stays",
     nullptr,
     false,
     {{10, kNaN}, {11, 2.0f}},
     {{11, 2.0f}},
     {{10, kNaN}}},
    {"factor 0 pays nothing",
     "0.0",
     true,
     {{6, 10.0f}, {7, kInfinity}},
     {},
     {{6, 10.0f}, {7, kInfinity}}},
};

TEST_F(ReleaseTest, a_flush_pays_each_slot_as_its_case_says) {
    for (const ReleaseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("Data/SKSE/Plugins/Norvale.ini");
        if (c.factorText != nullptr) {
            WriteIni(std::string("[General]\r\nfInteruptedPenaltyPercent=") + c.factorText +
                     "\r\n");
        }
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        RestoreBuffer(MakeBuffer(c.before));
        host.ClearCalls();
        ASSERT_TRUE(host.Flush(0.0f, c.interrupted));
        ExpectGains(Paid(c.paid));
        EXPECT_EQ(Show(Saved()), Show(MakeBuffer(c.after)));
        // Paid straight to the game's entry: nothing went through the interception again.
        EXPECT_TRUE(host.Calls("IsMenuOpen").empty());
        host.UnloadPlugin();
    }
}

TEST_F(ReleaseTest, held_back_gains_are_paid_once_and_a_second_flush_pays_nothing) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.GainSkill(host.Player(), 20, 3.0f);
    host.GainSkill(host.Player(), 6, 10.0f);
    host.ClearGains();
    const std::size_t endLines = LogLines().size();
    host.Flush(0.0f, false);
    ExpectGains(Paid({{6, 10.0f}, {20, 3.0f}}));
    EXPECT_EQ(Show(Saved()), Show(Buffer{}));

    host.ClearGains();
    host.Flush(0.0f, false);
    ExpectGains({});
    // Paid straight to the game's entry: the interception wrote no line of its own meanwhile.
    EXPECT_EQ(Count(LogLinesSince(endLines), "AdvanceSkill_Hooked end"), 0);
}

// A save made with the plugin's game plugin may be loaded without it: the interception is not
// installed, so there is no saved AdvanceSkill to pay through.
TEST_F(ReleaseTest, without_the_interception_a_restored_buffer_is_kept_whole) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying({"Other.esp"}));
    const Buffer held = MakeBuffer({{6, kInfinity}, {7, 5.0f}, {23, 2.5f}});
    RestoreBuffer(held);
    ASSERT_TRUE(host.Flush(0.0f, false));
    ASSERT_TRUE(host.Flush(0.0f, true));
    ExpectGains({});
    EXPECT_EQ(Show(Saved()), Show(held));
}

TEST_F(ReleaseTest, while_there_is_no_player_nothing_is_paid_and_the_slots_wait) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const Buffer held = MakeBuffer({{6, 10.0f}, {20, 3.0f}});
    RestoreBuffer(held);
    host.SetPlayerPresent(false);
    ASSERT_TRUE(host.Flush(0.0f, false));
    ExpectGains({});
    EXPECT_EQ(Show(Saved()), Show(held));

    host.SetPlayerPresent(true);
    ASSERT_TRUE(host.Flush(0.0f, false));
    ExpectGains(Paid({{6, 10.0f}, {20, 3.0f}}));
    EXPECT_EQ(Show(Saved()), Show(Buffer{}));
}

// A slot that a damaged save left non-finite is never paid, and it swallows no later gain: each
// gain of its skill reaches the game whole, and the other skills hold back and release as ever.
TEST_F(ReleaseTest, gains_into_a_skill_whose_slot_is_not_finite_still_reach_the_game) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const Buffer held = MakeBuffer({{6, kInfinity}, {10, kNaN}, {11, -kInfinity}});
    RestoreBuffer(held);
    host.GainSkill(host.Player(), 6, 40.0f);
    host.GainSkill(host.Player(), 10, 7.5f);
    host.GainSkill(host.Player(), 11, -2.0f);
    host.GainSkill(host.Player(), 12, 5.0f);
    ExpectGains(Paid({{6, 40.0f}, {10, 7.5f}, {11, -2.0f}, {12, 0.0f}}));

    host.ClearGains();
    ASSERT_TRUE(host.Flush(0.0f, false));
    ExpectGains(Paid({{12, 5.0f}}));
    EXPECT_EQ(Show(Saved()), Show(held)) << "the non-finite slots kept bit for bit";
}

// Once held back, skills 10 and 11 lost every later gain to a non-finite slot: after two full
// sleeps they had received nothing, while skill 12 had its 100 points.
TEST_F(ReleaseTest, a_gain_no_slot_can_hold_goes_to_the_game_and_later_gains_are_still_released) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying()); // share 1.0: every held-back gain passes 0.0
    host.GainSkill(host.Player(), 10, kNaN);
    host.GainSkill(host.Player(), 11, 3e38f);
    host.GainSkill(host.Player(), 11, 3e38f);
    host.GainSkill(host.Player(), 10, 100.0f);
    host.GainSkill(host.Player(), 11, 100.0f);
    host.GainSkill(host.Player(), 12, 100.0f);
    // The NaN and the second 3e38 cannot be held (3e38 + 3e38 overflows): they reach the game at
    // once. The 100 points into 3e38 round away, as any small gain into a huge slot does.
    ExpectGains(Paid({{10, kNaN}, {11, 0.0f}, {11, 3e38f}, {10, 0.0f}, {11, 0.0f}, {12, 0.0f}}));

    host.ClearGains();
    ASSERT_TRUE(host.Flush(1.0f, false));
    ASSERT_TRUE(host.Flush(1.0f, false));
    ExpectGains(Paid({{10, 100.0f}, {11, 3e38f}, {12, 100.0f}}));
    EXPECT_EQ(Show(Saved()), Show(Buffer{}));
}

} // namespace
} // namespace norvale_test
