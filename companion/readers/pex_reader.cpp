// Reads a compiled script file into a Script, field by field in file order; the first byte that
// is not what the format allows stops it with the offset and what was wrong there.
#include "companion/readers/pex.h"
#include "companion/text/text.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace companion::pex {
namespace {

// The bytes and a position in them; every take checks the bytes left first.
struct Cursor {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at = 0;
    // Stays 0 until ReadHeader has taken the whole string table, so a Name taken before that point
    // is refused whatever its index.
    std::size_t stringCount = 0;
    // Borrowed, not owned: it points at the Damage that Read's caller passed in, and Fail writes
    // through it.
    Damage* damage;

    // The subtraction cannot wrap, because at moves forward only by a width that Need has just
    // found to be available.
    std::size_t Left() const { return size - at; }

    // Returning false lets a reader report and give up in one statement. Each call overwrites the
    // last report, so callers must return at once on false for the first failure to be the one
    // that is kept.
    bool Fail(std::size_t offset, const std::string& what) {
        damage->offset = offset;
        damage->what = what;
        return false;
    }

    // Compares the count with what is left instead of adding it to the position, so a huge count
    // cannot overflow the sum and slip through. A count of 0 passes even at the end of the file.
    bool Need(std::size_t count, const char* what) {
        if (count <= Left()) {
            return true;
        }
        return Fail(at, std::string("the file ends inside ") + what + " (" + std::to_string(count) +
                            " bytes needed, " + std::to_string(Left()) + " left)");
    }

    // Numbers are stored with the high byte first: the bytes 01 02 give 0x01 << 8 | 0x02 = 0x0102,
    // or 258. The width may be at most 8, or the first bytes would be shifted out of the result.
    // When too few bytes are left, neither out nor the position changes.
    bool Unsigned(std::size_t width, std::uint64_t& out, const char* what) {
        if (!Need(width, what)) {
            return false;
        }
        out = 0;
        for (std::size_t i = 0; i < width; ++i) {
            out = (out << 8) | bytes[at + i];
        }
        at += width;
        return true;
    }

    bool U8(std::uint8_t& out, const char* what) {
        std::uint64_t value = 0;
        if (!Unsigned(1, value, what)) {
            return false;
        }
        out = static_cast<std::uint8_t>(value);
        return true;
    }

    bool U16(std::uint16_t& out, const char* what) {
        std::uint64_t value = 0;
        if (!Unsigned(2, value, what)) {
            return false;
        }
        out = static_cast<std::uint16_t>(value);
        return true;
    }

    bool U32(std::uint32_t& out, const char* what) {
        std::uint64_t value = 0;
        if (!Unsigned(4, value, what)) {
            return false;
        }
        out = static_cast<std::uint32_t>(value);
        return true;
    }

    bool U64(std::uint64_t& out, const char* what) { return Unsigned(8, out, what); }

    // A text is a two-byte length and then that many raw bytes with no terminator, so a zero byte
    // inside it is kept. When the bytes run short, the position is already past the length, and
    // the damage is reported at the text's first byte.
    bool Text(std::string& out, const char* what) {
        std::uint16_t length = 0;
        if (!U16(length, what) || !Need(length, what)) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(bytes + at), length);
        at += length;
        return true;
    }

    // A name is stored as a two-byte index into the string table. The index is checked here, while
    // its offset is still known, so that later look-ups by it stay within the table.
    bool Name(std::uint16_t& out, const char* what) {
        std::size_t start = at;
        if (!U16(out, what)) {
            return false;
        }
        // The last valid index is stringCount - 1; with an empty table even index 0 is refused.
        // The offset comes from start because U16 has already moved past the index.
        if (out >= stringCount) {
            return Fail(start, "string index " + std::to_string(out) + " of " + what +
                                   " is past the table's " + std::to_string(stringCount) +
                                   " strings");
        }
        return true;
    }

