// Plays a scenario against the real Norvale.dll in the substitute host and game, and reports
// what each line did to the character's skills.
#pragma once

#include "scenario.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace norvale_play {

struct PlayOptions {
    std::string dll;       // full path of the plugin the host loads, in the Data folder
    std::string directory; // the game's working directory, already the current one
    std::FILE* report;     // where the report goes; the process's standard output is the game's
    bool stdoutRedirected; // the plugin's echo goes to stdout.txt instead of the report
    std::uint32_t runtime; // the game's runtime, as the host reports it
};

// Plays every command in order; returns the process's exit code.
int PlayScenario(const Scenario& scenario, const PlayOptions& options);

} // namespace norvale_play
