// The script compiler on what a configuration menu needs: a parent known only from its
// declarations (the menu framework's, declared in companion/framework), its properties and
// functions with default arguments, arrays, properties of the script's own, doc comments, hex
// literals and continued lines; the code each form gives, read back through the compiled-script
// reader's listing, each refusal's first line, and hostile sources of these forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/readers/pex.h"
#include "tests/companion/compiler_harness.h"
#include "tests/companion/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using namespace companion_test; // the compiler tests' harness and temporary folders

// Both macros are string literals naming folders, as their use inside the command lines below
// shows. Sources here that extend SKI_ConfigBase find it in the framework's folder. The list is
// also the default of ListingOf, so a test that needs another class's natives has to pass its own
// list.
const std::vector<std::string> kImports = {NORVALE_FRAMEWORK_DIR, NORVALE_RELEASE_DIR};

// The listing of a source compiled in memory against the framework's declarations and the
// shipped scripts.
std::string ListingOf(const std::string& fileName, const std::string& source,
                      const std::vector<std::string>& folders = kImports) {
    // A source that does not compile gives "" and a recorded failure, and the test goes on. A
    // caller that only checks that a text is absent must therefore first assert that the listing
    // is not empty, since "" holds no text at all.
    return companion_test::CompiledListing(fileName, source, folders);
}

const char* const kMenuHead = "Scriptname Menu extends SKI_ConfigBase\n";

