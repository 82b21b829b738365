// The script language's scanner: source text in, tokens with their line and column out. Names
// and keywords are one kind of token (the language is not case-sensitive: the parser compares
// them without letter case); a line end is a token, because a statement ends with its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/compiler/error.h"

namespace companion::compiler {

enum class TokenKind {
    Name,
    Integer,
    Float,
    String,
    LineEnd,
    End,
    LeftParen,
    RightParen,
    LeftBracket,  // [
    RightBracket, // ]
    Comma,
    Dot,
    Assign,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Not,
    And,        // &&
    Or,         // ||
    DocComment, // {...}: its text, without the braces, lines and all
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text; // as written; a string literal without its quotes and escapes resolved
                      // a number with its sign: a minus right before a digit belongs to it
    std::int32_t integer = 0;
    float real = 0.0f;
    Position at;
};

// The whole file's tokens, ending in one End token; a character the language does not have,
// an unclosed string or doc comment, a number out of range or a text too long for the file
// throws a CompileError at its position. A line ends with LF, CR LF or a lone CR; a `\` at a
// line's end (blanks after it aside) joins the next line to it, so that no line end is made.
std::vector<Token> Scan(const std::string& file, const std::string& text);

// How a token is named in a message: "'Foo'", "the end of the line", "the end of the file".
std::string Describe(const Token& token);

} // namespace companion::compiler
