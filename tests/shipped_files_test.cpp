// The mod's own files played by the substitute game: Norvale.esp read from the Data folder, its
// quest started with the game, NorvaleSleep's events raised by sleep and run by the script
// machine, and its call of the plugin's native bound only where the whole chain holds.
#include "support/fixture.h"
#include "support/mod_game.h"
#include "support/runtimes.h"

#include "substitute/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using norvale_test::Buffer;
using norvale_test::InstallMod;
using norvale_test::QuestFlags;

// Smithing: skill index 10, the fifth slot of the held-back experience.
constexpr norvale::u32 kSmithing = 10;
constexpr std::size_t kSmithingSlot = 4;

const char* const kDefaults = "[General]\r\nfPercentRequiresSleep=1.0\r\n"
                              "bEnableSleepTimeRequirement=0\r\niMinHoursSleepNeeded=7\r\n"
                              "fInteruptedPenaltyPercent=1.0\r\n";

class ShippedFilesTest : public norvale_test::PluginTest, public norvale_test::WorldTranscript {
  protected:
    // The game as a player starts it with the mod installed, the menu framework or not, and
    // Norvale.esp enabled: the host loads the plugin, the game reads its plugins, the data is
    // loaded, the script functions are registered.
    void StartGame(bool framework = true) {
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        ASSERT_NO_FATAL_FAILURE(OpenWorld(host, framework));
    }

    // A new process of the game: the plugin unloaded, then started again.
    void Restart() {
        world.reset();
        host.UnloadPlugin();
        transcript.clear();
        ASSERT_NO_FATAL_FAILURE(StartGame());
    }

    void GainSmithing(float points) {
        host.GainSkill(host.Player(), kSmithing, points);
        host.ClearGains();
    }

    // Points the game's AdvanceSkill received for the player's Smithing since the last look.
    double Released() {
        double sum = 0.0;
        for (const substitute::SkillGain& g : host.Gains()) {
            if (g.actor == host.Player() && g.skillIndex == kSmithing) {
                sum += static_cast<double>(g.points);
            }
        }
        host.ClearGains();
        return sum;
    }
};

// ---- a whole night on each runtime served

struct Night {
    const char* name;
    const char* ini;
    std::function<void(substitute::World&)> night;
    double released;
    double held;
    const char* line; // in the transcript
    bool nativeCalled;
    const char* message; // the one the player sees on waking; "" for none
};

// Any message of the quest's script has these words; none shows when there is nothing to say.
const char* const kAnyMessage = "points of skill experience";

class NightTest : public ShippedFilesTest,
                  public ::testing::WithParamInterface<norvale_test::ServedRuntime> {};

