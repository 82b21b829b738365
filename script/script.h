// The native script functions of the script class "Norvale" and their registration with the
// game's script VM.
#pragma once

#include "platform/platform.h"

namespace norvale {

// The tag type of global (static) script functions; the VM always passes a null pointer.
struct StaticFunctionTag;

// The registration callback handed to the host: builds and registers the three functions.
bool Papyrus_RegisterFunctions(VMClassRegistry* registry);

// Releases held-back experience after a sleep of `daysSlept` days.
void FlushBufferedExperience(StaticFunctionTag* tag, float daysSlept, bool interrupted);

// Discards the held-back experience.
void ClearBufferedExperience(StaticFunctionTag* tag);

// The experience held back now, as one number. Scripts may call it often: it writes no log line.
float GetBufferedExperience(StaticFunctionTag* tag);

} // namespace norvale
