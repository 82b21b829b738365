// The compiled-script reader: a small file written here byte by byte from the format, read and
// listed; the same file damaged in each way the reader must name, with the offset; and a real
// compiled file cut short at every length and corrupted byte by byte, never a crash or a hang.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "companion/compiler/parser.h"
#include "companion/compiler/pex_writer.h"
#include "companion/readers/pex.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace pex = companion::pex;

// One object T with an Int x = 7 and a function F: iadd x x 1; callstatic T F none (1.0);
// return none. Offsets of the fields the damage cases touch are in the comments.
const Bytes kFile = {
    0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01,             // magic, 3.2, game 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // compile time
    0x00, 0x05, 'T',  '.',  'p',  's',  'c',                    // source
    0x00, 0x01, 'u',  0x00, 0x01, 'm',                          // user, machine
    0x00, 0x06,                                                 // 29: six strings
    0x00, 0x00,                                                 // 0 ""
    0x00, 0x01, 'T',                                            // 1
    0x00, 0x04, 'N',  'o',  'n',  'e',                          // 2
    0x00, 0x01, 'F',                                            // 3
    0x00, 0x01, 'x',                                            // 4
    0x00, 0x03, 'I',  'n',  't',                                // 5
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // 53: debug info, time 0
    0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00,       // one: T "" F, kind 0
    0x00, 0x03, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09,             // 71: three lines
    0x00, 0x00,                                                 // no user flags
    0x00, 0x01,                                                 // one object
    0x00, 0x01,                                                 // 83: T
    0x00, 0x00, 0x00, 0x56,                                     // 85: size 86
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, // parent, doc, flags, auto
    0x00, 0x01,                                                 // 99: one variable
    0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00,             // 101: x Int, flags
    0x03, 0x00, 0x00, 0x00, 0x07,                               // 109: = 7
    0x00, 0x00,                                                 // 114: no properties
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01,                         // one state "", one function
    0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 122: F None "" flags
    0x00, 0x00, 0x00, 0x00, 0x00,                               // 132: flags, no params, locals
    0x00, 0x03,                                                 // 137: three instructions
    0x01, 0x01, 0x00, 0x04, 0x01, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x01, // 139: iadd
    0x19, 0x01, 0x00, 0x01, 0x01, 0x00, 0x03, 0x00,             // 151: callstatic T F none
    0x03, 0x00, 0x00, 0x00, 0x01, 0x04, 0x3F, 0x80, 0x00, 0x00, // 159: 1 argument, 1.0
    0x1A, 0x00,                                                 // 169: return none
};

TEST(PexReader, a_file_written_from_the_format_reads_and_lists_as_written) {
    ASSERT_EQ(kFile.size(), 171u);
    pex::Script script;
    pex::Damage damage;
    ASSERT_TRUE(pex::Read(kFile.data(), kFile.size(), script, damage))
        << damage.what << " at " << damage.offset;
    EXPECT_EQ(pex::Listing(script), "header\n"
                                    "  magic 0xFA57C0DE, version 3.2, game id 1\n"
                                    "  compile time 0\n"
                                    "  source \"T.psc\"\n"
                                    "  user \"u\"\n"
                                    "  machine \"m\"\n"
                                    "strings (6)\n"
                                    "  0: \"\"\n"
                                    "  1: \"T\"\n"
                                    "  2: \"None\"\n"
                                    "  3: \"F\"\n"
                                    "  4: \"x\"\n"
                                    "  5: \"Int\"\n"
                                    "debug info (time 0, 1 functions)\n"
                                    "  T \"\" F kind 0: lines 7 8 9\n"
                                    "user flags (0)\n"
                                    "object T\n"
                                    "  size 86\n"
                                    "  parent \"\"\n"
                                    "  doc \"\"\n"
                                    "  user flags 0x00000001\n"
                                    "  auto state \"\"\n"
                                    "  variables (1)\n"
                                    "    Int x = 7, user flags 0x00000000\n"
                                    "  states (1)\n"
                                    "  state \"\"\n"
                                    "    function F() returns None\n"
                                    "      flags 0x00, user flags 0x00000000, doc \"\"\n"
                                    "      0: iadd x x 1\n"
                                    "      1: callstatic T F none (1.0)\n"
                                    "      2: return none\n");
    ASSERT_EQ(script.objects.size(), 1u);
    const pex::Function& function = script.objects[0].states[0].functions[0];
    ASSERT_EQ(function.code.size(), 3u);
    EXPECT_EQ(function.code[0].offset, 139u);
    EXPECT_EQ(function.code[1].offset, 151u);
    EXPECT_EQ(function.code[2].offset, 169u);
    ASSERT_EQ(function.code[1].arguments.size(), 1u);
    EXPECT_EQ(function.code[1].arguments[0].real, 1.0f);
}

