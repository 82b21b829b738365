// What norvale_inspect tells a player about a save, held against what the plugin then does with
// the same save: the buffer a load leaves, where later gains go, and what a sleep pays. The
// inspector and the plugin are each the real program, the built norvale_inspect.exe and the
// built Norvale.dll, on one co-save file.
#include "support/child.h"
#include "support/fixture.h"
#include "support/inspector.h"

#include <cctype>
#include <limits>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::Record;
using substitute::Section;
using substitute::SkillGain;

constexpr u32 kNorvale = 0x4E72766C; // "Nrvl"
constexpr u32 kOtherPlugin = 0x41414141;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Held-back points by skill index; every other slot is +0.0.
Buffer Slots(std::initializer_list<std::pair<u32, float>> points) {
    Buffer slots{};
    for (const auto& [skill, value] : points) {
        slots.at(skill - kFirstSkill) = value;
    }
    return slots;
}

// The first of Norvale's two sections: the later one replaces all of it, the 30 points of
// Speechcraft too.
const Buffer kEarlier = Slots({{6, 50.0f}, {8, 7.0f}, {17, 30.0f}});
// The later one: two payable slots, one owed, and three a damaged file left: +infinity,
// -infinity and a NaN with a payload of its own, which a load must keep bit for bit.
const Buffer kLater = Slots({{6, 2.0f},
                             {7, -12.5f},
                             {9, kInfinity},
                             {12, -kInfinity},
                             {15, FromBits(0x7FC01234u)},
                             {22, 4.0f}});

// Each of `expected` is a whole line of what the inspector printed, in this order.
void ExpectSaysInOrder(const Inspection& seen, const std::vector<std::string>& expected) {
    EXPECT_TRUE(SaysInOrder(seen.lines, expected)) << seen.output;
}

// Every slot compared by its bits: a NaN equals itself only so.
void ExpectSlots(const Buffer& actual, const Buffer& expected) {
    for (u32 k = 0; k < kSlots; ++k) {
        EXPECT_EQ(Show(actual[k]), Show(expected[k])) << "skill " << k + kFirstSkill;
    }
}

struct GainRow {
    const char* name;
    u32 skill;
    float points;
    float reachesGame; // what the game's AdvanceSkill receives at once
    float slotAfter;   // the skill's slot, as the next save writes it
};

struct PaidRow {
    u32 skill;
    float points;
};

class InspectorAgreementTest : public PluginTest {};

// The table the inspector prints for kLater, its spaces collapsed: what a player reads.
const std::vector<std::string> kLaterTable = {
    "6 One-handed (OneHanded) 2.00",
    "7 Two-handed (TwoHanded) -12.50 owed: later gains fill it first",
    "8 Archery (Marksman) 0.00",
    "9 Block infinite never paid: infinite",
    "12 Light Armor (LightArmor) -infinite never paid: infinite",
    "15 Sneak NaN never paid: not a number",
    "17 Speech (Speechcraft) 0.00",
    "22 Restoration 4.00",
    "all 18 6.00",
    "1 skill(s) are owed experience (below zero): the next gains into such a skill fill it "
    "before anything is held back; the total leaves them out",
    "3 slot(s) hold a value the plugin never pays (infinite or NaN): a fault of the file; the "
    "plugin sends every gain into such a skill straight to the game, and the total leaves them "
    "out",
};

