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
    case Value::Kind::Array: {
        std::string out = "array of " + v.elementType + " {";
        for (const Value& element : *v.elements) {
            out += (out.back() == '{' ? "" : ", ") + Shown(element);
        }
        return out + "}";
    }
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
        const auto scripts = [&out](const std::vector<WorldSave::Script>& list) {
            for (const WorldSave::Script& s : list) {
                out += "  script [" + s.name + "] state [" + s.state + "]\n";
                for (const WorldSave::Variable& v : s.variables) {
                    out += "    [" + v.name + "] " + Shown(v.value) + "\n";
                }
            }
        };
        scripts(q.scripts);
        for (const WorldSave::Alias& a : q.aliases) {
            out += " alias " + std::to_string(a.id) + (a.sleepRegistered ? " registered\n" : "\n");
            scripts(a.scripts);
        }
    }
    return out;
}

// Every name the world writes, with what a name may hold: a space, a line feed, a quote, a
// percent sign, a byte above ASCII, a lone "-" (the empty name's word), letters in other cases.
// A game plugin's name is a file's: no line feed or quote in it, but never empty either.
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
    Value pages = Value::Array("String", 3);
    (*pages.elements)[0] = Value::String("Settings");
    (*pages.elements)[2] = Value::String("a, b=c\n");
    Value flags = Value::Array("Bool", 1);
    (*flags.elements)[0] = Value::Bool(true);
    first.scripts.push_back({"Other Script", "", {{"::Pages_var", pages}, {"flags", flags}}});
    first.scripts.push_back({"-", "-", {{"%41", Value::Int(7)}}});
    first.scripts.push_back(
        {"Norvale\nSleep \"2\"", "a \"state\"\n", {{"line\nfeed \"quoted\"", Value::Int(1)}}});
    WorldSave::Quest second;
    second.plugin = "My Mod 100%.esp";
    second.formId = 0xFE000ABC;
    second.scripts.push_back({"caf\xE9", "line\nfeed", {{"Mixed Case", Float(0x80000000)}}});
    WorldSave::Quest third;
    third.plugin = "-";
    third.formId = 0;
    save.quests = {first, second, third};
    return save;
}

TEST(WorldSaveText, every_name_and_value_reads_back_as_it_was_written) {
    const WorldSave written = EveryName();
    const std::string text = Text(written);
    // One line a thing: the heading, the clock, 3 quests, 5 scripts, 12 variables, "end".
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 + 5 + 12 + 1) << text;
    std::istringstream in(text);
    WorldSave read;
    std::string why;
    ASSERT_TRUE(substitute::ReadWorldSave(in, read, &why)) << why << "\n" << text;
    EXPECT_EQ(Contents(read), Contents(written)) << text;
    EXPECT_EQ(norvale_test::Bits(read.quests[1].scripts[0].variables[0].value.f), 0x80000000u);
    EXPECT_EQ(Text(read), text) << "written again, the same text";
}

// An array of two Strings: "Settings" and "".
Value Pages() {
    Value pages = Value::Array("String", 2);
    (*pages.elements)[0] = Value::String("Settings");
    return pages;
}

