// The world's part of a saved game: its text written and read back whole (every name as it was,
// whatever it holds), refused whole when it does not hold what it announces; and the world of the
// substitute game, with the mod installed and the plugin loaded, saving and loading through it:
// a refused save leaves the game as it was.
#include "support/child.h"
#include "support/fixture.h"
#include "support/inspector.h"
#include "support/mod_game.h"

#include "substitute/world/world.h"
#include "substitute/world/world_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using norvale_test::InstallMod;
using norvale_test::QuestFlags;

namespace fs = std::filesystem;
using substitute::WorldSave;
using substitute::script::Value;

Value Float(std::uint32_t bits) {
    return Value::Float(norvale_test::FromBits(bits));
}

std::string Text(const WorldSave& save) {
    std::ostringstream out;
    substitute::WriteWorldSave(save, out);
    return out.str();
}

// A value as the test compares it: its kind and its exact contents.
std::string Shown(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Int:
        return "int " + std::to_string(v.i);
    case Value::Kind::Float:
        return "float " + norvale_test::Show(v.f);
    case Value::Kind::Bool:
        return v.b ? "bool true" : "bool false";
    case Value::Kind::String:
        return "string [" + v.s + "]";
    case Value::Kind::Object:
        return "object";
    case Value::Kind::None:
        break;
    }
    return "none";
}

// The whole of a save, one item a line, for comparisons whose failure shows what differs.
std::string Contents(const WorldSave& save) {
    std::string out = std::string(save.held ? "held" : "not held") + ", clock " +
                      std::to_string(save.clock) + "\n";
    for (const WorldSave::Quest& q : save.quests) {
        out += "quest [" + q.plugin + "] " + std::to_string(q.formId) +
               (q.sleepRegistered ? " registered\n" : "\n");
        for (const WorldSave::Script& s : q.scripts) {
            out += "  script [" + s.name + "] state [" + s.state + "]\n";
            for (const WorldSave::Variable& v : s.variables) {
                out += "    [" + v.name + "] " + Shown(v.value) + "\n";
            }
        }
    }
    return out;
}

// Every name the world writes, with what a name may hold: a space, a line feed, a percent sign,
// a byte above ASCII, a lone "-" (the empty name's word), letters in other cases.
WorldSave EveryName() {
    WorldSave save;
    save.clock = 12.375;
    WorldSave::Quest first;
    first.plugin = "Norvale.esp";
    first.formId = 0x800;
    first.sleepRegistered = true;
    first.scripts.push_back({"NorvaleSleep",
                             "two words",
                             {{"sleeping", Value::Bool(true)},
                              {"sleepstart", Float(0x3EAAAAAB)},
                              {"count", Value::Int(-2147483647 - 1)},
                              {"note", Value::String("a line\nand 100% \xE9")},
                              {"empty", Value::String("")},
                              {"nothing", Value{}},
                              {"me", Value::Object(nullptr)}}});
    first.scripts.push_back({"Other Script", "", {}});
    first.scripts.push_back({"-", "-", {{"%41", Value::Int(7)}}});
    WorldSave::Quest second;
    second.plugin = "My Mod 100%.esp";
    second.formId = 0xFE000ABC;
    second.scripts.push_back({"caf\xE9", "line\nfeed", {{"Mixed Case", Float(0x80000000)}}});
    WorldSave::Quest third;
    third.plugin = "";
    third.formId = 0;
    save.quests = {first, second, third};
    return save;
}

TEST(WorldSaveText, every_name_and_value_reads_back_as_it_was_written) {
    const WorldSave written = EveryName();
    const std::string text = Text(written);
    // One line a thing: the heading, the clock, 3 quests, 4 scripts, 9 variables, "end".
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 + 4 + 9 + 1) << text;
    std::istringstream in(text);
    WorldSave read;
    std::string why;
    ASSERT_TRUE(substitute::ReadWorldSave(in, read, &why)) << why << "\n" << text;
    EXPECT_EQ(Contents(read), Contents(written)) << text;
    EXPECT_EQ(norvale_test::Bits(read.quests[1].scripts[0].variables[0].value.f), 0x80000000u);
    EXPECT_EQ(Text(read), text) << "written again, the same text";
}

