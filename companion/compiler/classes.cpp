// The known classes: the game's table, the declarations of a source read without its bodies,
// and the search of the import folders for a class a script names.
#include "companion/compiler/classes.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace companion::compiler {

// Resolves class names to their declarations and searches a class and its parents for a function
// or property. ClassLibrary::Find tries the compiled class, the built-in table and the classes
// already imported, then scans a source from the folders and keeps what ReadDeclarations gives.
// WalkChain calls Find for one class after another, following parent names, and both chain
// searches run on it; CheckOverrides uses the function search to compare the compiled class with
// its parents. The pointers handed out point into storage of the library or the static table, so
// callers do not own them.
const char* TypeName(Type type) {
    switch (type) {
    case Type::None:
        return "None";
    case Type::Int:
        return "Int";
    case Type::Float:
        return "Float";
    case Type::Bool:
        return "Bool";
    case Type::String:
        return "String";
    case Type::IntArray:
        return "Int[]";
    case Type::FloatArray:
        return "Float[]";
    case Type::BoolArray:
        return "Bool[]";
    case Type::StringArray:
        return "String[]";
    }
    return "None";
}

// Rests on ElementOf, so a new array type needs its case there to count as one: Int[] gives Int
// and is an array, Int gives None and is not.
bool IsArray(Type type) {
    return ElementOf(type) != Type::None;
}

Type ElementOf(Type type) {
    switch (type) {
    case Type::IntArray:
        return Type::Int;
    case Type::FloatArray:
        return Type::Float;
    case Type::BoolArray:
        return Type::Bool;
    case Type::StringArray:
        return Type::String;
    default:
        return Type::None;
    }
}

// The inverse of ElementOf. None means that no array of the type exists, which holds for the array
// types too: there are no arrays of arrays.
Type ArrayOf(Type element) {
    switch (element) {
    case Type::Int:
        return Type::IntArray;
    case Type::Float:
        return Type::FloatArray;
    case Type::Bool:
        return Type::BoolArray;
    case Type::String:
        return Type::StringArray;
    default:
        return Type::None;
    }
}

// Matches against TypeName's spellings, so "int[]" gives IntArray. None is left out of the table
// and is refused like an unknown name; `type` is then unchanged.
bool ParseType(const std::string& name, Type& type) {
    static const Type types[] = {Type::Int,       Type::Float,      Type::Bool,
                                 Type::String,    Type::IntArray,   Type::FloatArray,
                                 Type::BoolArray, Type::StringArray};
    for (Type candidate : types) {
        if (SameName(name, TypeName(candidate))) {
            type = candidate;
            return true;
        }
    }
    return false;
}

// Looks in this class alone, not its parents. The map holds indexes, not pointers, so a copied
// ClassInfo still finds its own functions; the pointer returned here can dangle after the next
// Add, which may move the vector.
const Signature* ClassInfo::Find(const std::string& function) const {
    auto found = byName_.find(LowerCase(function));
    return found == byName_.end() ? nullptr : &functions[found->second];
}

bool ClassInfo::Add(Signature signature) {
    // The index is the size before the push, the slot the function is about to fill: a third
    // function gets 2. A function pushed into the vector without this entry would not be found.
    if (!byName_.emplace(LowerCase(signature.name), functions.size()).second) {
        return false;
    }
    functions.push_back(std::move(signature));
    return true;
}

const PropertyInfo* ClassInfo::FindProperty(const std::string& property) const {
    auto found = byProperty_.find(LowerCase(property));
    return found == byProperty_.end() ? nullptr : &properties[found->second];
}

// Works as Add does, but with a map of its own, so a property and a function may share a name.
bool ClassInfo::AddProperty(PropertyInfo property) {
    if (!byProperty_.emplace(LowerCase(property.name), properties.size()).second) {
        return false;
    }
    properties.push_back(std::move(property));
    return true;
}