TEST(WorldSaveText, a_save_is_these_lines) {
    WorldSave save;
    save.clock = 0.5; // the double's bits 3FE0000000000000
    save.quests.push_back(
        {"Norvale.esp",
         0x800,
         true,
         {{"NorvaleSleep", "two words", {{"sleeping", Value::Bool(true)}, {"n", Value::Int(-3)}}},
          {"100%", "-", {{"s", Value::String("a b")}, {"f", Float(0x3EAAAAAB)}}},
          {"Menu", "-", {{"::Pages_var", Pages()}}}},
         {}});
    // A quest with scripts on its aliases: each alias with scripts after the quest's own, by its
    // id in the quest, registered or not.
    save.quests.push_back({"Norvale.esp",
                           0x801,
                           false,
                           {{"NorvaleMenu", "-", {{"::ModName_var", Value::String("Norvale")}}}},
                           {{0, false, {{"SKI_PlayerLoadGameAlias", "-", {}}}},
                            {4294967295u, true, {{"A", "-", {}}, {"B", "-", {}}}}}});
    EXPECT_EQ(Text(save), "norvale-world 1\n"
                          "clock 3FE0000000000000\n"
                          "quest Norvale.esp 00000800 1 3\n"
                          "script NorvaleSleep two%20words 2\n"
                          "var sleeping bool 1\n"
                          "var n int -3\n"
                          "script 100%25 %2D 2\n"
                          "var s string 612062\n"
                          "var f float 3EAAAAAB\n"
                          "script Menu %2D 1\n"
                          "var ::Pages_var array String,string=53657474696E6773,string=-\n"
                          "quest Norvale.esp 00000801 0 1\n"
                          "script NorvaleMenu %2D 1\n"
                          "var ::ModName_var string 4E6F7276616C65\n"
                          "alias 0 0 1\n"
                          "script SKI_PlayerLoadGameAlias %2D 0\n"
                          "alias 4294967295 1 2\n"
                          "script A %2D 0\n"
                          "script B %2D 0\n"
                          "end\n");
    // Read back, the same save.
    std::istringstream in(Text(save));
    WorldSave read;
    std::string why;
    ASSERT_TRUE(substitute::ReadWorldSave(in, read, &why)) << why;
    EXPECT_EQ(Contents(read), Contents(save));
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
         "Norvale.esp announces 2 variable(s) on line 4, and its variable 2 was due"},
        {"a state written with a space in it",
         Replaced("script NorvaleSleep - 2", "script NorvaleSleep two words 2"),
         "line 4 \"script NorvaleSleep two words 2\" is not a script line, where quest 00000800 "
         "of Norvale.esp announces 1 script(s) on line 3, and its script 1 was due"},
        {"a script line missing",
         Replaced("quest Norvale.esp 00000800 1 1", "quest Norvale.esp 00000800 1 2"),
         "line 7 \"end\" is not a script line, where quest 00000800 of Norvale.esp announces 2 "
         "script(s) on line 3, and its script 2 was due"},
        {"one variable more than announced",
         Replaced("script NorvaleSleep - 2", "script NorvaleSleep - 1"),
         "line 6 \"var sleepstart float 3EAAAAAB\" is neither a quest line nor \"end\""},
        {"the last line missing", Replaced("end\n", ""),
         "it ends after line 6, before its line \"end\""},
        {"the text cut inside the variables", kSound.substr(0, kSound.find("var sleepstart")),
         "it ends after line 5, before script NorvaleSleep of quest 00000800 of Norvale.esp "
         "announces 2 variable(s) on line 4, and its variable 2"},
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
        {"an array of no element", Replaced("bool 1", "array Int"), "line 5 "},
        {"an array of 129 elements",
         Replaced(
             "bool 1", "array Int" +
                           [] {
                               std::string elements;
                               for (int k = 0; k < 129; ++k) {
                                   elements += ",int=" + std::to_string(k);
                               }
                               return elements;
                           }()),
         "line 5 "},
        {"an array element of another type", Replaced("bool 1", "array Int,int=1,bool=1"),
         "line 5 "},
        {"an array of a type that holds no value", Replaced("bool 1", "array None,none"),
         "line 5 "},
        {"an array element that does not parse", Replaced("bool 1", "array Int,int=x"), "line 5 "},
        {"a line feed inside a name", Replaced("script NorvaleSleep", "script Norvale\nSleep"),
         "line 4 \"script Norvale\" is not a script line"},
        // A count is what its line says: only the lines after it can hold it, one at a time.
        {"a quest announcing 999999999 scripts",
         Replaced("quest Norvale.esp 00000800 1 1", "quest Norvale.esp 00000800 1 999999999"),
         "line 7 \"end\" is not a script line, where quest 00000800 of Norvale.esp announces "
         "999999999 script(s) on line 3, and its script 2 was due"},
        {"a script announcing 999999999 variables",
         Replaced("script NorvaleSleep - 2", "script NorvaleSleep - 999999999"),
         "line 7 \"end\" is not a variable line, where script NorvaleSleep of quest 00000800 of "
         "Norvale.esp announces 999999999 variable(s) on line 4, and its variable 3 was due"},
        // 2^64 + 2 and 2^64 + 1: counts that a 64-bit number would take as 2 and 1.
        {"a script's count of 18446744073709551618",
         Replaced("script NorvaleSleep - 2", "script NorvaleSleep - 18446744073709551618"),
         "line 4 \"script NorvaleSleep - 18446744073709551618\" is not a script line, where quest "
         "00000800 of Norvale.esp announces 1 script(s) on line 3, and its script 1 was due"},
        {"a quest's count of 18446744073709551617",
         Replaced("quest Norvale.esp 00000800 1 1",
                  "quest Norvale.esp 00000800 1 18446744073709551617"),
         "line 3 \"quest Norvale.esp 00000800 1 18446744073709551617\" is neither a quest line nor "
         "\"end\""},
        {"an int with a letter after its digits", Replaced("bool 1", "int 12x"),
         "line 5 \"var sleeping int 12x\" is not a variable line, where script NorvaleSleep of "
         "quest 00000800 of Norvale.esp announces 2 variable(s) on line 4, and its variable 1 was "
         "due"},
        // An alias line belongs to the quest line before it, once each, its scripts after it.
        {"an alias line before any quest line",
         Replaced("quest Norvale.esp 00000800 1 1\n",
                  "alias 0 0 0\nquest Norvale.esp 00000800 1 1\n"),
         "line 3 \"alias 0 0 0\" is an alias line before any quest line"},
        {"an alias saved twice in one quest", Replaced("end\n", "alias 0 0 0\nalias 0 1 0\nend\n"),
         "line 8 \"alias 0 1 0\": the alias 0 of quest 00000800 of Norvale.esp is saved twice"},
        {"an alias id past 32 bits", Replaced("end\n", "alias 4294967296 0 0\nend\n"),
         "line 7 \"alias 4294967296 0 0\" is not an alias line"},
        {"an alias's registration neither 0 nor 1", Replaced("end\n", "alias 0 2 0\nend\n"),
         "line 7 \"alias 0 2 0\" is not an alias line"},
        {"an alias announcing a script more than it holds",
         Replaced("end\n", "alias 0 0 2\nscript A - 0\nend\n"),
         "line 9 \"end\" is not a script line, where alias 0 of quest 00000800 of Norvale.esp "
         "announces 2 script(s) on line 7, and its script 2 was due"},
        // Nothing follows "end": not a line, not a second world's part.
        {"a line after the end", Replaced("end\n", "end\nend\n"),
         "line 8 \"end\" follows the line \"end\", which closes the save"},
        {"a second world's part", kSound + kSound,
         "line 8 \"norvale-world 1\" follows the line \"end\", which closes the save"},
        {"an empty line after the end", kSound + "\n",
         "line 8 \"\" follows the line \"end\", which closes the save"},
        // The game's clock is a number of days from the game's start.
        {"a clock that is not a number",
         Replaced("clock 3FE0000000000000", "clock 7FF8000000000000"),
         "line 2 \"clock 7FF8000000000000\": a clock that is not a number, which no game has"},
        {"an infinite clock", Replaced("clock 3FE0000000000000", "clock 7FF0000000000000"),
         "line 2 \"clock 7FF0000000000000\": an infinite clock, which no game has"},
        {"a clock of minus infinity", Replaced("clock 3FE0000000000000", "clock FFF0000000000000"),
         "line 2 \"clock FFF0000000000000\": an infinite clock, which no game has"},
        {"a clock below zero", Replaced("clock 3FE0000000000000", "clock BFF0000000000000"),
         "line 2 \"clock BFF0000000000000\": the clock -1 days, below zero, which no game has"},
        // A game plugin is a file of the Data folder: no file is named so.
        {"a game plugin's name with a line feed",
         Replaced("quest Norvale.esp ", "quest Norvale.esp%0Agame%20|%20forged "),
         "line 3 \"quest Norvale.esp%0Agame%20|%20forged 00000800 1 1\": the game plugin "
         "\"Norvale.esp\\x0Agame | forged\" can be no file's name (it holds a line feed)"},
        {"a game plugin's name with a NUL", Replaced("quest Norvale.esp ", "quest Norvale%00.esp "),
         "line 3 \"quest Norvale%00.esp 00000800 1 1\": the game plugin \"Norvale\\x00.esp\" can "
         "be "
         "no file's name (it holds a NUL)"},
        {"a game plugin's name with a quote",
         Replaced("quest Norvale.esp ", "quest Norvale%22.esp "),
         "line 3 \"quest Norvale%22.esp 00000800 1 1\": the game plugin \"Norvale\\x22.esp\" can "
         "be "
         "no file's name (it holds the character \", which no file name holds)"},
        {"a game plugin's name that is empty", Replaced("quest Norvale.esp ", "quest - "),
         "line 3 \"quest - 00000800 1 1\": the game plugin \"\" can be no file's name (it is "
         "empty)"},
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

