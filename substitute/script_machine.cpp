// The script machine: one frame a call, one switch over opcodes, every name looked up without
// regard to letter case as the game does.
#include "substitute/script_machine.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace substitute::script {

namespace pex = companion::pex;

namespace {

// A loop that never ends, or calls that never return, stop the call instead of the game.
constexpr long kMostSteps = 1000000;
// The outermost call counts as the first, so 64 nested calls run and the 65th stops. This also
// bounds the C++ stack, since each script call recurses through Call, Execute and Step.
constexpr int kDeepestCall = 64;
constexpr std::uint8_t kGlobal = 0x01;
constexpr std::uint8_t kNative = 0x02;

// What stops a call: where it happened is added by the frame that was running.
struct Stop {
    std::string why;
};
// A Stop with its place added. Execute catches only Stop, so once the innermost running frame has
// made a Stopped of it, the outer frames let it pass unchanged and the line names the instruction
// that failed, not the calls that led there.
struct Stopped {
    std::string line;
};

// Seven significant digits hide the binary rounding of a float: 0.1f prints as 0.1, and 2.0f as 2.
std::string FloatText(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(f));
    return text;
}

// Decides conditional jumps, `not` and casts to Bool. A string is true when it has any characters,
// so "False" and "0" are both true.
bool Truthy(const Val& v) {
    switch (v.kind) {
    case Val::Kind::Int:
        return v.i != 0;
    case Val::Kind::Float:
        return v.f != 0.0f;
    case Val::Kind::Bool:
        return v.b;
    case Val::Kind::String:
        return !v.s.empty();
    case Val::Kind::Object:
        return v.object != nullptr;
    case Val::Kind::None:
        break;
    }
    return false;
}

bool IsNumber(const Val& v) {
    return v.kind == Val::Kind::Int || v.kind == Val::Kind::Float || v.kind == Val::Kind::Bool;
}

std::int32_t IntOf(const Val& v) {
    switch (v.kind) {
    case Val::Kind::Int:
        return v.i;
    case Val::Kind::Float:
        // A float beyond an Int's range, or not a number, has no integer: 0, never undefined.
        if (!std::isfinite(v.f) || std::fabs(v.f) >= 2147483648.0f) {
            return 0;
        }
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int32_t>(v.f);
    case Val::Kind::Bool:
        return v.b ? 1 : 0;
    case Val::Kind::String:
        // Parsing stops at the first character that is no digit: "12abc" gives 12, and text
        // without a leading number gives 0.
        return static_cast<std::int32_t>(std::strtol(v.s.c_str(), nullptr, 10));
    default:
        return Truthy(v) ? 1 : 0;
    }
}

float FloatOf(const Val& v) {
    switch (v.kind) {
    case Val::Kind::Int:
        return static_cast<float>(v.i);
    case Val::Kind::Float:
        return v.f;
    case Val::Kind::String:
        return std::strtof(v.s.c_str(), nullptr);
    default:
        return Truthy(v) ? 1.0f : 0.0f;
    }
}

// The text a script gets, unlike Show's form for logs: a string comes without quotes, and Bool and
// None are capitalised. Int, Float and Object read the same in both.
std::string StringOf(const Val& v) {
    switch (v.kind) {
    case Val::Kind::String:
        return v.s;
    case Val::Kind::Bool:
        return v.b ? "True" : "False";
    case Val::Kind::None:
        return "None";
    default:
        return Show(v);
    }
}