TEST(WorldSaveText, a_save_is_these_lines) {
    WorldSave save;
    save.clock = 0.5; // the double's bits 3FE0000000000000
    save.quests.push_back(
        {"Norvale.esp",
         0x800,
         true,
         {{"NorvaleSleep", "two words", {{"sleeping", Value::Bool(true)}, {"n", Value::Int(-3)}}},
          {"100%", "-", {{"s", Value::String("a b")}, {"f", Float(0x3EAAAAAB)}}}}});
    EXPECT_EQ(Text(save), "norvale-world 1\n"
                          "clock 3FE0000000000000\n"
                          "quest Norvale.esp 00000800 1 2\n"
                          "script NorvaleSleep two%20words 2\n"
                          "var sleeping bool 1\n"
                          "var n int -3\n"
                          "script 100%25 %2D 2\n"
                          "var s string 612062\n"
                          "var f float 3EAAAAAB\n"
                          "end\n");
}

TEST(WorldSaveText, a_stream_at_its_end_is_a_save_made_before_the_world_had_a_part) {
    std::istringstream in("");
    WorldSave read;
    read.quests.resize(1);
    std::string why;
    ASSERT_TRUE(substitute::ReadWorldSave(in, read, &why)) << why;
    EXPECT_FALSE(read.held);
    EXPECT_TRUE(read.quests.empty());
}

// A sound save of one quest with one script of two variables; each row spoils one thing of it.
const std::string kSound = "norvale-world 1\n"
                           "clock 3FE0000000000000\n"
                           "quest Norvale.esp 00000800 1 1\n"
                           "script NorvaleSleep - 2\n"
                           "var sleeping bool 1\n"
                           "var sleepstart float 3EAAAAAB\n"
                           "end\n";

std::string Replaced(const std::string& line, const std::string& by) {
    std::string text = kSound;
    const std::size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? text : text.replace(at, line.size(), by);
}

struct Spoilt {
    const char* name;
    std::string text;
    const char* why; // what the refusal says
};

std::vector<Spoilt> SpoiltSaves() {
    return {
        {"a variable line missing", Replaced("var sleepstart float 3EAAAAAB\n", ""),
         "line 6 \"end\" is not a variable line, where script NorvaleSleep of quest 00000800 of "
         "Norvale.esp announces 2 variable(s), and its variable 2 was due"},
        {"a state written with a space in it",
         Replaced("script NorvaleSleep - 2", "script NorvaleSleep two words 2"),
         "line 4 \"script NorvaleSleep two words 2\" is not a script line, where quest 00000800 "
         "of Norvale.esp announces 1 script(s), and its script 1 was due"},
        {"a script line missing",
         Replaced("quest Norvale.esp 00000800 1 1", "quest Norvale.esp 00000800 1 2"),
         "line 7 \"end\" is not a script line, where quest 00000800 of Norvale.esp announces 2 "
         "script(s), and its script 2 was due"},
        {"one variable more than announced",
         Replaced("script NorvaleSleep - 2", "script NorvaleSleep - 1"),
         "line 6 \"var sleepstart float 3EAAAAAB\" is neither a quest line nor \"end\""},
        {"the last line missing", Replaced("end\n", ""),
         "it ends after line 6, before its line \"end\""},
        {"the text cut inside the variables", kSound.substr(0, kSound.find("var sleepstart")),
         "it ends after line 5, before script NorvaleSleep of quest 00000800 of Norvale.esp "
         "announces 2 variable(s), and its variable 2"},
        {"a damaged clock", Replaced("clock 3FE0000000000000", "clock 3FE000000000000G"),
         "line 2 \"clock 3FE000000000000G\" is not the clock line"},
        {"no clock line", Replaced("clock 3FE0000000000000\n", ""),
         "line 2 \"quest Norvale.esp 00000800 1 1\" is not the clock line"},
        {"another heading", Replaced("norvale-world 1", "norvale-world 2"),
         "line 1 \"norvale-world 2\" is not the heading \"norvale-world 1\" of the world's part"},
        {"a registration neither 0 nor 1", Replaced("00000800 1 1", "00000800 2 1"),
         "line 3 \"quest Norvale.esp 00000800 2 1\" is neither a quest line nor \"end\""},
        {"a form id of 7 digits", Replaced("00000800", "0000800"),
         "line 3 \"quest Norvale.esp 0000800 1 1\" is neither a quest line nor \"end\""},
        {"a bool neither 0 nor 1", Replaced("bool 1", "bool yes"), "line 5 "},
        {"a float of 7 digits", Replaced("float 3EAAAAAB", "float 3EAAAAA"), "line 6 "},
        {"an int past 32 bits", Replaced("bool 1", "int 2147483648"), "line 5 "},
        {"a value of no kind", Replaced("bool 1", "double 1"), "line 5 "},
        {"a word after the value", Replaced("bool 1", "bool 1 1"), "line 5 "},
        {"two spaces", Replaced("var sleeping bool", "var sleeping  bool"), "line 5 "},
        {"an escape of one digit", Replaced("var sleeping", "var sleep%6"), "line 5 "},
        {"an escape of no hex digits", Replaced("var sleeping", "var sleep%GG"), "line 5 "},
        {"a variable saved twice in other letter cases",
         Replaced("var sleepstart float", "var SLEEPING float"),
         "line 6 \"var SLEEPING float 3EAAAAAB\": the variable SLEEPING of script NorvaleSleep of "
         "quest 00000800 of Norvale.esp is saved twice"},
        {"a quest saved twice in other letter cases",
         Replaced("end\n", "quest NORVALE.ESP 00000800 0 0\nend\n"),
         "line 7 \"quest NORVALE.ESP 00000800 0 0\": the quest 00000800 of NORVALE.ESP is saved "
         "twice"},
        {"a line feed inside a name", Replaced("script NorvaleSleep", "script Norvale\nSleep"),
         "line 4 \"script Norvale\" is not a script line"},
    };
}