TEST_P(NightTest, a_night_pays_what_the_settings_say_through_the_shipped_quest_script) {
    const std::string requirement = "[General]\r\nfPercentRequiresSleep=1.0\r\n"
                                    "bEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=7\r\n"
                                    "fInteruptedPenaltyPercent=1.0\r\n";
    const std::string halfIfInterrupted = "[General]\r\nfPercentRequiresSleep=1.0\r\n"
                                          "bEnableSleepTimeRequirement=0\r\n"
                                          "iMinHoursSleepNeeded=7\r\n"
                                          "fInteruptedPenaltyPercent=0.5\r\n";
    const std::string nothingIfInterrupted = "[General]\r\nfPercentRequiresSleep=1.0\r\n"
                                             "bEnableSleepTimeRequirement=0\r\n"
                                             "iMinHoursSleepNeeded=7\r\n"
                                             "fInteruptedPenaltyPercent=0.0\r\n";
    const Night nights[] = {
        {"sleep 8 pays everything", kDefaults,
         [](substitute::World& w) { w.Sleep(8.0f, false, 8.0f); }, 14.0, 0.0,
         "native call: Norvale.FlushBufferedExperience(0.3333333, false)", true,
         "You wake rested: 14 points of skill experience settle in."},
        {"sleep 3 with the requirement on pays 3/7", requirement.c_str(),
         [](substitute::World& w) { w.Sleep(3.0f, false, 3.0f); }, 6.0, 8.0,
         "native call: Norvale.FlushBufferedExperience(0.125, false)", true,
         "You wake rested: 6 points of skill experience settle in; 8 stay held back."},
        {"an interrupted sleep pays the interrupted factor's share", halfIfInterrupted.c_str(),
         [](substitute::World& w) { w.Sleep(8.0f, true, 5.0f); }, 7.0, 7.0,
         "event OnSleepStop(true) on NorvaleSleep of NorvaleQuest", true,
         "You wake rested: 7 points of skill experience settle in; 7 stay held back."},
        {"an interrupted sleep at a factor of 0 gives nothing back", nothingIfInterrupted.c_str(),
         [](substitute::World& w) { w.Sleep(8.0f, true, 5.0f); }, 0.0, 14.0,
         "event OnSleepStop(true) on NorvaleSleep of NorvaleQuest", true,
         "Your sleep gave back nothing: 14 points of skill experience stay held back."},
        {"nothing held back: the night says nothing", kDefaults,
         [](substitute::World& w) {
             w.CallGlobal("Norvale", "ClearBufferedExperience", {});
             w.Sleep(8.0f, false, 8.0f);
         },
         0.0, 0.0, "native call: Norvale.FlushBufferedExperience(0.3333333, false)", true, ""},
        {"a wait pays nothing", kDefaults, [](substitute::World& w) { w.Wait(8.0f); }, 0.0, 14.0,
         "the player waits 8 hours; the clock is at day 0.6666667 and no script event is raised",
         false, ""},
        {"a stop with no start pays nothing", kDefaults,
         [](substitute::World& w) { w.SleepStopOnly(false); }, 0.0, 14.0,
         "event OnSleepStop(false) on NorvaleSleep of NorvaleQuest", false, ""},
    };
    host.Config().runtimeVersion = GetParam().version;
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    for (const Night& n : nights) {
        SCOPED_TRACE(n.name);
        WriteIni(n.ini);
        ASSERT_NO_FATAL_FAILURE(Restart());
        world->NewGame();
        ASSERT_TRUE(Said("event OnInit() on NorvaleSleep of NorvaleQuest")) << Transcript();
        ASSERT_TRUE(world->RegisteredForSleep("NorvaleQuest")) << Transcript();
        GainSmithing(8.0f);
        GainSmithing(6.0f);
        EXPECT_EQ(Released(), 0.0) << "a gain reached the skill at once";
        ASSERT_NEAR(SavedBuffer()[kSmithingSlot], 14.0, 0.005) << "held back before the night";

        n.night(*world);

        EXPECT_NEAR(Released(), n.released, 0.005) << Transcript();
        EXPECT_NEAR(SavedBuffer()[kSmithingSlot], n.held, 0.005) << Transcript();
        EXPECT_TRUE(Said(n.line)) << Transcript();
        EXPECT_EQ(SaidSomethingWith("native call: Norvale.FlushBufferedExperience("),
                  n.nativeCalled)
            << Transcript();
        if (std::string(n.message).empty()) {
            EXPECT_FALSE(SaidSomethingWith(kAnyMessage)) << Transcript();
        } else {
            EXPECT_TRUE(SaidSomethingWith(n.message)) << Transcript();
            EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                                    [](const std::string& line) {
                                        return line.find(kAnyMessage) != std::string::npos;
                                    }),
                      1)
                << "one message a night\n"
                << Transcript();
        }
        EXPECT_FALSE(SaidSomethingWith("Unbound native function")) << Transcript();
        EXPECT_FALSE(SaidSomethingWith("error:")) << Transcript();
    }
}

INSTANTIATE_TEST_SUITE_P(EachRuntime, NightTest, ::testing::ValuesIn(norvale_test::kServedRuntimes),
                         norvale_test::RuntimeCaseName);

// ---- the chain broken in each place it can break

struct Break {
    const char* name;
    std::function<void()> spoil;
    const char* line; // in the transcript; "" for the whole chain, which pays
    bool pays;
};

