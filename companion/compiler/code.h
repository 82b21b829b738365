// The code builder: every instruction the compiler emits, laid out as the game's compiler lays it
// out. The parser recognises a form and asks for its code here; the rules of the code live only
// here: the opcode each operator takes for its operands' types, which values convert to which
// type and the cast that does it, the short-circuit jumps of && and ||, joined text, calls and
// their arguments' casts, returns, branches and loops, and the temporaries (::temp0, ::temp1, ...
// numbered through the whole object, each of one type, taken again once the value it held is
// spent).
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "companion/compiler/classes.h"
#include "companion/compiler/error.h"
#include "companion/compiler/program.h"

namespace companion::compiler {

// A computed value: where it sits (an operand) and its type; `temporary` is the number of the
// temporary it sits in, free again once the value is used, or -1 for a name or a literal. A cast
// the compiler inserted (an Int where a Float is wanted, any value where a String or a Bool is)
// sits in a temporary of its own and keeps the one of the value it cast (`castFrom`), freed with it
// when an operation reads it.
struct Computed {
    Operand operand;
    Type type = Type::None;
    int temporary = -1;
    bool inserted = false;
    int castFrom = -1;
    Type castFromType = Type::None;
    std::string noneOf; // the function whose none result this is (::NoneVar), for messages
};

// The values the source writes as they are: no code.
Computed IntValue(std::int32_t value);
Computed FloatValue(float value);
Computed BoolValue(bool value);
Computed StringValue(const std::string& text);
Computed NamedValue(const std::string& name, Type type); // a variable, parameter or local

// A variable, a parameter or a local that a value is given to: its name in the code, its type
// and its name as the source declared it, for messages.
struct Target {
    std::string name;
    Type type = Type::None;
    std::string shown;
};

// The function a call names, found by the parser: its declaration, the class that declares it,
// and whether it is called on self (callmethod) or as a global of that class (callstatic).
struct Callee {
    const Signature* signature = nullptr;
    std::string owner;
    bool onSelf = true;
};

enum class BinaryOperator {
    Add, // joins text when either side is a String
    Subtract,
    Multiply,
    Divide,
    Modulo,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
};
enum class UnaryOperator { Negate, Not };

// The temporaries of one function, as the game's compiler numbers them: a new one takes the
// script's next number; a freed one waits in its type's queue, and a value of that type takes
// the one freed longest ago. The one place that numbers and reuses them.
class Temporaries {
  public:
    explicit Temporaries(int& next) : next_(next) {}
    // The number of a freed temporary of the type, or a new one (`fresh` true: a local to add).
    int Take(Type type, bool& fresh);
    void Free(Type type, int number);

  private:
    int& next_;
    std::deque<int> free_[kTypeCount]; // by Type
};

// An `a && b` or `a || b` whose right side is being computed: the left value, and the cast of
// it into the result and the jump, whose result is named once the right side is done.
struct PendingShortCircuit {
    Computed left;
    std::size_t cast = 0;
};

// An If statement's branches: the jump that skips the branch being compiled, the jumps to the
// end that each branch but the Else ends with, the If's condition (held to the EndIf) and the
// condition of the ElseIf being compiled (freed at its branch's end).
struct Branches {
    std::size_t skip = 0;
    std::vector<std::size_t> toEnd;
    bool started = false;
    Computed held;
    Computed elseIf;
};

// A While loop: its condition's first instruction, which the jump at its end goes back to, the
// jump that leaves the loop, and the condition, held to the EndWhile.
struct Loop {
    std::size_t start = 0;
    std::size_t leave = 0;
    Computed held;
};

class CodeBuilder {
  public:
    // The code of `function`, declared by `signature`; temporaries take numbers from `next`,
    // which runs on through the whole script.
    CodeBuilder(FunctionCode& function, const Signature& signature, int& nextTemporary);

    // The statement the next instructions and temporaries belong to: their source line for the
    // debug info, and where a limit of the file that they pass is reported.
    void At(const Position& statement) { at_ = statement; }

    // --- values -------------------------------------------------------------------------------
    // `left op right`; `at` is the operator's, where a type it cannot take is reported.
    Computed Binary(BinaryOperator op, const Computed& left, const Computed& right,
                    const Position& at);
    Computed Unary(UnaryOperator op, const Computed& operand, const Position& at);
    // `value As type`: one cast into a temporary of that type, even to the value's own type.
    Computed CastTo(const Computed& value, Type type);

    // `left && right` and `left || right`: the left value cast into the Bool result and tested
    // before the right side is computed, then the right one cast into it.
    PendingShortCircuit BeginAnd(const Computed& left);
    PendingShortCircuit BeginOr(const Computed& left);
    Computed EndShortCircuit(const PendingShortCircuit& pending, const Computed& right);

    // A call's argument `index` (from 0), judged as soon as it is computed (`at`: where it
    // starts); then the call with every argument, `used` when its value is wanted. `at` is the
    // function's name, where a wrong argument count is reported.
    void CheckArgument(const Callee& callee, std::size_t index, const Computed& argument,
                       const Position& at);
    Computed Call(const Callee& callee, std::vector<Computed> arguments, bool used,
                  const Position& at);

