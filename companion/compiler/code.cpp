// Emits instructions into a function and hands out its temporaries: the layout rules of the
// game's compiler, each in one place.
#include "companion/compiler/code.h"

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

namespace {

// A value that no temporary holds: a literal, a variable or a parameter.
Computed Held(Operand operand, Type type) {
    Computed computed;
    computed.operand = std::move(operand);
    computed.type = type;
    return computed;
}

} // namespace

Computed IntValue(std::int32_t value) {
    return Held(Operand::Int(value), Type::Int);
}

Computed FloatValue(float value) {
    Operand operand;
    operand.kind = Operand::Kind::Float;
    operand.real = value;
    return Held(operand, Type::Float);
}

Computed BoolValue(bool value) {
    Operand operand;
    operand.kind = Operand::Kind::Bool;
    operand.boolean = value;
    return Held(operand, Type::Bool);
}

Computed StringValue(const std::string& text) {
    Operand operand;
    operand.kind = Operand::Kind::String;
    operand.text = text;
    return Held(operand, Type::String);
}

Computed NamedValue(const std::string& name, Type type) {
    return Held(Operand::Name(name), type);
}

namespace {

bool Numeric(Type type) {
    return type == Type::Int || type == Type::Float;
}

// The conversions the game's compiler makes where a value of another type is wanted: an Int
// becomes a Float, and any value (a function's none result too) a String or a Bool. A value
// becomes an array only when it is an array of the same element type.
bool Converts(Type from, Type to) {
    return from == to || (from == Type::Int && to == Type::Float) || to == Type::String ||
           to == Type::Bool;
}

// What a refused conversion says: a function's none result is no value at all.
std::string Unconverted(const Computed& value, const std::string& otherwise) {
    return value.noneOf.empty() ? otherwise : "'" + value.noneOf + "' returns no value";
}

// The type both operands of an arithmetic or a comparison of numbers are brought to.
Type Wider(Type left, Type right) {
    return (left == Type::Float || right == Type::Float) ? Type::Float : Type::Int;
}

std::string Article(Type type) {
    std::string name = TypeName(type);
    return (name[0] == 'I' ? "an " : "a ") + name;
}

// A value given to a target of `type` that cannot take it: the game's compiler's words for an
// array, this compiler's own for the rest.
[[noreturn]] void Mismatch(const Computed& value, const Target& target, const Position& at) {
    if (IsArray(target.type)) {
        throw CompileError(at, "type mismatch while assigning to a " +
                                   LowerCase(TypeName(target.type)));
    }
    throw CompileError(at,
                       Unconverted(value, Article(value.type) + " cannot be assigned to the " +
                                              TypeName(target.type) + " '" + target.shown + "'"));
}

const char* OperatorText(BinaryOperator op) {
    switch (op) {
    case BinaryOperator::Add:
        return "+";
    case BinaryOperator::Subtract:
        return "-";
    case BinaryOperator::Multiply:
        return "*";
    case BinaryOperator::Divide:
        return "/";
    case BinaryOperator::Modulo:
        return "%";
    case BinaryOperator::Equal:
        return "==";
    case BinaryOperator::NotEqual:
        return "!=";
    case BinaryOperator::Less:
        return "<";
    case BinaryOperator::LessEqual:
        return "<=";
    case BinaryOperator::Greater:
        return ">";
    case BinaryOperator::GreaterEqual:
        return ">=";
    }
    return "";
}

// The opcode of an arithmetic operator for Int operands, and for Float ones.
struct ArithmeticOpcodes {
    Opcode integer;
    Opcode real;
};

ArithmeticOpcodes ArithmeticOf(BinaryOperator op) {
    switch (op) {
    case BinaryOperator::Add:
        return {Opcode::Iadd, Opcode::Fadd};
    case BinaryOperator::Subtract:
        return {Opcode::Isub, Opcode::Fsub};
    case BinaryOperator::Multiply:
        return {Opcode::Imul, Opcode::Fmul};
    case BinaryOperator::Divide:
        return {Opcode::Idiv, Opcode::Fdiv};
    default:
        return {Opcode::Imod, Opcode::Imod}; // Int operands only
    }
}

// `!=` is `==` and then a not of the same temporary.
Opcode ComparisonOf(BinaryOperator op) {
    switch (op) {
    case BinaryOperator::Less:
        return Opcode::CmpLt;
    case BinaryOperator::LessEqual:
        return Opcode::CmpLe;
    case BinaryOperator::Greater:
        return Opcode::CmpGt;
    case BinaryOperator::GreaterEqual:
        return Opcode::CmpGe;
    default:
        return Opcode::CmpEq;
    }
}

std::string TemporaryName(int number) {
    return "::temp" + std::to_string(number);
}

// A function of this compiler's own making, declared at `at`, before its code.
FunctionCode Declared(const Signature& signature, const Position& at) {
    FunctionCode function;
    function.name = signature.name;
    function.returnType = TypeName(signature.result);
    function.line = at.line;
    function.column = at.column;
    return function;
}

} // namespace