// Saves whose text reads whole but whose variables hold what NorvaleSleep.pex declares them unable
// to hold (sleeping a Bool, sleepStart a Float): no game writes them, and none loads them.
std::vector<Spoilt> MisfitSaves() {
    return {
        {"a Bool holding a String", Replaced("var sleeping bool 1", "var sleeping string 31"),
         "the variable sleeping of script NorvaleSleep of quest NorvaleQuest holds a String, and "
         "Data\\Scripts\\NorvaleSleep.pex declares it Bool: no game holds that in it"},
        {"a Bool holding an Int 5", Replaced("var sleeping bool 1", "var sleeping int 5"),
         "the variable sleeping of script NorvaleSleep of quest NorvaleQuest holds an Int, and "
         "Data\\Scripts\\NorvaleSleep.pex declares it Bool: no game holds that in it"},
        {"a Bool holding none", Replaced("var sleeping bool 1", "var sleeping none"),
         "the variable sleeping of script NorvaleSleep of quest NorvaleQuest holds none, and "
         "Data\\Scripts\\NorvaleSleep.pex declares it Bool: no game holds that in it"},
        {"a Float holding an object, named in other letter cases",
         Replaced("var sleepstart float 3EAAAAAB", "var SleepStart object self"),
         "the variable SleepStart of script NorvaleSleep of quest NorvaleQuest holds an object, "
         "and Data\\Scripts\\NorvaleSleep.pex declares it Float: no game holds that in it"},
    };
}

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
    struct Refused {
        Spoilt save;
        std::string why; // how the refusal begins
    };
    std::vector<Refused> rows;
    for (const Spoilt& row : SpoiltSaves()) {
        rows.push_back(
            {row, std::string("the world's part of the save cannot be read: ") + row.why});
    }
    for (const Spoilt& row : MisfitSaves()) {
        rows.push_back(
            {row, std::string("the world's part of the save cannot be loaded: ") + row.why});
    }
    for (const Refused& row : rows) {
        SCOPED_TRACE(row.save.name);
        transcript.clear();
        std::istringstream in(row.save.text);
        std::string why;
        EXPECT_FALSE(world->Load(in, &why));
        EXPECT_EQ(why.rfind(row.why, 0), 0u) << why;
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
    save.quests.push_back({"NORVALE.ESP",
                           0x800,
                           true,
                           {{"norvalesleep",
                             "two words",
                             {{"SLEEPING", Value::Bool(true)}, {"SleepStart", Float(0x3F0AAAAB)}}}},
                           {}});
    std::istringstream in(Text(save));
    std::string why;
    ASSERT_TRUE(world->Load(in, &why)) << why;
    EXPECT_FALSE(SaidSomethingWith("OnInit() on NorvaleSleep")) << "the quest started again\n"
                                                                << Transcript();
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
    // The sleep quest, then the menu's, which the loaded save did not hold and which started.
    ASSERT_EQ(saved.quests.size(), 2u);
    EXPECT_EQ(saved.quests[1].formId, 0x801u);
    EXPECT_EQ(saved.quests[0].plugin, "Norvale.esp");
    ASSERT_EQ(saved.quests[0].scripts.size(), 1u);
    EXPECT_EQ(saved.quests[0].scripts[0].name, "NorvaleSleep");
    EXPECT_EQ(saved.quests[0].scripts[0].state, "two words");
    EXPECT_EQ(norvale_test::Bits(world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart").f),
              0x3F0AAAABu);
}

// No line of the transcript holds a byte below 0x20: no name can split one or forge another.
::testing::AssertionResult EveryLineWhole(const std::vector<std::string>& transcript) {
    for (const std::string& line : transcript) {
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            return ::testing::AssertionFailure() << "a control byte in: " << line;
        }
    }
    return ::testing::AssertionSuccess();
}

