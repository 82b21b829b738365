// The grammar: reads a source line by line, checks every name it meets, and asks the code
// builder for the code of each form it recognises as it goes (code.h holds every layout rule).
#include "companion/compiler/parser.h"

#include <filesystem>
#include <initializer_list>
#include <unordered_map>

#include "companion/compiler/code.h"
#include "companion/compiler/tokens.h"

namespace companion::compiler {
namespace {

// How deep parentheses, calls, If and While blocks may nest: far above what a script needs, and far
// below where the parser's recursion would run out of stack, even with the address checks on.
constexpr int kDeepest = 200;

// A parameter or a local as the function's code names it, with its type.
struct Name {
    // Differs from declared when a later block reuses a name: the second local t has ::mangled_t_0
    // here and t in messages.
    std::string name;
    Type type = Type::None;
    std::string declared; // as the source wrote it, for messages
};

// A number as the source writes it.
Computed NumberValue(const Token& token) {
    return token.kind == TokenKind::Integer ? IntValue(token.integer) : FloatValue(token.real);
}

// The comparison operator a token names, if it names one.
bool ComparisonOf(TokenKind kind, BinaryOperator& op) {
    switch (kind) {
    case TokenKind::Equal:
        op = BinaryOperator::Equal;
        return true;
    case TokenKind::NotEqual:
        op = BinaryOperator::NotEqual;
        return true;
    case TokenKind::Less:
        op = BinaryOperator::Less;
        return true;
    case TokenKind::LessEqual:
        op = BinaryOperator::LessEqual;
        return true;
    case TokenKind::Greater:
        op = BinaryOperator::Greater;
        return true;
    case TokenKind::GreaterEqual:
        op = BinaryOperator::GreaterEqual;
        return true;
    default:
        return false;
    }
}

// The operator of `*`, `/` or `%`, if the token is one of them.
bool ProductOf(TokenKind kind, BinaryOperator& op) {
    switch (kind) {
    case TokenKind::Star:
        op = BinaryOperator::Multiply;
        return true;
    case TokenKind::Slash:
        op = BinaryOperator::Divide;
        return true;
    case TokenKind::Percent:
        op = BinaryOperator::Modulo;
        return true;
    default:
        return false;
    }
}

// Counts one level of nesting for as long as it lives; the level past the limit is an error at
// the token that opens it, before the parser recurses any deeper.
class Nesting {
  public:
    Nesting(int& depth, const Position& at) : depth_(depth) {
        // Levels 1 to 200 pass and level 201 throws. The throw comes before the count goes up, and
        // a constructor that throws gets no destructor call, so the count stays balanced.
        if (depth_ == kDeepest) {
            throw CompileError(at, "nesting deeper than " + std::to_string(kDeepest));
        }
        ++depth_;
    }
    ~Nesting() { --depth_; }
    // A copy would lower the count a second time when it is destroyed.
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
    // Shared by the code builders of all functions, so numbering goes on across the script: if the
    // first function made ::temp0 and ::temp1, the next one's first temporary is ::temp2.
    int nextTemporary_ = 0;
    std::unordered_map<std::string, std::size_t> variables_; // lower-case name: its index
    // If blocks, parentheses and calls share this one count, because they all deepen the same
    // recursion.
    int depth_ = 0;

    // The function being compiled.
    const Signature* signature_ = nullptr;
    // Points at a local of Function and is set just while a body is parsed. The statement and
    // expression methods use it without a test, so they must be called from there.
    CodeBuilder* code_ = nullptr;
    std::unordered_map<std::string, Name> visible_; // parameters and open blocks' locals
    std::vector<std::vector<std::string>> blocks_;  // each open block's locals (lower case)
    // Not lowered when a block ends, unlike visible_, since the function's list of locals still
    // holds the earlier name.
    std::unordered_map<std::string, int> declared_; // how often each local name was declared

    std::unordered_map<std::string, std::size_t> properties_; // lower-case name: its index

