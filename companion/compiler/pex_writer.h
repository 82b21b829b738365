// The compiled script file's writer: a Program in, the bytes of its .pex out. Its own code:
// the readers of the format are written apart from it, so that the two cannot share a mistake.
#pragma once

#include <vector>

#include "companion/compiler/program.h"

namespace companion::compiler {

// The file, always the same bytes for the same program: the compile time is 0 (the start of
// 1970), the user and machine names are "norvale" and "norvale-build", and the debug info (one
// source line per instruction, time 0) is written for every function. A limit of the file that
// the program passes (more than 65535 names, a debug line past 65535) throws a CompileError at
// the source position of the entry that passes it.
std::vector<unsigned char> WritePex(const Program& program);

} // namespace companion::compiler