void CutShort(const char* path, std::size_t keep) {
    std::string bytes = norvale_test::ReadWhole(path);
    ASSERT_GT(bytes.size(), keep);
    bytes.resize(keep);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each counted text named, in the file's string table, replaced in place by its capitals: the
// same length, so no offset moves.
void InCapitals(const char* path, const std::vector<std::string>& texts) {
    std::string bytes = norvale_test::ReadWhole(path);
    for (const std::string& text : texts) {
        const std::string counted = std::string(1, '\0') + static_cast<char>(text.size()) + text;
        const std::size_t at = bytes.find(counted);
        ASSERT_NE(at, std::string::npos) << text;
        for (std::size_t k = 0; k < text.size(); ++k) {
            bytes[at + 2 + k] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void CopyTestScript(const char* relative, const char* to) {
    std::error_code failed;
    fs::remove(to, failed);
    fs::copy_file(substitute::BesideThisProgram("test-scripts") + "\\" + relative, to, failed);
    ASSERT_FALSE(failed) << relative << ": " << failed.message();
}

TEST_F(ShippedFilesTest, the_chain_broken_anywhere_says_where_and_leaves_the_held_back_experience) {
    const Break breaks[] = {
        {"nothing broken", [] {}, "", true},
        {"Norvale.esp missing", [] { fs::remove("Data/Norvale.esp"); },
         "game plugin Norvale.esp: not loaded: there is no Data\\Norvale.esp", false},
        {"Norvale.esp cut short", [] { CutShort("Data/Norvale.esp", 40); },
         "game plugin Norvale.esp: not loaded: Data\\Norvale.esp cannot be read: ", false},
        // The header record whole (24 + HEDR 6+12 + CNAM 6+8 + MAST 6+11 + DATA 6+8 bytes) and
        // nothing after it: its HEDR (at 24) announces a group and two quests, and its count
        // lies 10 bytes in.
        {"Norvale.esp cut right after its header record", [] { CutShort("Data/Norvale.esp", 87); },
         "game plugin Norvale.esp: not loaded: Data\\Norvale.esp cannot be read: HEDR announces 3 "
         "groups and records after the header record, and the file holds 0 (at byte 34)",
         false},
        {"the quest's script missing", [] { fs::remove("Data/Scripts/NorvaleSleep.pex"); },
         "script NorvaleSleep of quest NorvaleQuest: there is no Data\\Scripts\\NorvaleSleep.pex; "
         "the quest runs without it",
         false},
        {"Norvale.pex missing", [] { fs::remove("Data/Scripts/Norvale.pex"); },
         "script log: Unbound native function Norvale.FlushBufferedExperience called (there is "
         "no Data\\Scripts\\Norvale.pex); it returns none",
         false},
        {"a native renamed in Norvale.psc",
         [] { CopyTestScript("renamed\\Norvale.pex", "Data/Scripts/Norvale.pex"); },
         "script log: Unbound native function Norvale.FlushBufferedExperience called "
         "(Data\\Scripts\\Norvale.pex declares no function FlushBufferedExperience); it returns "
         "none",
         false},
        {"the quest not flagged to start with the game",
         [] { QuestFlags("Data/Norvale.esp", 0x0100); },
         "no form is registered for sleep: no script hears of it", false},
        {"the quest's script names its classes and the native in capitals",
         [] {
             InCapitals("Data/Scripts/NorvaleSleep.pex",
                        {"Norvale", "Utility", "FlushBufferedExperience"});
         },
         "native call: Norvale.FlushBufferedExperience(0.3333333, false)", true},
        {"a native given fewer parameters in Norvale.psc",
         [] { CopyTestScript("fewer\\Norvale.pex", "Data/Scripts/Norvale.pex"); },
         "script log: Unbound native function Norvale.FlushBufferedExperience called (its "
         "compiled parameters (Float) are not the registered (Float, Bool)); it returns none",
         false},
        {"a native's parameter retyped in Norvale.psc",
         [] { CopyTestScript("retyped\\Norvale.pex", "Data/Scripts/Norvale.pex"); },
         "script log: Unbound native function Norvale.FlushBufferedExperience called (its "
         "compiled parameters (Int, Bool) are not the registered (Float, Bool)); it returns none",
         false},
    };
    WriteIni(kDefaults);
    for (const Break& b : breaks) {
        SCOPED_TRACE(b.name);
        ASSERT_NO_FATAL_FAILURE(InstallMod());
        b.spoil();
        ASSERT_NO_FATAL_FAILURE(Restart());
        // What a loaded save held back: 14 points of Smithing.
        Buffer held{};
        held[kSmithingSlot] = 14.0f;
        RestoreBuffer(held);
        world->NewGame();
        world->Sleep(8.0f, false, 8.0f);

        EXPECT_NEAR(Released(), b.pays ? 14.0 : 0.0, 0.005) << Transcript();
        EXPECT_EQ(norvale_test::Bits(SavedBuffer()[kSmithingSlot]),
                  norvale_test::Bits(b.pays ? 0.0f : 14.0f))
            << Transcript();
        if (std::string(b.line).empty()) {
            EXPECT_FALSE(SaidSomethingWith("not loaded")) << Transcript();
            EXPECT_FALSE(SaidSomethingWith("Unbound")) << Transcript();
        } else {
            EXPECT_TRUE(SaidSomethingWith(b.line)) << Transcript();
        }
        // What a night that pays everything shows, and where the chain is broken no message
        // (an unbound native gives none, read as 0): the script goes on all the same.
        if (b.pays) {
            EXPECT_TRUE(SaidSomethingWith("You wake rested: 14 points of skill experience settle "
                                          "in."))
                << Transcript();
        } else {
            EXPECT_FALSE(SaidSomethingWith(kAnyMessage)) << Transcript();
        }
        // Without its game plugin loaded the plugin says so, as it always has (each load of the
        // plugin begins its log afresh).
        const bool espLoaded = std::string(b.name).find("Norvale.esp") == std::string::npos;
        EXPECT_EQ(norvale_test::Count(LogLines(), "game plugin not enabled"), espLoaded ? 0 : 1);
    }
}

// The whole chain but the plugin's registration of its script functions (a host that never
// called it, or a plugin that refused to load): the quest's call finds nothing bound.
TEST_F(ShippedFilesTest, a_native_that_no_plugin_registered_is_unbound_and_pays_nothing) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    world = std::make_unique<substitute::World>(
        host, [this](const std::string& line) { transcript.push_back(line); });
    world->Enable("Norvale.esp");
    world->ReadPlugins();
    host.DataLoaded();
    Buffer held{};
    held[kSmithingSlot] = 14.0f;
    RestoreBuffer(held);
    world->NewGame();
    world->Sleep(8.0f, false, 8.0f);

    EXPECT_TRUE(Said("script log: Unbound native function Norvale.FlushBufferedExperience called "
                     "(no plugin registered it); it returns none"))
        << Transcript();
    EXPECT_FALSE(SaidSomethingWith("native call: Norvale.")) << Transcript();
    // The script reads the total after the flush too, gets none, shows no message and ends as
    // it began: no error stops it.
    EXPECT_TRUE(Said("script log: Unbound native function Norvale.GetBufferedExperience called "
                     "(no plugin registered it); it returns none"))
        << Transcript();
    EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                            [](const std::string& line) {
                                return line.find("Norvale.GetBufferedExperience called") !=
                                       std::string::npos;
                            }),
              2)
        << "the total read before and after the flush\n"
        << Transcript();
    EXPECT_FALSE(SaidSomethingWith(kAnyMessage)) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("error:")) << Transcript();
    EXPECT_EQ(Released(), 0.0);
    EXPECT_EQ(norvale_test::Bits(SavedBuffer()[kSmithingSlot]), norvale_test::Bits(14.0f));
}