    // A count of elements that take at least `least` bytes each, bounded by the bytes left.
    bool Count(std::uint16_t& out, std::size_t least, const char* what) {
        std::size_t start = at;
        if (!U16(out, what)) {
            return false;
        }
        // The product is computed as size_t, and a 16-bit count times these small sizes cannot
        // overflow it. For example, 1000 entries of at least 4 bytes need 4000, so with 3000 bytes
        // left the count is refused before a caller resizes a vector to it. This is a lower bound
        // only: each element still checks its own bytes as it is read.
        if (out * least > Left()) {
            return Fail(start, std::string("the count of ") + what + ", " + std::to_string(out) +
                                   ", needs at least " + std::to_string(out * least) +
                                   " bytes but " + std::to_string(Left()) + " are left");
        }
        return true;
    }
};

// An operand is a type byte followed by a value whose width depends on it: nothing for type 0, two
// bytes for 1 and 2, four for 3 and 4, one for 5. The smallest operand is therefore one byte,
// which the minimum sizes given to Count rely on.
bool ReadOperand(Cursor& in, Operand& value, const char* what) {
    std::size_t start = in.at;
    std::uint8_t type = 0;
    if (!in.U8(type, what)) {
        return false;
    }
    switch (type) {
    case 0:
        value.type = OperandType::None;
        return true;
    case 1:
    case 2:
        // Identifiers and strings are both string-table indices in the file; the type byte alone
        // tells them apart, so it has to be kept with the index.
        value.type = type == 1 ? OperandType::Identifier : OperandType::String;
        return in.Name(value.index, what);
    case 3: {
        std::uint32_t raw = 0;
        value.type = OperandType::Integer;
        if (!in.U32(raw, what)) {
            return false;
        }
        // The four bytes are a two's complement number: FF FF FF FF is read as 4294967295 and
        // becomes -1.
        value.integer = static_cast<std::int32_t>(raw);
        return true;
    }
    case 4: {
        std::uint32_t raw = 0;
        value.type = OperandType::Float;
        if (!in.U32(raw, what)) {
            return false;
        }
        static_assert(sizeof(float) == sizeof(raw));
        // Copies the bit pattern, where a cast would convert the number: 0x3F800000 has to become
        // 1.0, not 1065353216.0.
        std::memcpy(&value.real, &raw, sizeof raw);
        return true;
    }
    case 5: {
        std::uint8_t raw = 0;
        value.type = OperandType::Bool;
        if (!in.U8(raw, what)) {
            return false;
        }
        // The value byte follows the type byte, so start + 1 points at the byte that is wrong.
        if (raw > 1) {
            return in.Fail(start + 1, "a bool of " + std::string(what) + " is " +
                                          std::to_string(raw) + ", not 0 or 1");
        }
        value.boolean = raw == 1;
        return true;
    }
    // The width of an unknown type's value is unknown too, so there is no way to step over it and
    // go on.
    default:
        return in.Fail(start,
                       "value type " + std::to_string(type) + " of " + what + " does not exist");
    }
}

