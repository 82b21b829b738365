// The shipped menu script as the build compiled it (mod/Scripts/NorvaleMenu.pex), read back by the
// compiled-script reader: an object that names the framework's SKI_ConfigBase as its parent and
// holds only its own, and each function the code the game's compiler lays out for its source.
#include "companion/readers/pex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/companion/listing_block.h"

namespace {

using Bytes = std::vector<unsigned char>;
using companion_test::Block;

// Reads the built script from disk, decodes it and returns its text listing, which both tests
// below compare. On a missing, empty or damaged file it records a failure with the cause and
// returns an empty string, so a caller has to stop on an empty result before it searches the text.
// Nothing is cached: each call opens and decodes the file again.
std::string ShippedListing() {
    // Binary mode matters because the script is not text. On Windows a text-mode stream would turn
    // a CR LF pair into one byte and could take the byte 0x1A for the end of the file, and 0x1A is
    // the opcode of return in this format.
    std::ifstream in(std::string(NORVALE_MOD_DIR) + "/Scripts/NorvaleMenu.pex", std::ios::binary);
    // The stream-buffer iterators copy every byte, including those that formatted reading would
    // skip as white space. The extra parentheses around the first argument keep the line from
    // being parsed as the declaration of a function named bytes.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened and a file of no bytes both end up here, since a stream
    // without an open file yields no characters. Catching them first gives a message about the
    // build and not one about a damaged header.
    if (bytes.empty()) {
        // ADD_FAILURE marks the test failed but lets the function go on to its return. The ASSERT
        // macros cannot be used here, because they leave with a plain return and so need a
        // function that returns void.
        ADD_FAILURE() << "the build made no " << NORVALE_MOD_DIR << "/Scripts/NorvaleMenu.pex";
        return "";
    }
    companion::pex::Script script;
    // Filled in by Read when it refuses the file: what is wrong, and the offset in bytes at which
    // it was found.
    companion::pex::Damage damage;
    // The script is listed only after Read returns true; on false it may have been filled in part,
    // so only the damage is used.
    if (!companion::pex::Read(bytes.data(), bytes.size(), script, damage)) {
        ADD_FAILURE() << "NorvaleMenu.pex does not read back: " << damage.what << " at "
                      << damage.offset;
        // The same empty result as for a missing file: callers need one check for both, and the
        // failure recorded above tells them apart.
        return "";
    }
    return companion::pex::Listing(script);
}

// Works on the listing as text: whole passages are searched for with their line feeds and
// indentation, then the function names are collected line by line and compared in order. A change
// in the listing's layout therefore fails this test even when the compiled script is unchanged.
TEST(MenuScript, the_object_extends_the_framework_s_config_base_and_holds_only_its_own) {
    const std::string listing = ShippedListing();
    // Ends the test here when there is no listing; the cause is already recorded. Going on would
    // bury it under failed searches, while the last loop, which expects texts to be absent, would
    // pass on an empty string without having checked anything.
    ASSERT_FALSE(listing.empty());
    // The line feeds at both ends and the two spaces tie the match to one whole line, so a longer
    // parent name that merely starts with SKI_ConfigBase does not match. EXPECT lets the later
    // checks run as well, and the listing is printed on a mismatch.
    EXPECT_NE(listing.find("\n  parent SKI_ConfigBase\n"), std::string::npos) << listing;
    // Its option ids, none drawn yet; no property of its own (ModName and Pages are the
    // framework's, filled by the game plugin and by OnConfigInit).
    EXPECT_NE(listing.find("  variables (5)\n"
                           "    Int toggleOption = -1, user flags 0x00000000\n"
                           "    Int hoursOption = -1, user flags 0x00000000\n"
                           "    Int shareOption = -1, user flags 0x00000000\n"
                           "    Int penaltyOption = -1, user flags 0x00000000\n"
                           "    Int heldOption = -1, user flags 0x00000000\n"
                           "  properties (0)\n"
                           "  states (1)\n"),
              std::string::npos)
        << listing;
    // Its own functions and events and the two the compiler adds to every class; a class with a
    // parent gets no onBeginState or onEndState, and nothing of the framework's is compiled in.
    std::vector<std::string> functions;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can match only at the start of the line, so this is a starts-with
        // test that does not scan the rest. The prefix is four spaces, the word and one space: a
        // line that holds the word further in, such as a quoted text in the string table, is not
        // collected.
        if (line.rfind("    function ", 0) == 0) {
            // 13 is the length of the prefix tested above (4 + 8 + 1), so the two have to change
            // together. For "    function OnPageReset(String a_page) returns None" the parenthesis
            // is at 24, and 24 - 13 = 11 characters give "OnPageReset".
            functions.push_back(line.substr(13, line.find('(') - 13));
        }
    }
    // Comparing whole vectors checks order, count and duplicates at once, so an unexpected
    // seventeenth function fails as surely as a missing one. A function added to the script needs
    // its name here at the place where the listing prints it.
    EXPECT_EQ(functions,
              (std::vector<std::string>{
                  "GetState", "GotoState", "OnConfigInit", "OnPageReset", "OnOptionSelect",
                  "OnOptionSliderOpen", "OnOptionSliderAccept", "OnOptionDefault",
                  "OnOptionHighlight", "RequirementOn", "HoursFlags", "FractionKey",
                  "ShowRequirement", "ShowHours", "ShowFraction", "HeldBackText"}));
    // The first two texts carry the type in front of the name, as a variable's line does. The bare
    // ::Pages_var would not do, since OnConfigInit's own code uses it as an operand. "property "
    // ends in a space so that the heading "properties (0)" does not match; the search covers the
    // whole listing, so a menu text containing that word and space would fail here too.
    for (const char* foreign : {"String[] ::Pages_var", "String ::ModName_var", "property "}) {
        EXPECT_EQ(listing.find(foreign), std::string::npos) << foreign;
    }
}

