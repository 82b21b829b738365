// The world's part of a saved game as text: a plain record of what the world keeps (the clock,
// the quests that run, their scripts' instances with their states and variables), written so
// that every name reads back whole, and read back only when the text holds all it announces.
#pragma once

#include "substitute/world/script_machine.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace substitute {

struct WorldSave {
    struct Variable {
        std::string name;
        // A value of kind Object stands for the script's own instance, the only object these
        // scripts hold: it is made again when the save is loaded.
        script::Value value;
    };
    struct Script {
        std::string name;
        std::string state; // "" is the empty state
        std::vector<Variable> variables;
    };
    // A reference alias of a quest, by its id in the quest, with the scripts attached to it.
    struct Alias {
        std::uint32_t id = 0;
        bool sleepRegistered = false;
        std::vector<Script> scripts;
    };
    struct Quest {
        std::string plugin; // the game plugin file that owns it
        // The object id: the form id without the top byte, which indexes a file's own master
        // list and so differs between files, as the ids a save holds do not.
        std::uint32_t formId = 0;
        bool sleepRegistered = false;
        std::vector<Script> scripts;
        std::vector<Alias> aliases; // those with scripts
    };
    // False for a save made before the world had a part in it: it holds no quest.
    bool held = true;
    double clock = 0.0;
    std::vector<Quest> quests;
};

// The text, from the line "norvale-world 1" to the line "end": "clock" and the double's bits,
// then for each quest a line "quest <plugin> <object id> <registered> <scripts>", for each of its
// scripts "script <name> <state> <variables>", and for each variable "var <name> <value>"; after
// a quest's scripts, for each of its aliases with scripts a line "alias <id> <registered>
// <scripts>" and its scripts' lines (a quest without them is written as before aliases were
// saved). A name is written with every byte that is not printable ASCII, a space and '%' as %HH,
// the empty name as "-" (and the name "-" as %2D), so that it reads back as it was.
void WriteWorldSave(const WorldSave& save, std::ostream& out);

// Reads what WriteWorldSave wrote, from the stream's next line to its end. A stream already at
// its end is a save of no world part (`held` false). False, with why in `why`, when the text is
// not what the world writes: a line it does not know, a value that does not parse, a count that
// the lines after it do not hold (each announced thing is read in turn, so a count is never more
// than the lines it reads), no "end", or anything after it; a clock that is not a number,
// infinite or below zero; a game plugin's name that no file can have (empty, or holding a
// control character or one of " < > : | ? * / \); an alias line before any quest line, or an
// alias saved twice in one quest. `save` is then not to be taken. A state and
// the names of scripts and variables may hold any byte, as the world may write them.
bool ReadWorldSave(std::istream& in, WorldSave& save, std::string* why);

} // namespace substitute
