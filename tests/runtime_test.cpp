// The game's runtimes: on each one served, the whole session under the host of its line in a
// game laid out as that runtime, with co-saves written on every other runtime loaded bit for bit;
// the runtimes that each host's start refuses; and a plugin told one runtime inside a game laid
// out as another, which must fail loudly.
#include "support/child.h"
#include "support/fixture.h"
#include "support/runtimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::SkillGain;

enum class Answer {
    kQueryRefuses,     // a host that asks the query: the plugin says why in its log
    kLaterHostRefuses, // the later host reads the version record and never loads the DLL
};

struct RefusedRuntime {
    const char* name; // as players know it
    u32 version;      // as the host reports it
    const char* printed;
    Answer answer;
};

// Runtimes not served: on the 1.5 line, 1.6.317 (whose host still asks the query), the
// neighbours of each later runtime served (the build below and above where that is not served,
// and the same build of the other store), and the VR edition's neighbours, whose host asks the
// query too (1.4.15 without the edition's mark, 1.4.16, 1.4.14 with the mark).
// clang-format off
const RefusedRuntime kRefused[] = {
    {"1.4.15 without the VR edition's mark", 0x010400F0, "010400F0", Answer::kQueryRefuses},
    {"1.4.16",   0x01040100, "01040100", Answer::kQueryRefuses},
    {"1.4.14 of the VR edition", 0x010400E1, "010400E1", Answer::kQueryRefuses},
    {"1.5.39",   0x01050270, "01050270", Answer::kQueryRefuses},
    {"1.5.80",   0x01050500, "01050500", Answer::kQueryRefuses},
    {"1.6.317",  0x010613D0, "010613D0", Answer::kQueryRefuses},
    {"1.6.319",  0x010613F0, "010613F0", Answer::kLaterHostRefuses},
    {"1.6.318 of the other store", 0x010613E1, "010613E1", Answer::kLaterHostRefuses},
    {"1.6.322",  0x01061420, "01061420", Answer::kLaterHostRefuses},
    {"1.6.324",  0x01061440, "01061440", Answer::kLaterHostRefuses},
    {"1.6.323 of the other store", 0x01061431, "01061431", Answer::kLaterHostRefuses},
    {"1.6.341",  0x01061550, "01061550", Answer::kLaterHostRefuses},
    {"1.6.343",  0x01061570, "01061570", Answer::kLaterHostRefuses},
    {"1.6.342 of the other store", 0x01061561, "01061561", Answer::kLaterHostRefuses},
    {"1.6.352",  0x01061600, "01061600", Answer::kLaterHostRefuses},
    {"1.6.354",  0x01061620, "01061620", Answer::kLaterHostRefuses},
    {"1.6.353 of the other store", 0x01061611, "01061611", Answer::kLaterHostRefuses},
    {"1.6.628",  0x01062740, "01062740", Answer::kLaterHostRefuses},
    {"1.6.630",  0x01062760, "01062760", Answer::kLaterHostRefuses},
    {"1.6.629 of the other store", 0x01062751, "01062751", Answer::kLaterHostRefuses},
    {"1.6.658 of the other store", 0x01062921, "01062921", Answer::kLaterHostRefuses},
    {"1.6.660 of the other store", 0x01062941, "01062941", Answer::kLaterHostRefuses},
    {"1.6.659 of the first store", 0x01062930, "01062930", Answer::kLaterHostRefuses},
    {"1.6.1125", 0x01064650, "01064650", Answer::kLaterHostRefuses},
    {"1.6.1126 of the other store", 0x01064661, "01064661", Answer::kLaterHostRefuses},
    {"1.6.1128", 0x01064680, "01064680", Answer::kLaterHostRefuses},
    {"1.6.1127 of the other store", 0x01064671, "01064671", Answer::kLaterHostRefuses},
    {"1.6.1129", 0x01064690, "01064690", Answer::kLaterHostRefuses},
    {"1.6.1131", 0x010646B0, "010646B0", Answer::kLaterHostRefuses},
    {"1.6.1130 of the other store", 0x010646A1, "010646A1", Answer::kLaterHostRefuses},
    {"1.6.1170 of the other store", 0x01064921, "01064921", Answer::kLaterHostRefuses},
    {"1.6.1178 of the other store", 0x010649A1, "010649A1", Answer::kLaterHostRefuses},
    {"1.6.1180 of the other store", 0x010649C1, "010649C1", Answer::kLaterHostRefuses},
    {"1.6.1179 of the first store", 0x010649B0, "010649B0", Answer::kLaterHostRefuses},
};
// clang-format on

