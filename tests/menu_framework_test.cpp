// The menu framework as the substitute game has it: the tests' menu script, compiled against the
// framework's declarations, on the menu quest of Norvale.esp, registered at the game's start and
// played in the mod configuration menu as a player plays it, beside the real plugin.
#include "support/fixture.h"
#include "support/inspector.h"
#include "support/mod_game.h"

#include "substitute/host/process.h"
#include "substitute/world/menu_framework.h"
#include "substitute/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// ---- what a slider shows

TEST(SliderText, each_n_in_braces_is_the_value_rounded_to_n_decimals_and_the_whole_in_capitals) {
    const struct {
        const char* format;
        float value;
        const char* shown;
    } cases[] = {
        {"{0}%", 50.0f, "50%"},
        {"{0} hours", 7.0f, "7 HOURS"},
        {"{2} h", 7.0f, "7.00 H"},
        {"{1}", 2.25f, "2.3"},    // half away from zero
        {"{0}", 0.5f, "1"},       // half away from zero
        {"{0}", -2.5f, "-3"},     // half away from zero
        {"{0}", -0.4f, "0"},      // never "-0"
        {"{1}", 0.05f, "0.1"},    // the single-precision value is a little above 0.05
        {"{1}", 0.45f, "0.4"},    // and this one a little below 0.45
        {"{3}", 0.125f, "0.125"}, // exact
        {"{0}", 1e9f, "1000000000"},
        {"a{0}b{0}", 4.0f, "A4B4"},
        {"plain", 1.0f, "PLAIN"},
        {"", 1.0f, ""},
        // Only one digit between braces makes a place for the value.
        {"{x} {} {12} {0", 3.0f, "{X} {} {12} {0"},
        {"{9}", 1.5f, "1.500000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substitute::SliderText(c.format, c.value), c.shown)
            << c.format << " of " << c.value;
    }
}

// ---- the menu in the game

class MenuWorldTest : public norvale_test::PluginTest, public norvale_test::WorldTranscript {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(norvale_test::InstallMod());
        // The mod's game plugin, with the menu's quest, and the tests' menu as its script.
        ASSERT_NO_FATAL_FAILURE(PutScript("menuworld\\NorvaleMenu.pex", "NorvaleMenu.pex"));
    }

    // The tests' compiled script at `from` below test-scripts put in Data\Scripts as `name`,
    // over the one there: a copy over an existing file is refused under Wine.
    static void PutScript(const std::string& from, const std::string& name) {
        std::error_code failed;
        fs::remove("Data/Scripts/" + name, failed);
        fs::copy_file(substitute::BesideThisProgram("test-scripts") + "\\" + from,
                      "Data/Scripts/" + name, failed);
        ASSERT_FALSE(failed) << failed.message();
    }

    // The game started as a player starts it, with the framework installed or not, and a new
    // game begun.
    void StartGame(bool framework = true) {
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        ASSERT_NO_FATAL_FAILURE(OpenWorld(host, framework));
        world->NewGame();
    }

    substitute::MenuFramework& Menus() { return world->Menus(); }

    // What the game said during `action`.
    template <typename Action> Lines During(Action action) {
        const std::size_t mark = transcript.size();
        action();
        return Lines(transcript.begin() + static_cast<std::ptrdiff_t>(mark), transcript.end());
    }

    std::size_t Count(const std::string& line) const {
        return static_cast<std::size_t>(std::count(transcript.begin(), transcript.end(), line));
    }
};

// The page "" as the tests' menu first draws it: top to bottom from position 0, then position 1
// (the right column's first row); the hidden option and the empty one not seen.
Lines FirstPage(const char* toggle, const char* hours, bool disabled, const char* mood,
                const char* precise = "7.00 H") {
    return {"menu \"Norvale\", page \"\", its pages \"Settings\", \"Grid\", \"Loop\":",
            "  row 1 left: header \"Sleep\"",
            "  row 1 right: header \"Page \"",
            std::string("  row 2 left: toggle \"Sleep time requirement\" ") + toggle,
            std::string("  row 3 left: slider \"Minimum sleep\" \"") + hours + "\"" +
                (disabled ? " (disabled)" : ""),
            std::string("  row 4 left: slider \"Precise\" \"") + precise + "\"",
            std::string("  row 5 left: text \"Mood\" \"") + mood + "\"",
            "  row 8 left: menu \"Colour\" \"BLUE\""};
}

