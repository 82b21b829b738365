// What the parser makes and the writer writes: one script class with its variables and the
// code of every function, names still as text (the writer builds the string table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/pex/opcodes.h"

namespace companion::compiler {

// The most the file holds of anything it counts: each list, a text's bytes, the string table and
// a debug line are 16-bit numbers.
constexpr std::size_t kMostInFile = 0xFFFF;

// The language's value types, and arrays of the four that have values; a script's functions,
// variables and properties use only these.
enum class Type { None, Int, Float, Bool, String, IntArray, FloatArray, BoolArray, StringArray };
constexpr std::size_t kTypeCount = 9;
// "None", "Int", "Float", "Bool", "String", "Int[]", ...: the type names the file carries.
const char* TypeName(Type type);
bool IsArray(Type type);
// An array's element type; None for a type that is no array.
Type ElementOf(Type type);
// The array of elements of `element` (Int, Float, Bool or String); None for any other.
Type ArrayOf(Type element);

// An instruction's operand or a variable's initial value, as the file's value types give it.
struct Operand {
    enum class Kind : std::uint8_t { None, Identifier, String, Integer, Float, Bool };
    Kind kind = Kind::None;
    std::string text; // an identifier's name or a string literal's text
    std::int32_t integer = 0;
    float real = 0.0f;
    bool boolean = false;

    static Operand Name(std::string name);
    static Operand Int(std::int32_t value);
};

using companion::pex::Opcode;

struct Op {
    Opcode opcode = Opcode::Nop;
    std::vector<Operand> operands;  // the fixed ones; a call's argument count is not among them
    std::vector<Operand> arguments; // a call's
    int line = 0;                   // of the source, for the debug info
    int column = 0;                 // of its statement, for a limit the file meets there
};

struct NamedType {
    std::string name;
    std::string type;
    int line = 0, column = 0; // where the source declares it (a temporary: its statement)
};

struct FunctionCode {
    std::string name;
    std::string returnType;
    std::string doc; // its doc comment
    bool global = false;
    bool native = false;
    std::vector<NamedType> parameters;
    std::vector<NamedType> locals;
    std::vector<Op> code;
    int line = 0, column = 0; // of its name in its header; the compiler's own: the Scriptname's
};

struct VariableDecl {
    std::string name;
    std::string type;
    Operand initial;
    int line = 0, column = 0; // of its name
};

// A property of the object: an auto one's variable, or the getter and setter of the others.
struct PropertyCode {
    std::string name;
    std::string type;
    std::string doc;
    std::uint32_t userFlags = 0; // bit 0 Hidden
    std::uint8_t flags = 0;      // 0x01 readable, 0x02 writable, 0x04 auto
    std::string variable;        // an auto property's: ::Name_var
    bool hasGetter = false, hasSetter = false;
    FunctionCode getter, setter; // named after the property in the debug info
    int line = 0, column = 0;    // of its name
};

struct Program {
    std::string path;       // the source as the command line named it, for messages
    std::string sourceName; // the source file's name without its folder
    std::string name;
    int nameLine = 1, nameColumn = 1; // where the Scriptname line names it
    std::string parent;               // "" for none
    std::string doc;                  // the doc comment after the Scriptname line
    bool hidden = false;
    std::vector<VariableDecl> variables;
    std::vector<PropertyCode> properties;
    std::vector<FunctionCode> functions; // all of the empty state, in file order
};

} // namespace companion::compiler