// Integer arithmetic wraps as the game's 32-bit integers do.
std::int32_t Wrap(std::uint32_t bits) {
    // Copies the bits instead of converting the value: 2147483647 + 1 is 0x80000000 unsigned and
    // comes out as -2147483648.
    std::int32_t v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

// The type name matches in any letter case. Step passes the declared type of the destination, so a
// Float 2.5 becomes 2 for an Int variable and "2.5" for a String one.
Val Cast(const Val& v, const std::string& type) {
    const std::string t = Lower(type);
    if (t == "int") {
        return Val::Int(IntOf(v));
    }
    if (t == "float") {
        return Val::Float(FloatOf(v));
    }
    if (t == "bool") {
        return Val::Bool(Truthy(v));
    }
    if (t == "string") {
        return Val::String(StringOf(v));
    }
    // An object type: an object stays what it is, anything else is none.
    return v.kind == Val::Kind::Object ? v : Val{};
}

namespace {

// The kinds choose the comparison. Two numbers, Bool included, compare as floats if either is
// Float, else as integers, which keeps large Ints exact. None equals only None, and a mixed pair
// such as String and Int is unequal without any conversion.
bool Equal(const Val& a, const Val& b) {
    if (IsNumber(a) && IsNumber(b)) {
        if (a.kind == Val::Kind::Float || b.kind == Val::Kind::Float) {
            return FloatOf(a) == FloatOf(b);
        }
        return IntOf(a) == IntOf(b);
    }
    if (a.kind == Val::Kind::String && b.kind == Val::Kind::String) {
        return SameName(a.s, b.s); // the game's strings compare without regard to case
    }
    if (a.kind == Val::Kind::None || b.kind == Val::Kind::None) {
        return a.kind == b.kind;
    }
    if (a.kind == Val::Kind::Object && b.kind == Val::Kind::Object) {
        return a.object == b.object;
    }
    return false;
}

// -1, 0 or 1: a before, with or after b.
int Order(const Val& a, const Val& b) {
    // Only two strings compare as text; otherwise both sides become numbers, so "10" against 9
    // gives 1.
    if (a.kind == Val::Kind::String && b.kind == Val::Kind::String) {
        const int c = Lower(a.s).compare(Lower(b.s));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.kind == Val::Kind::Float || b.kind == Val::Kind::Float) {
        const float x = FloatOf(a);
        const float y = FloatOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const std::int32_t x = IntOf(a);
    const std::int32_t y = IntOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Runs one outermost call. Run and the free CallStatic each make a fresh Machine, so `depth_` and
// `steps_` start at zero and cover every script call nested in it. Call builds a frame, Execute
// loops over its code, Step carries out one instruction, and call instructions come back through
// CallMember or CallStatic. A stop leaves `depth_` as it was, so a Machine must not be used again
// after one.
class Machine {
  public:
    explicit Machine(const Game& game) : game_(game) {}

    // Binds arguments by position, gives the declared locals their defaults, then runs the code. A
    // wrong argument count stops before the new frame runs, so the caller's instruction is the one
    // reported.
    Val Call(const Class& cls, Instance* self, const pex::Function& function,
             const std::string& name, const std::vector<Val>& args) {
        if (++depth_ > kDeepestCall) {
            throw Stop{"calls nested more than " + std::to_string(kDeepestCall) + " deep"};
        }
        Frame frame{cls, self, function, name, {}};
        if (args.size() != function.parameters.size()) {
            throw Stop{name + " takes " + std::to_string(function.parameters.size()) +
                       " argument(s), given " + std::to_string(args.size())};
        }
        for (std::size_t k = 0; k < args.size(); ++k) {
            const pex::NameType& p = function.parameters[k];
            // The value is stored as given, not cast to the parameter's type; the type is kept
            // beside it for a later cast into this variable.
            frame.locals[Lower(Text(cls, p.name))] = {args[k], Text(cls, p.type)};
        }
        for (const pex::NameType& l : function.locals) {
            frame.locals[Lower(Text(cls, l.name))] = {DefaultOf(Text(cls, l.type)),
                                                      Text(cls, l.type)};
        }
        Val result = Execute(frame);
        --depth_;
        return result;
    }

    // A call of a function named in an instruction: on an object, from a class's parent, or
    // of a class's global function.
    Val CallMember(Instance* target, const Class* start, const std::string& name,
                   const std::vector<Val>& args) {
        // Climbs from `start` through its parents until a class has the function. `target` must
        // not be null, as its current state guides the search in each class. The climb ends after
        // 32 classes, so a parent chain that loops cannot hang.
        const Class* c = start;
        for (int up = 0; c != nullptr && up < 32; ++up, c = ParentOf(*c)) {
            if (const pex::Function* f = FindFunction(*c, target->state, name)) {
                if ((f->flags & kNative) != 0) {
                    return game_.native(c->name, name, f, c, target, args);
                }
                // The frame gets the class where the function was found, as the string indexes in
                // its code belong to that class's script.
                return Call(*c, target, *f, name, args);
            }
        }
        // Null function and class pointers mark a name that the climb did not find. The class name
        // passed is that of the object, not of `start`.
        return game_.native(target->cls->name, name, nullptr, nullptr, target, args);
    }

    // Searches the named class only, not its parents, and only its empty state, since there is no
    // instance to have another. An unknown class or function goes to the game's native handler
    // with null pointers, while one found without the global flag stops the call.
    Val CallStatic(const std::string& className, const std::string& name,
                   const std::vector<Val>& args) {
        const Class* c = game_.findClass(className);
        const pex::Function* f = c == nullptr ? nullptr : FindFunction(*c, "", name);
        if (f == nullptr) {
            return game_.native(className, name, nullptr, nullptr, nullptr, args);
        }
        if ((f->flags & kGlobal) == 0) {
            throw Stop{className + "." + name + " is not a global function"};
        }
        if ((f->flags & kNative) != 0) {
            return game_.native(c->name, name, f, c, nullptr, args);
        }
        return Call(*c, nullptr, *f, name, args);
    }

    // A Class must hold at least one object, as objects[0] is read directly. An empty parent name
    // gives null, which ends the climb in CallMember.
    const Class* ParentOf(const Class& c) {
        const std::string parent = c.script.Text(c.script.objects[0].parent);
        return parent.empty() ? nullptr : game_.findClass(parent);
    }

  private:
    // What one running function sees. The class and function are references, so both must outlive
    // the call. `locals` holds parameters and local variables together under lower-case names,
    // each with its declared type.
    struct Frame {
        const Class& cls;
        Instance* self;
        const pex::Function& function;
        std::string name;
        std::map<std::string, std::pair<Val, std::string>> locals;
    };

    static const std::string& Text(const Class& cls, std::uint16_t index) {
        return cls.script.Text(index);
    }

    // Runs until Step returns a negative index, or until `at` reaches the end, where the function
    // yields none. A Stop raised by this frame's instruction, or by a callee that had not begun to
    // run, gets its place added here.
    Val Execute(Frame& frame) {
        const std::vector<pex::Instruction>& code = frame.function.code;
        std::size_t at = 0;
        try {
            while (at < code.size()) {
                // The count belongs to the Machine and not to the frame, so a loop that calls
                // short functions uses it up too.
                if (++steps_ > kMostSteps) {
                    throw Stop{"more than " + std::to_string(kMostSteps) +
                               " instructions run: a loop that does not end"};
                }
                Val returned;
                const std::ptrdiff_t next = Step(frame, code[at], at, code.size(), returned);
                if (next < 0) {
                    return returned;
                }
                at = static_cast<std::size_t>(next);
            }
            return Val{};
        } catch (const Stop& stop) {
            const std::uint8_t op = code[at].opcode;
            char where[96];
            std::snprintf(where, sizeof where, ", instruction %zu (%s, 0x%02X): ", at,
                          pex::OpcodeName(op)[0] != '\0' ? pex::OpcodeName(op) : "unknown", op);
            throw Stopped{frame.cls.name + "." + frame.name + where + stop.why};
        }
    }

    // Runs one instruction; the index of the next, or -1 after a return (its value in `out`).
    std::ptrdiff_t Step(Frame& f, const pex::Instruction& in, std::size_t at, std::size_t count,
                        Val& out) {
        const std::vector<pex::Value>& o = in.operands;
        const auto next = static_cast<std::ptrdiff_t>(at + 1);
        switch (in.opcode) {
        case 0x00: // nop
            return next;
        case 0x01: // iadd
            // The sum is made unsigned because signed overflow is undefined in C++; Wrap then
            // restores the sign.
            Write(f, o[0],
                  Val::Int(Wrap(static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))) +
                                static_cast<std::uint32_t>(IntOf(Eval(f, o[2]))))));
            return next;
        case 0x02: // fadd
            Write(f, o[0], Val::Float(FloatOf(Eval(f, o[1])) + FloatOf(Eval(f, o[2]))));
            return next;
        case 0x03: // isub
            Write(f, o[0],
                  Val::Int(Wrap(static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))) -
                                static_cast<std::uint32_t>(IntOf(Eval(f, o[2]))))));
            return next;
        case 0x04: // fsub
            Write(f, o[0], Val::Float(FloatOf(Eval(f, o[1])) - FloatOf(Eval(f, o[2]))));
            return next;
        case 0x05: // imul
            Write(f, o[0],
                  Val::Int(Wrap(static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))) *
                                static_cast<std::uint32_t>(IntOf(Eval(f, o[2]))))));
            return next;
        case 0x06: // fmul
            Write(f, o[0], Val::Float(FloatOf(Eval(f, o[1])) * FloatOf(Eval(f, o[2]))));
            return next;
        case 0x07: // idiv
        case 0x09: // imod
        {
            const std::int32_t a = IntOf(Eval(f, o[1]));
            const std::int32_t b = IntOf(Eval(f, o[2]));
            if (b == 0) {
                throw Stop{"division by zero"};
            }
            if (a == INT32_MIN && b == -1) { // the one quotient an Int cannot hold
                Write(f, o[0], Val::Int(in.opcode == 0x07 ? INT32_MIN : 0));
            } else {
                // C++ truncates towards zero and the remainder takes the sign of `a`: -7 and 2
                // give -3 and -1.
                Write(f, o[0], Val::Int(in.opcode == 0x07 ? a / b : a % b));
            }
            return next;
        }
        case 0x08: // fdiv
            Write(f, o[0], Val::Float(FloatOf(Eval(f, o[1])) / FloatOf(Eval(f, o[2]))));
            return next;
        case 0x0A: // not
            Write(f, o[0], Val::Bool(!Truthy(Eval(f, o[1]))));
            return next;
        case 0x0B: // ineg
            Write(f, o[0], Val::Int(Wrap(0u - static_cast<std::uint32_t>(IntOf(Eval(f, o[1]))))));
            return next;
        case 0x0C: // fneg
            Write(f, o[0], Val::Float(-FloatOf(Eval(f, o[1]))));
            return next;
        case 0x0D: // assign
            Write(f, o[0], Eval(f, o[1]));
            return next;
        case 0x0E: // cast
            Write(f, o[0], Cast(Eval(f, o[1]), TypeOf(f, o[0])));
            return next;
        case 0x0F: // cmp_eq
            Write(f, o[0], Val::Bool(Equal(Eval(f, o[1]), Eval(f, o[2]))));
            return next;
        case 0x10: // cmp_lt
            Write(f, o[0], Val::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) < 0));
            return next;
        case 0x11: // cmp_le
            Write(f, o[0], Val::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) <= 0));
            return next;
        case 0x12: // cmp_gt
            Write(f, o[0], Val::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) > 0));
            return next;
        case 0x13: // cmp_ge
            Write(f, o[0], Val::Bool(Order(Eval(f, o[1]), Eval(f, o[2])) >= 0));
            return next;
        case 0x14: // jmp
            return Jump(at, o[0], count);
        case 0x15: // jmpt
            return Truthy(Eval(f, o[0])) ? Jump(at, o[1], count) : next;
        case 0x16: // jmpf
            return Truthy(Eval(f, o[0])) ? next : Jump(at, o[1], count);
        case 0x17: { // callmethod function object result args
            const Val target = Eval(f, o[1]);
            const std::string name = Name(f, o[0]);
            // Arguments are evaluated before the none check, so an unknown variable among them
            // stops the call even when the object is none.
            const std::vector<Val> args = Arguments(f, in);
            if (target.kind != Val::Kind::Object || target.object == nullptr) {
                game_.log("error: cannot call " + name + "() on a none object, in " + f.cls.name +
                          "." + f.name + "; the result is none");
                // A none target does not stop the caller: the result becomes none and the next
                // instruction runs.
                Write(f, o[2], Val{});
                return next;
            }
            Write(f, o[2], CallMember(target.object, target.object->cls, name, args));
            return next;
        }
        case 0x18: { // callparent function result args
            if (f.self == nullptr) {
                throw Stop{"callparent in a global function"};
            }
            // Starts at the parent of the class this code belongs to, not of the object's class.
            // For an object of C, child of B, child of A, code in B must reach A; starting from
            // C's parent would run B's function again.
            const Class* parent = ParentOf(f.cls);
            const std::string name = Name(f, o[0]);
            const std::vector<Val> args = Arguments(f, in);
            Write(f, o[1],
                  parent != nullptr
                      ? CallMember(f.self, parent, name, args)
                      : game_.native(f.cls.script.Text(f.cls.script.objects[0].parent), name,
                                     nullptr, nullptr, f.self, args));
            return next;
        }
        case 0x19: { // callstatic class function result args
            const std::vector<Val> args = Arguments(f, in);
            Write(f, o[2], CallStatic(Name(f, o[0]), Name(f, o[1]), args));
            return next;
        }
        case 0x1A: // return
            out = Eval(f, o[0]);
            // -1 cannot be mistaken for a jump, as Jump refuses targets below zero.
            return -1;
        default:
            throw Stop{"an opcode this machine does not run"};
        }
    }

    std::ptrdiff_t Jump(std::size_t at, const pex::Value& offset, std::size_t count) {
        if (offset.type != pex::ValueType::Integer) {
            throw Stop{"a jump whose offset is not an integer"};
        }
        // Offsets count from the jump itself: at instruction 10, -4 goes to 6. A target equal to
        // `count` is allowed and ends the function. The wide type keeps the sum from overflowing.
        const long long target = static_cast<long long>(at) + offset.integer;
        if (target < 0 || target > static_cast<long long>(count)) {
            throw Stop{"a jump to instruction " + std::to_string(target) + ", outside the " +
                       std::to_string(count) + " instructions"};
        }
        return static_cast<std::ptrdiff_t>(target);
    }

    std::vector<Val> Arguments(Frame& f, const pex::Instruction& in) {
        std::vector<Val> args;
        for (const pex::Value& a : in.arguments) {
            args.push_back(Eval(f, a));
        }
        return args;
    }

    // The text of an identifier operand: a function's or a class's name.
    std::string Name(Frame& f, const pex::Value& v) {
        if (v.type != pex::ValueType::Identifier && v.type != pex::ValueType::String) {
            throw Stop{"a name operand that is not a name"};
        }
        return Text(f.cls, v.index);
    }

    Val Eval(Frame& f, const pex::Value& v) {
        switch (v.type) {
        case pex::ValueType::None:
            return Val{};
        case pex::ValueType::Identifier:
            return Read(f, Text(f.cls, v.index));
        case pex::ValueType::String:
            return Val::String(Text(f.cls, v.index));
        case pex::ValueType::Integer:
            return Val::Int(v.integer);
        case pex::ValueType::Float:
            return Val::Float(v.real);
        case pex::ValueType::Bool:
            return Val::Bool(v.boolean);
        }
        return Val{};
    }

    Val Read(Frame& f, const std::string& name) {
        const std::string key = Lower(name);
        // Locals come first, so a local hides an instance variable, and even `self`, of the same
        // name.
        if (const auto local = f.locals.find(key); local != f.locals.end()) {
            return local->second.first;
        }
        if (key == "self") {
            return f.self != nullptr ? Val::Object(f.self) : Val{};
        }
        if (key == "::state") { // the instance's current state, which GetState returns
            return Val::String(f.self != nullptr ? f.self->state : std::string());
        }
        if (f.self != nullptr) {
            if (const auto var = f.self->variables.find(key); var != f.self->variables.end()) {
                return var->second.first;
            }
        }
        throw Stop{"no variable " + name};
    }

    // Finds where a result goes. Null means that the name is unknown or is ::state, which lives in
    // the instance's own field and not in a map; TypeOf and Write tell the two apart. `self` can
    // be read but has no slot here, so writing it stops the call unless a variable bears that
    // name.
    std::pair<Val, std::string>* Slot(Frame& f, const pex::Value& dest) {
        if (dest.type != pex::ValueType::Identifier) {
            throw Stop{"a result operand that is not a variable"};
        }
        const std::string key = Lower(Text(f.cls, dest.index));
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

    std::string TypeOf(Frame& f, const pex::Value& dest) {
        if (const auto* slot = Slot(f, dest)) {
            return slot->second;
        }
        if (Lower(Text(f.cls, dest.index)) == "::state") {
            return "String";
        }
        throw Stop{"no variable " + Text(f.cls, dest.index)};
    }

    void Write(Frame& f, const pex::Value& dest, const Val& v) {
        if (auto* slot = Slot(f, dest)) {
            slot->first = v;
            return;
        }
        if (f.self != nullptr && Lower(Text(f.cls, dest.index)) == "::state") {
            f.self->state = StringOf(v);
            return;
        }
        throw Stop{"no variable " + Text(f.cls, dest.index)};
    }

    const Game& game_;
    int depth_ = 0;
    long steps_ = 0;
};

} // namespace