Lines Joined(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MenuWorldTest, the_menu_registers_once_at_the_quests_start_beside_the_sleep_quest) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    const Lines expected = {
        "event OnInit() on NorvaleMenu of NorvaleMenuQuest",
        "event OnConfigInit() on NorvaleMenu of NorvaleMenuQuest",
        "script log: Cannot add option \"Too early\" outside of OnPageReset()",
        "NorvaleMenu of NorvaleMenuQuest registers for the menu framework's two mod events "
        "(SKI_ConfigBase.OnGameReload)",
        "the menu framework's manager registers the menu \"Norvale\" of NorvaleMenuQuest",
        "notification: \"MCM: Registered 1 new menu(s).\""};
    ASSERT_TRUE(norvale_test::SaysInOrder(transcript, expected)) << Transcript();
    EXPECT_EQ(Count("event OnConfigInit() on NorvaleMenu of NorvaleMenuQuest"), 1u);
    EXPECT_TRUE(Said("NorvaleQuest is registered for sleep (Form.RegisterForSleep)"))
        << Transcript();
    EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest"));
    EXPECT_TRUE(world->Running("NorvaleMenuQuest"));
    // The name is the game plugin's, its ModName property's value: the tests' menu would name
    // itself "Unnamed" without it.
    EXPECT_EQ(substitute::script::Show(
                  world->Variable("NorvaleMenuQuest", "NorvaleMenu", "::ModName_var")),
              "\"Norvale\"");
}

TEST_F(MenuWorldTest, opening_draws_the_first_page_and_choosing_changes_what_it_shows) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    EXPECT_EQ(During([&] { Menus().Open("Norvale"); }),
              Joined({"the mod configuration menu lists \"Norvale\"", "the menu \"Norvale\" opens",
                      "event OnPageReset(\"\") on NorvaleMenu of NorvaleMenuQuest",
                      "script log: Cannot modify option data while in OnPageReset()"},
                     FirstPage("[ ]", "7 HOURS", true, "CALM")));
    // A disabled option is shown and not chosen; a hidden one is not seen.
    EXPECT_EQ(During([&] { Menus().Slider("Minimum sleep", 9.0f); }),
              Lines{"\"Minimum sleep\" is disabled: it cannot be chosen"});
    EXPECT_EQ(During([&] { Menus().Select("Secret"); }),
              Lines{"the page shows no option \"Secret\""});
    EXPECT_EQ(During([&] { Menus().Select("Sleep"); }),
              Lines{"\"Sleep\" is a header: there is nothing to choose"});
    // The toggle's id is its position on page 0; the calls the framework takes elsewhere only
    // are refused, and the page shows the changed toggle and the slider it enables.
    EXPECT_EQ(During([&] { Menus().Select("Sleep time requirement"); }),
              Joined({"the player chooses \"Sleep time requirement\"",
                      "event OnOptionSelect(2) on NorvaleMenu of NorvaleMenuQuest",
                      "script log: Option type mismatch",
                      "script log: Cannot set slider dialog params while outside "
                      "OnOptionSliderOpen()",
                      "script log: Cannot add option \"Late\" outside of OnPageReset()"},
                     FirstPage("[X]", "7 HOURS", false, "CALM")));
    // A value changed without a redraw shows at the next page reset.
    EXPECT_EQ(During([&] { Menus().Select("Mood"); }),
              Joined({"the player chooses \"Mood\"",
                      "event OnOptionSelect(8) on NorvaleMenu of NorvaleMenuQuest",
                      "option \"Mood\" changed, not redrawn (a_noUpdate)"},
                     FirstPage("[X]", "7 HOURS", false, "CALM")));
    const Lines settings = During([&] { Menus().ChoosePage("settings"); });
    ASSERT_GE(settings.size(), 4u);
    EXPECT_EQ(settings[0], "event OnPageReset(\"Settings\") on NorvaleMenu of NorvaleMenuQuest");
    EXPECT_EQ(settings[2], "menu \"Norvale\", page \"Settings\", its pages \"Settings\", \"Grid\", "
                           "\"Loop\":");
    EXPECT_EQ(settings[4], "  row 1 right: header \"Page Settings\"");
    EXPECT_NE(
        std::find(settings.begin(), settings.end(), "  row 5 left: text \"Mood\" \"RESTLESS\""),
        settings.end());
    // On Pages[0] the ids are 256 above the positions.
    const Lines chosen = During([&] { Menus().Select("Sleep time requirement"); });
    ASSERT_GE(chosen.size(), 2u);
    EXPECT_EQ(chosen[1], "event OnOptionSelect(258) on NorvaleMenu of NorvaleMenuQuest");
    EXPECT_EQ(During([&] { Menus().ChoosePage("Nowhere"); }),
              Lines{"the menu has no page \"Nowhere\" (its pages: \"Settings\", \"Grid\", "
                    "\"Loop\")"});
    EXPECT_EQ(During([&] { Menus().Close(); }), Lines{"the menu \"Norvale\" closes"});
    EXPECT_FALSE(Menus().IsOpen());
}

