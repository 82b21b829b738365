// Parses a source line by line and emits as it goes: each expression leaves its value in an
// operand (a name, a literal or a temporary), each statement the instructions that use them.
#include "companion/compiler/parser.h"

#include <filesystem>
#include <initializer_list>

#include "companion/compiler/code.h"
#include "companion/compiler/tokens.h"

namespace companion::compiler {
namespace {

enum : std::uint8_t {
    OpIadd = 0x01,
    OpFadd = 0x02,
    OpIsub = 0x03,
    OpFsub = 0x04,
    OpImul = 0x05,
    OpFmul = 0x06,
    OpIdiv = 0x07,
    OpFdiv = 0x08,
    OpImod = 0x09,
    OpNot = 0x0A,
    OpIneg = 0x0B,
    OpFneg = 0x0C,
    OpAssign = 0x0D,
    OpCast = 0x0E,
    OpCmpEq = 0x0F,
    OpCmpLt = 0x10,
    OpCmpLe = 0x11,
    OpCmpGt = 0x12,
    OpCmpGe = 0x13,
    OpJmp = 0x14,
    OpJmpf = 0x16,
    OpCallMethod = 0x17,
    OpCallStatic = 0x19,
    OpReturn = 0x1A,
};

struct Name {
    std::string name;
    Type type = Type::None;
};

bool Numeric(Type type) {
    return type == Type::Int || type == Type::Float;
}

std::string Article(Type type) {
    return type == Type::Int ? std::string("an Int") : std::string("a ") + TypeName(type);
}

class Parser {
  public:
    Parser(TokenStream& in, ClassLibrary& library, Program& program)
        : in_(in), library_(library), program_(program) {}

    void Run();

  private:
    TokenStream& in_;
    ClassLibrary& library_;
    Program& program_;
    int nextTemporary_ = 0;

    // The function being compiled.
    const Signature* signature_ = nullptr;
    CodeBuilder* code_ = nullptr;
    std::vector<Name> names_; // its parameters and locals
    int line_ = 0;

    void Variable();
    void SkipLine();
    void RefuseUnsupported(std::initializer_list<const char*> words) const;
    void SkipFunction();
    void Function();
    void AddCompilerFunctions();
    void Block(const char* const* ends, std::size_t endCount);
    void Statement();
    void If();
    void Return();
    void Local();
    void Assignment();
    Operand AssignedValue(const std::string& name, Type type);

    Value Expression();
    Value Comparison();
    Value Additive();
    Value Term();
    Value Unary();
    Value Primary();
    Value Call(bool used);
    Value Arithmetic(const Token& op, Value left, Value right);
    Value Compare(const Token& op, Value left, Value right);
    Value Convert(Value value, Type wanted);