const char* const kNoQueryLine =
    "SKSEPlugin_Load: the host did not call SKSEPlugin_Query; its steps run here";

// Half of each gain held back; an interrupted sleep pays half of what is held.
const char* const kIni =
    "[General]\r\nfPercentRequiresSleep=0.5\r\nfInteruptedPenaltyPercent=0.5\r\n";

// Smithing, skill index 10, slot 4.
constexpr u32 kSmithing = 10;
constexpr std::size_t kSmithingSlot = 4;

std::string ShowGains(const std::vector<SkillGain>& gains) {
    std::string out;
    for (const SkillGain& g : gains) {
        out += "[skill " + std::to_string(g.skillIndex) + " " + Show(g.points) + "] ";
    }
    return out.empty() ? "no gain" : out;
}

// What the co-save written on the `writer`-th runtime holds: values whose bits a conversion or
// a rounding would change, different for each writer so that a load shows whose record it read.
Buffer HeldBy(std::size_t writer) {
    Buffer held{};
    for (std::size_t k = 0; k < kSlots; ++k) {
        // From 0.1f upward.
        held[k] = FromBits(0x3DCCCCCDu + static_cast<u32>(k) * 0x01234567u +
                           static_cast<u32>(writer) * 0x00010001u);
    }
    held[3] = FromBits(0x00000001u + static_cast<u32>(writer)); // the smallest subnormals
    return held;
}

class RuntimeTest : public PluginTest {
  protected:
    void UseRuntime(u32 version) {
        host.Config() = substitute::HostConfig{};
        host.Config().runtimeVersion = version;
    }
    // The one gain the game's AdvanceSkill has received since the last ClearGains, checked.
    void ExpectOneGain(float points) {
        const std::vector<SkillGain> gains = host.Gains();
        ASSERT_EQ(gains.size(), 1u) << ShowGains(gains);
        EXPECT_EQ(gains[0].actor, host.Player());
        EXPECT_EQ(gains[0].skillIndex, kSmithing);
        EXPECT_EQ(Show(gains[0].points), Show(points));
        host.ClearGains();
    }
};

TEST_F(RuntimeTest, each_runtime_not_served_is_refused_as_its_host_starts_the_plugin) {
    for (const RefusedRuntime& row : kRefused) {
        SCOPED_TRACE(row.name);
        UseRuntime(row.version);
        EXPECT_FALSE(host.Start());
        if (row.answer == Answer::kQueryRefuses) {
            EXPECT_TRUE(host.Queries());
            EXPECT_EQ(LogLines(), (std::vector<std::string>{
                                      "SKSEPlugin_Query begin",
                                      std::string("unsupported runtime version ") + row.printed}));
        } else {
            // Never loaded, so the plugin wrote nothing; the host says why.
            EXPECT_EQ(host.PluginModule(), nullptr);
            EXPECT_EQ(host.Calls("LaterHostRefused").size(), 1u);
            EXPECT_NE(host.LastError().find(std::string("runtime ") + row.printed +
                                            " is not among its compatible versions"),
                      std::string::npos)
                << host.LastError();
            EXPECT_EQ(LogLines(), std::vector<std::string>{});
        }
        host.UnloadPlugin();
        std::remove("Norvale.log");
    }
}

class EachServedRuntime : public RuntimeTest,
                          public ::testing::WithParamInterface<ServedRuntime> {};

