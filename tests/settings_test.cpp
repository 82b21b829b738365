// The four settings values as the real profile reads deliver them, observed through what the
// plugin then does: a gain's split shows the sleep share, flushes show the other three.
#include "support/fixture.h"

#include <filesystem>
#include <string>

namespace norvale_test {
namespace {

using substitute::SkillGain;

struct SettingsCase {
    const char* name;
    const char* ini; // null: no settings file at all
    // What the plugin then does with 8.0 points: what a gain passes on and holds back, what a
    // long interrupted sleep releases, and what a sleep of an eighth of a day releases.
    float passed;
    float held;
    float interruptedPaid;
    float shortPaid;
};

#define GENERAL "[General]\r\n"

const SettingsCase kCases[] = {
    {"no file", nullptr, 0.0f, 8.0f, 8.0f, 8.0f},
    {"empty file", "", 0.0f, 8.0f, 8.0f, 8.0f},

    // With the flag set and the default minimum of 7 hours, an eighth of a day releases 3/7 of the
    // slot: 8 x 0.125 / (7/24) = 3.4285715 (0x405B6DB7).
    {"flag 0", GENERAL "bEnableSleepTimeRequirement=0\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"flag 1", GENERAL "bEnableSleepTimeRequirement=1\r\n", 0.0f, 8.0f, 8.0f, FromBits(0x405B6DB7)},
    {"flag 2", GENERAL "bEnableSleepTimeRequirement=2\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"flag 3", GENERAL "bEnableSleepTimeRequirement=3\r\n", 0.0f, 8.0f, 8.0f, FromBits(0x405B6DB7)},
    {"flag 4", GENERAL "bEnableSleepTimeRequirement=4\r\n", 0.0f, 8.0f, 8.0f, 8.0f},

    // The minimum sleep only shows while the flag is set.
    {"hours 12", GENERAL "bEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=12\r\n", 0.0f, 8.0f,
     8.0f, 2.0f},
    {"hours -12", GENERAL "bEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=-12\r\n", 0.0f,
     8.0f, 8.0f, 2.0f},
    {"hours 0", GENERAL "bEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=0\r\n", 0.0f, 8.0f,
     8.0f, 8.0f},
    {"hours 7 by default", GENERAL "bEnableSleepTimeRequirement=1\r\n", 0.0f, 8.0f, 8.0f,
     FromBits(0x405B6DB7)},

    {"share 0.25", GENERAL "fPercentRequiresSleep=0.25\r\n", 6.0f, 2.0f, 8.0f, 8.0f},
    {"share -0.25", GENERAL "fPercentRequiresSleep=-0.25\r\n", 6.0f, 2.0f, 8.0f, 8.0f},
    {"share 50", GENERAL "fPercentRequiresSleep=50\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"share 1e40", GENERAL "fPercentRequiresSleep=1e40\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"share nan", GENERAL "fPercentRequiresSleep=nan\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"share abc", GENERAL "fPercentRequiresSleep=abc\r\n", 8.0f, 0.0f, 8.0f, 8.0f},
    {"share 0.75abc", GENERAL "fPercentRequiresSleep=0.75abc\r\n", 2.0f, 6.0f, 8.0f, 8.0f},
    // 0.1 is 0x3DCCCCCD as a float: 0.8000000119 (0x3F4CCCCD) held, 7.1999998 (0x40E66666)
    // passed; 0.1234567890123 likewise holds 0x3F7CD6EA and passes 0x40E06523.
    {"share 0.1 inexact", GENERAL "fPercentRequiresSleep=0.1\r\n", FromBits(0x40E66666),
     FromBits(0x3F4CCCCD), 8.0f, 8.0f},
    // Only the first 15 characters count: the cut drops the 9, and the exponent.
    {"share cut to 0", GENERAL "fPercentRequiresSleep=0.00000000000009\r\n", 8.0f, 0.0f, 8.0f,
     8.0f},
    {"share cut before exponent", GENERAL "fPercentRequiresSleep=0.2500000000000e5\r\n", 6.0f, 2.0f,
     8.0f, 8.0f},
    {"share long digits", GENERAL "fPercentRequiresSleep=0.1234567890123456789\r\n",
     FromBits(0x40E06523), FromBits(0x3F7CD6EA), 8.0f, 8.0f},
    // Exactly 15 characters, the last one deciding: a buffer one short would keep
    // "0000000000000." and give 0.0.
    {"share of 15 characters", GENERAL "fPercentRequiresSleep=0000000000000.5\r\n", 4.0f, 4.0f,
     8.0f, 8.0f},

    {"factor 0.25", GENERAL "fInteruptedPenaltyPercent=0.25\r\n", 0.0f, 8.0f, 2.0f, 8.0f},
    {"factor -0.25", GENERAL "fInteruptedPenaltyPercent=-0.25\r\n", 0.0f, 8.0f, 2.0f, 8.0f},
    {"factor 50", GENERAL "fInteruptedPenaltyPercent=50\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"factor 1e40", GENERAL "fInteruptedPenaltyPercent=1e40\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"factor nan", GENERAL "fInteruptedPenaltyPercent=nan\r\n", 0.0f, 8.0f, 8.0f, 8.0f},
    {"factor abc", GENERAL "fInteruptedPenaltyPercent=abc\r\n", 0.0f, 8.0f, 0.0f, 8.0f},
    {"factor 0.75abc", GENERAL "fInteruptedPenaltyPercent=0.75abc\r\n", 0.0f, 8.0f, 6.0f, 8.0f},
    {"factor 0.1 inexact", GENERAL "fInteruptedPenaltyPercent=0.1\r\n", 0.0f, 8.0f,
     FromBits(0x3F4CCCCD), 8.0f},
    {"factor cut to 0", GENERAL "fInteruptedPenaltyPercent=0.00000000000009\r\n", 0.0f, 8.0f, 0.0f,
     8.0f},
    {"factor cut before exponent", GENERAL "fInteruptedPenaltyPercent=0.2500000000000e5\r\n", 0.0f,
     8.0f, 2.0f, 8.0f},
    {"factor long digits", GENERAL "fInteruptedPenaltyPercent=0.1234567890123456789\r\n", 0.0f,
     8.0f, FromBits(0x3F7CD6EA), 8.0f},
    {"factor of 15 characters", GENERAL "fInteruptedPenaltyPercent=0000000000000.5\r\n", 0.0f, 8.0f,
     4.0f, 8.0f},

    {"all four keys",
     GENERAL "bEnableSleepTimeRequirement=3\r\niMinHoursSleepNeeded=6\r\n"
             "fPercentRequiresSleep=0.5\r\nfInteruptedPenaltyPercent=0.125\r\n",
     4.0f, 4.0f, 1.0f, 4.0f},
    // One text buffer serves both reads: a short second value must not keep the first's tail.
    {"long share, short factor",
     GENERAL "fPercentRequiresSleep=0.1234567890123456789\r\nfInteruptedPenaltyPercent=0.5\r\n",
     FromBits(0x40E06523), FromBits(0x3F7CD6EA), 4.0f, 8.0f},
};

#undef GENERAL

class SettingsTest : public PluginTest {
  protected:
    void Begin(const SettingsCase& c) {
        std::filesystem::remove("Data/SKSE/Plugins/Norvale.ini");
        if (c.ini != nullptr) {
            WriteIni(c.ini);
        }
        StartPlaying();
    }

    // Puts `points` into the slot of skill index 6 through a co-save load.
    void HoldBack(float points) { RestoreBuffer(Buffer{points}); }

    float SavedSlot(norvale::u32 skillIndex) { return SavedBuffer().at(skillIndex - 6); }

    // What the game received from one flush: the points paid into skill index 6, if any.
    void ExpectPaid(const char* what, float expected) {
        SCOPED_TRACE(what);
        const std::vector<SkillGain> gains = host.Gains();
        if (!(expected > 0.0f)) {
            EXPECT_TRUE(gains.empty()) << "nothing should be paid, but " << gains.size()
                                       << " calls were made, first " << Show(gains[0].points);
            return;
        }
        ASSERT_EQ(gains.size(), 1u);
        EXPECT_EQ(gains[0].skillIndex, 6u);
        EXPECT_EQ(Show(gains[0].points), Show(expected));
    }
};

TEST_F(SettingsTest, each_settings_file_gives_its_four_values) {
    for (const SettingsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Begin(c));

        // Sleep share: 8.0 points split into share x 8 held back and (1 - share) x 8 passed on.
        host.ClearGains();
        host.GainSkill(host.Player(), 10, 8.0f);
        const std::vector<SkillGain> gains = host.Gains();
        ASSERT_EQ(gains.size(), 1u);
        EXPECT_EQ(Show(gains[0].points), Show(c.passed)) << "passed on";
        EXPECT_EQ(Show(SavedSlot(10)), Show(c.held)) << "held back";

        // Interrupted factor: a long interrupted sleep releases factor x slot.
        HoldBack(8.0f);
        host.Flush(100.0f, true);
        ExpectPaid("interrupted flush", c.interruptedPaid);

        // Enable flag and minimum sleep: an eighth of a day against the minimum, or everything.
        HoldBack(8.0f);
        host.Flush(0.125f, false);
        ExpectPaid("short flush", c.shortPaid);

        host.UnloadPlugin();
    }
}

} // namespace
} // namespace norvale_test
