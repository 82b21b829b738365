// The scenario format of norvale_play, and its reader. A scenario is a text file of commands,
// one a line, played in order against the real Norvale.dll in the substitute host and game.
//
//   # text                      a comment, also after a command; blank lines are skipped
//   "word with spaces"          a word in double quotes holds spaces and '#' up to its closing
//                               quote, e.g. ini "My Settings/Norvale.ini"
//   ini <path> | ini none       copy a settings file (path relative to the scenario file) to
//                               Data\SKSE\Plugins\Norvale.ini, or remove it
//   set <key> <value>           write one key of section General into that file; the key is
//                               bEnableSleepTimeRequirement, iMinHoursSleepNeeded,
//                               fPercentRequiresSleep or fInteruptedPenaltyPercent, the value
//                               is written as given (the plugin reads the file at each start)
//   plugin <file name>          enable a game plugin of the Data folder, e.g. plugin Norvale.esp;
//                               the game reads the enabled files at each start (a missing or
//                               unreadable one is not loaded, with a line saying why)
//   no-plugin                   disable every game plugin
//   start                       start the game: the host loads Data\SKSE\Plugins\Norvale.dll,
//                               queries it, loads it and registers its script functions (once;
//                               then use restart); the game reads its enabled plugins from Data
//                               and waits at its main menu
//   data-loaded                 the host's data-loaded message (installs the interception
//                               when Norvale.esp is loaded)
//   gain <skill> <points> [other] [x<count>]
//                               the game raises a skill: <skill> is a name below or an index
//                               0 to 255, <points> a number; other = another actor than the
//                               player; x<count> repeats the gain, e.g. gain Smithing 2.5 x4
//   console open | close        open or close the console menu
//   sleep <hours> [interrupted [after <hours>]]
//                               the player sleeps: the game raises OnSleepStart(start, desired
//                               end) on every form registered for sleep, moves its clock by the
//                               hours slept (until woken, when interrupted after some hours;
//                               interrupted alone is woken at the end), then raises
//                               OnSleepStop(interrupted); the quest's script does the rest
//   wait <hours>                the player waits: the clock moves, no script event is raised
//   flush <hours> [interrupted] a script's call of Norvale.FlushBufferedExperience(hours / 24,
//                               interrupted), bound through Data\Scripts\Norvale.pex as any
//                               script's call, or unbound
//   clear                       a script's call of Norvale.ClearBufferedExperience(), alike
//   save <name> | load <name>   save the game to, or load it from, Saves\<name>.ess (the
//                               game's part) and the host's co-save Saves\<name>.skse beside
//                               it; a name of letters, digits, - _ .
//   restart                     quit the game and start it again: the DLL is unloaded and
//                               loaded afresh, then as start (data-loaded is sent separately)
//   menu                        open Norvale's menu in the game's mod configuration menu (the
//                               menu framework's), on the page it opens with, and draw it
//   menu page <name>            choose a page of the open menu by its name (any letter case)
//   menu select "<option>"      choose a toggle or a text option by the text the page shows
//   menu slider "<option>" <value>
//                               choose a slider, set its dialog to the value and accept it
//   menu default "<option>"     the menu's Default control on an option
//   menu highlight "<option>"   point at an option: the page shows its info text
//   menu close                  close the menu; the game goes on (no other line that plays
//                               the game comes while the menu is open)
//   menu framework absent | present
//                               whether the player installed the menu framework (it is, unless
//                               this says otherwise); the game finds its scripts at each start
//
// A new game begins at the first gain, sleep, wait, flush, clear, save or menu that no load came
// before, as a player begins one from the main menu: the quests that start with the game start
// and their scripts' OnInit runs (twice for a quest that does not run once). A save keeps the
// game's part (the clock, the quests, their scripts' variables and sleep registrations) in
// Saves\<name>.ess; loading it runs no OnInit for a quest it holds. A save that cannot be
// written stops the play (exit code 3) with the reason.
//   table                       print the table of the 18 skills now
//
// Skills (index name): 6 OneHanded, 7 TwoHanded, 8 Marksman, 9 Block, 10 Smithing,
// 11 HeavyArmor, 12 LightArmor, 13 Pickpocket, 14 Lockpicking, 15 Sneak, 16 Alchemy,
// 17 Speechcraft, 18 Alteration, 19 Conjuration, 20 Destruction, 21 Illusion, 22 Restoration,
// 23 Enchanting. Names are matched without regard to letter case.
//
// The whole file is read before anything is played: a bad line stops the program with
// "<file>:<line>: expected ..." and nothing else.
#pragma once

#include "tools/inspect/reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale_play {

// The skills and their names are the plugin's rules': the table and the inspector say the same.
using norvale::rules::kFirstSkill;
using norvale::rules::kSkillCount;
using norvale::rules::SkillName;

enum class Op {
    Ini,
    Set,
    Plugin,
    NoPlugin,
    Start,
    DataLoaded,
    Gain,
    Console,
    Sleep,
    Wait,
    Flush,
    Clear,
    Save,
    Load,
    Restart,
    Table,
    Menu,
};

enum class MenuAction { Open, Page, Select, Slider, Default, Highlight, Close, Framework };

struct Command {
    Op op;
    int line;
    std::string text;  // the line as written
    std::string name;  // ini: the file's full path ("" for none); set: the key; plugin; save
    std::string value; // set: the value
    std::uint32_t skill = 0;
    float amount = 0.0f; // gain: points; sleep, wait, flush: hours
    float after = 0.0f; // sleep: the hours slept until woken (all of them unless interrupted after)
    int count = 1;
    bool flag = false; // gain: another actor; console: open; sleep, flush: interrupted;
                       // menu framework: present
    MenuAction menu = MenuAction::Open; // menu: what the player does; name: the page or option,
                                        // amount: the slider's value
};

struct Scenario {
    std::vector<Command> commands;
    std::string error; // "<file>:<line>: expected ..." when the file cannot be played
};

// Reads the whole file. `savesFolder` is where earlier runs may have left saves to load.
Scenario ReadScenario(const std::string& path, const std::string& savesFolder);

} // namespace norvale_play
