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

Value CodeBuilder::Temporary(Type type) {
    std::vector<std::string>& spent = spent_[type];
    Value value;
    value.type = type;
    value.temporary = true;
    if (!spent.empty()) {
        // The lowest-numbered spent one, so that the same source always gives the same code.
        auto lowest =
            std::min_element(spent.begin(), spent.end(), [](const auto& a, const auto& b) {
                return std::stoi(a.substr(6)) < std::stoi(b.substr(6));
            });
        value.operand = Operand::Name(*lowest);
        spent.erase(lowest);
        return value;
    }
    std::string name = "::temp" + std::to_string(nextTemporary_++);
    AddLocal(name, type);
    value.operand = Operand::Name(name);
    return value;
}

void CodeBuilder::Spend(const Value& value) {
    if (value.temporary) {
        spent_[value.type].push_back(value.operand.text);
    }
}

Operand CodeBuilder::NoneVar() {
    if (!hasNoneVar_) {
        hasNoneVar_ = true;
        AddLocal("::NoneVar", Type::None);
    }
    return Operand::Name("::NoneVar");
}

std::size_t CodeBuilder::Emit(std::uint8_t opcode, std::vector<Operand> operands, int line,
                              std::vector<Operand> arguments) {
    Op op;
    op.opcode = opcode;
    op.operands = std::move(operands);
    op.arguments = std::move(arguments);
    op.line = line;
    function_.code.push_back(std::move(op));
    return function_.code.size() - 1;
}

void CodeBuilder::PatchToHere(std::size_t index) {
    Op& jump = function_.code[index];
    // A jump counts from itself: the target is its own index plus the offset.
    jump.operands.back() = Operand::Int(static_cast<std::int32_t>(Size() - index));
}

void CodeBuilder::AddLocal(const std::string& name, Type type) {
    function_.locals.push_back(NamedType{name, TypeName(type)});
}

} // namespace companion::compiler