    void Variable();
    void Property(bool compile);
    void RefuseUnsupported(std::initializer_list<const char*> words) const;
    void Function();
    FunctionCode Body(const Signature& header);
    void AddCompilerFunctions();
    void Block(const char* const* ends, std::size_t endCount);
    void Statement();
    void If();
    void While();
    void Return();
    void Local();
    void Assignment();
    void ElementAssignment();

    Computed Expression();
    Computed Or();
    Computed And();
    Computed Comparison();
    Computed Additive();
    Computed Term();
    Computed Unary();
    Computed CastAtom();
    Computed Primary();
    Computed NewArray();
    Computed NameValue(const Token& name);
    Computed Postfix(Computed value, const std::string& shown);
    Computed Call(bool used);
    // A property of the class or a parent that a bare name names, with the class declaring
    // it; null when none does.
    const PropertyInfo* FindProperty(const Token& name, std::string& owner);

    const Name* FindName(const std::string& name) const;
    const VariableDecl* FindVariable(const std::string& name) const;
    void CheckNew(const std::string& name, const Position& at) const;
};

const Name* Parser::FindName(const std::string& name) const {
    auto found = visible_.find(LowerCase(name));
    return found == visible_.end() ? nullptr : &found->second;
}

// The pointer leads into the program's variables and holds once the first pass is over, as the
// list no longer grows while bodies are compiled.
const VariableDecl* Parser::FindVariable(const std::string& name) const {
    auto found = variables_.find(LowerCase(name));
    return found == variables_.end() ? nullptr : &program_.variables[found->second];
}

void Parser::CheckNew(const std::string& name, const Position& at) const {
    if (FindName(name) != nullptr || FindVariable(name) != nullptr ||
        library_.Compiled().FindProperty(name) != nullptr) {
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
    program_.doc = header.doc;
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
        library_.CheckOverrides();
    }
    AddCompilerFunctions();
    // The script's variables first, so that a function may use one declared below it; the
    // functions' headers and bodies are judged on the second pass.
    std::size_t start = in_.Mark();
    for (int pass = 0; pass < 2; ++pass) {
        in_.Reset(start);
        in_.SkipLineEnds();
        while (!in_.At(TokenKind::End)) {
            RefuseUnsupported({"Import", "State", "Auto", "Struct"});
            if (AtProperty(in_)) {
                Property(pass == 1);
            } else if (AtHeader(in_)) {
                if (pass == 1) {
                    Function();
                } else {
                    SkipBody(in_, ParseHeader(in_));
                }
            } else if (TypeLength(in_) != 0 && in_.Peek(TypeLength(in_)).kind == TokenKind::Name) {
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
    for (const char* word : words) {
        if (in_.AtWord(word)) {
            throw CompileError(in_.Peek().at, std::string(word) + " is not part of the language "
                                                                  "norvale_scriptc compiles");
        }
    }
}

void Parser::Variable() {
    VariableDecl variable;
    Type type = ExpectType(in_);
    variable.type = TypeName(type);
    Position at = in_.Peek().at;
    variable.name = ExpectNewName(in_, "the variable's name");
    variable.line = at.line;
    variable.column = at.column;
    // Named at the later of the two declarations: the properties above it are known by now.
    if (FindVariable(variable.name) != nullptr ||
        properties_.count(LowerCase(variable.name)) != 0) {
        throw CompileError(at, "the name '" + variable.name + "' is already declared");
    }
    if (program_.variables.size() == kMostInFile) {
        throw CompileError(at, "more than 65535 script variables");
    }
    if (in_.At(TokenKind::Assign)) {
        in_.Next();
        // A literal of the variable's own type, as the game's compiler holds it (a local may
        // take an Int where a Float is wanted; a variable may not).
        variable.initial = LiteralValue(in_.Next(), type, "a variable's initial value");
    }
    in_.EndOfLine();
    variables_.emplace(LowerCase(variable.name), program_.variables.size());
    program_.variables.push_back(std::move(variable));
}

// A property of the script's own: on the first pass its entry (and an Auto one's variable,
// ::Name_var, among the script's variables), on the second its getter's and setter's code.
void Parser::Property(bool compile) {
    PropertyInfo info = ParseProperty(in_);
    if (!compile) {
        if (FindVariable(info.name) != nullptr) {
            throw CompileError(info.at, "the name '" + info.name + "' is already declared");
        }
        PropertyCode property;
        property.name = info.name;
        property.type = TypeName(info.type);
        property.doc = info.doc;
        property.userFlags = info.hidden ? 0x1u : 0u;
        property.line = info.at.line;
        property.column = info.at.column;
        if (info.kind == PropertyInfo::Kind::Auto) {
            if (program_.variables.size() == kMostInFile) {
                throw CompileError(info.at, "more than 65535 script variables");
            }
            property.flags = 0x07;
            property.variable = info.Variable();
            program_.variables.push_back(VariableDecl{property.variable, property.type, info.value,
                                                      info.at.line, info.at.column});
        } else {
            SkipProperty(in_, info);
            property.flags = static_cast<std::uint8_t>((info.readable ? 0x01u : 0u) |
                                                       (info.writable ? 0x02u : 0u));
            property.hasGetter = info.readable;
            property.hasSetter = info.writable;
        }
        if (program_.properties.size() == kMostInFile) {
            throw CompileError(info.at, "more than 65535 properties in the script");
        }
        properties_.emplace(LowerCase(info.name), program_.properties.size());
        program_.properties.push_back(std::move(property));
        return;
    }
    PropertyCode& property = program_.properties[properties_.at(LowerCase(info.name))];
    if (info.kind == PropertyInfo::Kind::AutoReadOnly) {
        Signature get;
        get.name = "Get";
        get.result = info.type;
        property.getter = CodeBuilder::ReadOnlyGetter(get, info.value, info.at);
    }
    if (info.kind != PropertyInfo::Kind::Full) {
        return;
    }
    in_.SkipLineEnds();
    while (!in_.AtWord("EndProperty")) {
        Signature header = ParsePropertyFunction(in_, info);
        bool get = SameName(header.name, "Get");
        (get ? property.getter : property.setter) = Body(header);
        in_.SkipLineEnds();
    }
    in_.Next();
    in_.EndOfLine();
}

void Parser::AddCompilerFunctions() {
    // Every class can tell and change its state; the machine's state switch calls these. The
    // compiler's own functions take the Scriptname line as their source line.
    const ClassInfo& own = library_.Compiled();
    Position scriptname{program_.path, program_.nameLine, program_.nameColumn};
    program_.functions.push_back(CodeBuilder::GetStateCode(*own.Find("GetState"), scriptname));
    program_.functions.push_back(CodeBuilder::GotoStateCode(*own.Find("GotoState"), scriptname));

    if (!program_.parent.empty()) {
        return;
    }
    // A class with no parent has no one to inherit the state events from: it gets empty ones,
    // unless it handles them itself.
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
    if (program_.functions.size() == kMostInFile) {
        throw CompileError(header.at, "more than 65535 functions in the script");
    }
    program_.functions.push_back(Body(header));
}

// A function's entry and its code, from the line after its header through its end.
FunctionCode Parser::Body(const Signature& header) {
    FunctionCode function;
    function.name = header.name;
    function.returnType = TypeName(header.result);
    function.global = header.global;
    function.native = header.native;
    function.doc = header.doc;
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
        CodeBuilder code(function, header, nextTemporary_);
        code.At(header.at);
        signature_ = &header;
        code_ = &code;
        const char* end = header.event ? "EndEvent" : "EndFunction";
        Block(&end, 1);
        in_.ExpectWord(end);
        in_.EndOfLine();
        code_ = nullptr;
        signature_ = nullptr;
    }
    return function;
}

// Statements up to a line that starts with one of the words that end the block (not taken).
// The block's locals are known inside it only.
void Parser::Block(const char* const* ends, std::size_t endCount) {
    // The function's body opens the first list, and each branch of an If adds one on top.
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
        // A new header or the end of the source means the end word is missing. The first word in
        // the list is the one reported, so callers put the closing word there.
        if (in_.At(TokenKind::End) || AtHeader(in_)) {
            in_.Fail(ends[0]);
        }
        Statement();
        in_.SkipLineEnds();
    }
    // Erasing by name cannot remove an outer local: CheckNew let none of these names hide one that
    // was visible.
    for (const std::string& key : blocks_.back()) {
        visible_.erase(key);
    }
    blocks_.pop_back();
}

void Parser::Statement() {
    code_->At(in_.Peek().at);
    RefuseUnsupported({"Parent"});
    if (in_.AtWord("If")) {
        If();
        return;
    }
    if (in_.AtWord("While")) {
        While();
        return;
    }
    if (in_.AtWord("Return")) {
        Return();
        return;
    }
    if (in_.At(TokenKind::Name)) {
        Type type = Type::None;
        TokenKind next = in_.Peek(1).kind;
        if (in_.Peek(TypeLength(in_)).kind == TokenKind::Name && ParseType(in_.Peek().text, type)) {
            Local();
            return;
        }
        if (next == TokenKind::Assign) {
            Assignment();
            return;
        }
        if (next == TokenKind::LeftBracket) {
            ElementAssignment();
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

// If, ElseIf, ..., Else, EndIf: each condition tested to skip its branch.
void Parser::If() {
    Nesting nest(depth_, in_.Peek().at);
    Branches branches;
    static const char* const branchEnds[] = {"EndIf", "ElseIf", "Else"};
    do {
        code_->At(in_.Peek().at);
        in_.Next(); // If or ElseIf
        Computed condition = code_->Condition(Expression());
        in_.EndOfLine();
        code_->BranchUnless(branches, condition);
        Block(branchEnds, 3);
        code_->At(in_.Peek().at);
        code_->EndBranch(branches);
    } while (in_.AtWord("ElseIf"));
    if (in_.AtWord("Else")) {
        in_.Next();
        in_.EndOfLine();
        static const char* const elseEnds[] = {"EndIf"};
        Block(elseEnds, 1);
    }
    in_.ExpectWord("EndIf");
    in_.EndOfLine();
    code_->EndIf(branches);
}

// While ... EndWhile: the condition computed and tested at each round, the body, a jump back.
void Parser::While() {
    Nesting nest(depth_, in_.Peek().at);
    in_.Next(); // While
    Loop loop = code_->BeginWhile();
    Computed condition = code_->Condition(Expression());
    in_.EndOfLine();
    code_->LeaveUnless(loop, condition);
    static const char* const ends[] = {"EndWhile"};
    Block(ends, 1);
    code_->At(in_.Peek().at);
    in_.ExpectWord("EndWhile");
    in_.EndOfLine();
    code_->EndWhile(loop);
}

void Parser::Return() {
    Position at = in_.Next().at;
    if (in_.At(TokenKind::LineEnd) || in_.At(TokenKind::End)) {
        code_->ReturnNothing(at);
        in_.EndOfLine();
        return;
    }
    Position valueAt = in_.Peek().at;
    code_->ExpectResult(valueAt);
    code_->ReturnValue(Expression(), valueAt);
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
    Target local{named, type, name};
    if (in_.At(TokenKind::Assign)) {
        in_.Next();
        Position valueAt = in_.Peek().at;
        code_->DeclareLocal(local, Expression(), valueAt);
    } else {
        code_->DeclareLocal(local);
    }
    visible_.emplace(key, Name{named, type, name});
    blocks_.back().push_back(key);
    in_.EndOfLine();
}

void Parser::Assignment() {
    const Token& name = in_.Next();
    Target target;
    if (const Name* local = FindName(name.text)) {
        target = Target{local->name, local->type, local->declared};
    } else if (const VariableDecl* variable = FindVariable(name.text)) {
        if (signature_->global) {
            throw CompileError(name.at, "the variable '" + variable->name +
                                            "' cannot be used in a global function");
        }
        target.name = variable->name;
        target.shown = variable->name;
        ParseType(variable->type, target.type);
    } else if (const PropertyInfo* property = FindProperty(name, target.shown)) {
        if (!property->writable) {
            throw CompileError(name.at, "property " + property->name + " on script " +
                                            LowerCase(target.shown) +
                                            " is read-only, you cannot give it a value");
        }
        target.type = property->type;
        target.shown = property->name;
        if (property->kind != PropertyInfo::Kind::Auto) {
            target.name = property->name;
            in_.Next(); // =
            Position valueAt = in_.Peek().at;
            code_->SetProperty(target, Expression(), valueAt);
            in_.EndOfLine();
            return;
        }
        // An Auto property, the class's own or a parent's, is its variable.
        target.name = property->Variable();
    } else {
        throw CompileError(name.at, "variable " + name.text + " is undefined");
    }
    in_.Next(); // =
    Position valueAt = in_.Peek().at;
    code_->Assign(target, Expression(), valueAt);
    in_.EndOfLine();
}

// `a[i] = v`: the array, then the index, then the value.
void Parser::ElementAssignment() {
    const Token& name = in_.Peek();
    Computed array = NameValue(name);
    if (!IsArray(array.type)) {
        throw CompileError(in_.Peek().at, "'" + name.text + "' is " +
                                              std::string(array.type == Type::Int ? "an " : "a ") +
                                              TypeName(array.type) + ", not an array");
    }
    Nesting nest(depth_, in_.Peek().at);
    in_.Next(); // [
    Position indexAt = in_.Peek().at;
    Computed index = Expression();
    code_->CheckIndex(index, indexAt);
    in_.Expect(TokenKind::RightBracket, "']'");
    in_.Expect(TokenKind::Assign, "'='");
    Position valueAt = in_.Peek().at;
    code_->SetElement(array, index, Expression(), name.text, valueAt);
    in_.EndOfLine();
}

// Lowest first: ||, &&, comparisons, + and -, * / %, the unary operators, As, then the values.
Computed Parser::Expression() {
    return Or();
}

Computed Parser::Or() {
    Computed left = And();
    while (in_.At(TokenKind::Or)) {
        in_.Next();
        PendingShortCircuit pending = code_->BeginOr(left);
        left = code_->EndShortCircuit(pending, And());
    }
    return left;
}

Computed Parser::And() {
    Computed left = Comparison();
    while (in_.At(TokenKind::And)) {
        in_.Next();
        PendingShortCircuit pending = code_->BeginAnd(left);
        left = code_->EndShortCircuit(pending, Comparison());
    }
    return left;
}

Computed Parser::Comparison() {
    Computed left = Additive();
    BinaryOperator op = BinaryOperator::Equal;
    while (ComparisonOf(in_.Peek().kind, op)) {
        const Token& token = in_.Next();
        Computed right = Additive();
        left = code_->Binary(op, left, right, token.at);
    }
    return left;
}

Computed Parser::Additive() {
    Computed left = Term();
    while (in_.At(TokenKind::Plus) || in_.At(TokenKind::Minus)) {
        const Token& token = in_.Next();
        Computed right = Term();
        BinaryOperator op =
            token.kind == TokenKind::Plus ? BinaryOperator::Add : BinaryOperator::Subtract;
        left = code_->Binary(op, left, right, token.at);
    }
    return left;
}

Computed Parser::Term() {
    Computed left = Unary();
    BinaryOperator op = BinaryOperator::Multiply;
    while (ProductOf(in_.Peek().kind, op)) {
        const Token& token = in_.Next();
        Computed right = Unary();
        left = code_->Binary(op, left, right, token.at);
    }
    return left;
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
    return code_->Unary(op.kind == TokenKind::Minus ? UnaryOperator::Negate : UnaryOperator::Not,
                        operand, op.at);
}

// A value, then `As Type`.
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
    return code_->CastTo(value, type);
}

Computed Parser::Primary() {
    const Token& token = in_.Peek();
    switch (token.kind) {
    case TokenKind::Integer:
    case TokenKind::Float:
        in_.Next();
        return NumberValue(token);
    case TokenKind::String:
        in_.Next();
        return StringValue(token.text);
    case TokenKind::LeftParen: {
        Nesting nest(depth_, token.at);
        in_.Next();
        Computed value = Expression();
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
        return BoolValue(SameName(token.text, "true"));
    }
    if (SameName(token.text, "new")) {
        return NewArray();
    }
    TokenKind next = in_.Peek(1).kind;
    std::string owner;
    bool value = FindName(token.text) != nullptr || FindVariable(token.text) != nullptr ||
                 FindProperty(token, owner) != nullptr;
    if (next == TokenKind::LeftParen || (next == TokenKind::Dot && !value)) {
        return Postfix(Call(true), token.text);
    }
    return Postfix(NameValue(token), token.text);
}

// `new T[n]`: n an integer literal from 1 to 128, as the game's compiler takes it.
Computed Parser::NewArray() {
    in_.Next(); // New
    if (!in_.At(TokenKind::Name)) {
        in_.Fail("a type");
    }
    const Token& name = in_.Next();
    Type element = Type::None;
    if (!ParseType(name.text, element) || IsArray(element)) {
        throw CompileError(name.at, "unknown type '" + name.text + "'");
    }
    in_.Expect(TokenKind::LeftBracket, "'['");
    if (!in_.At(TokenKind::Integer)) {
        throw CompileError(in_.Peek().at,
                           "mismatched input " + Describe(in_.Peek()) + " expecting INTEGER");
    }
    const Token& size = in_.Next();
    if (size.integer < 1 || size.integer > 128) {
        throw CompileError(size.at, "arrays must be between 1 and 128 elements in size");
    }
    in_.Expect(TokenKind::RightBracket, "']'");
    return code_->NewArray(ArrayOf(element), size.integer);
}

const PropertyInfo* Parser::FindProperty(const Token& name, std::string& owner) {
    return library_.FindPropertyInChain(library_.Compiled().name, name.text, name.at, owner);
}

// The value a bare name names, taken: a parameter or a local, a variable of the script, or a
// property of the class or a parent (an Auto one by its variable, any other through propget).
Computed Parser::NameValue(const Token& name) {
    if (const Name* local = FindName(name.text)) {
        in_.Next();
        return NamedValue(local->name, local->type);
    }
    if (const VariableDecl* variable = FindVariable(name.text)) {
        if (signature_->global) {
            throw CompileError(name.at, "the variable '" + variable->name +
                                            "' cannot be used in a global function");
        }
        in_.Next();
        Type type = Type::None;
        ParseType(variable->type, type);
        return NamedValue(variable->name, type);
    }
    std::string owner;
    if (const PropertyInfo* property = FindProperty(name, owner)) {
        if (signature_->global) {
            throw CompileError(name.at, "the property '" + property->name +
                                            "' cannot be used in a global function");
        }
        if (!property->readable) {
            throw CompileError(name.at, "property " + property->name + " on script " +
                                            LowerCase(owner) + " has no Get function to read");
        }
        in_.Next();
        if (property->kind == PropertyInfo::Kind::Auto) {
            return NamedValue(property->Variable(), property->type);
        }
        return code_->GetProperty(property->name, property->type);
    }
    throw CompileError(name.at, "variable " + name.text + " is undefined");
}

// What follows an array: `[index]`, `.Length`, `.Find(value[, start])`, `.RFind(...)`.
Computed Parser::Postfix(Computed value, const std::string& shown) {
    for (;;) {
        if (in_.At(TokenKind::LeftBracket)) {
            if (!IsArray(value.type)) {
                throw CompileError(in_.Peek().at,
                                   "'" + shown + "' is " +
                                       std::string(value.type == Type::Int ? "an " : "a ") +
                                       TypeName(value.type) + ", not an array");
            }
            Nesting nest(depth_, in_.Peek().at);
            in_.Next();
            Position at = in_.Peek().at;
            Computed index = Expression();
            code_->CheckIndex(index, at);
            in_.Expect(TokenKind::RightBracket, "']'");
            value = code_->Element(value, index);
            continue;
        }
        if (!in_.At(TokenKind::Dot) || !IsArray(value.type)) {
            return value;
        }
        in_.Next();
        const Token& member = in_.Expect(TokenKind::Name, "Length, Find or RFind");
        if (SameName(member.text, "Length")) {
            value = code_->Length(value);
            continue;
        }
        bool reverse = SameName(member.text, "RFind");
        if (!reverse && !SameName(member.text, "Find")) {
            throw CompileError(member.at,
                               "an array has Length, Find and RFind, not '" + member.text + "'");
        }
        Nesting nest(depth_, in_.Peek().at);
        in_.Expect(TokenKind::LeftParen, "'('");
        Position at = in_.Peek().at;
        Computed wanted = Expression();
        Computed start;
        bool hasStart = in_.At(TokenKind::Comma);
        if (hasStart) {
            in_.Next();
            Position startAt = in_.Peek().at;
            start = Expression();
            code_->CheckIndex(start, startAt);
        }
        in_.Expect(TokenKind::RightParen, "')'");
        value = code_->Find(value, wanted, hasStart ? &start : nullptr, reverse, at);
    }
}

// Name(...), Self.Name(...) or Class.Name(...); `used` when its value is wanted.
Computed Parser::Call(bool used) {
    const Token& first = in_.Next();
    const Token* function = &first;
    Callee callee;
    const ClassInfo& own = library_.Compiled();
    if (in_.At(TokenKind::Dot)) {
        in_.Next();
        function = &in_.Expect(TokenKind::Name, "the function's name");
        if (!in_.At(TokenKind::LeftParen)) {
            in_.Fail("'('");
        }
        if (SameName(first.text, "Self")) {
            callee.signature =
                library_.FindInChain(own.name, function->text, function->at, callee.owner);
            if (callee.signature != nullptr && callee.signature->global) {
                throw CompileError(function->at, "'" + callee.signature->name +
                                                     "' is global: call it as " + callee.owner +
                                                     "." + callee.signature->name + "()");
            }
        } else {
            callee.onSelf = false;
            const ClassInfo* named = library_.Find(first.text);
            if (named == nullptr) {
                throw CompileError(first.at, "unknown class '" + first.text + "'");
            }
            callee.signature =
                library_.FindInChain(named->name, function->text, function->at, callee.owner);
            if (callee.signature == nullptr) {
                throw CompileError(function->at, "the class " + named->name + " has no function '" +
                                                     function->text + "'");
            }
            if (!callee.signature->global) {
                throw CompileError(function->at, "'" + callee.owner + "." + callee.signature->name +
                                                     "' is not global: call it on an object");
            }
        }
    } else {
        callee.signature =
            library_.FindInChain(own.name, function->text, function->at, callee.owner);
        callee.onSelf = callee.signature == nullptr || !callee.signature->global;
    }
    const Signature* signature = callee.signature;
    if (signature == nullptr) {
        throw CompileError(function->at, "unknown function '" + function->text + "'");
    }
    if (callee.onSelf && signature_->global) {
        throw CompileError(function->at, "the member function '" + signature->name +
                                             "' cannot be called from a global function");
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
        code_->CheckArgument(callee, arguments.size(), argument, at);
        arguments.push_back(argument);
    }
    in_.Next();
    return code_->Call(callee, std::move(arguments), used, function->at);
}

} // namespace

Program Compile(const std::string& file, const std::string& text,
                const std::vector<std::string>& folders) {
    // Scanned once; the declarations and the parser each walk these tokens with a stream of their
    // own.
    std::vector<Token> tokens = Scan(file, text);
    Program program;
    program.path = file;
    program.sourceName = std::filesystem::path(file).filename().string();
    // Must be ready before the parser runs, as a body may call a function declared further down.
    ClassLibrary library(ReadDeclarations(tokens), folders);
    TokenStream in(tokens);
    Parser parser(in, library, program);
    // An error leaves by exception, so a caller gets a finished program or none.
    parser.Run();
    return program;
}

} // namespace companion::compiler
