// The script machine: one frame a call, one switch over opcodes, every name looked up without
// regard to letter case as the game does.
#include "substitute/world/script_machine.h"

#include "companion/pex/opcodes.h"
#include "companion/text/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace substitute::script {

namespace pex = companion::pex;
using companion::text::LowerCase;
using companion::text::SameName;
using companion::text::ShownName;

namespace {

// A loop that never ends, or calls that never return, stop the call instead of the game. Copying
// text is work too: a loop that assigns a long text costs its bytes, not one step.
constexpr long kMostSteps = 1000000;
// A text of 6,400 bytes costs as much as 100 instructions, so copying alone uses up the whole
// budget after about 64 million bytes.
constexpr std::size_t kBytesPerStep = 64;
// Each script call nests Call, Execute and Step on the C++ stack, so this limit bounds that stack
// as well. The 65th call inside one another is refused. The count belongs to one Machine, and a
// call started through Run gets a Machine with a count of its own.
constexpr int kDeepestCall = 64;
// The first two bits are tested in a function's flags, kAutoProperty in a property's flags.
constexpr std::uint8_t kGlobal = 0x01;
constexpr std::uint8_t kNative = 0x02;
constexpr std::uint8_t kAutoProperty = 0x04;
constexpr std::int32_t kMostElements = 128; // the game's arrays hold 1 to 128 elements

// What stops a call: where it happened is added by the frame that was running.
struct Stop {
    std::string why;
};
// A type apart from Stop, so that the frames further out, which catch only Stop, let it pass. The
// line therefore names the innermost function that was running, and no outer frame adds its own
// place to it.
struct Stopped {
    std::string line;
};

// Seven significant digits hide the noise of a 32-bit float: 0.1f shows as "0.1". This is the form
// Show uses; the script's own conversion to text is in StringOf and has six decimals.
std::string FloatText(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(f));
    return text;
}

// The one rule for conditions, used by the conditional jumps, by Not and by a cast to Bool. A
// String counts by its length and not its content, so "False" and "0" are both true. None is
// false.
bool Truthy(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Int:
        return v.i != 0;
    case Value::Kind::Float:
        return v.f != 0.0f;
    case Value::Kind::Bool:
        return v.b;
    case Value::Kind::String:
        return !v.s.empty();
    case Value::Kind::Object:
        return v.object != nullptr;
    case Value::Kind::Array:
        return v.elements != nullptr && !v.elements->empty();
    case Value::Kind::None:
        break;
    }
    return false;
}

// The length must exceed 2, so a bare "[]" is no array type. ElementTypeOf can then return an
// empty text to mean "not an array", which array_create relies on.
bool IsArrayType(const std::string& type) {
    return type.size() > 2 && type.compare(type.size() - 2, 2, "[]") == 0;
}

// "Int" of "Int[]".
std::string ElementTypeOf(const std::string& arrayType) {
    return IsArrayType(arrayType) ? arrayType.substr(0, arrayType.size() - 2) : std::string();
}

// Bool counts as a number here, so Equal finds True equal to 1 and to 1.0.
bool IsNumber(const Value& v) {
    return v.kind == Value::Kind::Int || v.kind == Value::Kind::Float ||
           v.kind == Value::Kind::Bool;
}

// Tests the ASCII digits directly: the result does not depend on the locale, and a negative char
// from a non-ASCII text is no problem, as it would be for the C library's isdigit.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number that `text` begins with, after any spaces: a sign, digits with a point
// among them, an exponent; empty when it begins with none ("abc", "inf", ".").
std::string LeadingNumber(const std::string& text) {
    // An empty text and one of spaces alone both give npos, and so no number.
    std::size_t k = text.find_first_not_of(" \t\r\n");
    if (k == std::string::npos) {
        return "";
    }
    const std::size_t start = k;
    if (text[k] == '+' || text[k] == '-') {
        ++k;
    }
    // Digits on both sides of the point are counted together: ".5" and "5." are numbers, while "."
    // and "-" are not.
    std::size_t digits = 0;
    for (; k < text.size() && IsDigit(text[k]); ++k) {
        ++digits;
    }
    if (k < text.size() && text[k] == '.') {
        for (++k; k < text.size() && IsDigit(text[k]); ++k) {
            ++digits;
        }
    }
    if (digits == 0) {
        return "";
    }
    // The exponent is taken only when a digit follows it; until then k stays on the 'e'. "2e+3x"
    // gives "2e+3", but "2e" and "2e+" give "2".
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            ++e;
        }
        if (e < text.size() && IsDigit(text[e])) {
            // The loop has no body: its header moves k from the first digit of the exponent to
            // just past the last.
            for (k = e; k < text.size() && IsDigit(text[k]); ++k) {
            }
        }
    }
    // Cutting the number out first keeps strtod and strtof from reading forms they accept and this
    // machine does not: "0x10" becomes "0" here, where strtod would read 16, and "inf" has already
    // been turned away.
    return text.substr(start, k - start);
}

// A number beyond an Int's range, or not a number, has no integer: 0, never undefined.
std::int32_t IntOfReal(double d) {
    // Written as a negated test because a NaN fails both comparisons and so lands here. The bounds
    // lie one beyond the Int range since the cast drops the fraction: 2147483647.5 still becomes
    // 2147483647, and -2147483648.5 becomes -2147483648.
    if (!(d > -2147483649.0 && d < 2147483648.0)) {
        return 0;
    }
    return static_cast<std::int32_t>(d);
}

// Fractions are cut toward zero and a String gives its leading number: 2.9 is 2, "-3.7 kg" is -3,
// "1e3" is 1000 and "abc" is 0. Objects and arrays fall to the default case and count as 1 or 0.
std::int32_t IntOf(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Int:
        return v.i;
    case Value::Kind::Float:
        return IntOfReal(static_cast<double>(v.f));
    case Value::Kind::Bool:
        return v.b ? 1 : 0;
    case Value::Kind::String: {
        const std::string number = LeadingNumber(v.s);
        return number.empty() ? 0 : IntOfReal(std::strtod(number.c_str(), nullptr));
    }
    default:
        return Truthy(v) ? 1 : 0;
    }
}

