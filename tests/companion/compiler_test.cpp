// The script compiler: the code it lays out for each part of the language (read back through the
// compiled-script reader's listing), the message and exit of each error, and the file's bytes
// held to the format's literal facts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "companion/compiler/error.h"
#include "companion/compiler/parser.h"
#include "companion/compiler/pex_writer.h"
#include "companion/readers/pex.h"
#include "tests/companion/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes ReadBytes(const fs::path& path) {
    std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

using companion_test::TempFolder;

// The listing of a source compiled in memory, the shipped folder as its import folder.
std::string ListingOf(const std::string& fileName, const std::string& source) {
    companion::compiler::Program program;
    try {
        program = companion::compiler::Compile(fileName, source, {NORVALE_RELEASE_DIR});
    } catch (const companion::compiler::CompileError& error) {
        ADD_FAILURE() << error.Text();
        return "";
    }
    Bytes bytes = companion::compiler::WritePex(program);
    companion::pex::Script script;
    companion::pex::Damage damage;
    if (!companion::pex::Read(bytes.data(), bytes.size(), script, damage)) {
        ADD_FAILURE() << "the compiled file does not read back: " << damage.what << " at "
                      << damage.offset;
        return "";
    }
    return companion::pex::Listing(script);
}

std::size_t Indent(const std::string& line) {
    return line.find_first_not_of(' ');
}

// The listing's block that starts with `first`: that line and every line below it indented
// deeper, so that an instruction too many or too few shows.
std::string Block(const std::string& listing, const std::string& first) {
    std::istringstream lines(listing);
    std::string line, out;
    bool inside = false;
    std::size_t depth = 0;
    while (std::getline(lines, line)) {
        if (inside && Indent(line) <= depth) {
            break;
        }
        if (!inside && line == first) {
            inside = true;
            depth = Indent(line);
        }
        if (inside) {
            out += line + "\n";
        }
    }
    return out;
}

struct ListingCase {
    const char* what;
    const char* file;
    std::string source;
    std::string expected; // a block of the listing; its first line finds it
};

std::string Shipped(const char* name) {
    return ReadText(fs::path(NORVALE_RELEASE_DIR) / name);
}