struct DamageCase {
    const char* what;
    std::size_t at; // the first byte changed
    Bytes bytes;    // written there (past the end: appended)
    std::size_t offset;
    std::string message;
};

TEST(PexReader, each_damage_is_named_with_its_offset) {
    const std::vector<DamageCase> cases = {
        {"a wrong magic", 0, {0x00}, 0, "the magic number is not FA 57 C0 DE"},
        {"another major version", 4, {0x04}, 4, "major version 4 is not 3"},
        {"another game's script", 6, {0x00, 0x02}, 6, "game id 2 is not 1"},
        {"a huge string count",
         29,
         {0xFF, 0xFF},
         29,
         "the count of strings, 65535, needs at least 131070 bytes but 140 are left"},
        // Each count bounded by the least its elements take (debug function 9 bytes, user
        // flag 3, object 22, variable 9, state 4, function 17), before anything is made.
        {"a huge debug function count",
         62,
         {0xFF, 0xFF},
         62,
         "the count of debug functions, 65535, needs at least 589815 bytes but 107 are left"},
        {"a huge user flag count",
         79,
         {0xFF, 0xFF},
         79,
         "the count of user flags, 65535, needs at least 196605 bytes but 90 are left"},
        {"a huge object count",
         81,
         {0xFF, 0xFF},
         81,
         "the count of objects, 65535, needs at least 1441770 bytes but 88 are left"},
        {"a huge variable count",
         99,
         {0xFF, 0xFF},
         99,
         "the count of variables, 65535, needs at least 589815 bytes but 70 are left"},
        {"a huge state count",
         116,
         {0xFF, 0xFF},
         116,
         "the count of states, 65535, needs at least 262140 bytes but 53 are left"},
        {"a huge function count",
         120,
         {0xFF, 0xFF},
         120,
         "the count of a state's functions, 65535, needs at least 1114095 bytes but 49 are left"},
        {"a debug line count past the end",
         71,
         {0xFF, 0xFF},
         71,
         "the count of a debug function's lines, 65535, needs at least 131070 bytes but 98 are "
         "left"},
        {"a debug name past the table",
         68,
         {0x00, 0x06},
         68,
         "string index 6 of a debug function's name is past the table's 6 strings"},
        {"a size one too large",
         85,
         {0x00, 0x00, 0x00, 0x57},
         85,
         "the object's size field says 87 bytes but only 86 are left"},
        {"a size one too small",
         85,
         {0x00, 0x00, 0x00, 0x55},
         85,
         "the object's size field says 85 bytes but it takes 86"},
        {"a variable's type past the table",
         103,
         {0x00, 0x06},
         103,
         "string index 6 of a variable's type is past the table's 6 strings"},
        {"a bool that is neither 0 nor 1",
         109,
         {0x05, 0x02},
         110,
         "a bool of a variable's initial value is 2, not 0 or 1"},
        {"a value type that does not exist",
         109,
         {0x06},
         109,
         "value type 6 of a variable's initial value does not exist"},
        {"a property",
         114,
         {0x00, 0x01},
         114,
         "the object has 1 properties; a Norvale script has none"},
        {"a huge instruction count",
         137,
         {0xFF, 0xFF},
         137,
         "the count of instructions, 65535, needs at least 65535 bytes but 32 are left"},
        {"opcode 0x24", 139, {0x24}, 139, "opcode 0x24 does not exist"},
        {"opcode 0xFF", 139, {0xFF}, 139, "opcode 0xFF does not exist"},
        {"an operand past the table",
         141,
         {0x00, 0x09},
         141,
         "string index 9 of an operand is past the table's 6 strings"},
        {"a huge argument count",
         160,
         {0x7F, 0xFF, 0xFF, 0xFF},
         159,
         "a call's argument count, 2147483647, needs at least as many bytes but 7 are left"},
        // After the count, 7 bytes are left (the 1.0 argument and the return): 8 arguments
        // cannot fit; 7 may, and are read until one is not a value.
        {"an argument count one past the bytes left",
         160,
         {0x00, 0x00, 0x00, 0x08},
         159,
         "a call's argument count, 8, needs at least as many bytes but 7 are left"},
        {"an argument count that the bytes left could hold",
         160,
         {0x00, 0x00, 0x00, 0x07},
         169,
         "value type 26 of a call's argument does not exist"},
        {"a huge parameter count",
         133,
         {0xFF, 0xFF},
         133,
         "the count of parameters, 65535, needs at least 262140 bytes but 36 are left"},
        {"a huge local count",
         135,
         {0xFF, 0xFF},
         135,
         "the count of locals, 65535, needs at least 262140 bytes but 34 are left"},
        {"a negative argument count",
         160,
         {0xFF, 0xFF, 0xFF, 0xFF},
         159,
         "a call's argument count is not a non-negative integer"},
        {"an argument count that is not an integer",
         159,
         {0x05},
         159,
         "a call's argument count is not a non-negative integer"},
        // F flagged native (0x02): the game never runs a native function's body, so it has
        // neither locals nor instructions.
        {"a native function with instructions",
         132,
         {0x02},
         137,
         "a native function has 3 instructions; a native function has none"},
        {"a native function with a local",
         132,
         {0x02, 0x00, 0x00, 0x00, 0x01},
         135,
         "a native function has 1 locals; a native function has none"},
        {"a byte after the object", 171, {0x00}, 171, "1 bytes follow the last object"},
    };
    for (const DamageCase& row : cases) {
        SCOPED_TRACE(row.what);
        Bytes file = kFile;
        for (std::size_t i = 0; i < row.bytes.size(); ++i) {
            if (row.at + i < file.size()) {
                file[row.at + i] = row.bytes[i];
            } else {
                file.push_back(row.bytes[i]);
            }
        }
        pex::Script script;
        pex::Damage damage;
        EXPECT_FALSE(pex::Read(file.data(), file.size(), script, damage));
        EXPECT_EQ(damage.offset, row.offset);
        EXPECT_EQ(damage.what, row.message);
    }
}

