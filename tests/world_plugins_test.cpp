// The substitute game reading game plugins as the game does: masters, form ids that name a file
// by their top byte, reference aliases filled with the player, the scripts on them and the
// property values a plugin gives its scripts; a save made with the plugin of no master loaded
// with the one of the menu's quest; classes and parent classes that are not there.
#include "support/child.h"
#include "support/fixture.h"
#include "support/inspector.h"
#include "support/mod_game.h"

#include "companion/plugin_writer/plugin_writer.h"
#include "substitute/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace writer = companion::plugin_writer;
using norvale_test::InstallMod;
using substitute::script::Value;

const char* const kDefaults = "[General]\r\nfPercentRequiresSleep=1.0\r\n"
                              "bEnableSleepTimeRequirement=0\r\niMinHoursSleepNeeded=7\r\n"
                              "fInteruptedPenaltyPercent=1.0\r\n";

// Smithing: skill index 10.
constexpr norvale::u32 kSmithing = 10;

std::string Bytes(const writer::Plugin& plugin) {
    const std::vector<unsigned char> bytes = writer::Write(plugin);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void WritePlugin(const std::string& name, const writer::Plugin& plugin) {
    WriteFile("Data/" + name, Bytes(plugin));
}

// Norvale.esp as every release before the menu's shipped it: no master, the sleep quest alone
// (0x00000800, starts with the game and runs once) with its script.
writer::Plugin NorvaleEspOfNoMaster() {
    writer::Plugin plugin;
    writer::Quest quest;
    quest.objectId = 0x800;
    quest.editorId = "NorvaleQuest";
    quest.name = "Norvale";
    quest.scripts = {writer::Script{"NorvaleSleep", {}}};
    plugin.quests = {quest};
    return plugin;
}

// A plugin of one quest of no script, of these masters.
writer::Plugin OneQuest(const std::string& editorId, const std::vector<std::string>& masters) {
    writer::Plugin plugin;
    plugin.masters = masters;
    writer::Quest quest;
    quest.editorId = editorId;
    plugin.quests = {quest};
    return plugin;
}

// The test's compiled scripts of tests/scripts/forms, copied into Data\Scripts.
void InstallScripts(const std::vector<std::string>& classes) {
    std::error_code failed;
    fs::create_directories("Data/Scripts", failed);
    for (const std::string& name : classes) {
        const std::string to = "Data/Scripts/" + name + ".pex";
        fs::remove(to, failed);
        fs::copy_file(substitute::BesideThisProgram("test-scripts") + "\\forms\\" + name + ".pex",
                      to, failed);
        ASSERT_FALSE(failed) << name << ": " << failed.message();
    }
}

// The menu's scripts and their parents, as the test's stand-ins give them.
const std::vector<std::string> kMenuScripts = {"NorvaleMenu", "FormsMenuBase", "FormsQuestBase",
                                               "SKI_PlayerLoadGameAlias"};

// The record QUST of the file's only quest (after the top group's label QUST): its form id is
// the u32 at 12, little-endian.
void SetQuestFormId(std::string& bytes, std::uint32_t formId) {
    const std::size_t label = bytes.find("QUST");
    ASSERT_NE(label, std::string::npos);
    const std::size_t record = bytes.find("QUST", label + 4);
    ASSERT_NE(record, std::string::npos);
    ASSERT_EQ(bytes.find("QUST", record + 4), std::string::npos) << "one quest only";
    for (int k = 0; k < 4; ++k) {
        bytes[record + 12 + static_cast<std::size_t>(k)] =
            static_cast<char>((formId >> (8 * k)) & 0xFF);
    }
}

class WorldPluginsTest : public norvale_test::PluginTest, public norvale_test::WorldTranscript {
  protected:
    // A new process of the game with these plugins enabled, in this load order: the host loads
    // the plugin, the game reads its plugins, the data is loaded, the script functions are
    // registered. With the menu framework installed its classes are the framework's; without
    // it, those of its names in Data\Scripts (the tests' stand-ins).
    void StartGame(const std::vector<std::string>& enabled = {"Norvale.esp"},
                   bool framework = true) {
        world.reset();
        host.UnloadPlugin();
        transcript.clear();
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        ASSERT_NO_FATAL_FAILURE(OpenWorld(host, framework, enabled));
    }

    std::string SaveText() const {
        std::ostringstream out;
        world->Save(out);
        return out.str();
    }

    void Load(const std::string& text) {
        std::istringstream in(text);
        std::string why;
        ASSERT_TRUE(world->Load(in, &why)) << why;
    }

    std::string Shown(const std::string& quest, const std::string& script,
                      const std::string& variable) const {
        return substitute::script::Show(world->Variable(quest, script, variable));
    }
};

// ---- masters

TEST_F(WorldPluginsTest, a_plugin_loads_only_when_each_master_is_the_base_one_or_loaded_before_it) {
    struct File {
        std::string name;
        std::vector<std::string> masters;
        bool present;
    };
    struct Row {
        const char* name;
        std::vector<File> files; // in load order
        std::vector<std::string> lines;
        std::vector<std::string> running; // the files' quests that run in a new game
        bool norvaleLoaded;               // as the plugin's presence check finds it
    };
    const std::string notLoaded = "game plugin Norvale.esp: not loaded: its master ";
    const std::string light = ": loaded (light: in the light plugins' list), 1 quest(s)";
    const Row rows[] = {
        {"Skyrim.esm, with no file of it in Data",
         {{"Norvale.esp", {"Skyrim.esm"}, true}},
         {"game plugin Norvale.esp" + light + ", master(s) Skyrim.esm"},
         {"NorvaleQuest"},
         true},
        {"Skyrim.esm in other letter cases",
         {{"Norvale.esp", {"SKYRIM.ESM"}, true}},
         {"game plugin Norvale.esp" + light + ", master(s) SKYRIM.ESM"},
         {"NorvaleQuest"},
         true},
        {"a master loaded before it",
         {{"Other.esp", {}, true}, {"Norvale.esp", {"Skyrim.esm", "Other.esp"}, true}},
         {"game plugin Other.esp" + light,
          "game plugin Norvale.esp" + light + ", master(s) Skyrim.esm, Other.esp"},
         {"OtherQuest", "NorvaleQuest"},
         true},
        {"a master enabled after it",
         {{"Norvale.esp", {"Other.esp"}, true}, {"Other.esp", {}, true}},
         {notLoaded +
              "Other.esp is neither the game's Skyrim.esm nor a game plugin loaded before it",
          "game plugin Other.esp" + light},
         {"OtherQuest"},
         false},
        {"a master not enabled",
         {{"Norvale.esp", {"Skyrim.esm", "Dawnguard.esm"}, true}},
         {notLoaded +
          "Dawnguard.esm is neither the game's Skyrim.esm nor a game plugin loaded before it"},
         {},
         false},
        {"a master enabled with no file of it in Data",
         {{"Other.esp", {}, false}, {"Norvale.esp", {"Other.esp"}, true}},
         {"game plugin Other.esp: not loaded: there is no Data\\Other.esp",
          notLoaded +
              "Other.esp is neither the game's Skyrim.esm nor a game plugin loaded before it"},
         {},
         false},
        {"a master not loaded for a master of its own",
         {{"Other.esp", {"Update.esm"}, true}, {"Norvale.esp", {"Skyrim.esm", "Other.esp"}, true}},
         {"game plugin Other.esp: not loaded: its master Update.esm is neither the game's "
          "Skyrim.esm nor a game plugin loaded before it",
          notLoaded +
              "Other.esp is neither the game's Skyrim.esm nor a game plugin loaded before it"},
         {},
         false},
        {"its own name as its master",
         {{"Norvale.esp", {"Norvale.esp"}, true}},
         {notLoaded +
          "Norvale.esp is neither the game's Skyrim.esm nor a game plugin loaded before it"},
         {},
         false},
    };
    WriteIni(kDefaults);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> enabled;
        for (const File& f : row.files) {
            std::error_code ignored;
            fs::create_directories("Data", ignored);
            fs::remove("Data/" + f.name, ignored);
            if (f.present) {
                ASSERT_NO_FATAL_FAILURE(WritePlugin(
                    f.name, OneQuest(f.name.substr(0, f.name.find('.')) + "Quest", f.masters)));
            }
            enabled.push_back(f.name);
        }
        ASSERT_NO_FATAL_FAILURE(StartGame(enabled));
        std::vector<std::string> read;
        for (const std::string& line : transcript) {
            if (line.rfind("game plugin ", 0) == 0) {
                read.push_back(line);
            }
        }
        EXPECT_EQ(read, row.lines) << Transcript();
        world->NewGame();
        for (const std::string quest : {"NorvaleQuest", "OtherQuest"}) {
            const bool runs =
                std::find(row.running.begin(), row.running.end(), quest) != row.running.end();
            EXPECT_EQ(world->Running(quest), runs) << quest << "\n" << Transcript();
        }
        EXPECT_EQ(norvale_test::Count(LogLines(), "game plugin not enabled"),
                  row.norvaleLoaded ? 0 : 1);
    }
}