// ---- a save keeps the quest's script

TEST_F(ShippedFilesTest, a_save_after_oninit_loaded_after_a_restart_keeps_the_registration) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    ASSERT_TRUE(world->RegisteredForSleep("NorvaleQuest")) << Transcript();
    GainSmithing(14.0f);
    fs::create_directories("Saves");
    host.SaveGame("Saves\\before-bed.ess");
    {
        std::ofstream save("Saves\\before-bed.ess", std::ios::binary | std::ios::trunc);
        world->Save(save);
    }

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_FALSE(world->RegisteredForSleep("NorvaleQuest")) << "registered before any game";
    host.LoadGame("Saves\\before-bed.ess");
    std::ifstream save("Saves\\before-bed.ess", std::ios::binary);
    std::string why;
    ASSERT_TRUE(world->Load(save, &why)) << why;

    EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest")) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("OnInit")) << "OnInit ran again on loading\n" << Transcript();
    EXPECT_TRUE(Said("the save holds quest NorvaleQuest (Norvale.esp, form 00000800), 1 "
                     "script(s), registered for sleep"))
        << Transcript();
    host.ClearGains();
    world->Sleep(8.0f, false, 8.0f);
    EXPECT_NEAR(Released(), 14.0, 0.005) << Transcript();
    EXPECT_EQ(norvale_test::Bits(SavedBuffer()[kSmithingSlot]), norvale_test::Bits(0.0f));
}

TEST_F(ShippedFilesTest, a_save_made_before_the_mod_starts_the_quest_when_it_is_loaded) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    // The save of a game without Norvale.esp enabled holds no quest of it.
    world->DisableAll();
    world->ReadPlugins();
    world->NewGame();
    ASSERT_FALSE(world->Running("NorvaleQuest"));
    std::stringstream save;
    world->Save(save);

    ASSERT_NO_FATAL_FAILURE(Restart());
    transcript.clear();
    std::string why;
    ASSERT_TRUE(world->Load(save, &why)) << why;
    EXPECT_TRUE(Said("quest NorvaleQuest (Norvale.esp, form 00000800) starts: the loaded save did "
                     "not hold it yet"))
        << Transcript();
    EXPECT_TRUE(Said("event OnInit() on NorvaleSleep of NorvaleQuest")) << Transcript();
    EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest")) << Transcript();
}

// ---- what a save holds of the quest's script

// The world's part of a save, as one of the releases before the menu holds it: the clock 0.5 days
// (the double's bits 3FE0000000000000), NorvaleQuest running with its registration,
// NorvaleSleep's variables. The menu's quest, new to it, starts when it is loaded.
std::string WorldSave(bool registered, bool sleeping, const char* sleepStartBits) {
    return std::string("norvale-world 1\nclock 3FE0000000000000\nquest Norvale.esp 00000800 ") +
           (registered ? "1" : "0") + " 1\nscript NorvaleSleep - 2\nvar sleeping bool " +
           (sleeping ? "1" : "0") + "\nvar sleepstart float " + sleepStartBits + "\nend\n";
}

struct Held {
    const char* name;
    std::string save;
    std::function<void(substitute::World&)> then;
    double released;
    const char* line; // in the transcript
    bool nativeCalled;
};