// Bool falls to the default case and becomes 1.0 or 0.0. A large Int loses its last digits, as a
// 32-bit float holds whole numbers exactly only up to 16777216: 16777217 becomes 16777216.
float FloatOf(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Int:
        return static_cast<float>(v.i);
    case Value::Kind::Float:
        return v.f;
    case Value::Kind::String: {
        const std::string number = LeadingNumber(v.s);
        return number.empty() ? 0.0f : std::strtof(number.c_str(), nullptr);
    }
    default:
        return Truthy(v) ? 1.0f : 0.0f;
    }
}

// The text a script itself gets from a cast or a concatenation: 1.5 is "1.500000", True is "True",
// none is empty. Scripts can compare or store it, so it must not be mixed up with Show, which
// writes for the log.
std::string StringOf(const Value& v) {
    switch (v.kind) {
    case Value::Kind::String:
        return v.s;
    case Value::Kind::Int:
        return std::to_string(v.i);
    case Value::Kind::Float: {
        char text[64]; // the largest Float has 39 digits before the point
        std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v.f));
        return text;
    }
    case Value::Kind::Bool:
        return v.b ? "True" : "False";
    case Value::Kind::Object:
        // The script's own text, not the transcript's: the name as it is.
        return "[" + (v.object->cls != nullptr ? v.object->cls->name : std::string("?")) + "]";
    case Value::Kind::Array: {
        std::string out = "[";
        // An Array value must have its elements: they are read without a test. Value::Array keeps
        // this by allocating them together with the kind.
        for (const Value& element : *v.elements) {
            out += (out.size() > 1 ? ", " : "") + StringOf(element);
        }
        return out + "]";
    }
    case Value::Kind::None:
        break;
    }
    return "";
}

// What a variable of `type` holds after `v` is written to it: none written to an Int, Float, Bool
// or String is that type's default, so that a script reading the none result of an unbound
// native goes on with 0, 0.0, False or "".
Value Stored(const Value& v, const std::string& type) {
    // A value that is not none passes unchanged, whatever its kind, so callers that need a
    // conversion use Cast first. For an object or array type the default is none itself.
    return v.kind == Value::Kind::None ? DefaultOf(type) : v;
}

