// Turns source text into tokens, one pass, keeping each token's line and column for messages.
#include "companion/compiler/scanner.h"

#include "companion/compiler/program.h"

#include <cerrno>
#include <cstdlib>

namespace companion::compiler {
namespace {

// ASCII ranges only, independent of the locale: a byte above 0x7F starts no name and ends up as
// Run's unexpected character. Inside a name, digits are allowed as well, which Run tests
// separately.
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Holds references to the caller's strings, so it must not outlive them; Scan keeps it for one
// call. `at`, `line` and `column` must move together: Advance steps within a line, while a line
// end needs `at` moved past its bytes and then NewLine.
struct Scanner {
    const std::string& file;
    const std::string& text;
    std::size_t at = 0;
    int line = 1;
    int column = 1;
    std::vector<Token> tokens;

    // Gives '\0' past the end, so callers can look ahead without a bounds check. A NUL byte in the
    // text looks the same; code that must tell the two apart compares `at` with the text's size.
    char Peek(std::size_t ahead = 0) const {
        return at + ahead < text.size() ? text[at + ahead] : '\0';
    }
    Position Here() const { return Position{file, line, column}; }
    // Columns count bytes: a tab is one column, and a character encoded in several bytes takes
    // several.
    void Advance() {
        ++at;
        ++column;
    }
    // Leaves `at` alone, because a line end may be one byte or two; the caller has already stepped
    // over them.
    void NewLine() {
        ++line;
        column = 1;
    }

    // For tokens whose value is their text: `integer` and `real` stay zero. Number fills in its
    // token itself.
    void Add(TokenKind kind, Position where, std::string written) {
        Token token;
        token.kind = kind;
        token.text = std::move(written);
        token.at = std::move(where);
        tokens.push_back(std::move(token));
    }

    // Keeps two line ends from standing side by side and the list from starting with one, so the
    // parser meets a line end only after something on that line.
    void LineEnd(Position where) {
        // Blank lines and comment lines give no token of their own.
        if (!tokens.empty() && tokens.back().kind != TokenKind::LineEnd) {
            Add(TokenKind::LineEnd, std::move(where), "");
        }
    }

    // A number, with the minus right before it when `negative`: the game's compiler reads that
    // as the number's sign, never as an operator.
    void Number(const Position& where, bool negative) {
        // `start` includes the minus and `digits` does not: for `-12` the text kept is "-12" and
        // the magnitude converted is "12".
        std::size_t start = at;
        if (negative) {
            Advance();
        }
        std::size_t digits = at;
        bool hex = Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X');
        bool real = false;
        if (hex) {
            Advance();
            Advance();
            while (IsHexDigit(Peek())) {
                Advance();
            }
            if (at == digits + 2) {
                // No digit after the prefix: not the number 0 it would read as.
                throw CompileError(where,
                                   "malformed number '" + text.substr(start, at - start) + "'");
            }
        } else {
            while (IsDigit(Peek())) {
                Advance();
            }
            // The point is taken only with a digit after it. For `1.` it stays unread, and the
            // check after the digits refuses it.
            if (Peek() == '.' && IsDigit(Peek(1))) {
                real = true;
                Advance();
                while (IsDigit(Peek())) {
                    Advance();
                }
            }
        }
        if (IsNameStart(Peek()) || IsDigit(Peek()) || Peek() == '.') {
            // Named where it goes wrong: `12abc` at its first letter, `1.` at its point.
            throw CompileError(Here(),
                               "malformed number '" + text.substr(start, at - start + 1) + "'");
        }
        std::string written = text.substr(start, at - start);
        std::string magnitude = text.substr(digits, at - digits);
        Token token;
        token.at = where;
        token.text = written;
        // The conversions set errno when they fail but do not clear it when they succeed, so an
        // old ERANGE would refuse a good number.
        errno = 0;
        if (real) {
            token.kind = TokenKind::Float;
            float value = std::strtof(magnitude.c_str(), nullptr);
            if (errno == ERANGE) {
                throw CompileError(where, "the number " + written + " is out of range");
            }
            token.real = negative ? -value : value;
        } else {
            token.kind = TokenKind::Integer;
            // Base 16 accepts the 0x prefix still in the magnitude. The sign was left out because
            // strtoull would take a minus and wrap the result itself, which would defeat the limit
            // check below.
            unsigned long long value = std::strtoull(magnitude.c_str(), nullptr, hex ? 16 : 10);
            // A hexadecimal literal may give all 32 bits; a decimal one stops at the largest Int
            // of its sign (-2147483648 is an Int, 2147483648 is not).
            unsigned long long limit = hex        ? 0xFFFFFFFFull
                                       : negative ? 0x80000000ull
                                                  : 0x7FFFFFFFull;
            if (errno == ERANGE || value > limit) {
                throw CompileError(where, "the number " + written + " is out of range");
            }
            // Negated as unsigned: 0x80000000 is its own negation and must not overflow.
            auto bits = static_cast<std::uint32_t>(value);
            // `-5` becomes 0xFFFFFFFB and reads as -5; `0xFFFFFFFF` without a sign reads as -1.
            token.integer = static_cast<std::int32_t>(negative ? 0u - bits : bits);
        }
        tokens.push_back(std::move(token));
    }

