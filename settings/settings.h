// The four settings values: read from "Data\SKSE\Plugins\Norvale.ini" by the load entry, and
// changed while the game runs by a script, which writes the change into the file.
#pragma once

#include "platform/platform.h"
#include "rules/rules.h"

namespace norvale {

// The settings step of the load entry: cannot fail, writes no log line.
void ReadSettings();

// The sleep share in force: what a gain holds back. Read once by each gain.
float SleepShareInForce();
// The three values a flush uses, each as it is in force; read once at the flush's start.
rules::SleepSettings SleepSettingsInForce();

// The value in force for the key `name` (letters compared without case), in the key's own unit:
// the flag 1.0 or 0.0, the hours, a fraction; -1.0 for null or an unknown key. No log line.
float SettingInForce(const char* name);

// Puts `value` in force for the key `name`, as reading it from the file would, then writes it into
// the file's section "General" with the Windows profile write. True when the key is known and the
// value in force (written or not); false, with nothing changed, for an unknown key or a value the
// key cannot take. One log line each call.
bool ChangeSetting(const char* name, float value);

} // namespace norvale