    // --- arrays and properties -----------------------------------------------------------------
    // `new T[size]`, the size already held to 1..128: the array made in a temporary.
    Computed NewArray(Type arrayType, std::int32_t size);
    // An index, judged as soon as it is computed (`at`: where it starts): an Int.
    void CheckIndex(const Computed& index, const Position& at) const;
    // `array[index]` and `array.Length`.
    Computed Element(const Computed& array, const Computed& index);
    Computed Length(const Computed& array);
    // `array[index] = value` (`at`: where the value starts): the value is put in a temporary
    // of the element's type first, a cast one into a second, then written.
    void SetElement(const Computed& array, const Computed& index, Computed value,
                    const std::string& shown, const Position& at);
    // `array.Find(value[, start])` from 0 and `array.RFind(value[, start])` from -1 (the end),
    // `start` null when the source gives none (`at`: the value's start).
    Computed Find(const Computed& array, Computed value, const Computed* start, bool reverse,
                  const Position& at);
    // A property that is not an auto one's variable, on self: read with propget into a
    // temporary, written with propset (a literal put in a temporary first).
    Computed GetProperty(const std::string& property, Type type);
    void SetProperty(const Target& property, Computed value, const Position& at);

    // --- statements ---------------------------------------------------------------------------
    // `target = value` (`at`: where the value starts).
    void Assign(const Target& target, Computed value, const Position& at);
    // A local declared with its first value (computed before the local is listed) or without.
    void DeclareLocal(const Target& local, Computed value, const Position& at);
    void DeclareLocal(const Target& local);

    // `Return` with no value (`at`: the keyword's); `Return value`, whose value may be given
    // only when the function returns one (ExpectResult, at where the value starts, before it is
    // read).
    void ReturnNothing(const Position& at);
    void ExpectResult(const Position& at) const;
    void ReturnValue(Computed value, const Position& at);

    // If, each ElseIf and the Else: a condition (a value of any type, made a Bool as soon as it
    // is computed), tested to skip its branch; every branch but the Else ends with a jump to the
    // end, which EndIf points there.
    Computed Condition(const Computed& value);
    void BranchUnless(Branches& branches, const Computed& condition);
    void EndBranch(Branches& branches);
    void EndIf(const Branches& branches);

    // While: begun before its condition is computed; the condition (made a Bool as for If) tested
    // to leave the loop; the body; at the EndWhile a jump back to the condition's first
    // instruction, the leaving jump pointed past it, and the condition freed.
    Loop BeginWhile() const;
    void LeaveUnless(Loop& loop, const Computed& condition);
    void EndWhile(const Loop& loop);

    // The functions the compiler adds to every class, on the Scriptname's line (held to the
    // debug info's limit by the writer, after the whole source is judged).
    static FunctionCode GetStateCode(const Signature& signature, const Position& scriptname);
    static FunctionCode GotoStateCode(const Signature& signature, const Position& scriptname);
    // An AutoReadOnly property's getter: one instruction that returns its value, on the
    // property's line.
    static FunctionCode ReadOnlyGetter(const Signature& signature, const Operand& value,
                                       const Position& at);

  private:
    FunctionCode& function_;
    const Signature& signature_;
    Temporaries temporaries_;
    Position at_;
    bool hasNoneVar_ = false;
    bool sourceLines_ = true; // the instructions' lines are the source's, held to the limit

    Computed Temporary(Type type);
    // The values an operation read, in its operands' order: first the temporaries of the casts
    // inserted for them, then their own (an inserted cast's: the value it cast).
    void Release(std::initializer_list<const Computed*> values);
    void Release(const std::vector<Computed>& values);
    void Release(const std::vector<const Computed*>& values);
    void Free(const Computed& value);
    // The throw-away result of a call of a function that returns nothing (declared once per
    // function).
    Operand NoneVar();
    // A value where `wanted` is wanted: as it is when it has that type, else cast at run time
    // into a temporary of its own (the caller judged that it converts).
    Computed Convert(const Computed& value, Type wanted);
    // The value given to `target`, converted to its type; refused when it does not convert.
    Computed ConvertFor(const Target& target, const Computed& value, const Position& at);
    // An operation that reads `read` (its operands after the result, in this order) into a
    // temporary of `type`: what it read is freed before the result is taken.
    Computed Result(Opcode opcode, Type type, std::initializer_list<const Computed*> read);
    Computed Arithmetic(BinaryOperator op, Computed left, Computed right, const Position& at);
    Computed Concatenate(Computed left, Computed right);
    Computed Compare(BinaryOperator op, Computed left, Computed right, const Position& at);
    PendingShortCircuit BeginShortCircuit(const Computed& left, Opcode jump);
    void Name(std::size_t index, std::size_t operand, const Operand& name);

    std::size_t Emit(Opcode opcode, std::vector<Operand> operands,
                     std::vector<Operand> arguments = {});
    // Points the jump at `index` to the next instruction to be emitted.
    void PatchToHere(std::size_t index);
    void AddLocal(const std::string& name, Type type);
};

} // namespace companion::compiler
