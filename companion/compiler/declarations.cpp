// The declarations of a source: its Scriptname line and every function's and event's header,
// bodies skipped. The compiled class's own signatures come from here (so that a function may
// call one declared below it), and so do an imported class's.
#include "companion/compiler/tokens.h"

#include <unordered_set>

namespace companion::compiler {

namespace {

// A name that is a keyword of the language cannot name a variable, a function or a parameter.
bool IsKeyword(const std::string& name) {
    // The type names and the flag words are in the list too, so neither Int nor Hidden can be
    // declared as a name. A word added here is at once refused as the name of a script, parent,
    // function, event, parameter or property.
    static const char* const keywords[] = {
        "scriptname", "extends",  "hidden", "function", "endfunction", "event",
        "endevent",   "global",   "native", "if",       "elseif",      "else",
        "endif",      "return",   "self",   "true",     "false",       "none",
        "int",        "float",    "bool",   "string",   "while",       "endwhile",
        "state",      "endstate", "auto",   "property", "endproperty", "parent",
        "new",        "as",       "length", "import",   "conditional", "autoreadonly"};
    for (const char* keyword : keywords) {
        if (SameName(name, keyword)) {
            return true;
        }
    }
    return false;
}

const Token& ExpectIdentifier(TokenStream& in, const char* what) {
    // The token is only peeked at until it passes, so a refused name is still the current one when
    // Fail is called.
    if (!in.At(TokenKind::Name) || IsKeyword(in.Peek().text)) {
        in.Fail(what);
    }
    return in.Next();
}

} // namespace

// Reads a type and the optional bracket pair after it: `Int[]` first gives Int, which ArrayOf then
// turns into the array type. One pair is taken at most; a second is left in the stream for the
// caller.
Type ExpectType(TokenStream& in) {
    Type type = Type::None;
    if (!in.At(TokenKind::Name)) {
        in.Fail("a type");
    }
    // A name that ParseType itself resolves to an array type is refused, so the brackets are the
    // one way to write an array here and ArrayOf is given an element type.
    if (!ParseType(in.Peek().text, type) || IsArray(type)) {
        throw CompileError(in.Peek().at, "unknown type '" + in.Peek().text + "'");
    }
    in.Next();
    if (in.At(TokenKind::LeftBracket)) {
        in.Next();
        in.Expect(TokenKind::RightBracket, "']'");
        type = ArrayOf(type);
    }
    return type;
}

// Counts the tokens a type would take from `ahead` without consuming them: 0 when there is no
// name, 1 for `Int`, 3 for `Int[]`. The name itself is not checked, so `Foo Function Bar()` still
// counts as a header and ExpectType then reports the unknown type.
std::size_t TypeLength(const TokenStream& in, std::size_t ahead) {
    if (in.Peek(ahead).kind != TokenKind::Name) {
        return 0;
    }
    if (in.Peek(ahead + 1).kind == TokenKind::LeftBracket &&
        in.Peek(ahead + 2).kind == TokenKind::RightBracket) {
        return 3;
    }
    return 1;
}

// Expects the line before it to have been ended already, since the doc comment is looked for as
// the very next token. Without one, nothing is consumed and the text is empty.
std::string TakeDoc(TokenStream& in) {
    if (!in.At(TokenKind::DocComment)) {
        return "";
    }
    std::string doc = in.Next().text;
    in.EndOfLine();
    return doc;
}

// Turns one literal token into an operand of exactly the declared type. Nothing is converted: for
// `Float x = 1` the token gives Int, which differs from Float, and the value is refused.
Operand LiteralValue(const Token& token, Type type, const char* what) {
    Operand value;
    Type given = Type::None;
    std::string written = token.text;
    if (token.kind == TokenKind::Integer) {
        value.kind = Operand::Kind::Integer;
        value.integer = token.integer;
        given = Type::Int;
    } else if (token.kind == TokenKind::Float) {
        value.kind = Operand::Kind::Float;
        value.real = token.real;
        given = Type::Float;
    } else if (token.kind == TokenKind::Name &&
               (SameName(token.text, "true") || SameName(token.text, "false"))) {
        value.kind = Operand::Kind::Bool;
        value.boolean = SameName(token.text, "true");
        given = Type::Bool;
    } else if (token.kind == TokenKind::String) {
        value.kind = Operand::Kind::String;
        value.text = token.text;
        given = Type::String;
        // The quotes are put back for the message alone; value.text keeps the token's text as it
        // was.
        written = "\"" + token.text + "\"";
    } else if (token.kind == TokenKind::Name && SameName(token.text, "none")) {
        // An array holds none until one is made; a value type has no none.
        if (IsArray(type)) {
            // The operand goes back just as it was default-constructed, and that state stands for
            // none. For a type that is not an array, `given` stays Type::None and the comparison
            // below refuses it.
            return value;
        }
    } else {
        throw CompileError(token.at, std::string(what) + " must be a literal");
    }
    if (given != type) {
        std::string name = LowerCase(TypeName(type));
        std::string article = name[0] == 'i' ? "an " : "a ";
        throw CompileError(token.at, "cannot initialize " + article + name + " to " + written);
    }
    return value;
}

// Lets code outside this file apply the same keyword check as the declarations here, and returns a
// copy of the name rather than a reference to the token.
std::string ExpectNewName(TokenStream& in, const char* what) {
    return ExpectIdentifier(in, what).text;
}

// Takes the parts in a fixed order: name, optional parent, Hidden, end of line, doc comment. With
// no `extends`, the parent fields are left as the caller passed them.
void ParseScriptname(TokenStream& in, ClassInfo& info, bool& hidden) {
    in.SkipLineEnds();
    in.ExpectWord("Scriptname");
    info.at = in.Peek().at;
    info.name = ExpectIdentifier(in, "the script's name").text;
    if (in.AtWord("extends")) {
        in.Next();
        info.parentAt = in.Peek().at;
        info.parent = ExpectIdentifier(in, "the parent's name").text;
    }
    // Cleared before the loop because the loop reads it to detect a repeated flag; a true left
    // over from the caller would make the first Hidden look like a second.
    hidden = false;
    while (in.AtWord("Hidden")) {
        if (hidden) {
            throw CompileError(in.Peek().at, "hidden script flag may only be listed once");
        }
        in.Next();
        hidden = true;
    }
    in.EndOfLine();
    info.doc = TakeDoc(in);
}

namespace {

// Where the line's Function or Event keyword is: 0, after a type, or none (-1).
int HeaderKeyword(const TokenStream& in) {
    // The bare keyword is tested before any type, because TypeLength would count the word
    // `Function` itself as a type name. The result is the keyword's token offset: 0 for `Function
    // F()`, 1 for `Int Function F()`, 3 for `Int[] Function F()`.
    if (in.AtWord("Function") || in.AtWord("Event")) {
        return 0;
    }
    std::size_t type = TypeLength(in);
    if (type != 0 && (in.AtWord("Function", type) || in.AtWord("Event", type))) {
        return static_cast<int>(type);
    }
    return -1;
}

} // namespace

bool AtHeader(const TokenStream& in) {
    // Offset 0 is a match as well, so the test is against -1 and not for a nonzero result.
    return HeaderKeyword(in) >= 0;
}

bool AtProperty(const TokenStream& in) {
    std::size_t type = TypeLength(in);
    return type != 0 && in.AtWord("Property", type);
}

// Call it only where AtHeader holds: after an optional type, the next token is stepped over as the
// keyword without being checked. It consumes the header line and its doc comment and leaves the
// body to the caller.
Signature ParseHeader(TokenStream& in) {
    Signature signature;
    if (!in.AtWord("Function") && !in.AtWord("Event")) {
        signature.result = ExpectType(in);
    }
    // Kept because the checks on events report at the keyword, and the one on Global runs when the
    // stream is already past it.
    Position keyword = in.Peek().at;
    signature.keyword = keyword;
    signature.event = in.AtWord("Event");
    if (signature.event && signature.result != Type::None) {
        throw CompileError(keyword, "an event returns nothing");
    }
    in.Next();
    signature.at = in.Peek().at;
    signature.name =
        ExpectIdentifier(in, signature.event ? "the event's name" : "the function's name").text;
    in.Expect(TokenKind::LeftParen, "'('");
    std::unordered_set<std::string> names;
    while (!in.At(TokenKind::RightParen)) {
        // The list being empty marks the first parameter, so a comma is required before each later
        // one. In `(Int a, )` the comma is taken and ExpectType then fails on the parenthesis.
        if (!signature.parameters.empty()) {
            in.Expect(TokenKind::Comma, "',' or ')'");
        }
        Parameter parameter;
        parameter.type = ExpectType(in);
        parameter.at = in.Peek().at;
        parameter.name = ExpectIdentifier(in, "the parameter's name").text;
        if (in.At(TokenKind::Assign)) {
            in.Next();
            parameter.defaultValue = LiteralValue(in.Next(), parameter.type, "a default value");
            parameter.hasDefault = true;
        }
        // Names are compared in lower case, so `count` and `Count` in one header clash.
        if (!names.insert(LowerCase(parameter.name)).second) {
            throw CompileError(parameter.at,
                               "the parameter '" + parameter.name + "' is already declared");
        }
        // Tested before the push, so the list can reach kMostInFile entries but not exceed it.
        if (signature.parameters.size() == kMostInFile) {
            throw CompileError(parameter.at, "more than 65535 parameters");
        }
        signature.parameters.push_back(parameter);
    }
    in.Next();
    while (in.AtWord("Global") || in.AtWord("Native")) {
        bool global = in.AtWord("Global");
        // The reference ties the flag to the signature's own field, which both records the word
        // and reveals a repeat. Global and Native may therefore come in either order, each once.
        bool& flag = global ? signature.global : signature.native;
        if (flag) {
            throw CompileError(in.Peek().at, std::string(global ? "global" : "native") +
                                                 " function flag may only be listed once");
        }
        flag = true;
        in.Next();
    }
    if (signature.event && signature.global) {
        throw CompileError(keyword, "an event cannot be Global");
    }
    in.EndOfLine();
    signature.doc = TakeDoc(in);
    return signature;
}

// Stops on the line end without consuming it, so callers follow with SkipLineEnds. Stopping at End
// as well keeps the loop from running on when the last line has no line end.
void SkipLine(TokenStream& in) {
    while (!in.At(TokenKind::LineEnd) && !in.At(TokenKind::End)) {
        in.Next();
    }
}

// Expects the header line to be consumed already. A native function has no body, so the stream is
// left where it is. Otherwise whole lines are skipped, and the end word counts only as the first
// word of a line.
void SkipBody(TokenStream& in, const Signature& header) {
    if (header.native) {
        return;
    }
    const char* end = header.event ? "EndEvent" : "EndFunction";
    in.SkipLineEnds();
    while (!in.AtWord(end)) {
        // Named where the game's compiler names it: at the next Function or Event, or at the
        // end of the file.
        int keyword = HeaderKeyword(in);
        if (in.At(TokenKind::End) || keyword >= 0) {
            // For `Int Function G()` the offset is 1, so the error points at `Function` and not at
            // `Int`. At the end of the file the offset is -1, and the current token is used
            // instead.
            Position at = in.Peek(keyword > 0 ? static_cast<std::size_t>(keyword) : 0).at;
            throw CompileError(at, "'" + header.name + "' has no " + end);
        }
        SkipLine(in);
        in.SkipLineEnds();
    }
    in.Next();
    in.EndOfLine();
}

// Reads the property's header line and doc comment. A value is optional with Auto, required with
// AutoReadOnly, and refused when neither word follows. With no value and neither word the property
// is Full, and its functions are still to be read from the stream.
PropertyInfo ParseProperty(TokenStream& in) {
    PropertyInfo property;
    property.type = ExpectType(in);
    in.ExpectWord("Property");
    property.at = in.Peek().at;
    property.name = ExpectIdentifier(in, "the property's name").text;
    bool valued = in.At(TokenKind::Assign);
    if (valued) {
        in.Next();
        property.value = LiteralValue(in.Next(), property.type, "a property's value");
    }
    if (in.AtWord("Auto")) {
        in.Next();
    } else if (in.AtWord("AutoReadOnly")) {
        in.Next();
        property.kind = PropertyInfo::Kind::AutoReadOnly;
        property.writable = false;
        if (!valued) {
            throw CompileError(property.at,
                               "the AutoReadOnly property " + property.name + " needs a value");
        }
    } else if (valued) {
        in.Fail("Auto or AutoReadOnly");
    } else {
        property.kind = PropertyInfo::Kind::Full;
    }
    while (in.AtWord("Hidden")) {
        if (property.hidden) {
            throw CompileError(in.Peek().at, "hidden property flag may only be listed once");
        }
        in.Next();
        property.hidden = true;
    }
    in.EndOfLine();
    property.doc = TakeDoc(in);
    return property;
}

// Reads one accessor's header and holds it to the property's type. For `Int Property Count`, Get
// must return Int and take nothing, while Set must return nothing and take one Int, whose name is
// free. The body is left for the caller.
Signature ParsePropertyFunction(TokenStream& in, const PropertyInfo& property) {
    if (!AtHeader(in)) {
        in.Fail("a Get or Set function, or EndProperty");
    }
    Signature function = ParseHeader(in);
    std::string type = TypeName(property.type);
    if (SameName(function.name, "Get")) {
        if (function.result != property.type || !function.parameters.empty() || function.event ||
            function.global || function.native) {
            throw CompileError(function.at, "the Get function of the property " + property.name +
                                                " must be '" + type + " Function Get()'");
        }
    } else if (SameName(function.name, "Set")) {
        if (function.result != Type::None || function.parameters.size() != 1 ||
            function.parameters[0].type != property.type || function.event || function.global ||
            function.native) {
            throw CompileError(function.at, "the Set function of the property " + property.name +
                                                " must be 'Function Set(" + type + " value)'");
        }
    } else {
        throw CompileError(function.at, "a property holds a Get and a Set function only, not '" +
                                            function.name + "'");
    }
    return function;
}

void SkipProperty(TokenStream& in, PropertyInfo& property) {
    if (property.kind != PropertyInfo::Kind::Full) {
        return;
    }
    // Both are cleared so that they can serve as "already seen" marks; once the loop ends they
    // tell which accessors the property has.
    property.readable = false;
    property.writable = false;
    in.SkipLineEnds();
    // A missing EndProperty does not loop forever: at the end of the file there is no header, so
    // ParsePropertyFunction fails.
    while (!in.AtWord("EndProperty")) {
        Signature function = ParsePropertyFunction(in, property);
        // ParsePropertyFunction has refused every name but Get and Set, so whatever is not Get
        // here is Set.
        bool& has = SameName(function.name, "Get") ? property.readable : property.writable;
        if (has) {
            throw CompileError(function.at, "the property " + property.name + " has two " +
                                                function.name + " functions");
        }
        has = true;
        SkipBody(in, function);
        in.SkipLineEnds();
    }
    if (!property.readable && !property.writable) {
        throw CompileError(in.Peek().at,
                           "the property " + property.name + " has no Get or Set function");
    }
    in.Next();
    in.EndOfLine();
}

// Walks the source line by line after the Scriptname, collecting properties and function headers
// while their bodies are skipped. Each branch must consume its line and the line ends after it,
// since the tests look at the first tokens of a line.
ClassInfo ReadDeclarations(const std::vector<Token>& tokens) {
    TokenStream in(tokens);
    ClassInfo info;
    bool hidden = false;
    ParseScriptname(in, info, hidden);
    in.SkipLineEnds();
    while (!in.At(TokenKind::End)) {
        if (AtProperty(in)) {
            PropertyInfo property = ParseProperty(in);
            SkipProperty(in, property);
            // Position and name are copied first because the property is moved into AddProperty,
            // and the error message still needs them.
            Position at = property.at;
            std::string name = property.name;
            if (!info.AddProperty(std::move(property))) {
                throw CompileError(at, "the property '" + name + "' is already declared");
            }
            in.SkipLineEnds();
            continue;
        }
        if (!AtHeader(in)) {
            // A variable or a line the parser will judge: not a declaration of a function.
            SkipLine(in);
            in.SkipLineEnds();
            continue;
        }
        Signature signature = ParseHeader(in);
        // GetState and GotoState are refused by name because they are not added until the loop is
        // over, so Find could not catch them yet.
        if (info.Find(signature.name) != nullptr || SameName(signature.name, "GetState") ||
            SameName(signature.name, "GotoState")) {
            throw CompileError(signature.at,
                               "the function '" + signature.name + "' is already declared");
        }
        SkipBody(in, signature);
        in.SkipLineEnds();
        // The move comes last, after the checks and SkipBody have read the signature.
        info.Add(std::move(signature));
    }
    // Every class has the state functions the compiler adds to it.
    Signature getState;
    getState.name = "GetState";
    getState.result = Type::String;
    // Neither function has a line of its own in the source, so both take the position of the
    // script's name.
    getState.at = info.at;
    Signature gotoState;
    gotoState.name = "GotoState";
    Parameter newState;
    newState.type = Type::String;
    newState.name = "newState";
    newState.at = info.at;
    gotoState.parameters.push_back(newState);
    gotoState.at = info.at;
    info.Add(getState);
    info.Add(gotoState);
    return info;
}

} // namespace companion::compiler