bool ReadInstruction(Cursor& in, Instruction& instruction) {
    // Taken before the opcode is read, so it is the offset of the opcode byte itself, counted from
    // the start of the file.
    instruction.offset = in.at;
    if (!in.U8(instruction.opcode, "an instruction")) {
        return false;
    }
    int fixed = OperandCount(instruction.opcode);
    // An instruction carries no length of its own; its opcode decides how many operands follow.
    // With an opcode that has no entry, the start of the next instruction cannot be found, so
    // reading stops.
    if (fixed < 0) {
        char hex[8];
        (void)std::snprintf(hex, sizeof hex, "0x%02X", instruction.opcode);
        return in.Fail(instruction.offset, std::string("opcode ") + hex + " does not exist");
    }
    instruction.operands.resize(static_cast<std::size_t>(fixed));
    for (Operand& operand : instruction.operands) {
        if (!ReadOperand(in, operand, "an operand")) {
            return false;
        }
    }
    // A call goes on after its fixed operands with an argument count and then the arguments. The
    // count is itself an operand with a type byte, so two arguments are announced by 03 00 00 00
    // 02, not by a bare number.
    if (!IsCall(instruction.opcode)) {
        return true;
    }
    std::size_t countAt = in.at;
    Operand count;
    if (!ReadOperand(in, count, "a call's argument count")) {
        return false;
    }
    // The sign is checked before the cast below, which would turn -1 into an enormous size.
    if (count.type != OperandType::Integer || count.integer < 0) {
        return in.Fail(countAt, "a call's argument count is not a non-negative integer");
    }
    auto arguments = static_cast<std::size_t>(count.integer);
    // An argument takes at least its type byte, so the bytes left bound the count. Without this, a
    // count near two billion would reach the resize below. Equality passes: five arguments of type
    // 0 fit in exactly five bytes.
    if (arguments > in.Left()) {
        return in.Fail(countAt, "a call's argument count, " + std::to_string(arguments) +
                                    ", needs at least as many bytes but " +
                                    std::to_string(in.Left()) + " are left");
    }
    instruction.arguments.resize(arguments);
    for (Operand& argument : instruction.arguments) {
        if (!ReadOperand(in, argument, "a call's argument")) {
            return false;
        }
    }
    return true;
}

// The same bit value as kWritable below, but in another byte: this one is tested on a function's
// flags, that one on a property's.
constexpr std::uint8_t kNativeFlag = 0x02; // a function's flag: bound by a native plugin

// `native`: the list is a native function's, which the game binds to a plugin and never runs,
// so it has no entry.
bool ReadNameTypes(Cursor& in, std::vector<NameType>& out, const char* what, bool native) {
    std::size_t start = in.at;
    std::uint16_t count = 0;
    // An entry is two string indices, a name and a type, and so takes exactly 4 bytes.
    if (!in.Count(count, 4, what)) {
        return false;
    }
    if (native && count != 0) {
        return in.Fail(start, "a native function has " + std::to_string(count) + " " + what +
                                  "; a native function has none");
    }
    out.resize(count);
    for (NameType& entry : out) {
        if (!in.Name(entry.name, what) || !in.Name(entry.type, what)) {
            return false;
        }
    }
    return true;
}

// Reads a function from its return type on. The name is left to the caller, because a state's
// function has one in the file and a property's getter or setter does not.
bool ReadFunction(Cursor& in, Function& function) {
    // The chain runs in file order and stops at the first failure. That order also matters for the
    // last call, which uses function.flags to tell whether the function is native: the flags byte
    // must have been read by then.
    if (!in.Name(function.returnType, "a function's return type") ||
        !in.Name(function.doc, "a function's doc string") ||
        !in.U32(function.userFlags, "a function's user flags") ||
        !in.U8(function.flags, "a function's flags") ||
        !ReadNameTypes(in, function.parameters, "parameters", false) ||
        !ReadNameTypes(in, function.locals, "locals", (function.flags & kNativeFlag) != 0)) {
        return false;
    }
    std::size_t countAt = in.at;
    std::uint16_t count = 0;
    // The smallest instruction is an opcode without operands, one byte.
    if (!in.Count(count, 1, "instructions")) {
        return false;
    }
    if ((function.flags & kNativeFlag) != 0 && count != 0) {
        return in.Fail(countAt, "a native function has " + std::to_string(count) +
                                    " instructions; a native function has none");
    }
    function.code.resize(count);
    for (Instruction& instruction : function.code) {
        if (!ReadInstruction(in, instruction)) {
            return false;
        }
    }
    return true;
}

// With kAuto set, the other two bits do not bring any function bodies: flags 0x07 are followed by
// a variable's index alone. Without it, 0x03 is followed by a getter and a setter, 0x01 by a
// getter, and 0x00 by nothing.
constexpr std::uint8_t kReadable = 0x01, kWritable = 0x02, kAuto = 0x04;

