// The code of one function as the parser emits it: instructions, the function's locals, and
// the temporaries (::temp0, ::temp1, ... numbered through the whole object, each of one type,
// taken again once the value it held is spent).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "companion/compiler/error.h"
#include "companion/compiler/program.h"

namespace companion::compiler {

// A computed value: where it sits (an operand) and its type; `temporary` when it sits in a
// temporary that is free again once the value is used.
struct Computed {
    Operand operand;
    Type type = Type::None;
    bool temporary = false;
};

class CodeBuilder {
  public:
    CodeBuilder(FunctionCode& function, int& nextTemporary)
        : function_(function), nextTemporary_(nextTemporary) {}

    // The statement the next instructions and temporaries belong to: their source line for the
    // debug info, and where a limit of the file that they pass is reported.
    void At(const Position& statement) { at_ = statement; }

    // A temporary of the type: a spent one of that type when there is one, else a new one.
    Computed Temporary(Type type);
    // The value is used: its temporary may be taken again.
    void Spend(const Computed& value);
    // The throw-away result of a call of a function that returns nothing (declared once per
    // function).
    Operand NoneVar();

    std::size_t Emit(Opcode opcode, std::vector<Operand> operands,
                     std::vector<Operand> arguments = {});
    // Points the jump at `index` to the next instruction to be emitted.
    void PatchToHere(std::size_t index);
    std::size_t Size() const { return function_.code.size(); }

    void AddLocal(const std::string& name, Type type);

  private:
    FunctionCode& function_;
    int& nextTemporary_;
    Position at_;
    std::map<Type, std::vector<int>> spent_; // the numbers of spent temporaries, by type
    bool hasNoneVar_ = false;
};

} // namespace companion::compiler
