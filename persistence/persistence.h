// The experience buffer's record in the host's co-save, and the co-save callbacks.
#pragma once

#include "platform/platform.h"

namespace norvale {

void Serialization_Save(SKSESerializationInterface* intfc);
void Serialization_Load(SKSESerializationInterface* intfc);
// Before each load the host reverts: the buffer starts empty.
void Serialization_Revert(SKSESerializationInterface* intfc);

} // namespace norvale
