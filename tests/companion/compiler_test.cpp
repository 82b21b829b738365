// The script compiler: the code it lays out for each part of the language (read back through the
// compiled-script reader's listing), the message and exit of each error, and the file's bytes
// held to the format's literal facts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/compiler/parser.h"
#include "companion/compiler/pex_writer.h"
#include "companion/readers/pex.h"
#include "tests/companion/compiler_harness.h"
#include "tests/companion/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using namespace companion_test; // the compiler tests' harness and temporary folders

// Goes through ReadText, so the bytes are the text's chars turned into unsigned char. That step
// matters where char is signed: a byte such as 0xFA would be negative as a char, while here it
// becomes 250 and compares equal to the byte literals that the tests of the compiled file use.
Bytes ReadBytes(const fs::path& path) {
    std::string text = ReadText(path);
    // Both iterators must come from one string, so the text is kept in a local first. Two calls of
    // ReadText inside this expression would give a range that starts in one object and ends in
    // another.
    return Bytes(text.begin(), text.end());
}

// The listing of a source compiled in memory, the shipped folder as its import folder.
std::string ListingOf(const std::string& fileName, const std::string& source) {
    // The braces make a list of one import folder. It lets a source that exists only in memory
    // name the shipped class Norvale; the tests whose sources need no shipped class call Compile
    // or CompileErrorOf with an empty list instead.
    return companion_test::CompiledListing(fileName, source, {NORVALE_RELEASE_DIR});
}

// Reads the script from disk at each call, so rows built on it follow the shipped file. An edit of
// NorvaleSleep.psc that changes the code of OnSleepStop, even the text of one message, therefore
// needs the matching listing below changed with it.
std::string Shipped(const char* name) {
    return ReadText(fs::path(NORVALE_RELEASE_DIR) / name);
}