TEST(WorldSaveText, a_save_that_does_not_hold_what_it_announces_is_refused_saying_why) {
    {
        std::istringstream in(kSound);
        WorldSave read;
        std::string why;
        ASSERT_TRUE(substitute::ReadWorldSave(in, read, &why)) << why;
        ASSERT_EQ(read.quests.size(), 1u);
        ASSERT_EQ(read.quests[0].scripts.size(), 1u);
        EXPECT_EQ(read.quests[0].scripts[0].variables.size(), 2u);
    }
    for (const Spoilt& row : SpoiltSaves()) {
        SCOPED_TRACE(row.name);
        std::istringstream in(row.text);
        WorldSave read;
        std::string why;
        EXPECT_FALSE(substitute::ReadWorldSave(in, read, &why)) << row.text;
        EXPECT_EQ(why.rfind(row.why, 0), 0u) << why;
    }
}

// ---- the world saving and loading through it

class WorldSaveTest : public norvale_test::PluginTest, public norvale_test::WorldTranscript {
  protected:
    // The game as a player starts it, the mod installed and Norvale.esp enabled.
    void StartGame() {
        world.reset();
        host.UnloadPlugin();
        transcript.clear();
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        ASSERT_NO_FATAL_FAILURE(OpenWorld(host));
    }
};

