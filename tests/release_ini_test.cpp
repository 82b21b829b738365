// The settings file shipped in the release archive: with it the plugin plays exactly as with no
// file at all, and each of its four keys is one the plugin really reads.
#include "support/fixture.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvale_test {
namespace {

// The shipped text with the value of one "key=value" line replaced, or nothing if the file has
// no such line at the start of a line.
std::optional<std::string> WithValue(const std::string& ini, const std::string& key,
                                     const std::string& value) {
    const std::size_t at = ini.find("\n" + key + "=");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t start = at + 1 + key.size() + 1;
    const std::size_t end = ini.find_first_of("\r\n", start);
    return ini.substr(0, start) + value + ini.substr(end);
}

// One evening and two nights of play; every call of the game's AdvanceSkill that follows,
// written as "skill:points" with enough digits to tell any two floats apart.
std::string Play(substitute::Substitute& host) {
    norvale::Actor* player = host.Player();
    host.GainSkill(player, 10, 8.0f);
    host.Flush(3.5f / 24.0f, false); // half of seven hours
    host.GainSkill(player, 12, 8.0f);
    host.Flush(7.0f / 24.0f, true); // seven hours, woken
    std::string out;
    for (const substitute::SkillGain& g : host.Gains()) {
        char item[48];
        std::snprintf(item, sizeof item, "%s%u:%.9g", out.empty() ? "" : " ", g.skillIndex,
                      static_cast<double>(g.points));
        out += item;
    }
    return out;
}

struct IniCase {
    const char* name;
    std::optional<std::string> ini; // nothing: no settings file at all
    const char* expected;
};

// Built-in defaults: nothing reaches a skill at once (share 1.0); with the flag clear every
// sleep pays in full, interrupted or not (factor 1.0); with it set, half of the minimum of 7
// hours pays half, and a full night pays the rest.
constexpr const char* kDefaultPlay = "10:0 10:8 12:0 12:8";
constexpr const char* kDefaultPlayWithFlag = "10:0 10:4 12:0 10:4 12:8";

class ShippedIniTest : public PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        shipped_ = ReadWhole(NORVALE_RELEASE_INI);
        ASSERT_FALSE(shipped_.empty()) << "cannot read " << NORVALE_RELEASE_INI;
    }

    std::string Edited(std::initializer_list<std::pair<const char*, const char*>> edits) {
        std::string text = shipped_;
        for (const auto& [key, value] : edits) {
            const std::optional<std::string> edited = WithValue(text, key, value);
            EXPECT_TRUE(edited.has_value()) << "no line \"" << key << "=\" in the shipped file";
            text = edited.value_or(text);
        }
        return text;
    }

    void Run(const std::vector<IniCase>& cases) {
        for (const IniCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::filesystem::remove_all("Data");
            if (c.ini) {
                WriteIni(*c.ini);
            }
            StartPlaying();
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_EQ(c.expected, Play(host));
            host.UnloadPlugin();
        }
    }

    std::string shipped_;
};

TEST_F(ShippedIniTest, the_shipped_settings_play_exactly_like_the_built_in_defaults) {
    Run({
        {"no settings file", std::nullopt, kDefaultPlay},
        {"the shipped file", shipped_, kDefaultPlay},
        // The minimum sleep only shows with the flag set: the shipped file with the flag set
        // against a file that sets the flag alone.
        {"a file with only the flag set", "[General]\r\nbEnableSleepTimeRequirement=1\r\n",
         kDefaultPlayWithFlag},
        {"the shipped file with the flag set", Edited({{"bEnableSleepTimeRequirement", "1"}}),
         kDefaultPlayWithFlag},
    });
}

// The flag's own row is the last one of the test above.
TEST_F(ShippedIniTest, each_key_of_the_shipped_settings_reaches_the_plugin) {
    Run({
        // 3.5 of 14 hours pays a quarter, 7 of 14 half of what is left and half of the new.
        {"iMinHoursSleepNeeded=14",
         Edited({{"bEnableSleepTimeRequirement", "1"}, {"iMinHoursSleepNeeded", "14"}}),
         "10:0 10:2 12:0 10:3 12:4"},
        {"fPercentRequiresSleep=0.25", Edited({{"fPercentRequiresSleep", "0.25"}}),
         "10:6 10:2 12:6 12:2"},
        {"fInteruptedPenaltyPercent=0.5", Edited({{"fInteruptedPenaltyPercent", "0.5"}}),
         "10:0 10:8 12:0 12:4"},
    });
}

} // namespace
} // namespace norvale_test