// Each row is compiled alone and in memory, written to compiled bytes, read back by the reader and
// listed; one block of that listing is then compared whole. A wrong opcode, operand order,
// temporary's type or order of locals all show as a difference in that text, so a deliberate
// change in how the compiler hands out temporaries has to be followed in these rows.
TEST(CompilerMenuListing, each_new_form_gives_the_code_the_game_s_compiler_lays_out) {
    // The first line of `expected` is what finds the block, so it must be spelled exactly as the
    // listing prints it, indentation included, and must end in a newline. Temporaries are numbered
    // as they are first needed and used again for the same type: in the row that sets Share, Count
    // and Tally, the one Int ::temp0 holds Limit (24), then Limit + 1, then the literal 5. A row
    // whose block is a single line, such as the object's doc, checks that line and nothing else of
    // its source.
    const std::vector<ListingCase> cases = {
        {"a parent's Auto property is its variable: a new array is made in a temporary and "
         "assigned, an element's value is put in a temporary first",
         "Menu.psc",
         std::string(kMenuHead) + "Event OnConfigInit()\n"
                                  "    Pages = new String[1]\n"
                                  "    Pages[0] = \"Settings\"\n"
                                  "    ModName = \"Norvale\"\n"
                                  "EndEvent\n",
         "    function OnConfigInit() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String[] ::temp0\n"
         "      local String ::temp1\n"
         "      0: array_create ::temp0 1\n"
         "      1: assign ::Pages_var ::temp0\n"
         "      2: assign ::temp1 \"Settings\"\n"
         "      3: array_setelement ::Pages_var 0 ::temp1\n"
         "      4: assign ::ModName_var \"Norvale\"\n"},
        {"a parent's functions are called on self, each left-out argument written at the call as "
         "its default and counted",
         "Menu.psc",
         std::string(kMenuHead) + "Int toggle\n"
                                  "Event OnPageReset(String a_page)\n"
                                  "    toggle = AddToggleOption(\"Sleep\", true)\n"
                                  "    SetToggleOptionValue(toggle, false)\n"
                                  "    ShowMessage(\"Sure?\")\n"
                                  "    ShowMessage(\"Sure?\", false, \"Yes\")\n"
                                  "EndEvent\n",
         "    function OnPageReset(String a_page) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local None ::NoneVar\n"
         "      local Bool ::temp1\n"
         "      0: callmethod AddToggleOption self ::temp0 (\"Sleep\", true, 0)\n"
         "      1: assign toggle ::temp0\n"
         "      2: callmethod SetToggleOptionValue self ::NoneVar (toggle, false, false)\n"
         "      3: callmethod ShowMessage self ::temp1 (\"Sure?\", true, \"$Accept\", "
         "\"$Cancel\")\n"
         "      4: callmethod ShowMessage self ::temp1 (\"Sure?\", false, \"Yes\", \"$Cancel\")\n"},
        {"an Int argument for a Float parameter is cast before the call, the defaults after it "
         "are written as literals",
         "Menu.psc",
         std::string(kMenuHead) + "Int share\n"
                                  "Event OnPageReset(String a_page)\n"
                                  "    share = AddSliderOption(\"Held back\", 50, \"{0}%\")\n"
                                  "EndEvent\n",
         "    function OnPageReset(String a_page) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local Int ::temp1\n"
         "      0: cast ::temp0 50\n"
         "      1: callmethod AddSliderOption self ::temp1 (\"Held back\", ::temp0, \"{0}%\", 0)\n"
         "      2: assign share ::temp1\n"},
        {"a parent's AutoReadOnly property and its full property are read with propget on self",
         "Menu.psc",
         std::string(kMenuHead) + "Event OnPageReset(String a_page)\n"
                                  "    SetCursorFillMode(TOP_TO_BOTTOM)\n"
                                  "    String page = CurrentPage\n"
                                  "EndEvent\n",
         "    function OnPageReset(String a_page) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local None ::NoneVar\n"
         "      local String ::temp1\n"
         "      local String page\n"
         "      0: propget TOP_TO_BOTTOM self ::temp0\n"
         "      1: callmethod SetCursorFillMode self ::NoneVar (::temp0)\n"
         "      2: propget CurrentPage self ::temp1\n"
         "      3: assign page ::temp1\n"},
        {"an element of a parent's array is read into a temporary of the element's type",
         "Menu.psc",
         std::string(kMenuHead) + "Event OnOptionHighlight(Int a_option)\n"
                                  "    SetInfoText(Pages[a_option])\n"
                                  "EndEvent\n",
         "    function OnOptionHighlight(Int a_option) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String ::temp0\n"
         "      local None ::NoneVar\n"
         "      0: array_getelement ::temp0 ::Pages_var a_option\n"
         "      1: callmethod SetInfoText self ::NoneVar (::temp0)\n"},
        {"the child names its parent and holds nothing of it: no variable, property or function "
         "of the parent's, and no state events of its own",
         "Menu.psc", std::string(kMenuHead),
         "  state \"\"\n"
         "    function GetState() returns String\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      0: return ::State\n"
         "    function GotoState(String newState) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: callmethod onEndState self ::NoneVar ()\n"
         "      1: assign ::State newState\n"
         "      2: callmethod onBeginState self ::NoneVar ()\n"},
        {"an event the parent declares is overridden with its types, under a name of its own for "
         "each parameter",
         "Menu.psc",
         std::string(kMenuHead) + "Event OnOptionSliderAccept(Int option, Float value)\n"
                                  "    SetSliderOptionValue(option, value)\n"
                                  "EndEvent\n",
         "    function OnOptionSliderAccept(Int option, Float value) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local None ::NoneVar\n"
         "      0: callmethod SetSliderOptionValue self ::NoneVar (option, value, \"{0}\", "
         "false)\n"},
        {"an event of any name", "Wake.psc",
         "Scriptname Wake extends Quest\nEvent OnWake()\nEndEvent\n",
         "    function OnWake() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"},
        {"a property's variable and a property of each kind: Auto with and without a value, "
         "Hidden, AutoReadOnly, full with Get and Set, and with Get only",
         "Own.psc",
         "Scriptname Own\n"
         "Float Property Share = 0.5 Auto\n"
         "Int Property Count Auto Hidden\n"
         "Int Property Limit = 24 AutoReadOnly\n"
         "Int n\n"
         "Int Property Tally\n"
         "    Int Function Get()\n"
         "        Return n\n"
         "    EndFunction\n"
         "    Function Set(Int value)\n"
         "        n = value\n"
         "    EndFunction\n"
         "EndProperty\n"
         "String Property Title Hidden\n"
         "    String Function Get()\n"
         "        Return \"Norvale\"\n"
         "    EndFunction\n"
         "EndProperty\n"
         "String[] Property Names Auto\n",
         "  properties (6)\n"
         "    property Float Share, flags 0x07, auto ::Share_var, user flags 0x00000000, doc \"\"\n"
         "    property Int Count, flags 0x07, auto ::Count_var, user flags 0x00000001, doc \"\"\n"
         "    property Int Limit, flags 0x01, user flags 0x00000000, doc \"\"\n"
         "      get() returns Int\n"
         "        flags 0x00, user flags 0x00000000, doc \"\"\n"
         "        0: return 24\n"
         "    property Int Tally, flags 0x03, user flags 0x00000000, doc \"\"\n"
         "      get() returns Int\n"
         "        flags 0x00, user flags 0x00000000, doc \"\"\n"
         "        0: return n\n"
         "      set(Int value) returns None\n"
         "        flags 0x00, user flags 0x00000000, doc \"\"\n"
         "        0: assign n value\n"
         "    property String Title, flags 0x01, user flags 0x00000001, doc \"\"\n"
         "      get() returns String\n"
         "        flags 0x00, user flags 0x00000000, doc \"\"\n"
         "        0: return \"Norvale\"\n"
         "    property String[] Names, flags 0x07, auto ::Names_var, user flags 0x00000000, doc "
         "\"\"\n"},
        {"an Auto property's variable is an ordinary variable of the script, its value the "
         "initial one (none without one); an array is a script variable's type too",
         "Own.psc",
         "Scriptname Own\n"
         "Float Property Share = 0.5 Auto\n"
         "Int n\n"
         "Int Property Count Auto Hidden\n"
         "String[] Property Names Auto\n"
         "Bool[] flags\n",
         "  variables (5)\n"
         "    Float ::Share_var = 0.5, user flags 0x00000000\n"
         "    Int n = none, user flags 0x00000000\n"
         "    Int ::Count_var = none, user flags 0x00000000\n"
         "    String[] ::Names_var = none, user flags 0x00000000\n"
         "    Bool[] flags = none, user flags 0x00000000\n"},
        {"the script's own Auto property is its variable, any other goes through propget and "
         "propset on self, a literal given to propset from a temporary",
         "Own.psc",
         "Scriptname Own\n"
         "Float Property Share Auto\n"
         "Int Property Count Auto\n"
         "Int Property Limit = 24 AutoReadOnly\n"
         "Int Property Tally\n"
         "    Function Set(Int value)\n"
         "    EndFunction\n"
         "EndProperty\n"
         "Function F()\n"
         "    Share = 1.0\n"
         "    Count = Limit + 1\n"
         "    Tally = 5\n"
         "    Tally = Count\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      0: assign ::Share_var 1.0\n"
         "      1: propget Limit self ::temp0\n"
         "      2: iadd ::temp0 ::temp0 1\n"
         "      3: assign ::Count_var ::temp0\n"
         "      4: assign ::temp0 5\n"
         "      5: propset Tally self ::temp0\n"
         "      6: propset Tally self ::Count_var\n"},
        {"a new array assigned to a local: made in a temporary, then assigned", "Lists.psc",
         "Scriptname Lists\n"
         "Function F()\n"
         "    Int[] a\n"
         "    a = new Int[5]\n"
         "    a[2] = 7\n"
         "EndFunction\n",
         "    function F() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int[] a\n"
         "      local Int[] ::temp0\n"
         "      local Int ::temp1\n"
         "      0: array_create ::temp0 5\n"
         "      1: assign a ::temp0\n"
         "      2: assign ::temp1 7\n"
         "      3: array_setelement a 2 ::temp1\n"},
        {"an element's value that needs a cast is cast into one temporary, then assigned to a "
         "second",
         "Lists.psc",
         "Scriptname Lists\n"
         "Function F(Float[] values, Int n)\n"
         "    values[1] = n\n"
         "EndFunction\n",
         "    function F(Float[] values, Int n) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp0\n"
         "      local Float ::temp1\n"
         "      0: cast ::temp0 n\n"
         "      1: assign ::temp1 ::temp0\n"
         "      2: array_setelement values 1 ::temp1\n"},
        {"Find starts at 0 and RFind at -1 unless given a start, the array first and the result "
         "second; Length into an Int temporary",
         "Lists.psc",
         "Scriptname Lists\n"
         "Int Function F(String[] names, String wanted)\n"
         "    Int at = names.Find(wanted)\n"
         "    at = names.RFind(wanted)\n"
         "    at = names.find(\"x\", at)\n"
         "    Return names.Length\n"
         "EndFunction\n",
         "    function F(String[] names, String wanted) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp0\n"
         "      local Int at\n"
         "      0: array_findelement names ::temp0 wanted 0\n"
         "      1: assign at ::temp0\n"
         "      2: array_rfindelement names ::temp0 wanted -1\n"
         "      3: assign at ::temp0\n"
         "      4: array_findelement names ::temp0 \"x\" at\n"
         "      5: assign at ::temp0\n"
         "      6: array_length ::temp0 names\n"
         "      7: return ::temp0\n"},
        {"a value Find looks for is cast to the element's type where the game's compiler casts "
         "it: any value to a String",
         "Lists.psc",
         "Scriptname Lists\n"
         "Int Function F(String[] names)\n"
         "    Int at = names.Find(3)\n"
         "    Return at\n"
         "EndFunction\n",
         "    function F(String[] names) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String ::temp0\n"
         "      local Int ::temp1\n"
         "      local Int at\n"
         "      0: cast ::temp0 3\n"
         "      1: array_findelement names ::temp1 ::temp0 0\n"
         "      2: assign at ::temp1\n"
         "      3: return at\n"},
        {"an array is a parameter's, a local's and a result's type", "Lists.psc",
         "Scriptname Lists\n"
         "Bool[] Function Flags(Bool[] given)\n"
         "    Bool[] kept = given\n"
         "    Return kept\n"
         "EndFunction\n",
         "    function Flags(Bool[] given) returns Bool[]\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool[] kept\n"
         "      0: assign kept given\n"
         "      1: return kept\n"},
        {"an Int in hex, a line continued with a backslash (its code on the line the statement "
         "starts), and doc comments after the Scriptname line and a function's header",
         "Forms.psc",
         "Scriptname Forms\n"
         "{The forms the shipped scripts want.}\n"
         "Int mask = 0xFF\n"
         "Int Function F(Int a, \\\n"
         "        Int b)\n"
         "{Adds two numbers\n"
         "over two lines.}\n"
         "    Return a + \\\n"
         "        b + 0x10\n"
         "EndFunction\n",
         "    function F(Int a, Int b) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"Adds two numbers\\x0Aover two lines.\"\n"
         "      local Int ::temp0\n"
         "      0: iadd ::temp0 a b\n"
         "      1: iadd ::temp0 ::temp0 16\n"
         "      2: return ::temp0\n"},
        {"the hex Int's value, and the object's doc comment", "Forms.psc",
         "Scriptname Forms\n"
         "{The forms the shipped scripts want.}\n"
         "Int mask = 0xFF\n"
         "Int low = 0x0a\n",
         "  doc \"The forms the shipped scripts want.\"\n"},
        {"texts keep their letter case, the text none too", "Texts.psc",
         "Scriptname Texts\n"
         "String Function Lower()\n"
         "    Return \"abc\"\n"
         "EndFunction\n"
         "String Function Upper()\n"
         "    Return \"ABC\"\n"
         "EndFunction\n"
         "String Function Nothing()\n"
         "    Return \"none\"\n"
         "EndFunction\n",
         "    function Nothing() returns String\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      0: return \"none\"\n"},
        {"texts keep their letter case: the later one", "Texts.psc",
         "Scriptname Texts\n"
         "String Function Lower()\n"
         "    Return \"abc\"\n"
         "EndFunction\n"
         "String Function Upper()\n"
         "    Return \"ABC\"\n"
         "EndFunction\n",
         "    function Upper() returns String\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      0: return \"ABC\"\n"},
    };
    // The rows are checked with EXPECT, so one that differs is reported under its `what` text and
    // the rows after it still run.
    ExpectListings(cases, kImports);
}