TEST(CompilerListing, each_source_gives_the_code_the_game_s_compiler_lays_out) {
    const std::vector<ListingCase> cases = {
        {"OnInit only registers for the sleep events", "NorvaleSleep.psc",
         Shipped("NorvaleSleep.psc"),
         "    function OnInit() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: callmethod RegisterForSleep self ::NoneVar ()\n"},
        {"OnSleepStart keeps the start the game gives and marks the sleep", "NorvaleSleep.psc",
         Shipped("NorvaleSleep.psc"),
         "    function OnSleepStart(Float afSleepStartTime, Float afDesiredSleepEndTime) returns "
         "None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      0: assign sleepStart afSleepStartTime\n"
         "      1: assign sleeping true\n"},
        {"OnSleepStop hands the days slept over only after a start, then clears the mark",
         "NorvaleSleep.psc", Shipped("NorvaleSleep.psc"),
         "    function OnSleepStop(Bool abInterrupted) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local None ::NoneVar\n"
         "      0: jmpf sleeping +6\n"
         "      1: callstatic Utility GetCurrentGameTime ::temp0 ()\n"
         "      2: fsub ::temp0 ::temp0 sleepStart\n"
         "      3: callstatic Norvale FlushBufferedExperience ::NoneVar (::temp0, abInterrupted)\n"
         "      4: assign sleeping false\n"
         "      5: jmp +1\n"},
        {"the quest's script keeps its two variables, with their initial values",
         "NorvaleSleep.psc", Shipped("NorvaleSleep.psc"),
         "  variables (2)\n"
         "    Float sleepStart = 0.0, user flags 0x00000000\n"
         "    Bool sleeping = false, user flags 0x00000000\n"},
        {"FlushBufferedExperience is a global native with no locals and no code", "Norvale.psc",
         Shipped("Norvale.psc"),
         "    function FlushBufferedExperience(Float daysSlept, Bool interrupted) returns None "
         "global native\n"
         "      flags 0x03, user flags 0x00000000, doc \"\"\n"},
        {"ClearBufferedExperience is a global native with no locals and no code", "Norvale.psc",
         Shipped("Norvale.psc"),
         "    function ClearBufferedExperience() returns None global native\n"
         "      flags 0x03, user flags 0x00000000, doc \"\"\n"},
        {"every class tells its state", "Norvale.psc", Shipped("Norvale.psc"),
         "    function GetState() returns String\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      0: return ::State\n"},
        {"every class changes its state between the state events", "Norvale.psc",
         Shipped("Norvale.psc"),
         "    function GotoState(String newState) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: callmethod onEndState self ::NoneVar ()\n"
         "      1: assign ::State newState\n"
         "      2: callmethod onBeginState self ::NoneVar ()\n"},
        {"a class with no parent gets an empty onEndState", "Norvale.psc", Shipped("Norvale.psc"),
         "    function onEndState() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"},
        {"a class with no parent gets an empty onBeginState", "Norvale.psc", Shipped("Norvale.psc"),
         "    function onBeginState() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"},
        {"an integer literal where a Float is wanted is cast at run time", "Cast.psc",
         "Scriptname Cast\n"
         "Function F()\n"
         "    Norvale.FlushBufferedExperience(1, false)\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local None ::NoneVar\n"
         "      0: cast ::temp0 1\n"
         "      1: callstatic Norvale FlushBufferedExperience ::NoneVar (::temp0, false)\n"},
        {"a float literal is passed as it is, with no cast", "Literal.psc",
         "Scriptname Literal\n"
         "Function F()\n"
         "    Norvale.FlushBufferedExperience(8.0 / 24.0, true)\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local None ::NoneVar\n"
         "      0: fdiv ::temp0 8.0 24.0\n"
         "      1: callstatic Norvale FlushBufferedExperience ::NoneVar (::temp0, true)\n"},
        {"Self.F() and F() both call a member on self", "Member.psc",
         "Scriptname Member extends Quest\n"
         "Event OnInit()\n"
         "    Self.RegisterForSleep()\n"
         "    RegisterForSleep()\n"
         "EndEvent\n",
         "    function OnInit() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: callmethod RegisterForSleep self ::NoneVar ()\n"
         "      1: callmethod RegisterForSleep self ::NoneVar ()\n"},
        {"every branch ends with a jump to the end, the last one too", "Branches.psc",
         "Scriptname Branches\n"
         "Int Function Sign(Float x)\n"
         "    Int s = 0\n"
         "    If x > 0\n"
         "        s = 1\n"
         "    ElseIf x < 0.0\n"
         "        s = -1\n"
         "    Else\n"
         "        s = 0\n"
         "    EndIf\n"
         "    Return s\n"
         "EndFunction\n",
         "    function Sign(Float x) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int s\n"
         "      local Float ::temp0\n"
         "      local Bool ::temp1\n"
         "      0: assign s 0\n"
         "      1: cast ::temp0 0\n"
         "      2: cmp_gt ::temp1 x ::temp0\n"
         "      3: jmpf ::temp1 +3\n"
         "      4: assign s 1\n"
         "      5: jmp +7\n"
         "      6: cmp_lt ::temp1 x 0.0\n"
         "      7: jmpf ::temp1 +3\n"
         "      8: assign s -1\n"
         "      9: jmp +3\n"
         "      10: assign s 0\n"
         "      11: jmp +1\n"
         "      12: return s\n"},
        {"not equal is equal, then not", "NotEqual.psc",
         "Scriptname NotEqual\n"
         "Bool Function Differ(Int a, Int b)\n"
         "    Return a != b\n"
         "EndFunction\n",
         "    function Differ(Int a, Int b) returns Bool\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp0\n"
         "      0: cmp_eq ::temp0 a b\n"
         "      1: not ::temp0 ::temp0\n"
         "      2: return ::temp0\n"},
        {"an Int returned by a Float function is cast", "Half.psc",
         "Scriptname Half\n"
         "Float Function Half(Int n) Global\n"
         "    Return n / 2\n"
         "EndFunction\n",
         "    function Half(Int n) returns Float global\n"
         "      flags 0x01, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Float ::temp1\n"
         "      0: idiv ::temp0 n 2\n"
         "      1: cast ::temp1 ::temp0\n"
         "      2: return ::temp1\n"},
        {"a spent temporary is taken again for a value of its type", "Reuse.psc",
         "Scriptname Reuse\n"
         "Int Function Sum(Int a, Int b, Int c, Int d)\n"
         "    Int x = a * b + c * d\n"
         "    x = x - 1\n"
         "    Return x\n"
         "EndFunction\n",
         "    function Sum(Int a, Int b, Int c, Int d) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Int ::temp1\n"
         "      local Int x\n"
         "      0: imul ::temp0 a b\n"
         "      1: imul ::temp1 c d\n"
         "      2: iadd ::temp0 ::temp0 ::temp1\n"
         "      3: assign x ::temp0\n"
         "      4: isub ::temp0 x 1\n"
         "      5: assign x ::temp0\n"
         "      6: return x\n"},
        {"temporaries are numbered through the whole object", "Numbered.psc",
         "Scriptname Numbered\n"
         "Float Function A(Float x)\n"
         "    Return x * 2.0\n"
         "EndFunction\n"
         "Float Function B(Float x)\n"
         "    Return x * 3.0\n"
         "EndFunction\n",
         "    function B(Float x) returns Float\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp1\n"
         "      0: fmul ::temp1 x 3.0\n"
         "      1: return ::temp1\n"},
        {"a result not used goes to ::NoneVar", "Unused.psc",
         "Scriptname Unused\n"
         "Function F()\n"
         "    Utility.GetCurrentGameTime()\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: callstatic Utility GetCurrentGameTime ::NoneVar ()\n"},
        {"a global of the class itself is called by its class, a member on self", "Own.psc",
         "Scriptname Own\n"
         "Int Function Twice(Int n) Global\n"
         "    Return n * 2\n"
         "EndFunction\n"
         "Int Function Four()\n"
         "    Return Twice(2) + Later()\n"
         "EndFunction\n"
         "Int Function Later()\n"
         "    Return 0\n"
         "EndFunction\n",
         "    function Four() returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp1\n"
         "      local Int ::temp2\n"
         "      0: callstatic Own Twice ::temp1 (2)\n"
         "      1: callmethod Later self ::temp2 ()\n"
         "      2: iadd ::temp1 ::temp1 ::temp2\n"
         "      3: return ::temp1\n"},
        {"names and keywords in any letter case; a name is written as it was declared", "lower.psc",
         "scriptname Lower extends quest\n"
         "bool SLEEPING\n"
         "event oninit()\n"
         "    sleeping = TRUE\n"
         "    registerforsleep()\n"
         "endevent\n",
         "    function oninit() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: assign SLEEPING true\n"
         "      1: callmethod RegisterForSleep self ::NoneVar ()\n"},
        {"negation and not go through a temporary", "Negate.psc",
         "Scriptname Negate\n"
         "Float f = 1\n"
         "Int n = -3\n"
         "Bool b\n"
         "Function F()\n"
         "    f = -f\n"
         "    b = !b\n"
         "    n = n % 2\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local Bool ::temp1\n"
         "      local Int ::temp2\n"
         "      0: fneg ::temp0 f\n"
         "      1: assign f ::temp0\n"
         "      2: not ::temp1 b\n"
         "      3: assign b ::temp1\n"
         "      4: imod ::temp2 n 2\n"
         "      5: assign n ::temp2\n"},
        {"a whole number given to a Float variable is kept as that Float; none when not given",
         "Negate.psc",
         "Scriptname Negate\n"
         "Float f = 1\n"
         "Int n = -3\n"
         "Bool b\n",
         "  variables (3)\n"
         "    Float f = 1.0, user flags 0x00000000\n"
         "    Int n = -3, user flags 0x00000000\n"
         "    Bool b = none, user flags 0x00000000\n"},
        {"a string goes to GotoState as it is", "States.psc",
         "Scriptname States\n"
         "Function Rest()\n"
         "    GotoState(\"Resting\")\n"
         "EndFunction\n",
         "    function Rest() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: callmethod GotoState self ::NoneVar (\"Resting\")\n"},
        {"each operator has its own opcode for Int and for Float; an Int beside a Float is cast",
         "Ops.psc",
         "Scriptname Ops\n"
         "Function F(Int a, Int b, Float x, Float y)\n"
         "    Int i = a + b\n"
         "    i = a - b\n"
         "    i = a * b\n"
         "    i = a / b\n"
         "    i = a % b\n"
         "    i = -a\n"
         "    Float f = x + y\n"
         "    f = x - y\n"
         "    f = x * y\n"
         "    f = x / y\n"
         "    f = -x\n"
         "    f = a * x\n"
         "    f = x + b\n"
         "    Bool c = a == b\n"
         "    c = a < b\n"
         "    c = a <= b\n"
         "    c = a > b\n"
         "    c = a >= b\n"
         "    c = x <= y\n"
         "    c = x >= y\n"
         "EndFunction\n",
         "    function F(Int a, Int b, Float x, Float y) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Int i\n"
         "      local Float ::temp1\n"
         "      local Float f\n"
         "      local Bool ::temp2\n"
         "      local Bool c\n"
         "      0: iadd ::temp0 a b\n"
         "      1: assign i ::temp0\n"
         "      2: isub ::temp0 a b\n"
         "      3: assign i ::temp0\n"
         "      4: imul ::temp0 a b\n"
         "      5: assign i ::temp0\n"
         "      6: idiv ::temp0 a b\n"
         "      7: assign i ::temp0\n"
         "      8: imod ::temp0 a b\n"
         "      9: assign i ::temp0\n"
         "      10: ineg ::temp0 a\n"
         "      11: assign i ::temp0\n"
         "      12: fadd ::temp1 x y\n"
         "      13: assign f ::temp1\n"
         "      14: fsub ::temp1 x y\n"
         "      15: assign f ::temp1\n"
         "      16: fmul ::temp1 x y\n"
         "      17: assign f ::temp1\n"
         "      18: fdiv ::temp1 x y\n"
         "      19: assign f ::temp1\n"
         "      20: fneg ::temp1 x\n"
         "      21: assign f ::temp1\n"
         "      22: cast ::temp1 a\n"
         "      23: fmul ::temp1 ::temp1 x\n"
         "      24: assign f ::temp1\n"
         "      25: cast ::temp1 b\n"
         "      26: fadd ::temp1 x ::temp1\n"
         "      27: assign f ::temp1\n"
         "      28: cmp_eq ::temp2 a b\n"
         "      29: assign c ::temp2\n"
         "      30: cmp_lt ::temp2 a b\n"
         "      31: assign c ::temp2\n"
         "      32: cmp_le ::temp2 a b\n"
         "      33: assign c ::temp2\n"
         "      34: cmp_gt ::temp2 a b\n"
         "      35: assign c ::temp2\n"
         "      36: cmp_ge ::temp2 a b\n"
         "      37: assign c ::temp2\n"
         "      38: cmp_le ::temp2 x y\n"
         "      39: assign c ::temp2\n"
         "      40: cmp_ge ::temp2 x y\n"
         "      41: assign c ::temp2\n"},
    };
    for (const ListingCase& row : cases) {
        SCOPED_TRACE(row.what);
        std::string listing = ListingOf(row.file, row.source);
        std::string first = row.expected.substr(0, row.expected.find('\n'));
        EXPECT_EQ(Block(listing, first), row.expected) << listing;
    }
}

