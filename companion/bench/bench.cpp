// norvale_companion_bench: the script compiler's time on sources of 1,000, 10,000 and 100,000
// script variables, locals, native declarations, Auto properties and array element writes, and
// on a script whose parent declares that many functions with defaults, and the compiled-script
// reader's time on a file of 65,535 functions. Each line gives the time and what came of the input:
// the file's size, or the limit it met (a file counts its lists and names in 16 bits, so the
// 100,000 sources stop at the declaration that passes it, after the declarations pass has read them
// all).
//
//     norvale_companion_bench
//
// Growth in proportion to the input is what to look for: ten times the names, about ten times
// the time. Build without NORVALE_COMPANION_TESTS for figures free of the address checks.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "companion/compiler/error.h"
#include "companion/compiler/parser.h"
#include "companion/compiler/pex_writer.h"
#include "companion/compiler/program.h"
#include "companion/readers/pex.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `before` + k + `after` for k = 0 .. count-1.
std::string Numbered(const std::string& before, const std::string& after, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += before;
        out += std::to_string(i);
        out += after;
    }
    return out;
}

void Compile(const char* what, std::size_t count, const std::string& source,
             const std::vector<std::string>& folders = {}) {
    std::string outcome;
    Clock::time_point start = Clock::now();
    try {
        std::vector<unsigned char> bytes = companion::compiler::WritePex(
            companion::compiler::Compile("Bench.psc", source, folders));
        outcome = std::to_string(bytes.size()) + " bytes written";
    } catch (const companion::compiler::CompileError& error) {
        outcome = error.Text();
    }
    double seconds = Seconds(start);
    std::printf("compile %7zu %-18s %8.3f s   %s\n", count, what, seconds, outcome.c_str());
}

// A file of `count` plain functions, each `return none`, written by the compiler's writer from
// a program made here: more names than its string table holds are taken again in turn.
std::vector<unsigned char> ManyFunctions(std::size_t count) {
    companion::compiler::Program program;
    program.path = "bench";
    program.sourceName = "Bench.psc";
    program.name = "Bench";
    for (std::size_t i = 0; i < count; ++i) {
        companion::compiler::FunctionCode function;
        function.name = "F" + std::to_string(i % 65000);
        function.returnType = "None";
        function.code.push_back(companion::compiler::Op{
            companion::pex::Opcode::Return, {companion::compiler::Operand{}}, {}, 1, 1});
        program.functions.push_back(std::move(function));
    }
    return companion::compiler::WritePex(program);
}

void Read(std::size_t count) {
    std::vector<unsigned char> bytes = ManyFunctions(count);
    companion::pex::Script script;
    companion::pex::Damage damage;
    Clock::time_point start = Clock::now();
    bool read = companion::pex::Read(bytes.data(), bytes.size(), script, damage);
    double seconds = Seconds(start);
    std::string outcome =
        read ? std::to_string(bytes.size()) + " bytes read"
             : "damaged at offset " + std::to_string(damage.offset) + ": " + damage.what;
    std::printf("read    %7zu %-18s %8.3f s   %s\n", count, "functions", seconds, outcome.c_str());
}

} // namespace

int main() {
    for (std::size_t count : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000}}) {
        Compile("script variables", count, "Scriptname Bench\n" + Numbered("Int v", "\n", count));
        Compile("locals", count,
                "Scriptname Bench\nFunction F()\n" + Numbered("    Int l", "\n", count) +
                    "EndFunction\n");
        Compile("natives", count,
                "Scriptname Bench\n" + Numbered("Function N", "() Global Native\n", count));
        Compile("auto properties", count,
                "Scriptname Bench\n" + Numbered("Int Property p", " Auto\n", count));
        Compile("array writes", count,
                "Scriptname Bench\nFunction F()\n    Int[] a = new Int[128]\n" +
                    Numbered("    a[", "] = 1\n", count) + "EndFunction\n");
        // The parent's declarations are read from a file, as an import is.
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "norvale-companion-bench";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Base.psc") << "Scriptname Base\n" + Numbered("Int Function F",
                                                                             "(Int a, Int b = 1)\n"
                                                                             "    Return a\n"
                                                                             "EndFunction\n",
                                                                             count);
        Compile("parent's functions", count,
                "Scriptname Bench extends Base\nInt Function G()\n    Return F" +
                    std::to_string(count - 1) + "(2)\nEndFunction\n",
                {folder.string()});
        std::filesystem::remove_all(folder);
    }
    Read(65535);
    return 0;
}
