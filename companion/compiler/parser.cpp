// Parses a source line by line and emits as it goes: each expression leaves its value in an
// operand (a name, a literal or a temporary), each statement the instructions that use them.
#include "companion/compiler/parser.h"

#include <filesystem>
#include <initializer_list>
#include <unordered_map>

#include "companion/compiler/code.h"
#include "companion/compiler/tokens.h"

namespace companion::compiler {
namespace {

// How deep parentheses, calls and If blocks may nest: far above what a script needs, and far
// below where the parser's recursion would run out of stack, even with the address checks on.
constexpr int kDeepest = 200;

// A parameter or a local as the function's code names it, with its type.
struct Name {
    std::string name;
    Type type = Type::None;
    std::string declared; // as the source wrote it, for messages
};

bool Numeric(Type type) {
    return type == Type::Int || type == Type::Float;
}

std::string Article(Type type) {
    return type == Type::Int ? std::string("an Int") : std::string("a ") + TypeName(type);
}

Operand Literal(const Token& token) {
    Operand operand;
    if (token.kind == TokenKind::Integer) {
        operand.kind = Operand::Kind::Integer;
        operand.integer = token.integer;
    } else {
        operand.kind = Operand::Kind::Float;
        operand.real = token.real;
    }
    return operand;
}

// Counts one level of nesting for as long as it lives; the level past the limit is an error at
// the token that opens it, before the parser recurses any deeper.
class Nesting {
  public:
    Nesting(int& depth, const Position& at) : depth_(depth) {
        if (depth_ == kDeepest) {
            throw CompileError(at, "nesting deeper than " + std::to_string(kDeepest));
        }
        ++depth_;
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

  private:
    int& depth_;
};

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
    std::unordered_map<std::string, std::size_t> variables_; // lower-case name: its index
    int depth_ = 0;

    // The function being compiled.
    const Signature* signature_ = nullptr;
    CodeBuilder* code_ = nullptr;
    std::unordered_map<std::string, Name> visible_; // parameters and open blocks' locals
    std::vector<std::vector<std::string>> blocks_;  // each open block's locals (lower case)
    std::unordered_map<std::string, int> declared_; // how often each local name was declared

    void Variable();
    void RefuseUnsupported(std::initializer_list<const char*> words) const;
    void Function();
    void AddCompilerFunctions();
    void Block(const char* const* ends, std::size_t endCount);
    void Statement();
    void If();
    void Return();
    void Local();
    void Assignment();
    Operand AssignedValue(const std::string& name, Type type);

    Computed Expression();
    Computed Or();
    Computed And();
    Computed ShortCircuit(const Computed& left, Opcode jump);
    Computed Comparison();
    Computed Additive();
    Computed Term();
    Computed Unary();
    Computed CastAtom();
    Computed Primary();
    Computed Call(bool used);
    Computed Arithmetic(const Token& op, Computed left, Computed right);
    Computed Concatenate(Computed left, Computed right);
    Computed Compare(const Token& op, Computed left, Computed right);
    Computed Convert(Computed value, Type wanted);

    const Name* FindName(const std::string& name) const;
    const VariableDecl* FindVariable(const std::string& name) const;
    void CheckNew(const std::string& name, const Position& at) const;
};

const Name* Parser::FindName(const std::string& name) const {
    auto found = visible_.find(LowerCase(name));
    return found == visible_.end() ? nullptr : &found->second;
}

const VariableDecl* Parser::FindVariable(const std::string& name) const {
    auto found = variables_.find(LowerCase(name));
    return found == variables_.end() ? nullptr : &program_.variables[found->second];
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
                    SkipBody(in_, ParseHeader(in_));
                }
            } else if (in_.At(TokenKind::Name) && in_.Peek(1).kind == TokenKind::Name) {
                if (pass == 0) {
                    Variable();
                } else {
                    SkipLine(in_);
                }
            } else {
                in_.Fail("a variable or a function");
            }
            in_.SkipLineEnds();
        }
    }
}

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