// The instructions are the game's compiler's, temporaries numbered by its rule; the order of
// the local table is this compiler's own (creation order: the game's lists them in an order of
// its own, and any order runs).
TEST(CompilerListing, each_source_gives_the_code_the_game_s_compiler_lays_out) {
    // Each row holds a title, a file name, the source and one block of the listing. A jump's
    // number counts from the jump's own index: in Logic.psc `10: jmpt ::temp0 +6` lands on 16, the
    // assign, passing over the whole right side, and `12: jmpf ::temp0 +3` lands on 15, where the
    // inner result is cast into the outer one. A target one past the last instruction leaves the
    // function: `0: jmpf sleeping +45` in a function whose last index is 44.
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
        {"OnSleepStop hands the days slept over only after a start, clears the mark, and shows "
         "what the night gave back and what stays held back, in whole points",
         "NorvaleSleep.psc", Shipped("NorvaleSleep.psc"),
         "    function OnSleepStop(Bool abInterrupted) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local Float before\n"
         "      local None ::NoneVar\n"
         "      local Float after\n"
         "      local Int ::temp1\n"
         "      local Int given\n"
         "      local Int held\n"
         "      local Bool ::temp2\n"
         "      local Bool ::temp3\n"
         "      local String ::temp4\n"
         "      local String ::temp5\n"
         "      0: jmpf sleeping +45\n"
         "      1: callstatic Norvale GetBufferedExperience ::temp0 ()\n"
         "      2: assign before ::temp0\n"
         "      3: callstatic Utility GetCurrentGameTime ::temp0 ()\n"
         "      4: fsub ::temp0 ::temp0 sleepStart\n"
         "      5: callstatic Norvale FlushBufferedExperience ::NoneVar (::temp0, abInterrupted)\n"
         "      6: assign sleeping false\n"
         "      7: callstatic Norvale GetBufferedExperience ::temp0 ()\n"
         "      8: assign after ::temp0\n"
         "      9: fsub ::temp0 before after\n"
         "      10: fadd ::temp0 ::temp0 0.5\n"
         "      11: cast ::temp1 ::temp0\n"
         "      12: assign given ::temp1\n"
         "      13: fadd ::temp0 after 0.5\n"
         "      14: cast ::temp1 ::temp0\n"
         "      15: assign held ::temp1\n"
         "      16: cmp_ge ::temp2 given 1\n"
         "      17: cast ::temp2 ::temp2\n"
         "      18: jmpf ::temp2 +3\n"
         "      19: cmp_ge ::temp3 held 1\n"
         "      20: cast ::temp2 ::temp3\n"
         "      21: jmpf ::temp2 +9\n"
         "      22: cast ::temp4 given\n"
         "      23: strcat ::temp4 \"You wake rested: \" ::temp4\n"
         "      24: strcat ::temp4 ::temp4 \" points of skill experience settle in; \"\n"
         "      25: cast ::temp5 held\n"
         "      26: strcat ::temp5 ::temp4 ::temp5\n"
         "      27: strcat ::temp4 ::temp5 \" stay held back.\"\n"
         "      28: callstatic Debug Notification ::NoneVar (::temp4)\n"
         "      29: jmp +15\n"
         "      30: cmp_ge ::temp3 given 1\n"
         "      31: jmpf ::temp3 +6\n"
         "      32: cast ::temp5 given\n"
         "      33: strcat ::temp4 \"You wake rested: \" ::temp5\n"
         "      34: strcat ::temp5 ::temp4 \" points of skill experience settle in.\"\n"
         "      35: callstatic Debug Notification ::NoneVar (::temp5)\n"
         "      36: jmp +8\n"
         "      37: cmp_ge ::temp3 held 1\n"
         "      38: jmpf ::temp3 +6\n"
         "      39: cast ::temp4 held\n"
         "      40: strcat ::temp5 \"Your sleep gave back nothing: \" ::temp4\n"
         "      41: strcat ::temp4 ::temp5 \" points of skill experience stay held back.\"\n"
         "      42: callstatic Debug Notification ::NoneVar (::temp4)\n"
         "      43: jmp +1\n"
         "      44: jmp +1\n"},
        {"&& and || cast the left value into the result, jump past the right one when it "
         "decides, else cast the right one into it; the result is taken once both sides are "
         "computed and freed; && binds closer than ||",
         "Logic.psc",
         "Scriptname Logic\n"
         "Bool Function F(Bool a, Bool b, Int n)\n"
         "    Bool c = a && b\n"
         "    c = n > 0 || b\n"
         "    c = a || b && n < 1\n"
         "    Return c\n"
         "EndFunction\n",
         "    function F(Bool a, Bool b, Int n) returns Bool\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp0\n"
         "      local Bool c\n"
         "      0: cast ::temp0 a\n"
         "      1: jmpf ::temp0 +2\n"
         "      2: cast ::temp0 b\n"
         "      3: assign c ::temp0\n"
         "      4: cmp_gt ::temp0 n 0\n"
         "      5: cast ::temp0 ::temp0\n"
         "      6: jmpt ::temp0 +2\n"
         "      7: cast ::temp0 b\n"
         "      8: assign c ::temp0\n"
         "      9: cast ::temp0 a\n"
         "      10: jmpt ::temp0 +6\n"
         "      11: cast ::temp0 b\n"
         "      12: jmpf ::temp0 +3\n"
         "      13: cmp_lt ::temp0 n 1\n"
         "      14: cast ::temp0 ::temp0\n"
         "      15: cast ::temp0 ::temp0\n"
         "      16: assign c ::temp0\n"
         "      17: return c\n"},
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
        {"GetBufferedExperience is a global native with a Float result", "Norvale.psc",
         Shipped("Norvale.psc"),
         "    function GetBufferedExperience() returns Float global native\n"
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
        {"every branch but the Else ends with a jump to the end; the If's condition is held to "
         "the EndIf, so the ElseIf's takes a temporary of its own",
         "Branches.psc",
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
         "      local Bool ::temp2\n"
         "      0: assign s 0\n"
         "      1: cast ::temp0 0\n"
         "      2: cmp_gt ::temp1 x ::temp0\n"
         "      3: jmpf ::temp1 +3\n"
         "      4: assign s 1\n"
         "      5: jmp +6\n"
         "      6: cmp_lt ::temp2 x 0.0\n"
         "      7: jmpf ::temp2 +3\n"
         "      8: assign s -1\n"
         "      9: jmp +2\n"
         "      10: assign s 0\n"
         "      11: return s\n"},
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
        {"a freed temporary is taken again for a value of its type, the one freed longest ago "
         "first: iadd frees ::temp0, then ::temp1, and takes ::temp0; the next one takes ::temp1",
         "Reuse.psc",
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
         "      4: isub ::temp1 x 1\n"
         "      5: assign x ::temp1\n"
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
        {"a result not used goes to a temporary of its type, a call of no result to ::NoneVar",
         "Unused.psc",
         "Scriptname Unused\n"
         "Function F()\n"
         "    Utility.GetCurrentGameTime()\n"
         "    Utility.GetCurrentGameTime()\n"
         "    Norvale.ClearBufferedExperience()\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local None ::NoneVar\n"
         "      0: callstatic Utility GetCurrentGameTime ::temp0 ()\n"
         "      1: callstatic Utility GetCurrentGameTime ::temp0 ()\n"
         "      2: callstatic Norvale ClearBufferedExperience ::NoneVar ()\n"},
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
         "Float f = 1.0\n"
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
        {"a script variable keeps its literal, a signed number's too; none when not given",
         "Negate.psc",
         "Scriptname Negate\n"
         "Float f = -1.5\n"
         "Int n = -3\n"
         "Int least = -2147483648\n"
         "Bool b\n"
         "String s = \"x\"\n",
         "  variables (5)\n"
         "    Float f = -1.5, user flags 0x00000000\n"
         "    Int n = -3, user flags 0x00000000\n"
         "    Int least = -2147483648, user flags 0x00000000\n"
         "    Bool b = none, user flags 0x00000000\n"
         "    String s = \"x\", user flags 0x00000000\n"},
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
        {"+ with a String joins: the other operand cast into a String temporary first, one "
         "temporary for a whole chain",
         "Join.psc",
         "Scriptname Join\n"
         "Function F(Int n, Float x, Bool b, String s)\n"
         "    s = \"a\" + n + \"b\"\n"
         "    s = x + s\n"
         "    s = s + b\n"
         "    s = s + s\n"
         "EndFunction\n",
         "    function F(Int n, Float x, Bool b, String s) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String ::temp0\n"
         "      0: cast ::temp0 n\n"
         "      1: strcat ::temp0 \"a\" ::temp0\n"
         "      2: strcat ::temp0 ::temp0 \"b\"\n"
         "      3: assign s ::temp0\n"
         "      4: cast ::temp0 x\n"
         "      5: strcat ::temp0 ::temp0 s\n"
         "      6: assign s ::temp0\n"
         "      7: cast ::temp0 b\n"
         "      8: strcat ::temp0 s ::temp0\n"
         "      9: assign s ::temp0\n"
         "      10: strcat ::temp0 s s\n"
         "      11: assign s ::temp0\n"},
        {"As is one cast into a temporary of its type; it binds closer than a unary minus",
         "Casts.psc",
         "Scriptname Casts\n"
         "Function F(Int n, Float x, Bool b, String s)\n"
         "    x = n As Float\n"
         "    n = x as int\n"
         "    b = s As Bool\n"
         "    s = (x + 0.5) As String\n"
         "    n = -x As Int\n"
         "EndFunction\n",
         "    function F(Int n, Float x, Bool b, String s) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local Int ::temp1\n"
         "      local Bool ::temp2\n"
         "      local String ::temp3\n"
         "      0: cast ::temp0 n\n"
         "      1: assign x ::temp0\n"
         "      2: cast ::temp1 x\n"
         "      3: assign n ::temp1\n"
         "      4: cast ::temp2 s\n"
         "      5: assign b ::temp2\n"
         "      6: fadd ::temp0 x 0.5\n"
         "      7: cast ::temp3 ::temp0\n"
         "      8: assign s ::temp3\n"
         "      9: cast ::temp1 x\n"
         "      10: ineg ::temp1 ::temp1\n"
         "      11: assign n ::temp1\n"},
        {"parentheses group", "Parens.psc",
         "Scriptname Parens\n"
         "Int Function F(Int a, Int b, Int c)\n"
         "    Return (a + b) * (c - (a))\n"
         "EndFunction\n",
         "    function F(Int a, Int b, Int c) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Int ::temp1\n"
         "      0: iadd ::temp0 a b\n"
         "      1: isub ::temp1 c a\n"
         "      2: imul ::temp0 ::temp0 ::temp1\n"
         "      3: return ::temp0\n"},
        {"Debug.Notification is a global of the game's Debug class, in any letter case",
         "Notify.psc",
         "Scriptname Notify\n"
         "Function F(Int n)\n"
         "    Debug.Notification(\"n is \" + n)\n"
         "    debug.notification(\"done\")\n"
         "EndFunction\n",
         "    function F(Int n) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String ::temp0\n"
         "      local None ::NoneVar\n"
         "      0: cast ::temp0 n\n"
         "      1: strcat ::temp0 \"n is \" ::temp0\n"
         "      2: callstatic Debug Notification ::NoneVar (::temp0)\n"
         "      3: callstatic Debug Notification ::NoneVar (\"done\")\n"},
        {"every argument is computed before the casts its parameters need", "Order.psc",
         "Scriptname Order\n"
         "Int v\n"
         "Int Function Bump()\n"
         "    v = v + 10\n"
         "    Return 0\n"
         "EndFunction\n"
         "Float Function Pair(Float a, Float b)\n"
         "    Return a + b\n"
         "EndFunction\n"
         "Float Function Both()\n"
         "    Return Pair(v, Bump())\n"
         "EndFunction\n",
         "    function Both() returns Float\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp2\n"
         "      local Float ::temp3\n"
         "      local Float ::temp4\n"
         "      0: callmethod Bump self ::temp2 ()\n"
         "      1: cast ::temp3 v\n"
         "      2: cast ::temp4 ::temp2\n"
         "      3: callmethod Pair self ::temp3 (::temp3, ::temp4)\n"
         "      4: return ::temp3\n"},
        {"a native global's arguments too are all computed before the casts", "Order.psc",
         "Scriptname Order\n"
         "Int v\n"
         "Bool Function Flag()\n"
         "    v = 1\n"
         "    Return true\n"
         "EndFunction\n"
         "Function Give()\n"
         "    Norvale.FlushBufferedExperience(v, Flag())\n"
         "EndFunction\n",
         "    function Give() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp0\n"
         "      local Float ::temp1\n"
         "      local None ::NoneVar\n"
         "      0: callmethod Flag self ::temp0 ()\n"
         "      1: cast ::temp1 v\n"
         "      2: callstatic Norvale FlushBufferedExperience ::NoneVar (::temp1, ::temp0)\n"},
        {"a local belongs to its block: sibling blocks and the code after them declare the name "
         "again, the later ones named ::mangled_<name>_0, _1, ...",
         "Blocks.psc",
         "Scriptname Blocks\n"
         "Int Function F(Bool b)\n"
         "    If b\n"
         "        Int t = 1\n"
         "        Return t\n"
         "    ElseIf !b\n"
         "        Int t = 2\n"
         "        Return t\n"
         "    Else\n"
         "        Int T = 3\n"
         "        Return T\n"
         "    EndIf\n"
         "    Int t = 4\n"
         "    Return t\n"
         "EndFunction\n",
         "    function F(Bool b) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int t\n"
         "      local Bool ::temp0\n"
         "      local Int ::mangled_t_0\n"
         "      local Int ::mangled_T_1\n"
         "      local Int ::mangled_t_2\n"
         "      0: jmpf b +4\n"
         "      1: assign t 1\n"
         "      2: return t\n"
         "      3: jmp +8\n"
         "      4: not ::temp0 b\n"
         "      5: jmpf ::temp0 +4\n"
         "      6: assign ::mangled_t_0 2\n"
         "      7: return ::mangled_t_0\n"
         "      8: jmp +3\n"
         "      9: assign ::mangled_T_1 3\n"
         "      10: return ::mangled_T_1\n"
         "      11: assign ::mangled_t_2 4\n"
         "      12: return ::mangled_t_2\n"},
        {"a While loop computes its condition into a Bool temporary, jmpf past the loop, then "
         "the body and a jmp back to the condition's first instruction; the condition is held to "
         "the EndWhile, so the body's Bool takes a temporary of its own",
         "Counting.psc",
         "Scriptname Counting\n"
         "Int Function Count(Int n)\n"
         "    Int i = 0\n"
         "    Bool odd = false\n"
         "    While i < n\n"
         "        odd = !odd\n"
         "        i = i + 1\n"
         "    EndWhile\n"
         "    Return i\n"
         "EndFunction\n",
         "    function Count(Int n) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int i\n"
         "      local Bool odd\n"
         "      local Bool ::temp0\n"
         "      local Bool ::temp1\n"
         "      local Int ::temp2\n"
         "      0: assign i 0\n"
         "      1: assign odd false\n"
         "      2: cmp_lt ::temp0 i n\n"
         "      3: jmpf ::temp0 +6\n"
         "      4: not ::temp1 odd\n"
         "      5: assign odd ::temp1\n"
         "      6: iadd ::temp2 i 1\n"
         "      7: assign i ::temp2\n"
         "      8: jmp -6\n"
         "      9: return i\n"},
        {"a While on a plain Bool variable tests it as it is: the jmp back goes to the jmpf "
         "itself, and a loop at the function's end jumps past the last instruction",
         "Flagged.psc",
         "Scriptname Flagged\n"
         "Function Wait(Bool b, Int n)\n"
         "    While b\n"
         "        b = n > 3\n"
         "        n = n + 1\n"
         "    EndWhile\n"
         "EndFunction\n",
         "    function Wait(Bool b, Int n) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp0\n"
         "      local Int ::temp1\n"
         "      0: jmpf b +6\n"
         "      1: cmp_gt ::temp0 n 3\n"
         "      2: assign b ::temp0\n"
         "      3: iadd ::temp1 n 1\n"
         "      4: assign n ::temp1\n"
         "      5: jmp -5\n"},
        {"a While inside an If's branch: its jmpf lands on the branch's jmp to the end, and the "
         "If's jmpf skips the whole loop",
         "NestedLoop.psc",
         "Scriptname NestedLoop\n"
         "Int Function Sum(Bool b, Int n)\n"
         "    Int total = 0\n"
         "    If b\n"
         "        While n > 0\n"
         "            total = total + n\n"
         "            n = n - 1\n"
         "        EndWhile\n"
         "    Else\n"
         "        total = -1\n"
         "    EndIf\n"
         "    Return total\n"
         "EndFunction\n",
         "    function Sum(Bool b, Int n) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int total\n"
         "      local Bool ::temp0\n"
         "      local Int ::temp1\n"
         "      0: assign total 0\n"
         "      1: jmpf b +9\n"
         "      2: cmp_gt ::temp0 n 0\n"
         "      3: jmpf ::temp0 +6\n"
         "      4: iadd ::temp1 total n\n"
         "      5: assign total ::temp1\n"
         "      6: isub ::temp1 n 1\n"
         "      7: assign n ::temp1\n"
         "      8: jmp -6\n"
         "      9: jmp +2\n"
         "      10: assign total -1\n"
         "      11: return total\n"},
        {"a local belongs to its While's body: the next loop declares the name again as "
         "::mangled_<name>_0, and takes the condition's temporary the first loop freed",
         "LoopLocals.psc",
         "Scriptname LoopLocals\n"
         "Int Function F(Int n)\n"
         "    While n > 0\n"
         "        Int t = n * 2\n"
         "        n = n - t\n"
         "    EndWhile\n"
         "    While n < 0\n"
         "        Int t = 1\n"
         "        n = n + t\n"
         "    EndWhile\n"
         "    Return n\n"
         "EndFunction\n",
         "    function F(Int n) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp0\n"
         "      local Int ::temp1\n"
         "      local Int t\n"
         "      local Int ::mangled_t_0\n"
         "      0: cmp_gt ::temp0 n 0\n"
         "      1: jmpf ::temp0 +6\n"
         "      2: imul ::temp1 n 2\n"
         "      3: assign t ::temp1\n"
         "      4: isub ::temp1 n t\n"
         "      5: assign n ::temp1\n"
         "      6: jmp -6\n"
         "      7: cmp_lt ::temp0 n 0\n"
         "      8: jmpf ::temp0 +5\n"
         "      9: assign ::mangled_t_0 1\n"
         "      10: iadd ::temp1 n ::mangled_t_0\n"
         "      11: assign n ::temp1\n"
         "      12: jmp -5\n"
         "      13: return n\n"},
        {"a minus right before a digit is the number's sign, a minus and a space an operator; "
         "a unary operator applies to a parenthesized one",
         "Signs.psc",
         "Scriptname Signs\n"
         "Int Function F(Int a, Bool b)\n"
         "    Int n = a - 3\n"
         "    n = a - -3\n"
         "    n = - 3\n"
         "    n = -2147483648\n"
         "    b = !(!b)\n"
         "    Return n * -1\n"
         "EndFunction\n",
         "    function F(Int a, Bool b) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Int n\n"
         "      local Bool ::temp1\n"
         "      0: isub ::temp0 a 3\n"
         "      1: assign n ::temp0\n"
         "      2: isub ::temp0 a -3\n"
         "      3: assign n ::temp0\n"
         "      4: ineg ::temp0 3\n"
         "      5: assign n ::temp0\n"
         "      6: assign n -2147483648\n"
         "      7: not ::temp1 b\n"
         "      8: not ::temp1 ::temp1\n"
         "      9: assign b ::temp1\n"
         "      10: imul ::temp0 n -1\n"
         "      11: return ::temp0\n"},
        {"an argument is cast only where its parameter wants a Float and it is an Int",
         "Arguments.psc",
         "Scriptname Arguments\n"
         "Function G(Int a, Float b)\n"
         "EndFunction\n"
         "Function F()\n"
         "    G(1, 2)\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local None ::NoneVar\n"
         "      0: cast ::temp0 2\n"
         "      1: callmethod G self ::NoneVar (1, ::temp0)\n"},
        {"Return frees the cast inserted for it and never the value it returns", "Returns.psc",
         "Scriptname Returns\n"
         "Float Function H(Int a, Int b, Bool c)\n"
         "    If c\n"
         "        Return a + b\n"
         "    EndIf\n"
         "    Return (a - b) * 1.5\n"
         "EndFunction\n",
         "    function H(Int a, Int b, Bool c) returns Float\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Float ::temp1\n"
         "      local Int ::temp2\n"
         "      0: jmpf c +5\n"
         "      1: iadd ::temp0 a b\n"
         "      2: cast ::temp1 ::temp0\n"
         "      3: return ::temp1\n"
         "      4: jmp +1\n"
         "      5: isub ::temp2 a b\n"
         "      6: cast ::temp1 ::temp2\n"
         "      7: fmul ::temp1 ::temp1 1.5\n"
         "      8: return ::temp1\n"},
        {"a cast inserted for an argument lives until the call reads it: two Float parameters "
         "given two Int values take two casts, freed with the call",
         "Pairs.psc",
         "Scriptname Pairs\n"
         "Function G(Float x, Float y)\n"
         "EndFunction\n"
         "Function F(Int n)\n"
         "    G(n + 1, n + 2)\n"
         "    G(n, n)\n"
         "EndFunction\n",
         "    function F(Int n) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Int ::temp1\n"
         "      local Float ::temp2\n"
         "      local Float ::temp3\n"
         "      local None ::NoneVar\n"
         "      0: iadd ::temp0 n 1\n"
         "      1: iadd ::temp1 n 2\n"
         "      2: cast ::temp2 ::temp0\n"
         "      3: cast ::temp3 ::temp1\n"
         "      4: callmethod G self ::NoneVar (::temp2, ::temp3)\n"
         "      5: cast ::temp2 n\n"
         "      6: cast ::temp3 n\n"
         "      7: callmethod G self ::NoneVar (::temp2, ::temp3)\n"},
        {"a local may take an Int where a Float is wanted: cast at run time", "Widen.psc",
         "Scriptname Widen\n"
         "Function F()\n"
         "    Float f = 3\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local Float f\n"
         "      0: cast ::temp0 3\n"
         "      1: assign f ::temp0\n"},
    };
    // Temporary numbers depend on more than the function listed. In Own.psc, Twice above takes
    // ::temp0, so Four starts at ::temp1; a function that needs a temporary, put above, would
    // shift the numbers below it. In Returns.psc the first Return keeps ::temp0, the sum it
    // returns, and frees ::temp1, its cast, so `a - b` has to take a new Int, ::temp2, while the
    // next cast takes ::temp1 again.
    ExpectListings(cases, {NORVALE_RELEASE_DIR});
}

// Where a value of another type is wanted, the game's compiler casts it: any value to a String
// or a Bool (a function's none result too), an Int to a Float.
TEST(CompilerListing, the_game_s_automatic_casts) {
    // The rows also show when a held condition is given back. In Conditions.psc the If holds
    // ::temp0 and the ElseIf holds ::temp1 until the EndIf. The next If takes ::temp1 for `n > 1`,
    // and since the temporary freed longest ago is taken first, the ElseIf's condition must have
    // been freed before the If's.
    const std::vector<ListingCase> cases = {
        {"an argument, a local, an assignment and a return value are cast to the String or the "
         "Bool wanted",
         "ToText.psc",
         "Scriptname ToText\n"
         "Function Show(String s, Bool b)\n"
         "EndFunction\n"
         "String Function F(Int n, Float x)\n"
         "    Show(n, x)\n"
         "    String s = x\n"
         "    Bool b = s\n"
         "    b = n\n"
         "    Return b\n"
         "EndFunction\n",
         "    function F(Int n, Float x) returns String\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String ::temp0\n"
         "      local Bool ::temp1\n"
         "      local None ::NoneVar\n"
         "      local String s\n"
         "      local Bool b\n"
         "      0: cast ::temp0 n\n"
         "      1: cast ::temp1 x\n"
         "      2: callmethod Show self ::NoneVar (::temp0, ::temp1)\n"
         "      3: cast ::temp0 x\n"
         "      4: assign s ::temp0\n"
         "      5: cast ::temp1 s\n"
         "      6: assign b ::temp1\n"
         "      7: cast ::temp1 n\n"
         "      8: assign b ::temp1\n"
         "      9: cast ::temp0 b\n"
         "      10: return ::temp0\n"},
        {"a condition of any type is cast into a Bool temporary, the If's held to the EndIf",
         "Conditions.psc",
         "Scriptname Conditions\n"
         "Function F(Int n, String s)\n"
         "    If n\n"
         "        n = 1\n"
         "    ElseIf s\n"
         "        n = 2\n"
         "    EndIf\n"
         "    If n > 1\n"
         "    EndIf\n"
         "EndFunction\n",
         "    function F(Int n, String s) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp0\n"
         "      local Bool ::temp1\n"
         "      0: cast ::temp0 n\n"
         "      1: jmpf ::temp0 +3\n"
         "      2: assign n 1\n"
         "      3: jmp +5\n"
         "      4: cast ::temp1 s\n"
         "      5: jmpf ::temp1 +3\n"
         "      6: assign n 2\n"
         "      7: jmp +1\n"
         "      8: cmp_gt ::temp1 n 1\n"
         "      9: jmpf ::temp1 +2\n"
         "      10: jmp +1\n"},
        {"a While's Int condition is cast into a Bool temporary; the condition and the Int it "
         "cast are held to the EndWhile, freed the cast first",
         "Halving.psc",
         "Scriptname Halving\n"
         "Int Function Halve(Int n)\n"
         "    Int steps = 0\n"
         "    While n / 2\n"
         "        n = n / 2\n"
         "        steps = steps + 1\n"
         "    EndWhile\n"
         "    Return steps * 2\n"
         "EndFunction\n",
         "    function Halve(Int n) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int steps\n"
         "      local Int ::temp0\n"
         "      local Bool ::temp1\n"
         "      local Int ::temp2\n"
         "      0: assign steps 0\n"
         "      1: idiv ::temp0 n 2\n"
         "      2: cast ::temp1 ::temp0\n"
         "      3: jmpf ::temp1 +6\n"
         "      4: idiv ::temp2 n 2\n"
         "      5: assign n ::temp2\n"
         "      6: iadd ::temp2 steps 1\n"
         "      7: assign steps ::temp2\n"
         "      8: jmp -7\n"
         "      9: imul ::temp2 steps 2\n"
         "      10: return ::temp2\n"},
        {"a function that returns nothing gives ::NoneVar, cast where a value is wanted",
         "Nothing.psc",
         "Scriptname Nothing\n"
         "Function N()\n"
         "EndFunction\n"
         "Function F()\n"
         "    String s = \"a\" + N()\n"
         "    Bool b = N() && true\n"
         "    Debug.Notification(N())\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      local String ::temp0\n"
         "      local String s\n"
         "      local Bool ::temp1\n"
         "      local Bool b\n"
         "      0: callmethod N self ::NoneVar ()\n"
         "      1: cast ::temp0 ::NoneVar\n"
         "      2: strcat ::temp0 \"a\" ::temp0\n"
         "      3: assign s ::temp0\n"
         "      4: callmethod N self ::NoneVar ()\n"
         "      5: cast ::temp1 ::NoneVar\n"
         "      6: jmpf ::temp1 +2\n"
         "      7: cast ::temp1 true\n"
         "      8: assign b ::temp1\n"
         "      9: callmethod N self ::NoneVar ()\n"
         "      10: cast ::temp0 ::NoneVar\n"
         "      11: callstatic Debug Notification ::NoneVar (::temp0)\n"},
        {"== and != compare a String with any value cast to a String; < compares two Strings",
         "Texts.psc",
         "Scriptname Texts\n"
         "Bool Function F(String s, Bool b, String t)\n"
         "    Bool c = s == b\n"
         "    c = 1 != s\n"
         "    Return s < t\n"
         "EndFunction\n",
         "    function F(String s, Bool b, String t) returns Bool\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String ::temp0\n"
         "      local Bool ::temp1\n"
         "      local Bool c\n"
         "      0: cast ::temp0 b\n"
         "      1: cmp_eq ::temp1 s ::temp0\n"
         "      2: assign c ::temp1\n"
         "      3: cast ::temp0 1\n"
         "      4: cmp_eq ::temp1 ::temp0 s\n"
         "      5: not ::temp1 ::temp1\n"
         "      6: assign c ::temp1\n"
         "      7: cmp_lt ::temp1 s t\n"
         "      8: return ::temp1\n"},
    };
    // In Halving.psc the condition keeps the Int ::temp0 through the loop, so the body works in
    // ::temp2. The body frees ::temp2 before the EndWhile frees ::temp0, which is why `steps * 2`
    // after the loop takes ::temp2. A change in the order in which temporaries are freed shows up
    // here as other numbers, with the same instructions.
    ExpectListings(cases, {NORVALE_RELEASE_DIR});
}

// Searches the whole listing instead of comparing one block, because what has to hold is that
// something is absent. The shipped sleep script serves as the class with a parent; Norvale.psc, in
// the rows further up, is the class with none and does get both events.
TEST(CompilerListing, a_class_with_a_parent_gets_no_state_events_of_its_own) {
    std::string listing = ListingOf("NorvaleSleep.psc", Shipped("NorvaleSleep.psc"));
    // The word `function` is part of the searched text on purpose. GotoState calls both events, so
    // the bare name would be found in its `callmethod onEndState self` line and the check would
    // fail for a class that declares neither.
    EXPECT_EQ(listing.find("function onEndState"), std::string::npos);
    EXPECT_EQ(listing.find("function onBeginState"), std::string::npos);
    // Holds the condition the two checks above rest on: if the script no longer had a parent,
    // their result would say nothing about classes that have one. The line end in the text keeps a
    // longer class name that starts with Quest from matching.
    EXPECT_NE(listing.find("  parent Quest\n"), std::string::npos);
}

// Runs the compiler program itself, not the library calls, because the exit code, the error output
// and the files left in the folder are all part of what is held. The rows do not depend on the
// listing.
TEST(CompilerErrors, each_error_is_one_line_with_file_line_and_column_and_leaves_no_file) {
    // A row's name is the file's stem, and its source declares the class under that same name,
    // except in WrongFile, where the difference is the error. Lines and columns count from 1: in `
    // Int n = 1.5` four spaces, `Int`, a space, `n`, a space, `=` and a space take 12 columns, so
    // the value is at 13. A malformed number is placed at the character that breaks it, as 11 for
    // the `a` of `12abc`, but `0x` with no digits at its start, 9.
    const std::vector<BadCase> cases = {
        {"Syntax", "Scriptname Syntax\nFunction F(\nEndFunction\n",
         "Syntax.psc:2:12: expected a type, found the end of the line\n"},
        {"NoScriptname", "Function F()\nEndFunction\n",
         "NoScriptname.psc:1:1: expected Scriptname, found 'Function'\n"},
        {"UnknownName", "Scriptname UnknownName\nFunction F()\n    x = 1\nEndFunction\n",
         "UnknownName.psc:3:5: variable x is undefined\n"},
        {"UnknownValue",
         "Scriptname UnknownValue\nInt Function F()\n    Return y + 1\nEndFunction\n",
         "UnknownValue.psc:3:12: variable y is undefined\n"},
        {"UnknownFunction", "Scriptname UnknownFunction\nFunction F()\n    Sleep()\nEndFunction\n",
         "UnknownFunction.psc:3:5: unknown function 'Sleep'\n"},
        {"UnknownClass", "Scriptname UnknownClass\nFunction F()\n    Weather.Rain()\nEndFunction\n",
         "UnknownClass.psc:3:5: unknown class 'Weather'\n"},
        {"NoSuchFunction",
         "Scriptname NoSuchFunction\nFunction F()\n    Norvale.Flush()\nEndFunction\n",
         "NoSuchFunction.psc:3:13: the class Norvale has no function 'Flush'\n"},
        {"TooFew",
         "Scriptname TooFew\nFunction F()\n    Norvale.FlushBufferedExperience(1.0)\nEndFunction\n",
         "TooFew.psc:3:13: argument interrupted is not specified and has no default value\n"},
        {"TooMany",
         "Scriptname TooMany\nFunction F()\n    Norvale.ClearBufferedExperience(1)\nEndFunction\n",
         "TooMany.psc:3:13: 'ClearBufferedExperience' takes 0 arguments, not 1\n"},
        {"WrongArgument",
         "Scriptname WrongArgument\nFunction F()\n"
         "    Norvale.FlushBufferedExperience(\"1.0\", false)\nEndFunction\n",
         "WrongArgument.psc:3:37: argument 1 of 'FlushBufferedExperience' must be a Float, not a "
         "String\n"},
        {"Mismatch", "Scriptname Mismatch\nFunction F()\n    Int n = 1.5\nEndFunction\n",
         "Mismatch.psc:3:13: a Float cannot be assigned to the Int 'n'\n"},
        {"MismatchVariable", "Scriptname MismatchVariable\nBool b = 1\n",
         "MismatchVariable.psc:2:10: cannot initialize a bool to 1\n"},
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
         "EventParameters.psc:2:7: the parameter types of function onsleepstop in the empty state "
         "on script eventparameters do not match the parent script form\n"},
        {"EventCount",
         "Scriptname EventCount extends Quest\nEvent OnSleepStart(Float a)\nEndEvent\n",
         "EventCount.psc:2:7: the parameter types of function onsleepstart in the empty state on "
         "script eventcount do not match the parent script form\n"},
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
        // A missing end is named where the game's compiler names it: at the next Function or
        // Event, or at the end of the file.
        {"NoEndFunction", "Scriptname NoEndFunction\nFunction F()\n    Return\n",
         "NoEndFunction.psc:4:1: 'F' has no EndFunction\n"},
        {"NoEndBeforeNext",
         "Scriptname NoEndBeforeNext\nFunction F()\n    Return\nInt Function G()\n    Return 1\n"
         "EndFunction\n",
         "NoEndBeforeNext.psc:4:5: 'F' has no EndFunction\n"},
        {"NoEndEvent",
         "Scriptname NoEndEvent extends Quest\nEvent OnInit()\n    RegisterForSleep()\n"
         "Event OnSleepStop(Bool b)\nEndEvent\n",
         "NoEndEvent.psc:4:1: 'OnInit' has no EndEvent\n"},
        {"ParentCall",
         "Scriptname ParentCall extends Quest\nEvent OnInit()\n    Parent.OnInit()\nEndEvent\n",
         "ParentCall.psc:3:5: Parent is not part of the language norvale_scriptc compiles\n"},
        // A While's end is looked for as an If's is: the block's statements run on to the next
        // line that is none.
        {"NoEndWhile",
         "Scriptname NoEndWhile\nFunction F(Bool b)\n    While b\n        b = false\nEndFunction\n",
         "NoEndWhile.psc:5:1: expected a statement, found 'EndFunction'\n"},
        {"EndWhileAlone",
         "Scriptname EndWhileAlone\nFunction F(Bool b)\n    b = false\n    EndWhile\nEndFunction\n",
         "EndWhileAlone.psc:4:5: expected a statement, found 'EndWhile'\n"},
        {"EndIfForWhile",
         "Scriptname EndIfForWhile\nFunction F(Bool b)\n    If b\n        While b\n        EndIf\n"
         "    EndWhile\nEndFunction\n",
         "EndIfForWhile.psc:5:9: expected a statement, found 'EndIf'\n"},
        {"WhileNoCondition",
         "Scriptname WhileNoCondition\nFunction F()\n    While\n    EndWhile\nEndFunction\n",
         "WhileNoCondition.psc:3:10: expected a value, found the end of the line\n"},
        {"Character",
         "Scriptname Character\nFunction F(Bool a, Bool b)\n    a = a & b\nEndFunction\n",
         "Character.psc:3:11: unexpected character '&'\n"},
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
        // A String in arithmetic, and As to a type the compiler does not know.
        {"StringMinus",
         "Scriptname StringMinus\nFunction F(String s)\n    s = s - 1\nEndFunction\n",
         "StringMinus.psc:3:11: the operator '-' needs Int or Float operands, not String and "
         "Int\n"},
        {"StringTimes",
         "Scriptname StringTimes\nFunction F()\n    Int n = \"a\" * 2\nEndFunction\n",
         "StringTimes.psc:3:17: the operator '*' needs Int or Float operands, not String and "
         "Int\n"},
        {"UnknownCast",
         "Scriptname UnknownCast\nFunction F()\n    Int n = 1 As Actor\nEndFunction\n",
         "UnknownCast.psc:3:18: unknown type 'Actor'\n"},
        // The game's compiler refuses each of these on the line named.
        {"LocalAfterBlock",
         "Scriptname LocalAfterBlock\nFunction F(Bool b)\n    If b\n        Int t = 1\n    EndIf\n"
         "    t = 2\nEndFunction\n",
         "LocalAfterBlock.psc:6:5: variable t is undefined\n"},
        {"LocalAfterElse",
         "Scriptname LocalAfterElse\nInt Function F(Bool b)\n    If b\n    Else\n        Int t = "
         "1\n"
         "    EndIf\n    Return t\nEndFunction\n",
         "LocalAfterElse.psc:7:12: variable t is undefined\n"},
        {"LocalAfterWhile",
         "Scriptname LocalAfterWhile\nFunction F(Bool b)\n    While b\n        Int t = 1\n"
         "        b = false\n    EndWhile\n    t = 2\nEndFunction\n",
         "LocalAfterWhile.psc:7:5: variable t is undefined\n"},
        {"LocalAfterElseIf",
         "Scriptname LocalAfterElseIf\nInt Function F(Bool b)\n    If b\n    ElseIf !b\n"
         "        Int t = 1\n    EndIf\n    Return t + 1\nEndFunction\n",
         "LocalAfterElseIf.psc:7:12: variable t is undefined\n"},
        {"MinusName", "Scriptname MinusName\nFunction F(Int a)\n    Int n = a-3\nEndFunction\n",
         "MinusName.psc:3:14: expected the end of the line, found '-3'\n"},
        {"MinusNumber", "Scriptname MinusNumber\nFunction F()\n    Int n = 5-3\nEndFunction\n",
         "MinusNumber.psc:3:14: expected the end of the line, found '-3'\n"},
        {"SpaceMinus", "Scriptname SpaceMinus\nFunction F(Int a)\n    Int n = a -3\nEndFunction\n",
         "SpaceMinus.psc:3:15: expected the end of the line, found '-3'\n"},
        {"SpaceMinusFloat",
         "Scriptname SpaceMinusFloat\nFunction F(Float a)\n    Float x = a -2.5\nEndFunction\n",
         "SpaceMinusFloat.psc:3:17: expected the end of the line, found '-2.5'\n"},
        {"MinusArgument",
         "Scriptname MinusArgument\nFunction F(Float a)\n    Norvale.FlushBufferedExperience(a "
         "-1.0, "
         "false)\nEndFunction\n",
         "MinusArgument.psc:3:39: expected ',' or ')', found '-1.0'\n"},
        {"BigNegative", "Scriptname BigNegative\nInt n = -2147483649\n",
         "BigNegative.psc:2:9: the number -2147483649 is out of range\n"},
        {"DoubleNot", "Scriptname DoubleNot\nFunction F(Bool b)\n    b = !!b\nEndFunction\n",
         "DoubleNot.psc:3:10: expected a value, found '!'\n"},
        {"DoubleMinus",
         "Scriptname DoubleMinus\nFunction F(Int n, Int a)\n    n = - -a\nEndFunction\n",
         "DoubleMinus.psc:3:11: expected a value, found '-'\n"},
        {"FloatFromInt", "Scriptname FloatFromInt\nFloat f = 3\n",
         "FloatFromInt.psc:2:11: cannot initialize a float to 3\n"},
        {"IntFromFloat", "Scriptname IntFromFloat\nInt n = -1.5\n",
         "IntFromFloat.psc:2:9: cannot initialize an int to -1.5\n"},
        {"StringFromBool", "Scriptname StringFromBool\nString s = true\n",
         "StringFromBool.psc:2:12: cannot initialize a string to true\n"},
        {"GlobalTwice", "Scriptname GlobalTwice\nFunction F() Global Global\nEndFunction\n",
         "GlobalTwice.psc:2:21: global function flag may only be listed once\n"},
        {"NativeTwice", "Scriptname NativeTwice\nFunction F() Native Global native\n",
         "NativeTwice.psc:2:28: native function flag may only be listed once\n"},
        // The scanner: a number's malformed character, an escape, a lone carriage return.
        {"FloatDot", "Scriptname FloatDot\nFloat f = 1.\n",
         "FloatDot.psc:2:12: malformed number '1.'\n"},
        {"Letters", "Scriptname Letters\nInt n = 12abc\n",
         "Letters.psc:2:11: malformed number '12a'\n"},
        {"Escape", "Scriptname Escape\nFunction F()\n    GotoState(\"a\\qb\")\nEndFunction\n",
         "Escape.psc:3:17: unknown escape in a string\n"},
        {"LoneReturn", "Scriptname LoneReturn\n; a note\rInt n = 1.5\n",
         "LoneReturn.psc:3:9: cannot initialize an int to 1.5\n"},
        {"IntParameter",
         "Scriptname IntParameter\nFunction G(Int n)\nEndFunction\nFunction F()\n    G(1.5)\n"
         "EndFunction\n",
         "IntParameter.psc:5:7: argument 1 of 'G' must be an Int, not a Float\n"},
        {"CompareBoolInt",
         "Scriptname CompareBoolInt\nBool Function F(Int n, Bool b)\n    Return b == n\n"
         "EndFunction\n",
         "CompareBoolInt.psc:3:14: the operator '==' cannot compare Bool and Int\n"},
        // What the game's automatic casts leave refused: a String or a none where a number is
        // wanted, and a Bool added to a Float (the game's compiler takes `Return a + b` in a Bool
        // function and adds into a Bool temporary: broken code, refused here).
        {"BrokenAdd",
         "Scriptname BrokenAdd\nBool Function F(Float a, Bool b)\n    Return a + b\n"
         "EndFunction\n",
         "BrokenAdd.psc:3:14: the operator '+' needs Int or Float operands, not Float and Bool\n"},
        {"TextToFloat",
         "Scriptname TextToFloat\nFunction F()\n    Float f = \"1.5\"\nEndFunction\n",
         "TextToFloat.psc:3:15: a String cannot be assigned to the Float 'f'\n"},
        {"NoneSum",
         "Scriptname NoneSum\nFunction N()\nEndFunction\nInt Function F()\n    Return N() + 1\n"
         "EndFunction\n",
         "NoneSum.psc:5:16: the operator '+' needs Int or Float operands, not None and Int\n"},
        {"NoneArgument",
         "Scriptname NoneArgument\nFunction N()\nEndFunction\nFunction G(Int a)\nEndFunction\n"
         "Function F()\n    G(N())\nEndFunction\n",
         "NoneArgument.psc:7:7: 'N' returns no value\n"},
        {"HiddenTwice", "Scriptname HiddenTwice Hidden Hidden\n",
         "HiddenTwice.psc:1:31: hidden script flag may only be listed once\n"},
    };
    // One folder serves all rows, and the sources of earlier rows stay in it, so row names must
    // differ. The source's folder is searched for classes before the import folders: a row named
    // Norvale would be read in place of the shipped class by the rows after it.
    TempFolder folder("compiler-errors");
    for (const BadCase& row : cases) {
        // The checks below do not stop the loop, so a failure needs the row's name beside it to be
        // found among so many.
        SCOPED_TRACE(row.name);
        // Both names are relative to the temporary folder. The compiler prints the source's path
        // as it was given, which lets the expected messages begin with the plain file name and
        // keeps the folder's changing path out of them.
        std::string source = std::string(row.name) + ".psc";
        std::string output = std::string(row.name) + ".pex";
        WriteText(folder / source, row.source);
        // A stale file from an earlier build must not survive a failed one.
        WriteText(folder / output, "stale");
        // The literals around the macro join into one before `+` is applied, and the first
        // std::string operand is `output`. The quotes keep an import folder with a space in its
        // path as one argument.
        Outcome run =
            Scriptc(folder, "--import '" NORVALE_RELEASE_DIR "' --output " + output + " " + source);
        // These are EXPECT checks, so a row that fails still has its other results reported and
        // the remaining rows still run.
        EXPECT_EQ(run.exit, 1);
        // Compares the whole error output, not a part of it. A second error after the first, a
        // missing line end or any extra note would fail the row, which is how the test holds that
        // one line is printed.
        EXPECT_EQ(run.errors, row.message);
        // Stronger than finding that nothing was written: the stale file put there above has to be
        // gone. Otherwise a build that looks only at whether the output exists could take the old
        // script for the new one.
        EXPECT_FALSE(fs::exists(folder / output));
        // The suffix is added to the full output name, as in `Syntax.pex.partial`, not put in
        // place of `.pex`. A change of that naming in the compiler has to be made here too, or
        // this check passes without looking at the right file.
        EXPECT_FALSE(fs::exists(folder / (output + ".partial")));
    }
}