    void String(Position where) {
        Advance();
        std::string value;
        while (Peek() != '"') {
            char c = Peek();
            // '\0' stands for the end of the text here, and a NUL byte inside a string is refused
            // by the same test.
            if (c == '\0' || c == '\n' || c == '\r') {
                throw CompileError(where, "the string is not closed on its line");
            }
            if (c == '\\') {
                // Taken before the backslash is passed, so that the message points at the
                // backslash and not at the letter after it.
                Position escape = Here();
                Advance();
                char escaped = Peek();
                if (escaped == 'n') {
                    value += '\n';
                } else if (escaped == 't') {
                    value += '\t';
                } else if (escaped == '"' || escaped == '\\') {
                    value += escaped;
                } else {
                    // A backslash right before a line end or the end of the text comes here too: a
                    // string cannot be continued on the next line.
                    throw CompileError(escape, "unknown escape in a string");
                }
                Advance();
                continue;
            }
            value += c;
            Advance();
        }
        Advance();
        // Measured with escapes resolved: `\n` in the source counts as one byte.
        if (value.size() > kMostInFile) {
            throw CompileError(where, "the string is longer than 65535 bytes, the most the file "
                                      "holds");
        }
        Add(TokenKind::String, std::move(where), std::move(value));
    }

    // `{...}` after a declaration: its text as written, over as many lines as it takes.
    void DocComment(Position where) {
        Advance();
        std::size_t start = at;
        // The first closing brace ends the comment; braces do not nest. The end is tested by
        // position, not by '\0', so a NUL byte stays part of the text.
        while (Peek() != '}') {
            if (at >= text.size()) {
                throw CompileError(where, "the doc comment is not closed");
            }
            char c = Peek();
            // Stepped before the test below, so that Peek shows the character after `c`. In CR LF
            // the CR only adds a column and the LF starts the line, which counts one line and not
            // two.
            ++at;
            if (c == '\n' || (c == '\r' && Peek() != '\n')) {
                NewLine();
            } else {
                ++column;
            }
        }
        std::string inside = text.substr(start, at - start);
        Advance();
        if (inside.size() > kMostInFile) {
            throw CompileError(where, "the doc comment is longer than 65535 bytes, the most the "
                                      "file holds");
        }
        Add(TokenKind::DocComment, std::move(where), std::move(inside));
    }

    // A backslash that only blanks follow on its line joins the next line to this one; the
    // line end it stands before makes no token.
    bool Continuation() {
        // Looks ahead without moving `at`: when the answer is false, Run still stands on the
        // backslash and reports it as an unexpected character.
        std::size_t after = at + 1;
        while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) {
            ++after;
        }
        // Reaching the end of the text counts as a continuation. Anything else but blanks does
        // not, not even a `;` comment.
        if (after < text.size() && text[after] != '\n' && text[after] != '\r') {
            return false;
        }
        at = after;
        if (at < text.size()) {
            bool crlf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
            at += crlf ? 2u : 1u;
        }
        NewLine();
        return true;
    }

