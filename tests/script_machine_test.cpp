// The substitute game's script machine on small scripts of its own: compiled ones from
// tests/scripts (what the project's compiler emits) and a few built here instruction by
// instruction (what it does not emit: jumps back, the unary instructions, callparent, an opcode
// the machine does not run).
#include "support/fixture.h"

#include "substitute/script_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pex = companion::pex;
using substitute::script::Class;
using substitute::script::Instance;
using substitute::script::Val;

// A game of the test's own: classes from the compiled tests' scripts or from the fixtures
// below, MachineHelper.Twice(a, flag) = 2a, plus 100 when flag, and a log kept for the checks.
struct TestGame {
    std::map<std::string, std::unique_ptr<Class>> classes;
    std::vector<std::string> log;
    std::vector<std::string> nativeCalls;
    substitute::script::Game game;

    TestGame() {
        game.findClass = [this](const std::string& name) -> const Class* {
            const std::string key = substitute::script::Lower(name);
            const auto found = classes.find(key);
            if (found != classes.end()) {
                return found->second.get();
            }
            auto cls = std::make_unique<Class>();
            bool opened = false;
            const std::vector<unsigned char> bytes = substitute::ReadWholeFile(
                substitute::BesideThisProgram("test-scripts") + "\\" + name + ".pex", &opened);
            pex::Damage damage;
            if (!opened || !pex::Read(bytes.data(), bytes.size(), cls->script, damage)) {
                return nullptr;
            }
            cls->name = cls->script.Text(cls->script.objects[0].name);
            return (classes[key] = std::move(cls)).get();
        };
        game.native = [this](const std::string& className, const std::string& function,
                             const pex::Function* declared, const Class*, Instance*,
                             const std::vector<Val>& args) {
            std::string call = className + "." + function + "(";
            for (const Val& a : args) {
                call += (call.back() == '(' ? "" : ", ") + substitute::script::Show(a);
            }
            nativeCalls.push_back(call + ")" + (declared != nullptr ? " declared" : ""));
            if (function == "Twice" && args.size() == 2) {
                return Val::Float(2.0f * args[0].f + (args[1].b ? 100.0f : 0.0f));
            }
            return Val{};
        };
        game.log = [this](const std::string& line) { log.push_back(line); };
    }
};

std::string Describe(const Val& v) {
    static const char* const kKinds[] = {"None", "Int", "Float", "Bool", "String", "Object"};
    return std::string(kKinds[static_cast<int>(v.kind)]) + " " + substitute::script::Show(v);
}

struct CompiledCase {
    const char* function;
    std::vector<Val> args;
    Val expected;
};

TEST(ScriptMachine, each_compiled_instruction_gives_its_result) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr) << "no compiled MachineOps.pex beside the test";
    const CompiledCase cases[] = {
        {"IAdd", {Val::Int(2), Val::Int(3)}, Val::Int(5)},
        {"IAdd", {Val::Int(2147483647), Val::Int(1)}, Val::Int(-2147483647 - 1)},
        {"FAdd", {Val::Float(0.5f), Val::Float(0.25f)}, Val::Float(0.75f)},
        {"ISub", {Val::Int(2), Val::Int(5)}, Val::Int(-3)},
        {"FSub", {Val::Float(1.5f), Val::Float(0.25f)}, Val::Float(1.25f)},
        {"IMul", {Val::Int(-4), Val::Int(6)}, Val::Int(-24)},
        {"FMul", {Val::Float(1.5f), Val::Float(4.0f)}, Val::Float(6.0f)},
        {"IDiv", {Val::Int(7), Val::Int(2)}, Val::Int(3)},
        {"IDiv", {Val::Int(-7), Val::Int(2)}, Val::Int(-3)},
        {"FDiv", {Val::Float(1.0f), Val::Float(4.0f)}, Val::Float(0.25f)},
        {"Widen", {Val::Int(2)}, Val::Float(2.5f)},
        {"Equal", {Val::Int(3), Val::Int(3)}, Val::Bool(true)},
        {"Equal", {Val::Int(3), Val::Int(4)}, Val::Bool(false)},
        {"Less", {Val::Float(1.5f), Val::Float(2.5f)}, Val::Bool(true)},
        {"Less", {Val::Float(2.5f), Val::Float(2.5f)}, Val::Bool(false)},
        {"LessOrEqual", {Val::Int(2), Val::Int(2)}, Val::Bool(true)},
        {"LessOrEqual", {Val::Int(3), Val::Int(2)}, Val::Bool(false)},
        {"Greater", {Val::Int(2), Val::Int(3)}, Val::Bool(false)},
        {"Greater", {Val::Int(4), Val::Int(3)}, Val::Bool(true)},
        {"GreaterOrEqual", {Val::Int(3), Val::Int(3)}, Val::Bool(true)},
        {"GreaterOrEqual", {Val::Int(2), Val::Int(3)}, Val::Bool(false)},
        // Jumps forward: the first branch, the second and the last.
        {"Sign", {Val::Int(5)}, Val::Int(1)},
        {"Sign", {Val::Int(-5)}, Val::Int(-1)},
        {"Sign", {Val::Int(0)}, Val::Int(0)},
        // A local and an object variable at its initial value (1.5).
        {"Scaled", {Val::Float(2.0f)}, Val::Float(3.0f)},
        // Half(4) = 2 on self, Twice(4, true) = 108 in the game: 110.
        {"CallBoth", {Val::Float(4.0f), Val::Bool(true)}, Val::Float(110.0f)},
        {"CallBoth", {Val::Float(4.0f), Val::Bool(false)}, Val::Float(10.0f)},
    };
    for (const CompiledCase& c : cases) {
        std::string call = std::string(c.function) + "(";
        for (const Val& a : c.args) {
            call += (call.back() == '(' ? "" : ", ") + substitute::script::Show(a);
        }
        SCOPED_TRACE(call + ")");
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
        Val result;
        EXPECT_TRUE(substitute::script::Run(t.game, *ops, self.get(), c.function, c.args, &result))
            << (t.log.empty() ? "" : t.log.back());
        EXPECT_EQ(Describe(result), Describe(c.expected));
    }
    EXPECT_EQ(t.log, std::vector<std::string>{});
}