int Temporaries::Take(Type type, bool& fresh) {
    std::deque<int>& free = free_[static_cast<std::size_t>(type)];
    fresh = free.empty();
    if (fresh) {
        return next_++;
    }
    int number = free.front();
    free.pop_front();
    return number;
}

void Temporaries::Free(Type type, int number) {
    free_[static_cast<std::size_t>(type)].push_back(number);
}

CodeBuilder::CodeBuilder(FunctionCode& function, const Signature& signature, int& nextTemporary)
    : function_(function), signature_(signature), temporaries_(nextTemporary) {}

Computed CodeBuilder::Temporary(Type type) {
    bool fresh = false;
    Computed value;
    value.type = type;
    value.temporary = temporaries_.Take(type, fresh);
    value.operand = Operand::Name(TemporaryName(value.temporary));
    if (fresh) {
        AddLocal(value.operand.text, type);
    }
    return value;
}

void CodeBuilder::Free(const Computed& value) {
    if (value.temporary >= 0) {
        temporaries_.Free(value.type, value.temporary);
    }
}

void CodeBuilder::Release(std::initializer_list<const Computed*> values) {
    Release(std::vector<const Computed*>(values));
}

void CodeBuilder::Release(const std::vector<const Computed*>& values) {
    for (const Computed* value : values) {
        if (value->inserted) {
            Free(*value);
        }
    }
    for (const Computed* value : values) {
        if (!value->inserted) {
            Free(*value);
        } else if (value->castFrom >= 0) {
            temporaries_.Free(value->castFromType, value->castFrom);
        }
    }
}

Computed CodeBuilder::Result(Opcode opcode, Type type,
                             std::initializer_list<const Computed*> read) {
    Release(read);
    Computed result = Temporary(type);
    std::vector<Operand> operands = {result.operand};
    for (const Computed* value : read) {
        operands.push_back(value->operand);
    }
    Emit(opcode, std::move(operands));
    return result;
}

void CodeBuilder::Release(const std::vector<Computed>& values) {
    std::vector<const Computed*> all;
    all.reserve(values.size());
    for (const Computed& value : values) {
        all.push_back(&value);
    }
    Release(all);
}

Operand CodeBuilder::NoneVar() {
    if (!hasNoneVar_) {
        hasNoneVar_ = true;
        AddLocal("::NoneVar", Type::None);
    }
    return Operand::Name("::NoneVar");
}

// The value keeps its temporary until the operation that reads the cast frees both.
Computed CodeBuilder::Convert(const Computed& value, Type wanted) {
    if (value.type == wanted) {
        return value;
    }
    Computed converted = Temporary(wanted);
    Emit(Opcode::Cast, {converted.operand, value.operand});
    converted.inserted = true;
    converted.castFrom = value.temporary;
    converted.castFromType = value.type;
    return converted;
}

Computed CodeBuilder::Binary(BinaryOperator op, const Computed& left, const Computed& right,
                             const Position& at) {
    switch (op) {
    case BinaryOperator::Add:
        if (left.type == Type::String || right.type == Type::String) {
            return Concatenate(left, right);
        }
        return Arithmetic(op, left, right, at);
    case BinaryOperator::Subtract:
    case BinaryOperator::Multiply:
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo:
        return Arithmetic(op, left, right, at);
    default:
        return Compare(op, left, right, at);
    }
}

