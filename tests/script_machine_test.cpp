// The substitute game's script machine on small scripts of its own: compiled ones from
// tests/scripts (what the project's compiler emits) and a few built here instruction by
// instruction (what it does not emit, or not with every operand: a jmpt, the unary
// instructions, callparent, casts and strcat of every type, an opcode the machine does not run);
// and the script values it hands a native and reads back from one.
#include "support/fixture.h"

#include "companion/text/text.h"
#include "substitute/world/script_machine.h"
#include "substitute/world/script_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pex = companion::pex;
using substitute::script::Class;
using substitute::script::Instance;
using substitute::script::Value;

// A game of the test's own: classes from the compiled tests' scripts or from the fixtures
// below, MachineHelper.Twice(a, flag) = 2a, plus 100 when flag, and a log kept for the checks.
struct TestGame {
    // Keyed by lower-case name, as findClass looks them up. A test that adds a class of its own
    // has to use such a key, such as "fixture" for Fixture, or the lookup misses it and goes on to
    // a file. The unique_ptr keeps each Class at one address while the map grows, so references
    // taken by the tests stay valid.
    std::map<std::string, std::unique_ptr<Class>> classes;
    // Holds every line since the start or the last clear. Most checks compare the whole vector, so
    // a test that runs several cases on one TestGame and expects log lines clears it before each
    // case.
    std::vector<std::string> log;
    // Filled by the default `native` callback only: a test that installs its own callback, as the
    // compiled menu's test does, has to keep its own list.
    std::vector<std::string> nativeCalls;
    // The callbacks set in the constructor capture `this`, so a TestGame has to stay where it was
    // built: a moved one would still write to the old object's maps and logs.
    substitute::script::Game game;

    TestGame() {
        // Looks in `classes` first, then for a compiled file beside the program. Null means that
        // neither has the class. A miss is not remembered, so the next request for the same name
        // tries the file again.
        game.findClass = [this](const std::string& name) -> const Class* {
            const std::string key = companion::text::LowerCase(name);
            const auto found = classes.find(key);
            if (found != classes.end()) {
                return found->second.get();
            }
            auto cls = std::make_unique<Class>();
            bool opened = false;
            // The file is asked for by the name as given, not by the lower-case key. A request for
            // "machineops" still opens MachineOps.pex because Windows matches file names without
            // regard to case.
            const std::vector<unsigned char> bytes = substitute::ReadWholeFile(
                substitute::BesideThisProgram("test-scripts") + "\\" + name + ".pex", &opened);
            pex::Damage damage;
            // The test of `opened` comes first, so a missing file is not handed to the reader as
            // an empty one. On either failure `cls` is dropped here and the map has gained no
            // entry, so a half-read class cannot be found later.
            if (!opened || !pex::Read(bytes.data(), bytes.size(), cls->script, damage)) {
                return nullptr;
            }
            // The name is the one in the script, not the one asked for: a call to "machinehelper"
            // is therefore recorded as MachineHelper. Taking objects[0] needs a file with at least
            // one object.
            cls->name = cls->script.Text(cls->script.objects[0].name);
            // The map takes ownership first and the pointer is read from the map's entry
            // afterwards; reading it from `cls` after the move would give null.
            return (classes[key] = std::move(cls)).get();
        };
        // Stands in for every function the game itself would run. It first records the call as
        // text, then answers: Twice with two arguments gives a number, and whatever else is asked
        // gives none, which the machine turns into the default of the variable that receives it.
        game.native = [this](const std::string& className, const std::string& function,
                             const pex::Function* declared, const Class*, Instance*,
                             const std::vector<Value>& args) {
            std::string call = className + "." + function + "(";
            for (const Value& a : args) {
                // The text ends in "(" only before the first argument, since a shown String is
                // closed by its quote, so this one test puts ", " between arguments and nowhere
                // else: "Twice(" becomes "Twice(1.5" and then "Twice(1.5, true".
                call += (call.back() == '(' ? "" : ", ") + substitute::script::Show(a);
            }
            // `declared` is null when no class declares the function, as for Nowhere.Nothing. The
            // suffix lets a test check which of the two happened from the same line that shows the
            // arguments.
            nativeCalls.push_back(call + ")" + (declared != nullptr ? " declared" : ""));
            if (function == "Twice" && args.size() == 2) {
                // Reads `f` and `b` without looking at the kinds, so it relies on each argument
                // having its declared type by now. For (1.5, true) this is 3 + 100 = 103; for (4,
                // false) it is 8.
                return Value::Float(2.0f * args[0].f + (args[1].b ? 100.0f : 0.0f));
            }
            return Value{};
        };
        game.log = [this](const std::string& line) { log.push_back(line); };
    }
};

// Gives kind and value together, because Show alone does not tell them apart: a Float 7 is shown
// as "7", just as an Int 7 is. Comparing these texts also gives a readable message when a check
// fails.
std::string Describe(const Value& v) {
    // Indexed by the numeric value of `kind`, so the names have to stand in the order of the
    // enumeration. A kind added there needs its name here at the same place, or the index runs
    // past the table or picks a wrong name.
    static const char* const kKinds[] = {"None",   "Int",    "Float", "Bool",
                                         "String", "Object", "Array"};
    return std::string(kKinds[static_cast<int>(v.kind)]) + " " + substitute::script::Show(v);
}

struct CompiledCase {
    const char* function;
    std::vector<Value> args;
    // Compared through Describe, so the kind has to match as well as the number: an Int 5 where
    // Float 5 is expected fails.
    Value expected;
};

// Each row calls one function of the compiled MachineOps with arguments and compares the result.
// Several rows sit on a boundary: equal operands for the four orderings, a negative dividend, the
// largest Int, and loops that run no round at all.
TEST(ScriptMachine, each_compiled_instruction_gives_its_result) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr) << "no compiled MachineOps.pex beside the test";
    // The smallest Int is written -2147483647 - 1 because 2147483648 does not fit an int literal.
    // The row that expects it shows that an addition past the largest Int wraps round: 2147483647
    // + 1 gives -2147483648. IDiv of -7 by 2 gives -3, not -4, as the division drops the fraction.
    const CompiledCase cases[] = {
        {"IAdd", {Value::Int(2), Value::Int(3)}, Value::Int(5)},
        {"IAdd", {Value::Int(2147483647), Value::Int(1)}, Value::Int(-2147483647 - 1)},
        {"FAdd", {Value::Float(0.5f), Value::Float(0.25f)}, Value::Float(0.75f)},
        {"ISub", {Value::Int(2), Value::Int(5)}, Value::Int(-3)},
        {"FSub", {Value::Float(1.5f), Value::Float(0.25f)}, Value::Float(1.25f)},
        {"IMul", {Value::Int(-4), Value::Int(6)}, Value::Int(-24)},
        {"FMul", {Value::Float(1.5f), Value::Float(4.0f)}, Value::Float(6.0f)},
        {"IDiv", {Value::Int(7), Value::Int(2)}, Value::Int(3)},
        {"IDiv", {Value::Int(-7), Value::Int(2)}, Value::Int(-3)},
        {"FDiv", {Value::Float(1.0f), Value::Float(4.0f)}, Value::Float(0.25f)},
        {"Widen", {Value::Int(2)}, Value::Float(2.5f)},
        {"Equal", {Value::Int(3), Value::Int(3)}, Value::Bool(true)},
        {"Equal", {Value::Int(3), Value::Int(4)}, Value::Bool(false)},
        {"Less", {Value::Float(1.5f), Value::Float(2.5f)}, Value::Bool(true)},
        {"Less", {Value::Float(2.5f), Value::Float(2.5f)}, Value::Bool(false)},
        {"LessOrEqual", {Value::Int(2), Value::Int(2)}, Value::Bool(true)},
        {"LessOrEqual", {Value::Int(3), Value::Int(2)}, Value::Bool(false)},
        {"Greater", {Value::Int(2), Value::Int(3)}, Value::Bool(false)},
        {"Greater", {Value::Int(4), Value::Int(3)}, Value::Bool(true)},
        {"GreaterOrEqual", {Value::Int(3), Value::Int(3)}, Value::Bool(true)},
        {"GreaterOrEqual", {Value::Int(2), Value::Int(3)}, Value::Bool(false)},
        // Jumps forward: the first branch, the second and the last.
        {"Sign", {Value::Int(5)}, Value::Int(1)},
        {"Sign", {Value::Int(-5)}, Value::Int(-1)},
        {"Sign", {Value::Int(0)}, Value::Int(0)},
        // Jumps back: While loops, run no round, one, or many; 1 + 2 + ... + 10 = 55.
        {"SumTo", {Value::Int(10)}, Value::Int(55)},
        {"SumTo", {Value::Int(1)}, Value::Int(1)},
        {"SumTo", {Value::Int(0)}, Value::Int(0)},
        // 5, 2, 1, 0; -8, -4, -2, -1, 0 (a division rounds toward 0); 31 bits.
        {"Halvings", {Value::Int(5)}, Value::Int(3)},
        {"Halvings", {Value::Int(-8)}, Value::Int(4)},
        {"Halvings", {Value::Int(0)}, Value::Int(0)},
        {"Halvings", {Value::Int(2147483647)}, Value::Int(31)},
        // (1,1) (2,2) (3,1) (3,3) (4,2) (4,4).
        {"EvenPairs", {Value::Int(4)}, Value::Int(6)},
        {"EvenPairs", {Value::Int(1)}, Value::Int(1)},
        {"EvenPairs", {Value::Int(0)}, Value::Int(0)},
        // A local and an object variable at its initial value (1.5).
        {"Scaled", {Value::Float(2.0f)}, Value::Float(3.0f)},
        // Half(4) = 2 on self, Twice(4, true) = 108 in the game: 110.
        {"CallBoth", {Value::Float(4.0f), Value::Bool(true)}, Value::Float(110.0f)},
        {"CallBoth", {Value::Float(4.0f), Value::Bool(false)}, Value::Float(10.0f)},
    };
    for (const CompiledCase& c : cases) {
        std::string call = std::string(c.function) + "(";
        for (const Value& a : c.args) {
            call += (call.back() == '(' ? "" : ", ") + substitute::script::Show(a);
        }
        SCOPED_TRACE(call + ")");
        // A new instance for each row puts the object's variables back at their initial values, so
        // no row depends on what an earlier one wrote.
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
        Value result;
        // The streamed message is evaluated only when the check fails, and it tests for an empty
        // log first, since back() on an empty vector is undefined.
        EXPECT_TRUE(substitute::script::Run(t.game, *ops, self.get(), c.function, c.args, &result))
            << (t.log.empty() ? "" : t.log.back());
        EXPECT_EQ(Describe(result), Describe(c.expected));
    }
    // Checked once for all rows, as nothing clears the log between them. It asks more than that
    // Run returned true: the machine also logs errors after which a call goes on, such as a read
    // past the end of an array, and those would show only here.
    EXPECT_EQ(t.log, std::vector<std::string>{});
}