TEST(ScriptMachine, a_call_of_another_class_gets_its_arguments_and_gives_back_its_result) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    Val result;
    ASSERT_TRUE(substitute::script::Run(t.game, *ops, self.get(), "CallBoth",
                                        {Val::Float(1.5f), Val::Bool(true)}, &result));
    EXPECT_EQ(Describe(result), "Float 103.75");
    EXPECT_EQ(t.nativeCalls, std::vector<std::string>{"MachineHelper.Twice(1.5, true) declared"});
}

TEST(ScriptMachine, an_argument_is_cast_after_every_argument_of_the_call_is_computed) {
    TestGame t;
    const Class* order = t.game.findClass("MachineOrder");
    ASSERT_NE(order, nullptr) << "no compiled MachineOrder.pex beside the test";
    // v starts at 1 and the later argument adds 10 to it: the call sees 11.
    const std::pair<const char*, const char*> cases[] = {{"CallMember", "Float 11"},
                                                         {"CallNative", "Float 122"}};
    for (const auto& [function, expected] : cases) {
        SCOPED_TRACE(function);
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*order, "a form");
        Val result;
        EXPECT_TRUE(substitute::script::Run(t.game, *order, self.get(), function, {}, &result))
            << (t.log.empty() ? "" : t.log.back());
        EXPECT_EQ(Describe(result), expected);
    }
}

TEST(ScriptMachine, an_object_variable_keeps_what_each_call_wrote) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    const std::unique_ptr<Instance> other = substitute::script::MakeInstance(*ops, "a form");
    Val result;
    ASSERT_TRUE(substitute::script::Run(t.game, *ops, self.get(), "Count", {Val::Int(2)}, &result));
    EXPECT_EQ(Describe(result), "Int 5");
    ASSERT_TRUE(substitute::script::Run(t.game, *ops, self.get(), "Count", {Val::Int(4)}, &result));
    EXPECT_EQ(Describe(result), "Int 9");
    ASSERT_TRUE(
        substitute::script::Run(t.game, *ops, other.get(), "Count", {Val::Int(1)}, &result));
    EXPECT_EQ(Describe(result), "Int 4") << "another instance has a count of its own";
}

TEST(ScriptMachine, names_are_found_in_any_letter_case) {
    TestGame t;
    const Class* ops = t.game.findClass("machineops");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    Val result;
    ASSERT_TRUE(substitute::script::Run(t.game, *ops, self.get(), "iADD",
                                        {Val::Int(20), Val::Int(22)}, &result));
    EXPECT_EQ(Describe(result), "Int 42");
}