TEST_F(InspectorAgreementTest, what_the_inspector_says_of_a_save_is_what_the_plugin_does_with_it) {
    WriteIni("[General]\r\nbEnableSleepTimeRequirement=0\r\nfPercentRequiresSleep=0.5\r\n");
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    ASSERT_TRUE(substitute::WriteCosaveFile(
        "shared.ess", {Section{kNorvale, {DataRecord(kEarlier)}},
                       Section{kOtherPlugin, {Record{0x41424344u, 1, {1, 2, 3}}}},
                       Section{kNorvale, {DataRecord(kLater)}}}));
    const std::string cosave = Directory() + "\\shared.skse";

    // What the player is told before loading the save.
    const Inspection seen = Inspect(Directory(), {cosave});
    EXPECT_EQ(seen.exitCode, 3u) << seen.output;
    const std::string data72 = "record 1: type 0x44415441 \"DATA\", version 1, 72 bytes: ";
    std::vector<std::string> report = {
        "2 sections carry Norvale's unique ID: two plugins share the ID. The host hands each to "
        "the plugin in turn, in file order, so a later record replaces an earlier one.",
        "Norvale's section 1 of 2: 1 record(s)",
        data72 + "the held-back experience, replaced by a later record",
        "Norvale's section 2 of 2: 1 record(s)",
        data72 + "the held-back experience",
    };
    report.insert(report.end(), kLaterTable.begin(), kLaterTable.end());
    ExpectSaysInOrder(seen, report);

    // What the plugin loads: each section in turn, the later one winning whole.
    const std::size_t linesBefore = LogLines().size();
    host.LoadGame("shared.ess");
    EXPECT_EQ(LogLinesSince(linesBefore),
              (std::vector<std::string>{"Serialization_Load begin", "read data",
                                        "Serialization_Load end", "Serialization_Load begin",
                                        "read data", "Serialization_Load end"}));
    ExpectSlots(SavedBuffer("after-load.ess"), kLater);

    // Gains into each kind of slot: never paid goes to the game whole, owed is filled first.
    const std::vector<GainRow> gains = {
        {"+infinity, never paid", 9, 8.0f, 8.0f, kInfinity},
        {"-infinity, never paid", 12, 8.0f, 8.0f, -kInfinity},
        {"NaN, never paid", 15, 8.0f, 8.0f, FromBits(0x7FC01234u)},
        {"owed: half the gain fills it", 7, 8.0f, 4.0f, -8.5f},
    };
    Buffer expected = kLater;
    for (const GainRow& row : gains) {
        SCOPED_TRACE(row.name);
        host.ClearGains();
        host.GainSkill(host.Player(), row.skill, row.points);
        const std::vector<SkillGain> reached = host.Gains();
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(reached[0].skillIndex, row.skill);
        EXPECT_EQ(Show(reached[0].points), Show(row.reachesGame));
        expected.at(row.skill - kFirstSkill) = row.slotAfter;
        ExpectSlots(SavedBuffer("after-gain.ess"), expected);
    }

    // A whole sleep pays the payable slots, and only them, in skill order.
    host.ClearGains();
    ASSERT_TRUE(host.Flush(1.0f, false));
    const std::vector<PaidRow> paid = {{6, 2.0f}, {22, 4.0f}};
    const std::vector<SkillGain> reached = host.Gains();
    ASSERT_EQ(reached.size(), paid.size());
    for (std::size_t i = 0; i < paid.size(); ++i) {
        SCOPED_TRACE("payment " + std::to_string(i + 1));
        EXPECT_EQ(reached[i].skillIndex, paid[i].skill);
        EXPECT_EQ(Show(reached[i].points), Show(paid[i].points));
    }
    expected.at(6 - kFirstSkill) = 0.0f;
    expected.at(22 - kFirstSkill) = 0.0f;
    ExpectSlots(SavedBuffer("after-sleep.ess"), expected);

    // The save after the sleep, as the inspector reads it: what is still owed, and the faults.
    const Inspection after = Inspect(Directory(), {Directory() + "\\after-sleep.skse"});
    EXPECT_EQ(after.exitCode, 3u) << after.output;
    ExpectSaysInOrder(after, {"Norvale's section: 1 record(s)", data72 + "the held-back experience",
                              "6 One-handed (OneHanded) 0.00",
                              "7 Two-handed (TwoHanded) -8.50 owed: later gains fill it first",
                              "9 Block infinite never paid: infinite",
                              "12 Light Armor (LightArmor) -infinite never paid: infinite",
                              "15 Sneak NaN never paid: not a number", "22 Restoration 0.00",
                              "all 18 0.00"});
}

} // namespace
} // namespace norvale_test