TEST_F(ShippedFilesTest, a_loaded_save_gives_the_script_back_its_variables_and_registration) {
    const Held cases[] = {
        // Saved after OnSleepStart at a third of a day (the float 3EAAAAAB), before the stop:
        // the stop pays the 4 hours since the kept start, 4 of the 7 needed: 8 of 14 points.
        {"a save between a sleep's start and its stop", WorldSave(true, true, "3EAAAAAB"),
         [](substitute::World& w) { w.SleepStopOnly(false); }, 8.0,
         "native call: Norvale.FlushBufferedExperience(0.1666667, false)", true},
        {"a quest saved before its registration hears no sleep",
         WorldSave(false, false, "00000000"),
         [](substitute::World& w) { w.Sleep(8.0f, false, 8.0f); }, 0.0,
         "no form is registered for sleep: no script hears of it", false},
    };
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni("[General]\r\nfPercentRequiresSleep=1.0\r\nbEnableSleepTimeRequirement=1\r\n"
             "iMinHoursSleepNeeded=7\r\nfInteruptedPenaltyPercent=1.0\r\n");
    for (const Held& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Restart());
        Buffer held{};
        held[kSmithingSlot] = 14.0f;
        RestoreBuffer(held);
        std::istringstream save(c.save);
        std::string why;
        ASSERT_TRUE(world->Load(save, &why)) << why;

        c.then(*world);

        EXPECT_NEAR(Released(), c.released, 0.005) << Transcript();
        EXPECT_TRUE(Said(c.line)) << Transcript();
        EXPECT_EQ(SaidSomethingWith("native call: Norvale.FlushBufferedExperience("),
                  c.nativeCalled)
            << Transcript();
        EXPECT_FALSE(SaidSomethingWith("OnInit() on NorvaleSleep")) << "the quest started again\n"
                                                                    << Transcript();
        EXPECT_FALSE(SaidSomethingWith("error:")) << Transcript();
    }
}

TEST_F(ShippedFilesTest, a_save_keeps_the_scripts_variables_to_the_bit_and_a_quest_unregistered) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    // From eight in the morning, 5 hours waited: the night starts at 13/24 of a day (the float
    // 3F0AAAAB) and the script keeps that start.
    world->Wait(5.0f);
    world->Sleep(8.0f, false, 8.0f);
    ASSERT_EQ(norvale_test::Bits(world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart").f),
              0x3F0AAAABu)
        << Transcript();
    std::stringstream save;
    world->Save(save);
    ASSERT_NO_FATAL_FAILURE(Restart());
    std::string why;
    ASSERT_TRUE(world->Load(save, &why)) << why;
    const substitute::script::Value start =
        world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart");
    EXPECT_EQ(start.kind, substitute::script::Value::Kind::Float);
    EXPECT_EQ(norvale_test::Bits(start.f), 0x3F0AAAABu);
    const substitute::script::Value sleeping =
        world->Variable("NorvaleQuest", "NorvaleSleep", "sleeping");
    EXPECT_EQ(sleeping.kind, substitute::script::Value::Kind::Bool);
    EXPECT_FALSE(sleeping.b);

    // A quest held unregistered by a save is saved unregistered again.
    std::istringstream unregistered(WorldSave(false, false, "00000000"));
    ASSERT_TRUE(world->Load(unregistered, &why)) << why;
    std::stringstream again;
    world->Save(again);
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_TRUE(world->Load(again, &why)) << why;
    EXPECT_TRUE(world->Running("NorvaleQuest")) << Transcript();
    EXPECT_FALSE(world->RegisteredForSleep("NorvaleQuest")) << Transcript();
}

TEST_F(ShippedFilesTest, a_game_plugin_enabled_twice_is_loaded_once_and_its_quest_pays_once) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni("[General]\r\nfPercentRequiresSleep=1.0\r\nbEnableSleepTimeRequirement=1\r\n"
             "iMinHoursSleepNeeded=7\r\nfInteruptedPenaltyPercent=1.0\r\n");
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    world = std::make_unique<substitute::World>(
        host, [this](const std::string& line) { transcript.push_back(line); });
    world->Enable("Norvale.esp");
    world->Enable("NORVALE.ESP");
    world->ReadPlugins();
    host.DataLoaded();
    ASSERT_TRUE(host.RegisterPapyrus());
    world->NewGame();
    GainSmithing(14.0f);
    world->Sleep(3.0f, false, 3.0f);
    EXPECT_EQ(world->Enabled(), std::vector<std::string>{"Norvale.esp"});
    EXPECT_EQ(norvale_test::Count(transcript, "event OnInit() on NorvaleSleep of NorvaleQuest"), 1)
        << Transcript();
    // 3 of 7 hours once: 6 of 14; a second quest would have paid 3/7 of the 8 left as well.
    EXPECT_NEAR(Released(), 6.0, 0.005) << Transcript();
}

// ---- the menu's quest: the shipped NorvaleMenu on the framework the world plays

