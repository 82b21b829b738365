// A compiled script's listing cut to the block of one function or part, so that a test holds
// that block whole: an instruction too many or too few shows.
#pragma once

#include <sstream>
#include <string>

namespace companion_test {

inline std::size_t Indent(const std::string& line) {
    return line.find_first_not_of(' ');
}

// The listing's block that starts with `first`: that line and every line below it indented
// deeper, so that an instruction too many or too few shows.
inline std::string Block(const std::string& listing, const std::string& first) {
    std::istringstream lines(listing);
    std::string line, out;
    bool inside = false;
    std::size_t depth = 0;
    while (std::getline(lines, line)) {
        if (inside && Indent(line) <= depth) {
            break;
        }
        if (!inside && line == first) {
            inside = true;
            depth = Indent(line);
        }
        if (inside) {
            out += line + "\n";
        }
    }
    return out;
}

} // namespace companion_test