TEST(CompilerListing, a_class_with_a_parent_gets_no_state_events_of_its_own) {
    std::string listing = ListingOf("NorvaleSleep.psc", Shipped("NorvaleSleep.psc"));
    EXPECT_EQ(listing.find("function onEndState"), std::string::npos);
    EXPECT_EQ(listing.find("function onBeginState"), std::string::npos);
    EXPECT_NE(listing.find("  parent Quest\n"), std::string::npos);
}

// Runs the compiler as the build runs it, in `folder`, with its standard error in a file.
struct Outcome {
    int exit = -1;
    std::string errors;
};

Outcome Scriptc(const fs::path& folder, const std::string& arguments) {
    fs::path errors = folder / "stderr.txt";
    std::string command = "cd '" + folder.string() + "' && '" NORVALE_SCRIPTC "' " + arguments +
                          " 2>'" + errors.string() + "'";
    int status = std::system(command.c_str());
    Outcome run;
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = ReadText(errors);
    fs::remove(errors);
    return run;
}

struct BadCase {
    const char* name; // the class, and the file <name>.psc
    std::string source;
    std::string message; // the whole of standard error
};

TEST(CompilerErrors, each_error_is_one_line_with_file_line_and_column_and_leaves_no_file) {
    const std::vector<BadCase> cases = {
        {"Syntax", "Scriptname Syntax\nFunction F(\nEndFunction\n",
         "Syntax.psc:2:12: expected a type, found the end of the line\n"},
        {"NoScriptname", "Function F()\nEndFunction\n",
         "NoScriptname.psc:1:1: expected Scriptname, found 'Function'\n"},
        {"UnknownName", "Scriptname UnknownName\nFunction F()\n    x = 1\nEndFunction\n",
         "UnknownName.psc:3:5: unknown name 'x'\n"},
        {"UnknownValue",
         "Scriptname UnknownValue\nInt Function F()\n    Return y + 1\nEndFunction\n",
         "UnknownValue.psc:3:12: unknown name 'y'\n"},
        {"UnknownFunction", "Scriptname UnknownFunction\nFunction F()\n    Sleep()\nEndFunction\n",
         "UnknownFunction.psc:3:5: unknown function 'Sleep'\n"},
        {"UnknownClass", "Scriptname UnknownClass\nFunction F()\n    Weather.Rain()\nEndFunction\n",
         "UnknownClass.psc:3:5: unknown class 'Weather'\n"},
        {"NoSuchFunction",
         "Scriptname NoSuchFunction\nFunction F()\n    Norvale.Flush()\nEndFunction\n",
         "NoSuchFunction.psc:3:13: the class Norvale has no function 'Flush'\n"},
        {"TooFew",
         "Scriptname TooFew\nFunction F()\n    Norvale.FlushBufferedExperience(1.0)\nEndFunction\n",
         "TooFew.psc:3:13: 'FlushBufferedExperience' takes 2 arguments, not 1\n"},
        {"TooMany",
         "Scriptname TooMany\nFunction F()\n    Norvale.ClearBufferedExperience(1)\nEndFunction\n",
         "TooMany.psc:3:13: 'ClearBufferedExperience' takes 0 arguments, not 1\n"},
        {"WrongArgument",
         "Scriptname WrongArgument\nFunction F()\n    Norvale.FlushBufferedExperience(1.0, 2)\n"
         "EndFunction\n",
         "WrongArgument.psc:3:42: argument 2 of 'FlushBufferedExperience' must be a Bool, not an "
         "Int\n"},
        {"Mismatch", "Scriptname Mismatch\nFunction F()\n    Int n = 1.5\nEndFunction\n",
         "Mismatch.psc:3:13: a Float cannot be assigned to the Int 'n'\n"},
        {"MismatchVariable", "Scriptname MismatchVariable\nBool b = 1\n",
         "MismatchVariable.psc:2:10: an Int cannot be assigned to the Bool 'b'\n"},
        {"NotLiteral", "Scriptname NotLiteral\nInt n = 1 + 2\n",
         "NotLiteral.psc:2:11: expected the end of the line, found '+'\n"},
        {"DuplicateVariable", "Scriptname DuplicateVariable\nInt n\nFloat N\n",
         "DuplicateVariable.psc:3:7: the name 'N' is already declared\n"},
        {"DuplicateFunction",
         "Scriptname DuplicateFunction\nFunction F()\nEndFunction\nFunction f()\nEndFunction\n",
         "DuplicateFunction.psc:4:10: the function 'f' is already declared\n"},
        {"DuplicateLocal",
         "Scriptname DuplicateLocal\nFunction F(Int a)\n    Int A = 1\nEndFunction\n",
         "DuplicateLocal.psc:3:9: the name 'A' is already declared\n"},
        {"DuplicateParameter",
         "Scriptname DuplicateParameter\nFunction F(Int a, Bool a)\nEndFunction\n",
         "DuplicateParameter.psc:2:24: the parameter 'a' is already declared\n"},
        {"OwnGetState", "Scriptname OwnGetState\nString Function GetState()\nEndFunction\n",
         "OwnGetState.psc:2:17: the function 'GetState' is already declared\n"},
        {"ReturnType", "Scriptname ReturnType\nInt Function F()\n    Return 1.5\nEndFunction\n",
         "ReturnType.psc:3:12: 'F' must return an Int, not a Float\n"},
        {"ReturnNothing", "Scriptname ReturnNothing\nInt Function F()\n    Return\nEndFunction\n",
         "ReturnNothing.psc:3:5: 'F' must return an Int\n"},
        {"ReturnFromEvent",
         "Scriptname ReturnFromEvent extends Quest\nEvent OnInit()\n    Return 1\nEndEvent\n",
         "ReturnFromEvent.psc:3:12: 'OnInit' returns no value\n"},
        {"EventParameters",
         "Scriptname EventParameters extends Quest\nEvent OnSleepStop(Float a)\nEndEvent\n",
         "EventParameters.psc:2:7: the event OnSleepStop takes (Bool), not (Float)\n"},
        {"EventCount",
         "Scriptname EventCount extends Quest\nEvent OnSleepStart(Float a)\nEndEvent\n",
         "EventCount.psc:2:7: the event OnSleepStart takes (Float, Float), not (Float)\n"},
        {"UnknownEvent", "Scriptname UnknownEvent extends Quest\nEvent OnWake()\nEndEvent\n",
         "UnknownEvent.psc:2:7: unknown event 'OnWake'\n"},
        {"Condition", "Scriptname Condition\nFunction F(Int n)\n    If n\n    EndIf\nEndFunction\n",
         "Condition.psc:3:8: the condition must be a Bool, not an Int\n"},
        {"Operands", "Scriptname Operands\nFunction F(Bool b)\n    Int n = b + 1\nEndFunction\n",
         "Operands.psc:3:15: the operator '+' needs Int or Float operands, not Bool and Int\n"},
        {"Compare", "Scriptname Compare\nFunction F(Bool b)\n    Bool c = b < 1\nEndFunction\n",
         "Compare.psc:3:16: the operator '<' cannot compare Bool and Int\n"},
        {"NoValue",
         "Scriptname NoValue extends Quest\nFunction F()\n    Int n = RegisterForSleep()\n"
         "EndFunction\n",
         "NoValue.psc:3:13: 'RegisterForSleep' returns no value\n"},
        {"MemberFromGlobal",
         "Scriptname MemberFromGlobal extends Quest\nFunction F() Global\n    RegisterForSleep()\n"
         "EndFunction\n",
         "MemberFromGlobal.psc:3:5: the member function 'RegisterForSleep' cannot be called from a "
         "global function\n"},
        {"NotGlobal",
         "Scriptname NotGlobal\nFunction F()\n    Form.RegisterForSleep()\nEndFunction\n",
         "NotGlobal.psc:3:10: 'Form.RegisterForSleep' is not global: call it on an object\n"},
        {"NoEndIf",
         "Scriptname NoEndIf\nFunction F(Bool b)\n    If b\n        b = false\nEndFunction\n",
         "NoEndIf.psc:5:1: expected a statement, found 'EndFunction'\n"},
        {"NoEndFunction", "Scriptname NoEndFunction\nFunction F()\n    Return\n",
         "NoEndFunction.psc:2:10: 'F' has no EndFunction\n"},
        {"Loop", "Scriptname Loop\nFunction F(Bool b)\n    While b\n    EndWhile\nEndFunction\n",
         "Loop.psc:3:5: While is not part of the language norvale_scriptc compiles\n"},
        {"Properties", "Scriptname Properties\nInt Property Count Auto\n",
         "Properties.psc:2:5: Property is not part of the language norvale_scriptc compiles\n"},
        {"Character",
         "Scriptname Character\nFunction F(Bool a, Bool b)\n    a = a && b\nEndFunction\n",
         "Character.psc:3:11: '&&' is not part of the language norvale_scriptc compiles\n"},
        {"Imports", "Scriptname Imports\nImport Utility\n",
         "Imports.psc:2:1: Import is not part of the language norvale_scriptc compiles\n"},
        {"States", "Scriptname States\nAuto State Waiting\nEndState\n",
         "States.psc:2:1: Auto is not part of the language norvale_scriptc compiles\n"},
        {"Unexpected", "Scriptname Unexpected\nFunction F()\n    Int n = 1 # 2\nEndFunction\n",
         "Unexpected.psc:3:15: unexpected character '#'\n"},
        {"OpenString",
         "Scriptname OpenString\nFunction F()\n    GotoState(\"Resting)\nEndFunction\n",
         "OpenString.psc:3:15: the string is not closed on its line\n"},
        {"BigNumber", "Scriptname BigNumber\nInt n = 2147483648\n",
         "BigNumber.psc:2:9: the number 2147483648 is out of range\n"},
        {"EmptyHex", "Scriptname EmptyHex\nInt n = 0x\n",
         "EmptyHex.psc:2:9: malformed number '0x'\n"},
        {"WrongFile", "Scriptname SomethingElse\n",
         "WrongFile.psc:1:12: the script SomethingElse must be in a file named "
         "SomethingElse.psc\n"},
        {"UnknownParent", "Scriptname UnknownParent extends Actor\n",
         "UnknownParent.psc:1:34: unknown class 'Actor'\n"},
        {"EventWithType", "Scriptname EventWithType extends Quest\nInt Event OnInit()\nEndEvent\n",
         "EventWithType.psc:2:5: an event returns nothing\n"},
        {"KeywordName", "Scriptname KeywordName\nInt If\n",
         "KeywordName.psc:2:5: expected the variable's name, found 'If'\n"},
        {"ObjectType", "Scriptname ObjectType\nActor who\n",
         "ObjectType.psc:2:1: unknown type 'Actor'\n"},
    };
    TempFolder folder("compiler-errors");
    for (const BadCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::string source = std::string(row.name) + ".psc";
        std::string output = std::string(row.name) + ".pex";
        WriteText(folder / source, row.source);
        // A stale file from an earlier build must not survive a failed one.
        WriteText(folder / output, "stale");
        Outcome run =
            Scriptc(folder, "--import '" NORVALE_RELEASE_DIR "' --output " + output + " " + source);
        EXPECT_EQ(run.exit, 1);
        EXPECT_EQ(run.errors, row.message);
        EXPECT_FALSE(fs::exists(folder / output));
        EXPECT_FALSE(fs::exists(folder / (output + ".partial")));
    }
}