// The page the shipped menu draws, as the player sees it: the page "" it opens with, its one page
// named, the six options top to bottom.
std::vector<std::string> MenuPage(const char* toggle, const char* hours, bool hoursDisabled,
                                  const char* share, const char* penalty, const char* held) {
    return {"menu \"Norvale\", page \"\", its pages \"Settings\":",
            "  row 1 left: header \"Sleep\"",
            std::string("  row 2 left: toggle \"Sleep time requirement\" ") + toggle,
            std::string("  row 3 left: slider \"Minimum sleep\" \"") + hours + "\"" +
                (hoursDisabled ? " (disabled)" : ""),
            std::string("  row 4 left: slider \"Held back until sleep\" \"") + share + "\"",
            std::string("  row 5 left: slider \"Interrupted sleep gives\" \"") + penalty + "\"",
            std::string("  row 6 left: text \"Experience held back\" \"") + held + "\""};
}

class ShippedMenuTest : public ShippedFilesTest {
  protected:
    // The page as the game drew it last: its first line and the rows after it.
    std::vector<std::string> LastPage() const {
        const auto first = std::find_if(transcript.rbegin(), transcript.rend(), [](const auto& l) {
            return l.rfind("menu \"Norvale\", page ", 0) == 0;
        });
        std::vector<std::string> page;
        if (first == transcript.rend()) {
            return page;
        }
        for (auto at = first.base() - 1;
             at != transcript.end() && (page.empty() || at->rfind("  row ", 0) == 0); ++at) {
            page.push_back(*at);
        }
        return page;
    }

    // The value Norvale.ini's section General holds for `key`, as its line holds it.
    static std::string IniValue(const std::string& key) {
        std::istringstream lines(norvale_test::ReadWhole("Data/SKSE/Plugins/Norvale.ini"));
        std::string line, section;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty() && line.front() == '[') {
                section = line;
            } else if (section == "[General]" && line.rfind(key + "=", 0) == 0) {
                return line.substr(key.size() + 1);
            }
        }
        return "(none)";
    }
};

TEST_F(ShippedMenuTest, the_page_shows_the_settings_in_force_and_the_total_held_back_rounded) {
    struct Row {
        const char* name;
        const char* ini;
        std::vector<std::pair<std::size_t, float>> held; // slot and points, before the game
        std::vector<std::string> page;
    };
    const Row rows[] = {
        {"the shipped defaults, nothing held back",
         kDefaults,
         {},
         MenuPage("[ ]", "7 HOURS", true, "100%", "100%", "0")},
        {"no key at all: what the Default control puts back",
         "[General]\r\n",
         {},
         MenuPage("[ ]", "7 HOURS", true, "100%", "100%", "0")},
        {"the requirement on at 8 hours, half held back, a quarter if interrupted; 14.5 held "
         "back shows 15",
         "[General]\r\nbEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=8\r\n"
         "fPercentRequiresSleep=0.5\r\nfInteruptedPenaltyPercent=0.25\r\n",
         {{kSmithingSlot, 14.5f}},
         MenuPage("[X]", "8 HOURS", false, "50%", "25%", "15")},
        // The plugin takes a fraction's magnitude up to 1.0, and the hours as the file gives
        // them, past the slider's 24 too: the page shows what it holds.
        {"values past the sliders' ends; 14.4 held back shows 14",
         "[General]\r\nbEnableSleepTimeRequirement=1\r\niMinHoursSleepNeeded=30\r\n"
         "fPercentRequiresSleep=2.5\r\nfInteruptedPenaltyPercent=-0.5\r\n",
         {{kSmithingSlot, 14.4f}},
         MenuPage("[X]", "30 HOURS", false, "100%", "50%", "14")},
        // Smithing 2 held back and Alchemy (slot 10) owing 4.5: a total of -2.5, rounded to the
        // nearest away from 0 as 2.5 is.
        {"an owed total of -2.5 shows -3",
         kDefaults,
         {{kSmithingSlot, 2.0f}, {10, -4.5f}},
         MenuPage("[ ]", "7 HOURS", true, "100%", "100%", "-3")},
    };
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteIni(row.ini);
        world.reset();
        host.UnloadPlugin();
        transcript.clear();
        ASSERT_NO_FATAL_FAILURE(StartGame());
        Buffer held{};
        for (const auto& [slot, points] : row.held) {
            held[slot] = points;
        }
        RestoreBuffer(held);
        world->NewGame();
        EXPECT_TRUE(Said("notification: \"MCM: Registered 1 new menu(s).\"")) << Transcript();
        world->Menus().Open("Norvale");
        EXPECT_EQ(LastPage(), row.page) << Transcript();
        EXPECT_FALSE(SaidSomethingWith("script log:")) << Transcript();
        world->Menus().Close();
    }
}