// The row above that mentions a hex Int's value compares only the doc line; the values themselves
// are checked here, from the variables' block.
TEST(CompilerMenuListing, the_hex_ints_and_the_object_s_doc_are_as_written) {
    // The three literals cover upper-case digits, a lower-case digit with a leading zero, and all
    // 32 bits set. 0xFF is 15 * 16 + 15 = 255 and 0x0a is 10. 0xFFFFFFFF does not fit a signed
    // 32-bit Int as a positive number: it is taken as a bit pattern, which reads as -1, and is not
    // refused.
    std::string listing = ListingOf("Forms.psc", "Scriptname Forms\n"
                                                 "{The forms the shipped scripts want.}\n"
                                                 "Int mask = 0xFF\n"
                                                 "Int low = 0x0a\n"
                                                 "Int all = 0xFFFFFFFF\n");
    // The count in the heading is part of the comparison, so an additional variable made by the
    // compiler would fail here as well as a wrong value. Hex is gone from the compiled file: the
    // listing shows decimal numbers.
    EXPECT_EQ(Block(listing, "  variables (3)"), "  variables (3)\n"
                                                 "    Int mask = 255, user flags 0x00000000\n"
                                                 "    Int low = 10, user flags 0x00000000\n"
                                                 "    Int all = -1, user flags 0x00000000\n");
    // The newline and the two spaces before `doc` pin the object's own line. A function's doc
    // stands further along on its flags line, so it could not satisfy this search.
    EXPECT_NE(listing.find("\n  doc \"The forms the shipped scripts want.\"\n"), std::string::npos)
        << listing;
}

