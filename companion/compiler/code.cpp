// Emits instructions into a function and hands out its temporaries.
#include "companion/compiler/code.h"

#include <algorithm>

namespace companion::compiler {

Operand Operand::Name(std::string name) {
    Operand operand;
    operand.kind = Kind::Identifier;
    operand.text = std::move(name);
    return operand;
}

Operand Operand::Int(std::int32_t value) {
    Operand operand;
    operand.kind = Kind::Integer;
    operand.integer = value;
    return operand;
}

Computed CodeBuilder::Temporary(Type type) {
    std::vector<int>& spent = spent_[type];
    Computed value;
    value.type = type;
    value.temporary = true;
    if (!spent.empty()) {
        // The lowest-numbered spent one, so that the same source always gives the same code.
        auto lowest = std::min_element(spent.begin(), spent.end());
        value.operand = Operand::Name("::temp" + std::to_string(*lowest));
        spent.erase(lowest);
        return value;
    }
    std::string name = "::temp" + std::to_string(nextTemporary_++);
    AddLocal(name, type);
    value.operand = Operand::Name(name);
    return value;
}

void CodeBuilder::Spend(const Computed& value) {
    if (value.temporary) {
        spent_[value.type].push_back(std::stoi(value.operand.text.substr(6)));
    }
}

Operand CodeBuilder::NoneVar() {
    if (!hasNoneVar_) {
        hasNoneVar_ = true;
        AddLocal("::NoneVar", Type::None);
    }
    return Operand::Name("::NoneVar");
}

std::size_t CodeBuilder::Emit(Opcode opcode, std::vector<Operand> operands,
                              std::vector<Operand> arguments) {
    if (function_.code.size() == kMostInFile) {
        throw CompileError(at_, "more than 65535 instructions in '" + function_.name + "'");
    }
    if (at_.line > static_cast<int>(kMostInFile)) {
        // Not clamped: a wrong line in the debug info would point a reader elsewhere.
        throw CompileError(at_, "code on a line past 65535, the last line the debug info holds");
    }
    Op op;
    op.opcode = opcode;
    op.operands = std::move(operands);
    op.arguments = std::move(arguments);
    op.line = at_.line;
    op.column = at_.column;
    function_.code.push_back(std::move(op));
    return function_.code.size() - 1;
}

void CodeBuilder::PatchToHere(std::size_t index) {
    Op& jump = function_.code[index];
    // A jump counts from itself: the target is its own index plus the offset.
    jump.operands.back() = Operand::Int(static_cast<std::int32_t>(Size() - index));
}

void CodeBuilder::AddLocal(const std::string& name, Type type) {
    if (function_.locals.size() == kMostInFile) {
        throw CompileError(at_, "more than 65535 locals in '" + function_.name + "'");
    }
    function_.locals.push_back(NamedType{name, TypeName(type), at_.line, at_.column});
}

} // namespace companion::compiler
