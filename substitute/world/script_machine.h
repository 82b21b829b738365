// The substitute game's script machine: runs the instructions of compiled scripts, one switch over
// opcodes; what a script calls beyond its own classes (the game's natives, the plugin's) is the
// game world's to answer.
#pragma once

#include "companion/readers/pex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace substitute::script {

struct Instance;

// What a variable, a parameter, a local or an operand holds.
struct Value {
    enum class Kind { None, Int, Float, Bool, String, Object, Array };
    Kind kind = Kind::None;
    std::int32_t i = 0;
    float f = 0.0f;
    bool b = false;
    std::string s;
    Instance* object = nullptr;
    // An array: its elements, shared by every value that holds it (an array is a reference, as
    // the game's are), and their type ("Int", "Float", "Bool", "String").
    std::shared_ptr<std::vector<Value>> elements;
    std::string elementType;

    static Value Int(std::int32_t v);
    static Value Float(float v);
    static Value Bool(bool v);
    static Value String(std::string v);
    static Value Object(Instance* v);
    // A new array of `size` elements of `elementType`, each at that type's default.
    static Value Array(const std::string& elementType, std::size_t size);
};

// A value as the transcript shows it: 3, 0.3333333, true, "text", none, [NorvaleSleep]; a text
// quoted and a class's name shown as the listings show them, so that no value splits a line; an
// array as its elements, String[] ["a", "b"].
std::string Show(const Value& v);
// A call's arguments as the transcript shows them, each as Show shows it: (3, "text").
std::string ShowArgs(const std::vector<Value>& args);

// One class: its compiled script, read from its file.
struct Class {
    std::string name; // as the file's object names it
    companion::pex::Script script;
};

// A script's instance: the object its events run on.
struct Instance {
    const Class* cls = nullptr;
    std::string form;  // the form it is attached to ("NorvaleQuest"), for the transcript
    std::string state; // the current state; "" is the empty state
    // By lowercase name: the value and its declared type.
    std::map<std::string, std::pair<Value, std::string>> variables;
};

struct Game;

// An instance of `cls` with every variable at its initial value: its own, and, with `game`, those
// of every parent class the game holds (a parent's auto property keeps its value in one).
std::unique_ptr<Instance> MakeInstance(const Class& cls, const std::string& form,
                                       const Game* game = nullptr);

// `v` converted to a value of `type` (Int, Float, Bool, String; an object type keeps an object,
// an array type an array of its element type; an array is true when it has an element),
// as the cast instruction converts it. To String: an Int's decimal digits ("-3"), a Float with six
// decimals ("28.500000"), "True" or "False"; from String: the decimal number the text begins
// with, 0 when it begins with none. None gives the type's default (0, 0.0, False, ""), so that
// a script reading the none result of an unbound native goes on.
Value Cast(const Value& v, const std::string& type);

// The value a variable of `type` holds before anything is assigned to it.
Value DefaultOf(const std::string& type);

// What the machine asks of the game around it.
struct Game {
    // A class by name (any letter case), from the game's scripts; null when there is none.
    std::function<const Class*(const std::string& name)> findClass;
    // A call that no compiled code answers: a function declared native (`declared` and its class
    // `owner` given), or one that no class file holds (both null), on `self` (null for a global
    // call). Returns the call's result.
    std::function<Value(const std::string& className, const std::string& function,
                        const companion::pex::Function* declared, const Class* owner,
                        Instance* self, const std::vector<Value>& args)>
        native;
    // A property of `self` that no class file of its class or its parents holds (a parent of
    // another mod's, which the world gives): read into `read` when `written` is null, else
    // written. False when the world has no such property either. May be left empty.
    std::function<bool(Instance* self, const std::string& property, const Value* written,
                       Value& read)>
        property;
    // A line of the game's script log.
    std::function<void(const std::string& line)> log;
};

// Runs `function` of `cls` on `self` (null for a global function) with `args`. False when the
// call stopped, after a line of the script log says where (script, function, instruction) and
// why; the result is then none. A call stops after a million steps, an instruction being one
// and every 64 bytes of text it copies another: a loop that never ends, or one that copies long
// texts, stops the call instead of the game.
bool Run(const Game& game, const Class& cls, Instance* self, const std::string& function,
         const std::vector<Value>& args, Value* result = nullptr);

// Sets the property `property` of `self` as a propset instruction sets it, for a value the game
// gives from outside any script (a game plugin's value, as the instance is made): the variable of
// an auto property of its class or of a parent, a setter's code, or the game's `property` answer
// for a property no class file of the chain holds. Empty when it is set, and otherwise why not
// (no such property, a read-only one, a setter that stopped).
std::string SetProperty(const Game& game, Instance& self, const std::string& property,
                        const Value& value);

// A script's call of the global function `className`.`function` with `args`, made as a
// callstatic instruction makes it: the compiled code of the class's script in the game's
// scripts, or, for a function declared native or a class or function the scripts do not hold,
// the game's answer (bound or unbound as any call of a native). False when the call stopped,
// after a line of the script log says why; the result is then none.
bool RunStatic(const Game& game, const std::string& className, const std::string& function,
               const std::vector<Value>& args, Value* result = nullptr);

// The function `name` of `cls` in `state` or, failing that, the empty state; null if neither
// holds it.
const companion::pex::Function* FindFunction(const Class& cls, const std::string& state,
                                             const std::string& name);

// How far up a class's parents the machine, and the game around it, look: a chain that loops,
// or a long one, stops there.
constexpr int kDeepestParents = 32;

// The parent of `cls` among the game's scripts; null when it has none, when the game holds no
// class of its parent's name, or when the game has no findClass.
const Class* ParentOf(const Game& game, const Class& cls);

// The function `name` of `cls` or of its nearest parent that holds it, each looked in as
// FindFunction looks (`state`, then the empty state), and that class in `owner`; null when no
// class file of the chain holds it.
const companion::pex::Function* FindInherited(const Game& game, const Class& cls,
                                              const std::string& state, const std::string& name,
                                              const Class** owner = nullptr);

} // namespace substitute::script