// A script variable's initial value: a literal of the variable's own type, as the game's
// compiler holds it (a local may take an Int where a Float is wanted; a variable may not).
Operand InitialValue(const Token& token, Type type) {
    Operand value;
    Type given = Type::None;
    std::string written = token.text;
    if (token.kind == TokenKind::Integer || token.kind == TokenKind::Float) {
        value = Literal(token);
        given = token.kind == TokenKind::Integer ? Type::Int : Type::Float;
    } else if (token.kind == TokenKind::Name &&
               (SameName(token.text, "true") || SameName(token.text, "false"))) {
        value.kind = Operand::Kind::Bool;
        value.boolean = SameName(token.text, "true");
        given = Type::Bool;
    } else if (token.kind == TokenKind::String) {
        value.kind = Operand::Kind::String;
        value.text = token.text;
        given = Type::String;
        written = "\"" + token.text + "\"";
    } else {
        throw CompileError(token.at, "a variable's initial value must be a literal");
    }
    if (given != type) {
        std::string article = type == Type::Int ? "an " : "a ";
        throw CompileError(token.at, "cannot initialize " + article + LowerCase(TypeName(type)) +
                                         " to " + written);
    }
    return value;
}

void Parser::Variable() {
    VariableDecl variable;
    Type type = ExpectType(in_);
    variable.type = TypeName(type);
    Position at = in_.Peek().at;
    variable.name = ExpectNewName(in_, "the variable's name");
    variable.line = at.line;
    variable.column = at.column;
    if (FindVariable(variable.name) != nullptr) {
        throw CompileError(at, "the name '" + variable.name + "' is already declared");
    }
    if (program_.variables.size() == kMostInFile) {
        throw CompileError(at, "more than 65535 script variables");
    }
    if (in_.At(TokenKind::Assign)) {
        in_.Next();
        variable.initial = InitialValue(in_.Next(), type);
    }
    in_.EndOfLine();
    variables_.emplace(LowerCase(variable.name), program_.variables.size());
    program_.variables.push_back(std::move(variable));
}

void Parser::AddCompilerFunctions() {
    // Every class can tell and change its state; the machine's state switch calls these.
    FunctionCode getState;
    getState.name = "GetState";
    getState.returnType = "String";
    getState.line = program_.nameLine;
    getState.column = program_.nameColumn;
    // The compiler's own functions take the Scriptname line as their source line.
    getState.code.push_back(
        Op{Opcode::Return, {Operand::Name("::State")}, {}, program_.nameLine, program_.nameColumn});
    program_.functions.push_back(getState);

    FunctionCode gotoState;
    gotoState.name = "GotoState";
    gotoState.returnType = "None";
    gotoState.line = program_.nameLine;
    gotoState.column = program_.nameColumn;
    gotoState.parameters.push_back(NamedType{"newState", "String"});
    gotoState.locals.push_back(NamedType{"::NoneVar", "None"});
    int line = program_.nameLine;
    int column = program_.nameColumn;
    gotoState.code.push_back(
        Op{Opcode::CallMethod,
           {Operand::Name("onEndState"), Operand::Name("self"), Operand::Name("::NoneVar")},
           {},
           line,
           column});
    gotoState.code.push_back(Op{
        Opcode::Assign, {Operand::Name("::State"), Operand::Name("newState")}, {}, line, column});
    gotoState.code.push_back(
        Op{Opcode::CallMethod,
           {Operand::Name("onBeginState"), Operand::Name("self"), Operand::Name("::NoneVar")},
           {},
           line,
           column});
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
            event.line = program_.nameLine;
            event.column = program_.nameColumn;
            program_.functions.push_back(event);
        }
    }
}