TEST(CompilerErrors, an_output_named_apart_from_its_class_is_refused) {
    TempFolder folder("compiler-output_name");
    WriteText(folder / "Named.psc", "Scriptname Named\n");
    Outcome run = Scriptc(folder, "--output Other.pex Named.psc");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.errors,
              "Named.psc:1:12: the script Named must be written to Named.pex: the game finds it "
              "by that name\n");
    EXPECT_FALSE(fs::exists(folder / "Other.pex"));
}

TEST(CompilerErrors, a_missing_source_is_named_and_writes_nothing) {
    TempFolder folder("compiler-missing");
    Outcome run = Scriptc(folder, "--output Gone.pex Gone.psc");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.errors, "Gone.psc:1:1: cannot read the file\n");
    EXPECT_FALSE(fs::exists(folder / "Gone.pex"));
}

TEST(CompilerImports, a_class_is_read_from_the_source_s_folder_first_then_the_import_folders) {
    TempFolder folder("compiler-imports");
    fs::create_directories(folder / "src");
    fs::create_directories(folder / "lib");
    // Helper in the import folder takes an Int; the one beside the source takes a Float, and
    // wins; Tools is only in the import folder.
    WriteText(folder / "lib" / "Helper.psc",
              "Scriptname Helper\nFunction Take(Int n) Global Native\n");
    WriteText(folder / "src" / "helper.psc",
              "Scriptname Helper\nFunction Take(Float x) Global Native\n");
    WriteText(folder / "lib" / "Tools.psc",
              "Scriptname Tools\n; a comment\nInt Function Count() Global\n    Return 3\n"
              "EndFunction\n");
    WriteText(folder / "src" / "User.psc",
              "Scriptname User\nFunction F()\n    HELPER.Take(Tools.Count())\nEndFunction\n");
    Outcome run = Scriptc(folder, "--import lib --output out.pex src/User.psc");
    EXPECT_EQ(run.exit, 1); // the output's name is wrong on purpose: the message shows it ran
    EXPECT_EQ(run.errors.rfind("src/User.psc:1:12: the script User must be written", 0), 0u)
        << run.errors;
    run = Scriptc(folder, "--import lib --output User.pex src/User.psc");
    ASSERT_EQ(run.exit, 0) << run.errors;
    Bytes bytes = ReadBytes(folder / "User.pex");
    companion::pex::Script script;
    companion::pex::Damage damage;
    ASSERT_TRUE(companion::pex::Read(bytes.data(), bytes.size(), script, damage)) << damage.what;
    EXPECT_EQ(Block(companion::pex::Listing(script), "    function F() returns None"),
              "    function F() returns None\n"
              "      flags 0x00, user flags 0x00000000, doc \"\"\n"
              "      local Int ::temp0\n"
              "      local Float ::temp1\n"
              "      local None ::NoneVar\n"
              "      0: callstatic Tools Count ::temp0 ()\n"
              "      1: cast ::temp1 ::temp0\n"
              "      2: callstatic Helper Take ::NoneVar (::temp1)\n");
}