TEST_F(MenuWorldTest, a_slider_takes_the_values_of_its_dialog_and_the_default_control_restores) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    Menus().Open("Norvale");
    Menus().Select("Sleep time requirement");
    EXPECT_EQ(During([&] { Menus().Slider("Minimum sleep", 9.0f); }),
              Joined({"event OnOptionSliderOpen(4) on NorvaleMenu of NorvaleMenuQuest",
                      "the slider dialog of \"Minimum sleep\": 1 to 24 in steps of 1, at 7, "
                      "default 7",
                      "the player sets it to 9 and accepts",
                      "event OnOptionSliderAccept(4, 9) on NorvaleMenu of NorvaleMenuQuest"},
                     FirstPage("[X]", "9 HOURS", false, "CALM")));
    // Between steps, and past an end, the dialog's slider cannot stand: nothing is accepted.
    for (const float value : {9.5f, 25.0f, 0.0f}) {
        const Lines lines = During([&] { Menus().Slider("Minimum sleep", value); });
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "the slider dialog of \"Minimum sleep\": 1 to 24 in steps of 1, at 9, "
                            "default 7");
        EXPECT_EQ(lines[2], "the slider cannot be set to " +
                                std::string(value == 9.5f    ? "9.5"
                                            : value == 25.0f ? "25"
                                                             : "0") +
                                ": the dialog is cancelled");
        EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
                  FirstPage("[X]", "9 HOURS", false, "CALM"));
    }
    // A dialog the script does not set is the framework's first: 0 to 1 by 1, at 0.
    const Lines precise = During([&] { Menus().Slider("Precise", 1.0f); });
    ASSERT_GE(precise.size(), 4u);
    EXPECT_EQ(precise[1],
              "the slider dialog of \"Precise\": 0 to 1 in steps of 1, at 0, default 0");
    EXPECT_EQ(precise[3], "event OnOptionSliderAccept(6, 1) on NorvaleMenu of NorvaleMenuQuest");
    EXPECT_NE(
        std::find(precise.begin(), precise.end(), "  row 4 left: slider \"Precise\" \"1.00 H\""),
        precise.end());
    EXPECT_EQ(During([&] { Menus().Default("Minimum sleep"); }),
              Joined({"the player asks for the default of \"Minimum sleep\"",
                      "event OnOptionDefault(4) on NorvaleMenu of NorvaleMenuQuest"},
                     FirstPage("[X]", "7 HOURS", false, "CALM", "1.00 H")));
    const Lines off = During([&] { Menus().Default("Sleep time requirement"); });
    EXPECT_NE(
        std::find(off.begin(), off.end(), "  row 2 left: toggle \"Sleep time requirement\" [ ]"),
        off.end());
    EXPECT_NE(std::find(off.begin(), off.end(),
                        "  row 3 left: slider \"Minimum sleep\" \"7 HOURS\" (disabled)"),
              off.end());
    EXPECT_EQ(During([&] { Menus().Select("Precise"); }),
              Lines{"\"Precise\" is a slider: menu slider \"Precise\" <value> sets it"});
    EXPECT_EQ(During([&] { Menus().Slider("Mood", 1.0f); }),
              Lines{"\"Mood\" is a text option, not a slider"});
}