// One row of the table below: a sentence that says what the function's code shows, printed when
// the row fails, and the exact text expected for it.
struct FunctionCase {
    const char* what;
    // Compared character by character, so indentation and the last line feed count. Temporaries
    // run on from one function to the next: OnPageReset ends with ::temp5 and OnOptionSelect
    // starts with ::temp6. One temporary more in an early function therefore renumbers the
    // expected text of the functions after it.
    std::string expected; // the function's block of the listing; its first line finds it
};

// The instructions are the game's compiler's, temporaries numbered through the script and reused
// by its rule; the order of the local table is this compiler's own (any order runs).
TEST(MenuScript, each_function_is_the_code_the_game_s_compiler_lays_out) {
    // Jump offsets count from the jump itself: in OnOptionSelect, instruction 4's +3 leads to 7,
    // and instruction 1's +9 leads to 10, just past the last instruction, which ends the function.
    // Shares are fractions in the settings and percent on the page: 0.75 is shown as 75, and an
    // accepted 75 is stored as 0.75. HeldBackText adds a half before a cast that drops the
    // decimals: 2.6 gives 3.1, then 3; -2.6 gives 0.5 + 2.6 = 3.1, then 3, negated to -3. GetState
    // and GotoState have no row; only their names are checked, in the test above.
    const std::vector<FunctionCase> cases = {
        {"OnConfigInit makes the one page's list in the parent's Pages",
         "    function OnConfigInit() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String[] ::temp0\n"
         "      local String ::temp1\n"
         "      0: array_create ::temp0 1\n"
         "      1: assign ::Pages_var ::temp0\n"
         "      2: assign ::temp1 \"Settings\"\n"
         "      3: array_setelement ::Pages_var 0 ::temp1\n"},
        {"OnPageReset draws the six options top to bottom, each with the value in force, the "
         "shares in percent, every left-out argument written as its default",
         "    function OnPageReset(String a_page) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp2\n"
         "      local None ::NoneVar\n"
         "      local Bool ::temp3\n"
         "      local Bool required\n"
         "      local Float ::temp4\n"
         "      local String ::temp5\n"
         "      0: propget TOP_TO_BOTTOM self ::temp2\n"
         "      1: callmethod SetCursorFillMode self ::NoneVar (::temp2)\n"
         "      2: callmethod AddHeaderOption self ::temp2 (\"Sleep\", 0)\n"
         "      3: callmethod RequirementOn self ::temp3 ()\n"
         "      4: assign required ::temp3\n"
         "      5: callmethod AddToggleOption self ::temp2 (\"Sleep time requirement\", "
         "required, 0)\n"
         "      6: assign toggleOption ::temp2\n"
         "      7: callstatic Norvale GetSetting ::temp4 (\"iMinHoursSleepNeeded\")\n"
         "      8: callmethod HoursFlags self ::temp2 (required)\n"
         "      9: callmethod AddSliderOption self ::temp2 (\"Minimum sleep\", ::temp4, "
         "\"{0} hours\", ::temp2)\n"
         "      10: assign hoursOption ::temp2\n"
         "      11: callstatic Norvale GetSetting ::temp4 (\"fPercentRequiresSleep\")\n"
         "      12: fmul ::temp4 ::temp4 100.0\n"
         "      13: callmethod AddSliderOption self ::temp2 (\"Held back until sleep\", ::temp4, "
         "\"{0}%\", 0)\n"
         "      14: assign shareOption ::temp2\n"
         "      15: callstatic Norvale GetSetting ::temp4 (\"fInteruptedPenaltyPercent\")\n"
         "      16: fmul ::temp4 ::temp4 100.0\n"
         "      17: callmethod AddSliderOption self ::temp2 (\"Interrupted sleep gives\", "
         "::temp4, \"{0}%\", 0)\n"
         "      18: assign penaltyOption ::temp2\n"
         "      19: callmethod HeldBackText self ::temp5 ()\n"
         "      20: callmethod AddTextOption self ::temp2 (\"Experience held back\", ::temp5, 0)\n"
         "      21: assign heldOption ::temp2\n"},
        {"OnOptionSelect turns the requirement over and shows what the plugin then holds",
         "    function OnOptionSelect(Int a_option) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp6\n"
         "      local Float turned\n"
         "      local Bool ::temp7\n"
         "      local None ::NoneVar\n"
         "      0: cmp_eq ::temp6 a_option toggleOption\n"
         "      1: jmpf ::temp6 +9\n"
         "      2: assign turned 1.0\n"
         "      3: callmethod RequirementOn self ::temp7 ()\n"
         "      4: jmpf ::temp7 +3\n"
         "      5: assign turned 0.0\n"
         "      6: jmp +1\n"
         "      7: callstatic Norvale SetSetting ::temp7 (\"bEnableSleepTimeRequirement\", "
         "turned)\n"
         "      8: callmethod ShowRequirement self ::NoneVar ()\n"
         "      9: jmp +1\n"},
        {"OnOptionSliderOpen sets the hours' dialog to 1 to 24 by 1, default 7, and the shares' "
         "to 0 to 100 by 5, default 100; the || casts both sides into one Bool",
         "    function OnOptionSliderOpen(Int a_option) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp8\n"
         "      local Float ::temp9\n"
         "      local None ::NoneVar\n"
         "      local Bool ::temp10\n"
         "      local Bool ::temp11\n"
         "      local String ::temp12\n"
         "      0: cmp_eq ::temp8 a_option hoursOption\n"
         "      1: jmpf ::temp8 +7\n"
         "      2: callstatic Norvale GetSetting ::temp9 (\"iMinHoursSleepNeeded\")\n"
         "      3: callmethod SetSliderDialogStartValue self ::NoneVar (::temp9)\n"
         "      4: callmethod SetSliderDialogDefaultValue self ::NoneVar (7.0)\n"
         "      5: callmethod SetSliderDialogRange self ::NoneVar (1.0, 24.0)\n"
         "      6: callmethod SetSliderDialogInterval self ::NoneVar (1.0)\n"
         "      7: jmp +15\n"
         "      8: cmp_eq ::temp10 a_option shareOption\n"
         "      9: cast ::temp10 ::temp10\n"
         "      10: jmpt ::temp10 +3\n"
         "      11: cmp_eq ::temp11 a_option penaltyOption\n"
         "      12: cast ::temp10 ::temp11\n"
         "      13: jmpf ::temp10 +9\n"
         "      14: callmethod FractionKey self ::temp12 (a_option)\n"
         "      15: callstatic Norvale GetSetting ::temp9 (::temp12)\n"
         "      16: fmul ::temp9 ::temp9 100.0\n"
         "      17: callmethod SetSliderDialogStartValue self ::NoneVar (::temp9)\n"
         "      18: callmethod SetSliderDialogDefaultValue self ::NoneVar (100.0)\n"
         "      19: callmethod SetSliderDialogRange self ::NoneVar (0.0, 100.0)\n"
         "      20: callmethod SetSliderDialogInterval self ::NoneVar (5.0)\n"
         "      21: jmp +1\n"},
        {"OnOptionSliderAccept hands the hours over as they are and a share as a fraction",
         "    function OnOptionSliderAccept(Int a_option, Float a_value) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp13\n"
         "      local Bool ::temp14\n"
         "      local None ::NoneVar\n"
         "      local Bool ::temp15\n"
         "      local String ::temp16\n"
         "      local Float ::temp17\n"
         "      0: cmp_eq ::temp13 a_option hoursOption\n"
         "      1: jmpf ::temp13 +4\n"
         "      2: callstatic Norvale SetSetting ::temp14 (\"iMinHoursSleepNeeded\", a_value)\n"
         "      3: callmethod ShowHours self ::NoneVar ()\n"
         "      4: jmp +12\n"
         "      5: cmp_eq ::temp14 a_option shareOption\n"
         "      6: cast ::temp14 ::temp14\n"
         "      7: jmpt ::temp14 +3\n"
         "      8: cmp_eq ::temp15 a_option penaltyOption\n"
         "      9: cast ::temp14 ::temp15\n"
         "      10: jmpf ::temp14 +6\n"
         "      11: callmethod FractionKey self ::temp16 (a_option)\n"
         "      12: fdiv ::temp17 a_value 100.0\n"
         "      13: callstatic Norvale SetSetting ::temp15 (::temp16, ::temp17)\n"
         "      14: callmethod ShowFraction self ::NoneVar (a_option)\n"
         "      15: jmp +1\n"},
        {"OnOptionDefault puts back what Norvale.ini gives without the key: off, 7 hours, "
         "100 % and 100 %",
         "    function OnOptionDefault(Int a_option) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp18\n"
         "      local Bool ::temp19\n"
         "      local None ::NoneVar\n"
         "      local Bool ::temp20\n"
         "      local String ::temp21\n"
         "      0: cmp_eq ::temp18 a_option toggleOption\n"
         "      1: jmpf ::temp18 +4\n"
         "      2: callstatic Norvale SetSetting ::temp19 (\"bEnableSleepTimeRequirement\", "
         "0.0)\n"
         "      3: callmethod ShowRequirement self ::NoneVar ()\n"
         "      4: jmp +16\n"
         "      5: cmp_eq ::temp19 a_option hoursOption\n"
         "      6: jmpf ::temp19 +4\n"
         "      7: callstatic Norvale SetSetting ::temp20 (\"iMinHoursSleepNeeded\", 7.0)\n"
         "      8: callmethod ShowHours self ::NoneVar ()\n"
         "      9: jmp +11\n"
         "      10: cmp_eq ::temp20 a_option shareOption\n"
         "      11: cast ::temp20 ::temp20\n"
         "      12: jmpt ::temp20 +3\n"
         "      13: cmp_eq ::temp19 a_option penaltyOption\n"
         "      14: cast ::temp20 ::temp19\n"
         "      15: jmpf ::temp20 +5\n"
         "      16: callmethod FractionKey self ::temp21 (a_option)\n"
         "      17: callstatic Norvale SetSetting ::temp19 (::temp21, 1.0)\n"
         "      18: callmethod ShowFraction self ::NoneVar (a_option)\n"
         "      19: jmp +1\n"},
        {"OnOptionHighlight gives each option its sentence; an ElseIf's condition is freed at "
         "its branch's end and the next one takes it",
         "    function OnOptionHighlight(Int a_option) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp22\n"
         "      local None ::NoneVar\n"
         "      local Bool ::temp23\n"
         "      0: cmp_eq ::temp22 a_option toggleOption\n"
         "      1: jmpf ::temp22 +3\n"
         "      2: callmethod SetInfoText self ::NoneVar (\"When on, a sleep shorter than the "
         "minimum gives back only part of the experience held back, in proportion to its "
         "length.\")\n"
         "      3: jmp +17\n"
         "      4: cmp_eq ::temp23 a_option hoursOption\n"
         "      5: jmpf ::temp23 +3\n"
         "      6: callmethod SetInfoText self ::NoneVar (\"The hours of sleep that give back "
         "all the experience held back while the requirement is on.\")\n"
         "      7: jmp +13\n"
         "      8: cmp_eq ::temp23 a_option shareOption\n"
         "      9: jmpf ::temp23 +3\n"
         "      10: callmethod SetInfoText self ::NoneVar (\"The share of each skill experience "
         "gain that is held back until you sleep; the rest counts at once.\")\n"
         "      11: jmp +9\n"
         "      12: cmp_eq ::temp23 a_option penaltyOption\n"
         "      13: jmpf ::temp23 +3\n"
         "      14: callmethod SetInfoText self ::NoneVar (\"The share of what a sleep gives "
         "back that you still get when the sleep is interrupted.\")\n"
         "      15: jmp +5\n"
         "      16: cmp_eq ::temp23 a_option heldOption\n"
         "      17: jmpf ::temp23 +3\n"
         "      18: callmethod SetInfoText self ::NoneVar (\"The skill experience held back "
         "now, in whole points, that your sleeps can still give back.\")\n"
         "      19: jmp +1\n"},
        {"RequirementOn compares the flag in force with 1.0",
         "    function RequirementOn() returns Bool\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp24\n"
         "      local Bool ::temp25\n"
         "      0: callstatic Norvale GetSetting ::temp24 (\"bEnableSleepTimeRequirement\")\n"
         "      1: cmp_eq ::temp25 ::temp24 1.0\n"
         "      2: return ::temp25\n"},
        {"HoursFlags tests its Bool as it is and reads the parent's read-only flags on self; a "
         "returned value is never freed, so the second takes a new temporary",
         "    function HoursFlags(Bool required) returns Int\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Int ::temp26\n"
         "      local Int ::temp27\n"
         "      0: jmpf required +4\n"
         "      1: propget OPTION_FLAG_NONE self ::temp26\n"
         "      2: return ::temp26\n"
         "      3: jmp +1\n"
         "      4: propget OPTION_FLAG_DISABLED self ::temp27\n"
         "      5: return ::temp27\n"},
        {"FractionKey names each share's key as Norvale.ini spells it",
         "    function FractionKey(Int a_option) returns String\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp28\n"
         "      0: cmp_eq ::temp28 a_option shareOption\n"
         "      1: jmpf ::temp28 +3\n"
         "      2: return \"fPercentRequiresSleep\"\n"
         "      3: jmp +1\n"
         "      4: return \"fInteruptedPenaltyPercent\"\n"},
        {"ShowRequirement shows the flag in force and enables the minimum sleep with it",
         "    function ShowRequirement() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Bool ::temp29\n"
         "      local Bool required\n"
         "      local None ::NoneVar\n"
         "      local Int ::temp30\n"
         "      0: callmethod RequirementOn self ::temp29 ()\n"
         "      1: assign required ::temp29\n"
         "      2: callmethod SetToggleOptionValue self ::NoneVar (toggleOption, required, "
         "false)\n"
         "      3: callmethod HoursFlags self ::temp30 (required)\n"
         "      4: callmethod SetOptionFlags self ::NoneVar (hoursOption, ::temp30, false)\n"},
        {"ShowHours shows the hours in force",
         "    function ShowHours() returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp31\n"
         "      local None ::NoneVar\n"
         "      0: callstatic Norvale GetSetting ::temp31 (\"iMinHoursSleepNeeded\")\n"
         "      1: callmethod SetSliderOptionValue self ::NoneVar (hoursOption, ::temp31, "
         "\"{0} hours\", false)\n"},
        {"ShowFraction shows a share in force in percent",
         "    function ShowFraction(Int a_option) returns None\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local String ::temp32\n"
         "      local Float ::temp33\n"
         "      local None ::NoneVar\n"
         "      0: callmethod FractionKey self ::temp32 (a_option)\n"
         "      1: callstatic Norvale GetSetting ::temp33 (::temp32)\n"
         "      2: fmul ::temp33 ::temp33 100.0\n"
         "      3: callmethod SetSliderOptionValue self ::NoneVar (a_option, ::temp33, \"{0}%\", "
         "false)\n"},
        {"HeldBackText rounds the total to whole points on either side of 0, each As one cast",
         "    function HeldBackText() returns String\n"
         "      flags 0x00, user flags 0x00000000, doc \"\"\n"
         "      local Float ::temp34\n"
         "      local Float held\n"
         "      local Bool ::temp35\n"
         "      local Int ::temp36\n"
         "      local String ::temp37\n"
         "      local String ::temp38\n"
         "      0: callstatic Norvale GetBufferedExperience ::temp34 ()\n"
         "      1: assign held ::temp34\n"
         "      2: cmp_lt ::temp35 held 0.0\n"
         "      3: jmpf ::temp35 +7\n"
         "      4: fsub ::temp34 0.5 held\n"
         "      5: cast ::temp36 ::temp34\n"
         "      6: ineg ::temp36 ::temp36\n"
         "      7: cast ::temp37 ::temp36\n"
         "      8: return ::temp37\n"
         "      9: jmp +1\n"
         "      10: fadd ::temp34 held 0.5\n"
         "      11: cast ::temp36 ::temp34\n"
         "      12: cast ::temp38 ::temp36\n"
         "      13: return ::temp38\n"},
    };
    // Read once for the whole table, so the rows are all compared with the same listing.
    const std::string listing = ShippedListing();
    // Without this stop each of the rows would fail against an empty text and hide the one
    // recorded cause.
    ASSERT_FALSE(listing.empty());
    for (const FunctionCase& row : cases) {
        // The rows share one EXPECT_EQ, so its source position cannot tell which function differs;
        // the trace adds the row's sentence to a failure and is dropped at the end of each turn of
        // the loop.
        SCOPED_TRACE(row.what);
        // The key is the whole signature line without its line feed, for example "    function
        // ShowHours() returns None". It includes parameters and return type, so a changed
        // signature shows up as a block that does not match, not as a difference further down.
        // Each expected text has to start with this line.
        const std::string first = row.expected.substr(0, row.expected.find('\n'));
        // EXPECT and not ASSERT, so one run reports every function that differs. The full listing
        // goes with the failure because the code that was really compiled may stand under another
        // signature.
        EXPECT_EQ(Block(listing, first), row.expected) << listing;
    }
}

} // namespace