TEST_F(ShippedMenuTest, each_change_is_in_force_at_once_written_to_norvale_ini_and_read_at_start) {
    struct Step {
        const char* name;
        std::function<void(substitute::MenuFramework&)> act;
        const char* key;   // the key of Norvale.ini the step changes
        const char* value; // its text in the file after the step
        const char* log;   // the plugin's line
        std::vector<std::string> page;
    };
    const Step changes[] = {
        {"the share held back set to 50 %",
         [](substitute::MenuFramework& m) { m.Slider("Held back until sleep", 50.0f); },
         "fPercentRequiresSleep", "0.5", "fPercentRequiresSleep set to 0.5",
         MenuPage("[ ]", "7 HOURS", true, "50%", "100%", "0")},
        {"the requirement turned on: the minimum sleep can be set",
         [](substitute::MenuFramework& m) { m.Select("Sleep time requirement"); },
         "bEnableSleepTimeRequirement", "1", "bEnableSleepTimeRequirement set to 1",
         MenuPage("[X]", "7 HOURS", false, "50%", "100%", "0")},
        {"the minimum sleep set to 8 hours",
         [](substitute::MenuFramework& m) { m.Slider("Minimum sleep", 8.0f); },
         "iMinHoursSleepNeeded", "8", "iMinHoursSleepNeeded set to 8",
         MenuPage("[X]", "8 HOURS", false, "50%", "100%", "0")},
        {"an interrupted sleep set to give 25 %",
         [](substitute::MenuFramework& m) { m.Slider("Interrupted sleep gives", 25.0f); },
         "fInteruptedPenaltyPercent", "0.25", "fInteruptedPenaltyPercent set to 0.25",
         MenuPage("[X]", "8 HOURS", false, "50%", "25%", "0")},
    };
    // After a new start: the Default control on each, the hours while they can still be chosen.
    const Step defaults[] = {
        {"the minimum sleep back to 7 hours",
         [](substitute::MenuFramework& m) { m.Default("Minimum sleep"); }, "iMinHoursSleepNeeded",
         "7", "iMinHoursSleepNeeded set to 7",
         MenuPage("[X]", "7 HOURS", false, "50%", "25%", "5")},
        {"the share back to 100 %",
         [](substitute::MenuFramework& m) { m.Default("Held back until sleep"); },
         "fPercentRequiresSleep", "1", "fPercentRequiresSleep set to 1",
         MenuPage("[X]", "7 HOURS", false, "100%", "25%", "5")},
        {"an interrupted sleep back to 100 %",
         [](substitute::MenuFramework& m) { m.Default("Interrupted sleep gives"); },
         "fInteruptedPenaltyPercent", "1", "fInteruptedPenaltyPercent set to 1",
         MenuPage("[X]", "7 HOURS", false, "100%", "100%", "5")},
        {"the requirement back off: the minimum sleep disabled",
         [](substitute::MenuFramework& m) { m.Default("Sleep time requirement"); },
         "bEnableSleepTimeRequirement", "0", "bEnableSleepTimeRequirement set to 0",
         MenuPage("[ ]", "7 HOURS", true, "100%", "100%", "5")},
    };
    auto play = [&](const Step& step) {
        SCOPED_TRACE(step.name);
        const std::size_t logged = LogLines().size();
        step.act(world->Menus());
        EXPECT_EQ(LastPage(), step.page) << Transcript();
        EXPECT_EQ(IniValue(step.key), step.value);
        EXPECT_EQ(LogLinesSince(logged), std::vector<std::string>{step.log});
    };
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    world->Menus().Open("Norvale");
    for (const Step& step : changes) {
        play(step);
    }
    world->Menus().Close();
    // In force at once: half of a gain reaches the skill, and 4 of the 8 hours give back half
    // of the 5 held back.
    host.GainSkill(host.Player(), kSmithing, 10.0f);
    EXPECT_NEAR(Released(), 5.0, 0.005);
    world->Sleep(4.0f, false, 4.0f);
    EXPECT_NEAR(Released(), 2.5, 0.005) << Transcript();

    // A new start of the game reads them from Norvale.ini; the menu shows them, and what is
    // held back of a gain now.
    ASSERT_NO_FATAL_FAILURE(Restart());
    world->NewGame();
    host.GainSkill(host.Player(), kSmithing, 10.0f);
    EXPECT_NEAR(Released(), 5.0, 0.005) << "the share read from the file";
    world->Menus().Open("Norvale");
    EXPECT_EQ(LastPage(), MenuPage("[X]", "8 HOURS", false, "50%", "25%", "5")) << Transcript();
    for (const Step& step : defaults) {
        play(step);
    }
    world->Menus().Close();
    host.GainSkill(host.Player(), kSmithing, 10.0f);
    EXPECT_NEAR(Released(), 0.0, 0.005) << "the default share, in force at once";
    EXPECT_FALSE(SaidSomethingWith("script log:")) << Transcript();
}

