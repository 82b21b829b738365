// Missing pieces: game objects that are not there when a gain or a release arrives, a menu
// manager that is not there yet when data is loaded, and a hundred loads and unloads of the
// module. The plugin must never crash and must lose no held-back point. Absent host interfaces
// are the query's tests, rejected registrations the load's, a heap with no memory the script
// functions', and failed or repeated installs the install's.
#include "support/fixture.h"
#include "support/process.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace norvale_test {
namespace {

using norvale::u32;

// The lines for a failure message, one a line.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  \"" + line + "\"";
    }
    return text;
}

class MissingPiecesTest : public PluginTest {
  protected:
    // Half of each qualifying gain held back: a gain of 2.0 passes 1.0 at once.
    void SetUp() override {
        PluginTest::SetUp();
        WriteIni("[General]\r\nfPercentRequiresSleep=0.5\r\n");
    }

    Buffer Saved() { return SavedBuffer(); }

    double Paid() {
        double sum = 0.0;
        for (u32 i = 0; i < 64; ++i) {
            sum += host.GainedPoints(i);
        }
        return sum;
    }

    void SetPieces(bool dataHandler, bool player, bool menuManager) {
        host.SetDataHandlerPresent(dataHandler);
        host.SetPlayerPresent(player);
        host.SetMenuManagerPresent(menuManager);
    }
};

// ---- the game's side

struct MissingObjects {
    const char* name;
    bool dataHandlerAtDataLoaded;
    bool playerAtDataLoaded;
    bool menuManagerAtDataLoaded;
    bool dataHandlerAtGain;
    bool playerAtGain;
    bool menuManagerAtGain;
    const char* line; // the install's line of failure, or null
    bool installed;
    float passedOfSecond; // what the game receives at once of the gain made with pieces missing
    float paidMeanwhile;  // what a release pays while the pieces are missing
};

// A first gain of 2.0 (skill index 6) with every piece there, a second (skill index 7) and a
// release with the gain-time pieces missing, then a release with everything back. A data
// handler or a player missing at data-loaded is an install failure, tested with the install.
const MissingObjects kMissing[] = {
    {"no menu manager at data-loaded", true, true, false, true, true, true, nullptr, true, 1.0f,
     2.0f},
    {"no data handler at gain time", true, true, true, false, true, true, nullptr, true, 1.0f,
     2.0f},
    {"no player character at gain time", true, true, true, true, false, true, nullptr, true, 2.0f,
     0.0f},
    {"no menu manager at gain time", true, true, true, true, true, false, nullptr, true, 2.0f,
     1.0f},
    {"nothing at gain time", true, true, true, false, false, false, nullptr, true, 2.0f, 0.0f},
};

TEST_F(MissingPiecesTest, missing_game_objects_at_data_loaded_or_at_gain_time_lose_no_point) {
    for (const MissingObjects& row : kMissing) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins({"Norvale.esp"});
        SetPieces(row.dataHandlerAtDataLoaded, row.playerAtDataLoaded, row.menuManagerAtDataLoaded);
        host.DataLoaded();
        ASSERT_TRUE(host.RegisterPapyrus());
        SetPieces(true, true, true);

        std::vector<std::string> install = {"Messaging_Callback begin", "kMessage_DataLoaded"};
        if (row.line != nullptr) {
            install.push_back(row.line);
        }
        install.push_back("Messaging_Callback end");
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(LogLinesSince(kStartLines.size()), install) << "log:" << Join(lines);
        EXPECT_EQ(AdvanceSkillEntry() != GameAdvanceSkillEntry(), row.installed);

        host.GainSkill(host.Player(), 6, 2.0f);
        SetPieces(row.dataHandlerAtGain, row.playerAtGain, row.menuManagerAtGain);
        host.ClearCalls();
        host.GainSkill(host.Player(), 7, 2.0f);
        if (!row.menuManagerAtGain) {
            EXPECT_TRUE(host.Calls("IsMenuOpen").empty()) << "no manager to ask";
        }
        EXPECT_EQ(host.GainedPoints(7), row.passedOfSecond);
        const double before = Paid();
        EXPECT_TRUE(host.Flush(1.0f, false));
        EXPECT_EQ(Paid() - before, row.paidMeanwhile);

        SetPieces(true, true, true);
        EXPECT_TRUE(host.Flush(1.0f, false));
        EXPECT_EQ(host.GainedPoints(6) + host.GainedPoints(7), 4.0)
            << "every point reached the game";
        EXPECT_EQ(Saved(), Buffer{});
        host.UnloadPlugin();
    }
}

// ---- a hundred runs of the game in one process

// Wine answers GetProcessHandleCount with zero; then count the handle values that are valid.
long long HandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        return count;
    }
    long long valid = 0;
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++valid;
        }
    }
    return valid;
}

constexpr int kRuns = 100;
constexpr int kWarmUpRuns = 10;
// Per run the game keeps the five native-function objects it was given, about 650 bytes with the
// heap's overhead (a real game keeps them until it exits), 58 KiB over the 90 runs measured; the
// rest is margin for the C runtime's heap and Wine, which count in pages. A block of a few
// kilobytes lost per load would break it within forty runs.
constexpr long long kMemoryBound = 128 << 10;

TEST_F(MissingPiecesTest,
       a_hundred_loads_and_unloads_keep_no_handle_or_memory_and_restart_the_log) {
    std::vector<std::string> firstRun;
    long long handles = 0;
    long long memory = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        host.GainSkill(host.Player(), 6 + static_cast<u32>(run) % kSlots, 2.0f);
        ASSERT_TRUE(host.Flush(1.0f, false));
        Buffer slots{};
        ASSERT_TRUE(SaveAndRead(host, slots));
        host.UnloadPlugin();

        const std::vector<std::string> lines = LogLines();
        if (run == 0) {
            firstRun = lines;
            ASSERT_FALSE(firstRun.empty());
            EXPECT_EQ(firstRun.front(), "SKSEPlugin_Query begin");
        }
        ASSERT_EQ(lines, firstRun) << "only this run's lines";
        ASSERT_FALSE(std::filesystem::exists("Norvale.log0")) << "the last run still held the log";
        if (run + 1 == kWarmUpRuns) {
            handles = HandleCount();
            memory = CommittedBytes();
        }
    }
    const long long handlesGained = HandleCount() - handles;
    const long long memoryGained = CommittedBytes() - memory;
    std::printf("%d runs: %lld handles and %lld bytes gained over the last %d\n", kRuns,
                handlesGained, memoryGained, kRuns - kWarmUpRuns);
    EXPECT_LE(handlesGained, 0);
    ASSERT_GT(memory, 0);
    EXPECT_LE(memoryGained, kMemoryBound);
}

} // namespace
} // namespace norvale_test