    // Returns false with nothing consumed when no operator starts here, so that Run can still name
    // the character.
    bool Operator(Position where) {
        char c = Peek();
        char next = Peek(1);
        auto two = [&](TokenKind kind, const char* written) {
            Advance();
            Advance();
            Add(kind, where, written);
            return true;
        };
        auto one = [&](TokenKind kind) {
            Advance();
            Add(kind, where, std::string(1, c));
            return true;
        };
        // The two-character operators are tried first; otherwise `==` would come out as two
        // assignments. A single `&` or `|` matches nothing here or in the switch.
        if (c == '=' && next == '=') {
            return two(TokenKind::Equal, "==");
        }
        if (c == '!' && next == '=') {
            return two(TokenKind::NotEqual, "!=");
        }
        if (c == '<' && next == '=') {
            return two(TokenKind::LessEqual, "<=");
        }
        if (c == '>' && next == '=') {
            return two(TokenKind::GreaterEqual, ">=");
        }
        if (c == '&' && next == '&') {
            return two(TokenKind::And, "&&");
        }
        if (c == '|' && next == '|') {
            return two(TokenKind::Or, "||");
        }
        switch (c) {
        case '(':
            return one(TokenKind::LeftParen);
        case ')':
            return one(TokenKind::RightParen);
        case '[':
            return one(TokenKind::LeftBracket);
        case ']':
            return one(TokenKind::RightBracket);
        case ',':
            return one(TokenKind::Comma);
        case '.':
            return one(TokenKind::Dot);
        case '=':
            return one(TokenKind::Assign);
        case '<':
            return one(TokenKind::Less);
        case '>':
            return one(TokenKind::Greater);
        case '+':
            return one(TokenKind::Plus);
        case '-':
            return one(TokenKind::Minus);
        case '*':
            return one(TokenKind::Star);
        case '/':
            return one(TokenKind::Slash);
        case '%':
            return one(TokenKind::Percent);
        case '!':
            return one(TokenKind::Not);
        default:
            return false;
        }
    }

    // Each turn of the loop either moves `at` forward or throws, so it ends.
    void Run() {
        while (at < text.size()) {
            char c = Peek();
            Position where = Here();
            // A CR before LF is a line end's first half: skipped as blank; a lone CR ends a line
            // as the game's compiler reads it.
            if (c == ' ' || c == '\t' || (c == '\r' && Peek(1) == '\n')) {
                Advance();
            } else if (c == '\n' || c == '\r') {
                LineEnd(where);
                ++at;
                NewLine();
            } else if (c == ';') {
                // Stops before the line end, which then makes its token as usual; a backslash
                // inside the comment joins nothing.
                while (at < text.size() && Peek() != '\n' && Peek() != '\r') {
                    Advance();
                }
            } else if (IsNameStart(c)) {
                std::size_t start = at;
                while (IsNameStart(Peek()) || IsDigit(Peek())) {
                    Advance();
                }
                if (at - start > kMostInFile) {
                    throw CompileError(where, "the name is longer than 65535 bytes, the most the "
                                              "file holds");
                }
                Add(TokenKind::Name, where, text.substr(start, at - start));
            } else if (IsDigit(c) || (c == '-' && IsDigit(Peek(1)))) {
                // Tested before Operator, so `a-1` gives the name and the integer -1 with no Minus
                // between them, while `a - 1` gives three tokens.
                Number(where, c == '-');
            } else if (c == '"') {
                String(where);
            } else if (c == '{') {
                DocComment(where);
            } else if (c == '\\' && Continuation()) {
                continue;
            } else if (!Operator(where)) {
                std::string shown = (c >= 0x21 && c <= 0x7E) ? std::string(1, c) : "\\x?";
                if (shown == "\\x?") {
                    static const char digits[] = "0123456789ABCDEF";
                    // Unsigned, because a plain char may be negative and would index outside the
                    // digits. Byte 0xE9 gives 14 and 9, shown as \xE9.
                    auto byte = static_cast<unsigned char>(c);
                    shown = std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
                }
                throw CompileError(where, "unexpected character '" + shown + "'");
            }
        }
        // A last line without a line end still gets its token before End. Empty text gives End
        // alone.
        Position where = Here();
        LineEnd(where);
        Add(TokenKind::End, where, "");
    }
};

} // namespace

// TokenStream relies on the End token: its Peek repeats the last token past the end, which needs a
// list that is not empty.
std::vector<Token> Scan(const std::string& file, const std::string& text) {
    // Filled by position, so the values must follow the order in which Scanner declares its
    // members.
    Scanner scanner{file, text, 0, 1, 1, {}};
    scanner.Run();
    // A member of a local is not moved by a plain return; without the move the whole list would be
    // copied.
    return std::move(scanner.tokens);
}

// Strings and doc comments are named by kind, since their text may be long or span lines.
std::string Describe(const Token& token) {
    switch (token.kind) {
    case TokenKind::LineEnd:
        return "the end of the line";
    case TokenKind::End:
        return "the end of the file";
    case TokenKind::String:
        return "a string";
    case TokenKind::DocComment:
        return "a doc comment";
    default:
        return "'" + token.text + "'";
    }
}

} // namespace companion::compiler
