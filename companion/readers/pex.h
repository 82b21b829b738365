// The game's compiled script file (.pex), read into plain records: for the disassembler that
// people and tests read, and for the substitute game's script machine. Written from the file
// format alone, apart from the compiler's writer, so that a writer and a reader cannot agree on a
// wrong field unseen; the two share only the opcode table, which the tests hold to the format's
// numbers. No Windows and no game in here: built natively and by the cross build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/pex/opcodes.h"

namespace companion::pex {

// An operand or an initial value; `index` is a string-table index for an identifier or a
// string literal.
enum class OperandType : std::uint8_t {
    None = 0,
    Identifier = 1,
    String = 2,
    Integer = 3,
    Float = 4,
    Bool = 5
};
struct Operand {
    OperandType type = OperandType::None;
    std::uint16_t index = 0;
    std::int32_t integer = 0;
    float real = 0.0f;
    bool boolean = false;
};

struct Instruction {
    std::uint8_t opcode = 0;
    // The fixed operands, in file order; for the three calls, without the argument count.
    std::vector<Operand> operands;
    // The call's arguments (callmethod, callparent, callstatic only).
    std::vector<Operand> arguments;
    std::size_t offset = 0; // of the opcode byte, in the file
};

struct NameType {
    std::uint16_t name = 0;
    std::uint16_t type = 0;
};

struct Function {
    std::uint16_t name = 0; // the name under which its state lists it
    std::uint16_t returnType = 0;
    std::uint16_t doc = 0;
    std::uint32_t userFlags = 0;
    std::uint8_t flags = 0; // 0x01 global, 0x02 native
    std::vector<NameType> parameters;
    std::vector<NameType> locals;
    std::vector<Instruction> code;
};

struct State {
    std::uint16_t name = 0;
    std::vector<Function> functions;
};

struct Variable {
    std::uint16_t name = 0;
    std::uint16_t type = 0;
    std::uint32_t userFlags = 0;
    Operand initial;
};

// A property: read and written through its getter and setter, or, for an auto property, its
// variable.
struct Property {
    std::uint16_t name = 0;
    std::uint16_t type = 0;
    std::uint16_t doc = 0;
    std::uint32_t userFlags = 0; // bit 0 hidden
    std::uint8_t flags = 0;      // 0x01 readable, 0x02 writable, 0x04 auto
    std::uint16_t variable = 0;  // an auto property's variable, one of the object's
    bool hasGetter = false, hasSetter = false;
    Function getter, setter; // their names are the property's (the file gives them none)
};

struct Object {
    std::uint16_t name = 0;
    std::uint32_t size = 0; // as written: from the size field's first byte to the object's end
    std::uint16_t parent = 0;
    std::uint16_t doc = 0;
    std::uint32_t userFlags = 0;
    std::uint16_t autoState = 0;
    std::vector<Variable> variables;
    std::vector<Property> properties;
    std::vector<State> states;
};

struct DebugFunction {
    std::uint16_t object = 0, state = 0, function = 0;
    std::uint8_t kind = 0;
    std::vector<std::uint16_t> lines;
    std::size_t countOffset = 0; // of its line count, in the file
};

struct UserFlag {
    std::uint16_t name = 0;
    std::uint8_t bit = 0;
};

struct Script {
    std::uint32_t magic = 0;
    std::uint8_t major = 0, minor = 0;
    std::uint16_t gameId = 0;
    std::uint64_t compileTime = 0;
    std::string sourceName, userName, machineName;
    std::vector<std::string> strings;
    bool hasDebug = false;
    std::uint64_t debugTime = 0;
    std::vector<DebugFunction> debugFunctions;
    std::vector<UserFlag> userFlags;
    std::vector<Object> objects;

    // The string at a table index; every index in a Script that Read returned is in range.
    const std::string& Text(std::uint16_t index) const { return strings[index]; }
};

// What a file that cannot be read is: the offset of the first byte that could not be taken
// as the format gives it, and what was wrong there ("the file ends inside ...", "opcode 0x2A
// does not exist", "string index 9 is past the table's 7 strings", "the object's size field says
// N bytes but it takes M", "the debug info of F lists 4 lines for its 3 instructions").
struct Damage {
    std::size_t offset = 0;
    std::string what;
};

// Reads a whole file; false with the damage when it is not a sound compiled script. Never reads
// past `size`, never loops on a count it has not bounded by the bytes left.
bool Read(const unsigned char* bytes, std::size_t size, Script& script, Damage& damage);

// An opcode's name ("iadd", "callstatic", ...), "" for one that does not exist (above 0x23).
const char* OpcodeName(std::uint8_t opcode);
// The number of fixed operands it takes (the calls: without the count and the arguments);
// -1 for one that does not exist.
int OperandCount(std::uint8_t opcode);
bool IsCall(std::uint8_t opcode);

// The listing people and tests read: header, strings ("index: \"text\""), debug info, user
// flags, and per object its fields, variables with initial values, properties ("property Type
// Name, flags 0x07, auto ::Name_var, user flags ..., doc ..." and a getter's and setter's
// body as "get() returns Type" and "set(Type value) returns None"), states, and every function
// ("function Name(Type name, ...) returns Type [global] [native]", its flags, then "local Type
// name" lines and numbered instructions "N: <InstructionText>"), one item a line.
std::string Listing(const Script& script);
// One instruction as the listing shows it: the opcode's name, its fixed operands separated by
// spaces, and for a call its arguments in parentheses, e.g. "callstatic Norvale
// FlushBufferedExperience ::NoneVar (::temp0, abInterrupted)", "callmethod RegisterForSleep self
// ::NoneVar ()", "cast ::temp0 8", "jmpf ::temp1 +3" (a jump's offset signed: "jmp -2").
// Operands: an identifier as its name, a string literal in double quotes (a quote, a backslash
// and every byte that is not printable ASCII as \xHH, as text::Quoted writes it), an integer in
// decimal, a bool as true/false, none as "none", a float as printf's %g with ".0" added when that
// shows no point (1.0, 0.333333, 24.0, 1e+10). Everywhere in the listing a name that is empty or
// holds a space, a quote, a backslash or a byte that is not printable is shown quoted in the same
// way, so that no text of a file prints what looks like a line of the listing.
std::string InstructionText(const Script& script, const Instruction& instruction);
// A name as the listing and the reader's damage show it: as it is when it is plain printable text
// without a space, as the game's names are, and otherwise quoted as a string literal is.
std::string ShownName(const std::string& name);

} // namespace companion::pex