// A compiled While whose condition stays true: its round is five instructions (cmp_ge, jmpf,
// iadd, assign, jmp), so a million steps run 200,000 whole rounds and the step past them is the
// condition's first instruction, where the call stops; what the rounds wrote stays written.
TEST(ScriptMachine, a_compiled_loop_that_does_not_end_stops_at_the_step_limit) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr) << "no compiled MachineOps.pex beside the test";
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    // Starts at a value the call could not leave by chance: if a stopped call did not touch the
    // result, the check below would see Int 99 instead of none.
    Value result = Value::Int(99);
    EXPECT_FALSE(substitute::script::Run(t.game, *ops, self.get(), "Spin", {}, &result));
    EXPECT_EQ(Describe(result), "None none");
    EXPECT_EQ(t.log, std::vector<std::string>{
                         "error: MachineOps.Spin, instruction 0 (cmp_ge, 0x13): more than 1000000 "
                         "steps run (an instruction is one, and so is every 64 bytes of text it "
                         "copies): a loop that does not end; the call stops"});
    // The instance keeps its variables under lower-case names, each with its value as the first
    // member of a pair. The instance outlives the stopped call, which is what makes the count
    // readable after the failure.
    const auto rounds = self->variables.find("rounds");
    ASSERT_NE(rounds, self->variables.end());
    EXPECT_EQ(Describe(rounds->second.first), "Int 200000");
}

// Follows one compiled function that calls both a function of its own object and a function of
// another class that the game answers, and checks the arguments that reached the game as well as
// the sum that came back.
TEST(ScriptMachine, a_call_of_another_class_gets_its_arguments_and_gives_back_its_result) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    Value result;
    ASSERT_TRUE(substitute::script::Run(t.game, *ops, self.get(), "CallBoth",
                                        {Value::Float(1.5f), Value::Bool(true)}, &result));
    // Half(1.5) = 0.75 on self and Twice(1.5, true) = 3 + 100 = 103 from the game add up to
    // 103.75.
    EXPECT_EQ(Describe(result), "Float 103.75");
    // One line only: Half is compiled code that the machine runs itself, so it does not reach the
    // `native` callback. The suffix shows that the machine found Twice's declaration in
    // MachineHelper.
    EXPECT_EQ(t.nativeCalls, std::vector<std::string>{"MachineHelper.Twice(1.5, true) declared"});
}

TEST(ScriptMachine, an_argument_is_cast_after_every_argument_of_the_call_is_computed) {
    TestGame t;
    const Class* order = t.game.findClass("MachineOrder");
    ASSERT_NE(order, nullptr) << "no compiled MachineOrder.pex beside the test";
    // v starts at 1 and the later argument adds 10 to it: the call sees 11.
    const std::pair<const char*, const char*> cases[] = {{"CallMember", "Float 11"},
                                                         {"CallNative", "Float 122"}};
    // CallNative expects 122 = 2 x 11 + 100, the helper's answer to 11 with its flag set. Had the
    // first argument been cast, and so copied, before the second was computed, the calls would
    // have seen 1 and given 1 and 102.
    for (const auto& [function, expected] : cases) {
        SCOPED_TRACE(function);
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*order, "a form");
        Value result;
        EXPECT_TRUE(substitute::script::Run(t.game, *order, self.get(), function, {}, &result))
            << (t.log.empty() ? "" : t.log.back());
        EXPECT_EQ(Describe(result), expected);
    }
}

// Object variables belong to the instance, not to the class or to one call. The expected results
// fit a count that starts at 3: 3 + 2 = 5, then 5 + 4 = 9 on the same instance, while a second
// instance gives 3 + 1 = 4.
TEST(ScriptMachine, an_object_variable_keeps_what_each_call_wrote) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    const std::unique_ptr<Instance> other = substitute::script::MakeInstance(*ops, "a form");
    Value result;
    ASSERT_TRUE(
        substitute::script::Run(t.game, *ops, self.get(), "Count", {Value::Int(2)}, &result));
    EXPECT_EQ(Describe(result), "Int 5");
    ASSERT_TRUE(
        substitute::script::Run(t.game, *ops, self.get(), "Count", {Value::Int(4)}, &result));
    EXPECT_EQ(Describe(result), "Int 9");
    ASSERT_TRUE(
        substitute::script::Run(t.game, *ops, other.get(), "Count", {Value::Int(1)}, &result));
    EXPECT_EQ(Describe(result), "Int 4") << "another instance has a count of its own";
}

// A call made as a script's callstatic makes it, with no script of the caller's: how the game
// calls a class's global function on another's behalf.
TEST(ScriptMachine, a_static_call_runs_compiled_code_or_asks_the_game_as_a_callstatic_does) {
    TestGame t;
    Value result;
    // No class and no instance of a caller are passed, only names. The lower-case class name also
    // shows that a static call looks the class up without regard to letter case.
    ASSERT_TRUE(substitute::script::RunStatic(t.game, "machinehelper", "Twice",
                                              {Value::Float(1.5f), Value::Bool(true)}, &result));
    EXPECT_EQ(Describe(result), "Float 103");
    // A class that cannot be found does not fail the call: the game is still asked, with a null
    // declaration, and its answer, none, is the result. That is why this returns true and leaves a
    // line without the suffix in `nativeCalls`.
    ASSERT_TRUE(
        substitute::script::RunStatic(t.game, "Nowhere", "Nothing", {Value::Int(1)}, &result));
    EXPECT_EQ(Describe(result), "None none");
    EXPECT_EQ(t.nativeCalls, (std::vector<std::string>{"MachineHelper.Twice(1.5, true) declared",
                                                       "Nowhere.Nothing(1)"}));
    result = Value::Int(99);
    // IAdd exists but needs an object, and a static call has none to give it. The call is refused
    // before the first instruction, so the log line names the function without an instruction
    // number, and the 99 is replaced by none.
    EXPECT_FALSE(substitute::script::RunStatic(t.game, "MachineOps", "IAdd",
                                               {Value::Int(1), Value::Int(2)}, &result));
    EXPECT_EQ(Describe(result), "None none");
    EXPECT_EQ(t.log, std::vector<std::string>{"error: MachineOps.IAdd: MachineOps.IAdd is not a "
                                              "global function; the call stops"});
}

// Both lookups are covered: the class by "machineops" and the function by "iADD". Scripts may
// write a name in a case other than the one it was declared in, so the machine must not compare
// names exactly.
TEST(ScriptMachine, names_are_found_in_any_letter_case) {
    TestGame t;
    const Class* ops = t.game.findClass("machineops");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    Value result;
    ASSERT_TRUE(substitute::script::Run(t.game, *ops, self.get(), "iADD",
                                        {Value::Int(20), Value::Int(22)}, &result));
    EXPECT_EQ(Describe(result), "Int 42");
}

// An integer division by zero would be undefined behaviour in the machine's own C++, so the
// divisor has to be checked before dividing. The check ends the call with a false return and a
// none result, and the log gives the function, the instruction's index and its opcode.
TEST(ScriptMachine, a_division_by_zero_stops_the_call_and_names_where) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    Value result = Value::Int(99);
    EXPECT_FALSE(substitute::script::Run(t.game, *ops, self.get(), "IDiv",
                                         {Value::Int(1), Value::Int(0)}, &result));
    EXPECT_EQ(Describe(result), "None none");
    EXPECT_EQ(t.log, std::vector<std::string>{"error: MachineOps.IDiv, instruction 0 (idiv, 0x07): "
                                              "division by zero; the call stops"});
}

// ---- scripts built here, instruction by instruction

class Builder {
  public:
    // Index 0 of the string table is made the empty text before anything else. The parent of a
    // class without one and the name of the only state are both "", so they come out as index 0,
    // the value a name field has when nothing sets it.
    explicit Builder(const std::string& name, const std::string& parent = "") {
        script_.strings.push_back("");
        object_.name = Name(name);
        object_.parent = Name(parent);
        // The one state, with the empty name, holds every function. Function and Native add to
        // states[0], so it has to exist before either is called.
        object_.states.push_back(pex::State{Name(""), {}});
    }
    // Returns the index of a text, adding it on first use, so equal texts share one entry. The
    // comparison is exact: "count" and "Count" get two entries, which lets a test use a name in
    // another letter case. Indexes are 16 bits wide, so a script must stay below 65,536 different
    // texts.
    std::uint16_t Name(const std::string& text) {
        for (std::size_t k = 0; k < script_.strings.size(); ++k) {
            if (script_.strings[k] == text) {
                return static_cast<std::uint16_t>(k);
            }
        }
        script_.strings.push_back(text);
        return static_cast<std::uint16_t>(script_.strings.size() - 1);
    }
    // A name that the machine resolves when the instruction runs: a variable, a function, a
    // property, a class or `self`. An unknown name is therefore no error while building; it stops
    // the call when the instruction is reached, as the function Unknown shows.
    pex::Operand Id(const std::string& name) {
        pex::Operand v;
        v.type = pex::OperandType::Identifier;
        v.index = Name(name);
        return v;
    }
    // Static, like Float and None, because the number is stored in the operand itself. Id and Text
    // need a builder, since they hold an index into that builder's string table and mean nothing
    // in another script.
    static pex::Operand Int(std::int32_t n) {
        pex::Operand v;
        v.type = pex::OperandType::Integer;
        v.integer = n;
        return v;
    }
    static pex::Operand Float(float f) {
        pex::Operand v;
        v.type = pex::OperandType::Float;
        v.real = f;
        return v;
    }
    // Shares the string table with Id; only the operand's type separates the text "r" from the
    // variable r. Swapping the two helpers gives an instruction that builds without complaint but
    // reads a variable where a literal was meant.
    pex::Operand Text(const std::string& text) {
        pex::Operand v;
        v.type = pex::OperandType::String;
        v.index = Name(text);
        return v;
    }
    // A default operand stands for none. It serves as an assigned value and as the initial value
    // of variables that start out empty.
    static pex::Operand None() { return pex::Operand{}; }
    // A variable of the object, at its initial value.
    void Variable(const std::string& name, const std::string& type, pex::Operand initial) {
        object_.variables.push_back(pex::Variable{Name(name), Name(type), 0, initial});
    }
    // An auto property (flags 0x07) kept in `variable`, which the object must have.
    void AutoProperty(const std::string& name, const std::string& type,
                      const std::string& variable) {
        pex::Property p;
        p.name = Name(name);
        p.type = Name(type);
        p.flags = 0x07;
        // Stored by name only; nothing here checks that the variable exists. Give the object that
        // variable with Variable, under exactly the same text.
        p.variable = Name(variable);
        object_.properties.push_back(p);
    }
    // A property with a getter's code and, when `setter` is given, a setter's taking `value`.
    void FullProperty(const std::string& name, const std::string& type,
                      std::vector<pex::Instruction> getter,
                      std::vector<std::pair<std::string, std::string>> getterLocals,
                      std::vector<pex::Instruction> setter = {}) {
        pex::Property p;
        p.name = Name(name);
        p.type = Name(type);
        // 0x01 marks a property that can be read, 0x02 one that can be written. Without setter
        // code only the first is set, and a write then stops the call with the read-only error, as
        // SetLimit shows.
        p.flags = setter.empty() ? 0x01 : 0x03;
        p.hasGetter = true;
        p.getter.name = p.name;
        p.getter.returnType = Name(type);
        for (const auto& [n, t] : getterLocals) {
            // Only the getter is given locals. A setter built here can work with its parameter and
            // the object's variables, which is enough for one that assigns.
            p.getter.locals.push_back(pex::NameType{Name(n), Name(t)});
        }
        p.getter.code = std::move(getter);
        if (!setter.empty()) {
            p.hasSetter = true;
            p.setter.name = p.name;
            p.setter.returnType = Name("None");
            // The setter's code has to call its parameter "value", since that is the name it is
            // declared under here. Its type is the property's own.
            p.setter.parameters.push_back(pex::NameType{Name("value"), Name(type)});
            p.setter.code = std::move(setter);
        }
        object_.properties.push_back(p);
    }
    // Operands are the fixed part of an instruction, arguments the list of varying length that
    // only the three call opcodes (0x17, 0x18, 0x19) use here. Nothing checks the number or kind
    // of operands against the opcode, so each instruction has to be written with the operands its
    // opcode takes.
    static pex::Instruction Op(std::uint8_t opcode, std::vector<pex::Operand> operands,
                               std::vector<pex::Operand> arguments = {}) {
        pex::Instruction in;
        in.opcode = opcode;
        in.operands = std::move(operands);
        in.arguments = std::move(arguments);
        return in;
    }
    void Function(const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& params,
                  const std::vector<std::pair<std::string, std::string>>& locals,
                  std::vector<pex::Instruction> code) {
        pex::Function f;
        f.name = Name(name);
        // Every function is declared to return Int, whatever it returns. The cases rely on the
        // machine handing back the returned value as it is: Concat gives a String and FNeg a Float
        // through this same declaration.
        f.returnType = Name("Int");
        for (const auto& [n, type] : params) {
            f.parameters.push_back(pex::NameType{Name(n), Name(type)});
        }
        for (const auto& [n, type] : locals) {
            f.locals.push_back(pex::NameType{Name(n), Name(type)});
        }
        f.code = std::move(code);
        // Parameters and locals are looked up by name when the code runs, so the code has to use
        // names listed in `params` or `locals`, or those of the object's variables.
        object_.states[0].functions.push_back(std::move(f));
    }
    // A member function bound by the game (flags 0x02: no locals, no code).
    void Native(const std::string& name, const std::string& result,
                const std::vector<std::pair<std::string, std::string>>& params) {
        pex::Function f;
        f.name = Name(name);
        f.returnType = Name(result);
        // With this flag the machine asks the game's `native` callback instead of running code,
        // and passes it this declaration, so that the callback sees a declared function and its
        // arguments arrive in the types given here.
        f.flags = 0x02;
        for (const auto& [n, type] : params) {
            f.parameters.push_back(pex::NameType{Name(n), Name(type)});
        }
        object_.states[0].functions.push_back(std::move(f));
    }
    // Copies what has been added so far into a new class. Call it once and last: additions made
    // afterwards do not reach the class, and a second call would put the object into the script
    // twice.
    std::unique_ptr<Class> Done() {
        auto cls = std::make_unique<Class>();
        script_.objects.push_back(object_);
        cls->script = script_;
        cls->name = script_.Text(object_.name);
        return cls;
    }

