// What the compiler's tests share: a source compiled in memory and read back as its listing, the
// listing's block of one function, the compiler program run as the build runs it, and sources made
// long by repetition.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "companion/compiler/error.h"
#include "companion/compiler/parser.h"
#include "companion/compiler/pex_writer.h"
#include "companion/readers/pex.h"
#include "tests/companion/listing_block.h"

namespace companion_test {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A compiled file's bytes read back; false and a failure naming the damage when they do not read.
inline bool ReadBack(const std::vector<unsigned char>& bytes, companion::pex::Script& script) {
    companion::pex::Damage damage;
    if (!companion::pex::Read(bytes.data(), bytes.size(), script, damage)) {
        ADD_FAILURE() << "the compiled file does not read back: " << damage.what << " at "
                      << damage.offset;
        return false;
    }
    return true;
}

// The listing of a source compiled in memory with these import folders; "" and a failure when it
// does not compile or its file does not read back.
inline std::string CompiledListing(const std::string& fileName, const std::string& source,
                                   const std::vector<std::string>& folders) {
    companion::compiler::Program program;
    try {
        program = companion::compiler::Compile(fileName, source, folders);
    } catch (const companion::compiler::CompileError& error) {
        ADD_FAILURE() << error.Text();
        return "";
    }
    companion::pex::Script script;
    if (!ReadBack(companion::compiler::WritePex(program), script)) {
        return "";
    }
    return companion::pex::Listing(script);
}

struct ListingCase {
    const char* what; // "(this compiler's own temporaries)" when the game's compiler may number
                      // them otherwise
    const char* file;
    std::string source;
    std::string expected; // a block of the listing; its first line finds it
};

// Each case's source compiled with these import folders: its listing holds the expected block.
inline void ExpectListings(const std::vector<ListingCase>& cases,
                           const std::vector<std::string>& folders) {
    for (const ListingCase& row : cases) {
        SCOPED_TRACE(row.what);
        std::string listing = CompiledListing(row.file, row.source, folders);
        std::string first = row.expected.substr(0, row.expected.find('\n'));
        EXPECT_EQ(Block(listing, first), row.expected) << listing;
    }
}

// Runs the compiler as the build runs it, in `folder`, with its standard error in a file.
struct Outcome {
    int exit = -1;
    std::string errors;
};

inline Outcome Scriptc(const std::filesystem::path& folder, const std::string& arguments) {
    std::filesystem::path errors = folder / "stderr.txt";
    std::string command = "cd '" + folder.string() + "' && '" NORVALE_SCRIPTC "' " + arguments +
                          " 2>'" + errors.string() + "'";
    int status = std::system(command.c_str());
    Outcome run;
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = ReadText(errors);
    std::filesystem::remove(errors);
    return run;
}

struct BadCase {
    const char* name; // the class, and the file <name>.psc
    std::string source;
    std::string message;                                          // the whole of standard error
    std::vector<std::pair<std::string, std::string>> beside = {}; // other files of the folder
};

// What compiling and writing a source with these import folders gives: "" when it makes a file,
// else the error's text.
inline std::string CompileErrorOf(const std::string& file, const std::string& source,
                                  const std::vector<std::string>& folders) {
    try {
        companion::compiler::WritePex(companion::compiler::Compile(file, source, folders));
    } catch (const companion::compiler::CompileError& error) {
        return error.Text();
    }
    return "";
}

inline std::string Repeat(const std::string& part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

// Numbered lines: `before` + k + `after` for k = 0 .. count-1.
inline std::string Numbered(const std::string& before, const std::string& after,
                            std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += before + std::to_string(i) + after;
    }
    return out;
}

} // namespace companion_test