    const Name* FindName(const std::string& name) const;
    const VariableDecl* FindVariable(const std::string& name) const;
    void CheckNew(const std::string& name, const Position& at) const;
};

Operand Literal(const Token& token, bool negative) {
    Operand operand;
    if (token.kind == TokenKind::Integer) {
        operand.kind = Operand::Kind::Integer;
        // Negated as unsigned: 0x80000000 is its own negation and must not overflow.
        auto bits = static_cast<std::uint32_t>(token.integer);
        operand.integer = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    } else {
        operand.kind = Operand::Kind::Float;
        operand.real = negative ? -token.real : token.real;
    }
    return operand;
}

const Name* Parser::FindName(const std::string& name) const {
    for (const Name& entry : names_) {
        if (SameName(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

const VariableDecl* Parser::FindVariable(const std::string& name) const {
    for (const VariableDecl& variable : program_.variables) {
        if (SameName(variable.name, name)) {
            return &variable;
        }
    }
    return nullptr;
}

void Parser::CheckNew(const std::string& name, const Position& at) const {
    if (FindName(name) != nullptr || FindVariable(name) != nullptr) {
        throw CompileError(at, "the name '" + name + "' is already declared");
    }
}

void Parser::Run() {
    ClassInfo header;
    ParseScriptname(in_, header, program_.hidden);
    program_.name = header.name;
    program_.nameLine = header.at.line;
    program_.nameColumn = header.at.column;
    program_.parent = header.parent;
    std::string stem = std::filesystem::path(program_.sourceName).stem().string();
    if (!SameName(stem, header.name)) {
        throw CompileError(header.at, "the script " + header.name + " must be in a file named " +
                                          header.name + ".psc");
    }
    if (!header.parent.empty()) {
        const ClassInfo* parent = library_.Find(header.parent);
        if (parent == nullptr) {
            throw CompileError(header.parentAt, "unknown class '" + header.parent + "'");
        }
        // The whole chain must be there: a missing grandparent or a loop is named here.
        std::string ignored;
        library_.FindInChain(header.parent, "", header.parentAt, ignored);
        program_.parent = parent->name;
    }
    AddCompilerFunctions();
    // The script's variables first, so that a function may use one declared below it; the
    // functions' headers and bodies are judged on the second pass.
    std::size_t start = in_.Mark();
    for (int pass = 0; pass < 2; ++pass) {
        in_.Reset(start);
        in_.SkipLineEnds();
        while (!in_.At(TokenKind::End)) {
            RefuseUnsupported({"Import", "State", "Auto", "Struct", "Property"});
            if (AtHeader(in_)) {
                if (pass == 1) {
                    Function();
                } else {
                    SkipFunction();
                }
            } else if (in_.At(TokenKind::Name) && in_.Peek(1).kind == TokenKind::Name) {
                if (pass == 0) {
                    Variable();
                } else {
                    SkipLine();
                }
            } else {
                in_.Fail("a variable or a function");
            }
            in_.SkipLineEnds();
        }
    }
}

// The language's parts that this compiler does not take get a message that says so, rather
// than one about the tokens around them.
void Parser::RefuseUnsupported(std::initializer_list<const char*> words) const {
    for (std::size_t ahead = 0; ahead < 2; ++ahead) {
        for (const char* word : words) {
            if (in_.AtWord(word, ahead) && (ahead == 0 || SameName(word, "Property"))) {
                throw CompileError(in_.Peek(ahead).at, std::string(word) +
                                                           " is not part of the language "
                                                           "norvale_scriptc compiles");
            }
        }
    }
}

void Parser::SkipLine() {
    while (!in_.At(TokenKind::LineEnd) && !in_.At(TokenKind::End)) {
        in_.Next();
    }
}

// Past a function's header and body; the declarations pass has already found its end.
void Parser::SkipFunction() {
    Signature header = ParseHeader(in_);
    if (header.native) {
        return;
    }
    const char* end = header.event ? "EndEvent" : "EndFunction";
    while (!in_.AtWord(end) && !in_.At(TokenKind::End)) {
        SkipLine();
        in_.SkipLineEnds();
    }
    in_.Next();
}

void Parser::Variable() {
    VariableDecl variable;
    Type type = ExpectType(in_);
    variable.type = TypeName(type);
    Position at = in_.Peek().at;
    variable.name = ExpectNewName(in_, "the variable's name");
    if (FindVariable(variable.name) != nullptr) {
        throw CompileError(at, "the name '" + variable.name + "' is already declared");
    }
    if (in_.At(TokenKind::Assign)) {
        in_.Next();
        Position valueAt = in_.Peek().at;
        bool negative = false;
        if (in_.At(TokenKind::Minus)) {
            in_.Next();
            negative = true;
        }
        const Token& token = in_.Next();
        Type given = Type::None;
        if (token.kind == TokenKind::Integer || token.kind == TokenKind::Float) {
            variable.initial = Literal(token, negative);
            given = token.kind == TokenKind::Integer ? Type::Int : Type::Float;
        } else if (!negative && token.kind == TokenKind::Name &&
                   (SameName(token.text, "true") || SameName(token.text, "false"))) {
            variable.initial.kind = Operand::Kind::Bool;
            variable.initial.boolean = SameName(token.text, "true");
            given = Type::Bool;
        } else if (!negative && token.kind == TokenKind::String) {
            variable.initial.kind = Operand::Kind::String;
            variable.initial.text = token.text;
            given = Type::String;
        } else {
            throw CompileError(valueAt, "a variable's initial value must be a literal");
        }
        if (given == Type::Int && type == Type::Float) {
            // A whole number given to a Float variable is kept as the Float it means.
            variable.initial.kind = Operand::Kind::Float;
            variable.initial.real = static_cast<float>(variable.initial.integer);
        } else if (given != type) {
            throw CompileError(valueAt, Article(given) + " cannot be assigned to the " +
                                            TypeName(type) + " '" + variable.name + "'");
        }
    }
    in_.EndOfLine();
    program_.variables.push_back(std::move(variable));
}

void Parser::AddCompilerFunctions() {
    // Every class can tell and change its state; the machine's state switch calls these.
    FunctionCode getState;
    getState.name = "GetState";
    getState.returnType = "String";
    // The compiler's own functions take the Scriptname line as their source line.
    getState.code.push_back(Op{OpReturn, {Operand::Name("::State")}, {}, program_.nameLine});
    program_.functions.push_back(getState);

    FunctionCode gotoState;
    gotoState.name = "GotoState";
    gotoState.returnType = "None";
    gotoState.parameters.push_back(NamedType{"newState", "String"});
    gotoState.locals.push_back(NamedType{"::NoneVar", "None"});
    int line = program_.nameLine;
    gotoState.code.push_back(
        Op{OpCallMethod,
           {Operand::Name("onEndState"), Operand::Name("self"), Operand::Name("::NoneVar")},
           {},
           line});
    gotoState.code.push_back(
        Op{OpAssign, {Operand::Name("::State"), Operand::Name("newState")}, {}, line});
    gotoState.code.push_back(
        Op{OpCallMethod,
           {Operand::Name("onBeginState"), Operand::Name("self"), Operand::Name("::NoneVar")},
           {},
           line});
    program_.functions.push_back(gotoState);

    if (!program_.parent.empty()) {
        return;
    }
    // A class with no parent has no one to inherit the state events from: it gets empty ones,
    // unless it handles them itself.
    const ClassInfo& own = library_.Compiled();
    for (const char* name : {"onEndState", "onBeginState"}) {
        if (own.Find(name) == nullptr) {
            FunctionCode event;
            event.name = name;
            event.returnType = "None";
            program_.functions.push_back(event);
        }
    }
}

void Parser::Function() {
    Signature header = ParseHeader(in_);
    const Signature* signature = library_.Compiled().Find(header.name);
    FunctionCode function;
    function.name = header.name;
    function.returnType = TypeName(header.result);
    function.global = header.global;
    function.native = header.native;
    names_.clear();
    for (const Parameter& parameter : header.parameters) {
        if (FindVariable(parameter.name) != nullptr) {
            throw CompileError(header.at, "the parameter '" + parameter.name +
                                              "' has the name of a variable of the script");
        }
        function.parameters.push_back(NamedType{parameter.name, TypeName(parameter.type)});
        names_.push_back(Name{parameter.name, parameter.type});
    }
    if (!header.native) {
        CodeBuilder code(function, nextTemporary_);
        signature_ = signature;
        code_ = &code;
        const char* end = header.event ? "EndEvent" : "EndFunction";
        Block(&end, 1);
        in_.ExpectWord(end);
        in_.EndOfLine();
        code_ = nullptr;
        signature_ = nullptr;
    }
    program_.functions.push_back(std::move(function));
}

// Statements up to a line that starts with one of the words that end the block (not taken).
void Parser::Block(const char* const* ends, std::size_t endCount) {
    in_.SkipLineEnds();
    for (;;) {
        for (std::size_t i = 0; i < endCount; ++i) {
            if (in_.AtWord(ends[i])) {
                return;
            }
        }
        if (in_.At(TokenKind::End) || AtHeader(in_)) {
            in_.Fail(ends[0]);
        }
        Statement();
        in_.SkipLineEnds();
    }
}

void Parser::Statement() {
    line_ = in_.Peek().at.line;
    RefuseUnsupported({"While", "Parent", "New"});
    if (in_.AtWord("If")) {
        If();
        return;
    }
    if (in_.AtWord("Return")) {
        Return();
        return;
    }
    if (in_.At(TokenKind::Name)) {
        Type type = Type::None;
        TokenKind next = in_.Peek(1).kind;
        if (next == TokenKind::Name && ParseType(in_.Peek().text, type)) {
            Local();
            return;
        }
        if (next == TokenKind::Assign) {
            Assignment();
            return;
        }
        if (next == TokenKind::LeftParen ||
            (next == TokenKind::Dot && in_.Peek(2).kind == TokenKind::Name &&
             in_.Peek(3).kind == TokenKind::LeftParen)) {
            Call(false);
            in_.EndOfLine();
            return;
        }
    }
    in_.Fail("a statement");
}

void Parser::If() {
    std::vector<std::size_t> toEnd;
    static const char* const branchEnds[] = {"EndIf", "ElseIf", "Else"};
    do {
        line_ = in_.Peek().at.line;
        in_.Next(); // If or ElseIf
        Position at = in_.Peek().at;
        Value condition = Expression();
        if (condition.type != Type::Bool) {
            throw CompileError(at, "the condition must be a Bool, not " + Article(condition.type));
        }
        in_.EndOfLine();
        std::size_t skip = code_->Emit(OpJmpf, {condition.operand, Operand::Int(0)}, line_);
        code_->Spend(condition);
        Block(branchEnds, 3);
        line_ = in_.Peek().at.line;
        toEnd.push_back(code_->Emit(OpJmp, {Operand::Int(0)}, line_));
        code_->PatchToHere(skip);
    } while (in_.AtWord("ElseIf"));
    if (in_.AtWord("Else")) {
        in_.Next();
        in_.EndOfLine();
        static const char* const elseEnds[] = {"EndIf"};
        Block(elseEnds, 1);
        line_ = in_.Peek().at.line;
        toEnd.push_back(code_->Emit(OpJmp, {Operand::Int(0)}, line_));
    }
    in_.ExpectWord("EndIf");
    in_.EndOfLine();
    for (std::size_t jump : toEnd) {
        code_->PatchToHere(jump);
    }
}

void Parser::Return() {
    Position at = in_.Next().at;
    if (in_.At(TokenKind::LineEnd) || in_.At(TokenKind::End)) {
        if (signature_->result != Type::None) {
            throw CompileError(at, "'" + signature_->name + "' must return " +
                                       Article(signature_->result));
        }
        code_->Emit(OpReturn, {Operand{}}, line_);
        in_.EndOfLine();
        return;
    }
    Position valueAt = in_.Peek().at;
    if (signature_->result == Type::None) {
        throw CompileError(valueAt, "'" + signature_->name + "' returns no value");
    }
    Value value = Expression();
    if (!(value.type == signature_->result ||
          (value.type == Type::Int && signature_->result == Type::Float))) {
        throw CompileError(valueAt, "'" + signature_->name + "' must return " +
                                        Article(signature_->result) + ", not " +
                                        Article(value.type));
    }
    value = Convert(value, signature_->result);
    code_->Spend(value);
    code_->Emit(OpReturn, {value.operand}, line_);
    in_.EndOfLine();
}

void Parser::Local() {
    Type type = ExpectType(in_);
    Position at = in_.Peek().at;
    std::string name = ExpectNewName(in_, "the local's name");
    CheckNew(name, at);
    if (in_.At(TokenKind::Assign)) {
        in_.Next();
        Operand value = AssignedValue(name, type);
        code_->AddLocal(name, type);
        code_->Emit(OpAssign, {Operand::Name(name), value}, line_);
    } else {
        code_->AddLocal(name, type);
    }
    names_.push_back(Name{name, type});
    in_.EndOfLine();
}

void Parser::Assignment() {
    const Token& target = in_.Next();
    std::string name;
    Type type = Type::None;
    if (const Name* local = FindName(target.text)) {
        name = local->name;
        type = local->type;
    } else if (const VariableDecl* variable = FindVariable(target.text)) {
        if (signature_->global) {
            throw CompileError(target.at, "the variable '" + variable->name +
                                              "' cannot be used in a global function");
        }
        name = variable->name;
        ParseType(variable->type, type);
    } else {
        throw CompileError(target.at, "unknown name '" + target.text + "'");
    }
    in_.Next(); // =
    Operand value = AssignedValue(name, type);
    code_->Emit(OpAssign, {Operand::Name(name), value}, line_);
    in_.EndOfLine();
}

// The value given to `name` of `type`, its temporary spent: an Int given to a Float is converted
// at run time, any other type is an error at the value.
Operand Parser::AssignedValue(const std::string& name, Type type) {
    Position valueAt = in_.Peek().at;
    Value value = Expression();
    if (!(value.type == type || (value.type == Type::Int && type == Type::Float))) {
        throw CompileError(valueAt, Article(value.type) + " cannot be assigned to the " +
                                        TypeName(type) + " '" + name + "'");
    }
    value = Convert(value, type);
    code_->Spend(value);
    return value.operand;
}

// An Int where a Float is wanted becomes one at run time, in a Float temporary.
Value Parser::Convert(Value value, Type wanted) {
    if (value.type != Type::Int || wanted != Type::Float) {
        return value;
    }
    code_->Spend(value);
    Value converted = code_->Temporary(Type::Float);
    code_->Emit(OpCast, {converted.operand, value.operand}, line_);
    return converted;
}

Value Parser::Expression() {
    return Comparison();
}

Value Parser::Comparison() {
    Value left = Additive();
    for (;;) {
        TokenKind kind = in_.Peek().kind;
        if (kind != TokenKind::Equal && kind != TokenKind::NotEqual && kind != TokenKind::Less &&
            kind != TokenKind::LessEqual && kind != TokenKind::Greater &&
            kind != TokenKind::GreaterEqual) {
            return left;
        }
        const Token& op = in_.Next();
        Value right = Additive();
        left = Compare(op, left, right);
    }
}

Value Parser::Additive() {
    Value left = Term();
    while (in_.At(TokenKind::Plus) || in_.At(TokenKind::Minus)) {
        const Token& op = in_.Next();
        Value right = Term();
        left = Arithmetic(op, left, right);
    }
    return left;
}

Value Parser::Term() {
    Value left = Unary();
    while (in_.At(TokenKind::Star) || in_.At(TokenKind::Slash) || in_.At(TokenKind::Percent)) {
        const Token& op = in_.Next();
        Value right = Unary();
        left = Arithmetic(op, left, right);
    }
    return left;
}

Value Parser::Arithmetic(const Token& op, Value left, Value right) {
    if (!Numeric(left.type) || !Numeric(right.type)) {
        throw CompileError(op.at, "the operator '" + op.text +
                                      "' needs Int or Float operands, not " + TypeName(left.type) +
                                      " and " + TypeName(right.type));
    }
    if (op.kind == TokenKind::Percent && (left.type != Type::Int || right.type != Type::Int)) {
        throw CompileError(op.at, "the operator '%' needs Int operands, not " +
                                      std::string(TypeName(left.type)) + " and " +
                                      TypeName(right.type));
    }
    Type type = (left.type == Type::Float || right.type == Type::Float) ? Type::Float : Type::Int;
    left = Convert(left, type);
    right = Convert(right, type);
    std::uint8_t opcode = 0;
    bool real = type == Type::Float;
    switch (op.kind) {
    case TokenKind::Plus:
        opcode = real ? OpFadd : OpIadd;
        break;
    case TokenKind::Minus:
        opcode = real ? OpFsub : OpIsub;
        break;
    case TokenKind::Star:
        opcode = real ? OpFmul : OpImul;
        break;
    case TokenKind::Slash:
        opcode = real ? OpFdiv : OpIdiv;
        break;
    default:
        opcode = OpImod;
        break;
    }
    code_->Spend(left);
    code_->Spend(right);
    Value result = code_->Temporary(type);
    code_->Emit(opcode, {result.operand, left.operand, right.operand}, line_);
    return result;
}

Value Parser::Compare(const Token& op, Value left, Value right) {
    bool equality = op.kind == TokenKind::Equal || op.kind == TokenKind::NotEqual;
    bool numbers = Numeric(left.type) && Numeric(right.type);
    bool alike = left.type == right.type && left.type != Type::None;
    if (!numbers && !(equality && alike)) {
        throw CompileError(op.at, "the operator '" + op.text + "' cannot compare " +
                                      TypeName(left.type) + " and " + TypeName(right.type));
    }
    if (numbers) {
        Type type =
            (left.type == Type::Float || right.type == Type::Float) ? Type::Float : Type::Int;
        left = Convert(left, type);
        right = Convert(right, type);
    }
    std::uint8_t opcode = OpCmpEq;
    if (op.kind == TokenKind::Less) {
        opcode = OpCmpLt;
    } else if (op.kind == TokenKind::LessEqual) {
        opcode = OpCmpLe;
    } else if (op.kind == TokenKind::Greater) {
        opcode = OpCmpGt;
    } else if (op.kind == TokenKind::GreaterEqual) {
        opcode = OpCmpGe;
    }
    code_->Spend(left);
    code_->Spend(right);
    Value result = code_->Temporary(Type::Bool);
    code_->Emit(opcode, {result.operand, left.operand, right.operand}, line_);
    if (op.kind == TokenKind::NotEqual) {
        code_->Emit(OpNot, {result.operand, result.operand}, line_);
    }
    return result;
}

Value Parser::Unary() {
    if (in_.At(TokenKind::Minus)) {
        const Token& op = in_.Next();
        if (in_.At(TokenKind::Integer) || in_.At(TokenKind::Float)) {
            const Token& number = in_.Next();
            Value value;
            value.operand = Literal(number, true);
            value.type = number.kind == TokenKind::Integer ? Type::Int : Type::Float;
            return value;
        }
        Value operand = Unary();
        if (!Numeric(operand.type)) {
            throw CompileError(op.at, "the operator '-' needs an Int or a Float, not " +
                                          Article(operand.type));
        }
        code_->Spend(operand);
        Value result = code_->Temporary(operand.type);
        code_->Emit(operand.type == Type::Int ? OpIneg : OpFneg, {result.operand, operand.operand},
                    line_);
        return result;
    }
    if (in_.At(TokenKind::Not)) {
        const Token& op = in_.Next();
        Value operand = Unary();
        if (operand.type != Type::Bool) {
            throw CompileError(op.at,
                               "the operator '!' needs a Bool, not " + Article(operand.type));
        }
        code_->Spend(operand);
        Value result = code_->Temporary(Type::Bool);
        code_->Emit(OpNot, {result.operand, operand.operand}, line_);
        return result;
    }
    return Primary();
}

Value Parser::Primary() {
    const Token& token = in_.Peek();
    Value value;
    switch (token.kind) {
    case TokenKind::Integer:
    case TokenKind::Float:
        in_.Next();
        value.operand = Literal(token, false);
        value.type = token.kind == TokenKind::Integer ? Type::Int : Type::Float;
        return value;
    case TokenKind::String:
        in_.Next();
        value.operand.kind = Operand::Kind::String;
        value.operand.text = token.text;
        value.type = Type::String;
        return value;
    case TokenKind::LeftParen: {
        in_.Next();
        value = Expression();
        in_.Expect(TokenKind::RightParen, "')'");
        return value;
    }
    case TokenKind::Name:
        break;
    default:
        in_.Fail("a value");
    }
    if (SameName(token.text, "true") || SameName(token.text, "false")) {
        in_.Next();
        value.operand.kind = Operand::Kind::Bool;
        value.operand.boolean = SameName(token.text, "true");
        value.type = Type::Bool;
        return value;
    }
    TokenKind next = in_.Peek(1).kind;
    if (next == TokenKind::LeftParen || next == TokenKind::Dot) {
        return Call(true);
    }
    if (const Name* local = FindName(token.text)) {
        in_.Next();
        value.operand = Operand::Name(local->name);
        value.type = local->type;
        return value;
    }
    if (const VariableDecl* variable = FindVariable(token.text)) {
        if (signature_->global) {
            throw CompileError(token.at, "the variable '" + variable->name +
                                             "' cannot be used in a global function");
        }
        in_.Next();
        value.operand = Operand::Name(variable->name);
        ParseType(variable->type, value.type);
        return value;
    }
    throw CompileError(token.at, "unknown name '" + token.text + "'");
}

// Name(...), Self.Name(...) or Class.Name(...); `used` when its value is wanted.
Value Parser::Call(bool used) {
    const Token& first = in_.Next();
    const Token* function = &first;
    const Signature* signature = nullptr;
    std::string owner;
    bool onSelf = true;
    const ClassInfo& own = library_.Compiled();
    if (in_.At(TokenKind::Dot)) {
        in_.Next();
        function = &in_.Expect(TokenKind::Name, "the function's name");
        if (!in_.At(TokenKind::LeftParen)) {
            in_.Fail("'('");
        }
        if (SameName(first.text, "Self")) {
            signature = library_.FindInChain(own.name, function->text, function->at, owner);
            if (signature != nullptr && signature->global) {
                throw CompileError(function->at, "'" + signature->name +
                                                     "' is global: call it as " + owner + "." +
                                                     signature->name + "()");
            }
        } else {
            onSelf = false;
            const ClassInfo* named = library_.Find(first.text);
            if (named == nullptr) {
                throw CompileError(first.at, "unknown class '" + first.text + "'");
            }
            signature = library_.FindInChain(named->name, function->text, function->at, owner);
            if (signature == nullptr) {
                throw CompileError(function->at, "the class " + named->name + " has no function '" +
                                                     function->text + "'");
            }
            if (!signature->global) {
                throw CompileError(function->at, "'" + owner + "." + signature->name +
                                                     "' is not global: call it on an object");
            }
        }
    } else {
        signature = library_.FindInChain(own.name, function->text, function->at, owner);
        onSelf = signature == nullptr || !signature->global;
    }
    if (signature == nullptr) {
        throw CompileError(function->at, "unknown function '" + function->text + "'");
    }
    if (onSelf && signature_->global) {
        throw CompileError(function->at, "the member function '" + signature->name +
                                             "' cannot be called from a global function");
    }
    if (used && signature->result == Type::None) {
        throw CompileError(function->at, "'" + signature->name + "' returns no value");
    }
    in_.Expect(TokenKind::LeftParen, "'('");
    std::vector<Value> arguments;
    while (!in_.At(TokenKind::RightParen)) {
        if (!arguments.empty()) {
            in_.Expect(TokenKind::Comma, "',' or ')'");
        }
        Position at = in_.Peek().at;
        Value argument = Expression();
        std::size_t index = arguments.size();
        if (index < signature->parameters.size()) {
            Type wanted = signature->parameters[index].type;
            if (!(argument.type == wanted ||
                  (argument.type == Type::Int && wanted == Type::Float))) {
                throw CompileError(at, "argument " + std::to_string(index + 1) + " of '" +
                                           signature->name + "' must be " + Article(wanted) +
                                           ", not " + Article(argument.type));
            }
            argument = Convert(argument, wanted);
        }
        arguments.push_back(argument);
    }
    in_.Next();
    if (arguments.size() != signature->parameters.size()) {
        std::size_t wanted = signature->parameters.size();
        throw CompileError(function->at,
                           "'" + signature->name + "' takes " + std::to_string(wanted) +
                               (wanted == 1 ? " argument, not " : " arguments, not ") +
                               std::to_string(arguments.size()));
    }
    std::vector<Operand> operands;
    for (const Value& argument : arguments) {
        code_->Spend(argument);
        operands.push_back(argument.operand);
    }
    Value result;
    result.type = signature->result;
    if (used) {
        result = code_->Temporary(signature->result);
    } else {
        result.operand = code_->NoneVar();
    }
    if (onSelf) {
        code_->Emit(OpCallMethod,
                    {Operand::Name(signature->name), Operand::Name("self"), result.operand}, line_,
                    operands);
    } else {
        code_->Emit(OpCallStatic,
                    {Operand::Name(owner), Operand::Name(signature->name), result.operand}, line_,
                    operands);
    }
    return result;
}

} // namespace

Program Compile(const std::string& file, const std::string& text,
                const std::vector<std::string>& folders) {
    std::vector<Token> tokens = Scan(file, text);
    Program program;
    program.sourceName = std::filesystem::path(file).filename().string();
    ClassLibrary library(ReadDeclarations(tokens), folders);
    TokenStream in(tokens);
    Parser parser(in, library, program);
    parser.Run();
    return program;
}

} // namespace companion::compiler