TEST_F(ShippedMenuTest, each_option_s_info_text_says_what_it_does) {
    const std::pair<const char*, const char*> rows[] = {
        {"Sleep time requirement", "When on, a sleep shorter than the minimum gives back only "
                                   "part of the experience held back, in proportion to its "
                                   "length."},
        {"Minimum sleep", "The hours of sleep that give back all the experience held back while "
                          "the requirement is on."},
        {"Held back until sleep", "The share of each skill experience gain that is held back "
                                  "until you sleep; the rest counts at once."},
        {"Interrupted sleep gives", "The share of what a sleep gives back that you still get "
                                    "when the sleep is interrupted."},
        {"Experience held back", "The skill experience held back now, in whole points, that your "
                                 "sleeps can still give back."},
    };
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    world->Menus().Open("Norvale");
    for (const auto& [option, info] : rows) {
        SCOPED_TRACE(option);
        world->Menus().Highlight(option);
        EXPECT_EQ(transcript.back(), std::string("  info: \"") + info + "\"") << Transcript();
    }
    // The header has none: the framework clears the text before the event.
    world->Menus().Highlight("Sleep");
    EXPECT_EQ(transcript.back(), "  info: \"\"") << Transcript();
}

// Without the plugin's natives the page shows what none gives, a change does nothing, and the
// menu goes on: no error stops it.
TEST_F(ShippedMenuTest, without_the_plugin_the_page_shows_what_none_gives_and_nothing_breaks) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    world = std::make_unique<substitute::World>(host, Keeper());
    world->Enable("Norvale.esp");
    world->ReadPlugins();
    host.DataLoaded();
    world->NewGame();
    world->Menus().Open("Norvale");
    const std::vector<std::string> none = MenuPage("[ ]", "0 HOURS", true, "0%", "0%", "0");
    EXPECT_EQ(LastPage(), none) << Transcript();
    world->Menus().Slider("Held back until sleep", 50.0f);
    world->Menus().Select("Sleep time requirement");
    world->Menus().Default("Interrupted sleep gives");
    EXPECT_EQ(LastPage(), none) << Transcript();
    EXPECT_TRUE(Said("script log: Unbound native function Norvale.SetSetting called (no plugin "
                     "registered it); it returns none"))
        << Transcript();
    EXPECT_FALSE(SaidSomethingWith("error:")) << Transcript();
    EXPECT_EQ(IniValue("fPercentRequiresSleep"), "1.0");
    EXPECT_EQ(IniValue("bEnableSleepTimeRequirement"), "0");
}

// Without the framework the menu's script cannot be bound: its quest runs without it, and the
// sleep quest plays as before.
TEST_F(ShippedMenuTest, without_the_framework_the_sleep_quest_plays_as_before) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartGame(false));
    world->NewGame();
    EXPECT_TRUE(Said("script log: script NorvaleMenu of quest NorvaleMenuQuest is not bound: its "
                     "parent SKI_ConfigBase is not there (there is no "
                     "Data\\Scripts\\SKI_ConfigBase.pex); the quest runs without it"))
        << Transcript();
    EXPECT_TRUE(world->Running("NorvaleMenuQuest"));
    EXPECT_FALSE(SaidSomethingWith("MCM:")) << Transcript();
    GainSmithing(14.0f);
    world->Sleep(8.0f, false, 8.0f);
    EXPECT_NEAR(Released(), 14.0, 0.005) << Transcript();
    EXPECT_TRUE(Said("notification: \"You wake rested: 14 points of skill experience settle "
                     "in.\""))
        << Transcript();
}

// A save keeps the menu's quest; after its load the player alias's OnPlayerLoadGame makes the
// menu's registrations again, and the menu opens on the settings in force, not the save's.
TEST_F(ShippedMenuTest, after_a_load_the_player_alias_registers_the_menu_again) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    GainSmithing(14.0f);
    fs::create_directories("Saves");
    host.SaveGame("Saves\\menu.ess");
    std::stringstream save;
    world->Save(save);
    world->Menus().Open("Norvale");
    world->Menus().Slider("Held back until sleep", 50.0f);
    world->Menus().Close();

    world.reset();
    host.UnloadPlugin();
    transcript.clear();
    ASSERT_NO_FATAL_FAILURE(StartGame());
    host.LoadGame("Saves\\menu.ess");
    std::string why;
    ASSERT_TRUE(world->Load(save, &why)) << why;
    for (const char* line :
         {"event OnPlayerLoadGame() on SKI_PlayerLoadGameAlias of PlayerAlias of "
          "NorvaleMenuQuest",
          "NorvaleMenu of NorvaleMenuQuest registers for the menu framework's two mod events "
          "(SKI_ConfigBase.OnGameReload)",
          "the menu framework's manager hears the menu \"Norvale\" of NorvaleMenuQuest again: it "
          "is in its list already"}) {
        EXPECT_TRUE(Said(line)) << line << "\n" << Transcript();
    }
    EXPECT_FALSE(SaidSomethingWith("OnConfigInit")) << "configured again\n" << Transcript();
    world->Menus().Open("Norvale");
    EXPECT_EQ(LastPage(), MenuPage("[ ]", "7 HOURS", true, "50%", "100%", "14")) << Transcript();
}

} // namespace