TEST(CompilerImports, an_error_in_an_imported_class_names_that_file) {
    TempFolder folder("compiler-import_error");
    fs::create_directories(folder / "lib");
    WriteText(folder / "lib" / "Broken.psc",
              "Scriptname Broken\nFunction Take(Int) Global Native\n");
    WriteText(folder / "User.psc",
              "Scriptname User\nFunction F()\n    Broken.Take(1)\nEndFunction\n");
    Outcome run = Scriptc(folder, "--import lib --output User.pex User.psc");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.errors, "lib/Broken.psc:2:18: expected the parameter's name, found ')'\n");
    EXPECT_FALSE(fs::exists(folder / "User.pex"));
}

TEST(CompilerImports, a_class_that_extends_itself_is_an_error_not_a_hang) {
    TempFolder folder("compiler-import_loop");
    WriteText(folder / "A.psc", "Scriptname A extends B\n");
    WriteText(folder / "B.psc", "Scriptname B extends A\n");
    WriteText(folder / "C.psc", "Scriptname C extends A\nFunction F()\n    G()\nEndFunction\n");
    Outcome run = Scriptc(folder, "--output C.pex C.psc");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.errors, "C.psc:1:22: the class A extends itself\n");
}

// --- the bytes -------------------------------------------------------------------------------

