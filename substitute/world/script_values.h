// The script machine's values as the game's VM hands them to a native function, and a native's
// result as the VM reads it back: the type codes and the payload's bytes, written from the
// game's layout as this substitute's own numbers.
#pragma once

#include "platform/platform.h"
#include "substitute/world/script_machine.h"

#include <cstdint>
#include <string>

namespace substitute::script {

// The VM's type code for a script type name (any letter case): None 0, String 2, Int 3, Float 4,
// Bool 5; kNoTypeCode for a type that has none here (an object), which no native registered by
// the plugin takes or returns.
constexpr std::uint64_t kNoTypeCode = 0xFF;
std::uint64_t TypeCode(const std::string& typeName);
// The type name of a code, for a line that says why a native did not bind.
const char* TypeName(std::uint64_t code);

// `v` converted to the parameter type `typeName` as the cast instruction converts it, then laid
// out as the VM lays out an argument (a String's payload points at the game's own copy of its
// characters, GameText); none for a type without a code.
norvale::ScriptValue ToScriptValue(const Value& v, const std::string& typeName);

// A value as the VM reads it: the type code in its first 8 bytes, the payload after them (an
// Int's 4 bytes, a Float's 4, a Bool's one, a String's pointer to its characters, none when
// null). Any other code is none.
Value FromScriptValue(const norvale::ScriptValue& value);
// The type code a result value holds.
std::uint64_t TypeCodeOf(const norvale::ScriptValue& value);

} // namespace substitute::script