Val Val::Int(std::int32_t v) {
    Val x;
    x.kind = Kind::Int;
    x.i = v;
    return x;
}
Val Val::Float(float v) {
    Val x;
    x.kind = Kind::Float;
    x.f = v;
    return x;
}
Val Val::Bool(bool v) {
    Val x;
    x.kind = Kind::Bool;
    x.b = v;
    return x;
}
Val Val::String(std::string v) {
    Val x;
    x.kind = Kind::String;
    x.s = std::move(v);
    return x;
}
Val Val::Object(Instance* v) {
    Val x;
    // A null pointer makes a none, so code that sees the kind Object may follow the pointer, as
    // Show does.
    x.kind = v != nullptr ? Kind::Object : Kind::None;
    x.object = v;
    return x;
}

std::string Show(const Val& v) {
    switch (v.kind) {
    case Val::Kind::Int:
        return std::to_string(v.i);
    case Val::Kind::Float:
        return FloatText(v.f);
    case Val::Kind::Bool:
        return v.b ? "true" : "false";
    case Val::Kind::String:
        return "\"" + v.s + "\"";
    case Val::Kind::Object:
        return "[" + (v.object->cls != nullptr ? v.object->cls->name : std::string("?")) + "]";
    case Val::Kind::None:
        break;
    }
    return "none";
}

