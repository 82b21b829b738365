// The four settings values, read once from "Data\SKSE\Plugins\Norvale.ini" by the load entry.
#pragma once

#include "platform/platform.h"

namespace norvale {

struct Settings {
    u32 enableSleepTimeRequirement : 1; // release depends on the time slept
    float sleepShare;                   // fraction of each gain held back, 0.0 to 1.0
    float minimumSleep;                 // days, 0.0 or more
    float interruptedFactor;            // applied to an interrupted sleep's release, 0.0 to 1.0
};

// Zero until the settings step; read-only afterwards.
extern Settings gSettings;

// The settings step of the load entry: cannot fail, writes no log line.
void ReadSettings();

} // namespace norvale
