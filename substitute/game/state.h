// The substitute game's state: the game's plain functions take no pointer to their record, so
// what they record lives here, with the calls the host's functions record too.
#pragma once

#include "substitute/game/game.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace substitute {

struct State {
    std::mutex mutex;
    std::vector<Call> calls;

    norvale::Actor player{};
    norvale::Actor otherActor{};
    norvale::VMClassRegistry registry{};
    unsigned char menuManager[64] = {};
    // Past the VR edition's 255 inline slots from 0xD78.
    alignas(16) unsigned char dataHandler[0x1800] = {};
    std::vector<std::vector<unsigned char>> pluginFiles;
    std::vector<unsigned char*> pluginPointers;
    // The flat game's second list: the light-flagged game plugins.
    std::vector<std::vector<unsigned char>> lightPluginFiles;
    std::vector<unsigned char*> lightPluginPointers;
    std::set<std::string> openMenus;
    // Whether `openMenus` holds any name: read without the guard, so that gains on many threads
    // are not lined up by the menu query while no menu is open (the threaded tests' race).
    std::atomic<bool> anyMenuOpen{false};
    std::set<std::string> interned;
    std::vector<SkillGain> gains;
    std::vector<double> gainedPoints;
    long long gainCount = 0;
    bool recordGains = true;
    // When false nothing is added to `calls` (benchmarks).
    std::atomic<bool> recordCalls{true};
    // Called by the game's AdvanceSkill after it has counted a gain; may raise a follow-up gain.
    std::function<void(const void*, u32, float)> onGain;
    int failAllocations = 0;
    int allocations = 0;
    int frees = 0;
    std::vector<void*> registered;
    std::map<void*, std::pair<std::string, std::string>> functionNames; // class, function
    std::map<void*, InitialisedFunction> initialised;
    u32 argumentOffset = 5;
};

// Records a call the plugin made on the game or the host, with its arguments (a pointer as its
// Bits); nothing while recording is off.
void Note(const char* what, std::vector<u64> args, std::vector<std::string> texts = {});
u64 Bits(const void* p);

// A fresh process of the game, laid out as `runtime`.
void ResetGame(State& s, u32 runtime);
void PublishPlugins(State& s);
void PublishLightPlugins(State& s);
// From now on a crash of this process is reported on standard error, against the game's base.
void ReportGameTraps();

} // namespace substitute