std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        // tolower is defined only for unsigned char values and EOF, and a plain char above 0x7F
        // may be negative.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool SameName(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

Val DefaultOf(const std::string& type) {
    const std::string t = Lower(type);
    if (t == "int") {
        return Val::Int(0);
    }
    if (t == "float") {
        return Val::Float(0.0f);
    }
    if (t == "bool") {
        return Val::Bool(false);
    }
    if (t == "string") {
        return Val::String("");
    }
    return Val{};
}

// The instance keeps a pointer to `cls`, which must outlive it. It starts in the script's auto
// state, and variables without a literal of their own keep the default of their type.
std::unique_ptr<Instance> MakeInstance(const Class& cls, const std::string& form) {
    auto instance = std::make_unique<Instance>();
    instance->cls = &cls;
    instance->form = form;
    const pex::Object& object = cls.script.objects[0];
    instance->state = cls.script.Text(object.autoState);
    for (const pex::Variable& v : object.variables) {
        const std::string& type = cls.script.Text(v.type);
        Val initial = DefaultOf(type);
        switch (v.initial.type) {
        case pex::ValueType::Integer:
            initial = Val::Int(v.initial.integer);
            break;
        case pex::ValueType::Float:
            initial = Val::Float(v.initial.real);
            break;
        case pex::ValueType::Bool:
            initial = Val::Bool(v.initial.boolean);
            break;
        case pex::ValueType::String:
            initial = Val::String(cls.script.Text(v.initial.index));
            break;
        default:
            break;
        }
        instance->variables[Lower(cls.script.Text(v.name))] = {initial, type};
    }
    return instance;
}