TEST_F(MenuWorldTest, a_highlight_shows_the_info_text_set_in_it_and_clears_the_one_before) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    Menus().Open("Norvale");
    EXPECT_EQ(During([&] { Menus().Highlight("Sleep time requirement"); }),
              Joined(Joined({"the player points at \"Sleep time requirement\"",
                             "event OnOptionHighlight(2) on NorvaleMenu of NorvaleMenuQuest"},
                            FirstPage("[ ]", "7 HOURS", true, "CALM")),
                     {"  info: \"Whether a sleep must last a minimum.\""}));
    // A disabled option can be pointed at.
    const Lines hours = During([&] { Menus().Highlight("Minimum sleep"); });
    EXPECT_EQ(hours.back(), "  info: \"The hours a sleep must last.\"");
    const Lines mood = During([&] { Menus().Highlight("Mood"); });
    EXPECT_EQ(mood.back(), "  info: \"\"");
    // The next action draws the page without it.
    const Lines then = During([&] { Menus().Select("Sleep time requirement"); });
    EXPECT_EQ(then.back(), "  row 8 left: menu \"Colour\" \"BLUE\"");
}

TEST_F(MenuWorldTest, left_to_right_fills_both_columns_and_past_position_127_no_option_is_added) {
    // Every text of the script is quoted as the listings quote text: none splits a line.
    ASSERT_NO_FATAL_FAILURE(StartGame());
    Menus().Open("Norvale");
    const Lines grid = During([&] { Menus().ChoosePage("Grid"); });
    EXPECT_EQ(
        grid,
        (Lines{"event OnPageReset(\"Grid\") on NorvaleMenu of NorvaleMenuQuest",
               "script log: error: option \"Past\" of NorvaleMenu is not added: the cursor "
               "is at position 128, and the page has positions 0 to 127",
               "menu \"Norvale\", page \"Grid\", its pages \"Settings\", \"Grid\", \"Loop\":",
               "  row 1 left: text \"Cell 0\" \"0\"", "  row 1 right: text \"Cell 1\" \"1\"",
               "  row 2 left: text \"Cell 2\" \"2\"", "  row 4 left: text \"Past gave\" \"-1\"",
               "  row 5 left: text \"Two\\x0Alines\" \"TAB\\x09HERE\"",
               "  row 64 right: text \"Last\" \"127\""}));
    // Pages[1] is page 2: its ids are 512 above the positions; the cell asks for the page again.
    const Lines cell = During([&] { Menus().Select("Cell 2"); });
    ASSERT_GE(cell.size(), 4u);
    EXPECT_EQ(cell[1], "event OnOptionSelect(514) on NorvaleMenu of NorvaleMenuQuest");
    EXPECT_EQ(cell[2], "the page is drawn again (ForcePageReset)");
    EXPECT_EQ(cell[3], "event OnPageReset(\"Grid\") on NorvaleMenu of NorvaleMenuQuest");
    EXPECT_EQ(Lines(cell.begin() + 4, cell.end()), Lines(grid.begin() + 1, grid.end()));
}

TEST_F(MenuWorldTest, a_page_that_always_asks_to_be_drawn_again_is_drawn_eight_times_more) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    Menus().Open("Norvale");
    const Lines loop = During([&] { Menus().ChoosePage("Loop"); });
    EXPECT_EQ(std::count(loop.begin(), loop.end(), "the page is drawn again (ForcePageReset)"), 8);
    ASSERT_GE(loop.size(), 3u);
    EXPECT_EQ(loop[loop.size() - 3], "the page asked to be drawn again 8 times in a row "
                                     "(ForcePageReset): the menu draws it no more");
    EXPECT_EQ(loop.back(), "  row 1 left: text \"Drawn\" \"9\"");
}

TEST_F(MenuWorldTest, without_the_framework_the_menu_quest_runs_without_its_script) {
    ASSERT_NO_FATAL_FAILURE(StartGame(false));
    EXPECT_TRUE(Said("script log: script NorvaleMenu of quest NorvaleMenuQuest is not bound: its "
                     "parent SKI_ConfigBase is not there (there is no "
                     "Data\\Scripts\\SKI_ConfigBase.pex); the quest runs without it"))
        << Transcript();
    EXPECT_TRUE(world->Running("NorvaleMenuQuest"));
    EXPECT_FALSE(SaidSomethingWith("MCM:")) << Transcript();
    EXPECT_EQ(During([&] { Menus().Open("Norvale"); }),
              Lines{"the game has no mod configuration menu: the menu framework is not installed"});
    // The sleep quest plays its night as ever: what was held back is released.
    EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest"));
    host.GainSkill(host.Player(), 10, 8.0f);
    host.ClearGains();
    world->Sleep(8.0f, false, 8.0f);
    double released = 0.0;
    for (const substitute::SkillGain& g : host.Gains()) {
        released += static_cast<double>(g.points);
    }
    EXPECT_EQ(released, 8.0) << Transcript();
}

