// The declarations of a source: its Scriptname line and every function's and event's header,
// bodies skipped. The compiled class's own signatures come from here (so that a function may
// call one declared below it), and so do an imported class's.
#include "companion/compiler/tokens.h"

#include <unordered_set>

namespace companion::compiler {

namespace {

// A name that is a keyword of the language cannot name a variable, a function or a parameter.
bool IsKeyword(const std::string& name) {
    // Turns header lines into signatures and steps over the bodies between them. ReadDeclarations
    // drives a whole source: ParseScriptname first, then ParseHeader and SkipBody for each
    // function, with other lines passed over. The parser calls the same helpers again on its own
    // walk through the tokens, so both read a header by the same rules. A header's mistakes are
    // reported before any code is made, since the signatures are collected first.
    static const char* const keywords[] = {
        "scriptname",  "extends", "hidden",   "function", "endfunction", "event",  "endevent",
        "global",      "native",  "if",       "elseif",   "else",        "endif",  "return",
        "self",        "true",    "false",    "none",     "int",         "float",  "bool",
        "string",      "while",   "endwhile", "state",    "endstate",    "auto",   "property",
        "endproperty", "parent",  "new",      "as",       "length",      "import", "conditional"};
    for (const char* keyword : keywords) {
        if (SameName(name, keyword)) {
            return true;
        }
    }
    return false;
}

// The token is judged before it is taken, so the failure is raised while the stream still stands
// at the wrong token.
const Token& ExpectIdentifier(TokenStream& in, const char* what) {
    if (!in.At(TokenKind::Name) || IsKeyword(in.Peek().text)) {
        in.Fail(what);
    }
    return in.Next();
}

// Gives () for no parameters and (Float, Float) for two Floats. The size test asks whether
// something already follows the opening parenthesis, and so whether a comma is due.
std::string TypeList(const std::vector<Parameter>& parameters) {
    std::string out = "(";
    for (const Parameter& parameter : parameters) {
        out += (out.size() > 1 ? ", " : "") + std::string(TypeName(parameter.type));
    }
    return out + ")";
}

} // namespace

Type ExpectType(TokenStream& in) {
    Type type = Type::None;
    if (!in.At(TokenKind::Name)) {
        in.Fail("a type");
    }
    // None is no value type here, so a header written None Function F() ends with unknown type
    // 'None'; a function without a result has no type in front.
    if (!ParseType(in.Peek().text, type)) {
        throw CompileError(in.Peek().at, "unknown type '" + in.Peek().text + "'");
    }
    in.Next();
    return type;
}

std::string ExpectNewName(TokenStream& in, const char* what) {
    return ExpectIdentifier(in, what).text;
}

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
    hidden = false;
    // A loop rather than a single test, so that a second Hidden gets its own message instead of a
    // complaint about the line's end.
    while (in.AtWord("Hidden")) {
        if (hidden) {
            throw CompileError(in.Peek().at, "hidden script flag may only be listed once");
        }
        in.Next();
        hidden = true;
    }
    in.EndOfLine();
}

// The second token is looked at for headers that begin with a result type. Any name may stand
// first: Foo Function F() counts as a header, and ExpectType then reports Foo.
bool AtHeader(const TokenStream& in) {
    return in.AtWord("Function") || in.AtWord("Event") ||
           (in.At(TokenKind::Name) && (in.AtWord("Function", 1) || in.AtWord("Event", 1)));
}