Computed CodeBuilder::Arithmetic(BinaryOperator op, Computed left, Computed right,
                                 const Position& at) {
    if (!Numeric(left.type) || !Numeric(right.type)) {
        throw CompileError(at, std::string("the operator '") + OperatorText(op) +
                                   "' needs Int or Float operands, not " + TypeName(left.type) +
                                   " and " + TypeName(right.type));
    }
    if (op == BinaryOperator::Modulo && (left.type != Type::Int || right.type != Type::Int)) {
        throw CompileError(at, std::string("the operator '%' needs Int operands, not ") +
                                   TypeName(left.type) + " and " + TypeName(right.type));
    }
    Type type = Wider(left.type, right.type);
    left = Convert(left, type);
    right = Convert(right, type);
    ArithmeticOpcodes opcodes = ArithmeticOf(op);
    return Result(type == Type::Float ? opcodes.real : opcodes.integer, type, {&left, &right});
}

// A String joined with a value of any type: the operand that is not a String is cast into a
// String temporary first.
Computed CodeBuilder::Concatenate(Computed left, Computed right) {
    left = Convert(left, Type::String);
    right = Convert(right, Type::String);
    return Result(Opcode::Strcat, Type::String, {&left, &right});
}

Computed CodeBuilder::Compare(BinaryOperator op, Computed left, Computed right,
                              const Position& at) {
    // Numbers of either type compare, and so do two Strings; `==` and `!=` also compare two
    // values of one type, and a String with any value, which is cast to a String.
    bool equality = op == BinaryOperator::Equal || op == BinaryOperator::NotEqual;
    bool numbers = Numeric(left.type) && Numeric(right.type);
    bool alike = left.type == right.type && left.type != Type::None;
    bool strings = left.type == Type::String && right.type == Type::String;
    bool text = left.type == Type::String || right.type == Type::String;
    if (!numbers && !strings && !(equality && (alike || text))) {
        throw CompileError(at, std::string("the operator '") + OperatorText(op) +
                                   "' cannot compare " + TypeName(left.type) + " and " +
                                   TypeName(right.type));
    }
    if (numbers) {
        Type type = Wider(left.type, right.type);
        left = Convert(left, type);
        right = Convert(right, type);
    } else if (text) {
        left = Convert(left, Type::String);
        right = Convert(right, Type::String);
    }
    Computed result = Result(ComparisonOf(op), Type::Bool, {&left, &right});
    if (op == BinaryOperator::NotEqual) {
        Emit(Opcode::Not, {result.operand, result.operand});
    }
    return result;
}

Computed CodeBuilder::Unary(UnaryOperator op, const Computed& operand, const Position& at) {
    if (op == UnaryOperator::Negate) {
        if (!Numeric(operand.type)) {
            throw CompileError(at, "the operator '-' needs an Int or a Float, not " +
                                       Article(operand.type));
        }
        return Result(operand.type == Type::Int ? Opcode::Ineg : Opcode::Fneg, operand.type,
                      {&operand});
    }
    if (operand.type != Type::Bool) {
        throw CompileError(at, "the operator '!' needs a Bool, not " + Article(operand.type));
    }
    return Result(Opcode::Not, Type::Bool, {&operand});
}

Computed CodeBuilder::CastTo(const Computed& value, Type type) {
    return Result(Opcode::Cast, type, {&value});
}

PendingShortCircuit CodeBuilder::BeginAnd(const Computed& left) {
    return BeginShortCircuit(left, Opcode::Jmpf);
}

PendingShortCircuit CodeBuilder::BeginOr(const Computed& left) {
    return BeginShortCircuit(left, Opcode::Jmpt);
}

// `a && b` as the game's compiler lays it out: a cast into the Bool result R, R tested (jmpf;
// jmpt for `||`) past the rest when it decides, else b computed and cast into R. R is taken
// only once both sides are computed and freed: its name is written into the first cast and the
// jump then.
PendingShortCircuit CodeBuilder::BeginShortCircuit(const Computed& left, Opcode jump) {
    PendingShortCircuit pending;
    pending.left = left;
    pending.cast = Emit(Opcode::Cast, {Operand{}, left.operand});
    Emit(jump, {Operand{}, Operand::Int(0)});
    return pending;
}

