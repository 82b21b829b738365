// The text of a compiled script: every table and function with names resolved through the
// string table, one instruction a line, in the stable layout that pex.h describes.
#include "companion/readers/pex.h"
#include "companion/text/text.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace companion::pex {
namespace {

// Pads with zeros to `digits` and does not cut longer values: 7 with 2 digits gives 0x07. Eight
// digits with the prefix and the terminator take 11 of the 16 bytes.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

using text::Quoted;

// The index is not checked here. It must be within the string table, as it is in a Script that
// Read returned.
std::string Name(const Script& script, std::uint16_t index) {
    return ShownName(script.Text(index));
}

std::string FloatText(float value) {
    // Handled first, because the text of an infinity or a NaN has no point and could be given ".0"
    // below.
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    }
    char text[32];
    (void)std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    std::string out = text;
    // Marks the number as a float: 24 prints as "24" and becomes "24.0", while 1e+10 already shows
    // its exponent and stays as it is.
    if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string OperandText(const Script& script, const Operand& value) {
    // No default case, so a compiler that warns about unhandled enumerators can point here when a
    // type is added. A value outside the enumeration falls through to "?".
    switch (value.type) {
    case OperandType::None:
        return "none";
    case OperandType::Identifier:
        return Name(script, value.index);
    case OperandType::String:
        // Quoted even when plain, which keeps the literal "self" apart from the identifier self.
        return Quoted(script.Text(value.index));
    case OperandType::Integer:
        return std::to_string(value.integer);
    case OperandType::Float:
        return FloatText(value.real);
    case OperandType::Bool:
        return value.boolean ? "true" : "false";
    }
    return "?";
}

std::string OffsetText(const Script& script, const Operand& value) {
    // An offset that is not an integer is shown as what it is, not forced into a number.
    if (value.type != OperandType::Integer) {
        return OperandText(script, value);
    }
    // A negative number brings its own sign, so only the plus is added: 3 gives +3, 0 gives +0 and
    // -2 stays -2.
    return (value.integer >= 0 ? "+" : "") + std::to_string(value.integer);
}

std::string NameTypes(const Script& script, const std::vector<NameType>& entries) {
    std::string out;
    for (const NameType& entry : entries) {
        // Type before name, as in "Int a, Float b". The separator depends on whether anything has
        // been written yet, so no entries give an empty text.
        out +=
            (out.empty() ? "" : ", ") + Name(script, entry.type) + " " + Name(script, entry.name);
    }
    return out;
}

// A function's line ("function F(Int a) returns None global"), then its body indented deeper.
std::string Signature(const Script& script, const Function& function, const std::string& name) {
    // The name is passed in because a getter and a setter print as "get" and "set", although their
    // own names are the property's.
    std::string out = name + "(" + NameTypes(script, function.parameters) + ") returns " +
                      Name(script, function.returnType);
    if (function.flags & 0x01) {
        out += " global";
    }
    if (function.flags & 0x02) {
        out += " native";
    }
    return out + "\n";
}

// Shared by plain functions, getters and setters, which differ only in how deep they are indented.
// The caller writes the signature line first.
void ListBody(const Script& script, const Function& function, const std::string& indent,
              std::string& out) {
    out += indent + "flags " + Hex(function.flags, 2) + ", user flags " +
           Hex(function.userFlags, 8) + ", doc " + Name(script, function.doc) + "\n";
    for (const NameType& local : function.locals) {
        out += indent + "local " + Name(script, local.type) + " " + Name(script, local.name) + "\n";
    }
    // Numbers start at 0 in each body and are positions in the code, not offsets in the file.
    for (std::size_t i = 0; i < function.code.size(); ++i) {
        out += indent + std::to_string(i) + ": " + InstructionText(script, function.code[i]) + "\n";
    }
}

void ListFunction(const Script& script, const Function& function, std::string& out) {
    out += "    function " + Signature(script, function, Name(script, function.name));
    ListBody(script, function, "      ", out);
}

void ListProperty(const Script& script, const Property& property, std::string& out) {
    out += "    property " + Name(script, property.type) + " " + Name(script, property.name) +
           ", flags " + Hex(property.flags, 2);
    // The variable means something only for an auto property, so its index is not resolved for the
    // others.
    if (property.flags & 0x04) {
        out += ", auto " + Name(script, property.variable);
    }
    out +=
        ", user flags " + Hex(property.userFlags, 8) + ", doc " + Name(script, property.doc) + "\n";
    // Getter and setter are printed only when present. Otherwise the members hold defaults, and
    // index 0 would print an unrelated string as their type.
    if (property.hasGetter) {
        out += "      " + Signature(script, property.getter, "get");
        ListBody(script, property.getter, "        ", out);
    }
    if (property.hasSetter) {
        out += "      " + Signature(script, property.setter, "set");
        ListBody(script, property.setter, "        ", out);
    }
}

void ListObject(const Script& script, const Object& object, std::string& out) {
    // The size is printed as the file gives it and is not worked out again from the contents.
    out += "object " + Name(script, object.name) + "\n  size " + std::to_string(object.size) +
           "\n  parent " + Name(script, object.parent) + "\n  doc " + Name(script, object.doc) +
           "\n  user flags " + Hex(object.userFlags, 8) + "\n  auto state " +
           Name(script, object.autoState) + "\n  variables (" +
           std::to_string(object.variables.size()) + ")\n";
    for (const Variable& variable : object.variables) {
        out += "    " + Name(script, variable.type) + " " + Name(script, variable.name) + " = " +
               OperandText(script, variable.initial) + ", user flags " +
               Hex(variable.userFlags, 8) + "\n";
    }
    // The heading is printed even for a count of 0, so an object without properties has the same
    // layout as any other.
    out += "  properties (" + std::to_string(object.properties.size()) + ")\n";
    for (const Property& property : object.properties) {
        ListProperty(script, property, out);
    }
    out += "  states (" + std::to_string(object.states.size()) + ")\n";
    for (const State& state : object.states) {
        out += "  state " + Name(script, state.name) + "\n";
        for (const Function& function : state.functions) {
            ListFunction(script, function, out);
        }
    }
}

} // namespace