// Integer arithmetic wraps as the game's 32-bit integers do.
std::int32_t Wrap(std::uint32_t bits) {
    // The bits are copied, not converted by value: the callers compute in unsigned numbers, where
    // overflow is defined, and 2147483647 + 1 comes back as -2147483648.
    std::int32_t v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

// A cast never stops the call. None cast to a basic type gives 0, 0.0, False or an empty String,
// and a value that fits no array or object type becomes none.
Value Cast(const Value& v, const std::string& type) {
    const std::string t = LowerCase(type);
    if (t == "int") {
        return Value::Int(IntOf(v));
    }
    if (t == "float") {
        return Value::Float(FloatOf(v));
    }
    if (t == "bool") {
        return Value::Bool(Truthy(v));
    }
    if (t == "string") {
        return Value::String(StringOf(v));
    }
    if (IsArrayType(t)) {
        // An array stays what it is when its elements are of the type's; anything else is none.
        return v.kind == Value::Kind::Array && SameName(v.elementType, ElementTypeOf(t)) ? v
                                                                                         : Value{};
    }
    // An object type: an object stays what it is, anything else is none.
    return v.kind == Value::Kind::Object ? v : Value{};
}

namespace {

// Numbers compare across their kinds, as floats once either side is a Float; other kinds must
// match. The String "1" and the Int 1 are therefore unequal, though Order would compare them by
// their numbers.
bool Equal(const Value& a, const Value& b) {
    if (IsNumber(a) && IsNumber(b)) {
        if (a.kind == Value::Kind::Float || b.kind == Value::Kind::Float) {
            return FloatOf(a) == FloatOf(b);
        }
        return IntOf(a) == IntOf(b);
    }
    if (a.kind == Value::Kind::String && b.kind == Value::Kind::String) {
        return SameName(a.s, b.s); // the game's strings compare without regard to case
    }
    // None equals only none. A null object needs no case of its own, because Value::Object turns a
    // null pointer into none.
    if (a.kind == Value::Kind::None || b.kind == Value::Kind::None) {
        return a.kind == b.kind;
    }
    if (a.kind == Value::Kind::Object && b.kind == Value::Kind::Object) {
        return a.object == b.object;
    }
    if (a.kind == Value::Kind::Array && b.kind == Value::Kind::Array) {
        return a.elements == b.elements; // the same array, not two that hold the same
    }
    return false;
}

// -1, 0 or 1: a before, with or after b.
int Order(const Value& a, const Value& b) {
    // Only two Strings are ordered as text, by the bytes of their lower-case forms, so "10" comes
    // before "9". A String against an Int goes on to the numeric comparison: "10" comes after 9.
    if (a.kind == Value::Kind::String && b.kind == Value::Kind::String) {
        const int c = LowerCase(a.s).compare(LowerCase(b.s));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.kind == Value::Kind::Float || b.kind == Value::Kind::Float) {
        const float x = FloatOf(a);
        const float y = FloatOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const std::int32_t x = IntOf(a);
    const std::int32_t y = IntOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Runs one call from outside and every script call made within it. CallMember and CallStatic
// choose the function, Call builds its frame, Execute loops over Step, and Step comes back to the
// first two for calls in the code. The step, copying and depth counts are shared by all these
// frames, so a Machine serves one outer call and is then dropped.
class Machine {
  public:
    explicit Machine(const Game& game) : game_(game) {}

    // Binds the arguments and locals into a new frame and runs it. `cls` must be the class that
    // declares `function`, since the function's indexes point into that class's texts.
    Value Call(const Class& cls, Instance* self, const pex::Function& function,
               const std::string& name, const std::vector<Value>& args) {
        if (++depth_ > kDeepestCall) {
            throw Stop{"calls nested more than " + std::to_string(kDeepestCall) + " deep"};
        }
        Frame frame{cls, self, function, name, {}};
        // Thrown before the new frame runs, so the caller's frame catches it, and the line names
        // the instruction that made the call. For the outermost call there is no such frame, and
        // RunCall names the function instead.
        if (args.size() != function.parameters.size()) {
            throw Stop{ShownName(name) + " takes " + std::to_string(function.parameters.size()) +
                       " argument(s), given " + std::to_string(args.size())};
        }
        for (std::size_t k = 0; k < args.size(); ++k) {
            const pex::NameType& p = function.parameters[k];
            const std::string& type = Text(cls, p.type);
            Charge(args[k]);
            // The declared type is kept beside the value, so that later writes know which default
            // replaces a none. Keys are lower case, as Read and Slot look them up.
            frame.locals[LowerCase(Text(cls, p.name))] = {Stored(args[k], type), type};
        }
        for (const pex::NameType& l : function.locals) {
            frame.locals[LowerCase(Text(cls, l.name))] = {DefaultOf(Text(cls, l.type)),
                                                          Text(cls, l.type)};
        }
        Value result = Execute(frame);
        // Reached only on a normal end. After a throw the count stays raised, which does no harm:
        // the exception leaves the Machine altogether, and the Machine goes with it.
        --depth_;
        return result;
    }

    // A call of a function named in an instruction: on an object, from a class's parent, or
    // of a class's global function.
    Value CallMember(Instance* target, const Class* start, const std::string& name,
                     const std::vector<Value>& args) {
        const Class* c = nullptr;
        // The lookup begins at `start` but uses the target's current state. For callparent `start`
        // is a parent while the target stays the whole instance. `c` receives the class that
        // declares the function, which may be further up than `start`.
        if (const pex::Function* f = start == nullptr
                                         ? nullptr
                                         : FindInherited(game_, *start, target->state, name, &c)) {
            if ((f->flags & kNative) != 0) {
                return game_.native(c->name, name, f, c, target, args);
            }
            return Call(*c, target, *f, name, args);
        }
        // No class of the chain has the function. The game is asked by the name of the target's
        // own class, and the two nulls set this apart from a function that was found and is
        // declared native.
        return game_.native(target->cls->name, name, nullptr, nullptr, target, args);
    }

    Value CallStatic(const std::string& className, const std::string& name,
                     const std::vector<Value>& args) {
        const Class* c = game_.findClass(className);
        // Only the empty state is searched and no parent is: there is no instance whose state
        // could count. An unknown class and an unknown function both go to the game's natives by
        // name.
        const pex::Function* f = c == nullptr ? nullptr : FindFunction(*c, "", name);
        if (f == nullptr) {
            return game_.native(className, name, nullptr, nullptr, nullptr, args);
        }
        // A function that is not global expects an instance, and a static call has none to give
        // it.
        if ((f->flags & kGlobal) == 0) {
            throw Stop{ShownName(className) + "." + ShownName(name) + " is not a global function"};
        }
        if ((f->flags & kNative) != 0) {
            return game_.native(c->name, name, f, c, nullptr, args);
        }
        return Call(*c, nullptr, *f, name, args);
    }

    // The qualified name is needed: inside the class, the plain name would find this one-argument
    // member and not the function of the namespace.
    const Class* ParentOf(const Class& c) { return script::ParentOf(game_, c); }

    // A property set from outside any script: as propset sets it.
    void SetFromOutside(Instance& target, const std::string& name, const Value& value) {
        SetProperty(target, name, value);
    }

  private:
    // One running call. The class and the function are held by reference and must outlive it.
    // `self` is null in a global function.
    struct Frame {
        const Class& cls;
        Instance* self;
        const pex::Function& function;
        std::string name;
        // The value and the declared type of each parameter and local, by lower-case name.
        std::map<std::string, std::pair<Value, std::string>> locals;
    };

    // An index has a meaning only in the class file it came from. An operand is therefore looked
    // up in the frame's class, and a property's name or variable in the class that declares it.
    static const std::string& Text(const Class& cls, std::uint16_t index) {
        return cls.script.Text(index);
    }

    Value Execute(Frame& frame) {
        // Runs the code until a return or its end. `at` moves only after Step has come back, so
        // when a Stop arrives it still points at the failing instruction.
        const std::vector<pex::Instruction>& code = frame.function.code;
        std::size_t at = 0;
        try {
            while (at < code.size()) {
                ++steps_;
                // Adds no bytes; it is called for its test of the limit, which the step just
                // counted may have passed.
                Charge(0);
                Value returned;
                const std::ptrdiff_t next = Step(frame, code[at], at, code.size(), returned);
                if (next < 0) {
                    return returned;
                }
                at = static_cast<std::size_t>(next);
            }
            // Code that runs past its last instruction, or jumps to just behind it, returns none.
            return Value{};
        } catch (const Stop& stop) {
            const std::uint8_t op = code[at].opcode;
            char where[96];
            std::snprintf(where, sizeof where, ", instruction %zu (%s, 0x%02X): ", at,
                          pex::OpcodeName(op)[0] != '\0' ? pex::OpcodeName(op) : "unknown", op);
            // The Stop becomes a Stopped here, in the innermost frame. From now on the text is
            // final and passes through the callers' frames unchanged.
            throw Stopped{ShownName(frame.cls.name) + "." + ShownName(frame.name) + where +
                          stop.why};
        }
    }

    // Runs one instruction; the index of the next, or -1 after a return (its value in `out`).
    std::ptrdiff_t Step(Frame& f, const pex::Instruction& in, std::size_t at, std::size_t count,
                        Value& out) {
        const std::vector<pex::Operand>& o = in.operands;
        // The index of the following instruction, which is what most cases return.
        const auto next = static_cast<std::ptrdiff_t>(at + 1);
        switch (static_cast<pex::Opcode>(in.opcode)) {
        case pex::Opcode::Nop:
            return next;
        case pex::Opcode::Iadd:
            // Computed in unsigned numbers, because overflow of a signed Int is undefined in C++.
            // Isub and Imul do the same.
            Write(f, o[0],
                  Value::Int(Wrap(static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))) +
                                  static_cast<std::uint32_t>(IntOf(Eval(f, o[2]))))));
            return next;
        case pex::Opcode::Fadd:
            Write(f, o[0], Value::Float(FloatOf(Eval(f, o[1])) + FloatOf(Eval(f, o[2]))));
            return next;
        case pex::Opcode::Isub:
            Write(f, o[0],
                  Value::Int(Wrap(static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))) -
                                  static_cast<std::uint32_t>(IntOf(Eval(f, o[2]))))));
            return next;
        case pex::Opcode::Fsub:
            Write(f, o[0], Value::Float(FloatOf(Eval(f, o[1])) - FloatOf(Eval(f, o[2]))));
            return next;
        case pex::Opcode::Imul:
            Write(f, o[0],
                  Value::Int(Wrap(static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))) *
                                  static_cast<std::uint32_t>(IntOf(Eval(f, o[2]))))));
            return next;
        case pex::Opcode::Fmul:
            Write(f, o[0], Value::Float(FloatOf(Eval(f, o[1])) * FloatOf(Eval(f, o[2]))));
            return next;
        case pex::Opcode::Idiv:
        case pex::Opcode::Imod: {
            const bool quotient = static_cast<pex::Opcode>(in.opcode) == pex::Opcode::Idiv;
            const std::int32_t a = IntOf(Eval(f, o[1]));
            const std::int32_t b = IntOf(Eval(f, o[2]));
            // C++ leaves integer division by zero undefined, so it has to be caught before the
            // division, for the remainder as well.
            if (b == 0) {
                throw Stop{"division by zero"};
            }
            if (a == INT32_MIN && b == -1) { // the one quotient an Int cannot hold
                Write(f, o[0], Value::Int(quotient ? INT32_MIN : 0));
            } else {
                // Both follow C++ and cut toward zero: -7 / 2 is -3, and -7 % 2 is -1.
                Write(f, o[0], Value::Int(quotient ? a / b : a % b));
            }
            return next;
        }
        case pex::Opcode::Fdiv:
            // Unlike the integer division, a zero divisor does not stop the call: with IEEE floats
            // 1.0 / 0.0 is infinity.
            Write(f, o[0], Value::Float(FloatOf(Eval(f, o[1])) / FloatOf(Eval(f, o[2]))));
            return next;
        case pex::Opcode::Not:
            Write(f, o[0], Value::Bool(!Truthy(Eval(f, o[1]))));
            return next;
        case pex::Opcode::Ineg:
            // Subtracting from an unsigned zero keeps the lowest Int defined: its negation wraps
            // to itself.
            Write(f, o[0], Value::Int(Wrap(0u - static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))))));
            return next;
        case pex::Opcode::Fneg:
            Write(f, o[0], Value::Float(-FloatOf(Eval(f, o[1]))));
            return next;
        case pex::Opcode::Assign:
            Write(f, o[0], Eval(f, o[1]));
            return next;
        case pex::Opcode::Cast:
            // The instruction does not name a type: the declared type of the destination decides.
            // The plain assign above converts nothing but none.
            Write(f, o[0], Cast(Eval(f, o[1]), TypeOf(f, o[0])));
            return next;
        case pex::Opcode::CmpEq:
            Write(f, o[0], Value::Bool(Equal(Eval(f, o[1]), Eval(f, o[2]))));
            return next;
        case pex::Opcode::CmpLt:
            Write(f, o[0], Value::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) < 0));
            return next;
        case pex::Opcode::CmpLe:
            Write(f, o[0], Value::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) <= 0));
            return next;
        case pex::Opcode::CmpGt:
            Write(f, o[0], Value::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) > 0));
            return next;
        case pex::Opcode::CmpGe:
            Write(f, o[0], Value::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) >= 0));
            return next;
        case pex::Opcode::Jmp:
            return Jump(at, o[0], count);
        case pex::Opcode::Jmpt:
            return Truthy(Eval(f, o[0])) ? Jump(at, o[1], count) : next;
        case pex::Opcode::Jmpf:
            return Truthy(Eval(f, o[0])) ? next : Jump(at, o[1], count);
        // The object and the arguments are evaluated before the object is tested, so an unknown
        // variable among the arguments stops the call even when the object is none.
        case pex::Opcode::CallMethod: { // function object result args
            const Value target = Eval(f, o[1]);
            const std::string name = Name(f, o[0]);
            const std::vector<Value> args = Arguments(f, in);
            if (target.kind != Value::Kind::Object || target.object == nullptr) {
                game_.log("error: cannot call " + ShownName(name) + "() on a none object, in " +
                          ShownName(f.cls.name) + "." + ShownName(f.name) + "; the result is none");
                // Write turns the none into the default of the destination's type: an Int variable
                // holds 0 after a call on a none object, and the script goes on.
                Write(f, o[2], Value{});
                return next;
            }
            // The search starts at the object's own class, not at the class whose code is running,
            // so a call from a parent's code reaches the child's override.
            Write(f, o[2], CallMember(target.object, target.object->cls, name, args));
            return next;
        }
        case pex::Opcode::CallParent: { // function result args
            if (f.self == nullptr) {
                throw Stop{"callparent in a global function"};
            }
            // The parent of the class whose code is running, not of the instance's class. With C
            // extending B extending A, a callparent in B must reach A; starting from C's parent it
            // would find B again and call itself until the depth limit.
            const Class* parent = ParentOf(f.cls);
            const std::string name = Name(f, o[0]);
            const std::vector<Value> args = Arguments(f, in);
            // When the parent's class is not found, the game's natives are still asked, under the
            // parent's name as the class file gives it.
            Write(f, o[1],
                  parent != nullptr
                      ? CallMember(f.self, parent, name, args)
                      : game_.native(f.cls.script.Text(f.cls.script.objects[0].parent), name,
                                     nullptr, nullptr, f.self, args));
            return next;
        }
        case pex::Opcode::CallStatic: { // class function result args
            const std::vector<Value> args = Arguments(f, in);
            Write(f, o[2], CallStatic(Name(f, o[0]), Name(f, o[1]), args));
            return next;
        }
        case pex::Opcode::Return:
            out = Eval(f, o[0]);
            // No instruction can have this index, because Jump refuses negative targets.
            return -1;
        case pex::Opcode::Strcat: {
            // Both sides are turned into text first, so "Gold: " and the Int 5 give "Gold: 5", and
            // a none adds nothing.
            const std::string a = StringOf(Eval(f, o[1]));
            const std::string b = StringOf(Eval(f, o[2]));
            Charge(a.size() + b.size()); // before the joined text is made
            Write(f, o[0], Value::String(a + b));
            return next;
        }
        case pex::Opcode::PropGet: { // property object dest
            // Stays none when there is no object to read from; Write then stores the default of
            // the destination's type.
            Value read;
            if (Instance* target = PropertyTarget(f, o[1], Name(f, o[0]))) {
                // May run a getter written in script, so a property read can nest calls and use up
                // steps like a call instruction.
                read = GetProperty(*target, Name(f, o[0]));
            }
            Write(f, o[2], read);
            return next;
        }
        case pex::Opcode::PropSet: { // property object value
            if (Instance* target = PropertyTarget(f, o[1], Name(f, o[0]))) {
                SetProperty(*target, Name(f, o[0]), Eval(f, o[2]));
            }
            return next;
        }
        case pex::Opcode::ArrayCreate: { // dest size
            // The instruction carries only a size; the element type comes from the destination's
            // declared type, "Int" for a variable of type "Int[]".
            const std::string element = ElementTypeOf(TypeOf(f, o[0]));
            if (element.empty()) {
                throw Stop{"array_create into " + ShownName(Text(f.cls, o[0].index)) +
                           ", whose type " + ShownName(TypeOf(f, o[0])) + " is no array's"};
            }
            const Value size = Eval(f, o[1]);
            // The size must really be an Int: a Float 3.0 is refused and not converted.
            if (size.kind != Value::Kind::Int || size.i < 1 || size.i > kMostElements) {
                throw Stop{"an array of " + Show(size) + " elements: an array has 1 to " +
                           std::to_string(kMostElements)};
            }
            Write(f, o[0], Value::Array(element, static_cast<std::size_t>(size.i)));
            return next;
        }
        case pex::Opcode::ArrayLength: { // dest array
            const Value array = ArrayOf(f, o[1], "the length");
            // The length of a none array is 0, so a script's loop over it runs no rounds and goes
            // on, with ArrayOf's log line as the only trace.
            Write(f, o[0],
                  Value::Int(array.elements != nullptr
                                 ? static_cast<std::int32_t>(array.elements->size())
                                 : 0));
            return next;
        }
        case pex::Opcode::ArrayGetElement: { // dest array index
            // This copy shares the elements with the variable it was read from and keeps them in
            // existence while the pointer from Element is in use, even if the write below replaces
            // that variable.
            const Value array = ArrayOf(f, o[1], "an element");
            const Value* element = Element(f, array, Eval(f, o[2]), "read");
            Write(f, o[0], element != nullptr ? *element : Value{});
            return next;
        }
        case pex::Opcode::ArraySetElement: { // array index value
            const Value array = ArrayOf(f, o[0], "an element");
            const Value index = Eval(f, o[1]);
            const Value value = Eval(f, o[2]);
            // The write goes into the shared elements, so every variable that holds this array
            // sees it. The value is first converted to the element type: 2.7 written into an Int[]
            // becomes 2.
            if (Value* element = Element(f, array, index, "written")) {
                Charge(value);
                *element = Stored(Cast(value, array.elementType), array.elementType);
            }
            return next;
        }
        case pex::Opcode::ArrayFindElement:    // array dest value start
        case pex::Opcode::ArrayRFindElement: { // array dest value start
            const bool back =
                in.opcode == static_cast<std::uint8_t>(pex::Opcode::ArrayRFindElement);
            const Value array = ArrayOf(f, o[0], back ? "an RFind" : "a Find");
            const Value wanted = Eval(f, o[2]);
            // With 5 elements, an RFind from -1 or from 7 begins at index 4 and one from 2 begins
            // at 2. A Find from -1 begins at 0, and from 7 it looks at nothing and gives -1.
            const std::int32_t start = IntOf(Eval(f, o[3]));
            std::int32_t found = -1;
            if (array.elements != nullptr) {
                const auto size = static_cast<std::int32_t>(array.elements->size());
                if (back) {
                    // From `start` down; -1, or a start past the end, searches from the last.
                    for (std::int32_t k = start < 0 || start >= size ? size - 1 : start; k >= 0;
                         --k) {
                        if (Equal((*array.elements)[static_cast<std::size_t>(k)], wanted)) {
                            found = k;
                            break;
                        }
                    }
                } else {
                    for (std::int32_t k = start < 0 ? 0 : start; k < size; ++k) {
                        if (Equal((*array.elements)[static_cast<std::size_t>(k)], wanted)) {
                            found = k;
                            break;
                        }
                    }
                }
                // The full length is counted even when the match came early.
                steps_ += size; // a search is work of its length
                Charge(0);
            }
            Write(f, o[1], Value::Int(found));
            return next;
        }
        default:
            throw Stop{"an opcode this machine does not run"};
        }
    }

    // The array an operand holds; none, after a line of the script log, when it holds none.
    Value ArrayOf(Frame& f, const pex::Operand& operand, const char* what) {
        Value array = Eval(f, operand);
        if (array.kind == Value::Kind::Array) {
            return array;
        }
        // A none array is an everyday script error and the call goes on after a log line, but a
        // value of another kind stops the call.
        if (array.kind != Value::Kind::None) {
            throw Stop{std::string(what) + " of a " + KindName(array) + ", not an array"};
        }
        game_.log("error: " + std::string(what) + " of a none array, in " + ShownName(f.cls.name) +
                  "." + ShownName(f.name) + "; the result is none");
        return Value{};
    }

    // The element an index names, or null after a line of the script log when the array is
    // none or the index is outside it: the game goes on without it.
    Value* Element(Frame& f, const Value& array, const Value& index, const char* what) {
        // No log line here: ArrayOf has already written one for a none array.
        if (array.elements == nullptr) {
            return nullptr;
        }
        const std::int32_t k = IntOf(index);
        const auto size = static_cast<std::int32_t>(array.elements->size());
        if (k < 0 || k >= size) {
            game_.log("error: array index " + std::to_string(k) + " is out of range (0 to " +
                      std::to_string(size - 1) + "), in " + ShownName(f.cls.name) + "." +
                      ShownName(f.name) + "; no element is " + what);
            return nullptr;
        }
        // Points into the array's shared storage, so it is valid only while the caller holds the
        // array's Value.
        return &(*array.elements)[static_cast<std::size_t>(k)];
    }

    static std::string KindName(const Value& v) {
        // Indexed by the number of the kind, so the names must stand in the order in which
        // Value::Kind declares them.
        static const char* const kinds[] = {"None",   "Int",    "Float", "Bool",
                                            "String", "Object", "Array"};
        return kinds[static_cast<int>(v.kind)];
    }

    // The object a propget or propset names; null, after a line of the script log, for none.
    Instance* PropertyTarget(Frame& f, const pex::Operand& operand, const std::string& name) {
        // Like a method call on none: one log line, and the script goes on. A read then gives
        // none, and a write does nothing.
        const Value target = Eval(f, operand);
        if (target.kind == Value::Kind::Object && target.object != nullptr) {
            return target.object;
        }
        game_.log("error: cannot use the property " + ShownName(name) + " of a none object, in " +
                  ShownName(f.cls.name) + "." + ShownName(f.name) + "; the result is none");
        return nullptr;
    }

    // The property `name` of `target`'s class or of the nearest parent that declares it, with
    // that class; null when no class file of the chain holds it.
    const pex::Property* FindProperty(const Instance& target, const std::string& name,
                                      const Class*& owner) {
        const Class* c = target.cls;
        // The bound ends a chain of parents that leads back to itself.
        for (int up = 0; c != nullptr && up < kDeepestParents; ++up, c = ParentOf(*c)) {
            for (const pex::Property& p : c->script.objects[0].properties) {
                if (SameName(c->script.Text(p.name), name)) {
                    // The caller needs the declaring class, because the property's variable and
                    // its getter and setter code refer to that class's texts.
                    owner = c;
                    return &p;
                }
            }
        }
        return nullptr;
    }

    Value GetProperty(Instance& target, const std::string& name) {
        const Class* owner = nullptr;
        const pex::Property* p = FindProperty(target, name, owner);
        if (p == nullptr) {
            Value read;
            // A property that no class file declares is offered to the game. The null in place of
            // a value asks for a read; SetProperty passes the value there.
            if (game_.property && game_.property(&target, name, nullptr, read)) {
                return read;
            }
            throw Stop{"no property " + ShownName(name) + " on " + ShownName(target.cls->name)};
        }
        // An auto property has no code: its value is read straight from the variable behind it.
        if ((p->flags & kAutoProperty) != 0) {
            return AutoVariable(target, *owner, *p).first;
        }
        if (!p->hasGetter) {
            throw Stop{"the property " + ShownName(name) + " of " + ShownName(owner->name) +
                       " cannot be read"};
        }
        // The getter runs as an ordinary call on the target, under the property's name in error
        // lines, and counts toward the same depth and steps.
        return Call(*owner, &target, p->getter, name, {});
    }

    void SetProperty(Instance& target, const std::string& name, const Value& value) {
        const Class* owner = nullptr;
        const pex::Property* p = FindProperty(target, name, owner);
        if (p == nullptr) {
            Value ignored;
            if (game_.property && game_.property(&target, name, &value, ignored)) {
                return;
            }
            throw Stop{"no property " + ShownName(name) + " on " + ShownName(target.cls->name)};
        }
        if ((p->flags & kAutoProperty) != 0) {
            std::pair<Value, std::string>& slot = AutoVariable(target, *owner, *p);
            Charge(value);
            // Converted to the type of the variable behind the property, unlike an assign: the Int
            // 3 written to a Float property is kept as 3.0.
            slot.first = Stored(Cast(value, slot.second), slot.second);
            return;
        }
        if (!p->hasSetter) {
            throw Stop{"the property " + ShownName(name) + " of " + ShownName(owner->name) +
                       " is read-only"};
        }
        // What the setter returns is dropped.
        Call(*owner, &target, p->setter, name, {value});
    }

    std::pair<Value, std::string>& AutoVariable(Instance& target, const Class& owner,
                                                const pex::Property& p) {
        const std::string& variable = owner.script.Text(p.variable);
        // Returns the slot in the instance itself, so SetProperty's change through the reference
        // is lasting.
        const auto slot = target.variables.find(LowerCase(variable));
        // Happens, for one, when the instance was made without a Game: MakeInstance then adds only
        // the variables of its own class, and a parent's auto property finds none.
        if (slot == target.variables.end()) {
            throw Stop{"no variable " + ShownName(variable) + " for the property " +
                       ShownName(owner.script.Text(p.name))};
        }
        return slot->second;
    }

    std::ptrdiff_t Jump(std::size_t at, const pex::Operand& offset, std::size_t count) {
        if (offset.type != pex::OperandType::Integer) {
            throw Stop{"a jump whose offset is not an integer"};
        }
        // The offset counts from the jump itself, not from the instruction after it: an offset of
        // 3 at instruction 10 leads to 13. The sum is made in 64 bits, so a huge offset cannot
        // overflow before the test.
        const long long target = static_cast<long long>(at) + offset.integer;
        // A target equal to the count is allowed: it ends the function, as running off the end
        // does.
        if (target < 0 || target > static_cast<long long>(count)) {
            throw Stop{"a jump to instruction " + std::to_string(target) + ", outside the " +
                       std::to_string(count) + " instructions"};
        }
        return static_cast<std::ptrdiff_t>(target);
    }

    std::vector<Value> Arguments(Frame& f, const pex::Instruction& in) {
        std::vector<Value> args;
        for (const pex::Operand& a : in.arguments) {
            args.push_back(Eval(f, a));
        }
        return args;
    }

    // The text of an identifier operand: a function's or a class's name.
    std::string Name(Frame& f, const pex::Operand& v) {
        // The operand's text is itself the name. Eval would take an identifier for a variable and
        // read its value.
        if (v.type != pex::OperandType::Identifier && v.type != pex::OperandType::String) {
            throw Stop{"a name operand that is not a name"};
        }
        return Text(f.cls, v.index);
    }

    Value Eval(Frame& f, const pex::Operand& v) {
        switch (v.type) {
        case pex::OperandType::None:
            return Value{};
        case pex::OperandType::Identifier:
            return Read(f, Text(f.cls, v.index));
        case pex::OperandType::String:
            // Copying a literal is charged like copying a variable's text; otherwise a loop over a
            // long literal would cost only its instructions.
            Charge(Text(f.cls, v.index).size());
            return Value::String(Text(f.cls, v.index));
        case pex::OperandType::Integer:
            return Value::Int(v.integer);
        case pex::OperandType::Float:
            return Value::Float(v.real);
        case pex::OperandType::Bool:
            return Value::Bool(v.boolean);
        }
        return Value{};
    }

    Value Read(Frame& f, const std::string& name) {
        const std::string key = LowerCase(name);
        // The order settles which name wins: a local hides an instance variable of the same name,
        // and both `self` and `::state` come before the instance's variables. Slot follows the
        // same order for writes.
        if (const auto local = f.locals.find(key); local != f.locals.end()) {
            Charge(local->second.first);
            return local->second.first;
        }
        if (key == "self") {
            return f.self != nullptr ? Value::Object(f.self) : Value{};
        }
        if (key == "::state") { // the instance's current state, which GetState returns
            return Value::String(f.self != nullptr ? f.self->state : std::string());
        }
        if (f.self != nullptr) {
            if (const auto var = f.self->variables.find(key); var != f.self->variables.end()) {
                Charge(var->second.first);
                return var->second.first;
            }
        }
        throw Stop{"no variable " + ShownName(name)};
    }

    // Finds where a result goes. Null means either `::state`, which has no slot, or an unknown
    // name; TypeOf and Write tell the two apart.
    std::pair<Value, std::string>* Slot(Frame& f, const pex::Operand& dest) {
        if (dest.type != pex::OperandType::Identifier) {
            throw Stop{"a result operand that is not a variable"};
        }
        const std::string key = LowerCase(Text(f.cls, dest.index));
        if (const auto local = f.locals.find(key); local != f.locals.end()) {
            return &local->second;
        }
        if (f.self != nullptr && key != "::state") {
            if (const auto var = f.self->variables.find(key); var != f.self->variables.end()) {
                return &var->second;
            }
        }
        return nullptr;
    }

    std::string TypeOf(Frame& f, const pex::Operand& dest) {
        if (const auto* slot = Slot(f, dest)) {
            return slot->second;
        }
        // The state is kept outside the variables and so has no stored type; it is named here.
        if (LowerCase(Text(f.cls, dest.index)) == "::state") {
            return "String";
        }
        throw Stop{"no variable " + ShownName(Text(f.cls, dest.index))};
    }

    void Write(Frame& f, const pex::Operand& dest, const Value& v) {
        Charge(v);
        if (auto* slot = Slot(f, dest)) {
            // Only none is replaced, by the default of the slot's type; other values go in with
            // the kind they have.
            slot->first = Stored(v, slot->second);
            return;
        }
        // This is how a script changes its state. The running function goes on as it is, and the
        // next CallMember on this instance looks its functions up in the new state.
        if (f.self != nullptr && LowerCase(Text(f.cls, dest.index)) == "::state") {
            f.self->state = StringOf(v);
            return;
        }
        throw Stop{"no variable " + ShownName(Text(f.cls, dest.index))};
    }

    // The work of copying a value's text.
    void Charge(const Value& v) {
        // Only Strings cost anything: copying an array's Value copies a reference to its elements,
        // not the elements.
        if (v.kind == Value::Kind::String) {
            Charge(v.s.size());
        }
    }
    // Counts `bytes` of text copied, and stops the call once the steps and the copying pass the
    // limit.
    void Charge(std::size_t bytes) {
        // The bytes are summed before the division, so small copies count too: two of 32 bytes
        // make one step. After 999,000 steps, 64,064 copied bytes add 1,001 and the call stops.
        copied_ += bytes;
        if (static_cast<std::size_t>(steps_) + copied_ / kBytesPerStep >
            static_cast<std::size_t>(kMostSteps)) {
            throw Stop{"more than " + std::to_string(kMostSteps) +
                       " steps run (an instruction is one, and so is every " +
                       std::to_string(kBytesPerStep) +
                       " bytes of text it copies): a loop that does not end"};
        }
    }

    // Held by reference: the Game must outlive the Machine.
    const Game& game_;
    int depth_ = 0;
    // Shared by all calls of this Machine and not reset between them, so a loop that calls a short
    // function cannot escape the limit.
    long steps_ = 0;
    std::size_t copied_ = 0;
};

} // namespace