TEST(ScriptMachine, a_division_by_zero_stops_the_call_and_names_where) {
    TestGame t;
    const Class* ops = t.game.findClass("MachineOps");
    ASSERT_NE(ops, nullptr);
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(*ops, "a form");
    Val result = Val::Int(99);
    EXPECT_FALSE(substitute::script::Run(t.game, *ops, self.get(), "IDiv",
                                         {Val::Int(1), Val::Int(0)}, &result));
    EXPECT_EQ(Describe(result), "None none");
    EXPECT_EQ(t.log, std::vector<std::string>{"error: MachineOps.IDiv, instruction 0 (idiv, 0x07): "
                                              "division by zero; the call stops"});
}

// ---- scripts built here, instruction by instruction

class Builder {
  public:
    explicit Builder(const std::string& name, const std::string& parent = "") {
        script_.strings.push_back("");
        object_.name = Name(name);
        object_.parent = Name(parent);
        object_.states.push_back(pex::State{Name(""), {}});
    }
    std::uint16_t Name(const std::string& text) {
        for (std::size_t k = 0; k < script_.strings.size(); ++k) {
            if (script_.strings[k] == text) {
                return static_cast<std::uint16_t>(k);
            }
        }
        script_.strings.push_back(text);
        return static_cast<std::uint16_t>(script_.strings.size() - 1);
    }
    pex::Value Id(const std::string& name) {
        pex::Value v;
        v.type = pex::ValueType::Identifier;
        v.index = Name(name);
        return v;
    }
    static pex::Value Int(std::int32_t n) {
        pex::Value v;
        v.type = pex::ValueType::Integer;
        v.integer = n;
        return v;
    }
    static pex::Value Float(float f) {
        pex::Value v;
        v.type = pex::ValueType::Float;
        v.real = f;
        return v;
    }
    static pex::Instruction Op(std::uint8_t opcode, std::vector<pex::Value> operands,
                               std::vector<pex::Value> arguments = {}) {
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
        f.returnType = Name("Int");
        for (const auto& [n, type] : params) {
            f.parameters.push_back(pex::NameType{Name(n), Name(type)});
        }
        for (const auto& [n, type] : locals) {
            f.locals.push_back(pex::NameType{Name(n), Name(type)});
        }
        f.code = std::move(code);
        object_.states[0].functions.push_back(std::move(f));
    }
    std::unique_ptr<Class> Done() {
        auto cls = std::make_unique<Class>();
        script_.objects.push_back(object_);
        cls->script = script_;
        cls->name = script_.Text(object_.name);
        return cls;
    }

  private:
    pex::Script script_;
    pex::Object object_;
};

struct BuiltCase {
    const char* function;
    std::vector<Val> args;
    Val expected;
    const char* log; // the script log's one line, or "" for none
};