TEST(PexReader, debug_lines_that_do_not_match_the_instructions_are_damage_at_their_count) {
    struct Row {
        const char* what;
        std::size_t lines; // F's debug entry lists these (it has three instructions)
    };
    for (const Row& row : {Row{"one line too few", 2}, Row{"one line too many", 4}}) {
        SCOPED_TRACE(row.what);
        Bytes file = kFile;
        // The count at 71, then three lines from 73; one taken away or one more (line 10).
        file[72] = static_cast<unsigned char>(row.lines);
        if (row.lines == 2) {
            file.erase(file.begin() + 77, file.begin() + 79);
        } else {
            file.insert(file.begin() + 79, {0x00, 0x0A});
        }
        pex::Script script;
        pex::Damage damage;
        EXPECT_FALSE(pex::Read(file.data(), file.size(), script, damage));
        EXPECT_EQ(damage.offset, 71u);
        EXPECT_EQ(damage.what, "the debug info of F lists " + std::to_string(row.lines) +
                                   " lines for its 3 instructions");
    }
}

Bytes CompiledQuestScript() {
    std::ifstream in(std::string(NORVALE_RELEASE_DIR) + "/NorvaleSleep.psc", std::ios::binary);
    std::string source(std::istreambuf_iterator<char>(in), {});
    return companion::compiler::WritePex(
        companion::compiler::Compile("NorvaleSleep.psc", source, {NORVALE_RELEASE_DIR}));
}

// A file cut short fails where it ends: inside a field, at a count that the bytes left cannot
// hold, or at the object's size that reaches past the end.
void ExpectEveryCutNamed(const Bytes& whole) {
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        pex::Script script;
        pex::Damage damage;
        ASSERT_FALSE(pex::Read(cut.data(), cut.size(), script, damage));
        EXPECT_LE(damage.offset, length);
        bool named = damage.what.rfind("the file ends inside ", 0) == 0 ||
                     damage.what.find("needs at least") != std::string::npos ||
                     damage.what.find("are left") != std::string::npos;
        EXPECT_TRUE(named) << damage.what;
    }
}

TEST(PexReader, a_file_cut_short_at_any_length_is_damage_where_it_ends) {
    ExpectEveryCutNamed(kFile);
    Bytes compiled = CompiledQuestScript();
    ASSERT_GT(compiled.size(), 200u);
    ExpectEveryCutNamed(compiled);
}

TEST(PexReader, any_byte_of_a_real_file_changed_is_read_or_named_never_a_crash) {
    Bytes compiled = CompiledQuestScript();
    pex::Script script;
    pex::Damage damage;
    ASSERT_TRUE(pex::Read(compiled.data(), compiled.size(), script, damage)) << damage.what;
    std::size_t refused = 0;
    for (std::size_t at = 0; at < compiled.size(); ++at) {
        for (unsigned char value : {0x00, 0x01, 0x7F, 0xFF}) {
            Bytes changed = compiled;
            changed[at] = value;
            damage = pex::Damage{};
            if (!pex::Read(changed.data(), changed.size(), script, damage)) {
                ++refused;
                EXPECT_LE(damage.offset, changed.size());
                EXPECT_FALSE(damage.what.empty());
            } else {
                // What reads is whole: listing it touches every index it holds, and the
                // address checks stop the test on one past its table.
                (void)pex::Listing(script);
            }
        }
    }
    EXPECT_GT(refused, 0u);
}

struct TextCase {
    pex::Value value;
    std::string text;
};

pex::Value Float(float real) {
    pex::Value value;
    value.type = pex::ValueType::Float;
    value.real = real;
    return value;
}