TEST_F(WorldSaveTest, a_save_that_does_not_read_back_is_refused_and_the_game_stays_as_it_was) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    norvale_test::WriteIni("[General]\r\n");
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    // From eight in the morning, 5 hours waited and a night slept: the script's start of the
    // night is 13/24 of a day (the float 3F0AAAAB), the clock past it; the sound save above
    // (clock 0.5, a sleep begun at a third of a day) holds none of it.
    world->Wait(5.0f);
    world->Sleep(8.0f, false, 8.0f);
    const std::string before = Text(world->Saved());
    ASSERT_EQ(norvale_test::Bits(world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart").f),
              0x3F0AAAABu)
        << Transcript();
    for (const Spoilt& row : SpoiltSaves()) {
        SCOPED_TRACE(row.name);
        transcript.clear();
        std::istringstream in(row.text);
        std::string why;
        EXPECT_FALSE(world->Load(in, &why));
        EXPECT_EQ(
            why.rfind("the world's part of the save cannot be read: " + std::string(row.why), 0),
            0u)
            << why;
        ASSERT_EQ(transcript.size(), 1u) << Transcript();
        EXPECT_EQ(transcript[0], "the save is refused: " + why + "; nothing of it is taken");
        EXPECT_EQ(Text(world->Saved()), before) << "taken in part";
        EXPECT_TRUE(world->Running("NorvaleQuest"));
        EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest"));
    }
    // The sound save itself is taken: the clock and the start of the night are its own.
    std::istringstream in(kSound);
    std::string why;
    ASSERT_TRUE(world->Load(in, &why)) << why;
    EXPECT_EQ(world->Clock(), 0.5);
    EXPECT_EQ(norvale_test::Bits(world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart").f),
              0x3EAAAAABu);
}

// Names as another program may write them: the plugin and the script in other letter cases, the
// variables too, and a state with a space in it; what the world writes back is whole.
TEST_F(WorldSaveTest, names_in_other_letter_cases_and_a_state_with_a_space_read_back_whole) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    norvale_test::WriteIni("[General]\r\n");
    ASSERT_NO_FATAL_FAILURE(StartGame());
    WorldSave save;
    save.clock = 2.25;
    save.quests.push_back(
        {"NORVALE.ESP",
         0x800,
         true,
         {{"norvalesleep",
           "two words",
           {{"SLEEPING", Value::Bool(true)}, {"SleepStart", Float(0x3F0AAAAB)}}}}});
    std::istringstream in(Text(save));
    std::string why;
    ASSERT_TRUE(world->Load(in, &why)) << why;
    EXPECT_FALSE(SaidSomethingWith("OnInit")) << "the quest started again\n" << Transcript();
    EXPECT_TRUE(world->RegisteredForSleep("NorvaleQuest"));
    EXPECT_EQ(world->Clock(), 2.25);
    const Value start = world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart");
    EXPECT_EQ(start.kind, Value::Kind::Float);
    EXPECT_EQ(norvale_test::Bits(start.f), 0x3F0AAAABu);
    EXPECT_TRUE(world->Variable("NorvaleQuest", "NorvaleSleep", "sleeping").b);

    // Saved and loaded again in a new process of the game: the state whole, the names as the
    // game's files give them.
    std::stringstream again;
    world->Save(again);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_TRUE(world->Load(again, &why)) << why;
    const WorldSave saved = world->Saved();
    ASSERT_EQ(saved.quests.size(), 1u);
    EXPECT_EQ(saved.quests[0].plugin, "Norvale.esp");
    ASSERT_EQ(saved.quests[0].scripts.size(), 1u);
    EXPECT_EQ(saved.quests[0].scripts[0].name, "NorvaleSleep");
    EXPECT_EQ(saved.quests[0].scripts[0].state, "two words");
    EXPECT_EQ(norvale_test::Bits(world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart").f),
              0x3F0AAAABu);
}

TEST_F(WorldSaveTest, a_quest_that_is_not_running_is_not_saved_as_running) {
    struct Row {
        const char* name;
        std::uint16_t flags; // 0x0001 starts with the game, 0x0100 runs once
        bool running;
    };
    const Row rows[] = {{"a quest that starts with the game", 0x0101, true},
                        {"a quest that does not start with the game", 0x0100, false}};
    norvale_test::WriteIni("[General]\r\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(InstallMod());
        ASSERT_NO_FATAL_FAILURE(QuestFlags("Data/Norvale.esp", row.flags));
        ASSERT_NO_FATAL_FAILURE(StartGame());
        world->NewGame();
        ASSERT_EQ(world->Running("NorvaleQuest"), row.running) << Transcript();
        std::stringstream save;
        world->Save(save);
        EXPECT_EQ(save.str().find("quest Norvale.esp 00000800 ") != std::string::npos, row.running)
            << save.str();

        ASSERT_NO_FATAL_FAILURE(StartGame());
        std::string why;
        ASSERT_TRUE(world->Load(save, &why)) << why;
        EXPECT_EQ(world->Running("NorvaleQuest"), row.running) << Transcript();
        EXPECT_FALSE(SaidSomethingWith("OnInit")) << Transcript();
    }
}

// ---- the simulator's save: the character's tallies, then the world's part

// The simulator run in the test's folder, as its users run it, on a scenario of these lines;
// its report's lines, their runs of spaces made one.
std::vector<std::string> Play(const std::string& name, const std::string& scenario) {
    std::ofstream(name + ".scenario", std::ios::binary | std::ios::trunc) << scenario;
    norvale_test::ChildProcess play;
    std::string why;
    const std::string output = name + ".out";
    // The build's mod and Norvale.dll, installed as the simulator installs them by default.
    if (!play.StartProgram(substitute::BesideThisProgram("norvale_play.exe"),
                           {"--dir", ".", name + ".scenario"}, ".", output, &why)) {
        ADD_FAILURE() << why;
        return {};
    }
    if (!play.Wait(120000)) {
        play.End(1);
        ADD_FAILURE() << "norvale_play did not end within two minutes";
    }
    EXPECT_EQ(play.ExitCode(), 0u) << play.Output();
    std::vector<std::string> lines;
    for (const std::string& line : substitute::SplitLogLines(play.Output())) {
        lines.push_back(norvale_test::Collapsed(line));
    }
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += "  " + line + "\n";
    }
    return all;
}