Computed CodeBuilder::EndShortCircuit(const PendingShortCircuit& pending, const Computed& right) {
    std::size_t cast = Emit(Opcode::Cast, {Operand{}, right.operand});
    Release({&pending.left, &right});
    Computed result = Temporary(Type::Bool);
    Name(pending.cast, 0, result.operand);
    Name(pending.cast + 1, 0, result.operand);
    Name(cast, 0, result.operand);
    PatchToHere(pending.cast + 1);
    return result;
}

void CodeBuilder::Name(std::size_t index, std::size_t operand, const Operand& name) {
    function_.code[index].operands[operand] = name;
}

void CodeBuilder::CheckArgument(const Callee& callee, std::size_t index, const Computed& argument,
                                const Position& at) {
    const Signature& signature = *callee.signature;
    if (index >= signature.parameters.size()) {
        return; // the count is judged once every argument is read
    }
    Type wanted = signature.parameters[index].type;
    if (!Converts(argument.type, wanted)) {
        throw CompileError(at, Unconverted(argument, "argument " + std::to_string(index + 1) +
                                                         " of '" + signature.name + "' must be " +
                                                         Article(wanted) + ", not " +
                                                         Article(argument.type)));
    }
}

Computed CodeBuilder::Call(const Callee& callee, std::vector<Computed> arguments, bool used,
                           const Position& at) {
    const Signature& signature = *callee.signature;
    if (arguments.size() > signature.parameters.size()) {
        std::size_t wanted = signature.parameters.size();
        throw CompileError(at, "'" + signature.name + "' takes " + std::to_string(wanted) +
                                   (wanted == 1 ? " argument, not " : " arguments, not ") +
                                   std::to_string(arguments.size()));
    }
    // Every argument is computed before any is converted, as the game's compiler lays a call
    // out: a later argument may change the variable an earlier one names.
    std::size_t given = arguments.size();
    for (std::size_t i = 0; i < given; ++i) {
        arguments[i] = Convert(arguments[i], signature.parameters[i].type);
    }
    // A left-out argument is its default, written at the call as the literal the declaration
    // gives (the compiled file knows no defaults), and counted with the others.
    for (std::size_t i = given; i < signature.parameters.size(); ++i) {
        const Parameter& parameter = signature.parameters[i];
        if (!parameter.hasDefault) {
            throw CompileError(at, "argument " + parameter.name +
                                       " is not specified and has no default value");
        }
        arguments.push_back(Held(parameter.defaultValue, parameter.type));
    }
    Release(arguments);
    std::vector<Operand> operands;
    operands.reserve(arguments.size());
    for (const Computed& argument : arguments) {
        operands.push_back(argument.operand);
    }
    // A function that returns nothing gives ::NoneVar, a none that is cast where a value is
    // wanted; any other result goes to a temporary of its type (one not used is freed with the
    // end of its statement, which the call is all of).
    Computed result;
    result.type = signature.result;
    if (signature.result != Type::None) {
        result = Temporary(signature.result);
    } else {
        result.operand = NoneVar();
        result.noneOf = signature.name;
    }
    if (callee.onSelf) {
        Emit(Opcode::CallMethod,
             {Operand::Name(signature.name), Operand::Name("self"), result.operand},
             std::move(operands));
    } else {
        Emit(Opcode::CallStatic,
             {Operand::Name(callee.owner), Operand::Name(signature.name), result.operand},
             std::move(operands));
    }
    if (!used) {
        Free(result);
    }
    return result;
}

Computed CodeBuilder::NewArray(Type arrayType, std::int32_t size) {
    Computed array = Temporary(arrayType);
    Emit(Opcode::ArrayCreate, {array.operand, Operand::Int(size)});
    return array;
}

void CodeBuilder::CheckIndex(const Computed& index, const Position& at) const {
    if (index.type != Type::Int) {
        throw CompileError(at, "an array's index must be an Int, not " + Article(index.type));
    }
}

Computed CodeBuilder::Element(const Computed& array, const Computed& index) {
    return Result(Opcode::ArrayGetElement, ElementOf(array.type), {&array, &index});
}

Computed CodeBuilder::Length(const Computed& array) {
    return Result(Opcode::ArrayLength, Type::Int, {&array});
}