pex::Value Int(std::int32_t integer) {
    pex::Value value;
    value.type = pex::ValueType::Integer;
    value.integer = integer;
    return value;
}

pex::Value Name(std::uint16_t index, pex::ValueType type = pex::ValueType::Identifier) {
    pex::Value value;
    value.type = type;
    value.index = index;
    return value;
}

TEST(PexListing, each_operand_shows_readably) {
    pex::Script script;
    script.strings = {"", "x", "say \"hi\"", "::temp1"};
    pex::Value yes;
    yes.type = pex::ValueType::Bool;
    yes.boolean = true;
    const std::vector<TextCase> cases = {
        {Float(1.0f), "assign x 1.0"},
        {Float(1.0f / 3.0f), "assign x 0.333333"},
        {Float(24.0f), "assign x 24.0"},
        {Float(-0.5f), "assign x -0.5"},
        {Float(0.0f), "assign x 0.0"},
        {Float(1e10f), "assign x 1e+10"},
        {Int(-7), "assign x -7"},
        {yes, "assign x true"},
        {pex::Value{}, "assign x none"},
        {Name(2, pex::ValueType::String), "assign x \"say \\\"hi\\\"\""},
        {Name(3), "assign x ::temp1"},
    };
    for (const TextCase& row : cases) {
        pex::Instruction instruction;
        instruction.opcode = 0x0D;
        instruction.operands = {Name(1), row.value};
        EXPECT_EQ(pex::InstructionText(script, instruction), row.text);
    }
}

TEST(PexListing, jumps_show_a_signed_offset_and_calls_their_arguments) {
    pex::Script script;
    script.strings = {"",
                      "::temp1",
                      "self",
                      "RegisterForSleep",
                      "::NoneVar",
                      "Norvale",
                      "FlushBufferedExperience",
                      "::temp0",
                      "abInterrupted"};
    pex::Instruction jmpf;
    jmpf.opcode = 0x16;
    jmpf.operands = {Name(1), Int(3)};
    EXPECT_EQ(pex::InstructionText(script, jmpf), "jmpf ::temp1 +3");
    pex::Instruction back;
    back.opcode = 0x14;
    back.operands = {Int(-2)};
    EXPECT_EQ(pex::InstructionText(script, back), "jmp -2");
    pex::Instruction method;
    method.opcode = 0x17;
    method.operands = {Name(3), Name(2), Name(4)};
    EXPECT_EQ(pex::InstructionText(script, method),
              "callmethod RegisterForSleep self ::NoneVar ()");
    pex::Instruction call;
    call.opcode = 0x19;
    call.operands = {Name(5), Name(6), Name(4)};
    call.arguments = {Name(7), Name(8)};
    EXPECT_EQ(pex::InstructionText(script, call),
              "callstatic Norvale FlushBufferedExperience ::NoneVar (::temp0, abInterrupted)");
}

TEST(PexOpcodes, each_opcode_has_the_format_s_name_and_operand_count) {
    struct Row {
        std::uint8_t opcode;
        const char* name;
        int operands;
        bool call;
    };
    const Row rows[] = {
        {0x00, "nop", 0, false},
        {0x01, "iadd", 3, false},
        {0x02, "fadd", 3, false},
        {0x03, "isub", 3, false},
        {0x04, "fsub", 3, false},
        {0x05, "imul", 3, false},
        {0x06, "fmul", 3, false},
        {0x07, "idiv", 3, false},
        {0x08, "fdiv", 3, false},
        {0x09, "imod", 3, false},
        {0x0A, "not", 2, false},
        {0x0B, "ineg", 2, false},
        {0x0C, "fneg", 2, false},
        {0x0D, "assign", 2, false},
        {0x0E, "cast", 2, false},
        {0x0F, "cmp_eq", 3, false},
        {0x10, "cmp_lt", 3, false},
        {0x11, "cmp_le", 3, false},
        {0x12, "cmp_gt", 3, false},
        {0x13, "cmp_ge", 3, false},
        {0x14, "jmp", 1, false},
        {0x15, "jmpt", 2, false},
        {0x16, "jmpf", 2, false},
        {0x17, "callmethod", 3, true},
        {0x18, "callparent", 2, true},
        {0x19, "callstatic", 3, true},
        {0x1A, "return", 1, false},
        {0x1B, "strcat", 3, false},
        {0x1C, "propget", 3, false},
        {0x1D, "propset", 3, false},
        {0x1E, "array_create", 2, false},
        {0x23, "array_rfindelement", 4, false},
        {0x24, "", -1, false},
        {0xFF, "", -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opcode);
        EXPECT_STREQ(pex::OpcodeName(row.opcode), row.name);
        EXPECT_EQ(pex::OperandCount(row.opcode), row.operands);
        EXPECT_EQ(pex::IsCall(row.opcode), row.call);
    }
}

} // namespace
