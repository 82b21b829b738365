// The release through FlushBufferedExperience: which slots pay, in which order, how much, and
// what stays behind; and the slots it must leave alone (no interception, no player, infinity).
#include "support/fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::Record;
using substitute::SkillGain;

constexpr u32 kRecordType = 0x44415441; // "DATA"
constexpr float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Held-back points by skill index; every other slot is +0.0.
using Slots = std::vector<std::pair<u32, float>>;
using Image = std::array<float, 18>;

Image MakeImage(const Slots& slots) {
    Image image{};
    for (const auto& [skill, points] : slots) {
        image.at(skill - 6) = points;
    }
    return image;
}

std::string Show(float f) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%08X (%.9g)", static_cast<unsigned>(Bits(f)),
                  static_cast<double>(f));
    return text;
}

std::string Show(const Image& image) {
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
    // Restores a held-back buffer as a loaded save does.
    void Restore(const Image& image) {
        std::vector<unsigned char> data(sizeof image);
        std::memcpy(data.data(), image.data(), sizeof image);
        host.LoadRecords({Record{kRecordType, 1, data}});
        host.ClearGains();
    }

    Image Saved() {
        Image image{};
        host.SaveGame("release.skse");
        const std::vector<Record> records = host.SavedRecords();
        if (records.size() != 1 || records[0].data.size() != sizeof image) {
            ADD_FAILURE() << "the save wrote " << records.size() << " records";
            return image;
        }
        std::memcpy(image.data(), records[0].data.data(), sizeof image);
        return image;
    }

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
        Restore(MakeImage(c.before));
        host.ClearCalls();
        ASSERT_TRUE(host.Flush(0.0f, c.interrupted));
        ExpectGains(Paid(c.paid));
        EXPECT_EQ(Show(Saved()), Show(MakeImage(c.after)));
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
    const long endLines = static_cast<long>(LogLines().size());
    host.Flush(0.0f, false);
    ExpectGains(Paid({{6, 10.0f}, {20, 3.0f}}));
    EXPECT_EQ(Show(Saved()), Show(Image{}));

    host.ClearGains();
    host.Flush(0.0f, false);
    ExpectGains({});
    // Paid straight to the game's entry: the interception wrote no line of its own meanwhile.
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin() + endLines, lines.end(), "AdvanceSkill_Hooked end"), 0);
}

// A save made with the plugin's game plugin may be loaded without it: the interception is not
// installed, so there is no saved AdvanceSkill to pay through.
TEST_F(ReleaseTest, without_the_interception_a_restored_buffer_is_kept_whole) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying({"Other.esp"}));
    const Image held = MakeImage({{6, kInfinity}, {7, 5.0f}, {23, 2.5f}});
    Restore(held);
    ASSERT_TRUE(host.Flush(0.0f, false));
    ASSERT_TRUE(host.Flush(0.0f, true));
    ExpectGains({});
    EXPECT_EQ(Show(Saved()), Show(held));
}

TEST_F(ReleaseTest, while_there_is_no_player_nothing_is_paid_and_the_slots_wait) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const Image held = MakeImage({{6, 10.0f}, {20, 3.0f}});
    Restore(held);
    host.SetPlayerPresent(false);
    ASSERT_TRUE(host.Flush(0.0f, false));
    ExpectGains({});
    EXPECT_EQ(Show(Saved()), Show(held));

    host.SetPlayerPresent(true);
    ASSERT_TRUE(host.Flush(0.0f, false));
    ExpectGains(Paid({{6, 10.0f}, {20, 3.0f}}));
    EXPECT_EQ(Show(Saved()), Show(Image{}));
}

} // namespace
} // namespace norvale_test
