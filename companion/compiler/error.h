// Where in which source a compile error is, and the error itself: the compiler stops at the
// first one and prints it as file:line:column: message.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace companion::compiler {

struct Position {
    std::string file; // as the command line or the import search named it
    int line = 1;
    int column = 1;
};

struct CompileError : std::runtime_error {
    Position at;
    CompileError(Position where, const std::string& message)
        : std::runtime_error(message), at(std::move(where)) {}
    // "file:line:column: message"
    std::string Text() const {
        return at.file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
               what();
    }
};

} // namespace companion::compiler
