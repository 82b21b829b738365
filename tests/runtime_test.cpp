// The game's runtimes: which ones each host's start accepts, the main paths of play on each
// accepted one in a game laid out as that runtime, a co-save carried from one runtime to another,
// and a plugin told one runtime inside a game laid out as another, which must fail loudly.
#include "support/child.h"
#include "support/fixture.h"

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
    kAccepted,
    kQueryRefuses,     // the 1.5 host's query: the plugin says why in its log
    kLaterHostRefuses, // the later host reads the version record and never loads the DLL
};

struct RuntimeRow {
    const char* name; // as players know it
    u32 version;      // as the host reports it
    const char* printed;
    Answer answer;
};

// clang-format off
const RuntimeRow kRuntimes[] = {
    {"1.5.50",   0x01050320, "01050320", Answer::kAccepted},
    {"1.5.97",   0x01050610, "01050610", Answer::kAccepted},
    {"1.6.640",  0x01062800, "01062800", Answer::kAccepted},
    {"1.6.1170", 0x01064920, "01064920", Answer::kAccepted},
    {"1.7.99",   0x01070630, "01070630", Answer::kAccepted},
    {"1.5.39",   0x01050270, "01050270", Answer::kQueryRefuses},
    {"1.5.80",   0x01050500, "01050500", Answer::kQueryRefuses},
    {"1.6.1170 of the other store", 0x01064921, "01064921", Answer::kLaterHostRefuses},
    {"1.6.353",  0x01061610, "01061610", Answer::kLaterHostRefuses},
};
// clang-format on

const char* const kNoQueryLine =
    "SKSEPlugin_Load: the host did not call SKSEPlugin_Query; its steps run here";

std::vector<RuntimeRow> Accepted() {
    std::vector<RuntimeRow> rows;
    for (const RuntimeRow& row : kRuntimes) {
        if (row.answer == Answer::kAccepted) {
            rows.push_back(row);
        }
    }
    return rows;
}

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

TEST_F(RuntimeTest, each_runtime_is_accepted_or_refused_as_its_host_starts_the_plugin) {
    for (const RuntimeRow& row : kRuntimes) {
        SCOPED_TRACE(row.name);
        UseRuntime(row.version);
        const bool started = host.Start();
        EXPECT_EQ(started, row.answer == Answer::kAccepted) << host.LastError();
        std::vector<std::string> expected;
        switch (row.answer) {
        case Answer::kAccepted:
            expected = kStartLines;
            if (row.version >= 0x01060000) {
                expected.insert(expected.begin(), kNoQueryLine);
            }
            break;
        case Answer::kQueryRefuses:
            expected = {"SKSEPlugin_Query begin",
                        std::string("unsupported runtime version ") + row.printed};
            break;
        case Answer::kLaterHostRefuses:
            // Never loaded, so the plugin wrote nothing; the host says why.
            EXPECT_EQ(host.PluginModule(), nullptr);
            EXPECT_NE(host.LastError().find(std::string("runtime ") + row.printed +
                                            " is not among its compatible versions"),
                      std::string::npos)
                << host.LastError();
            break;
        }
        EXPECT_EQ(LogLines(), expected);
        host.UnloadPlugin();
        std::remove("Norvale.log");
    }
}

TEST_F(RuntimeTest, install_gain_release_script_call_save_and_load_work_on_each_accepted_runtime) {
    WriteIni(kIni);
    for (const RuntimeRow& row : Accepted()) {
        SCOPED_TRACE(row.name);
        UseRuntime(row.version);
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        ASSERT_NE(host.Layout(), nullptr);
        ASSERT_EQ(host.Layout()->runtime, row.version) << "the game is not laid out as the runtime";
        EXPECT_NE(AdvanceSkillEntry(), GameAdvanceSkillEntry()) << "interception not installed";
        EXPECT_EQ(host.RegisteredFunctions().size(), 3u);

        // A gain: half reaches the skill, half is held back.
        host.GainSkill(host.Player(), kSmithing, 20.0f);
        ASSERT_NO_FATAL_FAILURE(ExpectOneGain(10.0f));
        const std::string save = std::string("Saves-") + row.name + ".ess";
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
        host.UnloadPlugin();
    }
}

TEST_F(RuntimeTest, a_cosave_written_on_one_runtime_loads_on_the_other_bit_for_bit) {
    // Values whose bits a conversion or a rounding would change.
    Buffer held{};
    for (std::size_t k = 0; k < kSlots; ++k) {
        held[k] = FromBits(0x3DCCCCCDu + static_cast<u32>(k) * 0x01234567u); // from 0.1f upward
    }
    held[3] = FromBits(0x00000001u); // the smallest subnormal
    const std::vector<RuntimeRow> rows = Accepted();
    for (const RuntimeRow& from : rows) {
        for (const RuntimeRow& to : rows) {
            if (from.version == to.version) {
                continue;
            }
            SCOPED_TRACE(std::string(from.name) + " to " + to.name);
            UseRuntime(from.version);
            ASSERT_NO_FATAL_FAILURE(StartPlaying());
            RestoreBuffer(held);
            const std::string save = std::string("Saves-") + from.name + ".ess";
            const Buffer written = SavedBuffer(save);

            UseRuntime(to.version);
            ASSERT_NO_FATAL_FAILURE(StartPlaying());
            host.LoadGame(save);
            const Buffer loaded = SavedBuffer("Saves-again.ess");
            for (std::size_t k = 0; k < kSlots; ++k) {
                EXPECT_EQ(Show(written[k]), Show(held[k])) << "slot " << k << " as saved";
                EXPECT_EQ(Show(loaded[k]), Show(held[k])) << "slot " << k << " as loaded";
            }
            host.UnloadPlugin();
        }
    }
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
        {"told 1.5.50 in a 1.5.50 game", "01050320", "01050320", false},
        {"told 1.5.97 in a 1.5.97 game", "01050610", "01050610", false},
        {"told 1.7.99 in a 1.7.99 game", "01070630", "01070630", false},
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