// The game's own assembler keeps one spelling of texts that differ only in letter case; this
// compiler keeps each as written, and the literal "none" apart from the type name None.
TEST(CompilerMenuListing, the_string_table_keeps_texts_that_differ_in_letter_case_apart) {
    // Compile is called directly, not through ListingOf, because the check is on the string table
    // of the script that is read back and not on its listing. The import list can be empty: the
    // source has no parent and calls nothing of another class. A CompileError is not caught here,
    // so it would leave the test body and be reported by gtest as a failure.
    companion::compiler::Program program = companion::compiler::Compile(
        "Texts.psc",
        "Scriptname Texts\n"
        "String Function Lower()\n    Return \"abc\"\nEndFunction\n"
        "String Function Upper()\n    Return \"ABC\"\nEndFunction\n"
        "String Function Nothing()\n    Return \"none\"\nEndFunction\n",
        {});
    // The strings are judged after a trip through the file's bytes, so a spelling merged either
    // while compiling or while writing the table is noticed.
    Bytes bytes = companion::compiler::WritePex(program);
    companion::pex::Script script;
    // ReadBack fills `script` only as far as the bytes read correctly, so the test stops here when
    // they do not; counts over a partly read table would say nothing about the compiler.
    ASSERT_TRUE(ReadBack(bytes, script));
    // The first three are the literals the functions return. "None" is not written anywhere in the
    // source: it must come from what the compiler itself puts in the file, as the type name does
    // in the GotoState that another row shows being added to a script.
    for (const char* text : {"abc", "ABC", "none", "None"}) {
        // Exactly one is asked for. A count of 0 would mean that the text was folded into its
        // other spelling, for example "ABC" into "abc", and 2 or more that the table holds the
        // same text twice.
        EXPECT_EQ(std::count(script.strings.begin(), script.strings.end(), text), 1) << text;
    }
}

// Debug entries tie instructions to source lines. A property's functions have no name of their own
// in the listing, so they are told apart by the property's name and a kind: 1 for the getter and 2
// for the setter.
TEST(CompilerMenuListing, a_getter_s_and_a_setter_s_debug_lines_are_listed_under_the_property) {
    std::string listing = ListingOf("Own.psc", "Scriptname Own\n"
                                               "Int n\n"
                                               "Int Property Limit = 24 AutoReadOnly\n"
                                               "Int Property Tally\n"
                                               "    Int Function Get()\n"
                                               "        Return n\n"
                                               "    EndFunction\n"
                                               "    Function Set(Int value)\n"
                                               "        n = value\n"
                                               "    EndFunction\n"
                                               "EndProperty\n");
    // An AutoReadOnly property has no function in the source, yet it compiles to a getter that
    // returns its value. That one instruction is given the line of the declaration, 3.
    EXPECT_NE(listing.find("\n  Own \"\" Limit kind 1: lines 3\n"), std::string::npos) << listing;
    // The line is that of the statement, 6, and not that of the `Int Function Get()` header on 5.
    // One number is listed because the body is one instruction.
    EXPECT_NE(listing.find("\n  Own \"\" Tally kind 1: lines 6\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\n  Own \"\" Tally kind 2: lines 9\n"), std::string::npos) << listing;
}

// ---- refusals

