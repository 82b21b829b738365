// The parser: reads a source's statements, checks every name and type, and emits each
// function's instructions as it goes, laid out as the game's own compiler lays them out.
#pragma once

#include <string>
#include <vector>

#include "companion/compiler/program.h"

namespace companion::compiler {

// Compiles one source; `file` is its path as the command line gave it (messages name it),
// `folders` the import folders in search order. Throws CompileError at the first error.
Program Compile(const std::string& file, const std::string& text,
                const std::vector<std::string>& folders);

} // namespace companion::compiler