// The source is correct and complete, so the output's name is the one thing left to refuse. The
// error is placed in the source, at the class name in column 12 just after `Scriptname `, although
// the wrong word stands on the command line.
TEST(CompilerErrors, an_output_named_apart_from_its_class_is_refused) {
    TempFolder folder("compiler-output_name");
    WriteText(folder / "Named.psc", "Scriptname Named\n");
    // No import folder is given, since the script names no other class.
    Outcome run = Scriptc(folder, "--output Other.pex Named.psc");
    EXPECT_EQ(run.exit, 1);
    // The message gives the output name that would be accepted, built from the class declared in
    // the source. It differs from the WrongFile error above, which compares the class with the
    // source's own file name.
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
    // No output existed before the run, so this holds that the compiler does not create one ahead
    // of reading its source.
    EXPECT_FALSE(fs::exists(folder / "Gone.pex"));
}

// A case apart from the missing file: on Linux a folder can be opened for reading and it is the
// read that fails. A compiler that checked the open alone would see an empty source and report a
// missing Scriptname instead.
TEST(CompilerErrors, a_folder_given_as_the_source_cannot_be_read) {
    TempFolder folder("compiler-folder_source");
    // The folder carries the name of a script, extension included, so that nothing about its name
    // can be the reason for the refusal.
    fs::create_directories(folder / "Dir.psc");
    Outcome run = Scriptc(folder, "--output Dir.pex Dir.psc");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.errors, "Dir.psc:1:1: cannot read the file\n");
    EXPECT_FALSE(fs::exists(folder / "Dir.pex"));
}

