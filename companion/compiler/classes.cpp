// The known classes: the game's table, the declarations of a source read without its bodies,
// and the search of the import folders for a class a script names.
#include "companion/compiler/classes.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace companion::compiler {

// Gathers what a script can call and answers lookups by name, without letter case. ClassInfo keeps
// a class's signatures and an index over them, and static tables hold the built-in classes and
// events. ClassLibrary::Find goes from the compiled class to the built-in table to the import
// folders and keeps what it reads, so a class pointer it returns lasts as long as the library.
// FindInChain repeats that search for a class and then for its parents, until one declares the
// function.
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
    }
    return "None";
}

// None is left out of the candidates, so a source cannot write it as a type. On failure the output
// keeps its old value.
bool ParseType(const std::string& name, Type& type) {
    static const Type types[] = {Type::Int, Type::Float, Type::Bool, Type::String};
    for (Type candidate : types) {
        if (SameName(name, TypeName(candidate))) {
            type = candidate;
            return true;
        }
    }
    return false;
}

// The pointer leads into the functions vector, so a later Add to the same class may leave it
// dangling.
const Signature* ClassInfo::Find(const std::string& function) const {
    auto found = byName_.find(LowerCase(function));
    return found == byName_.end() ? nullptr : &functions[found->second];
}

bool ClassInfo::Add(Signature signature) {
    // The index is the size before the push: the first function gets 0. With GetState present,
    // adding getstate finds the key taken and changes nothing.
    if (!byName_.emplace(LowerCase(signature.name), functions.size()).second) {
        return false;
    }
    functions.push_back(std::move(signature));
    return true;
}

namespace {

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

const std::vector<ClassInfo>& GameClasses() {
    // Built on the first call and kept for the whole run, since BuiltInClass hands out pointers
    // into it.
    static const std::vector<ClassInfo> classes = [] {
        ClassInfo form;
        form.name = "Form";
        form.Add(Function("RegisterForSleep", Type::None, {}, false, true));
        ClassInfo quest;
        quest.name = "Quest";
        // This link is how a script extending Quest reaches RegisterForSleep, which Form declares.
        quest.parent = "Form";
        ClassInfo utility;
        utility.name = "Utility";
        utility.Add(Function("GetCurrentGameTime", Type::Float, {}, true, true));
        ClassInfo debug;
        debug.name = "Debug";
        debug.Add(Function("Notification", Type::None, {{Type::String, "asNotificationText", {}}},
                           true, true));
        return std::vector<ClassInfo>{form, quest, utility, debug};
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

// Beyond the name, ParseHeader compares just the parameter types with this table, so a script may
// name the parameters as it likes.
const Signature* KnownEvent(const std::string& name) {
    static const std::vector<Signature> events = {
        Event("OnInit", {}),
        Event("OnSleepStart",
              {{Type::Float, "afSleepStartTime", {}}, {Type::Float, "afDesiredSleepEndTime", {}}}),
        Event("OnSleepStop", {{Type::Bool, "abInterrupted", {}}}),
        Event("OnBeginState", {}),
        Event("OnEndState", {}),
    };
    for (const Signature& event : events) {
        if (SameName(event.name, name)) {
            return &event;
        }
    }
    return nullptr;
}

ClassLibrary::ClassLibrary(ClassInfo compiled, std::vector<std::string> folders)
    : compiled_(std::move(compiled)), folders_(std::move(folders)) {}

namespace {

// The file <folder>/<name>.psc, its name matched without letter case as the game's are.
std::string FindSource(const std::string& folder, const std::string& name) {
    // With an error code instead of an exception, a folder that is absent or cannot be opened
    // counts as holding no match, and the search moves on.
    std::error_code error;
    std::string wanted = name + ".psc";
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
    // The set sorts the paths, so the choice does not hang on the order the folder is listed in:
    // with FOO.psc and Foo.psc present and foo asked for, FOO.psc is taken.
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
    if (SameName(name, compiled_.name)) {
        return &compiled_;
    }
    // The table comes before the folders, so a Debug.psc in an import folder is not read.
    if (const ClassInfo* known = BuiltInClass(name)) {
        return known;
    }
    auto found = imported_.find(LowerCase(name));
    if (found != imported_.end()) {
        return found->second.get();
    }
    for (const std::string& folder : folders_) {
        std::string path = FindSource(folder, name);
        if (path.empty()) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A failed open shows in this stream. An empty file passes here and fails in
        // ReadDeclarations, which wants a Scriptname line.
        if (!in) {
            throw CompileError(Position{path, 1, 1}, "cannot read the file");
        }
        auto info = std::make_unique<ClassInfo>(ReadDeclarations(Scan(path, text.str())));
        if (!SameName(info->name, name)) {
            throw CompileError(info->at,
                               "the file holds the class " + info->name + ", not " + name);
        }
        // Taken before the move. The map owns the class through a pointer, so its address holds
        // while the map grows.
        const ClassInfo* result = info.get();
        imported_[LowerCase(name)] = std::move(info);
        return result;
    }
    return nullptr;
}

const Signature* ClassLibrary::FindInChain(const std::string& className,
                                           const std::string& function, const Position& usedAt,
                                           std::string& declaringClass) {
    // Stops a loop of parents: with A extending B and B extending A, the third step meets A again
    // and throws.
    std::set<std::string> seen;
    std::string current = className;
    while (!current.empty()) {
        if (!seen.insert(LowerCase(current)).second) {
            throw CompileError(usedAt, "the class " + current + " extends itself");
        }
        const ClassInfo* info = Find(current);
        if (info == nullptr) {
            throw CompileError(usedAt, "unknown class '" + current + "'");
        }
        // The nearest declaration wins, so a class's own function hides its parent's. The
        // declaring class is written on success alone.
        if (const Signature* signature = info->Find(function)) {
            declaringClass = info->name;
            return signature;
        }
        current = info->parent;
    }
    return nullptr;
}

} // namespace companion::compiler