  private:
    pex::Script script_;
    // Kept apart from the script until Done, since functions, variables and properties are added
    // to it one by one.
    pex::Object object_;
};

struct BuiltCase {
    const char* function;
    std::vector<Value> args;
    Value expected;
    // In the first table that uses this type every log line also ends the call. In the tables for
    // arrays and properties some lines report an error after which the call goes on, so those look
    // for "the call stops" in the text to tell which it was.
    const char* log; // the script log's one line, or "" for none
};

TEST(ScriptMachine, instructions_the_compiler_does_not_emit_run_as_the_format_gives_them) {
    // A jump's operand counts from the jump itself: in Sum, jmpf at 2 with 4 leads to 6 and jmp at
    // 5 with -4 leads back to 1. Inserting an instruction between a jump and its target means
    // changing the number. For n = 4 the total grows 4, 7, 9, 10 before the test at 1 fails.
    Builder b("Fixture");
    using B = Builder;
    // A jump back: the sum of n, n-1, ..., 1.
    b.Function("Sum", {{"n", "Int"}}, {{"total", "Int"}, {"more", "Bool"}},
               {B::Op(0x0D, {b.Id("total"), B::Int(0)}),                // 0 assign
                B::Op(0x12, {b.Id("more"), b.Id("n"), B::Int(0)}),      // 1 cmp_gt
                B::Op(0x16, {b.Id("more"), B::Int(4)}),                 // 2 jmpf to 6
                B::Op(0x01, {b.Id("total"), b.Id("total"), b.Id("n")}), // 3 iadd
                B::Op(0x03, {b.Id("n"), b.Id("n"), B::Int(1)}),         // 4 isub
                B::Op(0x14, {B::Int(-4)}),                              // 5 jmp back to 1
                B::Op(0x1A, {b.Id("total")})});                         // 6 return
    // The remainder takes the sign of the dividend: 7 by 3 leaves 1, and -7 by 3 leaves -1,
    // because -7 = -2 x 3 - 1.
    b.Function("Mod", {{"a", "Int"}, {"b", "Int"}}, {{"r", "Int"}},
               {B::Op(0x09, {b.Id("r"), b.Id("a"), b.Id("b")}), B::Op(0x1A, {b.Id("r")})});
    b.Function("Not", {{"a", "Bool"}}, {{"r", "Bool"}},
               {B::Op(0x0A, {b.Id("r"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
    b.Function("Neg", {{"a", "Int"}}, {{"r", "Int"}},
               {B::Op(0x0B, {b.Id("r"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
    b.Function("FNeg", {{"a", "Float"}}, {{"r", "Float"}},
               {B::Op(0x0C, {b.Id("r"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
    b.Function("ToInt", {{"a", "Float"}}, {{"r", "Int"}},
               {B::Op(0x0E, {b.Id("r"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
    // jmpt over the first return; a nop on the way.
    b.Function("IfTrue", {{"a", "Bool"}}, {},
               {B::Op(0x00, {}), B::Op(0x15, {b.Id("a"), B::Int(2)}), B::Op(0x1A, {B::Int(1)}),
                B::Op(0x1A, {B::Int(2)})});
    b.Function("Concat", {{"a", "String"}}, {{"r", "String"}},
               {B::Op(0x1B, {b.Id("r"), b.Id("a"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
    // One instruction that jumps 5 ahead. The machine has to check the target before it moves
    // there, or it would read past the end of the code.
    b.Function("Away", {}, {}, {B::Op(0x14, {B::Int(5)})});
    // An offset of 0 jumps to the jump itself, the shortest loop there is. Only the step limit can
    // end it.
    b.Function("Forever", {}, {}, {B::Op(0x14, {B::Int(0)})});
    // `nothing` is neither a local nor a parameter nor a variable of the object, so the return has
    // no value to read and the call stops.
    b.Function("Unknown", {}, {}, {B::Op(0x1A, {b.Id("nothing")})});
    // GotoState and GetState as the compiler writes them: ::State is the current state.
    // A stop deep in a function, and one in a function that another called: the line names
    // the instruction that stopped, in the function that ran it.
    b.Function("Late", {}, {{"r", "String"}},
               {B::Op(0x00, {}), B::Op(0x0D, {b.Id("r"), b.Id("r")}),
                B::Op(0x1E, {b.Id("r"), B::Int(2)})});
    // The call is the second instruction here, yet the expected line names Late and its
    // instruction 2. The failure has to end the caller too, and only one line may be logged for
    // both.
    b.Function("CallsLate", {}, {{"r", "String"}},
               {B::Op(0x00, {}), B::Op(0x17, {b.Id("Late"), b.Id("self"), b.Id("r")})});
    // callstatic of a function that is not global.
    b.Function("CallsSumStatic", {}, {{"r", "Int"}},
               {B::Op(0x19, {b.Id("Fixture"), b.Id("Sum"), b.Id("r")}, {B::Int(2)})});
    // The assignment to ::State has to change the instance's state, and the return reads it back:
    // Move("Asleep") gives "Asleep".
    b.Function("Move", {{"to", "String"}}, {},
               {B::Op(0x0D, {b.Id("::State"), b.Id("to")}), B::Op(0x1A, {b.Id("::State")})});

    TestGame t;
    // Placed in the map by hand under the lower-case name, so that the callstatic to Fixture finds
    // this class without looking for a file.
    t.classes["fixture"] = b.Done();
    const Class& fixture = *t.classes["fixture"];
    const BuiltCase cases[] = {
        {"Sum", {Value::Int(4)}, Value::Int(10), ""},
        {"Sum", {Value::Int(0)}, Value::Int(0), ""},
        {"Mod", {Value::Int(7), Value::Int(3)}, Value::Int(1), ""},
        {"Mod", {Value::Int(-7), Value::Int(3)}, Value::Int(-1), ""},
        {"Not", {Value::Bool(true)}, Value::Bool(false), ""},
        {"Not", {Value::Bool(false)}, Value::Bool(true), ""},
        {"Neg", {Value::Int(5)}, Value::Int(-5), ""},
        {"FNeg", {Value::Float(1.5f)}, Value::Float(-1.5f), ""},
        {"ToInt", {Value::Float(2.75f)}, Value::Int(2), ""},
        {"ToInt", {Value::Float(-2.75f)}, Value::Int(-2), ""},
        {"IfTrue", {Value::Bool(true)}, Value::Int(2), ""},
        {"IfTrue", {Value::Bool(false)}, Value::Int(1), ""},
        {"Move", {Value::String("Asleep")}, Value::String("Asleep"), ""},
        {"Concat", {Value::String("ab")}, Value::String("abab"), ""},
        {"Away",
         {},
         Value{},
         "error: Fixture.Away, instruction 0 (jmp, 0x14): a jump to instruction 5, outside the 1 "
         "instructions; the call stops"},
        {"Forever",
         {},
         Value{},
         "error: Fixture.Forever, instruction 0 (jmp, 0x14): more than 1000000 steps run (an "
         "instruction is one, and so is every 64 bytes of text it copies): a loop that does not "
         "end; the call stops"},
        {"Unknown",
         {},
         Value{},
         "error: Fixture.Unknown, instruction 0 (return, 0x1A): no variable nothing; the call "
         "stops"},
        {"Late",
         {},
         Value{},
         "error: Fixture.Late, instruction 2 (array_create, 0x1E): array_create into r, whose "
         "type String is no array's; the call stops"},
        {"CallsLate",
         {},
         Value{},
         "error: Fixture.Late, instruction 2 (array_create, 0x1E): array_create into r, whose "
         "type String is no array's; the call stops"},
        {"CallsSumStatic",
         {},
         Value{},
         "error: Fixture.CallsSumStatic, instruction 0 (callstatic, 0x19): Fixture.Sum is not a "
         "global function; the call stops"},
        {"Mod",
         {Value::Int(1)},
         Value{},
         "error: Fixture.Mod: Mod takes 2 argument(s), given 1; the call stops"},
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.function);
        // All the cases share one TestGame, and the check below compares the whole log, so a line
        // left by the case before would fail this one.
        t.log.clear();
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(fixture, "a form");
        Value result;
        const bool ran =
            substitute::script::Run(t.game, fixture, self.get(), c.function, c.args, &result);
        // Holds because every line in this table is that of a stopped call. A case whose error
        // lets the call go on would need the other test, which searches the text for "the call
        // stops".
        EXPECT_EQ(ran, std::string(c.log).empty());
        EXPECT_EQ(Describe(result), Describe(c.expected));
        EXPECT_EQ(t.log, std::string(c.log).empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.log});
    }
}

TEST(ScriptMachine, callparent_runs_the_parent_classes_function_on_the_same_instance) {
    using B = Builder;
    // Both classes have a function Who. The child's calls the parent's with callparent and adds 1,
    // so the result shows that the parent's code ran and that control came back: 4 x 10 = 40, then
    // 40 + 1 = 41.
    Builder parent("Elder");
    parent.Function(
        "Who", {{"a", "Int"}}, {{"r", "Int"}},
        {B::Op(0x05, {parent.Id("r"), parent.Id("a"), B::Int(10)}), B::Op(0x1A, {parent.Id("r")})});
    Builder child("Younger", "Elder");
    // callparent takes the function's name and the variable for the result, but no object: it runs
    // on the caller's own instance. If the name were looked up in Younger again, Who would call
    // itself without end.
    child.Function("Who", {{"a", "Int"}}, {{"r", "Int"}},
                   {B::Op(0x18, {child.Id("Who"), child.Id("r")}, {child.Id("a")}),
                    B::Op(0x01, {child.Id("r"), child.Id("r"), B::Int(1)}),
                    B::Op(0x1A, {child.Id("r")})});
    TestGame t;
    // The parent has to be in the map as well, because the machine finds it by the name Elder that
    // the child carries.
    t.classes["elder"] = parent.Done();
    t.classes["younger"] = child.Done();
    const Class& younger = *t.classes["younger"];
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(younger, "a form");
    Value result;
    ASSERT_TRUE(
        substitute::script::Run(t.game, younger, self.get(), "Who", {Value::Int(4)}, &result))
        << (t.log.empty() ? "" : t.log.back());
    EXPECT_EQ(Describe(result), "Int 41");
}

// ---- arrays and properties

TEST(ScriptMachine, arrays_are_made_read_written_measured_and_searched_as_the_format_gives) {
    using B = Builder;
    Builder b("Lists");
    // [1, 2, 1] searched for v from `start`, forwards and backwards.
    const auto oneTwoOne = [&] {
        // Builds the four instructions anew at each call, because both callers append their own
        // search to the list. Every function made from it needs an array local named `a`.
        return std::vector<pex::Instruction>{
            B::Op(0x1E, {b.Id("a"), B::Int(3)}),             // array_create a 3
            B::Op(0x21, {b.Id("a"), B::Int(0), B::Int(1)}),  // a[0] = 1
            B::Op(0x21, {b.Id("a"), B::Int(1), B::Int(2)}),  // a[1] = 2
            B::Op(0x21, {b.Id("a"), B::Int(2), B::Int(1)})}; // a[2] = 1
    };
    std::vector<pex::Instruction> find = oneTwoOne();
    // Operands in order: the array, the variable for the index, the value sought, the start. The
    // search takes in the start itself: looking for 1 from index 1 passes over a[1] = 2 and finds
    // a[2], so the result is 2, and nothing found gives -1.
    find.push_back(B::Op(0x22, {b.Id("a"), b.Id("r"), b.Id("v"), b.Id("start")}));
    find.push_back(B::Op(0x1A, {b.Id("r")}));
    b.Function("Find", {{"v", "Int"}, {"start", "Int"}}, {{"a", "Int[]"}, {"r", "Int"}}, find);
    std::vector<pex::Instruction> rfind = oneTwoOne();
    // Searches from the start towards index 0. A start of -1 means the last element, so 1 is found
    // at 2; from 1 the search passes a[1] and ends at 0; from 0 it sees only a[0] = 1 and does not
    // find 2.
    rfind.push_back(B::Op(0x23, {b.Id("a"), b.Id("r"), b.Id("v"), b.Id("start")}));
    rfind.push_back(B::Op(0x1A, {b.Id("r")}));
    b.Function("RFind", {{"v", "Int"}, {"start", "Int"}}, {{"a", "Int[]"}, {"r", "Int"}}, rfind);
    // Texts are found without regard to letter case, as the game compares them.
    b.Function("FindText", {{"s", "String"}}, {{"a", "String[]"}, {"r", "Int"}},
               {B::Op(0x1E, {b.Id("a"), B::Int(2)}), B::Op(0x21, {b.Id("a"), B::Int(1), b.Id("s")}),
                B::Op(0x22, {b.Id("a"), b.Id("r"), b.Text("NORVALE"), B::Int(0)}),
                B::Op(0x1A, {b.Id("r")})});
    // Also covers the limits of an array's size that are allowed, 1 and 128; Sized covers the
    // first values outside them, 0 and 129.
    b.Function("Length", {{"n", "Int"}}, {{"a", "String[]"}, {"r", "Int"}},
               {B::Op(0x1E, {b.Id("a"), b.Id("n")}), B::Op(0x1F, {b.Id("r"), b.Id("a")}),
                B::Op(0x1A, {b.Id("r")})});
    // A new element holds its type's default.
    b.Function("Fresh", {}, {{"a", "Float[]"}, {"f", "Float"}},
               {B::Op(0x1E, {b.Id("a"), B::Int(2)}), B::Op(0x0D, {b.Id("f"), B::Float(9.0f)}),
                B::Op(0x20, {b.Id("f"), b.Id("a"), B::Int(1)}), B::Op(0x1A, {b.Id("f")})});
    // Two variables that hold one array see each other's writes; an Int written to a Float
    // array is a Float there.
    b.Function("Shared", {}, {{"a", "Float[]"}, {"c", "Float[]"}, {"f", "Float"}},
               {B::Op(0x1E, {b.Id("a"), B::Int(2)}), B::Op(0x0D, {b.Id("c"), b.Id("a")}),
                B::Op(0x21, {b.Id("c"), B::Int(1), B::Int(7)}),
                B::Op(0x20, {b.Id("f"), b.Id("a"), B::Int(1)}), B::Op(0x1A, {b.Id("f")})});
    // The Int 1 written to the first element becomes the Bool true and the second keeps its
    // default, so the array reads [true, false]. The array itself is returned, for the checks on
    // casts after the table.
    b.Function("Whole", {}, {{"a", "Bool[]"}},
               {B::Op(0x1E, {b.Id("a"), B::Int(2)}), B::Op(0x21, {b.Id("a"), B::Int(0), B::Int(1)}),
                B::Op(0x1A, {b.Id("a")})});
    // `r` holds 5 before the read. With k = 2 no element is read, and the expected 0 shows that
    // the failed read still writes a none, which an Int holds as 0, instead of leaving the 5.
    b.Function("Past", {{"k", "Int"}}, {{"a", "Int[]"}, {"r", "Int"}},
               {B::Op(0x1E, {b.Id("a"), B::Int(2)}), B::Op(0x0D, {b.Id("r"), B::Int(5)}),
                B::Op(0x20, {b.Id("r"), b.Id("a"), b.Id("k")}), B::Op(0x1A, {b.Id("r")})});
    // A failed write is logged and skipped, and the call goes on: the length taken afterwards is
    // 2, so the array neither grew nor went away.
    b.Function("WritePast", {}, {{"a", "Int[]"}, {"r", "Int"}},
               {B::Op(0x1E, {b.Id("a"), B::Int(2)}),
                B::Op(0x21, {b.Id("a"), B::Int(-1), B::Int(5)}),
                B::Op(0x1F, {b.Id("r"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
    // An array variable is none until array_create fills it. Its length is logged as an error, but
    // the call goes on and the Int receives 0.
    b.Function("NoneLength", {}, {{"a", "Int[]"}, {"r", "Int"}},
               {B::Op(0x1F, {b.Id("r"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
    // A search of a none array writes -1, the same index as for a value that is not there, so only
    // the log tells the two apart.
    b.Function(
        "NoneFind", {}, {{"a", "Int[]"}, {"r", "Int"}},
        {B::Op(0x22, {b.Id("a"), b.Id("r"), B::Int(1), B::Int(0)}), B::Op(0x1A, {b.Id("r")})});
    b.Function("Sized", {{"n", "Int"}}, {{"a", "Int[]"}},
               {B::Op(0x1E, {b.Id("a"), b.Id("n")}), B::Op(0x1A, {b.Id("a")})});
    TestGame t;
    t.classes["lists"] = b.Done();
    const Class& lists = *t.classes["lists"];
    const BuiltCase cases[] = {
        {"Find", {Value::Int(1), Value::Int(0)}, Value::Int(0), ""},
        {"Find", {Value::Int(1), Value::Int(1)}, Value::Int(2), ""},
        {"Find", {Value::Int(2), Value::Int(2)}, Value::Int(-1), ""},
        {"Find", {Value::Int(3), Value::Int(0)}, Value::Int(-1), ""},
        {"RFind", {Value::Int(1), Value::Int(-1)}, Value::Int(2), ""},
        {"RFind", {Value::Int(1), Value::Int(1)}, Value::Int(0), ""},
        {"RFind", {Value::Int(2), Value::Int(0)}, Value::Int(-1), ""},
        {"FindText", {Value::String("norvale")}, Value::Int(1), ""},
        {"FindText", {Value::String("norval")}, Value::Int(-1), ""},
        {"Length", {Value::Int(1)}, Value::Int(1), ""},
        {"Length", {Value::Int(128)}, Value::Int(128), ""},
        {"Fresh", {}, Value::Float(0.0f), ""},
        {"Shared", {}, Value::Float(7.0f), ""},
        {"Past",
         {Value::Int(2)},
         Value::Int(0),
         "error: array index 2 is out of range (0 to 1), in Lists.Past; no element is read"},
        {"WritePast",
         {},
         Value::Int(2),
         "error: array index -1 is out of range (0 to 1), in Lists.WritePast; no element is "
         "written"},
        {"NoneLength",
         {},
         Value::Int(0),
         "error: the length of a none array, in Lists.NoneLength; the result is none"},
        {"NoneFind",
         {},
         Value::Int(-1),
         "error: a Find of a none array, in Lists.NoneFind; the result is none"},
        {"Sized",
         {Value::Int(0)},
         Value{},
         "error: Lists.Sized, instruction 0 (array_create, 0x1E): an array of 0 elements: an "
         "array has 1 to 128; the call stops"},
        {"Sized",
         {Value::Int(129)},
         Value{},
         "error: Lists.Sized, instruction 0 (array_create, 0x1E): an array of 129 elements: an "
         "array has 1 to 128; the call stops"},
    };
    for (const BuiltCase& c : cases) {
        // The same function appears in several rows, so the first argument is added to the label.
        // The test for an empty list is needed because args[0] does not exist for rows such as
        // Fresh.
        SCOPED_TRACE(std::string(c.function) + " " +
                     (c.args.empty() ? "" : substitute::script::Show(c.args[0])));
        t.log.clear();
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(lists, "a form");
        Value result;
        const bool ran =
            substitute::script::Run(t.game, lists, self.get(), c.function, c.args, &result);
        // A logged error and a stopped call are different things here: Past and WritePast log a
        // line and still return true, whereas Sized returns false. The closing words of the
        // expected line decide which is checked.
        EXPECT_EQ(ran, std::string(c.log).find("the call stops") == std::string::npos);
        EXPECT_EQ(Describe(result), Describe(c.expected));
        EXPECT_EQ(t.log, std::string(c.log).empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.log});
    }
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(lists, "a form");
    Value whole;
    ASSERT_TRUE(substitute::script::Run(t.game, lists, self.get(), "Whole", {}, &whole));
    EXPECT_EQ(substitute::script::Show(whole), "Bool[] [true, false]");
    // An array with elements counts as true whatever they hold, and none counts as false. An array
    // is not converted element by element either: a Bool[] cast to Int[] gives none.
    EXPECT_EQ(Describe(substitute::script::Cast(whole, "Bool")), "Bool true");
    EXPECT_EQ(Describe(substitute::script::Cast(whole, "Int[]")), "None none");
    EXPECT_EQ(Describe(substitute::script::Cast(Value{}, "Bool")), "Bool false");
}

TEST(ScriptMachine, properties_are_read_and_written_through_their_variable_getter_or_setter) {
    using B = Builder;
    // The class has one property of each sort: Count kept in a variable, Limit with a getter only,
    // Twice with code for both directions. Count and Twice share ::Count_var, so what is written
    // through one can be read through the other.
    Builder holder("Holder");
    holder.Variable("::Count_var", "Int", B::Int(3));
    holder.AutoProperty("Count", "Int", "::Count_var");
    // The getter returns a constant and needs no locals. The empty setter makes the property
    // read-only.
    holder.FullProperty("Limit", "Int", {B::Op(0x1A, {B::Int(24)})}, {});
    // Twice reads as twice the count and sets the count to the value it is given.
    holder.FullProperty("Twice", "Int",
                        {B::Op(0x05, {holder.Id("r"), holder.Id("::Count_var"), B::Int(2)}),
                         B::Op(0x1A, {holder.Id("r")})},
                        {{"r", "Int"}},
                        {B::Op(0x0D, {holder.Id("::Count_var"), holder.Id("value")})});
    // Gives the code that reads a property of self into `r` and returns it, so the function has to
    // have a local `r`. The builder is a parameter because names have to go into the string table
    // of the class the code belongs to.
    const auto get = [](Builder& b, const char* property) {
        return std::vector<pex::Instruction>{B::Op(0x1C, {b.Id(property), b.Id("self"), b.Id("r")}),
                                             B::Op(0x1A, {b.Id("r")})};
    };
    // Asks for "count" although the property is declared as "Count": property names are matched
    // without regard to letter case.
    holder.Function("GetCount", {}, {{"r", "Int"}}, get(holder, "count"));
    holder.Function("GetLimit", {}, {{"r", "Int"}}, get(holder, "Limit"));
    holder.Function("GetTwice", {}, {{"r", "Int"}}, get(holder, "Twice"));
    // Returns the variable rather than the property, so the result shows that the write reached
    // the place where the value is kept and does not depend on the getter.
    holder.Function("SetCount", {{"v", "Int"}}, {{"r", "Int"}},
                    {B::Op(0x1D, {holder.Id("Count"), holder.Id("self"), holder.Id("v")}),
                     B::Op(0x1A, {holder.Id("::Count_var")})});
    // The setter stores its value as it comes, so writing 8 leaves 8 in the variable, not 4;
    // reading Twice afterwards would give 16.
    holder.Function("SetTwice", {{"v", "Int"}}, {{"r", "Int"}},
                    {B::Op(0x1D, {holder.Id("Twice"), holder.Id("self"), holder.Id("v")}),
                     B::Op(0x1A, {holder.Id("::Count_var")})});
    holder.Function("SetLimit", {}, {},
                    {B::Op(0x1D, {holder.Id("Limit"), holder.Id("self"), B::Int(5)})});
    holder.Function("GetNothing", {}, {{"r", "Int"}}, get(holder, "Nothing"));
    // `o` is not assigned and so is none. `r` starts at 4 to show that the failed read overwrites
    // it: the result is 0, and the call goes on to its return.
    holder.Function("OfNone", {}, {{"r", "Int"}, {"o", "Holder"}},
                    {B::Op(0x0D, {holder.Id("r"), B::Int(4)}),
                     B::Op(0x1C, {holder.Id("Count"), holder.Id("o"), holder.Id("r")}),
                     B::Op(0x1A, {holder.Id("r")})});
    // A child writes its parent's auto property by the property's variable, as the compiler
    // writes it, and reads it through the property.
    Builder heir("Heir", "Holder");
    // Heir declares no variable and no property. The assignment works only if the instance also
    // has Holder's variables, and the read only if the property is looked up in the parent.
    heir.Function("Inherited", {}, {{"r", "Int"}},
                  {B::Op(0x0D, {heir.Id("::Count_var"), B::Int(9)}),
                   B::Op(0x1C, {heir.Id("Count"), heir.Id("self"), heir.Id("r")}),
                   B::Op(0x1A, {heir.Id("r")})});
    TestGame t;
    t.classes["holder"] = holder.Done();
    t.classes["heir"] = heir.Done();
    const Class& holderClass = *t.classes["holder"];
    const BuiltCase cases[] = {
        {"GetCount", {}, Value::Int(3), ""},
        {"GetLimit", {}, Value::Int(24), ""},
        {"GetTwice", {}, Value::Int(6), ""},
        {"SetCount", {Value::Int(11)}, Value::Int(11), ""},
        {"SetTwice", {Value::Int(8)}, Value::Int(8), ""},
        {"SetLimit",
         {},
         Value{},
         "error: Holder.SetLimit, instruction 0 (propset, 0x1D): the property Limit of Holder is "
         "read-only; the call stops"},
        {"GetNothing",
         {},
         Value{},
         "error: Holder.GetNothing, instruction 0 (propget, 0x1C): no property Nothing on "
         "Holder; the call stops"},
        {"OfNone",
         {},
         Value::Int(0),
         "error: cannot use the property Count of a none object, in Holder.OfNone; the result "
         "is none"},
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.function);
        t.log.clear();
        // SetCount and SetTwice change the variable, and GetCount expects the initial 3, so the
        // cases must not share an instance.
        const std::unique_ptr<Instance> self =
            substitute::script::MakeInstance(holderClass, "a form");
        Value result;
        const bool ran =
            substitute::script::Run(t.game, holderClass, self.get(), c.function, c.args, &result);
        EXPECT_EQ(ran, std::string(c.log).find("the call stops") == std::string::npos);
        EXPECT_EQ(Describe(result), Describe(c.expected));
        EXPECT_EQ(t.log, std::string(c.log).empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.log});
    }
    t.log.clear();
    const Class& heirClass = *t.classes["heir"];
    // The game is passed because the variables of a parent have to be gathered too, and only the
    // game's findClass can turn the name Holder into a class.
    const std::unique_ptr<Instance> self =
        substitute::script::MakeInstance(heirClass, "a form", &t.game);
    ASSERT_EQ(self->variables.count("::count_var"), 1u) << "the parent's variable is the heir's";
    Value result;
    ASSERT_TRUE(substitute::script::Run(t.game, heirClass, self.get(), "Inherited", {}, &result))
        << (t.log.empty() ? "" : t.log.back());
    EXPECT_EQ(Describe(result), "Int 9");
}

// A parent that no class file holds (another mod's, which the world gives): its properties and
// its functions called on self are the world's to answer.
TEST(ScriptMachine, a_parent_the_world_gives_answers_its_properties_and_calls_on_self) {
    using B = Builder;
    // Framework is in neither the map nor the compiled scripts, so findClass gives null for it.
    // The lookup of DISABLED, Title and AddToggle then fails in Menu and has nowhere else to go
    // but the world.
    Builder menu("Menu", "Framework");
    menu.Function("Flags", {}, {{"r", "Int"}},
                  {B::Op(0x1C, {menu.Id("DISABLED"), menu.Id("self"), menu.Id("r")}),
                   B::Op(0x1D, {menu.Id("Title"), menu.Id("self"), menu.Text("Norvale")}),
                   B::Op(0x17, {menu.Id("AddToggle"), menu.Id("self"), menu.Id("r")},
                         {menu.Text("Sleep"), B::Int(1), menu.Id("r")}),
                   B::Op(0x1A, {menu.Id("r")})});
    TestGame t;
    std::vector<std::string> properties;
    // `written` is null when the script reads the property and points at the value when it writes,
    // so one callback serves both. Returning false says that the world does not have the property
    // either.
    t.game.property = [&](Instance* self, const std::string& name, const Value* written,
                          Value& read) {
        properties.push_back(
            name + (written != nullptr ? " = " + substitute::script::Show(*written) : " read") +
            " on " + self->cls->name);
        if (name != "DISABLED" && name != "Title") {
            return false;
        }
        // The 1 travels on: propget puts it in `r`, and `r` is the third argument of AddToggle,
        // where the recorded call shows it. For a write nothing in the script takes it.
        read = Value::Int(1);
        return true;
    };
    t.classes["menu"] = menu.Done();
    const Class& menuClass = *t.classes["menu"];
    const std::unique_ptr<Instance> self =
        substitute::script::MakeInstance(menuClass, "a form", &t.game);
    Value result;
    ASSERT_TRUE(substitute::script::Run(t.game, menuClass, self.get(), "Flags", {}, &result))
        << (t.log.empty() ? "" : t.log.back());
    // `r` held 1 from DISABLED until the call; that it is 0 now shows that a none result was
    // written over it.
    EXPECT_EQ(Describe(result), "Int 0") << "the world's AddToggle gives none, 0 in an Int";
    EXPECT_EQ(properties,
              (std::vector<std::string>{"DISABLED read on Menu", "Title = \"Norvale\" on Menu"}));
    // The call is reported under Menu, the class of the object, since no declaring class is known,
    // and without the suffix, since there is no declaration. With no declared types the arguments
    // arrive as the script gave them: the toggle's state is the Int 1, not true.
    EXPECT_EQ(t.nativeCalls, std::vector<std::string>{"Menu.AddToggle(\"Sleep\", 1, 1)"});
}

// The menu framework's configuration class as a world would give it: its Auto properties'
// variables, its read-only properties' values, and its functions bound by the game.
std::unique_ptr<Class> WorldConfigBase() {
    using B = Builder;
    // The parent SKI_QuestBase is only a name here. The class is complete enough for the menu
    // because what the menu uses of its parent is declared in this function.
    Builder b("SKI_ConfigBase", "SKI_QuestBase");
    b.Variable("::ModName_var", "String", B::None());
    b.Variable("::Pages_var", "String[]", B::None());
    b.AutoProperty("ModName", "String", "::ModName_var");
    b.AutoProperty("Pages", "String[]", "::Pages_var");
    const std::pair<const char*, std::int32_t> values[] = {
        {"OPTION_FLAG_NONE", 0}, {"OPTION_FLAG_DISABLED", 1}, {"TOP_TO_BOTTOM", 2}};
    // Each of these is a property whose getter returns one number, with no setter, so a script can
    // read it but not change it.
    for (const auto& [name, value] : values) {
        b.FullProperty(name, "Int", {B::Op(0x1A, {B::Int(value)})}, {});
    }
    b.Native("SetCursorFillMode", "None", {{"a_fillMode", "Int"}});
    b.Native("AddHeaderOption", "Int", {{"a_text", "String"}, {"a_flags", "Int"}});
    // The parameter types matter, not only the names: the machine converts the arguments to them.
    // That is why the recorded calls show `false` for a_checked and not a number.
    b.Native("AddToggleOption", "Int",
             {{"a_text", "String"}, {"a_checked", "Bool"}, {"a_flags", "Int"}});
    b.Native("AddSliderOption", "Int",
             {{"a_text", "String"},
              {"a_value", "Float"},
              {"a_formatString", "String"},
              {"a_flags", "Int"}});
    b.Native("AddTextOption", "Int",
             {{"a_text", "String"}, {"a_value", "String"}, {"a_flags", "Int"}});
    b.Native("SetOptionFlags", "None",
             {{"a_option", "Int"}, {"a_flags", "Int"}, {"a_noUpdate", "Bool"}});
    b.Native("SetToggleOptionValue", "None",
             {{"a_option", "Int"}, {"a_checked", "Bool"}, {"a_noUpdate", "Bool"}});
    b.Native("SetSliderOptionValue", "None",
             {{"a_option", "Int"},
              {"a_value", "Float"},
              {"a_formatString", "String"},
              {"a_noUpdate", "Bool"}});
    // The three functions take the same single Float. The one for the range takes two and is
    // declared on its own.
    for (const char* dialog :
         {"SetSliderDialogStartValue", "SetSliderDialogDefaultValue", "SetSliderDialogInterval"}) {
        b.Native(dialog, "None", {{"a_value", "Float"}});
    }
    b.Native("SetSliderDialogRange", "None", {{"a_minValue", "Float"}, {"a_maxValue", "Float"}});
    b.Native("SetInfoText", "None", {{"a_text", "String"}});
    return b.Done();
}

// The tests' menu, compiled against the framework's declarations, run on the class the world
// gives for its parent: every call the next menu makes, its arrays, its parent's properties
// and the defaults the compiler wrote at each call.
TEST(ScriptMachine, a_compiled_menu_runs_on_the_framework_class_the_world_gives) {
    TestGame t;
    // Has to be in the map before the instance is made, as making it looks up the parent for the
    // variables of ModName and Pages.
    t.classes["ski_configbase"] = WorldConfigBase();
    // All settings are Floats, switches and whole hours too, because GetSetting answers with a
    // Float whatever the setting is. The names have to match those in the compiled menu.
    std::map<std::string, float> settings = {{"bEnableSleepTimeRequirement", 0.0f},
                                             {"iMinHoursSleepNeeded", 7.0f},
                                             {"fPercentRequiresSleep", 0.5f},
                                             {"fInteruptedPenaltyPercent", 1.0f}};
    std::vector<std::string> calls;
    // Counts on over the whole test and is not reset when a page is drawn, so the ids 0 to 5 used
    // further down hold only for the first OnPageReset.
    int options = 0;
    // Replaces the callback that TestGame installed, so `t.nativeCalls` stays empty here. It
    // captures the locals by reference, so no script may run on `t` once they are gone.
    t.game.native = [&](const std::string& className, const std::string& function,
                        const pex::Function* declared, const Class*, Instance*,
                        const std::vector<Value>& args) {
        std::string call = className + "." + function + "(";
        for (const Value& a : args) {
            call += (call.back() == '(' ? "" : ", ") + substitute::script::Show(a);
        }
        // Marks the calls without a declaration, the reverse of the default callback, because here
        // every call is expected to have one. A function missing from WorldConfigBase shows at
        // once in the compared lists.
        calls.push_back(call + ")" + (declared != nullptr ? "" : " not declared"));
        if (function == "GetSetting") {
            // at() throws for an unknown name, which fails the test. The index operator would add
            // the setting with 0 and hide a misspelt one.
            return Value::Float(settings.at(args.at(0).s));
        }
        if (function == "SetSetting") {
            settings[args.at(0).s] = args.at(1).f;
            return Value::Bool(true);
        }
        // True when the name begins with "Add": rfind from position 0 can match only there. All
        // the functions that create an option begin so, and the other calls get none.
        if (function.rfind("Add", 0) == 0) {
            return Value::Int(options++); // the option ids, in the order they are added
        }
        return Value{};
    };
    const Class* menu = t.game.findClass("MachineMenu");
    ASSERT_NE(menu, nullptr) << "no compiled MachineMenu.pex beside the test";
    const std::unique_ptr<Instance> self =
        substitute::script::MakeInstance(*menu, "MenuQuest", &t.game);
    // Runs one event of the menu and returns the calls it made and no earlier ones, as the list is
    // cleared first. The instance is shared by all the events, so their order matters: the page
    // has to be drawn before an event can name an option by its id.
    const auto run = [&](const char* event, std::vector<Value> args) {
        SCOPED_TRACE(event);
        calls.clear();
        EXPECT_TRUE(substitute::script::Run(t.game, *menu, self.get(), event, args))
            << (t.log.empty() ? "" : t.log.back());
        return calls;
    };
    using Calls = std::vector<std::string>;
    // The event makes no call to the game. Its work shows in the two variables checked next, which
    // belong to the parent class and are found on the menu's own instance.
    EXPECT_EQ(run("OnConfigInit", {}), Calls{});
    EXPECT_EQ(substitute::script::Show(self->variables.at("::modname_var").first), "\"Machine\"");
    EXPECT_EQ(substitute::script::Show(self->variables.at("::pages_var").first),
              "String[] [\"Settings\"]");
    // The settings hold fractions and the page shows percents: 0.5 becomes 50 and 1 becomes 100.
    // The slider for the hours gets flag 1, OPTION_FLAG_DISABLED, because the toggle above it is
    // off. The calls alternate because each setting is read just before its option is added.
    EXPECT_EQ(run("OnPageReset", {Value::String("Settings")}),
              (Calls{"SKI_ConfigBase.SetCursorFillMode(2)",
                     "SKI_ConfigBase.AddHeaderOption(\"Sleep\", 0)",
                     "MenuNatives.GetSetting(\"bEnableSleepTimeRequirement\")",
                     "SKI_ConfigBase.AddToggleOption(\"Sleep time requirement\", false, 0)",
                     "MenuNatives.GetSetting(\"iMinHoursSleepNeeded\")",
                     "SKI_ConfigBase.AddSliderOption(\"Minimum sleep\", 7, \"{0} hours\", 1)",
                     "MenuNatives.GetSetting(\"fPercentRequiresSleep\")",
                     "SKI_ConfigBase.AddSliderOption(\"Held back until sleep\", 50, \"{0}%\", 0)",
                     "MenuNatives.GetSetting(\"fInteruptedPenaltyPercent\")",
                     "SKI_ConfigBase.AddSliderOption(\"Interrupted sleep gives\", 100, \"{0}%\", "
                     "0)",
                     "SKI_ConfigBase.AddTextOption(\"Experience held back\", \"0\", 0)"}));
    // The options' ids: header 0, toggle 1, the sliders 2 to 4, the text 5.
    EXPECT_EQ(run("OnOptionSliderOpen", {Value::Int(2)}),
              (Calls{"MenuNatives.GetSetting(\"iMinHoursSleepNeeded\")",
                     "SKI_ConfigBase.SetSliderDialogStartValue(7)",
                     "SKI_ConfigBase.SetSliderDialogDefaultValue(7)",
                     "SKI_ConfigBase.SetSliderDialogRange(1, 24)",
                     "SKI_ConfigBase.SetSliderDialogInterval(1)"}));
    // The start value is the current setting, 0.5 shown as 50, while the default is 100; with the
    // hours slider both are 7, so only this case tells the two calls apart.
    EXPECT_EQ(run("OnOptionSliderOpen", {Value::Int(3)}),
              (Calls{"MenuNatives.GetSetting(\"fPercentRequiresSleep\")",
                     "SKI_ConfigBase.SetSliderDialogStartValue(50)",
                     "SKI_ConfigBase.SetSliderDialogDefaultValue(100)",
                     "SKI_ConfigBase.SetSliderDialogRange(0, 100)",
                     "SKI_ConfigBase.SetSliderDialogInterval(5)"}));
    // The way back from percent to fraction: 25 is stored as 0.25, then read again from the
    // settings and shown as 25. The last argument, false, is not in the menu's call but a default
    // the compiler filled in.
    EXPECT_EQ(run("OnOptionSliderAccept", {Value::Int(3), Value::Float(25.0f)}),
              (Calls{"MenuNatives.SetSetting(\"fPercentRequiresSleep\", 0.25)",
                     "MenuNatives.GetSetting(\"fPercentRequiresSleep\")",
                     "SKI_ConfigBase.SetSliderOptionValue(3, 25, \"{0}%\", false)"}));
    EXPECT_EQ(settings.at("fPercentRequiresSleep"), 0.25f);
    // The toggle goes from 0 to 1, and the slider that depends on it, option 2, is enabled in the
    // same event by setting its flags to 0.
    EXPECT_EQ(run("OnOptionSelect", {Value::Int(1)}),
              (Calls{"MenuNatives.GetSetting(\"bEnableSleepTimeRequirement\")",
                     "MenuNatives.SetSetting(\"bEnableSleepTimeRequirement\", 1)",
                     "SKI_ConfigBase.SetToggleOptionValue(1, true, false)",
                     "SKI_ConfigBase.SetOptionFlags(2, 0, false)"}));
    EXPECT_EQ(run("OnOptionDefault", {Value::Int(4)}),
              (Calls{"MenuNatives.SetSetting(\"fInteruptedPenaltyPercent\", 1)",
                     "SKI_ConfigBase.SetSliderOptionValue(4, 100, \"{0}%\", false)"}));
    EXPECT_EQ(run("OnOptionHighlight", {Value::Int(2)}),
              Calls{"SKI_ConfigBase.SetInfoText(\"The hours a sleep must last when the requirement "
                    "is on.\")"});
    // `run` clears the calls but not the log, so this covers every event above.
    EXPECT_EQ(t.log, std::vector<std::string>{});
}

// ---- casts, strcat and comparisons as the game's script behaviour gives them

struct ValueCase {
    const char* function;
    std::vector<Value> args;
    // There is no field for a log line: a case that expects one belongs in a table of BuiltCase.
    Value expected;
};

// Runs each case on a fresh instance of `cls`; every case must run without a line of the log.
void RunCases(TestGame& t, const Class& cls, const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        std::string call = std::string(c.function) + "(";
        for (const Value& a : c.args) {
            call += (call.back() == '(' ? "" : ", ") + substitute::script::Show(a);
        }
        SCOPED_TRACE(call + ")");
        t.log.clear();
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(cls, "a form");
        Value result;
        EXPECT_TRUE(substitute::script::Run(t.game, cls, self.get(), c.function, c.args, &result))
            << (t.log.empty() ? "" : t.log.back());
        EXPECT_EQ(Describe(result), Describe(c.expected));
        EXPECT_EQ(t.log, std::vector<std::string>{});
    }
}

TEST(ScriptMachine, casts_and_strcat_give_the_texts_and_numbers_of_the_games_scripts) {
    using B = Builder;
    Builder b("Casts");
    // <From>To<To>(a): `cast r a`, r of the type cast to. A parameter of an object type (Form)
    // holds none.
    const char* const kFrom[] = {"Int", "Float", "Bool", "String", "Form"};
    // The two lists give 5 x 4 = 20 functions named by their types, such as FloatToInt. Form
    // stands for the types that hold objects, and the cases give it none only.
    const char* const kTo[] = {"Int", "Float", "Bool", "String"};
    for (const char* from : kFrom) {
        for (const char* to : kTo) {
            b.Function(std::string(from) + "To" + to, {{"a", from}}, {{"r", to}},
                       {B::Op(0x0E, {b.Id("r"), b.Id("a")}), B::Op(0x1A, {b.Id("r")})});
        }
    }
    // strcat of two Strings, and of a String and an operand of another type, which the machine
    // takes as its cast to String.
    for (const char* other : {"String", "Int", "Float", "Bool", "Form"}) {
        // The second operand keeps its own type and no cast instruction comes before the join, so
        // the conversion to text has to happen inside strcat.
        b.Function(std::string("Join") + other, {{"a", "String"}, {"b", other}}, {{"r", "String"}},
                   {B::Op(0x1B, {b.Id("r"), b.Id("a"), b.Id("b")}), B::Op(0x1A, {b.Id("r")})});
    }
    // The message the quest's script builds: a text, a cast Int, a text.
    b.Function(
        "Message", {{"n", "Int"}}, {{"t", "String"}, {"r", "String"}},
        {B::Op(0x0E, {b.Id("t"), b.Id("n")}),
         B::Op(0x1B, {b.Id("r"), b.Text("You wake rested: "), b.Id("t")}),
         B::Op(0x1B, {b.Id("r"), b.Id("r"), b.Text(" points of skill experience settle in.")}),
         B::Op(0x1A, {b.Id("r")})});
    // None assigned to a variable of each type, and the none result of a call that nothing
    // answers: the type's default.
    for (const char* to : kTo) {
        // NoneTo assigns a literal none, UnboundTo receives the none that the game answers for a
        // class it cannot find. Both have to end in the default of the variable's type, or a later
        // instruction would meet a none in an Int.
        b.Function(std::string("NoneTo") + to, {}, {{"r", to}},
                   {B::Op(0x0D, {b.Id("r"), B::None()}), B::Op(0x1A, {b.Id("r")})});
        b.Function(
            std::string("UnboundTo") + to, {}, {{"r", to}},
            {B::Op(0x19, {b.Id("Nowhere"), b.Id("Nothing"), b.Id("r")}), B::Op(0x1A, {b.Id("r")})});
    }
    // Comparisons of two Strings, and of an Int and a Float either way round.
    b.Function("SameText", {{"a", "String"}, {"b", "String"}}, {{"r", "Bool"}},
               {B::Op(0x0F, {b.Id("r"), b.Id("a"), b.Id("b")}), B::Op(0x1A, {b.Id("r")})});
    // The operands have different types and nothing casts them first. Comparing them as Ints would
    // make 2 < 2.5 false, so the Int has to be taken as a Float.
    b.Function("IntBelowFloat", {{"a", "Int"}, {"b", "Float"}}, {{"r", "Bool"}},
               {B::Op(0x10, {b.Id("r"), b.Id("a"), b.Id("b")}), B::Op(0x1A, {b.Id("r")})});
    b.Function("FloatBelowInt", {{"a", "Float"}, {"b", "Int"}}, {{"r", "Bool"}},
               {B::Op(0x10, {b.Id("r"), b.Id("a"), b.Id("b")}), B::Op(0x1A, {b.Id("r")})});

    TestGame t;
    t.classes["casts"] = b.Done();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The large numbers sit on both edges of what an Int holds. 2147483520 is the last Float below
    // 2147483648 and still converts; 2147483648 itself gives 0. On the other side -2147483648 fits
    // exactly, and the next Float below it, -2147483904, gives 0. Not a number gives 0 as well.
    RunCases(
        t, *t.classes["casts"],
        {
            // To String: an Int's decimal digits, a Bool's name, a Float with six decimals.
            {"IntToString", {Value::Int(28)}, Value::String("28")},
            {"IntToString", {Value::Int(-3)}, Value::String("-3")},
            {"IntToString", {Value::Int(-2147483647 - 1)}, Value::String("-2147483648")},
            {"BoolToString", {Value::Bool(true)}, Value::String("True")},
            {"BoolToString", {Value::Bool(false)}, Value::String("False")},
            {"FloatToString", {Value::Float(28.5f)}, Value::String("28.500000")},
            {"FloatToString", {Value::Float(-0.25f)}, Value::String("-0.250000")},
            {"FloatToString", {Value::Float(1.0f / 3.0f)}, Value::String("0.333333")},
            {"FloatToString", {Value::Float(1e10f)}, Value::String("10000000000.000000")},
            {"StringToString", {Value::String("as it is")}, Value::String("as it is")},
            // From String: the number the text begins with; 0 for text that is no number.
            {"StringToInt", {Value::String("28")}, Value::Int(28)},
            {"StringToInt", {Value::String("-3")}, Value::Int(-3)},
            {"StringToInt", {Value::String("+5")}, Value::Int(5)},
            {"StringToInt", {Value::String(" 7")}, Value::Int(7)},
            {"StringToInt", {Value::String("12 points")}, Value::Int(12)},
            {"StringToInt", {Value::String("2.75")}, Value::Int(2)},
            {"StringToInt", {Value::String("abc")}, Value::Int(0)},
            {"StringToInt", {Value::String("")}, Value::Int(0)},
            {"StringToInt", {Value::String("99999999999")}, Value::Int(0)},
            {"StringToFloat", {Value::String("28.5")}, Value::Float(28.5f)},
            {"StringToFloat", {Value::String("0.5")}, Value::Float(0.5f)},
            {"StringToFloat", {Value::String(".5")}, Value::Float(0.5f)},
            {"StringToFloat", {Value::String("-0.5e1")}, Value::Float(-5.0f)},
            {"StringToFloat", {Value::String("abc")}, Value::Float(0.0f)},
            {"StringToFloat", {Value::String("inf")}, Value::Float(0.0f)},
            {"StringToFloat", {Value::String("nan")}, Value::Float(0.0f)},
            {"StringToFloat", {Value::String("-")}, Value::Float(0.0f)},
            // Float to Int drops the fraction; a Float an Int cannot hold gives 0.
            {"FloatToInt", {Value::Float(28.5f)}, Value::Int(28)},
            {"FloatToInt", {Value::Float(2147483520.0f)}, Value::Int(2147483520)},
            {"FloatToInt", {Value::Float(2147483648.0f)}, Value::Int(0)},
            {"FloatToInt", {Value::Float(-2147483648.0f)}, Value::Int(-2147483647 - 1)},
            {"FloatToInt", {Value::Float(-2147483904.0f)}, Value::Int(0)},
            {"StringToInt", {Value::String("-2147483648")}, Value::Int(-2147483647 - 1)},
            {"StringToInt", {Value::String("2147483648")}, Value::Int(0)},
            {"FloatToInt", {Value::Float(kNaN)}, Value::Int(0)},
            {"IntToFloat", {Value::Int(-3)}, Value::Float(-3.0f)},
            {"BoolToInt", {Value::Bool(true)}, Value::Int(1)},
            {"IntToBool", {Value::Int(2)}, Value::Bool(true)},
            {"FloatToBool", {Value::Float(0.0f)}, Value::Bool(false)},
            // None cast to each type: the type's default.
            {"FormToInt", {Value{}}, Value::Int(0)},
            {"FormToFloat", {Value{}}, Value::Float(0.0f)},
            {"FormToBool", {Value{}}, Value::Bool(false)},
            {"FormToString", {Value{}}, Value::String("")},
            // strcat joins the texts; another operand is joined as its cast to String.
            {"JoinString",
             {Value::String("You wake "), Value::String("rested")},
             Value::String("You wake rested")},
            {"JoinString", {Value::String(""), Value::String("")}, Value::String("")},
            {"JoinInt", {Value::String("N = "), Value::Int(-3)}, Value::String("N = -3")},
            {"JoinFloat",
             {Value::String("M = "), Value::Float(28.5f)},
             Value::String("M = 28.500000")},
            {"JoinBool",
             {Value::String("interrupted: "), Value::Bool(true)},
             Value::String("interrupted: True")},
            {"JoinForm", {Value::String("nothing: "), Value{}}, Value::String("nothing: ")},
            {"Message",
             {Value::Int(14)},
             Value::String("You wake rested: 14 points of skill experience settle in.")},
            // None assigned, or the result of a call nothing answers: the default.
            {"NoneToInt", {}, Value::Int(0)},
            {"NoneToFloat", {}, Value::Float(0.0f)},
            {"NoneToBool", {}, Value::Bool(false)},
            {"NoneToString", {}, Value::String("")},
            {"UnboundToInt", {}, Value::Int(0)},
            {"UnboundToFloat", {}, Value::Float(0.0f)},
            {"UnboundToBool", {}, Value::Bool(false)},
            {"UnboundToString", {}, Value::String("")},
            // The game's strings compare without regard to letter case.
            {"SameText", {Value::String("Norvale"), Value::String("NORVALE")}, Value::Bool(true)},
            {"SameText", {Value::String("Norvale"), Value::String("Norval")}, Value::Bool(false)},
            // An Int and a Float compare by their values.
            {"IntBelowFloat", {Value::Int(2), Value::Float(2.5f)}, Value::Bool(true)},
            {"IntBelowFloat", {Value::Int(3), Value::Float(2.5f)}, Value::Bool(false)},
            {"IntBelowFloat", {Value::Int(2), Value::Float(2.0f)}, Value::Bool(false)},
            {"FloatBelowInt", {Value::Float(2.5f), Value::Int(3)}, Value::Bool(true)},
            {"FloatBelowInt", {Value::Float(2.5f), Value::Int(2)}, Value::Bool(false)},
        });
}

// ---- the step limit bounds the work, not only the instructions

TEST(ScriptMachine, a_loop_that_copies_long_texts_stops_at_the_step_limit) {
    using B = Builder;
    Builder b("Copier");
    // An object variable, not a local, because the locals are gone once the call is stopped, while
    // the instance can still be read.
    b.Variable("rounds", "Int", B::Int(0));
    const std::string longText(65535, 'x'); // the longest text a compiled script holds
    // A million rounds, each assigning the long text and counting the round in `rounds`.
    b.Function("CopyLong", {}, {{"s", "String"}, {"n", "Int"}, {"more", "Bool"}},
               {B::Op(0x0D, {b.Id("n"), B::Int(1000000)}),                // 0
                B::Op(0x0D, {b.Id("s"), b.Text(longText)}),               // 1
                B::Op(0x01, {b.Id("rounds"), b.Id("rounds"), B::Int(1)}), // 2
                B::Op(0x03, {b.Id("n"), b.Id("n"), B::Int(1)}),           // 3
                B::Op(0x12, {b.Id("more"), b.Id("n"), B::Int(0)}),        // 4
                B::Op(0x15, {b.Id("more"), B::Int(-4)}),                  // 5 back to 1
                B::Op(0x1A, {b.Id("rounds")})});                          // 6
    // A text that doubles at each round: it would fill the memory long before a million steps.
    b.Function("Double", {}, {{"s", "String"}},
               {B::Op(0x0D, {b.Id("s"), b.Text("x")}),
                B::Op(0x1B, {b.Id("s"), b.Id("s"), b.Id("s")}), B::Op(0x14, {B::Int(-1)})});
    TestGame t;
    t.classes["copier"] = b.Done();
    const Class& copier = *t.classes["copier"];
    // Only the part common to both functions; the loop below puts the place in front of it. Both
    // have to stop at the instruction that copies the text, since nearly all the steps are spent
    // there.
    const char* const kLimit = "more than 1000000 steps run (an instruction is one, and so is "
                               "every 64 bytes of text it copies): a loop that does not end; the "
                               "call stops";
    const struct {
        const char* function;
        const char* where;
    } cases[] = {
        {"CopyLong", "error: Copier.CopyLong, instruction 1 (assign, 0x0D): "},
        {"Double", "error: Copier.Double, instruction 1 (strcat, 0x1B): "},
    };
    // In Double the text is 2 to the power n bytes long after n rounds. At 26 rounds it would be
    // 67,108,864 bytes, which is 1,048,576 steps of 64 bytes and more than the whole limit, so the
    // loop ends before that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        t.log.clear();
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(copier, "a form");
        Value result = Value::Int(99);
        EXPECT_FALSE(substitute::script::Run(t.game, copier, self.get(), c.function, {}, &result));
        EXPECT_EQ(Describe(result), "None none");
        EXPECT_EQ(t.log, std::vector<std::string>{std::string(c.where) + kLimit});
    }
    // Each round copies 64 KB at least once: far fewer rounds than a limit of a million plain
    // steps (six an instruction round) would let run.
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(copier, "a form");
    // Run again on an instance of its own, since those of the loop above are gone. The result is
    // not needed, so neither the returned bool nor a place for the value is used.
    substitute::script::Run(t.game, copier, self.get(), "CopyLong", {});
    const auto rounds = self->variables.find("rounds");
    ASSERT_NE(rounds, self->variables.end());
    EXPECT_GT(rounds->second.first.i, 0);
    // A text of 65,535 bytes costs about 1,024 steps each time it is copied, so a million steps
    // allow at most some 976 rounds. If the bytes were not counted, the count would pass this
    // bound by far.
    EXPECT_LT(rounds->second.first.i, 10000);
}

// A join copies the bytes of both its operands into the result, on top of the reading of the
// long one and the writing of the result that an assign does too: a loop that joins an empty
// text to a long one (on either side) stops well before a loop that only assigns the long one.
TEST(ScriptMachine, each_operand_of_a_join_counts_its_bytes_against_the_step_limit) {
    using B = Builder;
    Builder b("Joiner");
    b.Variable("rounds", "Int", B::Int(0));
    const std::string longText(65535, 'x');
    // `s` takes the long text once; then each round `round` (r = s, r = "" + s or r = s + ""),
    // counted in `rounds`, until the call stops.
    const auto loop = [&](const char* name, const pex::Instruction& round) {
        // `rounds` is above 0 from the first round on, so `more` stays true and only the step
        // limit ends the loop. The three functions differ in instruction 1 alone, which makes
        // their counts comparable.
        b.Function(name, {}, {{"s", "String"}, {"r", "String"}, {"more", "Bool"}},
                   {B::Op(0x0D, {b.Id("s"), b.Text(longText)}),               // 0
                    round,                                                    // 1
                    B::Op(0x01, {b.Id("rounds"), b.Id("rounds"), B::Int(1)}), // 2
                    B::Op(0x12, {b.Id("more"), b.Id("rounds"), B::Int(0)}),   // 3
                    B::Op(0x15, {b.Id("more"), B::Int(-3)}),                  // 4 back to 1
                    B::Op(0x1A, {b.Id("rounds")})});                          // 5
    };
    loop("Assign", B::Op(0x0D, {b.Id("r"), b.Id("s")}));
    loop("JoinAfter", B::Op(0x1B, {b.Id("r"), b.Text(""), b.Id("s")}));
    loop("JoinBefore", B::Op(0x1B, {b.Id("r"), b.Id("s"), b.Text("")}));
    TestGame t;
    t.classes["joiner"] = b.Done();
    const Class& joiner = *t.classes["joiner"];
    // The rounds `function` ran before the step limit stopped it.
    const auto roundsOf = [&](const char* function) {
        // Cleared because the check below asks for exactly one line, the one of this call.
        t.log.clear();
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(joiner, "a form");
        EXPECT_FALSE(substitute::script::Run(t.game, joiner, self.get(), function, {}));
        if (t.log.size() != 1) {
            // ASSERT macros return nothing and so cannot be used in a lambda that returns a
            // number; this records the failure and gives 0 instead. It also keeps t.log[0] from
            // being read when there is no line. A 0 then fails the caller's check that some rounds
            // ran.
            ADD_FAILURE() << function << ": " << t.log.size() << " lines in the script log";
            return 0;
        }
        // Only the beginning of the line is compared, and the instruction's number is left open,
        // because the limit may be reached at whichever instruction takes the last step.
        EXPECT_EQ(t.log[0].rfind("error: Joiner." + std::string(function) + ", instruction ", 0),
                  0u)
            << t.log[0];
        EXPECT_NE(t.log[0].find("more than 1000000 steps run"), std::string::npos) << t.log[0];
        return self->variables.find("rounds")->second.first.i;
    };
    const std::int32_t assigned = roundsOf("Assign");
    // Makes sure that the comparison below rests on enough rounds: with only a handful, rounding
    // could decide it.
    EXPECT_GT(assigned, 100);
    for (const char* join : {"JoinAfter", "JoinBefore"}) {
        SCOPED_TRACE(join);
        const std::int32_t joined = roundsOf(join);
        EXPECT_GT(joined, 0);
        // An assign round copies the long text twice (read, written), a join round three times.
        EXPECT_LT(5 * static_cast<long>(joined), 4 * static_cast<long>(assigned))
            << joined << " join rounds, " << assigned << " assign rounds";
    }
}

// ---- the script values a native receives and gives back, as the game's VM lays them out

// A script value's 16 bytes: the u64 type code, then 8 bytes of payload.
norvale::ScriptValue Laid(std::uint64_t type, std::uint64_t payload) {
    // Put together byte by byte with memcpy, so a test can lay out codes and payloads that no
    // ordinary constructor would give, such as an unknown type code or rubbish in the unused half.
    unsigned char bytes[16];
    std::memcpy(bytes, &type, 8);
    std::memcpy(bytes + 8, &payload, 8);
    norvale::ScriptValue v;
    // The copy below writes 16 bytes into `v`; this stops the build if the type ever has another
    // size.
    static_assert(sizeof v == 16);
    std::memcpy(&v, bytes, sizeof bytes);
    return v;
}

// The reverse of Laid: takes a value apart into its type code and payload, so the tests can check
// the layout without using the type's own accessors.
std::pair<std::uint64_t, std::uint64_t> Bytes(const norvale::ScriptValue& v) {
    unsigned char bytes[16];
    std::memcpy(bytes, &v, sizeof bytes);
    std::uint64_t type = 0;
    std::uint64_t payload = 0;
    std::memcpy(&type, bytes, 8);
    std::memcpy(&payload, bytes + 8, 8);
    return {type, payload};
}

TEST(ScriptValues, a_natives_result_is_read_by_its_type_code_and_that_types_payload) {
    // 0x41600000 is 14 as a Float: the exponent gives 8 and the fraction 1.75. The same payload is
    // used with codes 4, 0, 7 and 0x100000004, which shows that the code alone decides how it is
    // read and that an unknown code gives none.
    const struct {
        std::uint64_t type;
        std::uint64_t payload;
        const char* expected;
    } cases[] = {
        {4, 0x41600000, "Float 14"},
        {4, 0xDEADBEEF41600000, "Float 14"}, // a Float is the payload's first 4 bytes
        {4, 0xC0200000, "Float -2.5"},
        {4, 0x7F7FFFFF, "Float 3.402823e+38"},
        {3, 0xFFFFFFFF, "Int -1"},
        {3, 0x1234567800000005, "Int 5"}, // an Int's 4 bytes
        {5, 0x01, "Bool true"},
        {5, 0xFF00, "Bool false"}, // a Bool's one byte
        {0, 0x41600000, "None none"},
        // A String's payload points at its characters; null is none.
        {2, reinterpret_cast<std::uint64_t>("a key\n"), "String \"a key\\x0A\""},
        {2, 0, "None none"},
        {7, 0x41600000, "None none"},
        {0x100000004, 0x41600000, "None none"}, // the whole 8 bytes are the code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const norvale::ScriptValue v = Laid(c.type, c.payload);
        EXPECT_EQ(Describe(substitute::script::FromScriptValue(v)), c.expected);
        // The code is reported as it stands in the value, even when the reading above treats it as
        // none.
        EXPECT_EQ(substitute::script::TypeCodeOf(v), c.type);
    }
}

TEST(ScriptValues, an_argument_is_converted_to_its_declared_type_and_laid_out_for_the_vm) {
    // The conversions are those of a script's cast: the text "0.5" becomes 0.5, 2.75 loses its
    // fraction, 0.5 is true and an empty text is false. The rows with "float" and "INT" show that
    // the declared type is matched in any letter case.
    const struct {
        Value given;
        const char* type;
        std::uint64_t code;
        std::uint32_t low; // the payload's first 4 bytes
    } cases[] = {
        {Value::String("0.5"), "Float", 4, 0x3F000000},
        {Value::Int(1), "Float", 4, 0x3F800000},
        {Value::Bool(true), "float", 4, 0x3F800000},
        {Value{}, "Float", 4, 0},
        {Value::Float(2.75f), "Int", 3, 2},
        {Value::String("-3"), "INT", 3, 0xFFFFFFFD},
        {Value::Float(0.5f), "Bool", 5, 1},
        {Value::String(""), "Bool", 5, 0},
        {Value::Int(3), "Quest", 0, 0}, // no type code for an object here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.given) + " as " + c.type);
        const auto [code, payload] = Bytes(substitute::script::ToScriptValue(c.given, c.type));
        EXPECT_EQ(code, c.code);
        // Only the low 4 bytes are compared, since that is all an Int or a Float fills. The cast
        // drops the upper half.
        EXPECT_EQ(static_cast<std::uint32_t>(payload), c.low);
    }
    // A String's payload points at the game's own copy of the cast text, which outlives the
    // value it came from; none is "", never null.
    const std::string hundred(100, 'k');
    // The text of 100 characters is too long for the buffer inside a std::string, so its
    // characters lie in memory of their own that is released with the value. A payload that
    // pointed into the value, and not at a lasting copy, would be left dangling.
    const struct {
        Value given;
        const char* text;
    } strings[] = {
        {Value::Int(-3), "-3"},
        {Value::Float(28.5f), "28.500000"},
        {Value::Bool(true), "True"},
        {Value{}, ""},
        {Value::String(hundred), hundred.c_str()},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(Describe(c.given) + " as String");
        norvale::ScriptValue laid{};
        {
            // The inner block ends the life of `copy` before the payload is read. Without it the
            // check could pass even if the payload pointed into the value.
            const Value copy = c.given; // gone before the payload is read
            laid = substitute::script::ToScriptValue(copy, "string");
        }
        const auto [code, payload] = Bytes(laid);
        EXPECT_EQ(code, 2u);
        // Stops here on a null pointer, which the comparison of the characters could not report
        // usefully.
        ASSERT_NE(payload, 0u);
        EXPECT_STREQ(reinterpret_cast<const char*>(payload), c.text);
    }
    // An object type such as Quest has a code of its own as a declared type, 0xFF, although a
    // value converted to it above is laid out with code 0.
    const struct {
        const char* name;
        std::uint64_t code;
    } types[] = {{"None", 0}, {"Int", 3},    {"FLOAT", 4},
                 {"bool", 5}, {"String", 2}, {"Quest", 0xFF}};
    for (const auto& t : types) {
        EXPECT_EQ(substitute::script::TypeCode(t.name), t.code) << t.name;
    }
}

} // namespace