// --- hostile and large sources: an error at the place, never a crash ---------------------------

// What compiling and writing a source gives: "" when it makes a file, else the error's text.
std::string CompiledOrError(const std::string& file, const std::string& source) {
    // The import list is empty, so the sources given here must get by without the shipped classes.
    // The text has no line end, unlike the error output of the program: the expected errors in the
    // two limit tests below stop at the last word.
    return companion_test::CompileErrorOf(file, source, {});
}

// The sources and errors are std::string because they are put together at run time, some of them
// from tens of thousands of repeated pieces, while `what` stays a plain literal used for the
// failure trace.
struct DeepCase {
    const char* what;
    std::string source; // of Deep.psc
    std::string error;  // "" when it compiles
};

// Holds the limit from both sides: 200 levels must compile, and in the rows far beyond it the
// error must name the 201st level. That position shows that compiling stops there and does not
// first work through the thousands of levels that follow.
TEST(CompilerLimits, deep_nesting_stops_at_the_token_past_200_levels) {
    const std::string head = "Scriptname Deep\nFunction F(Bool b, Int a)\n";
    // The row of nested calls has its own two opening lines, since it needs a function G that
    // returns a value. `    Return ` takes 11 columns and each `G(` two, so the 201st opening
    // parenthesis is at 11 + 402 = 413. The row of bare minus signs is refused by grammar at the
    // second sign, long before nesting would count.
    const std::vector<DeepCase> cases = {
        {"200 parentheses compile",
         head + "    Int n = " + Repeat("(", 200) + "1" + Repeat(")", 200) + "\nEndFunction\n", ""},
        // `    Int n = ` takes 12 columns: the 201st parenthesis is at column 213.
        {"6,000 parentheses",
         head + "    Int n = " + Repeat("(", 6000) + "1" + Repeat(")", 6000) + "\nEndFunction\n",
         "Deep.psc:3:213: nesting deeper than 200"},
        // Each `-(` takes two columns after `    a = `: the 201st parenthesis is at 8 + 402.
        {"40,000 minus signs, each before a parenthesis",
         head + "    a = " + Repeat("-(", 40000) + "a" + Repeat(")", 40000) + "\nEndFunction\n",
         "Deep.psc:3:410: nesting deeper than 200"},
        // One unary operator at a time: the second of them is the error.
        {"40,000 minus signs in a row", head + "    a = " + Repeat("-", 40000) + "a\nEndFunction\n",
         "Deep.psc:3:10: expected a value, found '-'"},
        {"6,000 calls, each an argument of the one before",
         "Scriptname Deep\nInt Function G(Int n)\n    Return " + Repeat("G(", 6000) + "n" +
             Repeat(")", 6000) + "\nEndFunction\n",
         "Deep.psc:3:413: nesting deeper than 200"},
        {"200 If blocks compile",
         head + Repeat("If b\n", 200) + Repeat("EndIf\n", 200) + "EndFunction\n", ""},
        // The first If is on line 3: the 201st on line 203.
        {"20,000 If blocks",
         head + Repeat("If b\n", 20000) + Repeat("EndIf\n", 20000) + "EndFunction\n",
         "Deep.psc:203:1: nesting deeper than 200"},
        {"200 While blocks compile",
         head + Repeat("While b\n", 200) + Repeat("EndWhile\n", 200) + "EndFunction\n", ""},
        {"20,000 While blocks",
         head + Repeat("While b\n", 20000) + Repeat("EndWhile\n", 20000) + "EndFunction\n",
         "Deep.psc:203:1: nesting deeper than 200"},
        // If and While blocks count together: the 201st, a While, is on line 203.
        {"100 If blocks, each around a While, and one While more",
         head + Repeat("If b\nWhile b\n", 100) + "While b\n" + "EndWhile\n" +
             Repeat("EndWhile\nEndIf\n", 100) + "EndFunction\n",
         "Deep.psc:203:1: nesting deeper than 200"},
    };
    for (const DeepCase& row : cases) {
        SCOPED_TRACE(row.what);
        // For a row with an empty error this also covers writing the file, not just parsing: the
        // helper gives the empty text once the bytes are made. The comparison is exact, so a right
        // message at a wrong column fails.
        EXPECT_EQ(CompiledOrError("Deep.psc", row.source), row.error);
    }
}