void Parser::Function() {
    Signature header = ParseHeader(in_);
    const Signature* signature = library_.Compiled().Find(header.name);
    if (program_.functions.size() == kMostInFile) {
        throw CompileError(header.at, "more than 65535 functions in the script");
    }
    FunctionCode function;
    function.name = header.name;
    function.returnType = TypeName(header.result);
    function.global = header.global;
    function.native = header.native;
    function.line = header.at.line;
    function.column = header.at.column;
    visible_.clear();
    blocks_.clear();
    declared_.clear();
    for (const Parameter& parameter : header.parameters) {
        if (FindVariable(parameter.name) != nullptr) {
            throw CompileError(header.at, "the parameter '" + parameter.name +
                                              "' has the name of a variable of the script");
        }
        function.parameters.push_back(NamedType{parameter.name, TypeName(parameter.type),
                                                parameter.at.line, parameter.at.column});
        visible_.emplace(LowerCase(parameter.name),
                         Name{parameter.name, parameter.type, parameter.name});
    }
    if (!header.native) {
        CodeBuilder code(function, nextTemporary_);
        code.At(header.at);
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
// The block's locals are known inside it only.
void Parser::Block(const char* const* ends, std::size_t endCount) {
    blocks_.emplace_back();
    in_.SkipLineEnds();
    for (;;) {
        bool ended = false;
        for (std::size_t i = 0; i < endCount; ++i) {
            ended = ended || in_.AtWord(ends[i]);
        }
        if (ended) {
            break;
        }
        if (in_.At(TokenKind::End) || AtHeader(in_)) {
            in_.Fail(ends[0]);
        }
        Statement();
        in_.SkipLineEnds();
    }
    for (const std::string& key : blocks_.back()) {
        visible_.erase(key);
    }
    blocks_.pop_back();
}

void Parser::Statement() {
    code_->At(in_.Peek().at);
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

// The If and every ElseIf branch ends with a jump to the end (the last one too when there is
// no Else); the Else branch ends with none: the end follows it.
void Parser::If() {
    Nesting nest(depth_, in_.Peek().at);
    std::vector<std::size_t> toEnd;
    static const char* const branchEnds[] = {"EndIf", "ElseIf", "Else"};
    do {
        code_->At(in_.Peek().at);
        in_.Next(); // If or ElseIf
        Position at = in_.Peek().at;
        Computed condition = Expression();
        if (condition.type != Type::Bool) {
            throw CompileError(at, "the condition must be a Bool, not " + Article(condition.type));
        }
        in_.EndOfLine();
        std::size_t skip = code_->Emit(Opcode::Jmpf, {condition.operand, Operand::Int(0)});
        code_->Spend(condition);
        Block(branchEnds, 3);
        code_->At(in_.Peek().at);
        toEnd.push_back(code_->Emit(Opcode::Jmp, {Operand::Int(0)}));
        code_->PatchToHere(skip);
    } while (in_.AtWord("ElseIf"));
    if (in_.AtWord("Else")) {
        in_.Next();
        in_.EndOfLine();
        static const char* const elseEnds[] = {"EndIf"};
        Block(elseEnds, 1);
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
        code_->Emit(Opcode::Return, {Operand{}});
        in_.EndOfLine();
        return;
    }
    Position valueAt = in_.Peek().at;
    if (signature_->result == Type::None) {
        throw CompileError(valueAt, "'" + signature_->name + "' returns no value");
    }
    Computed value = Expression();
    if (!(value.type == signature_->result ||
          (value.type == Type::Int && signature_->result == Type::Float))) {
        throw CompileError(valueAt, "'" + signature_->name + "' must return " +
                                        Article(signature_->result) + ", not " +
                                        Article(value.type));
    }
    value = Convert(value, signature_->result);
    code_->Spend(value);
    code_->Emit(Opcode::Return, {value.operand});
    in_.EndOfLine();
}

void Parser::Local() {
    Type type = ExpectType(in_);
    Position at = in_.Peek().at;
    std::string name = ExpectNewName(in_, "the local's name");
    CheckNew(name, at);
    std::string key = LowerCase(name);
    // A name that a block now ended declared before is declared again under a name of its own,
    // as the game's compiler names it: t, then ::mangled_t_0, ::mangled_t_1, ...
    int earlier = declared_[key]++;
    std::string named =
        earlier == 0 ? name : "::mangled_" + name + "_" + std::to_string(earlier - 1);
    if (named.size() > kMostInFile) {
        throw CompileError(at, "the local declared again is named ::mangled_<name>_" +
                                   std::to_string(earlier - 1) +
                                   ", longer than 65535 bytes, the most the file holds");
    }
    if (in_.At(TokenKind::Assign)) {
        in_.Next();
        Operand value = AssignedValue(name, type);
        code_->AddLocal(named, type);
        code_->Emit(Opcode::Assign, {Operand::Name(named), value});
    } else {
        code_->AddLocal(named, type);
    }
    visible_.emplace(key, Name{named, type, name});
    blocks_.back().push_back(key);
    in_.EndOfLine();
}

void Parser::Assignment() {
    const Token& target = in_.Next();
    std::string name;
    std::string shown;
    Type type = Type::None;
    if (const Name* local = FindName(target.text)) {
        name = local->name;
        shown = local->declared;
        type = local->type;
    } else if (const VariableDecl* variable = FindVariable(target.text)) {
        if (signature_->global) {
            throw CompileError(target.at, "the variable '" + variable->name +
                                              "' cannot be used in a global function");
        }
        name = variable->name;
        shown = name;
        ParseType(variable->type, type);
    } else {
        throw CompileError(target.at, "variable " + target.text + " is undefined");
    }
    in_.Next(); // =
    Operand value = AssignedValue(shown, type);
    code_->Emit(Opcode::Assign, {Operand::Name(name), value});
    in_.EndOfLine();
}

// The value given to `name` of `type`, its temporary spent: an Int given to a Float is converted
// at run time, any other type is an error at the value.
Operand Parser::AssignedValue(const std::string& name, Type type) {
    Position valueAt = in_.Peek().at;
    Computed value = Expression();
    if (!(value.type == type || (value.type == Type::Int && type == Type::Float))) {
        throw CompileError(valueAt, Article(value.type) + " cannot be assigned to the " +
                                        TypeName(type) + " '" + name + "'");
    }
    value = Convert(value, type);
    code_->Spend(value);
    return value.operand;
}

// An Int where a Float is wanted becomes one at run time, in a Float temporary.
Computed Parser::Convert(Computed value, Type wanted) {
    if (value.type != Type::Int || wanted != Type::Float) {
        return value;
    }
    code_->Spend(value);
    Computed converted = code_->Temporary(Type::Float);
    code_->Emit(Opcode::Cast, {converted.operand, value.operand});
    return converted;
}

// Lowest first: ||, &&, comparisons, + and -, * / %, the unary operators, As, then the values.
Computed Parser::Expression() {
    return Or();
}

Computed Parser::Or() {
    Computed left = And();
    while (in_.At(TokenKind::Or)) {
        in_.Next();
        left = ShortCircuit(left, Opcode::Jmpt);
    }
    return left;
}

Computed Parser::And() {
    Computed left = Comparison();
    while (in_.At(TokenKind::And)) {
        in_.Next();
        left = ShortCircuit(left, Opcode::Jmpf);
    }
    return left;
}

// `a && b` as the game's compiler lays it out: a cast into the Bool result t, t tested (jmpf;
// jmpt for `||`) past the rest when it decides, else b computed and cast into t.
Computed Parser::ShortCircuit(const Computed& left, Opcode jump) {
    code_->Spend(left);
    Computed result = code_->Temporary(Type::Bool);
    code_->Emit(Opcode::Cast, {result.operand, left.operand});
    std::size_t skip = code_->Emit(jump, {result.operand, Operand::Int(0)});
    Computed right = jump == Opcode::Jmpt ? And() : Comparison();
    code_->Spend(right);
    code_->Emit(Opcode::Cast, {result.operand, right.operand});
    code_->PatchToHere(skip);
    return result;
}

Computed Parser::Comparison() {
    Computed left = Additive();
    for (;;) {
        TokenKind kind = in_.Peek().kind;
        if (kind != TokenKind::Equal && kind != TokenKind::NotEqual && kind != TokenKind::Less &&
            kind != TokenKind::LessEqual && kind != TokenKind::Greater &&
            kind != TokenKind::GreaterEqual) {
            return left;
        }
        const Token& op = in_.Next();
        Computed right = Additive();
        left = Compare(op, left, right);
    }
}

Computed Parser::Additive() {
    Computed left = Term();
    while (in_.At(TokenKind::Plus) || in_.At(TokenKind::Minus)) {
        const Token& op = in_.Next();
        Computed right = Term();
        if (op.kind == TokenKind::Plus &&
            (left.type == Type::String || right.type == Type::String)) {
            left = Concatenate(left, right);
        } else {
            left = Arithmetic(op, left, right);
        }
    }
    return left;
}

Computed Parser::Term() {
    Computed left = Unary();
    while (in_.At(TokenKind::Star) || in_.At(TokenKind::Slash) || in_.At(TokenKind::Percent)) {
        const Token& op = in_.Next();
        Computed right = Unary();
        left = Arithmetic(op, left, right);
    }
    return left;
}

Computed Parser::Arithmetic(const Token& op, Computed left, Computed right) {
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
    Opcode opcode = Opcode::Nop;
    bool real = type == Type::Float;
    switch (op.kind) {
    case TokenKind::Plus:
        opcode = real ? Opcode::Fadd : Opcode::Iadd;
        break;
    case TokenKind::Minus:
        opcode = real ? Opcode::Fsub : Opcode::Isub;
        break;
    case TokenKind::Star:
        opcode = real ? Opcode::Fmul : Opcode::Imul;
        break;
    case TokenKind::Slash:
        opcode = real ? Opcode::Fdiv : Opcode::Idiv;
        break;
    default:
        opcode = Opcode::Imod;
        break;
    }
    code_->Spend(left);
    code_->Spend(right);
    Computed result = code_->Temporary(type);
    code_->Emit(opcode, {result.operand, left.operand, right.operand});
    return result;
}

// A String joined with a value of any type: the operand that is not a String is cast into a
// String temporary first, which the result then takes again.
Computed Parser::Concatenate(Computed left, Computed right) {
    for (Computed* side : {&left, &right}) {
        if (side->type != Type::String) {
            code_->Spend(*side);
            Computed text = code_->Temporary(Type::String);
            code_->Emit(Opcode::Cast, {text.operand, side->operand});
            *side = text;
        }
    }
    code_->Spend(left);
    code_->Spend(right);
    Computed result = code_->Temporary(Type::String);
    code_->Emit(Opcode::Strcat, {result.operand, left.operand, right.operand});
    return result;
}

Computed Parser::Compare(const Token& op, Computed left, Computed right) {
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
    Opcode opcode = Opcode::CmpEq;
    if (op.kind == TokenKind::Less) {
        opcode = Opcode::CmpLt;
    } else if (op.kind == TokenKind::LessEqual) {
        opcode = Opcode::CmpLe;
    } else if (op.kind == TokenKind::Greater) {
        opcode = Opcode::CmpGt;
    } else if (op.kind == TokenKind::GreaterEqual) {
        opcode = Opcode::CmpGe;
    }
    code_->Spend(left);
    code_->Spend(right);
    Computed result = code_->Temporary(Type::Bool);
    code_->Emit(opcode, {result.operand, left.operand, right.operand});
    if (op.kind == TokenKind::NotEqual) {
        code_->Emit(Opcode::Not, {result.operand, result.operand});
    }
    return result;
}

// One unary operator at a time, as the game's compiler reads them: `!!b` and `- -a` are errors,
// `!(!b)` is not. A minus right before a digit is that number's sign (the scanner's), so
// `-3` is a literal and `- 3` a negation.
Computed Parser::Unary() {
    if (!in_.At(TokenKind::Minus) && !in_.At(TokenKind::Not)) {
        return CastAtom();
    }
    const Token& op = in_.Next();
    if (in_.At(TokenKind::Minus) || in_.At(TokenKind::Not)) {
        in_.Fail("a value");
    }
    Computed operand = CastAtom();
    if (op.kind == TokenKind::Minus) {
        if (!Numeric(operand.type)) {
            throw CompileError(op.at, "the operator '-' needs an Int or a Float, not " +
                                          Article(operand.type));
        }
        code_->Spend(operand);
        Computed result = code_->Temporary(operand.type);
        code_->Emit(operand.type == Type::Int ? Opcode::Ineg : Opcode::Fneg,
                    {result.operand, operand.operand});
        return result;
    }
    if (operand.type != Type::Bool) {
        throw CompileError(op.at, "the operator '!' needs a Bool, not " + Article(operand.type));
    }
    code_->Spend(operand);
    Computed result = code_->Temporary(Type::Bool);
    code_->Emit(Opcode::Not, {result.operand, operand.operand});
    return result;
}

// A value, then `As Type`: one cast into a temporary of that type.
Computed Parser::CastAtom() {
    Computed value = Primary();
    if (!in_.AtWord("As")) {
        return value;
    }
    in_.Next();
    if (!in_.At(TokenKind::Name)) {
        in_.Fail("a type");
    }
    const Token& name = in_.Next();
    Type type = Type::None;
    if (!ParseType(name.text, type)) {
        throw CompileError(name.at, "unknown type '" + name.text + "'");
    }
    code_->Spend(value);
    Computed cast = code_->Temporary(type);
    code_->Emit(Opcode::Cast, {cast.operand, value.operand});
    return cast;
}

Computed Parser::Primary() {
    const Token& token = in_.Peek();
    Computed value;
    switch (token.kind) {
    case TokenKind::Integer:
    case TokenKind::Float:
        in_.Next();
        value.operand = Literal(token);
        value.type = token.kind == TokenKind::Integer ? Type::Int : Type::Float;
        return value;
    case TokenKind::String:
        in_.Next();
        value.operand.kind = Operand::Kind::String;
        value.operand.text = token.text;
        value.type = Type::String;
        return value;
    case TokenKind::LeftParen: {
        Nesting nest(depth_, token.at);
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
    throw CompileError(token.at, "variable " + token.text + " is undefined");
}

// Name(...), Self.Name(...) or Class.Name(...); `used` when its value is wanted.
Computed Parser::Call(bool used) {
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
    Nesting nest(depth_, in_.Peek().at);
    in_.Expect(TokenKind::LeftParen, "'('");
    std::vector<Computed> arguments;
    while (!in_.At(TokenKind::RightParen)) {
        if (!arguments.empty()) {
            in_.Expect(TokenKind::Comma, "',' or ')'");
        }
        Position at = in_.Peek().at;
        Computed argument = Expression();
        std::size_t index = arguments.size();
        if (index < signature->parameters.size()) {
            Type wanted = signature->parameters[index].type;
            if (!(argument.type == wanted ||
                  (argument.type == Type::Int && wanted == Type::Float))) {
                throw CompileError(at, "argument " + std::to_string(index + 1) + " of '" +
                                           signature->name + "' must be " + Article(wanted) +
                                           ", not " + Article(argument.type));
            }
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
    // Every argument is computed before any is converted, as the game's compiler lays a call
    // out: a later argument may change the variable an earlier one names.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        arguments[i] = Convert(arguments[i], signature->parameters[i].type);
    }
    std::vector<Operand> operands;
    for (const Computed& argument : arguments) {
        code_->Spend(argument);
        operands.push_back(argument.operand);
    }
    // A result not used goes to ::NoneVar when there is none, else to a temporary of its type,
    // spent at once.
    Computed result;
    result.type = signature->result;
    if (used || signature->result != Type::None) {
        result = code_->Temporary(signature->result);
    } else {
        result.operand = code_->NoneVar();
    }
    if (onSelf) {
        code_->Emit(Opcode::CallMethod,
                    {Operand::Name(signature->name), Operand::Name("self"), result.operand},
                    operands);
    } else {
        code_->Emit(Opcode::CallStatic,
                    {Operand::Name(owner), Operand::Name(signature->name), result.operand},
                    operands);
    }
    if (!used) {
        code_->Spend(result);
    }
    return result;
}

} // namespace

Program Compile(const std::string& file, const std::string& text,
                const std::vector<std::string>& folders) {
    std::vector<Token> tokens = Scan(file, text);
    Program program;
    program.path = file;
    program.sourceName = std::filesystem::path(file).filename().string();
    ClassLibrary library(ReadDeclarations(tokens), folders);
    TokenStream in(tokens);
    Parser parser(in, library, program);
    parser.Run();
    return program;
}

} // namespace companion::compiler