const pex::Function* FindFunction(const Class& cls, const std::string& state,
                                  const std::string& name) {
    const pex::Object& object = cls.script.objects[0];
    // The current state is searched first, then the empty one. CallMember has both done for a
    // class before it climbs, so a child's function in the empty state wins over its parent's
    // version in the current state.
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
        // In the empty state both passes would look for the same name.
        if (state.empty()) {
            break;
        }
    }
    return nullptr;
}

// Calls on an object when `self` is given, else as a global function of `cls`. The search starts
// at `cls`, not at the object's own class. On false the reason is logged and `result`, if given,
// is none.
bool Run(const Game& game, const Class& cls, Instance* self, const std::string& function,
         const std::vector<Val>& args, Val* result) {
    Machine machine(game);
    try {
        Val value;
        if (self != nullptr) {
            value = machine.CallMember(self, &cls, function, args);
        } else {
            value = machine.CallStatic(cls.name, function, args);
        }
        if (result != nullptr) {
            *result = value;
        }
        return true;
    } catch (const Stopped& stopped) {
        game.log("error: " + stopped.line + "; the call stops");
    } catch (const Stop& stop) {
        // A bare Stop arrives here only when no frame was running, as with a wrong argument count
        // in the outermost call, so the place is named here.
        game.log("error: " + cls.name + "." + function + ": " + stop.why + "; the call stops");
    }
    if (result != nullptr) {
        *result = Val{};
    }
    return false;
}

// Takes the class by name and leaves the lookup to the Machine, so the caller needs no Class in
// hand.
bool CallStatic(const Game& game, const std::string& className, const std::string& function,
                const std::vector<Val>& args, Val* result) {
    Machine machine(game);
    Val value;
    bool finished = false;
    try {
        value = machine.CallStatic(className, function, args);
        finished = true;
    } catch (const Stopped& stopped) {
        game.log("error: " + stopped.line + "; the call stops");
    } catch (const Stop& stop) {
        game.log("error: " + className + "." + function + ": " + stop.why + "; the call stops");
    }
    // After a stop `value` is still none, as its assignment never took place.
    if (result != nullptr) {
        *result = value;
    }
    return finished;
}

} // namespace substitute::script