// The limits come from the file's 16-bit counts, whose largest value is 65,535. Where it is cheap,
// a pair of rows stands on the two sides of a limit, as with strings of 65,535 and 65,536 bytes;
// elsewhere a count well beyond it must be stopped at the first declaration too many, not at the
// end.
TEST(CompilerLimits, each_limit_of_the_file_is_named_at_the_declaration_that_passes_it) {
    // Same shape as DeepCase above, but local to this test. An empty `error` again means that the
    // source compiles and is written.
    struct Row {
        const char* what;
        std::string source; // of Many.psc
        std::string error;
    };
    const std::string function = "Scriptname Many\nFunction F()\n";
    // The column for the parameters adds up the digits by group: 10 numbers of one digit, 90 of
    // two, 900 of three, 9,000 of four and 55,535 of five make the 65,535 parameters before the
    // refused one, which gives column 775,326. For the local declared again, `::mangled_` and `_0`
    // add 10 + 2 bytes: 65,523 + 12 is exactly 65,535 and fits, while 65,530 + 12 is 65,542 and
    // does not.
    const std::vector<Row> cases = {
        {"a string of 65,535 bytes is written",
         function + "    GotoState(\"" + Repeat("x", 65535) + "\")\nEndFunction\n", ""},
        {"a string of 65,536 bytes",
         function + "    GotoState(\"" + Repeat("x", 65536) + "\")\nEndFunction\n",
         "Many.psc:3:15: the string is longer than 65535 bytes, the most the file holds"},
        {"a name of 65,536 bytes", function + "    Int " + Repeat("n", 65536) + "\nEndFunction\n",
         "Many.psc:3:9: the name is longer than 65535 bytes, the most the file holds"},
        // The Scriptname is line 1: variable k (from 0) is on line k + 2.
        {"100,000 script variables", "Scriptname Many\n" + Numbered("Int v", "\n", 100000),
         "Many.psc:65537:5: more than 65535 script variables"},
        // The function is line 2: local k is on line k + 3.
        {"100,000 locals", function + Numbered("    Int l", "\n", 100000) + "EndFunction\n",
         "Many.psc:65538:5: more than 65535 locals in 'F'"},
        // The compiler adds four functions to a class with no parent: the 65,532nd native
        // (line 65,533) is the 65,536th function.
        {"100,000 natives",
         "Scriptname Many\n" + Numbered("Function N", "() Global Native\n", 100000),
         "Many.psc:65533:10: more than 65535 functions in the script"},
        // Parameter k takes `Int pk, `: 7 columns and its digits. The 65,536th one's name is
        // 4 columns into it, after the 65,535 before it from column 12.
        {"100,000 parameters",
         "Scriptname Many\nFunction F(" + Numbered("Int p", ", ", 99999) +
             "Int last)\nEndFunction\n",
         "Many.psc:2:" +
             std::to_string(12 + 65535 * 7 + 10 * 1 + 90 * 2 + 900 * 3 + 9000 * 4 + 55535 * 5 + 4) +
             ": more than 65535 parameters"},
        // The names are "", then v0, Int, v1, v2, ...: variable k (k > 0) takes index k + 2,
        // and 65,534 is the last index a 16-bit count allows: variable 65,533 (line 65,535) is
        // the name too many.
        {"65,535 script variables have more names than the file holds",
         "Scriptname Many\n" + Numbered("Int v", "\n", 65535),
         "Many.psc:65535:5: more than 65535 names in the file"},
        // Declared again in a sibling block, the local is named ::mangled_<name>_0: 12 bytes
        // more, past the limit. Its name is on line 6, after `        Int `.
        {"a local of 65,523 bytes is declared again",
         "Scriptname Many\nFunction F(Bool b)\n    If b\n        Int " + Repeat("n", 65523) +
             "\n    Else\n        Int " + Repeat("n", 65523) + "\n    EndIf\nEndFunction\n",
         ""},
        {"a local of 65,530 bytes is declared again",
         "Scriptname Many\nFunction F(Bool b)\n    If b\n        Int " + Repeat("n", 65530) +
             "\n    Else\n        Int " + Repeat("n", 65530) + "\n    EndIf\nEndFunction\n",
         "Many.psc:6:13: the local declared again is named ::mangled_<name>_0, longer than 65535 "
         "bytes, the most the file holds"},
        {"code on line 65,535 is written",
         function + Repeat("\n", 65532) + "    Return\nEndFunction\n", ""},
        {"code on line 65,536", function + Repeat("\n", 65533) + "    Return\nEndFunction\n",
         "Many.psc:65536:5: code on a line past 65535, the last line the debug info holds"},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.what);
        // The helper has no import folder here, so any class a new row names would have to be one
        // the compiler knows without files, or the row would fail with an unknown class before
        // reaching its limit.
        EXPECT_EQ(CompiledOrError("Many.psc", row.source), row.error);
    }
}