// A text's Windows line ends made "\n" (windows = false), or "\n" made Windows line ends.
std::string LineEnds(std::string text, bool windows) {
    const std::string from = windows ? "\n" : "\r\n", to = windows ? "\r\n" : "\n";
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Saves\evening.ess as the simulator wrote it (a text file: Windows line ends), with one line
// replaced (none: kept whole).
void Spoil(const std::string& sound, const std::string& line, const std::string& by) {
    std::string text = LineEnds(sound, false);
    if (!line.empty()) {
        const std::size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in:\n" << text;
        text.replace(at, line.size(), by);
    }
    std::ofstream("Saves\\evening.ess", std::ios::binary | std::ios::trunc) << LineEnds(text, true);
}

TEST_F(WorldSaveTest, the_simulator_refuses_a_save_that_does_not_read_back_and_loads_none_of_it) {
    // 6 points of Smithing (skill 10, the fifth tally line) held back, then saved.
    const std::vector<std::string> saving = Play("saving", "plugin Norvale.esp\nstart\n"
                                                           "data-loaded\ngain Smithing 6\n"
                                                           "save evening\n");
    const std::string sound = norvale_test::ReadWhole("Saves\\evening.ess");
    ASSERT_NE(LineEnds(sound, false).find("\n6 0 0\n"), std::string::npos)
        << sound << Joined(saving);
    struct Row {
        const char* name;
        std::string line, by; // the line of the save replaced, and by what
        const char* refusal;  // the report's line; "" for a save that loads
    };
    const Row rows[] = {
        {"the save as it was written", "", "", ""},
        {"a tally line damaged", "\n6 0 0\n", "\n6 zero 0\n",
         "Saves\\evening is refused: the character's tally line 5 is not three numbers; nothing "
         "of it is loaded"},
        {"a tally line with a word after its numbers", "\n6 0 0\n", "\n6 0 0 0\n",
         "Saves\\evening is refused: the character's tally line 5 is not three numbers; nothing "
         "of it is loaded"},
        {"a variable line of the world's part missing", "var sleeping bool 0\n", "",
         "Saves\\evening is refused: the world's part of the save cannot be read: line 6 "
         "\"end\" is not a variable line, where script NorvaleSleep of quest 00000800 of "
         "Norvale.esp announces 2 variable(s), and its variable 2 was due; "
         "nothing of it is loaded"},
        {"the world's part damaged at its clock", "clock ", "clock x",
         "Saves\\evening is refused: the world's part of the save cannot be read: line 2 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Spoil(sound, row.line, row.by));
        const std::vector<std::string> lines = Play("loading", "plugin Norvale.esp\nstart\n"
                                                               "data-loaded\nload evening\n");
        const bool loads = std::string(row.refusal).empty();
        const bool refused = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return !loads && l.rfind(row.refusal, 0) == 0;
        });
        EXPECT_EQ(refused, !loads) << Joined(lines);
        EXPECT_EQ(
            Has(lines, "loaded Saves\\evening: the character's tallies are those of the save"),
            loads)
            << Joined(lines);
        // Nothing of a refused save is taken: not the co-save, not the tallies, not the world's
        // part; the game goes on as the new game it was.
        EXPECT_EQ(Has(lines, "log | Serialization_Load begin"), loads) << Joined(lines);
        EXPECT_EQ(Has(lines, "game | the save is loaded; the clock is at day 0.3333333"), loads)
            << Joined(lines);
        // earned, at once, released, held back, lost
        EXPECT_EQ(Has(lines, loads ? "10 Smithing 6.00 0.00 0.00 6.00 0.00"
                                   : "10 Smithing 0.00 0.00 0.00 0.00 0.00"),
                  true)
            << Joined(lines);
    }
}

} // namespace