// A mod that ships a class of the framework's puts it over the framework's own, for every menu:
// the declarations' empty functions then answer, and no menu registers.
TEST_F(MenuWorldTest, a_configuration_class_shipped_by_a_mod_replaces_the_frameworks_own) {
    ASSERT_NO_FATAL_FAILURE(
        PutScript("menuworld\\shipped\\SKI_ConfigBase.pex", "SKI_ConfigBase.pex"));
    ASSERT_NO_FATAL_FAILURE(StartGame());
    EXPECT_TRUE(Said("Data\\Scripts\\SKI_ConfigBase.pex replaces the menu framework's own "
                     "SKI_ConfigBase, for every menu"))
        << Transcript();
    EXPECT_TRUE(Said("event OnInit() on NorvaleMenu of NorvaleMenuQuest")) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("OnConfigInit")) << Transcript();
    EXPECT_FALSE(SaidSomethingWith("MCM:")) << Transcript();
    EXPECT_EQ(During([&] { Menus().Open("Norvale"); }),
              (Lines{"the mod configuration menu lists no menu", "no menu \"Norvale\" to open"}));
    EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest"));
}

// ---- after a load

TEST_F(MenuWorldTest, after_a_load_the_player_alias_registers_the_menu_again_in_its_list_already) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    Menus().Open("Norvale");
    Menus().Select("Sleep time requirement");
    Menus().Close();
    std::stringstream save;
    world->Save(save);
    std::string why;
    const Lines loaded = During([&] { ASSERT_TRUE(world->Load(save, &why)) << why; });
    EXPECT_TRUE(norvale_test::SaysInOrder(
        loaded, {"NorvaleMenu of NorvaleMenuQuest registers for the menu framework's two mod "
                 "events (SKI_ConfigBase.OnGameReload)",
                 "the menu framework's manager hears the menu \"Norvale\" of NorvaleMenuQuest "
                 "again: it is in its list already"}))
        << norvale_test::Listed(loaded);
    // Its OnConfigInit ran once, in the game the save was made in; the list is the save's.
    for (const std::string& line : loaded) {
        EXPECT_EQ(line.find("OnConfigInit"), std::string::npos) << line;
        EXPECT_EQ(line.find("MCM:"), std::string::npos) << line;
    }
    const Lines opened = During([&] { Menus().Open("Norvale"); });
    EXPECT_EQ(Lines(opened.begin() + 4, opened.end()), FirstPage("[X]", "7 HOURS", false, "CALM"));
}

TEST_F(MenuWorldTest, after_a_load_a_menu_whose_alias_did_not_reload_it_hears_nothing) {
    // Another mod's script of the alias script's name, over the framework's: it reloads nothing.
    ASSERT_NO_FATAL_FAILURE(
        PutScript("forms\\SKI_PlayerLoadGameAlias.pex", "SKI_PlayerLoadGameAlias.pex"));
    ASSERT_NO_FATAL_FAILURE(StartGame());
    EXPECT_TRUE(Said("notification: \"MCM: Registered 1 new menu(s).\"")) << Transcript();
    std::stringstream save;
    world->Save(save);
    std::string why;
    const Lines loaded = During([&] { ASSERT_TRUE(world->Load(save, &why)) << why; });
    EXPECT_TRUE(norvale_test::SaysInOrder(
        loaded, {"notification: \"the player alias hears load 1\"",
                 "the menu framework's manager does not hear the menu "
                 "\"Norvale\" of NorvaleMenuQuest: its mod-event "
                 "registrations were lost at the load and not made again"}))
        << norvale_test::Listed(loaded);
    EXPECT_EQ(During([&] { Menus().Open("Norvale"); }),
              (Lines{"the mod configuration menu lists \"Norvale\"",
                     "the menu \"Norvale\" opens empty: its script hears nothing of it, its "
                     "mod-event registrations lost at the load and not made again"}));
    EXPECT_FALSE(Menus().IsOpen());
}

} // namespace
