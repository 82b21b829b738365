// Writes a Program as a compiled script file: big-endian throughout, every name an index into
// one string table that lists each text once, in the order the writer first needs it.
#include "companion/compiler/pex_writer.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "companion/compiler/error.h"

namespace companion::compiler {
namespace {

namespace pex = companion::pex;

// Turns a Program into bytes in memory: Bytes collects output, Strings hands out table indices,
// and Writer walks the Program into separate Bytes for the object, the debug info and the user
// flags. Those sections ask for indices while they are made, so the order in which WritePex makes
// them decides the numbering, and the table is complete only after the last one. WritePex then
// puts the header and the table in front of them. Writer and Strings share one Place, which At
// moves as the walk goes on, so a passed limit is reported at the position last set.
class Bytes {
  public:
    void U8(unsigned value) { data.push_back(static_cast<unsigned char>(value & 0xFF)); }
    // High byte first: 0x1234 goes out as 12 34. Bits above the low 16 are dropped without a word,
    // so callers check the range beforehand.
    void U16(unsigned value) {
        U8(value >> 8);
        U8(value);
    }
    void U32(std::uint32_t value) {
        U16(value >> 16);
        U16(value & 0xFFFF);
    }
    void U64(std::uint64_t value) {
        U32(static_cast<std::uint32_t>(value >> 32));
        U32(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    }
    // A 16-bit length, then the bare bytes with no terminator. The error here is not a
    // CompileError, because Bytes knows no source position.
    void Text(const std::string& text) {
        if (text.size() > kMostInFile) {
            throw std::length_error("a text longer than 65535 bytes");
        }
        U16(static_cast<unsigned>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    void Append(const Bytes& other) {
        data.insert(data.end(), other.data.begin(), other.data.end());
    }
    std::vector<unsigned char> data;
};

// The file's limits are met where the source makes the entry that passes them: the writer
// keeps the position of what it writes, and a limit throws there.
struct Place {
    // A reference to the Program's path, so the Program must outlive the Writer.
    const std::string& file;
    int line = 1;
    int column = 1;

    [[noreturn]] void Fail(const std::string& message) const {
        throw CompileError(Position{file, line, column}, message);
    }
};

class Strings {
  public:
    explicit Strings(const Place& place) : place_(place) {}

    unsigned Index(const std::string& text) {
        auto found = indices_.find(text);
        if (found != indices_.end()) {
            return found->second;
        }
        if (texts_.size() == kMostInFile) {
            place_.Fail("more than 65535 names in the file");
        }
        if (text.size() > kMostInFile) {
            // The parser refuses every text and name past the limit where the source makes it;
            // this holds for a Program made some other way.
            place_.Fail("a text longer than 65535 bytes");
        }
        auto index = static_cast<unsigned>(texts_.size());
        indices_.emplace(text, index);
        texts_.push_back(text);
        return index;
    }
    const std::vector<std::string>& Texts() const { return texts_; }

  private:
    const Place& place_;
    std::map<std::string, unsigned> indices_;
    std::vector<std::string> texts_;
};

struct Writer {
    explicit Writer(const Program& program)
        : place{program.path, program.nameLine, program.nameColumn}, strings(place) {}

    Place place;
    Strings strings;

    void Name(Bytes& out, const std::string& text) { out.U16(strings.Index(text)); }
    void At(int line, int column) {
        place.line = line;
        place.column = column;
    }

    // The parser refuses each list's entry past the limit where it is made; this holds for a
    // Program made some other way.
    void Count(Bytes& out, std::size_t count) {
        if (count > kMostInFile) {
            place.Fail("more than 65535 entries in one list");
        }
        out.U16(static_cast<unsigned>(count));
    }

    // A type byte, then the payload that type calls for; None has no payload. Identifiers and
    // strings both store a table index, and the type byte alone tells them apart.
    void Value(Bytes& out, const Operand& operand) {
        switch (operand.kind) {
        case Operand::Kind::None:
            out.U8(0);
            return;
        case Operand::Kind::Identifier:
            out.U8(1);
            Name(out, operand.text);
            return;
        case Operand::Kind::String:
            out.U8(2);
            Name(out, operand.text);
            return;
        case Operand::Kind::Integer:
            out.U8(3);
            out.U32(static_cast<std::uint32_t>(operand.integer));
            return;
        case Operand::Kind::Float: {
            std::uint32_t bits = 0;
            // Copies the float's bit pattern instead of converting its value: 1.0f becomes
            // 0x3F800000.
            std::memcpy(&bits, &operand.real, sizeof bits);
            out.U8(4);
            out.U32(bits);
            return;
        }
        case Operand::Kind::Bool:
            out.U8(5);
            out.U8(operand.boolean ? 1 : 0);
            return;
        }
    }

    void NamedTypes(Bytes& out, const std::vector<NamedType>& entries) {
        Count(out, entries.size());
        for (const NamedType& entry : entries) {
            // Set before the names are looked up, so a table that fills up here is reported at
            // this entry's declaration.
            At(entry.line, entry.column);
            Name(out, entry.name);
            Name(out, entry.type);
        }
    }

    // A function's body: all of it but the name, which a state gives it and a property's
    // getter and setter do not have.
    void Function(Bytes& out, const FunctionCode& function, bool named = true) {
        At(function.line, function.column);
        if (named) {
            Name(out, function.name);
        }
        Name(out, function.returnType);
        Name(out, function.doc);
        out.U32(0); // user flags
        out.U8((function.global ? 0x01u : 0u) | (function.native ? 0x02u : 0u));
        NamedTypes(out, function.parameters);
        NamedTypes(out, function.locals);
        Count(out, function.code.size());
        for (const Op& op : function.code) {
            At(op.line, op.column);
            out.U8(pex::Byte(op.opcode));
            for (const Operand& operand : op.operands) {
                Value(out, operand);
            }
            if (pex::FactsOf(op.opcode).shape == pex::OperandShape::Call) {
                Operand count;
                count.kind = Operand::Kind::Integer;
                count.integer = static_cast<std::int32_t>(op.arguments.size());
                Value(out, count);
                for (const Operand& argument : op.arguments) {
                    Value(out, argument);
                }
            }
        }
    }

    Bytes Object(const Program& program) {
        Bytes body;
        Name(body, program.parent);
        Name(body, program.doc);
        body.U32(program.hidden ? 0x1u : 0u);
        Name(body, ""); // auto state: the empty one
        Count(body, program.variables.size());
        for (const VariableDecl& variable : program.variables) {
            At(variable.line, variable.column);
            Name(body, variable.name);
            Name(body, variable.type);
            body.U32(0);
            Value(body, variable.initial);
        }
        Count(body, program.properties.size());
        for (const PropertyCode& property : program.properties) {
            At(property.line, property.column);
            Name(body, property.name);
            Name(body, property.type);
            Name(body, property.doc);
            body.U32(property.userFlags);
            body.U8(property.flags);
            if ((property.flags & 0x04) != 0) {
                Name(body, property.variable);
                continue;
            }
            if (property.hasGetter) {
                Function(body, property.getter, false);
            }
            if (property.hasSetter) {
                Function(body, property.setter, false);
            }
        }
        body.U16(1); // states: the empty one holds every function
        Name(body, "");
        Count(body, program.functions.size());
        for (const FunctionCode& function : program.functions) {
            Function(body, function);
        }
        Bytes object;
        At(program.nameLine, program.nameColumn);
        Name(object, program.name);
        // The size counts its own four bytes.
        object.U32(static_cast<std::uint32_t>(body.data.size() + 4));
        object.Append(body);
        return object;
    }

    void DebugLines(Bytes& out, const Program& program, const std::string& name, unsigned kind,
                    const FunctionCode& function) {
        Name(out, program.name);
        Name(out, "");
        Name(out, name);
        out.U8(kind);
        Count(out, function.code.size());
        for (const Op& op : function.code) {
            if (op.line < 0 || op.line > static_cast<int>(kMostInFile)) {
                // Not clamped: a wrong line would point a reader of the debug info elsewhere.
                At(op.line, op.column);
                place.Fail("code on a line past 65535, the last line the debug info holds");
            }
            out.U16(static_cast<unsigned>(op.line));
        }
    }

    // Every function's lines, then each property's getter's (kind 1) and setter's (kind 2)
    // under the property's name.
    Bytes Debug(const Program& program) {
        Bytes out;
        out.U8(1);
        out.U64(0);
        std::size_t count = program.functions.size();
        for (const PropertyCode& property : program.properties) {
            if ((property.flags & 0x04) == 0) {
                count += (property.hasGetter ? 1u : 0u) + (property.hasSetter ? 1u : 0u);
            }
        }
        Count(out, count);
        for (const FunctionCode& function : program.functions) {
            DebugLines(out, program, function.name, 0, function);
        }
        for (const PropertyCode& property : program.properties) {
            if ((property.flags & 0x04) != 0) {
                continue;
            }
            if (property.hasGetter) {
                DebugLines(out, program, property.name, 1, property.getter);
            }
            if (property.hasSetter) {
                DebugLines(out, program, property.name, 2, property.setter);
            }
        }
        return out;
    }

    // Each name is paired with a bit number: bit 0 for "hidden" is the 0x1 that Object sets. These
    // names have no source text of their own, so a full table is reported at the class's name.
    Bytes UserFlags(const Program& program) {
        At(program.nameLine, program.nameColumn);
        Bytes out;
        out.U16(2);
        Name(out, "hidden");
        out.U8(0);
        Name(out, "conditional");
        out.U8(1);
        return out;
    }
};

} // namespace

std::vector<unsigned char> WritePex(const Program& program) {
    Writer writer(program);
    // Gives the empty text index 0, ahead of all other names.
    writer.strings.Index("");
    // The table comes first in the file but is known only once everything after it is made.
    Bytes object = writer.Object(program);
    Bytes debug = writer.Debug(program);
    Bytes flags = writer.UserFlags(program);

    Bytes file;
    file.U32(0xFA57C0DE);
    file.U8(3);
    file.U8(2);
    file.U16(1); // the game
    file.U64(0); // compile time
    // This text and the next two are written in place and take no entry in the string table.
    file.Text(program.sourceName);
    file.Text("norvale");
    file.Text("norvale-build");
    // From here on no new name may be indexed: the table is being written, and the sections
    // appended below already hold their indices.
    writer.Count(file, writer.strings.Texts().size());
    for (const std::string& text : writer.strings.Texts()) {
        file.Text(text);
    }
    file.Append(debug);
    file.Append(flags);
    file.U16(1); // objects
    file.Append(object);
    return file.data;
}

} // namespace companion::compiler