Value Value::Int(std::int32_t v) {
    Value x;
    x.kind = Kind::Int;
    x.i = v;
    return x;
}
Value Value::Float(float v) {
    Value x;
    x.kind = Kind::Float;
    x.f = v;
    return x;
}
Value Value::Bool(bool v) {
    Value x;
    x.kind = Kind::Bool;
    x.b = v;
    return x;
}
Value Value::String(std::string v) {
    Value x;
    x.kind = Kind::String;
    x.s = std::move(v);
    return x;
}
Value Value::Array(const std::string& elementType, std::size_t size) {
    Value x;
    x.kind = Kind::Array;
    x.elementType = elementType;
    // The elements are shared: copies of this Value are the same array, as the scripts expect.
    // They begin at the default of their type, so an Int array of 3 holds 0, 0, 0.
    x.elements = std::make_shared<std::vector<Value>>(size, DefaultOf(elementType));
    return x;
}
Value Value::Object(Instance* v) {
    Value x;
    // A null pointer becomes none, so a Value made here with the kind Object has an object behind
    // it. StringOf and Show rely on that when they read its class.
    x.kind = v != nullptr ? Kind::Object : Kind::None;
    x.object = v;
    return x;
}

// The form for log lines and messages: Strings are quoted, floats short, Bools in lower case and
// none is written out, so that an empty String and none can be told apart. An Int array of two
// zeros shows as Int[] [0, 0].
std::string Show(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Int:
        return std::to_string(v.i);
    case Value::Kind::Float:
        return FloatText(v.f);
    case Value::Kind::Bool:
        return v.b ? "true" : "false";
    case Value::Kind::String:
        return companion::text::Quoted(v.s);
    case Value::Kind::Object:
        return "[" + (v.object->cls != nullptr ? ShownName(v.object->cls->name) : "?") + "]";
    case Value::Kind::Array: {
        std::string out = v.elementType + "[] [";
        for (const Value& element : *v.elements) {
            out += (out.back() == '[' ? "" : ", ") + Show(element);
        }
        return out + "]";
    }
    case Value::Kind::None:
        break;
    }
    return "none";
}