TEST(CompilerMenuErrors, each_new_refusal_is_one_line_on_the_line_the_game_s_compiler_names) {
    // The same text as kMenuHead, but as a std::string so that rows can append to it directly. The
    // class is Menu in all rows built from it, so their messages name Menu.psc whatever the row is
    // called.
    const std::string menu = "Scriptname Menu extends SKI_ConfigBase\n";
    // A message is `file:line:column: reason`, columns counted from 1: in `    Int[] a = new
    // Int[0]` the size follows 22 characters, so it is at 23. Of two clashing declarations the
    // later one is named, whichever kind it is, and letter case does not tell names apart (Count
    // and COUNT). VersionType names ski_questbase although the menu extends SKI_ConfigBase:
    // inherited functions are checked beyond the direct parent. ImportedDefault shows that an
    // error in an imported file is reported with that file's name, here found in the current
    // folder as `./Base.psc`.
    const std::vector<BadCase> cases = {
        // Arrays.
        {"Zero", "Scriptname Zero\nFunction F()\n    Int[] a = new Int[0]\nEndFunction\n",
         "Zero.psc:3:23: arrays must be between 1 and 128 elements in size\n"},
        {"Big", "Scriptname Big\nFunction F()\n    Int[] a = new Int[129]\nEndFunction\n",
         "Big.psc:3:23: arrays must be between 1 and 128 elements in size\n"},
        {"Negative", "Scriptname Negative\nFunction F()\n    Int[] a = new Int[-1]\nEndFunction\n",
         "Negative.psc:3:23: arrays must be between 1 and 128 elements in size\n"},
        {"Counted",
         "Scriptname Counted\nFunction F(Int n)\n    Int[] a = new Int[n]\nEndFunction\n",
         "Counted.psc:3:23: mismatched input 'n' expecting INTEGER\n"},
        {"Fraction",
         "Scriptname Fraction\nFunction F()\n    Float[] a = new Float[1.5]\nEndFunction\n",
         "Fraction.psc:3:27: mismatched input '1.5' expecting INTEGER\n"},
        {"OtherElements",
         "Scriptname OtherElements\nFunction F()\n    String[] s = new Int[3]\nEndFunction\n",
         "OtherElements.psc:3:18: type mismatch while assigning to a string[]\n"},
        {"OtherPages", menu + "Event OnConfigInit()\n    Pages = new Int[1]\nEndEvent\n",
         "Menu.psc:3:13: type mismatch while assigning to a string[]\n"},
        {"NotAnArray", "Scriptname NotAnArray\nFunction F(Int n)\n    n[0] = 1\nEndFunction\n",
         "NotAnArray.psc:3:6: 'n' is an Int, not an array\n"},
        {"FloatIndex", "Scriptname FloatIndex\nFunction F(Int[] a)\n    a[1.5] = 1\nEndFunction\n",
         "FloatIndex.psc:3:7: an array's index must be an Int, not a Float\n"},
        {"ElementType",
         "Scriptname ElementType\nFunction F(Int[] values)\n    values[0] = \"x\"\nEndFunction\n",
         "ElementType.psc:3:17: a String cannot be assigned to an element of the Int[] 'values'\n"},
        {"FindType",
         "Scriptname FindType\nInt Function F(Int[] a)\n    Return a.Find(\"1\")\nEndFunction\n",
         "FindType.psc:3:19: Find of an Int[] looks for an Int, not a String\n"},
        {"NoSuchMember",
         "Scriptname NoSuchMember\nInt Function F(Int[] a)\n    Return a.Size\nEndFunction\n",
         "NoSuchMember.psc:3:14: an array has Length, Find and RFind, not 'Size'\n"},
        // Default arguments.
        {"Unchecked",
         menu + "Event OnPageReset(String a_page)\n    AddToggleOption(\"Sleep\")\n"
                "EndEvent\n",
         "Menu.psc:3:5: argument a_checked is not specified and has no default value\n"},
        {"FloatDefault", "Scriptname FloatDefault\nFunction F(Float x = 7)\nEndFunction\n",
         "FloatDefault.psc:2:22: cannot initialize a float to 7\n"},
        {"TextDefault", "Scriptname TextDefault\nFunction F(Int n = \"x\")\nEndFunction\n",
         "TextDefault.psc:2:20: cannot initialize an int to \"x\"\n"},
        {"ImportedDefault",
         "Scriptname ImportedDefault extends Base\n",
         "./Base.psc:2:22: cannot initialize a float to 7\n",
         {{"Base.psc", "Scriptname Base\nFunction F(Float x = 7)\nEndFunction\n"}}},
        // Properties.
        {"FlagNone", menu + "Event OnConfigInit()\n    OPTION_FLAG_NONE = 1\nEndEvent\n",
         "Menu.psc:3:5: property OPTION_FLAG_NONE on script ski_configbase is read-only, you "
         "cannot give it a value\n"},
        {"Page", menu + "Event OnConfigInit()\n    CurrentPage = \"x\"\nEndEvent\n",
         "Menu.psc:3:5: property CurrentPage on script ski_configbase is read-only, you cannot "
         "give it a value\n"},
        {"OwnLimit",
         "Scriptname OwnLimit\nInt Property Limit = 24 AutoReadOnly\nFunction F()\n"
         "    Limit = 1\nEndFunction\n",
         "OwnLimit.psc:4:5: property Limit on script ownlimit is read-only, you cannot give it a "
         "value\n"},
        {"FloatProperty", "Scriptname FloatProperty\nFloat Property Share = 1 Auto\n",
         "FloatProperty.psc:2:24: cannot initialize a float to 1\n"},
        {"NoValue", "Scriptname NoValue\nInt Property Limit AutoReadOnly\n",
         "NoValue.psc:2:14: the AutoReadOnly property Limit needs a value\n"},
        {"FullWithValue", "Scriptname FullWithValue\nInt Property Limit = 3\n",
         "FullWithValue.psc:2:23: expected Auto or AutoReadOnly, found the end of the line\n"},
        {"Empty", "Scriptname Empty\nInt Property Count\nEndProperty\n",
         "Empty.psc:3:1: the property Count has no Get or Set function\n"},
        {"GetType",
         "Scriptname GetType\nInt Property Count\n    Float Function Get()\n        Return 1.0\n"
         "    EndFunction\nEndProperty\n",
         "GetType.psc:3:20: the Get function of the property Count must be 'Int Function Get()'\n"},
        {"TwoGets",
         "Scriptname TwoGets\nInt Property Count\n    Int Function Get()\n    EndFunction\n"
         "    Int Function Get()\n    EndFunction\nEndProperty\n",
         "TwoGets.psc:5:18: the property Count has two Get functions\n"},
        {"Other",
         "Scriptname Other\nInt Property Count\n    Function Reset()\n    EndFunction\n"
         "EndProperty\n",
         "Other.psc:3:14: a property holds a Get and a Set function only, not 'Reset'\n"},
        {"Clash", "Scriptname Clash\nInt Count\nInt Property Count Auto\n",
         "Clash.psc:3:14: the name 'Count' is already declared\n"},
        {"ClashBelow", "Scriptname ClashBelow\nInt Property Count Auto\nInt count\n",
         "ClashBelow.psc:3:5: the name 'count' is already declared\n"},
        {"TwoProperties",
         "Scriptname TwoProperties\nInt Property Count Auto\n"
         "Float Property COUNT Auto\n",
         "TwoProperties.psc:3:16: the property 'COUNT' is already declared\n"},
        {"HiddenTwice", "Scriptname HiddenTwice\nInt Property Count Auto Hidden Hidden\n",
         "HiddenTwice.psc:2:32: hidden property flag may only be listed once\n"},
        {"GlobalProperty",
         "Scriptname GlobalProperty\nInt Property Count Auto\nInt Function F() Global\n"
         "    Return Count\nEndFunction\n",
         "GlobalProperty.psc:4:12: the property 'Count' cannot be used in a global function\n"},
        // A parent's declarations are held to: parameter types, their count, the result type.
        {"PageType", menu + "Event OnPageReset(Int a_page)\nEndEvent\n",
         "Menu.psc:2:7: the parameter types of function onpagereset in the empty state on script "
         "menu do not match the parent script ski_configbase\n"},
        {"FewerParameters", menu + "Event OnOptionSliderAccept(Int a_option)\nEndEvent\n",
         "Menu.psc:2:7: the parameter types of function onoptionslideraccept in the empty state "
         "on script menu do not match the parent script ski_configbase\n"},
        {"VersionType", menu + "Float Function GetVersion()\n    Return 1.0\nEndFunction\n",
         "Menu.psc:2:16: the return type of function getversion in the empty state on script menu "
         "do not match the parent script ski_questbase\n"},
        {"AliasEvent",
         "Scriptname AliasEvent extends ReferenceAlias\nEvent OnPlayerLoadGame(Bool b)\nEndEvent\n",
         "AliasEvent.psc:2:7: the parameter types of function onplayerloadgame in the empty state "
         "on script aliasevent do not match the parent script referencealias\n"},
        // The scanner's new forms.
        {"OpenDoc", "Scriptname OpenDoc\n{a doc comment\nthat never ends\n",
         "OpenDoc.psc:2:1: the doc comment is not closed\n"},
        {"MidLine", "Scriptname MidLine\nInt n = 1 \\ 2\n",
         "MidLine.psc:2:11: unexpected character '\\'\n"},
        {"DocInBody",
         "Scriptname DocInBody\nFunction F()\n    Return\n    {not here}\nEndFunction\n",
         "DocInBody.psc:4:5: expected a statement, found a doc comment\n"},
        {"DocOnTheLine", "Scriptname DocOnTheLine\nFunction F() {on the line}\nEndFunction\n",
         "DocOnTheLine.psc:2:14: expected the end of the line, found a doc comment\n"},
    };
    // One folder for the whole table; the loop gives each row a folder of its own inside it.
    TempFolder folder("compiler-menu-errors");
    for (const BadCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The folder is named after the row and not after the class, because many rows compile a
        // class called Menu. Row names must therefore stay unique. Sharing a folder would let one
        // row see another's Base.psc or compiled file.
        fs::path dir = folder / row.name;
        fs::create_directories(dir);
        // Takes the class name out of the source: "Scriptname " is 11 characters, and the name
        // runs to the next space or line end. For "Scriptname Menu extends SKI_ConfigBase" the
        // space is at index 15, so 15 - 11 = 4 characters, "Menu", are taken. Each source in the
        // table must begin with exactly that word and one space.
        std::string name = row.source.substr(11, row.source.find_first_of(" \n", 11) - 11);
        // These have to be on disk before the compiler runs, since it looks for the parent while
        // compiling. ImportedDefault is the row that uses them, for its Base.psc.
        for (const auto& [file, text] : row.beside) {
            WriteText(dir / file, text);
        }
        // The file is named after the class, so for a row such as FlagNone it is Menu.psc, which
        // is the name its expected message starts with.
        WriteText(dir / (name + ".psc"), row.source);
        // Scriptc changes into `dir` first, which is why bare file names are enough here and why
        // the messages carry no folder. The framework's path has to hold from there too, and the
        // single quotes keep the shell from splitting it at a space. Only the framework is
        // imported, so these rows cannot lean on the shipped scripts.
        Outcome run = Scriptc(dir, "--import '" NORVALE_FRAMEWORK_DIR "' --output " + name +
                                       ".pex " + name + ".psc");
        // A refusal is exit code 1 exactly. A compiler killed by a signal gives something else,
        // either -1 from Scriptc or the shell's 128 plus the signal's number, so a crash cannot
        // pass as a refusal.
        EXPECT_EQ(run.exit, 1);
        // The whole of standard error is compared, final newline included, so a second error
        // following from the first, or a warning beside it, fails the row.
        EXPECT_EQ(run.errors, row.message);
        // A refused source must leave no output behind, not even a partial file that a build could
        // take for a finished one.
        EXPECT_FALSE(fs::exists(dir / (name + ".pex")));
    }
}