namespace {

Parameter Param(Type type, std::string name) {
    Parameter parameter;
    parameter.type = type;
    parameter.name = std::move(name);
    return parameter;
}

Signature Function(std::string name, Type result, std::vector<Parameter> parameters, bool global,
                   bool native) {
    Signature signature;
    signature.name = std::move(name);
    signature.result = result;
    signature.parameters = std::move(parameters);
    signature.global = global;
    signature.native = native;
    return signature;
}

Signature Event(std::string name, std::vector<Parameter> parameters) {
    Signature signature =
        Function(std::move(name), Type::None, std::move(parameters), false, false);
    signature.event = true;
    return signature;
}

// Built once, at the first call, and unchanged after, so a pointer to an entry stays good until
// the program ends.
const std::vector<ClassInfo>& GameClasses() {
    static const std::vector<ClassInfo> classes = [] {
        // The events a script of theirs overrides must keep their parameter types.
        ClassInfo form;
        form.name = "Form";
        form.Add(Function("RegisterForSleep", Type::None, {}, false, true));
        form.Add(Event("OnInit", {}));
        form.Add(Event("OnSleepStart", {Param(Type::Float, "afSleepStartTime"),
                                        Param(Type::Float, "afDesiredSleepEndTime")}));
        form.Add(Event("OnSleepStop", {Param(Type::Bool, "abInterrupted")}));
        ClassInfo quest;
        quest.name = "Quest";
        // Parents are linked by name and looked up during the walk: OnSleepStop, asked of Quest,
        // is found in Form.
        quest.parent = "Form";
        ClassInfo alias;
        alias.name = "Alias";
        // Alias has no parent here, so it needs an OnInit of its own; ReferenceAlias gets it from
        // Alias, not from Form.
        alias.Add(Event("OnInit", {}));
        ClassInfo referenceAlias;
        referenceAlias.name = "ReferenceAlias";
        referenceAlias.parent = "Alias";
        referenceAlias.Add(Event("OnPlayerLoadGame", {}));
        ClassInfo utility;
        utility.name = "Utility";
        utility.Add(Function("GetCurrentGameTime", Type::Float, {}, true, true));
        ClassInfo debug;
        debug.name = "Debug";
        debug.Add(Function("Notification", Type::None, {Param(Type::String, "asNotificationText")},
                           true, true));
        return std::vector<ClassInfo>{form, quest, alias, referenceAlias, utility, debug};
    }();
    return classes;
}

} // namespace

const ClassInfo* BuiltInClass(const std::string& name) {
    for (const ClassInfo& info : GameClasses()) {
        if (SameName(info.name, name)) {
            return &info;
        }
    }
    return nullptr;
}

ClassLibrary::ClassLibrary(ClassInfo compiled, std::vector<std::string> folders)
    : compiled_(std::move(compiled)), folders_(std::move(folders)) {}

namespace {

// The file <folder>/<name>.psc, its name matched without letter case as the game's are.
std::string FindSource(const std::string& folder, const std::string& name) {
    std::error_code error;
    std::string wanted = name + ".psc";
    // With an error code a missing or unreadable folder does not throw here; it counts as one
    // without the class, and the search goes on to the next.
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return "";
    }
    // The exact name first, so that a folder with two spellings of one name is read alike on
    // every machine.
    std::string exact = (std::filesystem::path(folder) / (name + ".psc")).string();
    if (std::filesystem::is_regular_file(exact, error)) {
        return exact;
    }
    // The set sorts the paths, so the choice does not hang on the order the directory lists them
    // in: of base.psc and BASE.psc, wanted as Base, BASE.psc is taken.
    std::set<std::string> matches;
    for (const auto& entry : entries) {
        if (SameName(entry.path().filename().string(), wanted) && entry.is_regular_file(error)) {
            matches.insert(entry.path().string());
        }
    }
    return matches.empty() ? "" : *matches.begin();
}

} // namespace