void CodeBuilder::SetElement(const Computed& array, const Computed& index, Computed value,
                             const std::string& shown, const Position& at) {
    Type element = ElementOf(array.type);
    if (!Converts(value.type, element)) {
        throw CompileError(at, Unconverted(value, Article(value.type) +
                                                      " cannot be assigned to an element of the " +
                                                      TypeName(array.type) + " '" + shown + "'"));
    }
    value = Convert(value, element);
    // The element's value sits in a temporary of its own, taken while the value (or its cast)
    // still holds its own: a cast value is cast into one temporary, then assigned to a second.
    Computed held = Temporary(element);
    Emit(Opcode::Assign, {held.operand, value.operand});
    Release({&value});
    Emit(Opcode::ArraySetElement, {array.operand, index.operand, held.operand});
    Release({&array, &index, &held});
}

Computed CodeBuilder::Find(const Computed& array, Computed value, const Computed* start,
                           bool reverse, const Position& at) {
    Type element = ElementOf(array.type);
    if (!Converts(value.type, element)) {
        throw CompileError(at, Unconverted(value, std::string(reverse ? "RFind" : "Find") + " of " +
                                                      Article(array.type) + " looks for " +
                                                      Article(element) + ", not " +
                                                      Article(value.type)));
    }
    value = Convert(value, element);
    Operand from = Operand::Int(reverse ? -1 : 0);
    std::vector<const Computed*> read = {&array, &value};
    if (start != nullptr) {
        from = start->operand;
        read.push_back(start);
    }
    Release(read);
    Computed found = Temporary(Type::Int);
    Emit(reverse ? Opcode::ArrayRFindElement : Opcode::ArrayFindElement,
         {array.operand, found.operand, value.operand, from});
    return found;
}

Computed CodeBuilder::GetProperty(const std::string& property, Type type) {
    Computed value = Temporary(type);
    Emit(Opcode::PropGet, {Operand::Name(property), Operand::Name("self"), value.operand});
    return value;
}

Computed CodeBuilder::ConvertFor(const Target& target, const Computed& value, const Position& at) {
    if (!Converts(value.type, target.type)) {
        Mismatch(value, target, at);
    }
    return Convert(value, target.type);
}

void CodeBuilder::SetProperty(const Target& property, Computed value, const Position& at) {
    value = ConvertFor(property, value, at);
    if (value.operand.kind != Operand::Kind::Identifier) {
        // A literal is given to propset from a temporary.
        Computed held = Temporary(property.type);
        Emit(Opcode::Assign, {held.operand, value.operand});
        Release({&value});
        value = held;
    }
    Release({&value});
    Emit(Opcode::PropSet, {Operand::Name(property.name), Operand::Name("self"), value.operand});
}

void CodeBuilder::Assign(const Target& target, Computed value, const Position& at) {
    value = ConvertFor(target, value, at);
    Release({&value});
    Emit(Opcode::Assign, {Operand::Name(target.name), value.operand});
}

void CodeBuilder::DeclareLocal(const Target& local, Computed value, const Position& at) {
    // The value's temporaries are listed before the local it initialises.
    value = ConvertFor(local, value, at);
    Release({&value});
    AddLocal(local.name, local.type);
    Emit(Opcode::Assign, {Operand::Name(local.name), value.operand});
}

void CodeBuilder::DeclareLocal(const Target& local) {
    AddLocal(local.name, local.type);
}

void CodeBuilder::ReturnNothing(const Position& at) {
    if (signature_.result != Type::None) {
        throw CompileError(at,
                           "'" + signature_.name + "' must return " + Article(signature_.result));
    }
    Emit(Opcode::Return, {Operand{}});
}

void CodeBuilder::ExpectResult(const Position& at) const {
    if (signature_.result == Type::None) {
        throw CompileError(at, "'" + signature_.name + "' returns no value");
    }
}

void CodeBuilder::ReturnValue(Computed value, const Position& at) {
    if (!Converts(value.type, signature_.result)) {
        throw CompileError(at, Unconverted(value, "'" + signature_.name + "' must return " +
                                                      Article(signature_.result) + ", not " +
                                                      Article(value.type)));
    }
    // The cast inserted for it is freed; the value returned never is.
    value = Convert(value, signature_.result);
    Emit(Opcode::Return, {value.operand});
    if (value.inserted) {
        Free(value);
    }
}

// Any value is a condition: one that is not a Bool is cast into a Bool temporary.
Computed CodeBuilder::Condition(const Computed& value) {
    return Convert(value, Type::Bool);
}

