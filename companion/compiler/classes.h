// The classes a script can call into: the game's few known ones from a table of their own, the
// compiled class itself, and classes read from .psc files of the import folders (their
// declarations only).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "companion/compiler/error.h"
#include "companion/compiler/program.h"
#include "companion/compiler/scanner.h"
#include "companion/text/text.h"

namespace companion::compiler {

// The language compares names without letter case, as the game does.
using companion::text::LowerCase;
using companion::text::SameName;

struct Parameter {
    Type type = Type::None;
    std::string name;
    Position at;
};

struct Signature {
    std::string name;
    Type result = Type::None;
    std::vector<Parameter> parameters;
    bool global = false;
    bool native = false;
    bool event = false;
    Position at;
};

struct ClassInfo {
    std::string name;
    std::string parent; // "" for none
    std::vector<Signature> functions;
    Position at;       // of its name in its Scriptname line
    Position parentAt; // of its parent's name

    const Signature* Find(const std::string& function) const;
    // Adds the function; false, and nothing added, when the class has one of that name.
    bool Add(Signature signature);

  private:
    std::unordered_map<std::string, std::size_t> byName_; // lower-case name: index in functions
};

// A type by its name in any letter case; false for a name that is not a value type.
bool ParseType(const std::string& name, Type& type);

// The game's known classes (Form, Quest, Utility, Debug), null for any other name.
const ClassInfo* BuiltInClass(const std::string& name);
// The game's events a script may handle (OnInit, OnSleepStart, OnSleepStop), null for others.
const Signature* KnownEvent(const std::string& name);

// Reads the Scriptname line and every function's and event's header of a source, skipping
// their bodies: the signatures of a class, for the class itself and for an imported one.
ClassInfo ReadDeclarations(const std::vector<Token>& tokens);

// Finds classes by name: the compiled one, the built-in table, then <dir>/<Name>.psc in the
// import folders in order, each read once.
class ClassLibrary {
  public:
    ClassLibrary(ClassInfo compiled, std::vector<std::string> folders);
    // The class, or null when no folder holds it; an imported file's own errors throw.
    const ClassInfo* Find(const std::string& name);
    // The function of a class or of its parents, with the class that declares it.
    // Null when no class of the chain has it; a parent that cannot be found throws at usedAt.
    const Signature* FindInChain(const std::string& className, const std::string& function,
                                 const Position& usedAt, std::string& declaringClass);
    const ClassInfo& Compiled() const { return compiled_; }

  private:
    ClassInfo compiled_;
    std::vector<std::string> folders_;
    std::map<std::string, std::unique_ptr<ClassInfo>> imported_; // by lower-case name
};

} // namespace companion::compiler
