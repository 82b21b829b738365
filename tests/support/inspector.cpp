// Running the built inspector and reading what it prints.
#include "support/inspector.h"

#include "substitute/host/substitute.h"
#include "support/child.h"

#include <cctype>

namespace norvale_test {

// Runs the inspector program as a child process, captures its output in a file and turns that into
// lines with their spacing evened out. Tests can then look for expected lines in order without
// depending on column widths.
std::string Collapsed(const std::string& line) {
    std::string out;
    for (const char c : line) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            // A run of whitespace leaves one space, and none at the start: "  a \t b " gives "a b
            // " here, and the trim below drops the last space.
            out += ' ';
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

Inspection Inspect(const std::string& directory, const std::vector<std::string>& args) {
    static int runs = 0;
    // The counter gives each run in this process its own file, so a later run does not overwrite
    // earlier output.
    const std::string outputFile = directory + "\\inspect-" + std::to_string(++runs) + ".out";
    Inspection result;
    ChildProcess program;
    std::string why;
    if (!program.StartProgram(substitute::BesideThisProgram("norvale_inspect.exe"), args, directory,
                              outputFile, &why)) {
        ADD_FAILURE() << why;
        return result;
    }
    if (!program.Wait(60000)) {
        // End waits for the process, so the code and partial output can still be read below.
        program.End(1);
        ADD_FAILURE() << "norvale_inspect did not end within a minute";
    }
    result.exitCode = program.ExitCode();
    result.output = program.Output();
    for (const std::string& line : substitute::SplitLogLines(result.output)) {
        result.lines.push_back(Collapsed(line));
    }
    return result;
}

::testing::AssertionResult SaysInOrder(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected) {
    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at] != want) {
            ++at;
        }
        if (at == lines.size()) {
            return ::testing::AssertionFailure() << "no line \"" << want << "\" (in this order)";
        }
        // Steps past the match, so a line expected twice must occur twice; other lines may stand
        // between.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

} // namespace norvale_test