// ---- the framework's declarations

TEST(CompilerMenuImports, the_framework_s_declarations_compile_on_their_own) {
    // Elsewhere these declarations are read only as parents of another script. Here each is the
    // source being compiled, so a fault in one is reported by its own name and not through some
    // menu that extends it.
    TempFolder folder("compiler-framework");
    // The names serve both as the input's file name and as the output's, so each must match its
    // file in the framework's folder, letter case included where the file system tells it apart.
    for (const char* name : {"SKI_QuestBase", "SKI_ConfigBase", "SKI_PlayerLoadGameAlias"}) {
        SCOPED_TRACE(name);
        // The output name is relative and lands in the temporary folder, because Scriptc changes
        // into it; the input is given by its full place in the framework's folder, which stays as
        // it was. The same folder is also the import folder, so a declaration that extends another
        // one finds it there.
        Outcome run =
            Scriptc(folder, std::string("--import '" NORVALE_FRAMEWORK_DIR "' --output ") + name +
                                ".pex '" NORVALE_FRAMEWORK_DIR "/" + name + ".psc'");
        EXPECT_EQ(run.exit, 0);
        // Success must also be silent: anything on standard error fails the test even when the
        // exit code is 0.
        EXPECT_EQ(run.errors, "");
    }
}

// Compiling against a parent must not copy the parent into the child. The test uses a complete
// menu script, so it also shows that the forms tried one by one above work together.
TEST(CompilerMenuImports, a_menu_compiled_against_them_holds_only_its_own) {
    // Every line of a menu's script that the next menu needs, against the framework's
    // declarations: one page, a header, a toggle, sliders with their dialog, a text option,
    // defaults, highlights, and global natives of another class.
    const std::string source = ReadText(fs::path(NORVALE_TEST_SCRIPTS) / "MachineMenu.psc");
    // ReadText gives "" for a file it cannot open. Stopping here tells a wrong scripts folder
    // apart from a source that the compiler refuses.
    ASSERT_FALSE(source.empty());
    // The scripts' own folder is imported as well, for the class whose natives the menu calls; the
    // default list of ListingOf does not have it.
    std::string listing =
        ListingOf("MachineMenu.psc", source,
                  {NORVALE_TEST_SCRIPTS, NORVALE_FRAMEWORK_DIR, NORVALE_RELEASE_DIR});
    // Without this stop, a failed compile would leave "" and the searches below for the
    // framework's names would all succeed for the wrong reason.
    ASSERT_FALSE(listing.empty());
    // The parent is kept as a name only, on a line of its own; the newlines at both ends rule out
    // a longer name that merely starts the same way.
    EXPECT_NE(listing.find("\n  parent SKI_ConfigBase\n"), std::string::npos);
    // Nothing of the framework's: none of its functions, properties or their variables.
    for (const char* foreign : {"function AddToggleOption", "function OnGameReload", "property ",
                                "String[] ::Pages_var", "String ::ModName_var"}) {
        // The searched texts are the forms of a declaration, so uses do not count: a call is
        // listed as `callmethod AddToggleOption`, and an assignment as `assign ::Pages_var`,
        // without `String[]` before it. "property " with its space does not match the heading
        // "properties (6)", but it matches any property line, so MachineMenu.psc must not declare
        // properties itself.
        EXPECT_EQ(listing.find(foreign), std::string::npos) << foreign;
    }
}