// After the variables: an auto property names one of them; another property's getter and
// setter are function bodies without a name, in that order.
bool ReadProperties(Cursor& in, Object& object) {
    std::uint16_t count = 0;
    // The 11 bytes are the name, type and doc indices, the user flags and the flags byte, which is
    // all that a property with flags 0x00 holds.
    if (!in.Count(count, 2 + 2 + 2 + 4 + 1, "properties")) {
        return false;
    }
    object.properties.resize(count);
    for (Property& property : object.properties) {
        std::size_t flagsAt = 0;
        if (!in.Name(property.name, "a property's name") ||
            !in.Name(property.type, "a property's type") ||
            !in.Name(property.doc, "a property's doc string") ||
            !in.U32(property.userFlags, "a property's user flags")) {
            return false;
        }
        flagsAt = in.at;
        if (!in.U8(property.flags, "a property's flags")) {
            return false;
        }
        // Clears the three known bits and refuses whatever remains: 0x0B leaves 0x08 and fails,
        // while 0x07 leaves 0 and passes.
        if ((property.flags & ~(kReadable | kWritable | kAuto)) != 0) {
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "0x%02X", property.flags);
            return in.Fail(flagsAt, std::string("a property's flags ") + hex +
                                        " hold bits the format does not have");
        }
        if ((property.flags & kAuto) != 0) {
            std::size_t variableAt = in.at;
            if (!in.Name(property.variable, "an auto property's variable")) {
                return false;
            }
            bool found = false;
            // Compares string-table indices, not texts. It needs the object's variables to be
            // filled in already, which is why ReadObject reads them before it calls
            // ReadProperties.
            for (const Variable& variable : object.variables) {
                found = found || variable.name == property.variable;
            }
            if (!found) {
                return in.Fail(variableAt, "the auto property's variable is not one of the "
                                           "object's variables");
            }
            continue;
        }
        property.hasGetter = (property.flags & kReadable) != 0;
        property.hasSetter = (property.flags & kWritable) != 0;
        // The bodies carry no name in the file, so both accessors take the property's.
        property.getter.name = property.name;
        property.setter.name = property.name;
        // The getter must be read first, as it comes first in the file; an accessor whose bit is
        // not set takes no bytes and is not read.
        if ((property.hasGetter && !ReadFunction(in, property.getter)) ||
            (property.hasSetter && !ReadFunction(in, property.setter))) {
            return false;
        }
    }
    return true;
}

bool ReadObject(Cursor& in, Object& object) {
    if (!in.Name(object.name, "an object's name")) {
        return false;
    }
    // The size counts from its own first byte: it includes its own four bytes but not the name
    // before it. An object without variables, properties or states has size 4 + 2 + 2 + 4 + 2 and
    // three counts of 2, which is 20.
    std::size_t sizeAt = in.at;
    if (!in.U32(object.size, "an object's size")) {
        return false;
    }
    // An early check that reports a cut-off file at the size field, before the contents are read.
    // A size that is too small passes here and is caught by the exact comparison at the end.
    if (object.size > in.size - sizeAt) {
        return in.Fail(sizeAt, "the object's size field says " + std::to_string(object.size) +
                                   " bytes but only " + std::to_string(in.size - sizeAt) +
                                   " are left");
    }
    // The minimum of 9 bytes for a variable is its name and type (2 + 2), its user flags (4) and
    // an initial value of type 0 (1).
    std::uint16_t variables = 0;
    if (!in.Name(object.parent, "an object's parent") ||
        !in.Name(object.doc, "an object's doc string") ||
        !in.U32(object.userFlags, "an object's user flags") ||
        !in.Name(object.autoState, "an object's auto state") ||
        !in.Count(variables, 9, "variables")) {
        return false;
    }
    object.variables.resize(variables);
    for (Variable& variable : object.variables) {
        if (!in.Name(variable.name, "a variable's name") ||
            !in.Name(variable.type, "a variable's type") ||
            !in.U32(variable.userFlags, "a variable's user flags") ||
            !ReadOperand(in, variable.initial, "a variable's initial value")) {
            return false;
        }
    }
    if (!ReadProperties(in, object)) {
        return false;
    }
    std::uint16_t states = 0;
    // A state takes at least its name and its function count, 2 + 2 bytes.
    if (!in.Count(states, 4, "states")) {
        return false;
    }
    object.states.resize(states);
    for (State& state : object.states) {
        std::uint16_t functions = 0;
        // The minimum for a function is 17 bytes: name, return type and doc string, the user
        // flags, the flags byte, and 6 for the three empty counts of parameters, locals and
        // instructions.
        if (!in.Name(state.name, "a state's name") ||
            !in.Count(functions, 2 + 2 + 2 + 4 + 1 + 6, "a state's functions")) {
            return false;
        }
        state.functions.resize(functions);
        for (Function& function : state.functions) {
            if (!in.Name(function.name, "a function's name") || !ReadFunction(in, function)) {
                return false;
            }
        }
    }
    // The size never steers the reading; it is compared with the bytes actually taken. A mismatch
    // is reported at the size field, since the contents have already been read without damage.
    if (in.at - sizeAt != object.size) {
        return in.Fail(sizeAt, "the object's size field says " + std::to_string(object.size) +
                                   " bytes but it takes " + std::to_string(in.at - sizeAt));
    }
    return true;
}