Bytes CompileShipped(const char* name) {
    TempFolder folder(std::string("compiler-shipped_") + name);
    std::string output = fs::path(name).stem().string() + ".pex";
    Outcome run = Scriptc(folder, "--output " + output + " '" NORVALE_RELEASE_DIR "/" + name + "'");
    EXPECT_EQ(run.exit, 0) << run.errors;
    Bytes bytes = ReadBytes(folder / output);
    return bytes;
}

// The test's own walk over the start of a file, from the format's field list: up to the
// object's size field.
struct Walk {
    const Bytes& bytes;
    std::size_t at = 0;
    unsigned U8() { return bytes.at(at++); }
    unsigned U16() {
        unsigned high = U8();
        return (high << 8) | U8();
    }
    std::uint32_t U32() {
        std::uint32_t high = U16();
        return (high << 16) | U16();
    }
    std::string Text() {
        unsigned length = U16();
        std::string text(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(at + length));
        at += length;
        return text;
    }
};

struct Layout {
    std::vector<std::string> strings;
    std::vector<std::pair<std::string, unsigned>> userFlags;
    std::string objectName;
    std::size_t sizeField = 0;
    std::uint32_t size = 0;
    std::uint32_t objectFlags = 0;
};

Layout WalkFile(const Bytes& bytes) {
    Walk walk{bytes};
    Layout layout;
    walk.at = 16; // magic, versions, game id, compile time
    walk.Text();
    walk.Text();
    walk.Text();
    unsigned count = walk.U16();
    for (unsigned i = 0; i < count; ++i) {
        layout.strings.push_back(walk.Text());
    }
    auto name = [&] {
        unsigned index = walk.U16();
        EXPECT_LT(index, count);
        return index < count ? layout.strings[index] : std::string();
    };
    if (walk.U8() != 0) {
        walk.at += 8;
        unsigned functions = walk.U16();
        for (unsigned i = 0; i < functions; ++i) {
            name();
            name();
            name();
            walk.U8();
            walk.at += 2 * walk.U16();
        }
    }
    unsigned flags = walk.U16();
    for (unsigned i = 0; i < flags; ++i) {
        std::string flag = name();
        layout.userFlags.emplace_back(flag, walk.U8());
    }
    EXPECT_EQ(walk.U16(), 1u) << "one object";
    layout.objectName = name();
    layout.sizeField = walk.at;
    layout.size = walk.U32();
    name(); // parent
    name(); // doc
    layout.objectFlags = walk.U32();
    return layout;
}