std::string ShowArgs(const std::vector<Value>& args) {
    std::string text;
    for (const Value& a : args) {
        text += (text.empty() ? "" : ", ") + Show(a);
    }
    return "(" + text + ")";
}

Value DefaultOf(const std::string& type) {
    // An array, as an object, is none until one is made.
    const std::string t = LowerCase(type);
    if (t == "int") {
        return Value::Int(0);
    }
    if (t == "float") {
        return Value::Float(0.0f);
    }
    if (t == "bool") {
        return Value::Bool(false);
    }
    if (t == "string") {
        return Value::String("");
    }
    return Value{};
}

namespace {

// The variables of one class at their initial values; a name the instance has already (a
// child's, which was added first) stays the child's.
void AddVariables(Instance& instance, const Class& cls) {
    for (const pex::Variable& v : cls.script.objects[0].variables) {
        const std::string& type = cls.script.Text(v.type);
        // Used when the class file gives no literal, as for a variable whose initial value is
        // none.
        Value initial = DefaultOf(type);
        switch (v.initial.type) {
        case pex::OperandType::Integer:
            initial = Value::Int(v.initial.integer);
            break;
        case pex::OperandType::Float:
            initial = Value::Float(v.initial.real);
            break;
        case pex::OperandType::Bool:
            initial = Value::Bool(v.initial.boolean);
            break;
        case pex::OperandType::String:
            initial = Value::String(cls.script.Text(v.initial.index));
            break;
        default:
            break;
        }
        // emplace leaves an existing name alone, and that is what lets the child's variable win;
        // assigning by key would put the parent's value over it.
        instance.variables.emplace(LowerCase(cls.script.Text(v.name)),
                                   std::make_pair(initial, type));
    }
}

} // namespace

