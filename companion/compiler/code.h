// The code of one function as the parser emits it: instructions, the function's locals, and
// the temporaries (::temp0, ::temp1, ... numbered through the whole object, each of one type,
// taken again once the value it held is spent).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "companion/compiler/program.h"

namespace companion::compiler {

// A computed value: where it is (an operand) and its type; `temporary` when it sits in a
// temporary that is free again once the value is used.
struct Value {
    Operand operand;
    Type type = Type::None;
    bool temporary = false;
};

class CodeBuilder {
  public:
    CodeBuilder(FunctionCode& function, int& nextTemporary)
        : function_(function), nextTemporary_(nextTemporary) {}

    // A temporary of the type: a spent one of that type when there is one, else a new one.
    Value Temporary(Type type);
    // The value is used: its temporary may be taken again.
    void Spend(const Value& value);
    // The throw-away result of a call whose value is not used (declared once per function).
    Operand NoneVar();

    std::size_t Emit(std::uint8_t opcode, std::vector<Operand> operands, int line,
                     std::vector<Operand> arguments = {});
    // Points the jump at `index` to the next instruction to be emitted.
    void PatchToHere(std::size_t index);
    std::size_t Size() const { return function_.code.size(); }

    void AddLocal(const std::string& name, Type type);

  private:
    FunctionCode& function_;
    int& nextTemporary_;
    std::map<Type, std::vector<std::string>> spent_;
    bool hasNoneVar_ = false;
};

} // namespace companion::compiler