// The debug block comes before the objects in the file, so the functions it describes are not
// known yet. Its line counts are stored here and compared with the code by CheckDebugLines after
// everything else is read.
bool ReadDebug(Cursor& in, Script& script) {
    std::uint8_t flag = 0;
    if (!in.U8(flag, "the debug flag")) {
        return false;
    }
    // Any value but 0 means that the block is present; with 0 nothing of it follows, not even the
    // debug time.
    script.hasDebug = flag != 0;
    if (!script.hasDebug) {
        return true;
    }
    std::uint16_t count = 0;
    if (!in.U64(script.debugTime, "the debug time") ||
        !in.Count(count, 2 + 2 + 2 + 1 + 2, "debug functions")) {
        return false;
    }
    script.debugFunctions.resize(count);
    for (DebugFunction& function : script.debugFunctions) {
        std::uint16_t lines = 0;
        if (!in.Name(function.object, "a debug function's object") ||
            !in.Name(function.state, "a debug function's state") ||
            !in.Name(function.function, "a debug function's name") ||
            !in.U8(function.kind, "a debug function's kind")) {
            return false;
        }
        // Kept because CheckDebugLines runs when the cursor is at the end of the file and could
        // not otherwise say where a wrong count stands.
        function.countOffset = in.at;
        if (!in.Count(lines, 2, "a debug function's lines")) {
            return false;
        }
        function.lines.resize(lines);
        for (std::uint16_t& line : function.lines) {
            if (!in.U16(line, "a debug line")) {
                return false;
            }
        }
    }
    return true;
}

// The functions of every object and state, keyed by the three names in lower case (the game's
// names are not case-sensitive), so that each debug entry finds its function in one look-up:
// a scan of every function for each entry grows with the square of the file. The first of two
// functions that share the three names is the one found.
using FunctionKey = std::tuple<std::string, std::string, std::string>;
// The map holds pointers into the script's own vectors, so it is valid only while the script lives
// and none of those vectors is resized. The caller uses it after all reading is done.
std::map<FunctionKey, const Function*> FunctionsByName(const Script& script) {
    std::map<FunctionKey, const Function*> functions;
    for (const Object& object : script.objects) {
        const std::string objectName = text::LowerCase(script.Text(object.name));
        for (const State& state : object.states) {
            const std::string stateName = text::LowerCase(script.Text(state.name));
            for (const Function& function : state.functions) {
                // emplace leaves an existing entry alone, which is what keeps the first of two
                // functions with the same key; an assignment through operator[] would keep the
                // last.
                functions.emplace(
                    FunctionKey{objectName, stateName, text::LowerCase(script.Text(function.name))},
                    &function);
            }
        }
    }
    return functions;
}