// The shared rule: plain names as they are, the empty state visible as "".
std::string ShownName(const std::string& name) {
    // The qualifier is needed: an unqualified call would find this function and recurse without
    // end.
    return text::ShownName(name);
}

std::string InstructionText(const Script& script, const Instruction& instruction) {
    // An opcode that does not exist has the name "" and no facts, so its operands are listed
    // without a name and none is taken for a jump's offset.
    std::string out = OpcodeName(instruction.opcode);
    const OpcodeFacts* facts = FactsOf(instruction.opcode);
    bool jump = facts != nullptr && facts->shape == OperandShape::Jump;
    for (std::size_t i = 0; i < instruction.operands.size(); ++i) {
        // A jump's offset is its last operand, whatever comes before it: "jmpf ::temp1 +3" has a
        // condition first, "jmp -2" has the offset alone.
        bool offset = jump && i + 1 == instruction.operands.size();
        out += " " + (offset ? OffsetText(script, instruction.operands[i])
                             : OperandText(script, instruction.operands[i]));
    }
    // The parentheses are written for a call without arguments too, as "()", which tells it from
    // an instruction that cannot take any.
    if (IsCall(instruction.opcode)) {
        std::string arguments;
        for (const Operand& argument : instruction.arguments) {
            arguments += (arguments.empty() ? "" : ", ") + OperandText(script, argument);
        }
        out += " (" + arguments + ")";
    }
    return out;
}

// Writes the tables first and the objects last, each in the order the script holds them, so the
// same script gives the same text each time.
std::string Listing(const Script& script) {
    std::string out =
        "header\n  magic " + Hex(script.magic, 8) + ", version " + std::to_string(script.major) +
        "." + std::to_string(script.minor) + ", game id " + std::to_string(script.gameId) +
        "\n  compile time " + std::to_string(script.compileTime) + "\n  source " +
        Quoted(script.sourceName) + "\n  user " + Quoted(script.userName) + "\n  machine " +
        Quoted(script.machineName) + "\nstrings (" + std::to_string(script.strings.size()) + ")\n";
    // The raw table with its indices. Elsewhere names appear resolved, so this is where an index
    // can be looked up.
    for (std::size_t i = 0; i < script.strings.size(); ++i) {
        out += "  " + std::to_string(i) + ": " + Quoted(script.strings[i]) + "\n";
    }
    // Missing debug info gets a line of its own, which differs from debug info that is present
    // with 0 functions.
    if (!script.hasDebug) {
        out += "debug info: none\n";
    } else {
        out += "debug info (time " + std::to_string(script.debugTime) + ", " +
               std::to_string(script.debugFunctions.size()) + " functions)\n";
        for (const DebugFunction& function : script.debugFunctions) {
            out += "  " + Name(script, function.object) + " " + Name(script, function.state) + " " +
                   Name(script, function.function) + " kind " + std::to_string(function.kind) +
                   ": lines";
            for (std::uint16_t line : function.lines) {
                out += " " + std::to_string(line);
            }
            out += "\n";
        }
    }
    out += "user flags (" + std::to_string(script.userFlags.size()) + ")\n";
    for (const UserFlag& flag : script.userFlags) {
        // to_string takes the 8-bit value as an integer, so it prints as a number and not as a
        // character.
        out += "  " + Name(script, flag.name) + ": bit " + std::to_string(flag.bit) + "\n";
    }
    for (const Object& object : script.objects) {
        ListObject(script, object, out);
    }
    return out;
}

} // namespace companion::pex