TEST(CompilerLimits, names_are_found_among_tens_of_thousands) {
    // 30,000 script variables, 30,000 locals and 3,000 natives: the first and the last of each
    // are found, under their own letter case.
    std::string source = "Scriptname Crowd\n" + Numbered("Int v", "\n", 30000) +
                         Numbered("Int Function N", "() Global Native\n", 3000) +
                         "Int Function F()\n" + Numbered("    Int l", "\n", 30000) +
                         "    l29999 = V0 + v29999\n"
                         "    L0 = n0() + N2999()\n"
                         "    Return l0 + L29999\n"
                         "EndFunction\n";
    // The names in the statements are written in a letter case other than their declaration's in
    // places, as V0, L0 and n0. The listing must show v0, l0 and N0, which proves that the lookup
    // went to the declaration and did not copy the spelling used.
    std::string listing = ListingOf("Crowd.psc", source);
    // Skips the 30,000 lines of locals ahead of the code. The text found belongs to F: natives
    // have no code, and GetState and GotoState start with a return and a callmethod, not an iadd.
    // If the text is missing, find gives npos and substr throws, which fails the test.
    std::string code = listing.substr(listing.find("      0: iadd"));
    // Cuts at the heading of the next function; with none after F, find gives npos and substr
    // keeps the rest. The last sum uses ::temp1 because the addition before it freed ::temp1
    // before its own result, ::temp0, was freed by the assign.
    EXPECT_EQ(code.substr(0, code.find("    function", 1)),
              "      0: iadd ::temp0 v0 v29999\n"
              "      1: assign l29999 ::temp0\n"
              "      2: callstatic Crowd N0 ::temp0 ()\n"
              "      3: callstatic Crowd N2999 ::temp1 ()\n"
              "      4: iadd ::temp0 ::temp0 ::temp1\n"
              "      5: assign l0 ::temp0\n"
              "      6: iadd ::temp1 l0 l29999\n"
              "      7: return ::temp1\n");
}

// Looks at the string table of the file instead of the listing, so the bytes themselves are
// compared and not the way the listing prints them.
TEST(CompilerScanner, an_escape_in_a_string_is_the_character_it_names_in_the_compiled_file) {
    // C++ takes one layer of backslashes off first, so the script holds `a\nb\tc\"d\\e` between
    // its quotes: four escapes of two characters each, to become one byte each, among five plain
    // letters.
    companion::compiler::Program program = companion::compiler::Compile(
        "Escapes.psc",
        "Scriptname Escapes\nFunction F()\n    GotoState(\"a\\nb\\tc\\\"d\\\\e\")\nEndFunction\n",
        {});
    Bytes bytes = companion::compiler::WritePex(program);
    companion::pex::Script script;
    // ASSERT ends the test here if the bytes cannot be read back; the strings would otherwise be
    // searched in a script that was not filled in properly.
    ASSERT_TRUE(ReadBack(bytes, script));
    // Built from single characters because a hex escape in a C++ literal takes in every hex digit
    // that follows: in "a\x0Ab" the b would become part of the escape, and the c after \x09
    // likewise. The result is nine bytes long.
    const std::string wanted = {'a', '\x0A', 'b', '\x09', 'c', '"', 'd', '\\', 'e'};
    // Asks for a table entry equal to the whole text, so an escape left undone, or one dropped,
    // makes the entry differ and the search fail. Where in the table the string stands does not
    // matter.
    EXPECT_NE(std::find(script.strings.begin(), script.strings.end(), wanted),
              script.strings.end());
}