TEST(CompilerBytes, the_file_starts_with_the_magic_version_3_2_game_1_and_time_0) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        const Bytes start = {0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        ASSERT_GE(bytes.size(), start.size());
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), start);
    }
}

TEST(CompilerBytes, the_header_names_the_source_file_and_the_debug_info_is_dated_0_too) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        // Right after the 16 fixed bytes: the source file's name as a u16-counted text.
        Walk walk{bytes, 16};
        EXPECT_EQ(walk.Text(), name);
        companion::pex::Script script;
        companion::pex::Damage damage;
        ASSERT_TRUE(companion::pex::Read(bytes.data(), bytes.size(), script, damage))
            << damage.what << " at " << damage.offset;
        ASSERT_TRUE(script.hasDebug);
        EXPECT_EQ(script.debugTime, 0u) << "a time of the build machine would make it differ";
    }
}

TEST(CompilerBytes, the_object_s_size_counts_its_own_four_bytes_to_the_file_s_end) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        Layout layout = WalkFile(bytes);
        EXPECT_EQ(layout.objectName, fs::path(name).stem().string());
        // One object, the file's last part: its size reaches from the field to the end.
        EXPECT_EQ(layout.size, bytes.size() - layout.sizeField);
    }
}

TEST(CompilerBytes, hidden_sets_bit_0_of_the_object_s_user_flags_and_the_flag_table_names_it) {
    Layout hidden = WalkFile(CompileShipped("Norvale.psc"));
    Layout plain = WalkFile(CompileShipped("NorvaleSleep.psc"));
    EXPECT_EQ(hidden.objectFlags, 0x1u);
    EXPECT_EQ(plain.objectFlags, 0x0u);
    const std::vector<std::pair<std::string, unsigned>> table = {{"hidden", 0}, {"conditional", 1}};
    EXPECT_EQ(hidden.userFlags, table);
    EXPECT_EQ(plain.userFlags, table);
}

