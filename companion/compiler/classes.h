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
    // A default is not in the compiled file: a call that leaves the argument out has this
    // literal written in its place.
    bool hasDefault = false;
    Operand defaultValue;
};

struct Signature {
    std::string name;
    Type result = Type::None;
    std::vector<Parameter> parameters;
    bool global = false;
    bool native = false;
    bool event = false;
    std::string doc;  // its doc comment, "" for none
    Position at;      // of its name
    Position keyword; // of its Function or Event
};

// A property as code that uses it needs it: how it is read and written.
struct PropertyInfo {
    enum class Kind { Auto, AutoReadOnly, Full };
    std::string name;
    Type type = Type::None;
    Kind kind = Kind::Auto;
    bool hidden = false;
    bool readable = true; // a full property without Get is not
    bool writable = true; // an AutoReadOnly one, or a full one without Set, is not
    Operand value;        // an Auto one's initial value, an AutoReadOnly one's value
    std::string doc;
    Position at; // of its name

    // The variable an Auto property keeps its value in: ::Name_var.
    std::string Variable() const { return "::" + name + "_var"; }
};

struct ClassInfo {
    std::string name;
    std::string parent; // "" for none
    std::string doc;    // the doc comment after the Scriptname line
    std::vector<Signature> functions;
    std::vector<PropertyInfo> properties;
    Position at;       // of its name in its Scriptname line
    Position parentAt; // of its parent's name

    const Signature* Find(const std::string& function) const;
    // Adds the function; false, and nothing added, when the class has one of that name.
    bool Add(Signature signature);
    const PropertyInfo* FindProperty(const std::string& property) const;
    // Adds the property; false, and nothing added, when the class has one of that name.
    bool AddProperty(PropertyInfo property);

  private:
    std::unordered_map<std::string, std::size_t> byName_;     // lower-case name: index
    std::unordered_map<std::string, std::size_t> byProperty_; // lower-case name: index
};

// A type by its name in any letter case; false for a name that is not a value type.
bool ParseType(const std::string& name, Type& type);

// The game's known classes (Form, Quest, Alias, ReferenceAlias, Utility, Debug) with the
// events their scripts override, null for any other name.
const ClassInfo* BuiltInClass(const std::string& name);

// Reads the Scriptname line, every property and every function's and event's header of a
// source, skipping their bodies: the declarations of a class, for the class itself and for an
// imported one. An event may have any name; one that a parent declares is held to the parent's
// types by ClassLibrary::CheckOverrides.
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
    // The property of a class or of its parents, with the class that declares it; as
    // FindInChain.
    const PropertyInfo* FindPropertyInChain(const std::string& className,
                                            const std::string& property, const Position& usedAt,
                                            std::string& declaringClass);
    // Every function and event of the compiled class that one of its parents declares too must
    // take the parent's parameter types and give its result type; the first that does not
    // throws at its name, as the game's compiler words it.
    void CheckOverrides();
    const ClassInfo& Compiled() const { return compiled_; }

  private:
    // The class `className` and then each of its parents, `visit` called on each until it
    // returns true; that class, or null when none did. A parent that cannot be found, or a
    // class that extends itself, throws at usedAt.
    template <typename Visit>
    const ClassInfo* WalkChain(const std::string& className, const Position& usedAt, Visit visit);

    ClassInfo compiled_;
    std::vector<std::string> folders_;
    std::map<std::string, std::unique_ptr<ClassInfo>> imported_; // by lower-case name
};

} // namespace companion::compiler