// A property's getter (kind 1) and setter (kind 2), keyed by the object's and the property's
// names in lower case.
using AccessorKey = std::tuple<std::string, std::string, std::uint8_t>;
// The key has no state, because properties belong to the object itself. The kind in the key keeps
// a getter and a setter of one property apart. As above, the pointers are valid only while the
// script is left unchanged.
std::map<AccessorKey, const Function*> AccessorsByName(const Script& script) {
    std::map<AccessorKey, const Function*> accessors;
    for (const Object& object : script.objects) {
        const std::string objectName = text::LowerCase(script.Text(object.name));
        for (const Property& property : object.properties) {
            const std::string name = text::LowerCase(script.Text(property.name));
            if (property.hasGetter) {
                accessors.emplace(AccessorKey{objectName, name, 1}, &property.getter);
            }
            if (property.hasSetter) {
                accessors.emplace(AccessorKey{objectName, name, 2}, &property.setter);
            }
        }
    }
    return accessors;
}

// A function's debug entry holds a source line for each of its instructions, from the first: a
// machine that looks up the line of an instruction finds it there, or none. The game's own tools
// write fewer (no line at all for the functions the compiler adds, such as GetState), so an
// entry with fewer lines is sound; one with more lines than instructions names lines of code
// that is not there. A plain function's entry (kind 0) is found by its object, state and name;
// a property's getter's or setter's (kinds 1 and 2) under the property's name, not a plain
// function of the same name.
bool CheckDebugLines(Cursor& in, const Script& script) {
    // Without entries there is nothing to compare, so the two maps are not built.
    if (script.debugFunctions.empty()) {
        return true;
    }
    const std::map<FunctionKey, const Function*> functions = FunctionsByName(script);
    const std::map<AccessorKey, const Function*> accessors = AccessorsByName(script);
    for (const DebugFunction& entry : script.debugFunctions) {
        const Function* described = nullptr;
        if (entry.kind == 0) {
            const auto found =
                functions.find(FunctionKey{text::LowerCase(script.Text(entry.object)),
                                           text::LowerCase(script.Text(entry.state)),
                                           text::LowerCase(script.Text(entry.function))});
            described = found == functions.end() ? nullptr : found->second;
        } else {
            // The entry's state name plays no part for an accessor. Only kinds 1 and 2 are ever
            // keyed, so an entry with kind 3 or higher finds nothing.
            const auto found = accessors.find(
                AccessorKey{text::LowerCase(script.Text(entry.object)),
                            text::LowerCase(script.Text(entry.function)), entry.kind});
            described = found == accessors.end() ? nullptr : found->second;
        }
        // An entry that matches no function is passed over, not reported: there is no code to
        // compare its lines with.
        if (described == nullptr) {
            continue;
        }
        const Function& function = *described;
        // Three lines for two instructions fail; two or fewer pass. A native function has no
        // instructions, so a single line is already too many for it.
        if (entry.lines.size() > function.code.size()) {
            return in.Fail(entry.countOffset,
                           "the debug info of " + ShownName(script.Text(entry.function)) +
                               " lists " + std::to_string(entry.lines.size()) + " lines for its " +
                               std::to_string(function.code.size()) + " instructions");
        }
    }
    return true;
}

