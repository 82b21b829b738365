// The game plugin file Norvale.esp, made as bytes: the header record and one top group holding
// the quest that carries the mod's sleep script. Its own code, not the reader's.
#pragma once

#include <string>
#include <vector>

namespace companion::plugin_writer {

// What the one quest of the file is; the rest of the file follows from it.
struct QuestPlugin {
    std::string author = "Norvale";
    std::string editorId = "NorvaleQuest";
    std::string name = "Norvale";
    std::string script = "NorvaleSleep"; // the attached script's .pex name, without extension
};

// The whole file, the same bytes for the same contents.
std::vector<unsigned char> Write(const QuestPlugin& plugin);

} // namespace companion::plugin_writer