// ---- form ids

// A quest's record names its file by its form id's top byte: the file's own index (its master
// count) for its own records, a master's for a record of that master it changes. The world and
// its saves know a quest by that file and the object id, the low 24 bits.
TEST_F(WorldPluginsTest, a_quests_form_id_names_its_file_by_its_top_byte_and_a_save_its_object_id) {
    struct Row {
        const char* name;
        std::vector<std::string> masters;
        std::uint32_t formId; // the record's, as the file holds it; 0 as the writer writes it
        std::vector<std::string> lines; // of the quest's reading, and its start
        std::string saved;              // the world's part of a save, "" for none of it
    };
    const std::string ofNorvale = "quest NorvaleQuest (Norvale.esp, form 00000800) starts with "
                                  "the game";
    const Row rows[] = {
        {"no master: its own index 00", {}, 0, {ofNorvale}, "quest Norvale.esp 00000800 0 0\n"},
        {"Skyrim.esm: its own index 01",
         {"Skyrim.esm"},
         0x01000800,
         {ofNorvale},
         "quest Norvale.esp 00000800 0 0\n"},
        {"two masters: its own index 02",
         {"Skyrim.esm", "Other.esp"},
         0x02000800,
         {ofNorvale},
         "quest Norvale.esp 00000800 0 0\n"},
        {"a record of its master Other.esp, whose own quest of that id it changes",
         {"Skyrim.esm", "Other.esp"},
         0x01000800,
         {"game plugin Norvale.esp: its quest NorvaleQuest (form 01000800) is the record "
          "00000800 of its master Other.esp, which it changes",
          "game plugin Norvale.esp: its quest NorvaleQuest takes the place of OtherQuest "
          "(Other.esp, form 00000800) of Other.esp",
          "quest NorvaleQuest (Other.esp, form 00000800) starts with the game"},
         "quest Other.esp 00000800 0 0\n"},
        {"a record of Skyrim.esm",
         {"Skyrim.esm"},
         0x00000800,
         {"game plugin Norvale.esp: its quest NorvaleQuest (form 00000800) is the record "
          "00000800 of its master Skyrim.esm, which it changes",
          "quest NorvaleQuest (Skyrim.esm, form 00000800) starts with the game"},
         "quest Skyrim.esm 00000800 0 0\n"},
        {"an index past its own",
         {"Skyrim.esm"},
         0x05000800,
         {"game plugin Norvale.esp: its quest NorvaleQuest (form 05000800) is not loaded: its "
          "top byte 05 names no file: the file has 1 master(s), and its own records take 01"},
         ""},
    };
    WriteIni(kDefaults);
    fs::create_directories("Data");
    WritePlugin("Other.esp", OneQuest("OtherQuest", {}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = Bytes(OneQuest("NorvaleQuest", row.masters));
        if (row.formId != 0) {
            ASSERT_NO_FATAL_FAILURE(SetQuestFormId(bytes, row.formId));
        }
        WriteFile("Data/Norvale.esp", bytes);
        ASSERT_NO_FATAL_FAILURE(StartGame({"Other.esp", "Norvale.esp"}));
        world->NewGame();
        for (const std::string& line : row.lines) {
            EXPECT_TRUE(Said(line)) << line << "\n" << Transcript();
        }
        // Other.esp's own quest runs unless Norvale.esp's record took its place.
        const bool replaced = row.saved == "quest Other.esp 00000800 0 0\n";
        EXPECT_EQ(world->Running("OtherQuest"), !replaced) << Transcript();
        EXPECT_EQ(world->Running("NorvaleQuest"), !row.saved.empty()) << Transcript();
        const std::string saved = SaveText();
        const std::string expected = "norvale-world 1\nclock 3FD5555555555555\n" +
                                     std::string(replaced ? "" : "quest Other.esp 00000800 0 0\n") +
                                     row.saved + "end\n";
        EXPECT_EQ(saved, expected);
        // Loaded in a new process of the game with the same files: the same quests, none new.
        ASSERT_NO_FATAL_FAILURE(StartGame({"Other.esp", "Norvale.esp"}));
        ASSERT_NO_FATAL_FAILURE(Load(saved));
        EXPECT_FALSE(SaidSomethingWith("starts: the loaded save did not hold it yet"))
            << Transcript();
        EXPECT_EQ(SaveText(), expected);
    }
}

// ---- a save made with the plugin of no master, loaded with the menu's

// The tests' menu of the framework (tests/scripts/menuworld), copied into Data\Scripts.
void InstallFrameworkMenu() {
    std::error_code failed;
    fs::remove("Data/Scripts/NorvaleMenu.pex", failed);
    fs::copy_file(substitute::BesideThisProgram("test-scripts") + "\\menuworld\\NorvaleMenu.pex",
                  "Data/Scripts/NorvaleMenu.pex", failed);
    ASSERT_FALSE(failed) << failed.message();
}

TEST_F(WorldPluginsTest, a_save_of_the_plugin_of_no_master_loads_with_the_menus_and_keeps_all) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    WriteIni(kDefaults);
    WritePlugin("Norvale.esp", NorvaleEspOfNoMaster());
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    // From eight in the morning, 5 hours waited and a night slept: the script noted the night's
    // start at 13/24 of a day (the float 3F0AAAAB); the clock is at 21/24.
    world->Wait(5.0f);
    world->Sleep(8.0f, false, 8.0f);
    const std::string save = SaveText();
    // What the world writes of the plugin of no master, as it always has.
    EXPECT_EQ(save, "norvale-world 1\nclock 3FEC000000000000\nquest Norvale.esp 00000800 1 1\n"
                    "script NorvaleSleep - 2\nvar sleeping bool 0\nvar sleepstart float 3F0AAAAB\n"
                    "end\n");

    // The menu's plugin, with the framework installed and a menu of it (the tests').
    WritePlugin("Norvale.esp", writer::NorvaleEspWithMenu());
    ASSERT_NO_FATAL_FAILURE(InstallFrameworkMenu());
    ASSERT_NO_FATAL_FAILURE(StartGame());
    EXPECT_TRUE(Said("game plugin Norvale.esp: loaded (light: in the light plugins' list), 2 "
                     "quest(s), master(s) Skyrim.esm"))
        << Transcript();
    transcript.clear();
    ASSERT_NO_FATAL_FAILURE(Load(save));
    // In this order: the sleep quest as the save holds it, then the menu's quest, new to the
    // save, started: its property set before its OnInit, its alias filled with the player, the
    // framework's reload and registration of the menu.
    const std::vector<std::string> expected = {
        "the save is loaded; the clock is at day 0.875",
        "the save holds quest NorvaleQuest (Norvale.esp, form 00000800), 1 script(s), registered "
        "for sleep",
        "quest NorvaleMenuQuest (Norvale.esp, form 00000801) starts: the loaded save did not hold "
        "it yet",
        "script NorvaleMenu of quest NorvaleMenuQuest: its property ModName from Norvale.esp is "
        "set "
        "to \"Norvale\"",
        "alias PlayerAlias of quest NorvaleMenuQuest: filled with the player (its forced reference "
        "00000014 of Skyrim.esm)",
        "event OnInit() on NorvaleMenu of NorvaleMenuQuest",
        "event OnConfigInit() on NorvaleMenu of NorvaleMenuQuest",
        "the menu framework's manager registers the menu \"Norvale\" of NorvaleMenuQuest",
        "notification: \"MCM: Registered 1 new menu(s).\""};
    ASSERT_TRUE(norvale_test::SaysInOrder(transcript, expected)) << Transcript();
    EXPECT_EQ(norvale_test::Count(transcript, "event OnInit() on NorvaleMenu of NorvaleMenuQuest"),
              1);
    EXPECT_FALSE(SaidSomethingWith("OnInit() on NorvaleSleep")) << Transcript();
    // Its alias's script hears no load: the quest started after it, with its OnInit.
    EXPECT_FALSE(SaidSomethingWith("OnPlayerLoadGame")) << Transcript();
    // The sleep quest's script kept its variables and its registration: the next night is heard
    // and handed to the plugin (the days from the clock's float 1.208333 less the start's 0.875).
    EXPECT_EQ(norvale_test::Bits(world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart").f),
              0x3F0AAAABu);
    EXPECT_FALSE(world->Variable("NorvaleQuest", "NorvaleSleep", "sleeping").b);
    EXPECT_EQ(Shown("NorvaleMenuQuest", "NorvaleMenu", "::ModName_var"), "\"Norvale\"");
    world->Sleep(8.0f, false, 8.0f);
    EXPECT_TRUE(Said("native call: Norvale.FlushBufferedExperience(0.3333334, false)"))
        << Transcript();

    // Saved with the menu's plugin: the sleep quest as before, the menu's quest beside it with
    // its alias's script; loaded again, that script hears the load and the framework makes the
    // menu's lost registrations again; nothing starts again.
    const std::string again = SaveText();
    EXPECT_NE(again.find("quest Norvale.esp 00000800 1 1\nscript NorvaleSleep - 2\n"),
              std::string::npos)
        << again;
    EXPECT_NE(again.find("quest Norvale.esp 00000801 0 1\nscript NorvaleMenu - "),
              std::string::npos)
        << again;
    EXPECT_NE(again.find("alias 0 0 1\nscript SKI_PlayerLoadGameAlias - 0\n"), std::string::npos)
        << again;
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_NO_FATAL_FAILURE(Load(again));
    const std::vector<std::string> reloaded = {
        "the save holds quest NorvaleMenuQuest (Norvale.esp, form 00000801), 1 script(s); its "
        "alias PlayerAlias, 1 script(s)",
        "event OnPlayerLoadGame() on SKI_PlayerLoadGameAlias of PlayerAlias of NorvaleMenuQuest",
        "NorvaleMenu of NorvaleMenuQuest registers for the menu framework's two mod events "
        "(SKI_ConfigBase.OnGameReload)"};
    ASSERT_TRUE(norvale_test::SaysInOrder(transcript, reloaded)) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("OnInit")) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("OnConfigInit")) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("starts")) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("does not hear the menu")) << Transcript();
    EXPECT_EQ(Shown("NorvaleMenuQuest", "NorvaleMenu", "::ModName_var"), "\"Norvale\"");
    EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest"));
}