std::unique_ptr<Instance> MakeInstance(const Class& cls, const std::string& form,
                                       const Game* game) {
    // The instance keeps a pointer to its class, which must outlive it. Without a Game no parent
    // can be looked up, and only the class's own variables are added.
    auto instance = std::make_unique<Instance>();
    instance->cls = &cls;
    instance->form = form;
    // An instance begins in the state its own class names as the automatic one, and calls look
    // there first from the start.
    instance->state = cls.script.Text(cls.script.objects[0].autoState);
    const Class* c = &cls;
    // A chain that loops, or a long one, stops where calls stop looking too.
    for (int up = 0; c != nullptr && up < kDeepestParents; ++up) {
        AddVariables(*instance, *c);
        c = game == nullptr ? nullptr : ParentOf(*game, *c);
    }
    return instance;
}

const pex::Function* FindFunction(const Class& cls, const std::string& state,
                                  const std::string& name) {
    const pex::Object& object = cls.script.objects[0];
    // The named state is searched first, then the empty state, which holds the functions written
    // outside any state. A function missing from the current state thus falls back to the general
    // one.
    for (const std::string& wanted : {state, std::string()}) {
        for (const pex::State& s : object.states) {
            if (!SameName(cls.script.Text(s.name), wanted)) {
                continue;
            }
            for (const pex::Function& f : s.functions) {
                if (SameName(cls.script.Text(f.name), name)) {
                    return &f;
                }
            }
        }
        // With no state named, the first pass has already searched the empty state, and a second
        // would repeat it.
        if (state.empty()) {
            break;
        }
    }
    return nullptr;
}