bool Contains(const Bytes& bytes, const Bytes& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST(CompilerBytes, the_natives_entries_are_the_format_s_example_bytes) {
    Bytes bytes = CompileShipped("Norvale.psc");
    Layout layout = WalkFile(bytes);
    // The example's indices, laid out alike here: its name, None, "", daysSlept, Float,
    // interrupted, Bool.
    const std::vector<std::pair<unsigned, std::string>> names = {{0x0B, "FlushBufferedExperience"},
                                                                 {0x05, "None"},
                                                                 {0x00, ""},
                                                                 {0x0C, "daysSlept"},
                                                                 {0x0D, "Float"},
                                                                 {0x0E, "interrupted"},
                                                                 {0x0F, "Bool"}};
    for (const auto& [index, text] : names) {
        ASSERT_LT(index, layout.strings.size());
        EXPECT_EQ(layout.strings[index], text);
    }
    const Bytes flush = {0x00, 0x0B, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x03, 0x00, 0x02, 0x00, 0x0C, 0x00, 0x0D, 0x00,
                         0x0E, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(Contains(bytes, flush));
    unsigned clearIndex = 0;
    for (unsigned i = 0; i < layout.strings.size(); ++i) {
        if (layout.strings[i] == "ClearBufferedExperience") {
            clearIndex = i;
        }
    }
    ASSERT_NE(clearIndex, 0u);
    const Bytes clear = {static_cast<unsigned char>(clearIndex >> 8),
                         static_cast<unsigned char>(clearIndex & 0xFF),
                         0x00,
                         0x05,
                         0x00,
                         0x00,
                         0x00,
                         0x00,
                         0x00,
                         0x00,
                         0x03,
                         0x00,
                         0x00,
                         0x00,
                         0x00,
                         0x00,
                         0x00};
    EXPECT_TRUE(Contains(bytes, clear));
}

TEST(CompilerBytes, every_function_has_one_debug_line_for_each_instruction) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        companion::pex::Script script;
        companion::pex::Damage damage;
        ASSERT_TRUE(companion::pex::Read(bytes.data(), bytes.size(), script, damage))
            << damage.what << " at " << damage.offset;
        ASSERT_TRUE(script.hasDebug);
        ASSERT_EQ(script.objects.size(), 1u);
        ASSERT_EQ(script.objects[0].states.size(), 1u);
        const auto& functions = script.objects[0].states[0].functions;
        ASSERT_EQ(script.debugFunctions.size(), functions.size());
        for (std::size_t i = 0; i < functions.size(); ++i) {
            EXPECT_EQ(script.Text(script.debugFunctions[i].function),
                      script.Text(functions[i].name));
            EXPECT_EQ(script.debugFunctions[i].lines.size(), functions[i].code.size());
        }
    }
}

TEST(CompilerBytes, each_instruction_carries_the_line_of_its_statement) {
    companion::compiler::Program program =
        companion::compiler::Compile("Lines.psc",
                                     "Scriptname Lines extends Quest\n"
                                     "\n"
                                     "Event OnSleepStop(Bool abInterrupted)\n"
                                     "    ; a comment line\n"
                                     "    If abInterrupted\n"
                                     "        RegisterForSleep()\n"
                                     "    EndIf\n"
                                     "EndEvent\n",
                                     {});
    Bytes bytes = companion::compiler::WritePex(program);
    companion::pex::Script script;
    companion::pex::Damage damage;
    ASSERT_TRUE(companion::pex::Read(bytes.data(), bytes.size(), script, damage));
    std::string listing = companion::pex::Listing(script);
    EXPECT_NE(listing.find("  Lines \"\" OnSleepStop kind 0: lines 5 6 7\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("  Lines \"\" GetState kind 0: lines 1\n"), std::string::npos)
        << listing;
}

TEST(CompilerBytes, compiling_twice_from_two_folders_gives_the_same_bytes) {
    TempFolder first("compiler-twice_a");
    TempFolder second("compiler-twice_b");
    std::string source = Shipped("NorvaleSleep.psc");
    WriteText(first / "NorvaleSleep.psc", source);
    WriteText(second / "NorvaleSleep.psc", source);
    const std::string import = " --import '" NORVALE_RELEASE_DIR "' ";
    ASSERT_EQ(Scriptc(first, import + "--output NorvaleSleep.pex NorvaleSleep.psc").exit, 0);
    ASSERT_EQ(Scriptc(second, import + "--output NorvaleSleep.pex NorvaleSleep.psc").exit, 0);
    Bytes a = ReadBytes(first / "NorvaleSleep.pex");
    Bytes b = ReadBytes(second / "NorvaleSleep.pex");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // Nothing else is left beside the output.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(first)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"NorvaleSleep.pex", "NorvaleSleep.psc"}));
}

} // namespace