// ---- reference aliases

TEST_F(WorldPluginsTest, an_alias_forced_to_the_players_reference_is_the_player_and_hears_a_load) {
    struct Row {
        const char* name;
        std::vector<std::string> masters;
        std::uint32_t forced; // the form id as the file holds it
        std::string fill;
    };
    const std::string empty = "empty: its forced reference ";
    const Row rows[] = {
        {"0x14 of Skyrim.esm, master 0",
         {"Skyrim.esm"},
         0x00000014,
         "filled with the player (its forced reference 00000014 of Skyrim.esm)"},
        {"0x14 of Skyrim.esm named in other letter cases",
         {"SKYRIM.ESM"},
         0x00000014,
         "filled with the player (its forced reference 00000014 of Skyrim.esm)"},
        {"0x14 of Skyrim.esm as master 1",
         {"Other.esp", "Skyrim.esm"},
         0x01000014,
         "filled with the player (its forced reference 00000014 of Skyrim.esm)"},
        {"another reference of Skyrim.esm",
         {"Skyrim.esm"},
         0x00000015,
         empty + "00000015 of Skyrim.esm is none the substitute game has"},
        {"0x14 of a file of no master: its own object",
         {},
         0x00000014,
         empty + "00000014 of Norvale.esp is none the substitute game has"},
        {"0x14 of another master",
         {"Skyrim.esm", "Other.esp"},
         0x01000014,
         empty + "00000014 of Other.esp is none the substitute game has"},
        {"an index past the file's own",
         {"Skyrim.esm"},
         0x07000014,
         empty + "07000014 names no reference: its top byte 07 names no file: the file has 1 "
                 "master(s), and its own records take 01"},
    };
    WriteIni(kDefaults);
    fs::create_directories("Data");
    WritePlugin("Other.esp", writer::Plugin{});
    ASSERT_NO_FATAL_FAILURE(InstallScripts({"FormsAliasScript"}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writer::Plugin plugin;
        plugin.masters = row.masters;
        writer::Quest quest;
        quest.editorId = "WatchedQuest";
        writer::ReferenceAlias alias;
        alias.name = "Watcher";
        alias.forcedReference = row.forced;
        alias.scripts = {writer::Script{"FormsAliasScript", {}}};
        quest.aliases = {alias};
        plugin.quests = {quest};
        WritePlugin("Norvale.esp", plugin);
        ASSERT_NO_FATAL_FAILURE(StartGame({"Other.esp", "Norvale.esp"}));
        world->NewGame();
        EXPECT_TRUE(Said("alias Watcher of quest WatchedQuest: " + row.fill)) << Transcript();
        // Filled or not, the alias's script is made, and gets OnInit once.
        EXPECT_TRUE(Said("event OnInit() on FormsAliasScript of Watcher of WatchedQuest"))
            << Transcript();
        EXPECT_EQ(Shown("WatchedQuest", "FormsAliasScript", "inits"), "1");
        const std::string save = SaveText();
        EXPECT_NE(save.find("quest Norvale.esp 00000800 0 0\nalias 0 0 1\n"
                            "script FormsAliasScript - 2\nvar inits int 1\nvar loads int 0\n"),
                  std::string::npos)
            << save;

        ASSERT_NO_FATAL_FAILURE(StartGame({"Other.esp", "Norvale.esp"}));
        ASSERT_NO_FATAL_FAILURE(Load(save));
        const bool player = row.fill.rfind("filled with the player", 0) == 0;
        EXPECT_EQ(Said("event OnPlayerLoadGame() on FormsAliasScript of Watcher of WatchedQuest"),
                  player)
            << Transcript();
        EXPECT_EQ(Shown("WatchedQuest", "FormsAliasScript", "loads"), player ? "1" : "0");
        EXPECT_EQ(Shown("WatchedQuest", "FormsAliasScript", "inits"), "1");
        EXPECT_FALSE(SaidSomethingWith("OnInit")) << Transcript();
    }
    // A save's alias that its quest no longer has is dropped with its scripts; the quest's own
    // alias, which the save does not hold, gets its script as a new one.
    transcript.clear();
    ASSERT_NO_FATAL_FAILURE(Load("norvale-world 1\nclock 3FE0000000000000\n"
                                 "quest Norvale.esp 00000800 0 0\nalias 3 0 1\n"
                                 "script FormsAliasScript - 1\nvar loads int 5\nend\n"));
    EXPECT_TRUE(Said("the save's alias 3 of quest WatchedQuest is dropped, with its 1 script(s): "
                     "the quest has no alias 3"))
        << Transcript();
    EXPECT_TRUE(Said("script FormsAliasScript on alias Watcher of quest WatchedQuest: the loaded "
                     "save did not hold it yet; it is bound now"))
        << Transcript();
    EXPECT_EQ(Shown("WatchedQuest", "FormsAliasScript", "inits"), "1");
    EXPECT_EQ(Shown("WatchedQuest", "FormsAliasScript", "loads"), "0");
    // An alias's script holding what its class cannot hold is refused as a quest's is.
    std::istringstream misfit("norvale-world 1\nclock 3FE0000000000000\n"
                              "quest Norvale.esp 00000800 0 0\nalias 0 0 1\n"
                              "script FormsAliasScript - 1\nvar loads string 61\nend\n");
    std::string why;
    EXPECT_FALSE(world->Load(misfit, &why));
    EXPECT_EQ(why, "the world's part of the save cannot be loaded: the variable loads of script "
                   "FormsAliasScript of quest WatchedQuest holds a String, and "
                   "Data\\Scripts\\FormsAliasScript.pex declares it Int: no game holds that in it");
}

// ---- the property values a game plugin gives its scripts

TEST_F(WorldPluginsTest, a_property_value_of_the_plugin_is_set_as_the_script_declares_it) {
    struct Row {
        const char* name;
        writer::Property property;
        std::string variable, value; // what the instance holds after, as the transcript shows it
        std::string line;            // after "...: its property <name> from Norvale.esp "
    };
    const Row rows[] = {
        {"a String",
         {"Text", std::string("Norvale")},
         "::Text_var",
         "\"Norvale\"",
         "is set to \"Norvale\""},
        {"an Int", {"Count", std::int32_t{-3}}, "::Count_var", "-3", "is set to -3"},
        {"a Float", {"Share", 0.25f}, "::Share_var", "0.25", "is set to 0.25"},
        {"a Bool", {"Enabled", true}, "::Enabled_var", "true", "is set to true"},
        {"a String array",
         {"Names", std::vector<std::string>{"a", "b c"}},
         "::Names_var",
         "String[] [\"a\", \"b c\"]",
         "is set to String[] [\"a\", \"b c\"]"},
        {"the name in other letter cases",
         {"TEXT", std::string("x")},
         "::Text_var",
         "\"x\"",
         "is set to \"x\""},
        {"a parent's auto property",
         {"ModName", std::string("Norvale")},
         "::ModName_var",
         "\"Norvale\"",
         "is set to \"Norvale\""},
        {"a grandparent's auto property",
         {"Version", std::int32_t{3}},
         "::Version_var",
         "3",
         "is set to 3"},
        {"a full property: its setter runs",
         {"Full", std::int32_t{5}},
         "fullValue",
         "10",
         "is set to 5"},
        {"a read-only property",
         {"Limit", std::int32_t{7}},
         "::Limit_var",
         "none",
         "is not set: the property Limit of FormsProperties is read-only"},
        {"a property the script does not have",
         {"Missing", std::string("x")},
         "::Missing_var",
         "none",
         "is not set: no property Missing on FormsProperties"},
        {"a value of another type",
         {"Text", std::int32_t{3}},
         "::Text_var",
         "\"\"",
         "is not set: the game plugin gives an Int, and it is declared String"},
        {"an array of another element type",
         {"Names", std::vector<std::int32_t>{1}},
         "::Names_var",
         "none",
         "is not set: the game plugin gives an Int[], and it is declared String[]"},
        {"an object",
         {"Text", writer::ObjectValue{-1, 0x01000800}},
         "::Text_var",
         "\"\"",
         "is not set: the game plugin gives an object, which the substitute game gives no script"},
    };
    WriteIni(kDefaults);
    fs::create_directories("Data");
    ASSERT_NO_FATAL_FAILURE(InstallScripts({"FormsProperties", "FormsMenuBase", "FormsQuestBase"}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writer::Plugin plugin;
        writer::Quest quest;
        quest.editorId = "PropertiesQuest";
        quest.scripts = {writer::Script{"FormsProperties", {row.property}}};
        plugin.quests = {quest};
        WritePlugin("Norvale.esp", plugin);
        ASSERT_NO_FATAL_FAILURE(StartGame());
        world->NewGame();
        EXPECT_TRUE(Said("script FormsProperties of quest PropertiesQuest: its property " +
                         row.property.name + " from Norvale.esp " + row.line))
            << Transcript();
        EXPECT_EQ(Shown("PropertiesQuest", "FormsProperties", row.variable), row.value);
        EXPECT_EQ(Shown("PropertiesQuest", "FormsProperties", "setterRan"),
                  row.property.name == "Full" ? "1" : "0");
        EXPECT_TRUE(world->Running("PropertiesQuest"));
    }
}

// ---- classes that are not there

// A script whose class, or a parent class of it, is not in Data\Scripts is left out with a line
// saying so, and the quest runs without it: the quest's other scripts and the other quests run
// as ever. Installed later, it is bound when a save made without it is loaded, as a new one. The
// framework is not installed here: the classes of its names are the tests' stand-ins.
TEST_F(WorldPluginsTest, a_script_whose_class_or_a_parent_is_missing_is_left_out_and_bound_later) {
    struct Row {
        const char* name;
        std::vector<std::string> missing; // of the menu's scripts
        std::vector<std::string> lines;
        std::vector<std::string> bound; // the scripts that run
    };
    const std::string menu = "script NorvaleMenu of quest NorvaleMenuQuest: ";
    const std::string alias = "script SKI_PlayerLoadGameAlias on alias PlayerAlias of quest "
                              "NorvaleMenuQuest: ";
    // The game's script log says why it binds no script whose parent it cannot find.
    const std::string unbound =
        "script log: script NorvaleMenu of quest NorvaleMenuQuest is not bound: ";
    const Row rows[] = {
        {"all there",
         {},
         {"event OnInit() on NorvaleMenu of NorvaleMenuQuest"},
         {"NorvaleMenu", "SKI_PlayerLoadGameAlias"}},
        {"the menu's class",
         {"NorvaleMenu"},
         {menu + "there is no Data\\Scripts\\NorvaleMenu.pex; the quest runs without it"},
         {"SKI_PlayerLoadGameAlias"}},
        {"the menu's parent class",
         {"FormsMenuBase"},
         {unbound + "its parent FormsMenuBase is not there (there is no "
                    "Data\\Scripts\\FormsMenuBase.pex); the quest runs without it"},
         {"SKI_PlayerLoadGameAlias"}},
        {"the parent of the menu's parent",
         {"FormsQuestBase"},
         {unbound + "its parent FormsMenuBase's parent FormsQuestBase is not there (there is no "
                    "Data\\Scripts\\FormsQuestBase.pex); the quest runs without it"},
         {"SKI_PlayerLoadGameAlias"}},
        {"the alias's class",
         {"SKI_PlayerLoadGameAlias"},
         {alias + "there is no Data\\Scripts\\SKI_PlayerLoadGameAlias.pex; the alias runs "
                  "without it"},
         {"NorvaleMenu"}},
        {"the framework's classes, all of them",
         {"FormsMenuBase", "FormsQuestBase", "SKI_PlayerLoadGameAlias"},
         {unbound + "its parent FormsMenuBase is not there (there is no "
                    "Data\\Scripts\\FormsMenuBase.pex); the quest runs without it",
          alias + "there is no Data\\Scripts\\SKI_PlayerLoadGameAlias.pex; the alias runs "
                  "without it"},
         {}},
    };
    WriteIni(kDefaults);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(InstallMod());
        WritePlugin("Norvale.esp", writer::NorvaleEspWithMenu());
        ASSERT_NO_FATAL_FAILURE(InstallScripts(kMenuScripts));
        for (const std::string& name : row.missing) {
            fs::remove("Data/Scripts/" + name + ".pex");
        }
        ASSERT_NO_FATAL_FAILURE(StartGame({"Norvale.esp"}, false));
        world->NewGame();
        for (const std::string& line : row.lines) {
            EXPECT_TRUE(Said(line)) << line << "\n" << Transcript();
        }
        for (const std::string script : {"NorvaleMenu", "SKI_PlayerLoadGameAlias"}) {
            const bool bound =
                std::find(row.bound.begin(), row.bound.end(), script) != row.bound.end();
            // A variable of each: there only when its instance was made.
            const char* const variable = script == "NorvaleMenu" ? "inits" : "loads";
            EXPECT_EQ(world->Variable("NorvaleMenuQuest", script, variable).kind ==
                          Value::Kind::Int,
                      bound)
                << script;
        }
        // The menu's quest runs; the sleep quest as ever, its night paid.
        EXPECT_TRUE(world->Running("NorvaleMenuQuest"));
        EXPECT_TRUE(Said("event OnInit() on NorvaleSleep of NorvaleQuest")) << Transcript();
        host.GainSkill(host.Player(), kSmithing, 8.0f);
        world->Sleep(8.0f, false, 8.0f);
        EXPECT_TRUE(Said("native call: Norvale.FlushBufferedExperience(0.3333333, false)"))
            << Transcript();
        EXPECT_TRUE(Said("notification: \"You wake rested: 8 points of skill experience settle "
                         "in.\""))
            << Transcript();

        // The missing classes installed, a save made without them loaded: each script its save
        // did not hold is bound now and gets its OnInit; the rest keep what the save held.
        const std::string save = SaveText();
        ASSERT_NO_FATAL_FAILURE(InstallScripts(kMenuScripts));
        ASSERT_NO_FATAL_FAILURE(StartGame({"Norvale.esp"}, false));
        ASSERT_NO_FATAL_FAILURE(Load(save));
        for (const std::string& name : row.missing) {
            if (name == "NorvaleMenu" || name == "FormsMenuBase" || name == "FormsQuestBase") {
                EXPECT_TRUE(Said(menu + "the loaded save did not hold it yet; it is bound now"))
                    << Transcript();
                EXPECT_TRUE(Said("notification: \"menu Norvale starts, OnInit 1\""))
                    << Transcript();
            } else {
                EXPECT_TRUE(Said(alias + "the loaded save did not hold it yet; it is bound now"))
                    << Transcript();
            }
        }
        EXPECT_EQ(
            norvale_test::Count(transcript, "event OnInit() on NorvaleMenu of "
                                            "NorvaleMenuQuest"),
            row.bound.end() == std::find(row.bound.begin(), row.bound.end(), "NorvaleMenu") ? 1 : 0)
            << Transcript();
        EXPECT_EQ(Shown("NorvaleMenuQuest", "NorvaleMenu", "inits"), "1");
        EXPECT_EQ(Shown("NorvaleMenuQuest", "NorvaleMenu", "::ModName_var"), "\"Norvale\"");
        // The alias's script hears the load, whether the save held it or it is bound now.
        EXPECT_EQ(Shown("NorvaleMenuQuest", "SKI_PlayerLoadGameAlias", "loads"), "1")
            << Transcript();
        EXPECT_FALSE(SaidSomethingWith("OnInit() on NorvaleSleep")) << Transcript();
    }
}

// ---- the simulator plays the menu's plugin

TEST_F(WorldPluginsTest, the_simulator_plays_the_menus_plugin_without_the_menus_script) {
    // The build's mod, whose Norvale.esp holds the menu's quest, without NorvaleMenu.pex: the
    // shipped sleep quest plays as ever beside a quest whose script is not there, the
    // framework's alias script on its player alias.
    std::error_code failed;
    fs::copy(substitute::BesideThisProgram("mod"), "menu-mod", fs::copy_options::recursive, failed);
    ASSERT_FALSE(failed) << failed.message();
    ASSERT_TRUE(fs::remove("menu-mod/Scripts/NorvaleMenu.pex"));
    std::ofstream("menu.scenario", std::ios::binary | std::ios::trunc)
        << "plugin Norvale.esp\nstart\ndata-loaded\ngain Smithing 8\nsave evening\nsleep 8\n"
           "load evening\n";
    norvale_test::ChildProcess play;
    std::string why;
    ASSERT_TRUE(play.StartProgram(substitute::BesideThisProgram("norvale_play.exe"),
                                  {"--dir", "game", "--mod", "menu-mod", "--dll",
                                   substitute::BesideThisProgram("Norvale.dll"), "menu.scenario"},
                                  ".", "menu.out", &why))
        << why;
    if (!play.Wait(120000)) {
        play.End(1);
        FAIL() << "norvale_play did not end within two minutes";
    }
    ASSERT_EQ(play.ExitCode(), 0u) << play.Output();
    std::vector<std::string> lines;
    for (const std::string& line : substitute::SplitLogLines(play.Output())) {
        lines.push_back(norvale_test::Collapsed(line));
    }
    std::string all;
    for (const std::string& line : lines) {
        all += "  " + line + "\n";
    }
    // In this order.
    const std::vector<std::string> expected = {
        "game | game plugin Norvale.esp: loaded (light: in the light plugins' list), 2 quest(s), "
        "master(s) Skyrim.esm",
        "game | quest NorvaleQuest (Norvale.esp, form 00000800) starts with the game",
        "game | quest NorvaleMenuQuest (Norvale.esp, form 00000801) starts with the game",
        "game | script NorvaleMenu of quest NorvaleMenuQuest: there is no "
        "Data\\Scripts\\NorvaleMenu.pex; the quest runs without it",
        "game | alias PlayerAlias of quest NorvaleMenuQuest: filled with the player (its forced "
        "reference 00000014 of Skyrim.esm)",
        "game | native call: Norvale.FlushBufferedExperience(0.3333333, false)",
        "game | notification: \"You wake rested: 8 points of skill experience settle in.\"",
        "game | the save holds quest NorvaleQuest (Norvale.esp, form 00000800), 1 script(s), "
        "registered for sleep",
        "game | script NorvaleMenu of quest NorvaleMenuQuest: there is no "
        "Data\\Scripts\\NorvaleMenu.pex; the quest runs without it",
        "game | the save holds quest NorvaleMenuQuest (Norvale.esp, form 00000801), 0 script(s); "
        "its alias PlayerAlias, 1 script(s)",
        // The framework's alias script hears the load; the quest holds no menu to reload.
        "game | event OnPlayerLoadGame() on SKI_PlayerLoadGameAlias of PlayerAlias of "
        "NorvaleMenuQuest",
    };
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << line << "\n" << all;
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("OnInit") != l.npos; }),
              1)
        << all;
}

} // namespace