// ---- hostile sources of the new forms: an error at the place or a file, never a crash

// The tests' scripts' folder first: the menu calls the natives of a class there.
const std::vector<std::string> kMenuImports = {NORVALE_TEST_SCRIPTS, NORVALE_FRAMEWORK_DIR,
                                               NORVALE_RELEASE_DIR};

// The source is compiled and also written out, so limits found only while writing the file count
// as errors too. The text comes back without the newline that ends a line of the program's
// standard error. Exceptions other than CompileError are not caught and would fail the test.
std::string CompiledOrError(const std::string& file, const std::string& source) {
    return companion_test::CompileErrorOf(file, source, kMenuImports);
}

// Every new form in a few lines: a parent's declarations, doc comments, a continued line, hex,
// properties of each kind, arrays and their members, defaults left out, a While loop.
const char* const kEveryForm = "Scriptname Every extends SKI_ConfigBase\n"
                               "{every form}\n"
                               "Int Property Count = 0x10 Auto Hidden\n"
                               "Int Property Limit = 24 AutoReadOnly\n"
                               "String[] Property Names Auto\n"
                               "Int Property Tally\n"
                               "    Int Function Get()\n"
                               "        Return Count\n"
                               "    EndFunction\n"
                               "    Function Set(Int value)\n"
                               "        Count = value\n"
                               "    EndFunction\n"
                               "EndProperty\n"
                               "Event OnPageReset(String a_page)\n"
                               "{a page}\n"
                               "    Int[] ids = new Int[4]\n"
                               "    ids[0] = AddToggleOption(\"a\", true)\n"
                               "    ids[1] = AddSliderOption(\"b\", ids.Length, \\\n"
                               "        \"{0}\", OPTION_FLAG_DISABLED)\n"
                               "    Pages = new String[2]\n"
                               "    Pages[ids.Find(0)] = CurrentPage\n"
                               "    Tally = Limit + Pages.RFind(a_page, 1)\n"
                               "    While Tally\n"
                               "        Int step = 1\n"
                               "        Tally = Tally - step\n"
                               "    EndWhile\n"
                               "EndEvent\n";