bool ReadHeader(Cursor& in, Script& script) {
    std::size_t start = in.at;
    if (!in.U32(script.magic, "the magic number")) {
        return false;
    }
    // The number was read high byte first, so the constant shows the bytes in file order. A file
    // with the reverse order would give 0xDEC057FA and is refused here.
    if (script.magic != 0xFA57C0DEu) {
        return in.Fail(start, "the magic number is not FA 57 C0 DE");
    }
    std::size_t versionAt = in.at;
    if (!in.U8(script.major, "the version") || !in.U8(script.minor, "the version")) {
        return false;
    }
    // Only the major version is checked; the minor one is stored as it is, and any value is
    // accepted.
    if (script.major != 3) {
        return in.Fail(versionAt, "major version " + std::to_string(script.major) + " is not 3");
    }
    std::size_t gameAt = in.at;
    if (!in.U16(script.gameId, "the game id")) {
        return false;
    }
    if (script.gameId != 1) {
        // Another game's scripts share the magic but not the machine.
        return in.Fail(gameAt, "game id " + std::to_string(script.gameId) + " is not 1");
    }
    std::uint16_t strings = 0;
    if (!in.U64(script.compileTime, "the compile time") ||
        !in.Text(script.sourceName, "the source file name") ||
        !in.Text(script.userName, "the user name") ||
        !in.Text(script.machineName, "the machine name") || !in.Count(strings, 2, "strings")) {
        return false;
    }
    // The three texts above stand in the header itself, since the table comes after them; the
    // names read from here on are indices into this table. A string takes at least its two-byte
    // length, hence the 2 in the count.
    script.strings.resize(strings);
    for (std::string& text : script.strings) {
        if (!in.Text(text, "a string")) {
            return false;
        }
    }
    // Set last, once every string has been read: from here on Name accepts indices. ReadHeader
    // must therefore run before any other part is read.
    in.stringCount = strings;
    return true;
}

} // namespace

// Returns true when the whole file is sound. On false, damage says where and why, and script holds
// whatever had been read by then, so the caller should not use it as a complete script.
bool Read(const unsigned char* bytes, std::size_t size, Script& script, Damage& damage) {
    // Drops what an earlier read left behind, so that a Script can be used again.
    script = Script{};
    Cursor in{bytes, size, 0, 0, &damage};
    if (!ReadHeader(in, script) || !ReadDebug(in, script)) {
        return false;
    }
    std::uint16_t flags = 0;
    // A user flag is a name index and a bit number, 2 + 1 bytes.
    if (!in.Count(flags, 3, "user flags")) {
        return false;
    }
    script.userFlags.resize(flags);
    for (UserFlag& flag : script.userFlags) {
        if (!in.Name(flag.name, "a user flag's name") || !in.U8(flag.bit, "a user flag's bit")) {
            return false;
        }
    }
    std::uint16_t objects = 0;
    // The 22 bytes are the name (2) and the 20 that an empty object's size field counts; the final
    // 6 are its three counts of variables, properties and states.
    if (!in.Count(objects, 2 + 4 + 2 + 2 + 4 + 2 + 6, "objects")) {
        return false;
    }
    script.objects.resize(objects);
    for (Object& object : script.objects) {
        if (!ReadObject(in, object)) {
            return false;
        }
    }
    // The format ends with the last object, so bytes after it count as damage, reported at the
    // first of them.
    if (in.Left() != 0) {
        return in.Fail(in.at, std::to_string(in.Left()) + " bytes follow the last object");
    }
    // Has to come last, because it compares the debug entries read early with functions that are
    // read with the objects.
    return CheckDebugLines(in, script);
}

// An opcode without facts gives an empty string, not a null pointer.
const char* OpcodeName(std::uint8_t opcode) {
    const OpcodeFacts* facts = FactsOf(opcode);
    return facts != nullptr ? facts->name : "";
}

// An unknown opcode gives -1, because 0 would read as an opcode without operands. ReadInstruction
// relies on the negative value to stop there.
int OperandCount(std::uint8_t opcode) {
    const OpcodeFacts* facts = FactsOf(opcode);
    return facts != nullptr ? facts->operands : -1;
}

// False for an unknown opcode as well, so it cannot tell one from a known opcode that is not a
// call; ReadInstruction asks only after OperandCount has ruled out the unknown ones.
bool IsCall(std::uint8_t opcode) {
    const OpcodeFacts* facts = FactsOf(opcode);
    return facts != nullptr && facts->shape == OperandShape::Call;
}

} // namespace companion::pex
