// What the tests that play the mod's own files share: the mod installed into Data as a player
// installs it, the quest's flags rewritten in place, and the game's transcript kept and shown.
#pragma once

#include "substitute/host/process.h"
#include "substitute/world/menu_framework.h"
#include "substitute/world/world.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace norvale_test {

// The mod's files as the build lays them out beside the tests, copied into Data as a player
// installs them, over a former install: what a test spoilt is removed first, since a copy over
// an existing file is refused under Wine.
inline void InstallMod() {
    namespace fs = std::filesystem;
    std::error_code failed;
    fs::remove_all("Data/Scripts", failed);
    fs::remove_all("Data/Source", failed);
    fs::remove("Data/Norvale.esp", failed);
    fs::create_directories("Data", failed);
    fs::copy(substitute::BesideThisProgram("mod"), "Data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
    ASSERT_FALSE(failed) << failed.message();
    ASSERT_TRUE(fs::exists("Data/Norvale.esp"));
    ASSERT_TRUE(fs::exists("Data/Scripts/Norvale.pex"));
    ASSERT_TRUE(fs::exists("Data/Scripts/NorvaleSleep.pex"));
    ASSERT_TRUE(fs::exists("Data/Scripts/NorvaleMenu.pex"));
}

// The quest's DNAM flags of the game plugin at `path` rewritten: its 12 bytes begin with the
// u16 flags, little-endian.
inline void QuestFlags(const char* path, std::uint16_t flags) {
    std::string bytes = ReadWhole(path);
    const std::string dnam("DNAM\x0C\x00", 6);
    const std::size_t at = bytes.find(dnam);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 6] = static_cast<char>(flags & 0xFF);
    bytes[at + 7] = static_cast<char>(flags >> 8);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// `lines` one a line, indented, for a failure's message.
inline std::string Listed(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) {
        all += "  " + l + "\n";
    }
    return all;
}

// A fixture's game world and every line of what it did, for the assertions and their messages.
struct WorldTranscript {
    std::unique_ptr<substitute::World> world;
    std::vector<std::string> transcript;

    substitute::World::Transcript Keeper() {
        return [this](const std::string& line) { transcript.push_back(line); };
    }
    // The game once the host has loaded the plugin: the menu framework installed or not, it
    // reads its plugins with `enabled` enabled in this load order, the data is loaded and the
    // script functions are registered.
    void OpenWorld(substitute::Substitute& host, bool framework = true,
                   const std::vector<std::string>& enabled = {"Norvale.esp"}) {
        world = std::make_unique<substitute::World>(host, Keeper());
        world->Menus().Install(framework);
        for (const std::string& name : enabled) {
            world->Enable(name);
        }
        world->ReadPlugins();
        host.DataLoaded();
        ASSERT_TRUE(host.RegisterPapyrus());
    }
    bool Said(const std::string& line) const {
        return std::find(transcript.begin(), transcript.end(), line) != transcript.end();
    }
    bool SaidSomethingWith(const std::string& part) const {
        return std::any_of(transcript.begin(), transcript.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string Transcript() const { return Listed(transcript); }
};

} // namespace norvale_test