const ClassInfo* ClassLibrary::Find(const std::string& name) {
    // Comes first, so the compiled class is neither looked for in the folders nor hidden by a
    // built-in of the same name.
    if (SameName(name, compiled_.name)) {
        return &compiled_;
    }
    if (const ClassInfo* known = BuiltInClass(name)) {
        return known;
    }
    auto found = imported_.find(LowerCase(name));
    if (found != imported_.end()) {
        return found->second.get();
    }
    // The first folder that has the file decides: if it cannot be read or holds another class,
    // that throws, and later folders are not tried.
    for (const std::string& folder : folders_) {
        std::string path = FindSource(folder, name);
        if (path.empty()) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Catches a file that did not open. An empty one passes: inserting no characters sets the
        // fail bit of `text`, not of `in`.
        if (!in) {
            throw CompileError(Position{path, 1, 1}, "cannot read the file");
        }
        auto info = std::make_unique<ClassInfo>(ReadDeclarations(Scan(path, text.str())));
        if (!SameName(info->name, name)) {
            throw CompileError(info->at,
                               "the file holds the class " + info->name + ", not " + name);
        }
        // Taken before the move, which leaves `info` null. The map owns the class through a
        // pointer, so later imports do not move it.
        const ClassInfo* result = info.get();
        imported_[LowerCase(name)] = std::move(info);
        return result;
    }
    return nullptr;
}

// Stops at the first class that `visit` accepts, so parents beyond it are neither loaded nor
// checked. Errors of the chain are placed at the use, even when an imported class names the
// missing parent.
template <typename Visit>
const ClassInfo* ClassLibrary::WalkChain(const std::string& className, const Position& usedAt,
                                         Visit visit) {
    std::set<std::string> seen;
    std::string current = className;
    while (!current.empty()) {
        // Tested in lower case before the lookup, or a cycle would never end: with A extends B and
        // B extends a, the third step finds "a" already seen and throws.
        if (!seen.insert(LowerCase(current)).second) {
            throw CompileError(usedAt, "the class " + current + " extends itself");
        }
        const ClassInfo* info = Find(current);
        if (info == nullptr) {
            throw CompileError(usedAt, "unknown class '" + current + "'");
        }
        if (visit(*info)) {
            return info;
        }
        current = info->parent;
    }
    return nullptr;
}

// The nearest declaration wins, so an override hides its parent's. `declaringClass` is written
// only when something is found, in the spelling of the class's own declaration.
const Signature* ClassLibrary::FindInChain(const std::string& className,
                                           const std::string& function, const Position& usedAt,
                                           std::string& declaringClass) {
    const Signature* found = nullptr;
    const ClassInfo* owner = WalkChain(className, usedAt, [&](const ClassInfo& info) {
        found = info.Find(function);
        return found != nullptr;
    });
    if (owner != nullptr) {
        declaringClass = owner->name;
    }
    return found;
}

const PropertyInfo* ClassLibrary::FindPropertyInChain(const std::string& className,
                                                      const std::string& property,
                                                      const Position& usedAt,
                                                      std::string& declaringClass) {
    const PropertyInfo* found = nullptr;
    const ClassInfo* owner = WalkChain(className, usedAt, [&](const ClassInfo& info) {
        found = info.FindProperty(property);
        return found != nullptr;
    });
    if (owner != nullptr) {
        declaringClass = owner->name;
    }
    return found;
}

void ClassLibrary::CheckOverrides() {
    if (compiled_.parent.empty()) {
        return;
    }
    for (const Signature& own : compiled_.functions) {
        // Every class has the state functions; the compiler writes them alike in each.
        if (SameName(own.name, "GetState") || SameName(own.name, "GotoState")) {
            continue;
        }
        std::string parent;
        // Starts at the parent, since a search from the class itself would find `own` again. Only
        // the nearest parent that declares the name is compared.
        const Signature* inherited =
            FindInChain(compiled_.parent, own.name, compiled_.parentAt, parent);
        if (inherited == nullptr) {
            continue;
        }
        // The counts are compared first and `same` guards the loop, so the inherited list is not
        // read past its end. Only types count: parameter names and defaults may differ, but
        // OnSleepStop with an Int in place of its Bool is refused.
        bool same = own.parameters.size() == inherited->parameters.size();
        for (std::size_t i = 0; same && i < own.parameters.size(); ++i) {
            same = own.parameters[i].type == inherited->parameters[i].type;
        }
        std::string where = " of function " + LowerCase(own.name) +
                            " in the empty state on script " + LowerCase(compiled_.name) +
                            " do not match the parent script " + LowerCase(parent);
        if (!same) {
            throw CompileError(own.at, "the parameter types" + where);
        }
        if (own.result != inherited->result) {
            throw CompileError(own.at, "the return type" + where);
        }
    }
}

} // namespace companion::compiler