// The whole session on one runtime, under the host of its line, in a game laid out as that
// runtime: the start, the install, a gain, an interrupted sleep called by the script through the
// VM, a save and its load, a full sleep, a clear; then a co-save written on each other runtime,
// loaded bit for bit.
TEST_P(EachServedRuntime, plays_the_whole_session_and_loads_a_cosave_of_every_other_runtime) {
    const ServedRuntime& runtime = GetParam();
    WriteIni(kIni);
    std::vector<std::string> saves;
    std::vector<Buffer> held;
    for (const ServedRuntime& other : kServedRuntimes) {
        if (other.version == runtime.version) {
            continue;
        }
        SCOPED_TRACE(std::string("written on ") + other.name);
        UseRuntime(other.version);
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        held.push_back(HeldBy(saves.size()));
        RestoreBuffer(held.back());
        saves.push_back(std::string("Saves-") + other.name + ".ess");
        const Buffer written = SavedBuffer(saves.back());
        for (std::size_t k = 0; k < kSlots; ++k) {
            ASSERT_EQ(Show(written[k]), Show(held.back()[k])) << "slot " << k << " as saved";
        }
        host.UnloadPlugin();
    }
    ASSERT_EQ(saves.size(), std::size(kServedRuntimes) - 1);
    std::remove("Norvale.log");

    UseRuntime(runtime.version);
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    EXPECT_EQ(host.Queries(), runtime.queried) << "not the host of the runtime's line";
    std::vector<std::string> start = kStartLines;
    if (!runtime.queried) {
        start.insert(start.begin(), kNoQueryLine);
    }
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start);
    ASSERT_NE(host.Layout(), nullptr);
    ASSERT_EQ(host.Layout()->runtime, runtime.version) << "the game is not laid out as the runtime";
    EXPECT_NE(AdvanceSkillEntry(), GameAdvanceSkillEntry()) << "interception not installed";
    EXPECT_EQ(host.RegisteredFunctions().size(), 5u);

    // A gain: half reaches the skill, half is held back.
    host.GainSkill(host.Player(), kSmithing, 20.0f);
    ASSERT_NO_FATAL_FAILURE(ExpectOneGain(10.0f));
    const std::string save = "Saves-this.ess";
    EXPECT_EQ(Show(SavedBuffer(save)[kSmithingSlot]), Show(10.0f));

    // An interrupted sleep, called by the script through the VM, pays half of what is held.
    ASSERT_TRUE(host.Flush(1.0f, true));
    ASSERT_NO_FATAL_FAILURE(ExpectOneGain(5.0f));

    // The save brings back what was held when it was made; a whole sleep pays all of it.
    host.LoadGame(save);
    ASSERT_TRUE(host.Flush(1.0f, false));
    ASSERT_NO_FATAL_FAILURE(ExpectOneGain(10.0f));
    ASSERT_TRUE(host.Clear());
    EXPECT_EQ(Show(SavedBuffer(save)[kSmithingSlot]), Show(0.0f));

    // What each other runtime wrote comes back bit for bit, and saves again as it came.
    for (std::size_t i = 0; i < saves.size(); ++i) {
        SCOPED_TRACE(saves[i]);
        host.LoadGame(saves[i]);
        const Buffer loaded = SavedBuffer("Saves-again.ess");
        for (std::size_t k = 0; k < kSlots; ++k) {
            EXPECT_EQ(Show(loaded[k]), Show(held[i][k])) << "slot " << k << " as loaded";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RuntimeTest, EachServedRuntime, ::testing::ValuesIn(kServedRuntimes),
                         RuntimeCaseName);

// The VR edition's host is a release of its own, 2.0.11: its co-saves' header says so.
TEST_F(RuntimeTest, a_cosave_written_on_the_vr_edition_names_its_host_and_runtime) {
    UseRuntime(0x010400F1);
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    RestoreBuffer(HeldBy(0));
    host.SaveGame("vr.ess");
    const std::vector<unsigned char> bytes = substitute::ReadWholeFile("vr.skse");
    ASSERT_GE(bytes.size(), 20u);
    const auto u32At = [&bytes](std::size_t at) {
        u32 v = 0;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SKSE");
    EXPECT_EQ(u32At(4), 1u) << "format";
    EXPECT_EQ(u32At(8), 0x020000B0u) << "host version";
    EXPECT_EQ(u32At(12), 0x010400F1u) << "runtime";
    EXPECT_EQ(u32At(16), 2u) << "the host's section and the plugin's";
}

TEST_F(RuntimeTest, a_game_that_becomes_another_runtime_leaves_nothing_of_the_previous_one) {
    // 1.5.97's heap allocate and player location, then 1.5.50's.
    const auto bytesAt = [](std::uintptr_t offset) {
        return reinterpret_cast<const unsigned char*>(substitute::Substitute::GameBase() + offset);
    };
    UseRuntime(0x01050610);
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    EXPECT_EQ(bytesAt(0xC02260)[0], 0x48) << "1.5.97's code is not laid out";
    UseRuntime(0x01050320);
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(bytesAt(0xC02260)[i], 0xCC) << "byte " << i << " of 1.5.97's heap allocate";
    }
    void* location = nullptr;
    std::memcpy(&location, bytesAt(0x2F26EF8), sizeof location);
    EXPECT_EQ(location, nullptr) << "1.5.97's player character location";
    EXPECT_EQ(bytesAt(0xC02450)[0], 0x48) << "1.5.50's code is not laid out";
    std::memcpy(&location, bytesAt(0x2F4DEF8), sizeof location);
    EXPECT_EQ(location, static_cast<void*>(host.Player())) << "1.5.50's player character location";
}

// The child: a game laid out as args[1] whose host reports args[0], both hexadecimal. The game
// is first laid out as the reported runtime, so that what is left of it is what was wiped. It
// plays a gain and a sleep and returns 0 only when both did what they do on a matching game.
NORVALE_CHILD(plays_in_another_runtimes_game) {
    if (args.size() != 2) {
        std::printf("expected the reported and the game's runtime\n");
        return 2;
    }
    const auto reported = static_cast<u32>(std::strtoul(args[0].c_str(), nullptr, 16));
    const auto game = static_cast<u32>(std::strtoul(args[1].c_str(), nullptr, 16));
    WriteIni(kIni);
    substitute::Substitute host;
    host.Config().runtimeVersion = reported;
    if (!host.LoadPlugin()) {
        std::printf("%s\n", host.LastError().c_str());
        return 2;
    }
    host.UnloadPlugin();
    host.Config().gameRuntime = game;
    std::string why;
    if (!ReadyToPlay(host, {"Norvale.esp"}, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    host.GainSkill(host.Player(), kSmithing, 20.0f);
    host.Flush(1.0f, false);
    const std::vector<SkillGain> gains = host.Gains();
    const bool played = gains.size() == 2 && gains[0].points == 10.0f && gains[1].points == 10.0f;
    std::printf("the game's AdvanceSkill received %s\n", ShowGains(gains).c_str());
    return played ? 0 : 1;
}

TEST_F(RuntimeTest, a_plugin_told_one_runtime_in_a_game_laid_out_as_another_fails_loudly) {
    struct Row {
        const char* name;
        const char* reported;
        const char* game;
        bool fails;
    };
    // The matching rows show that the child plays through when nothing is wrong.
    const Row rows[] = {
        {"told 1.5.97 in a 1.5.50 game", "01050610", "01050320", true},
        {"told 1.5.50 in a 1.5.97 game", "01050320", "01050610", true},
        {"told 1.7.99 in a 1.6.640 game", "01070630", "01062800", true},
        {"told 1.6.1170 in a 1.7.99 game", "01064920", "01070630", true},
        // The same data but other code: a plugin that takes its neighbour's row calls nothing.
        {"told 1.6.1126 in a 1.6.1127 game", "01064660", "01064670", true},
        {"told 1.6.323 in a 1.6.318 game", "01061430", "010613E0", true},
        {"told 1.6.353 in a 1.6.342 game", "01061610", "01061560", true},
        {"told 1.6.640 in a 1.6.629 game", "01062800", "01062750", true},
        // The other store's build against the first store's nearest one.
        {"told 1.6.659 of the other store in a 1.6.640 game", "01062931", "01062800", true},
        {"told 1.6.1170 in a game of the other store's 1.6.1179", "01064920", "010649B1", true},
        // The VR edition's records are 1.5.97's but for two, its addresses its own.
        {"told 1.5.97 in a game of the VR edition's 1.4.15", "01050610", "010400F1", true},
        {"told 1.5.50 in a 1.5.50 game", "01050320", "01050320", false},
        {"told 1.5.97 in a 1.5.97 game", "01050610", "01050610", false},
        {"told 1.7.99 in a 1.7.99 game", "01070630", "01070630", false},
        {"told 1.6.1127 in a 1.6.1127 game", "01064670", "01064670", false},
        {"told 1.6.1179 of the other store in its game", "010649B1", "010649B1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChildProcess child;
        std::string why;
        ASSERT_TRUE(child.Start(plays_in_another_runtimes_game, {row.reported, row.game},
                                Directory(), Directory() + "\\child.out", &why))
            << why;
        ASSERT_TRUE(child.Wait(120000)) << child.Output();
        const std::string output = child.Output();
        if (!row.fails) {
            EXPECT_EQ(child.ExitCode(), 0u) << output;
            EXPECT_TRUE(child.Returned()) << output;
            continue;
        }
        EXPECT_NE(child.ExitCode(), 0u) << output;
        // Loudly: the game stopped the plugin, or the plugin said it found nothing.
        const bool trapped = output.find("substitute game: exception") != std::string::npos;
        const bool said = output.find("data handler not found") != std::string::npos;
        EXPECT_TRUE(trapped || said) << output;
    }
}

} // namespace
} // namespace norvale_test