// The If's condition is held to the EndIf, an ElseIf's to the end of its own branch.
void CodeBuilder::BranchUnless(Branches& branches, const Computed& condition) {
    branches.skip = Emit(Opcode::Jmpf, {condition.operand, Operand::Int(0)});
    if (!branches.started) {
        branches.started = true;
        branches.held = condition;
    } else {
        branches.elseIf = condition;
    }
}

// Every branch but the Else ends with a jump to the end (the last one too when there is no
// Else); the Else branch ends with none: the end follows it.
void CodeBuilder::EndBranch(Branches& branches) {
    branches.toEnd.push_back(Emit(Opcode::Jmp, {Operand::Int(0)}));
    PatchToHere(branches.skip);
    Release({&branches.elseIf});
    branches.elseIf = Computed{};
}

void CodeBuilder::EndIf(const Branches& branches) {
    for (std::size_t jump : branches.toEnd) {
        PatchToHere(jump);
    }
    Release({&branches.held});
}

Loop CodeBuilder::BeginWhile() const {
    Loop loop;
    loop.start = function_.code.size();
    return loop;
}

void CodeBuilder::LeaveUnless(Loop& loop, const Computed& condition) {
    loop.leave = Emit(Opcode::Jmpf, {condition.operand, Operand::Int(0)});
    loop.held = condition;
}

// The condition is computed again at each round: the jump back goes to its first instruction
// (the jmpf itself when the condition is a plain Bool).
void CodeBuilder::EndWhile(const Loop& loop) {
    auto back =
        static_cast<std::int32_t>(loop.start) - static_cast<std::int32_t>(function_.code.size());
    Emit(Opcode::Jmp, {Operand::Int(back)});
    PatchToHere(loop.leave);
    Release({&loop.held});
}

FunctionCode CodeBuilder::GetStateCode(const Signature& signature, const Position& scriptname) {
    FunctionCode function = Declared(signature, scriptname);
    int none = 0;
    CodeBuilder code(function, signature, none);
    code.sourceLines_ = false;
    code.At(scriptname);
    code.ReturnValue(NamedValue("::State", Type::String), scriptname);
    return function;
}

// The machine's state switch: the old state's end, the new state, the new state's beginning.
FunctionCode CodeBuilder::GotoStateCode(const Signature& signature, const Position& scriptname) {
    FunctionCode function = Declared(signature, scriptname);
    for (const Parameter& parameter : signature.parameters) {
        function.parameters.push_back(NamedType{parameter.name, TypeName(parameter.type),
                                                parameter.at.line, parameter.at.column});
    }
    int none = 0;
    CodeBuilder code(function, signature, none);
    code.sourceLines_ = false;
    code.At(scriptname);
    Signature endState;
    endState.name = "onEndState";
    Signature beginState;
    beginState.name = "onBeginState";
    code.Call(Callee{&endState, "", true}, {}, false, scriptname);
    code.Assign(Target{"::State", Type::String, "::State"},
                NamedValue(signature.parameters[0].name, Type::String), scriptname);
    code.Call(Callee{&beginState, "", true}, {}, false, scriptname);
    return function;
}

FunctionCode CodeBuilder::ReadOnlyGetter(const Signature& signature, const Operand& value,
                                         const Position& at) {
    FunctionCode function = Declared(signature, at);
    int none = 0;
    CodeBuilder code(function, signature, none);
    code.At(at);
    code.ReturnValue(Held(value, signature.result), at);
    return function;
}

std::size_t CodeBuilder::Emit(Opcode opcode, std::vector<Operand> operands,
                              std::vector<Operand> arguments) {
    if (function_.code.size() == kMostInFile) {
        throw CompileError(at_, "more than 65535 instructions in '" + function_.name + "'");
    }
    if (sourceLines_ && at_.line > static_cast<int>(kMostInFile)) {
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
    jump.operands.back() = Operand::Int(static_cast<std::int32_t>(function_.code.size() - index));
}

void CodeBuilder::AddLocal(const std::string& name, Type type) {
    if (function_.locals.size() == kMostInFile) {
        throw CompileError(at_, "more than 65535 locals in '" + function_.name + "'");
    }
    function_.locals.push_back(NamedType{name, TypeName(type), at_.line, at_.column});
}

} // namespace companion::compiler
