// norvale_scriptc: compiles one script source (.psc) into a compiled script (.pex).
//
//     norvale_scriptc [--import <dir>]... --output <file.pex> <source.psc>
//
// The language it takes is the part the mod's scripts use: `Scriptname X [extends Y] [Hidden]`;
// `;` comments to the line's end, a line continued by a `\` at its end, hex Ints, `{...}` doc
// comments after a declaration's line; script variables of Int, Float, Bool and String and
// arrays of them with a literal initial value of their own type; properties (`Auto`,
// `AutoReadOnly` with a value, full ones with Get and Set); `[Type] Function Name(Type a, Type
// b = literal, ...) [Global] [Native]` ... `EndFunction` and `Event Name(...)` ... `EndEvent`
// of any name, one a parent declares held to its types; locals `Type name [= value]`, known in
// their block; assignment; `+ - * / %` (`+` also joins a String with a value of any type),
// unary `-` and `!` (one at a time), `As Int|Float|Bool|String`, parentheses; `== != < <= > >=`,
// `&&` and `||`; `If/ElseIf/Else/EndIf`; `While/EndWhile` (its condition, of any type as an
// If's, tested at each round); `Return [value]`; `new T[n]`, `a[i]`, `a.Length`, `a.Find(v)`,
// `a.RFind(v)`; calls of a member of self, the class's own or a parent's (`F()`, `Self.F()`),
// and of a global of another class (`Class.F()`), every default left out written at the call,
// an Int given where a Float is wanted converted at run time after every argument is computed.
// A minus right before a digit is the number's sign. Names and keywords are compared without
// letter case. Declarations come from the compiled source itself, a small table
// of the game's classes (Form's RegisterForSleep and events, Quest, Alias, ReferenceAlias,
// Utility's GetCurrentGameTime, Debug's Notification), and <dir>/<Class>.psc of the source's own
// folder and then of each --import folder in order, of which nothing is compiled into the file.
// Anything else is an error: one line `file:line:column: message` on standard error, exit 1,
// and no file at the output path (a stale one is removed, so a failed build cannot ship it).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/compiler/classes.h"
#include "companion/compiler/parser.h"
#include "companion/compiler/pex_writer.h"

namespace {

int Usage() {
    std::cerr << "usage: norvale_scriptc [--import <dir>]... --output <file.pex> <source.psc>\n";
    return 1;
}

bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace companion::compiler;
    std::vector<std::string> folders;
    std::string output;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if ((argument == "--import" || argument == "--output") && i + 1 < argc) {
            (argument == "--import" ? folders.emplace_back() : output) = argv[++i];
        } else if (argument.rfind("--", 0) == 0 || !source.empty()) {
            return Usage();
        } else {
            source = argument;
        }
    }
    if (output.empty() || source.empty()) {
        return Usage();
    }
    std::error_code ignored;
    std::filesystem::remove(output, ignored);

    std::string ownFolder = std::filesystem::path(source).parent_path().string();
    folders.insert(folders.begin(), ownFolder.empty() ? "." : ownFolder);
    try {
        std::error_code kind;
        if (std::filesystem::is_directory(source, kind)) {
            // A folder opens as a stream of no bytes on some systems: not an empty script.
            throw CompileError(Position{source, 1, 1}, "cannot read the file");
        }
        std::ifstream in(source, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            throw CompileError(Position{source, 1, 1}, "cannot read the file");
        }
        Program program = Compile(source, text.str(), folders);
        std::string stem = std::filesystem::path(output).stem().string();
        if (!SameName(stem, program.name) || std::filesystem::path(output).extension() != ".pex") {
            throw CompileError(Position{source, program.nameLine, program.nameColumn},
                               "the script " + program.name + " must be written to " +
                                   program.name + ".pex: the game finds it by that name");
        }
        if (!WriteWhole(output, WritePex(program))) {
            std::cerr << output << ": cannot write the file\n";
            return 1;
        }
    } catch (const CompileError& error) {
        std::cerr << error.Text() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << source << ":1:1: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
