// The players' co-save inspector as the tests run it: the built norvale_inspect.exe, started as a
// player starts it from a command prompt, and the lines it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale_test {

struct Inspection {
    unsigned long exitCode = 0;
    std::vector<std::string> lines; // collapsed
    std::string output;
};

// Runs of blanks made one space, none at the ends: the report's column widths are not what the
// tests hold the inspector to, its words and numbers are.
std::string Collapsed(const std::string& line);

// norvale_inspect.exe, from beside this program, with `args`, working in `directory`.
Inspection Inspect(const std::string& directory, const std::vector<std::string>& args);

// `expected` appear among `lines` in this order, each a whole line; the first one missing is
// named.
::testing::AssertionResult SaysInOrder(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected);

} // namespace norvale_test