TEST(ScriptMachine, instructions_the_compiler_does_not_emit_run_as_the_format_gives_them) {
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
    b.Function("Concat", {}, {{"r", "String"}},
               {B::Op(0x1B, {b.Id("r"), b.Id("r"), b.Id("r")}), B::Op(0x1A, {b.Id("r")})});
    b.Function("Away", {}, {}, {B::Op(0x14, {B::Int(5)})});
    b.Function("Forever", {}, {}, {B::Op(0x14, {B::Int(0)})});
    b.Function("Unknown", {}, {}, {B::Op(0x1A, {b.Id("nothing")})});
    // GotoState and GetState as the compiler writes them: ::State is the current state.
    // A stop deep in a function, and one in a function that another called: the line names
    // the instruction that stopped, in the function that ran it.
    b.Function("Late", {}, {{"r", "String"}},
               {B::Op(0x00, {}), B::Op(0x0D, {b.Id("r"), b.Id("r")}),
                B::Op(0x1B, {b.Id("r"), b.Id("r"), b.Id("r")})});
    b.Function("CallsLate", {}, {{"r", "String"}},
               {B::Op(0x00, {}), B::Op(0x17, {b.Id("Late"), b.Id("self"), b.Id("r")})});
    // callstatic of a function that is not global.
    b.Function("CallsSumStatic", {}, {{"r", "Int"}},
               {B::Op(0x19, {b.Id("Fixture"), b.Id("Sum"), b.Id("r")}, {B::Int(2)})});
    b.Function("Move", {{"to", "String"}}, {},
               {B::Op(0x0D, {b.Id("::State"), b.Id("to")}), B::Op(0x1A, {b.Id("::State")})});

    TestGame t;
    t.classes["fixture"] = b.Done();
    const Class& fixture = *t.classes["fixture"];
    const BuiltCase cases[] = {
        {"Sum", {Val::Int(4)}, Val::Int(10), ""},
        {"Sum", {Val::Int(0)}, Val::Int(0), ""},
        {"Mod", {Val::Int(7), Val::Int(3)}, Val::Int(1), ""},
        {"Mod", {Val::Int(-7), Val::Int(3)}, Val::Int(-1), ""},
        {"Not", {Val::Bool(true)}, Val::Bool(false), ""},
        {"Not", {Val::Bool(false)}, Val::Bool(true), ""},
        {"Neg", {Val::Int(5)}, Val::Int(-5), ""},
        {"FNeg", {Val::Float(1.5f)}, Val::Float(-1.5f), ""},
        {"ToInt", {Val::Float(2.75f)}, Val::Int(2), ""},
        {"ToInt", {Val::Float(-2.75f)}, Val::Int(-2), ""},
        {"IfTrue", {Val::Bool(true)}, Val::Int(2), ""},
        {"IfTrue", {Val::Bool(false)}, Val::Int(1), ""},
        {"Move", {Val::String("Asleep")}, Val::String("Asleep"), ""},
        {"Concat",
         {},
         Val{},
         "error: Fixture.Concat, instruction 0 (strcat, 0x1B): an opcode this machine does not "
         "run; the call stops"},
        {"Away",
         {},
         Val{},
         "error: Fixture.Away, instruction 0 (jmp, 0x14): a jump to instruction 5, outside the 1 "
         "instructions; the call stops"},
        {"Forever",
         {},
         Val{},
         "error: Fixture.Forever, instruction 0 (jmp, 0x14): more than 1000000 instructions run: "
         "a loop that does not end; the call stops"},
        {"Unknown",
         {},
         Val{},
         "error: Fixture.Unknown, instruction 0 (return, 0x1A): no variable nothing; the call "
         "stops"},
        {"Late",
         {},
         Val{},
         "error: Fixture.Late, instruction 2 (strcat, 0x1B): an opcode this machine does not run; "
         "the call stops"},
        {"CallsLate",
         {},
         Val{},
         "error: Fixture.Late, instruction 2 (strcat, 0x1B): an opcode this machine does not run; "
         "the call stops"},
        {"CallsSumStatic",
         {},
         Val{},
         "error: Fixture.CallsSumStatic, instruction 0 (callstatic, 0x19): Fixture.Sum is not a "
         "global function; the call stops"},
        {"Mod",
         {Val::Int(1)},
         Val{},
         "error: Fixture.Mod: Mod takes 2 argument(s), given 1; the call stops"},
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.function);
        t.log.clear();
        const std::unique_ptr<Instance> self = substitute::script::MakeInstance(fixture, "a form");
        Val result;
        const bool ran =
            substitute::script::Run(t.game, fixture, self.get(), c.function, c.args, &result);
        EXPECT_EQ(ran, std::string(c.log).empty());
        EXPECT_EQ(Describe(result), Describe(c.expected));
        EXPECT_EQ(t.log, std::string(c.log).empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.log});
    }
}

TEST(ScriptMachine, callparent_runs_the_parent_classes_function_on_the_same_instance) {
    using B = Builder;
    Builder parent("Elder");
    parent.Function(
        "Who", {{"a", "Int"}}, {{"r", "Int"}},
        {B::Op(0x05, {parent.Id("r"), parent.Id("a"), B::Int(10)}), B::Op(0x1A, {parent.Id("r")})});
    Builder child("Younger", "Elder");
    child.Function("Who", {{"a", "Int"}}, {{"r", "Int"}},
                   {B::Op(0x18, {child.Id("Who"), child.Id("r")}, {child.Id("a")}),
                    B::Op(0x01, {child.Id("r"), child.Id("r"), B::Int(1)}),
                    B::Op(0x1A, {child.Id("r")})});
    TestGame t;
    t.classes["elder"] = parent.Done();
    t.classes["younger"] = child.Done();
    const Class& younger = *t.classes["younger"];
    const std::unique_ptr<Instance> self = substitute::script::MakeInstance(younger, "a form");
    Val result;
    ASSERT_TRUE(substitute::script::Run(t.game, younger, self.get(), "Who", {Val::Int(4)}, &result))
        << (t.log.empty() ? "" : t.log.back());
    EXPECT_EQ(Describe(result), "Int 41");
}

} // namespace
