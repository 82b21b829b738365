// The native script functions of the script class "Norvale" and their registration with the
// game's script VM.
#pragma once

#include "platform/platform.h"

namespace norvale {

// The tag type of global (static) script functions; the VM always passes a null pointer.
struct StaticFunctionTag;

// The registration callback handed to the host: builds and registers the five functions.
bool Papyrus_RegisterFunctions(VMClassRegistry* registry);

// Releases held-back experience after a sleep of `daysSlept` days.
void FlushBufferedExperience(StaticFunctionTag* tag, float daysSlept, bool interrupted);

// Discards the held-back experience.
void ClearBufferedExperience(StaticFunctionTag* tag);

// The experience held back now, as one number. Scripts may call it often: it writes no log line.
float GetBufferedExperience(StaticFunctionTag* tag);

// The value in force for a key of the settings file's section "General", in the key's own unit;
// -1.0 for none or an unknown key.
float GetSetting(StaticFunctionTag* tag, const char* key);

// Puts a new value in force for a key and writes it into the settings file; false, with nothing
// changed, for an unknown key or a value it cannot take.
bool SetSetting(StaticFunctionTag* tag, const char* key, float value);

} // namespace norvale