Signature ParseHeader(TokenStream& in) {
    Signature signature;
    // With no type in front the result stays None, which marks a function that returns nothing.
    if (!in.AtWord("Function") && !in.AtWord("Event")) {
        signature.result = ExpectType(in);
    }
    Position keyword = in.Peek().at;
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
        // A comma is wanted from the second parameter on. After a trailing comma, as in (Int a,),
        // ExpectType meets the parenthesis and fails.
        if (!signature.parameters.empty()) {
            in.Expect(TokenKind::Comma, "',' or ')'");
        }
        Parameter parameter;
        parameter.type = ExpectType(in);
        parameter.at = in.Peek().at;
        parameter.name = ExpectIdentifier(in, "the parameter's name").text;
        if (!names.insert(LowerCase(parameter.name)).second) {
            throw CompileError(parameter.at,
                               "the parameter '" + parameter.name + "' is already declared");
        }
        // Tested before the push, so parameter 65,536 is the one reported, at its own name.
        if (signature.parameters.size() == kMostInFile) {
            throw CompileError(parameter.at, "more than 65535 parameters");
        }
        signature.parameters.push_back(parameter);
    }
    in.Next();
    // The two flags may come in either order, each at most once; the reference picks the one this
    // word sets.
    while (in.AtWord("Global") || in.AtWord("Native")) {
        bool global = in.AtWord("Global");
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
    if (signature.event) {
        const Signature* known = KnownEvent(signature.name);
        if (known == nullptr) {
            throw CompileError(signature.at, "unknown event '" + signature.name + "'");
        }
        // Comparing the type lists as text also supplies the message: OnSleepStop(Int x) gives
        // (Int) against the wanted (Bool).
        std::string wanted = TypeList(known->parameters);
        std::string given = TypeList(signature.parameters);
        if (wanted != given) {
            throw CompileError(signature.at,
                               "the event " + known->name + " takes " + wanted + ", not " + given);
        }
    }
    return signature;
}

void SkipLine(TokenStream& in) {
    // Stops at the line's end without taking it. The test for the end of the source keeps the loop
    // from running on when the last line has no line end.
    while (!in.At(TokenKind::LineEnd) && !in.At(TokenKind::End)) {
        in.Next();
    }
}

void SkipBody(TokenStream& in, const Signature& header) {
    // A native function has no body and no end word, so skipping would swallow the declarations
    // after it.
    if (header.native) {
        return;
    }
    const char* end = header.event ? "EndEvent" : "EndFunction";
    in.SkipLineEnds();
    while (!in.AtWord(end)) {
        // Another header before the end word means this body was not closed. The error points at
        // the unclosed function, not at the one that follows.
        if (in.At(TokenKind::End) || AtHeader(in)) {
            throw CompileError(header.at, "'" + header.name + "' has no " + end);
        }
        SkipLine(in);
        in.SkipLineEnds();
    }
    in.Next();
    in.EndOfLine();
}

ClassInfo ReadDeclarations(const std::vector<Token>& tokens) {
    TokenStream in(tokens);
    ClassInfo info;
    bool hidden = false;
    ParseScriptname(in, info, hidden);
    in.SkipLineEnds();
    while (!in.At(TokenKind::End)) {
        if (!AtHeader(in)) {
            // A variable or a line the parser will judge: not a declaration of a function.
            SkipLine(in);
            in.SkipLineEnds();
            continue;
        }
        Signature signature = ParseHeader(in);
        // The two state names are refused here because they are added after the loop, where Add
        // would drop a second one without a message.
        if (info.Find(signature.name) != nullptr || SameName(signature.name, "GetState") ||
            SameName(signature.name, "GotoState")) {
            throw CompileError(signature.at,
                               "the function '" + signature.name + "' is already declared");
        }
        SkipBody(in, signature);
        in.SkipLineEnds();
        // Added last because the move empties the signature, which SkipBody still needs for its
        // end word and its error.
        info.Add(std::move(signature));
    }
    // Every class has the state functions the compiler adds to it.
    Signature getState;
    getState.name = "GetState";
    getState.result = Type::String;
    // The added functions have no text of their own, so they take the position of the script's
    // name.
    getState.at = info.at;
    Signature gotoState;
    gotoState.name = "GotoState";
    gotoState.parameters.push_back(Parameter{Type::String, "newState", info.at});
    gotoState.at = info.at;
    info.Add(getState);
    info.Add(gotoState);
    return info;
}

} // namespace companion::compiler