// What a save names that the game no longer has is dropped as the game drops it, each with a
// line that names it as the listings show a name: a quest of a game plugin that is not loaded, a
// script whose class is not there, a variable that its compiled script no longer declares (a
// mod's update removed it). The rest loads, a state with a quote and a line feed in it too.
TEST_F(WorldSaveTest, what_the_game_no_longer_has_is_dropped_with_a_line_naming_it_as_listings_do) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    norvale_test::WriteIni("[General]\r\n");
    ASSERT_NO_FATAL_FAILURE(StartGame());
    transcript.clear();
    std::istringstream in("norvale-world 1\n"
                          "clock 3FE0000000000000\n"
                          "quest Other%20Mod.esp 00000800 1 0\n"
                          "quest norvale.esp 00000900 0 0\n"
                          "quest Norvale.esp 00000800 1 2\n"
                          "script Norvale%0ASleep%20%22forged%22 - 1\n"
                          "var x int 1\n"
                          "script NorvaleSleep a%20%22state%22%0A 4\n"
                          "var sleeping bool 1\n"
                          "var removed int 3\n"
                          "var gone%0Agame%20|%20forged%22 float 3F800000\n"
                          "var sleepstart float 3EAAAAAB\n"
                          "end\n");
    std::string why;
    ASSERT_TRUE(world->Load(in, &why)) << why;
    const std::vector<std::string> expected = {
        "the save is loaded; the clock is at day 0.5",
        "the save's quest 00000800 of \"Other Mod.esp\" is dropped: that game plugin is not "
        "loaded",
        "the save's quest 00000900 of norvale.esp is dropped: no game plugin loaded holds a quest "
        "00000900 of it",
        "script \"Norvale\\x0ASleep \\x22forged\\x22\" of quest NorvaleQuest: there is no "
        "\"Norvale\\x0ASleep \\x22forged\\x22.pex\" in Data\\Scripts; its saved variables are "
        "dropped",
        "the save's variable removed of script NorvaleSleep of quest NorvaleQuest is dropped: "
        "Data\\Scripts\\NorvaleSleep.pex does not declare it",
        "the save's variable \"gone\\x0Agame | forged\\x22\" of script NorvaleSleep of quest "
        "NorvaleQuest is dropped: Data\\Scripts\\NorvaleSleep.pex does not declare it",
        "the save holds quest NorvaleQuest (Norvale.esp, form 00000800), 1 script(s), registered "
        "for sleep",
        "quest NorvaleMenuQuest (Norvale.esp, form 00000801) starts: the loaded save did not hold "
        "it yet",
    };
    // What the save holds, then the menu's quest, new to it, starting (what it does then is the
    // menu's tests').
    ASSERT_GE(transcript.size(), expected.size()) << Transcript();
    EXPECT_EQ(std::vector<std::string>(transcript.begin(),
                                       transcript.begin() + static_cast<long>(expected.size())),
              expected)
        << Transcript();
    EXPECT_TRUE(world->Variable("NorvaleQuest", "NorvaleSleep", "sleeping").b);
    EXPECT_EQ(norvale_test::Bits(world->Variable("NorvaleQuest", "NorvaleSleep", "sleepStart").f),
              0x3EAAAAABu);
    const WorldSave saved = world->Saved();
    ASSERT_EQ(saved.quests.size(), 2u) << "the sleep quest and the menu's";
    ASSERT_EQ(saved.quests[0].scripts.size(), 1u);
    EXPECT_EQ(saved.quests[0].scripts[0].state, "a \"state\"\n");
    EXPECT_EQ(saved.quests[0].scripts[0].variables.size(), 2u) << "a dropped variable saved again";
}