// The two Helper classes differ in one parameter type, and that difference is what makes the
// choice visible. Take is called with an Int: with the Float version a cast must come before the
// call, with the Int version there would be none.
TEST(CompilerImports, a_class_is_read_from_the_source_s_folder_first_then_the_import_folders) {
    TempFolder folder("compiler-imports");
    // The source goes into a folder of its own below the working one, so that `the source's
    // folder` and the folder the compiler is run from cannot be mistaken for each other.
    fs::create_directories(folder / "src");
    fs::create_directories(folder / "lib");
    // Helper in the import folder takes an Int; the one beside the source takes a Float, and
    // wins; Tools is only in the import folder.
    WriteText(folder / "lib" / "Helper.psc",
              "Scriptname Helper\nFunction Take(Int n) Global Native\n");
    // The file name is in lower case, the class is declared as Helper and the call below says
    // HELPER. This holds that a class's file is found whatever the letter case, also on a file
    // system that tells cases apart.
    WriteText(folder / "src" / "helper.psc",
              "Scriptname Helper\nFunction Take(Float x) Global Native\n");
    // Unlike the Helper classes, Tools has a comment and a function with a body. An imported class
    // is thus not limited to native declarations; what the caller needs from it is that Count is
    // global and returns an Int.
    WriteText(folder / "lib" / "Tools.psc",
              "Scriptname Tools\n; a comment\nInt Function Count() Global\n    Return 3\n"
              "EndFunction\n");
    // Nesting one call in the other brings both classes into a single statement: Tools must be
    // found for its result type to be known, and Helper for the type that its parameter wants.
    WriteText(folder / "src" / "User.psc",
              "Scriptname User\nFunction F()\n    HELPER.Take(Tools.Count())\nEndFunction\n");
    Outcome run = Scriptc(folder, "--import lib --output out.pex src/User.psc");
    EXPECT_EQ(run.exit, 1); // the output's name is wrong on purpose: the message shows it ran
    // Searching backwards from position 0 can match at the start of the text and nowhere else, so
    // this is a test for a beginning. The rest of the message is left out, as another test
    // compares it whole. The path is printed with `src/`, as it was given.
    EXPECT_EQ(run.errors.rfind("src/User.psc:1:12: the script User must be written", 0), 0u)
        << run.errors;
    // The same command with the right output name. The output path is relative to the working
    // folder, so the file appears beside `src` and `lib` and not beside its source.
    run = Scriptc(folder, "--import lib --output User.pex src/User.psc");
    // Without exit 0 there is no file to read, so the test stops here and prints the compiler's
    // own error.
    ASSERT_EQ(run.exit, 0) << run.errors;
    Bytes bytes = ReadBytes(folder / "User.pex");
    companion::pex::Script script;
    ASSERT_TRUE(ReadBack(bytes, script));
    // The result of Count goes to the Int ::temp0 and the cast to the Float ::temp1, which the
    // call takes. Had lib's Helper been read, instruction 1 would be missing and the call would
    // take ::temp0 itself.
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

// The fault is in the imported file, and the script that uses it is correct on its own. Naming
// User.psc in the error would send the reader to a file with nothing to mend.
TEST(CompilerImports, an_error_in_an_imported_class_names_that_file) {
    TempFolder folder("compiler-import_error");
    fs::create_directories(folder / "lib");
    // The parameter has a type and no name. `Function Take(` takes 14 columns and `Int` three
    // more, which puts the closing parenthesis, found in place of a name, at column 18.
    WriteText(folder / "lib" / "Broken.psc",
              "Scriptname Broken\nFunction Take(Int) Global Native\n");
    // The call is what brings the class in: no Import line is needed, or accepted, and a class is
    // found through its use in an expression.
    WriteText(folder / "User.psc",
              "Scriptname User\nFunction F()\n    Broken.Take(1)\nEndFunction\n");
    Outcome run = Scriptc(folder, "--import lib --output User.pex User.psc");
    EXPECT_EQ(run.exit, 1);
    // The path joins the import folder as given on the command line with the name of the file in
    // it, so a relative folder gives a relative path in the message.
    EXPECT_EQ(run.errors, "lib/Broken.psc:2:18: expected the parameter's name, found ')'\n");
    // An error in an import counts as a failed compile of the script itself, so the output must be
    // missing here just as after an error in User.psc.
    EXPECT_FALSE(fs::exists(folder / "User.pex"));
}

// A and B extend each other, so a walk from parent to parent never comes to a class without one. C
// stands outside the loop and extends into it, which means that checking whether the walk returns
// to C itself would not be enough.
TEST(CompilerImports, a_class_that_extends_itself_is_an_error_not_a_hang) {
    TempFolder folder("compiler-import_loop");
    WriteText(folder / "A.psc", "Scriptname A extends B\n");
    WriteText(folder / "B.psc", "Scriptname B extends A\n");
    // No class here declares G, so nothing found on the way could end a search up the parents
    // early. The loop has to be noticed as such.
    WriteText(folder / "C.psc", "Scriptname C extends A\nFunction F()\n    G()\nEndFunction\n");
    Outcome run = Scriptc(folder, "--output C.pex C.psc");
    EXPECT_EQ(run.exit, 1);
    // The place is the word A after `extends ` in C.psc, column 22, not a line of A.psc or B.psc.
    // The message names A, the class where the loop is entered, although it gets back to itself
    // through B. The unknown call to G is not reported, as the loop is the one error given.
    EXPECT_EQ(run.errors, "C.psc:1:22: the class A extends itself\n");
}

// --- the bytes -------------------------------------------------------------------------------

Bytes CompileShipped(const char* name) {
    TempFolder folder(std::string("compiler-shipped_") + name);
    // The output must bear the class's name or the compiler refuses it, so it is derived from the
    // stem: Norvale.psc gives Norvale.pex.
    std::string output = fs::path(name).stem().string() + ".pex";
    // No --import is needed: the source is named by its path in the shipped folder, and that
    // folder is searched first, so NorvaleSleep finds Norvale beside it. The output is a bare name
    // and so lands in the temporary folder, not among the shipped files.
    Outcome run = Scriptc(folder, "--output " + output + " '" NORVALE_RELEASE_DIR "/" + name + "'");
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns Bytes. After a failure the function goes on, and the checks
    // of its callers may fail as well.
    EXPECT_EQ(run.exit, 0) << run.errors;
    // Copied into memory while the temporary folder object is still alive, so that callers hold
    // the bytes and do not depend on the file after this function returns.
    Bytes bytes = ReadBytes(folder / output);
    return bytes;
}

// The test's own walk over the start of a file, from the format's field list: up to the
// object's size field.
struct Walk {
    // A reference and not a copy, so the bytes must outlive the walk.
    const Bytes& bytes;
    std::size_t at = 0;
    // Uses at(), which throws past the end, so a file cut short fails the test with an exception
    // instead of reading beyond the vector. U16 and U32 are built on it and share this.
    unsigned U8() { return bytes.at(at++); }
    unsigned U16() {
        // The high byte comes first in the file: 0x01 then 0x02 gives 0x0102. It is read in a
        // statement of its own because the two sides of `|` have no fixed order; with both reads
        // in one expression the bytes could be swapped.
        unsigned high = U8();
        return (high << 8) | U8();
    }
    // Two 16-bit reads with the high half first, separated for the same reason as in U16. The
    // bytes 00 01 00 02 give 0x00010002. The high half is held in 32 bits before the shift, so
    // nothing is lost by it.
    std::uint32_t U32() {
        std::uint32_t high = U16();
        return (high << 16) | U16();
    }
    // A text is a 16-bit byte count followed by that many bytes, with no terminator. A count of 0
    // gives an empty string and moves on by the two count bytes alone.
    std::string Text() {
        unsigned length = U16();
        std::string text(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(at + length));
        // Has to come after the string is built, since both ends of the copied range are worked
        // out from the old position.
        at += length;
        return text;
    }
};

// What WalkFile keeps of the part it reads; the fields it passes over, such as the debug lines,
// are not stored. The defaults stand until the walk reaches each field.
struct Layout {
    std::vector<std::string> strings;
    // Pairs of a flag's name and its bit number, not a mask: 0 stands for 0x1 and 1 for 0x2. They
    // are kept in the order of the file, which the comparison further down depends on.
    std::vector<std::pair<std::string, unsigned>> userFlags;
    std::string objectName;
    // The offset at which the size field itself starts, not the value in it and not the first byte
    // after it. The size is checked against the distance from here to the end of the file.
    std::size_t sizeField = 0;
    std::uint32_t size = 0;
    std::uint32_t objectFlags = 0;
};

// Reads the parts in file order: fixed start, three texts, string table, debug info, user flags,
// then the first fields of the object. Nothing can be skipped by seeking, as the lengths of most
// parts are known only once their counts are read. Parts after the string table refer to strings
// by index, so the table has to be stored first.
Layout WalkFile(const Bytes& bytes) {
    Walk walk{bytes};
    Layout layout;
    // Four bytes of magic, two of version, two of game id and eight of compile time make 16. All
    // have a fixed size, so the walk can start behind them.
    walk.at = 16; // magic, versions, game id, compile time
    // The first of these is the source file's name. None of the three is kept, but each must be
    // read, because its length decides where the next part begins.
    walk.Text();
    walk.Text();
    walk.Text();
    unsigned count = walk.U16();
    for (unsigned i = 0; i < count; ++i) {
        layout.strings.push_back(walk.Text());
    }
    // Reads a 16-bit index and moves the walk on by two bytes, so it is also called where its
    // result is not wanted, just to pass a field.
    auto name = [&] {
        unsigned index = walk.U16();
        EXPECT_LT(index, count);
        // The EXPECT above records an index out of range but does not stop, so the index is
        // checked again before use and an empty string is given instead. The walk can then go on
        // to the later fields.
        return index < count ? layout.strings[index] : std::string();
    };
    // One byte tells whether debug info follows; with 0 there is none, and the user flags come
    // next at once. Both cases leave the walk at the same part.
    if (walk.U8() != 0) {
        walk.at += 8;
        // The eight bytes passed just above are the debug info's own time. Each entry then has
        // three names, one byte of kind, a count of lines and the lines as 16-bit numbers, so
        // entries differ in length and must be passed one by one.
        unsigned functions = walk.U16();
        for (unsigned i = 0; i < functions; ++i) {
            name();
            name();
            name();
            walk.U8();
            // Since C++17, which this file needs for its structured bindings, the right side is
            // evaluated first. `at` has thus already moved past the count when the lines are
            // added: for three lines it moves 2 and then 6 bytes.
            walk.at += 2 * walk.U16();
        }
    }
    unsigned flags = walk.U16();
    for (unsigned i = 0; i < flags; ++i) {
        // Read into a local before the call below, since the order in which a call's arguments are
        // evaluated is not fixed. With both reads as arguments the bit number could be taken from
        // the first byte of the name's index.
        std::string flag = name();
        layout.userFlags.emplace_back(flag, walk.U8());
    }
    // The test of the object's size relies on this: with a second object behind the first, the
    // size would no longer reach to the end of the file.
    EXPECT_EQ(walk.U16(), 1u) << "one object";
    layout.objectName = name();
    // Must be noted before U32 runs, which moves the walk four bytes on. The size counts from the
    // start of its own field.
    layout.sizeField = walk.at;
    layout.size = walk.U32();
    name(); // parent
    name(); // doc
    // The last field read. What follows in the object is left to the tests that look for known
    // bytes or use the compiled-script reader.
    layout.objectFlags = walk.U32();
    return layout;
}

// Written out as literal bytes so that the writer is held to the format and not to constants it
// might share with the test. Both shipped scripts are checked, one with a parent class and one
// without.
TEST(CompilerBytes, the_file_starts_with_the_magic_version_3_2_game_1_and_time_0) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        // The numbers are stored with the high byte first, so game id 1 is 00 01. The last eight
        // bytes are the compile time, held at zero so that two builds of one source can be equal.
        const Bytes start = {0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // An ASSERT, because the next line takes an iterator 16 bytes in, which does not exist in
        // a shorter file, such as the empty result of a failed compile.
        ASSERT_GE(bytes.size(), start.size());
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), start);
    }
}

