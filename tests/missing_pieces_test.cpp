// Missing pieces: host interfaces that are absent, a host that rejects every registration, a
// game heap with no memory, game objects that are not there when data is loaded or when a gain
// arrives, a second data-loaded message, and a hundred loads and unloads of the module. The
// plugin must never crash, must say what it could not do, and must lose no held-back point.
#include "support/fixture.h"
#include "support/process.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::Record;
using substitute::SkillGain;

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

    Buffer Saved() { return SavedBuffer("missing.skse"); }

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

// ---- the host's side

struct AbsentInterface {
    const char* name;
    bool serialization;
    bool messaging;
    bool papyrus;
    const char* line;
    std::size_t queries; // QueryInterface calls up to and including the one that fails
};

const AbsentInterface kAbsent[] = {
    {"no serialization interface", false, true, true, "couldn't get serialization interface", 1},
    {"no messaging interface", true, false, true, "\tcouldn't get messaging interface", 2},
    {"no papyrus interface", true, true, false, "\tcouldn't get papyrus interface", 3},
    {"no interface at all", false, false, false, "couldn't get serialization interface", 1},
};

TEST_F(MissingPiecesTest, each_absent_interface_refuses_the_query_with_its_line) {
    for (const AbsentInterface& row : kAbsent) {
        SCOPED_TRACE(row.name);
        host.Config().offerSerialization = row.serialization;
        host.Config().offerMessaging = row.messaging;
        host.Config().offerPapyrus = row.papyrus;
        ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
        EXPECT_FALSE(host.Query());
        EXPECT_STREQ(host.Info().name, "Norvale Plugin") << "filled before the refusal";
        EXPECT_EQ(host.Calls("QueryInterface").size(), row.queries);
        const std::vector<std::string> want = {"SKSEPlugin_Query begin", row.line};
        EXPECT_EQ(LogLines(), want) << "log:" << Join(LogLines());
        host.UnloadPlugin();
    }
}

TEST_F(MissingPiecesTest,
       a_host_that_rejects_every_registration_gets_a_true_load_and_a_quiet_game) {
    host.Config().acceptRegistrations = false;
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    for (const char* registration : {"RegisterListener", "SetUniqueID", "SetRevertCallback",
                                     "SetSaveCallback", "SetLoadCallback", "Register"}) {
        EXPECT_EQ(host.Calls(registration).size(), 1u) << registration << " was still asked";
    }
    EXPECT_EQ(LogLines(), kStartLines);

    // Nothing of the plugin's is called any more: the game goes on as if it were not there.
    host.SetLoadedPlugins({"Norvale.esp"});
    host.DataLoaded();
    EXPECT_TRUE(host.RegisterPapyrus());
    EXPECT_EQ(AdvanceSkillEntry(), GameAdvanceSkillEntry());
    host.GainSkill(host.Player(), 6, 2.0f);
    EXPECT_EQ(host.GainedPoints(6), 2.0) << "the gain reaches the game whole";
    EXPECT_FALSE(host.Flush(1.0f, false)) << "no script function is registered";
    host.SaveGame("missing.skse");
    EXPECT_TRUE(host.SavedRecords().empty()) << "no save callback";
    host.LoadRecords({Record{kDataType, kDataVersion, std::vector<unsigned char>(72, 0x41)}});
    EXPECT_EQ(LogLines(), kStartLines);
}

TEST_F(MissingPiecesTest, a_heap_with_no_memory_for_either_object_registers_nothing_and_says_so) {
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    host.SetLoadedPlugins({"Norvale.esp"});
    host.DataLoaded();
    const std::size_t before = LogLines().size();
    host.FailNextAllocations(2);
    EXPECT_TRUE(host.RegisterPapyrus());

    EXPECT_TRUE(host.Calls("RegisterFunction").empty());
    EXPECT_TRUE(host.Calls("SetFunctionFlags").empty());
    EXPECT_TRUE(host.Calls("NativeFunctionInit").empty()) << "nothing built in no memory";
    EXPECT_EQ(host.Allocations() - host.Frees(), 0);
    const std::vector<std::string> want = {
        "out of game memory, FlushBufferedExperience not registered",
        "out of game memory, ClearBufferedExperience not registered"};
    EXPECT_EQ(LogLinesSince(before), want);

    // The held-back share waits in the buffer, and the save keeps it.
    host.GainSkill(host.Player(), 6, 2.0f);
    EXPECT_FALSE(host.Flush(1.0f, false));
    Buffer slots{};
    ASSERT_TRUE(SaveAndRead(host, "missing.skse", slots));
    EXPECT_EQ(slots[0], 1.0f);
}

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
// release with the gain-time pieces missing, then a release with everything back.
const MissingObjects kMissing[] = {
    {"no data handler at data-loaded", false, true, true, true, true, true,
     "data handler not found, interception not installed", false, 2.0f, 0.0f},
    {"no player character at data-loaded", true, false, true, true, true, true,
     "player character not found, interception not installed", false, 2.0f, 0.0f},
    {"no menu manager at data-loaded", true, true, false, true, true, true, nullptr, true, 1.0f,
     2.0f},
    {"nothing at data-loaded", false, false, false, true, true, true,
     "data handler not found, interception not installed", false, 2.0f, 0.0f},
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
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), install)
            << "log:" << Join(lines);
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

TEST_F(MissingPiecesTest, a_data_loaded_message_after_one_that_found_no_player_installs) {
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    host.SetLoadedPlugins({"Norvale.esp"});
    host.SetPlayerPresent(false);
    host.DataLoaded();
    EXPECT_EQ(AdvanceSkillEntry(), GameAdvanceSkillEntry());
    host.SetPlayerPresent(true);
    host.DataLoaded();
    EXPECT_NE(AdvanceSkillEntry(), GameAdvanceSkillEntry());
    EXPECT_EQ(Count(LogLines(), "player character not found, interception not installed"), 1);
    EXPECT_EQ(Count(LogLines(), "interception already installed"), 0);

    ASSERT_TRUE(host.RegisterPapyrus());
    host.GainSkill(host.Player(), 6, 2.0f);
    EXPECT_EQ(host.GainedPoints(6), 1.0);
}

TEST_F(MissingPiecesTest, a_second_data_loaded_message_keeps_the_games_own_advance_skill) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    void* const installed = AdvanceSkillEntry();
    host.DataLoaded();
    const std::vector<std::string> lines = LogLines();
    const std::vector<std::string> second = {"Messaging_Callback begin", "kMessage_DataLoaded",
                                             "interception already installed",
                                             "Messaging_Callback end"};
    ASSERT_GE(lines.size(), second.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), second);
    EXPECT_EQ(AdvanceSkillEntry(), installed);

    // Were the interception saved as the game's own, this gain would call itself without end.
    host.ClearGains();
    host.GainSkill(host.Player(), 6, 2.0f);
    const std::vector<SkillGain> gains = host.Gains();
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0].points, 1.0f);
    EXPECT_EQ(Count(LogLines(), "AdvanceSkill_Hooked end"), 1);
    EXPECT_TRUE(host.Flush(1.0f, false));
    EXPECT_EQ(host.GainedPoints(6), 2.0);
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
// Per run the game keeps the two native-function objects it was given, about 260 bytes with the
// heap's overhead (a real game keeps them until it exits); the rest is margin for the C
// runtime's heap and Wine, which count in pages. A block of a few kilobytes lost per load would
// break it within twenty runs.
constexpr long long kMemoryBound = 64 << 10;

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
        ASSERT_TRUE(SaveAndRead(host, "missing.skse", slots));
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
