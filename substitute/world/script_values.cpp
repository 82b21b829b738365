// The VM's script values read and written byte by byte at the game's own positions, so that a
// plugin that put a result anywhere else shows.
#include "substitute/world/script_values.h"

#include "companion/text/text.h"
#include "substitute/game/game.h"

#include <cstring>

namespace substitute::script {

namespace {

// A script value: its u64 type code at 0, its payload at 8; 16 bytes in all.
constexpr std::size_t kTypeAt = 0;
constexpr std::size_t kPayloadAt = 8;
constexpr std::size_t kValueSize = 16;
// Both directions copy the whole struct as raw bytes, so a different size would make those copies
// overrun or leave bytes out.
static_assert(sizeof(norvale::ScriptValue) == kValueSize, "a script value is 16 bytes");

// Builds the value in a zeroed buffer, so payload bytes beyond `size` stay 0: a Bool fills byte 8
// and leaves 9 to 15 at zero. `size` must not exceed 8.
norvale::ScriptValue Laid(std::uint64_t type, const void* payload, std::size_t size) {
    unsigned char bytes[kValueSize] = {};
    std::memcpy(bytes + kTypeAt, &type, sizeof type);
    // A none value passes a null payload, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (size != 0) {
        std::memcpy(bytes + kPayloadAt, payload, size);
    }
    norvale::ScriptValue value{};
    std::memcpy(&value, bytes, sizeof bytes);
    return value;
}

} // namespace

// Array types such as "Int[]" also end at kNoTypeCode, so Mismatch finds them unequal to the code
// of any type named here.
std::uint64_t TypeCode(const std::string& typeName) {
    const std::string t = companion::text::LowerCase(typeName);
    return t == "none"     ? kNoneValue
           : t == "string" ? kStringValue
           : t == "int"    ? kIntValue
           : t == "float"  ? kFloatValue
           : t == "bool"   ? kBoolValue
                           : kNoTypeCode;
}

const char* TypeName(std::uint64_t code) {
    return code == kStringValue  ? "String"
           : code == kIntValue   ? "Int"
           : code == kFloatValue ? "Float"
           : code == kBoolValue  ? "Bool"
           : code == kNoneValue  ? "None"
                                 : "an unknown type";
}

// The converted value's kind picks the layout: Int 3 for a "Float" parameter becomes code 4 at
// byte 0 and 3.0f at bytes 8 to 11.
norvale::ScriptValue ToScriptValue(const Value& v, const std::string& typeName) {
    const Value c = Cast(v, typeName);
    switch (c.kind) {
    case Value::Kind::Int:
        return Laid(kIntValue, &c.i, sizeof c.i);
    case Value::Kind::Float:
        return Laid(kFloatValue, &c.f, sizeof c.f);
    case Value::Kind::Bool: {
        const unsigned char b = c.b ? 1 : 0;
        return Laid(kBoolValue, &b, sizeof b);
    }
    case Value::Kind::String: {
        // `c` is gone once this returns, so the payload cannot point into `c.s`. The pointer
        // itself is copied, not the text.
        const char* characters = GameText(c.s);
        return Laid(kStringValue, &characters, sizeof characters);
    }
    default:
        return Laid(kNoneValue, nullptr, 0);
    }
}

// CallPlugin compares this with the registered result type before it decodes the payload.
std::uint64_t TypeCodeOf(const norvale::ScriptValue& value) {
    unsigned char bytes[kValueSize];
    std::memcpy(bytes, &value, sizeof bytes);
    std::uint64_t type = 0;
    std::memcpy(&type, bytes + kTypeAt, sizeof type);
    return type;
}

Value FromScriptValue(const norvale::ScriptValue& value) {
    unsigned char bytes[kValueSize];
    std::memcpy(bytes, &value, sizeof bytes);
    const unsigned char* payload = bytes + kPayloadAt;
    switch (TypeCodeOf(value)) {
    case kIntValue: {
        std::int32_t i = 0;
        std::memcpy(&i, payload, sizeof i);
        return Value::Int(i);
    }
    case kFloatValue: {
        float f = 0.0f;
        std::memcpy(&f, payload, sizeof f);
        return Value::Float(f);
    }
    case kBoolValue:
        // Only the first payload byte counts, and any nonzero value there is true.
        return Value::Bool(payload[0] != 0);
    case kStringValue: {
        const char* characters = nullptr;
        std::memcpy(&characters, payload, sizeof characters);
        // A std::string cannot be built from a null pointer; otherwise the text is copied up to
        // its terminating zero.
        return characters == nullptr ? Value{} : Value::String(characters);
    }
    default:
        return Value{};
    }
}

} // namespace substitute::script
