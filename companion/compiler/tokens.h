// A cursor over a source's tokens with the few expectations every stage of the parser uses; a
// token that is not what was expected throws a CompileError at its position.
#pragma once

#include <string>
#include <vector>

#include "companion/compiler/classes.h"
#include "companion/compiler/scanner.h"

namespace companion::compiler {

class TokenStream {
  public:
    explicit TokenStream(const std::vector<Token>& tokens) : tokens_(tokens) {}

    const Token& Peek(std::size_t ahead = 0) const {
        std::size_t index = at_ + ahead;
        return tokens_[index < tokens_.size() ? index : tokens_.size() - 1];
    }
    const Token& Next() {
        const Token& token = Peek();
        if (at_ + 1 < tokens_.size()) {
            ++at_;
        }
        return token;
    }
    bool At(TokenKind kind) const { return Peek().kind == kind; }
    // The next token is the keyword or name `word`, in any letter case.
    bool AtWord(const char* word, std::size_t ahead = 0) const {
        return Peek(ahead).kind == TokenKind::Name && SameName(Peek(ahead).text, word);
    }
    [[noreturn]] void Fail(const std::string& expected) const {
        throw CompileError(Peek().at, "expected " + expected + ", found " + Describe(Peek()));
    }
    const Token& Expect(TokenKind kind, const char* expected) {
        if (!At(kind)) {
            Fail(expected);
        }
        return Next();
    }
    const Token& ExpectWord(const char* word) {
        if (!AtWord(word)) {
            Fail(word);
        }
        return Next();
    }
    void EndOfLine() {
        if (At(TokenKind::End)) {
            return;
        }
        Expect(TokenKind::LineEnd, "the end of the line");
    }
    void SkipLineEnds() {
        while (At(TokenKind::LineEnd)) {
            Next();
        }
    }
    std::size_t Mark() const { return at_; }
    void Reset(std::size_t mark) { at_ = mark; }

  private:
    const std::vector<Token>& tokens_;
    std::size_t at_ = 0;
};

// A value type's name, or an array's (`Int[]`); any other name throws "unknown type".
Type ExpectType(TokenStream& in);
// How many tokens the type at `ahead` takes (a name, or a name and `[]`); 0 for no name.
std::size_t TypeLength(const TokenStream& in, std::size_t ahead = 0);
// A literal given as an initial value, a default or a property's value: of the type itself
// ("cannot initialize a float to 7"; none only for an array). `what` names it for a value that
// is no literal.
Operand LiteralValue(const Token& token, Type type, const char* what);
// The doc comment that follows a declaration's line, through its line end; "" when none does.
std::string TakeDoc(TokenStream& in);
// A name that is not one of the language's keywords, for something declared.
std::string ExpectNewName(TokenStream& in, const char* what);
// The Scriptname line: the class's name, its parent and its Hidden flag.
void ParseScriptname(TokenStream& in, ClassInfo& info, bool& hidden);
// A function's or an event's header line, from its optional return type to its line end, and
// the doc comment after it.
Signature ParseHeader(TokenStream& in);
// The line starts a function or an event (a return type, then Function).
bool AtHeader(const TokenStream& in);
// The line declares a property (a type, then Property).
bool AtProperty(const TokenStream& in);
// A property's line (`Type Property Name [= value] [Auto | AutoReadOnly] [Hidden]`) and its doc
// comment; a full property's Get and Set follow it.
PropertyInfo ParseProperty(TokenStream& in);
// Inside a full property: the header of its Get (`Type Function Get()`) or its Set
// (`Function Set(Type value)`); any other line throws.
Signature ParsePropertyFunction(TokenStream& in, const PropertyInfo& property);
// Past a full property's Get and Set, through its EndProperty, with `readable` and `writable`
// set by which of the two it has; nothing for an Auto or AutoReadOnly one.
void SkipProperty(TokenStream& in, PropertyInfo& property);
// Past the rest of the line, to its line end (not taken).
void SkipLine(TokenStream& in);
// Past the body of the function whose header was just read, through its EndFunction or EndEvent
// line; nothing for a native. The one place that finds where a body ends: the declarations and
// both of the parser's passes go by it, so that they cannot disagree. A body that the file or
// another header ends first throws "'F' has no EndFunction" at the function's name.
void SkipBody(TokenStream& in, const Signature& header);

} // namespace companion::compiler
