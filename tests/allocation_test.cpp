// After the first gain, which builds the interception's one-time values, nothing the plugin does
// per gain or per release may allocate: not on the game heap, and not through its own imports of
// the C runtime's and Windows' allocating functions.
#include "substitute/host/allocations.h"
#include "support/fixture.h"
#include "support/stdout_capture.h"

#include <string>

namespace norvale_test {
namespace {

using norvale::u32;

constexpr int kRounds = 300;
constexpr u32 kSkillIndices = 30; // 0 to 29: the 18 buffered ones and some on either side

class AllocationTest : public PluginTest {};

TEST_F(AllocationTest, after_the_first_gain_gains_and_releases_allocate_nothing) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordGains(false);
    host.SetRecordCalls(false); // the substitute's own records are not the plugin's
    host.GainSkill(host.Player(), kFirstSkill, 1.0f);

    const std::string counted = substitute::CountPluginAllocations(host);
    // The plugin's runtime allocates through these two; without them nothing could be counted.
    ASSERT_NE(counted.find("malloc"), std::string::npos) << "counted: " << counted;
    ASSERT_NE(counted.find("calloc"), std::string::npos) << "counted: " << counted;
    substitute::ResetPluginAllocations();
    const int gameHeapBefore = host.Allocations();
    const std::size_t linesBefore = LogLines().size();
    {
        // No assertion in here: a failure's message would go to the echo file.
        const StdoutCapture echo("echo.txt");
        norvale::ScriptValue total{};
        for (int round = 0; round < kRounds; ++round) {
            for (u32 skill = 0; skill < kSkillIndices; ++skill) {
                host.GainSkill(host.Player(), skill, 1.0f);
                host.GainSkill(host.OtherActor(), skill, 1.0f);
            }
            host.SetMenuOpen(round % 2 == 0 ? "Console" : "Console Native UI Menu", true);
            for (u32 skill = kFirstSkill; skill < kFirstSkill + kSlots; ++skill) {
                host.GainSkill(host.Player(), skill, 1.0f);
            }
            host.SetMenuOpen("Console", false);
            host.SetMenuOpen("Console Native UI Menu", false);
            host.Flush(0.5f, round % 3 == 0);
            // Scripts may ask for the total as often as they like.
            host.CallNative("Norvale", "GetBufferedExperience", {}, &total);
        }
    }
    const long pluginAllocations = substitute::PluginAllocations();
    const int gameHeapAllocations = host.Allocations() - gameHeapBefore;
    EXPECT_EQ(pluginAllocations, 0) << "through " << counted;
    EXPECT_EQ(gameHeapAllocations, 0);

    // The work was done: one line per gain, and with the default settings every point of every
    // gain has reached the game once the last release is over.
    const long long gains = kRounds * (2 * kSkillIndices + kSlots);
    EXPECT_EQ(Count(LogLinesSince(linesBefore), "AdvanceSkill_Hooked end"), gains);
    for (u32 skill = 0; skill < kSkillIndices; ++skill) {
        const bool buffered = skill >= kFirstSkill && skill < kFirstSkill + kSlots;
        const double expected = (buffered ? 3.0 : 2.0) * kRounds + (skill == kFirstSkill ? 1 : 0);
        EXPECT_EQ(host.GainedPoints(skill), expected) << "skill index " << skill;
    }
}

} // namespace
} // namespace norvale_test