const Class* ParentOf(const Game& game, const Class& cls) {
    const std::string parent = cls.script.Text(cls.script.objects[0].parent);
    // Null has several causes: no parent named, a Game without a class lookup, or a parent the
    // lookup does not find. Walks up the chain end at any of them.
    return parent.empty() || !game.findClass ? nullptr : game.findClass(parent);
}

const pex::Function* FindInherited(const Game& game, const Class& cls, const std::string& state,
                                   const std::string& name, const Class** owner) {
    const Class* c = &cls;
    for (int up = 0; c != nullptr && up < kDeepestParents; ++up, c = ParentOf(game, *c)) {
        if (const pex::Function* f = FindFunction(*c, state, name)) {
            // Set only when a function is found; otherwise the caller's pointer keeps its value.
            // The class matters as much as the function, whose code can be read only with that
            // class's texts.
            if (owner != nullptr) {
                *owner = c;
            }
            return f;
        }
    }
    return nullptr;
}

namespace {

// Runs one call on a machine of its own; a stop is logged as the script log says it.
bool RunCall(const Game& game, const std::string& className, const std::string& function,
             const std::function<Value(Machine&)>& call, Value* result) {
    // A new Machine for each call, so the limits on steps, copying and depth start from zero.
    Machine machine(game);
    try {
        const Value value = call(machine);
        if (result != nullptr) {
            *result = value;
        }
        return true;
    } catch (const Stopped& stopped) {
        // The call stopped inside a running frame, and the line already names the function and the
        // instruction.
        game.log("error: " + stopped.line + "; the call stops");
    } catch (const Stop& stop) {
        // The call stopped before any frame ran, for example over a wrong number of arguments or a
        // function that is not global, so the place is added here.
        game.log("error: " + ShownName(className) + "." + ShownName(function) + ": " + stop.why +
                 "; the call stops");
    }
    // After a stopped call the result is none and not what the caller's variable held before.
    if (result != nullptr) {
        *result = Value{};
    }
    return false;
}

} // namespace