// The one `from` in the file at `path` replaced by `to`, of the same length, so that the file
// stays whole: a fixture of names that no tool of ours writes.
void Rename(const char* path, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = norvale_test::ReadWhole(path);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << path;
    ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << from << " twice in " << path;
    bytes.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names from a game plugin (the quest's editor id) and from a compiled script (the function a
// call names) are shown as the listings show a name: quoted when they hold a quote, a space or a
// line feed, and with every byte outside printable ASCII (a NUL too) escaped, so that none prints
// a line of its own or a raw byte.
TEST_F(WorldSaveTest, names_from_a_game_plugin_and_a_compiled_script_are_shown_as_listings_do) {
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    norvale_test::WriteIni("[General]\r\n");
    ASSERT_NO_FATAL_FAILURE(Rename("Data/Norvale.esp", "NorvaleQuest", "Nor\"vale\nQst"));
    ASSERT_NO_FATAL_FAILURE(Rename("Data/Scripts/NorvaleSleep.pex", "FlushBufferedExperience",
                                   std::string("Fl\0sh\n| forged \"names\"!", 23)));
    ASSERT_NO_FATAL_FAILURE(StartGame());
    world->NewGame();
    world->Sleep(8.0f, false, 8.0f);
    const std::string quest = "\"Nor\\x22vale\\x0AQst\"";
    const std::string function = "\"Fl\\x00sh\\x0A| forged \\x22names\\x22!\"";
    for (const std::string& line :
         {"quest " + quest + " (Norvale.esp, form 00000800) starts with the game",
          "event OnInit() on NorvaleSleep of " + quest,
          quest + " is registered for sleep (Form.RegisterForSleep)",
          "event OnSleepStop(false) on NorvaleSleep of " + quest,
          "script log: Unbound native function Norvale." + function +
              " called (Data\\Scripts\\Norvale.pex declares no function " + function +
              "); it returns none"}) {
        EXPECT_TRUE(Said(line)) << line << "\n" << Transcript();
    }
    EXPECT_TRUE(EveryLineWhole(transcript)) << Transcript();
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
// its report's lines (and what it said on standard error), their runs of spaces made one.
std::vector<std::string> Play(const std::string& name, const std::string& scenario,
                              unsigned long exitCode = 0) {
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
    EXPECT_EQ(play.ExitCode(), exitCode) << play.Output();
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

// The save the simulator tests load: 6 points of Smithing (skill 10, the fifth tally line) held
// back, and a negative gain of 4 Alchemy (skill 16, the eleventh), owed; the plain file of its
// lines, and the report of the play that made it.
std::string SaveEvening(std::vector<std::string>* report) {
    *report = Play("saving", "plugin Norvale.esp\nstart\ndata-loaded\ngain Smithing 6\n"
                             "gain Alchemy -4\nsave evening\n");
    return norvale_test::ReadWhole("Saves\\evening.ess");
}

TEST_F(WorldSaveTest, the_simulator_refuses_a_save_that_does_not_read_back_and_loads_none_of_it) {
    std::vector<std::string> saving;
    const std::string sound = SaveEvening(&saving);
    ASSERT_EQ(LineEnds(sound, false).rfind("norvale_play save 3\n0 0 0\n", 0), 0u)
        << sound << Joined(saving);
    ASSERT_NE(LineEnds(sound, false).find("\n6 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n-4 0 0\n"),
              std::string::npos)
        << sound << Joined(saving);
    const std::string tallies = "norvale_play save 3\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n6 0 0\n"
                                "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n-4 0 0\n0 0 0\n0 0 0\n"
                                "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
    const char* const tallyRefused = "Saves\\evening is refused: the character's tally line 5 "
                                     "is not three numbers; nothing of it is loaded";
    struct Row {
        const char* name;
        std::string line, by; // the line of the save replaced, and by what
        const char* refusal;  // the report's line; "" for a save that loads
    };
    const Row rows[] = {
        {"the save as it was written, a negative tally in it", "", "", ""},
        {"a tally line damaged", "\n6 0 0\n", "\n6 zero 0\n", tallyRefused},
        {"a tally line with a word after its numbers", "\n6 0 0\n", "\n6 0 0 0\n", tallyRefused},
        // What strtod takes and no save holds.
        {"a tally of nan", "\n6 0 0\n", "\nnan 0 0\n", tallyRefused},
        {"a tally of inf", "\n6 0 0\n", "\n6 inf 0\n", tallyRefused},
        {"a tally of 1e999, beyond a double", "\n6 0 0\n", "\n6 0 1e999\n", tallyRefused},
        {"a tally of 0x1E", "\n6 0 0\n", "\n0x1E 0 0\n", tallyRefused},
        {"a tally with a NUL after it", "\n6 0 0\n", std::string("\n6 0 0\0\n", 8), tallyRefused},
        {"a tally with two spaces", "\n6 0 0\n", "\n6  0 0\n", tallyRefused},
        {"a variable line of the world's part missing", "var sleeping bool 0\n", "",
         "Saves\\evening is refused: the world's part of the save cannot be read: line 6 "
         "\"quest Norvale.esp 00000801 0 1\" is not a variable line, where script NorvaleSleep of "
         "quest 00000800 of Norvale.esp announces 2 variable(s) on line 4, and its variable 2 was "
         "due; nothing of it is loaded"},
        {"the world's part damaged at its clock", "clock ", "clock x",
         "Saves\\evening is refused: the world's part of the save cannot be read: line 2 "},
        {"a quest announcing 999999999 scripts", "quest Norvale.esp 00000800 1 1\n",
         "quest Norvale.esp 00000800 1 999999999\n",
         "Saves\\evening is refused: the world's part of the save cannot be read: line 7 \"quest "
         "Norvale.esp 00000801 0 1\" is not a script line, where quest 00000800 of Norvale.esp "
         "announces 999999999 script(s) on line 3, and its script 2 was due; nothing of it is "
         "loaded"},
        {"a Bool of the quest's script holding an Int 5", "var sleeping bool 0\n",
         "var sleeping int 5\n",
         "Saves\\evening is refused: the world's part of the save cannot be loaded: the variable "
         "sleeping of script NorvaleSleep of quest NorvaleQuest holds an Int, and "
         "Data\\Scripts\\NorvaleSleep.pex declares it Bool: no game holds that in it; nothing of "
         "it is loaded"},
        {"the save cut right after its tallies", LineEnds(sound, false).substr(tallies.size()), "",
         "Saves\\evening is refused: it ends after the character's tallies, where the world's "
         "part is due; nothing of it is loaded"},
        {"a second world's part after the first", "end\n", "end\nnorvale-world 1\n",
         "Saves\\evening is refused: the world's part of the save cannot be read: line 22 "
         "\"norvale-world 1\" follows the line \"end\", which closes the save; nothing of it is "
         "loaded"},
        // The earlier format's save: the same lines without the first.
        {"a save of the format before the first line", "norvale_play save 3\n", "", ""},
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
        EXPECT_EQ(Has(lines, loads ? "16 Alchemy -4.00 0.00 0.00 -4.00 0.00"
                                   : "16 Alchemy 0.00 0.00 0.00 0.00 0.00"),
                  true)
            << Joined(lines);
    }
}

// A damaged co-save is the host's to read as it reads one: the game loads its save and the host
// hands the plugin what the file holds. The report says where the co-save is damaged and what
// the plugin got, so that held-back points do not go without a word.
TEST_F(WorldSaveTest, the_simulator_says_where_a_loaded_cosave_is_damaged_and_what_the_plugin_got) {
    std::vector<std::string> saving;
    SaveEvening(&saving);
    const std::string cosave = norvale_test::ReadWhole("Saves\\evening.skse");
    // The header (20 bytes), the host's section (12) with its record "PLGN" (12 and the names
    // "Norvale.esp" and a NUL, 12), Norvale's section (12) with its record (12 and 72).
    ASSERT_EQ(cosave.size(), 20u + 12 + 24 + 12 + 12 + 72) << Joined(saving);
    struct Row {
        const char* name;
        std::size_t kept; // bytes of the co-save left
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"the co-save cut in half",
         cosave.size() / 2,
         {"the co-save Saves\\evening.skse is damaged: section 2 (unique ID 0x4E72766C): it says "
          "84 bytes, but only 8 are left in the file; the host reads on past it",
          "the co-save Saves\\evening.skse is damaged: section 2 (unique ID 0x4E72766C): record 1 "
          "of 1: its header is cut short (8 of 12 bytes left in the section); the host reads on "
          "past it",
          "what the plugin got: Norvale's section: no record whose header lies whole in it",
          "what the plugin got: nothing held back comes from this save"}},
        {"the co-save cut 36 bytes short",
         cosave.size() - 36,
         {"the co-save Saves\\evening.skse is damaged: section 2 (unique ID 0x4E72766C): it says "
          "84 bytes, but only 48 are left in the file; the host reads on past it",
          "the co-save Saves\\evening.skse is damaged: section 2 (unique ID 0x4E72766C): record 1 "
          "says 72 bytes of data, but only 36 are left in the section; the host reads on past it",
          "what the plugin got: Norvale's section: record 1: type 0x44415441 \"DATA\", version 1, "
          "72 bytes: its section holds only 36 of them; the plugin skips this record",
          "what the plugin got: nothing held back comes from this save"}},
        {"the co-save's header cut short",
         12,
         {"the co-save Saves\\evening.skse is refused by the host: the header is cut short: 12 of "
          "its 20 bytes",
          "what the plugin got: no record: the host calls no plugin's load for the file; nothing "
          "held back comes from this save"}},
        {"four bytes after the co-save's last section",
         cosave.size() + 4,
         {"the co-save Saves\\evening.skse is damaged: 4 bytes are left after the last of its 2 "
          "sections; the host reads on past it",
          "what the plugin got: Norvale's section: record 1: type 0x44415441 \"DATA\", version 1, "
          "72 bytes: the held-back experience",
          "what the plugin got: the held-back experience of its record, 6.00 points that sleeps "
          "can pay"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = cosave;
        bytes.resize(row.kept, '\0');
        std::ofstream("Saves\\evening.skse", std::ios::binary | std::ios::trunc) << bytes;
        const std::vector<std::string> lines = Play("loading", "plugin Norvale.esp\nstart\n"
                                                               "data-loaded\nload evening\n");
        // The lines together, in this order, right before the host's load.
        const auto first = std::find(lines.begin(), lines.end(), row.lines[0]);
        ASSERT_NE(first, lines.end()) << Joined(lines);
        ASSERT_GE(static_cast<std::size_t>(lines.end() - first), row.lines.size()) << Joined(lines);
        EXPECT_EQ(
            std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(row.lines.size())),
            row.lines)
            << Joined(lines);
        // The game loads its save all the same: the character's tallies are the save's.
        EXPECT_TRUE(
            Has(lines, "loaded Saves\\evening: the character's tallies are those of the save"))
            << Joined(lines);
        const bool kept = row.kept > cosave.size();
        EXPECT_TRUE(Has(lines, kept ? "10 Smithing 6.00 0.00 0.00 6.00 0.00"
                                    : "10 Smithing 6.00 0.00 0.00 0.00 6.00"))
            << Joined(lines);
    }
    // A sound co-save goes without a word of it.
    std::ofstream("Saves\\evening.skse", std::ios::binary | std::ios::trunc) << cosave;
    const std::vector<std::string> lines = Play("loading", "plugin Norvale.esp\nstart\n"
                                                           "data-loaded\nload evening\n");
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("co-save Saves\\evening.skse") != std::string::npos ||
               l.rfind("what the plugin got", 0) == 0;
    })) << Joined(lines);
}

// A save that cannot be written stops the play with the reason: what follows it would be played
// on a save that is not there. The game's part or the host's co-save, either one not written.
TEST_F(WorldSaveTest, a_save_the_simulator_cannot_write_stops_the_play_with_the_reason) {
    namespace fs = std::filesystem;
    struct Row {
        const char* name;
        const char* folder; // made where the save's folder or one of its files belongs
        const char* plainFile;
        const char* reason; // the line on standard error
        bool whole;         // or only its start, the system's own words after it
    };
    const Row rows[] = {
        {"Saves a plain file", nullptr, "Saves",
         "norvale_play: cannot save to Saves\\s1: Saves is a file, not a folder", true},
        {"the co-save's name a folder", "Saves/s1.skse", nullptr,
         "norvale_play: cannot save to Saves\\s1: the host could not write its co-save "
         "Saves\\s1.skse",
         true},
        {"the game's part's name a folder", "Saves/s1.ess", nullptr,
         "norvale_play: cannot save to Saves\\s1: cannot create Saves\\s1.ess: ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        fs::remove_all("Saves", ignored);
        if (row.folder != nullptr) {
            fs::create_directories(row.folder);
        }
        if (row.plainFile != nullptr) {
            std::ofstream(row.plainFile, std::ios::binary | std::ios::trunc) << "a plain file";
        }
        const std::vector<std::string> lines =
            Play("saving",
                 "plugin Norvale.esp\nstart\ndata-loaded\ngain Smithing 6\nsave s1\ntable\n", 3);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return row.whole ? l == row.reason : l.rfind(row.reason, 0) == 0;
        })) << Joined(lines);
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("saved to") != std::string::npos || l == "line 6: table";
        })) << Joined(lines);
    }
}

} // namespace