// Two sweeps run over one source: it is cut at each length, then each byte is replaced in turn by
// each of seven characters. Everything runs in this process, so a crash in the compiler ends the
// test program itself. The outcome of a single variant is left open: it may compile or be refused,
// but a refusal has to be an error with a place.
TEST(CompilerMenuHostile,
     every_new_form_cut_at_every_length_or_with_any_byte_changed_never_crashes) {
    const std::string source = kEveryForm;
    // The untouched source must compile first. If it did not, most variants would stop at that
    // same early error and the sweeps would hardly reach the later forms.
    ASSERT_EQ(CompiledOrError("Every.psc", source), "");
    // Counts the cuts that are refused, so that a compiler which accepted everything would not
    // pass for one that is merely robust.
    std::size_t refused = 0;
    // Starts with the empty source and stops one byte short of the whole, which has just been
    // compiled.
    for (std::size_t length = 0; length < source.size(); ++length) {
        std::string error = CompiledOrError("Every.psc", source.substr(0, length));
        // Not each cut is an error: one that ends right after the first line leaves a script with
        // a parent and nothing else, which is a complete source.
        refused += error.empty() ? 0 : 1;
        // An error names the file and a place inside what was given.
        EXPECT_TRUE(error.empty() || error.rfind("Every.psc:", 0) == 0) << error;
    }
    // The event is a little over half of the text, and a cut inside it loses its EndEvent, so more
    // than half of the lengths must be refused. If kEveryForm grows by declarations that are
    // complete on one line, this share shrinks and the bound may have to move.
    EXPECT_GT(refused, source.size() / 2);
    for (std::size_t at = 0; at < source.size(); ++at) {
        // These are the characters that open, close or break the forms under test: array brackets,
        // doc comment braces, the continuation backslash and the line end. The zero byte would end
        // a C string, so it shows whether the scanner goes by the source's length.
        for (char c : {'\0', '[', ']', '{', '}', '\\', '\n'}) {
            // A fresh copy each time, so that a variant differs from the good source in one byte
            // at most and changes do not pile up.
            std::string changed = source;
            changed[at] = c;
            std::string error = CompiledOrError("Every.psc", changed);
            // A changed byte can still leave a legal source, for example inside a doc comment or a
            // quoted text, or when it already was that character. When there is an error it must
            // name Every.psc, so that damage in this source is not blamed on an imported
            // declaration.
            EXPECT_TRUE(error.empty() || error.rfind("Every.psc:", 0) == 0) << error;
        }
    }
}

// Nesting is given a fixed limit, so the depth of a source cannot decide how deep the compiler
// goes. The rows take one depth just under the limit and others far past it, then two long forms
// that do not nest.
TEST(CompilerMenuHostile, deep_array_forms_stop_at_the_token_past_200_levels) {
    const std::string head = "Scriptname Deep\nInt Function F(Int[] a)\n    Return ";
    const struct {
        const char* what;
        std::string source;
        // The whole error, or "" when the source must compile. The doc comment of 65,536 bytes is
        // one past the most its message allows, and its error is placed at the opening brace. The
        // 40,000 continued lines must compile: joining lines adds no nesting, however many there
        // are.
        std::string error;
    } cases[] = {
        {"199 indexes inside each other compile",
         head + Repeat("a[", 199) + "0" + Repeat("]", 199) + "\nEndFunction\n", ""},
        // `    Return ` takes 11 columns, each `a[` two: the 201st bracket is at 12 + 400 + 1.
        {"6,000 indexes inside each other",
         head + Repeat("a[", 6000) + "0" + Repeat("]", 6000) + "\nEndFunction\n",
         "Deep.psc:3:413: nesting deeper than 200"},
        // Each `a.Find(` takes seven columns: the 201st parenthesis is at 12 + 1400 + 6.
        {"6,000 Finds inside each other",
         head + Repeat("a.Find(", 6000) + "0" + Repeat(")", 6000) + "\nEndFunction\n",
         "Deep.psc:3:1418: nesting deeper than 200"},
        {"a doc comment of 65,536 bytes", "Scriptname Deep\n{" + Repeat("d", 65536) + "}\n",
         "Deep.psc:2:1: the doc comment is longer than 65535 bytes, the most the file holds"},
        {"40,000 continued lines", "Scriptname Deep\nInt n = \\\n" + Repeat("\\\n", 40000) + "1\n",
         ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The exact text is compared, column included, which proves that the compiler stopped at
        // the token that passed the limit and not at the end of the 6,000 levels.
        EXPECT_EQ(CompiledOrError("Deep.psc", row.source), row.error);
    }
}

TEST(CompilerMenuHostile, a_limit_of_the_file_is_named_at_the_property_that_passes_it) {
    // The Scriptname is line 1: property k (from 0) is on line k + 2, its name at column 14.
    EXPECT_EQ(
        CompiledOrError("Many.psc", "Scriptname Many\n" +
                                        Numbered("Int Property p", " = 1 AutoReadOnly\n", 100000)),
        "Many.psc:65537:14: more than 65535 properties in the script");
    // An Auto property's variable is one of the script's variables.
    EXPECT_EQ(CompiledOrError("Many.psc",
                              "Scriptname Many\n" + Numbered("Int Property p", " Auto\n", 100000)),
              "Many.psc:65537:14: more than 65535 script variables");
    // 30,000 properties, the first and the last found by their names in any letter case.
    std::string source = "Scriptname Crowd\n" + Numbered("Int Property p", " Auto\n", 30000) +
                         "Int Function F()\n    P29999 = p0\n    Return P0\nEndFunction\n";
    // A refusal here would give "" together with a recorded failure, and the search below would
    // then fail as well.
    std::string listing = ListingOf("Crowd.psc", source);
    // The function writes `P29999` and `P0`, while the listing shows the names as they were
    // declared, in lower case. Both being found as variables, with no propget or propset, shows
    // that the lookup ignores letter case for the first and the last property alike.
    EXPECT_NE(listing.find("      0: assign ::p29999_var ::p0_var\n"
                           "      1: return ::p0_var\n"),
              std::string::npos);
}

} // namespace