bool Run(const Game& game, const Class& cls, Instance* self, const std::string& function,
         const std::vector<Value>& args, Value* result) {
    return RunCall(
        game, cls.name, function,
        [&](Machine& machine) {
            // With an instance the search starts at `cls`, which may be a parent of the instance's
            // own class; without one the function must be global.
            return self != nullptr ? machine.CallMember(self, &cls, function, args)
                                   : machine.CallStatic(cls.name, function, args);
        },
        result);
}

// Returns an empty text on success and otherwise the reason. Unlike Run, it does not log the stop
// itself and leaves that to the caller.
std::string SetProperty(const Game& game, Instance& self, const std::string& property,
                        const Value& value) {
    Machine machine(game);
    try {
        // May run the property's setter, so the reason can come from inside script code as well as
        // from the property lookup.
        machine.SetFromOutside(self, property, value);
        return "";
    } catch (const Stopped& stopped) {
        return stopped.line;
    } catch (const Stop& stop) {
        return stop.why;
    }
}

bool RunStatic(const Game& game, const std::string& className, const std::string& function,
               const std::vector<Value>& args, Value* result) {
    // Takes the class by name, so a class that has no class file still reaches the game's natives
    // through CallStatic.
    return RunCall(
        game, className, function,
        [&](Machine& machine) { return machine.CallStatic(className, function, args); }, result);
}

} // namespace substitute::script