// The time stands in two places, the header and the debug info. The header's is covered by the 16
// bytes of the test above, the other one here.
TEST(CompilerBytes, the_header_names_the_source_file_and_the_debug_info_is_dated_0_too) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        // Right after the 16 fixed bytes: the source file's name as a u16-counted text.
        Walk walk{bytes, 16};
        // The name is stored without its folder although the compiler was given a full path.
        // Otherwise the bytes would depend on where the sources lie.
        EXPECT_EQ(walk.Text(), name);
        companion::pex::Script script;
        ASSERT_TRUE(ReadBack(bytes, script));
        // Without debug info there is no time to check, and a default value of 0 could pass for a
        // good one, so its presence is required first.
        ASSERT_TRUE(script.hasDebug);
        EXPECT_EQ(script.debugTime, 0u) << "a time of the build machine would make it differ";
    }
}

// The rule takes in the size field's own four bytes. If the field stood at offset 400 of a file of
// 1,000 bytes, it would have to hold 600; a writer that counted only what follows the field would
// give 596.
TEST(CompilerBytes, the_object_s_size_counts_its_own_four_bytes_to_the_file_s_end) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        Layout layout = WalkFile(bytes);
        // Also a check of the walk itself: the name comes out right only if the parts before it
        // were passed with their true lengths, so the offset used below can be relied on.
        EXPECT_EQ(layout.objectName, fs::path(name).stem().string());
        // One object, the file's last part: its size reaches from the field to the end.
        EXPECT_EQ(layout.size, bytes.size() - layout.sizeField);
    }
}

// The two shipped scripts give the two cases: Norvale has the flag set and NorvaleSleep has not.
// The value in the object is a mask, so bit 0 shows as 0x1.
TEST(CompilerBytes, hidden_sets_bit_0_of_the_object_s_user_flags_and_the_flag_table_names_it) {
    Layout hidden = WalkFile(CompileShipped("Norvale.psc"));
    Layout plain = WalkFile(CompileShipped("NorvaleSleep.psc"));
    EXPECT_EQ(hidden.objectFlags, 0x1u);
    EXPECT_EQ(plain.objectFlags, 0x0u);
    // Kept in a named constant because a braced list with commas, put straight into the macro,
    // would be split into several arguments. The table is the same in both files: it lists the
    // flags that exist and their bits, whether or not the script sets them.
    const std::vector<std::pair<std::string, unsigned>> table = {{"hidden", 0}, {"conditional", 1}};
    EXPECT_EQ(hidden.userFlags, table);
    EXPECT_EQ(plain.userFlags, table);
}

// True if the bytes of `part` occur in a row anywhere in `bytes`. The place is not told, so the
// part has to be long enough not to turn up by chance; the entries searched for below are 17 and
// 25 bytes long.
bool Contains(const Bytes& bytes, const Bytes& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// The entries hold indices into the string table and not names, so the test first fixes the
// indices and then looks for the entries that use them. A change in the order in which the writer
// collects names fails here even if the file would still run.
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
        // The index is checked before it is used; a table that is too short ends the test here
        // instead of being read past its end.
        ASSERT_LT(index, layout.strings.size());
        EXPECT_EQ(layout.strings[index], text);
    }
    // Its indices are the ones held just above, so these bytes have a meaning only together with
    // that list. If the order of the names changes, both must be changed. The parameters stand as
    // pairs of name and type, in the order in which they are declared.
    const Bytes flush = {0x00, 0x0B, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x03, 0x00, 0x02, 0x00, 0x0C, 0x00, 0x0D, 0x00,
                         0x0E, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(Contains(bytes, flush));
    // A global native of no parameter: its name, the result type's index, "" for the doc
    // string, no user flag, flags 0x03, then no parameter, no local, no instruction.
    const auto noParameter = [&](const std::string& name, unsigned char resultIndex) {
        const auto at = std::find(layout.strings.begin(), layout.strings.end(), name);
        EXPECT_NE(at, layout.strings.end()) << name;
        const auto index = static_cast<unsigned>(at - layout.strings.begin());
        // Splits the index with its high byte first: 0x0123 would become 0x01, 0x23. The casts are
        // needed because narrowing an unsigned value inside braces is an error in C++.
        Bytes entry = {static_cast<unsigned char>(index >> 8),
                       static_cast<unsigned char>(index & 0xFF), 0x00, resultIndex};
        // Thirteen bytes that are the same for both functions without parameters. With the four of
        // name and result type an entry is 17 bytes long, and differs between the two in those
        // first four alone.
        const Bytes rest = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        entry.insert(entry.end(), rest.begin(), rest.end());
        return entry;
    };
    EXPECT_TRUE(Contains(bytes, noParameter("ClearBufferedExperience", 0x05))); // None
    // The third: the result type Float (0x0D, as in the first entry).
    EXPECT_TRUE(Contains(bytes, noParameter("GetBufferedExperience", 0x0D)));
}

// The debug info and the object list the functions separately, and a reader matches them, so both
// count and order are compared. A missing line would shift the lines of the instructions after it.
TEST(CompilerBytes, every_function_has_one_debug_line_for_each_instruction) {
    for (const char* name : {"Norvale.psc", "NorvaleSleep.psc"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CompileShipped(name);
        companion::pex::Script script;
        ASSERT_TRUE(ReadBack(bytes, script));
        ASSERT_TRUE(script.hasDebug);
        ASSERT_EQ(script.objects.size(), 1u);
        // The scripts declare no states, so all their functions are in one state, the empty one,
        // and a single list can stand against the debug entries.
        ASSERT_EQ(script.objects[0].states.size(), 1u);
        const auto& functions = script.objects[0].states[0].functions;
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(script.debugFunctions.size(), functions.size());
        for (std::size_t i = 0; i < functions.size(); ++i) {
            // Each side holds an index into the string table. The texts are compared, so the check
            // does not depend on both using the same index for a name.
            EXPECT_EQ(script.Text(script.debugFunctions[i].function),
                      script.Text(functions[i].name));
            // Functions without code are covered too: a native or an empty onEndState must have an
            // entry with no lines, while GotoState, with three instructions, must have three.
            EXPECT_EQ(script.debugFunctions[i].lines.size(), functions[i].code.size());
        }
    }
}

// The empty line and the comment in the source are there to shift the numbers: a compiler that
// counted statements, or skipped lines without code, would give other numbers than the ones
// expected.
TEST(CompilerBytes, each_instruction_carries_the_line_of_its_statement) {
    // Needs no import folder: Quest is known to the compiler without a file given here, as the
    // empty list at the end shows.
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
    ASSERT_TRUE(ReadBack(bytes, script));
    std::string listing = companion::pex::Listing(script);
    EXPECT_NE(listing.find("  Lines \"\" OnSleepStop kind 0: lines 5 6 7\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("  Lines \"\" GetState kind 0: lines 1\n"), std::string::npos)
        << listing;
}

// Two folders, so that a path stored in the file would make the results differ, as would a time or
// any order that changes from run to run.
TEST(CompilerBytes, compiling_twice_from_two_folders_gives_the_same_bytes) {
    TempFolder first("compiler-twice_a");
    TempFolder second("compiler-twice_b");
    std::string source = Shipped("NorvaleSleep.psc");
    WriteText(first / "NorvaleSleep.psc", source);
    WriteText(second / "NorvaleSleep.psc", source);
    // The script is copied out of the shipped folder without Norvale.psc, which it calls, so here
    // the import folder is needed. The spaces at both ends separate it from whatever stands next
    // to it.
    const std::string import = " --import '" NORVALE_RELEASE_DIR "' ";
    // Used with ASSERT, since the comparison below has a meaning only if both runs have written
    // their file.
    ASSERT_EQ(Scriptc(first, import + "--output NorvaleSleep.pex NorvaleSleep.psc").exit, 0);
    ASSERT_EQ(Scriptc(second, import + "--output NorvaleSleep.pex NorvaleSleep.psc").exit, 0);
    Bytes a = ReadBytes(first / "NorvaleSleep.pex");
    Bytes b = ReadBytes(second / "NorvaleSleep.pex");
    // Two empty results would be equal too, so this has to be ruled out before the comparison can
    // count as proof.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // Nothing else is left beside the output.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(first)) {
        left.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(left.begin(), left.end());
    // A temporary file left by a run that succeeds would appear here as a third name. The extra
    // parentheses around the vector are needed: the preprocessor does not see braces as grouping,
    // so the comma in them would otherwise split the macro's arguments.
    EXPECT_EQ(left, (std::vector<std::string>{"NorvaleSleep.pex", "NorvaleSleep.psc"}));
}

} // namespace
