// The compiled-script reader: a small file written here byte by byte from the format, read and
// listed; the same file damaged in each way the reader must name, with the offset; and a real
// compiled file cut short at every length and corrupted byte by byte, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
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
                                    "  properties (0)\n"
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
    Bytes appended = {}; // and these after the file's last byte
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
        // The size then reaches the byte after the object, so the bytes left do not show it
        // wrong: the object itself ends one byte short of it.
        {"a size one too large with a byte after the object",
         85,
         {0x00, 0x00, 0x00, 0x57},
         85,
         "the object's size field says 87 bytes but it takes 86",
         {0x00}},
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
        // A property takes at least its name, type, doc, user flags and flags.
        {"a huge property count",
         114,
         {0xFF, 0xFF},
         114,
         "the count of properties, 65535, needs at least 720885 bytes but 55 are left"},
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
        file.insert(file.end(), row.appended.begin(), row.appended.end());
        pex::Script script;
        pex::Damage damage;
        EXPECT_FALSE(pex::Read(file.data(), file.size(), script, damage));
        EXPECT_EQ(damage.offset, row.offset);
        EXPECT_EQ(damage.what, row.message);
    }
}

// GetState as the game's own tools write it: one instruction, `return ::State`, and a debug
// entry of no line, since no line of the source is the function the compiler adds.
const Bytes kGetState = {
    0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01,             // magic, 3.2, game 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // compile time
    0x00, 0x05, 'T',  '.',  'p',  's',  'c',                    // source
    0x00, 0x01, 'u',  0x00, 0x01, 'm',                          // user, machine
    0x00, 0x05,                                                 // five strings
    0x00, 0x00,                                                 // 0 ""
    0x00, 0x01, 'T',                                            // 1
    0x00, 0x08, 'G',  'e',  't',  'S',  't',  'a',  't',  'e',  // 2
    0x00, 0x06, 'S',  't',  'r',  'i',  'n',  'g',              // 3
    0x00, 0x07, ':',  ':',  'S',  't',  'a',  't',  'e',        // 4
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // debug info, time 0
    0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,       // one: T "" GetState, kind 0
    0x00, 0x00,                                                 // no line
    0x00, 0x00,                                                 // no user flags
    0x00, 0x01,                                                 // one object
    0x00, 0x01,                                                 // T
    0x00, 0x00, 0x00, 0x2D,                                     // size 45
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // parent, doc, flags, auto
    0x00, 0x00, 0x00, 0x00,                                     // no variables, no properties
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01,                         // one state "", one function
    0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // GetState String "" flags
    0x00, 0x00, 0x00, 0x00, 0x00,                               // flags, no params, locals
    0x00, 0x01,                                                 // one instruction
    0x1A, 0x01, 0x00, 0x04,                                     // return ::State
};

// A debug entry may list fewer lines than its function has instructions: the game's tools write
// none for the functions the compiler adds, and the game reads such a file.
TEST(PexReader, a_debug_entry_with_fewer_lines_than_instructions_is_read) {
    Bytes twoOfThree = kFile;
    twoOfThree[72] = 2; // F's count at 71, its three lines from 73: the last taken away
    twoOfThree.erase(twoOfThree.begin() + 77, twoOfThree.begin() + 79);
    struct Row {
        const char* what;
        Bytes file;
        std::size_t instructions;
        std::vector<std::uint16_t> lines;
        const char* listed;
    };
    const Row rows[] = {
        {"GetState as the game's tools write it",
         kGetState,
         1,
         {},
         "  T \"\" GetState kind 0: lines\n"},
        {"F with two lines for its three instructions",
         twoOfThree,
         3,
         {7, 8},
         "  T \"\" F kind 0: lines 7 8\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pex::Script script;
        pex::Damage damage;
        ASSERT_TRUE(pex::Read(row.file.data(), row.file.size(), script, damage))
            << damage.what << " at " << damage.offset;
        ASSERT_EQ(script.debugFunctions.size(), 1u);
        EXPECT_EQ(script.debugFunctions[0].lines, row.lines);
        ASSERT_EQ(script.objects.size(), 1u);
        ASSERT_EQ(script.objects[0].states.size(), 1u);
        ASSERT_EQ(script.objects[0].states[0].functions.size(), 1u);
        EXPECT_EQ(script.objects[0].states[0].functions[0].code.size(), row.instructions);
        EXPECT_NE(pex::Listing(script).find(row.listed), std::string::npos) << pex::Listing(script);
    }
}

// More lines than instructions name lines of code that is not there.
TEST(PexReader, debug_lines_beyond_the_instructions_are_damage_at_their_count) {
    struct Row {
        const char* what;
        std::size_t lines; // F's debug entry lists these (it has three instructions)
    };
    for (const Row& row : {Row{"one line too many", 4}, Row{"two lines too many", 5}}) {
        SCOPED_TRACE(row.what);
        Bytes file = kFile;
        // The count at 71, then three lines from 73; more after them (line 10).
        file[72] = static_cast<unsigned char>(row.lines);
        for (std::size_t extra = 3; extra < row.lines; ++extra) {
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

// F's name (its one byte at 44) made a line feed: the damage names it quoted, so that the dump's
// one line of damage stays one line.
TEST(PexReader, a_name_in_a_damage_that_is_not_plain_text_is_quoted) {
    Bytes file = kFile;
    file[44] = '\n';
    file[72] = 4;
    file.insert(file.begin() + 79, {0x00, 0x0A});
    pex::Script script;
    pex::Damage damage;
    EXPECT_FALSE(pex::Read(file.data(), file.size(), script, damage));
    EXPECT_EQ(damage.offset, 71u);
    EXPECT_EQ(damage.what, "the debug info of \"\\x0A\" lists 4 lines for its 3 instructions");
}

// F's debug entry made a property's getter (kind 1) or setter (kind 2) of the same name, with a
// line count that is not F's: a property's function is not F, and this file has no property.
TEST(PexReader, a_getter_s_or_setter_s_debug_entry_is_not_held_to_a_plain_function_of_its_name) {
    struct Row {
        const char* what;
        unsigned char kind; // at 70
        std::size_t lines;  // F has three instructions
    };
    for (const Row& row :
         {Row{"a getter with one line too many", 1, 4},
          Row{"a setter with two lines too many", 2, 5}, Row{"a getter with no line", 1, 0}}) {
        SCOPED_TRACE(row.what);
        Bytes file = kFile;
        file[70] = row.kind;
        file[72] = static_cast<unsigned char>(row.lines);
        file.erase(file.begin() + 73, file.begin() + 79);
        for (std::size_t i = 0; i < row.lines; ++i) {
            file.insert(file.begin() + 73, {0x00, 0x0A});
        }
        pex::Script script;
        pex::Damage damage;
        ASSERT_TRUE(pex::Read(file.data(), file.size(), script, damage))
            << damage.what << " at " << damage.offset;
        ASSERT_EQ(script.debugFunctions.size(), 1u);
        EXPECT_EQ(script.debugFunctions[0].kind, row.kind);
        EXPECT_EQ(script.debugFunctions[0].lines.size(), row.lines);
    }
}

// Big-endian bytes for a file built here field by field.
struct Writer {
    Bytes bytes;
    void U8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v & 0xFF);
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Text(const std::string& text) {
        U16(static_cast<unsigned>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
};

// A file of the most functions one debug table can list, 65,535: 255 states of 257 functions
// each, state i's function j with (i + j) % 3 instructions ("return none"), and a debug entry for
// each in the order of the states, with `linesOf` lines. String table: 0 "", 1 "T", 2 "None",
// 3 + k the name "fk" (k < 257), which names both a state and a function; the debug entries name
// them in capitals ("FK"), 260 + k, which the game takes for the same names.
constexpr unsigned kStates = 255, kPerState = 257;
Bytes ManyFunctions(const std::function<std::size_t(unsigned, unsigned)>& linesOf) {
    Writer w;
    w.U32(0xFA57C0DE);
    w.U8(3);
    w.U8(2);
    w.U16(1);
    w.U32(0);
    w.U32(0);
    w.Text("T.psc");
    w.Text("u");
    w.Text("m");
    w.U16(3 + 2 * kPerState);
    w.Text("");
    w.Text("T");
    w.Text("None");
    for (unsigned k = 0; k < kPerState; ++k) {
        w.Text("f" + std::to_string(k));
    }
    for (unsigned k = 0; k < kPerState; ++k) {
        w.Text("F" + std::to_string(k));
    }
    w.U8(1);
    w.U32(0);
    w.U32(0);
    w.U16(kStates * kPerState);
    for (unsigned i = 0; i < kStates; ++i) {
        for (unsigned j = 0; j < kPerState; ++j) {
            w.U16(1);
            w.U16(260 + i);
            w.U16(260 + j);
            w.U8(0);
            const std::size_t lines = linesOf(i, j);
            w.U16(static_cast<unsigned>(lines));
            for (std::size_t n = 0; n < lines; ++n) {
                w.U16(static_cast<unsigned>(n + 1));
            }
        }
    }
    w.U16(0); // no user flags
    w.U16(1); // one object
    w.U16(1); // T
    const std::size_t sizeAt = w.bytes.size();
    w.U32(0); // its size, filled in below
    w.U16(0);
    w.U16(0);
    w.U32(0);
    w.U16(0);
    w.U16(0); // no variables
    w.U16(0); // no properties
    w.U16(kStates);
    for (unsigned i = 0; i < kStates; ++i) {
        w.U16(3 + i);
        w.U16(kPerState);
        for (unsigned j = 0; j < kPerState; ++j) {
            w.U16(3 + j); // the name
            w.U16(2);     // returns None
            w.U16(0);
            w.U32(0);
            w.U8(0);
            w.U16(0); // no parameters
            w.U16(0); // no locals
            const unsigned count = (i + j) % 3;
            w.U16(count);
            for (unsigned n = 0; n < count; ++n) {
                w.U8(0x1A); // return none
                w.U8(0x00);
            }
        }
    }
    const auto size = static_cast<std::uint32_t>(w.bytes.size() - sizeAt);
    for (int b = 0; b < 4; ++b) {
        w.bytes[sizeAt + static_cast<std::size_t>(b)] =
            static_cast<unsigned char>(size >> (24 - 8 * b));
    }
    return w.bytes;
}

TEST(PexReader, a_file_of_65535_functions_reads_with_each_debug_entry_held_to_its_own_function) {
    const Bytes sound = ManyFunctions([](unsigned i, unsigned j) { return (i + j) % 3; });
    pex::Script script;
    pex::Damage damage;
    ASSERT_TRUE(pex::Read(sound.data(), sound.size(), script, damage))
        << damage.what << " at " << damage.offset;
    ASSERT_EQ(script.debugFunctions.size(), 65535u);
    ASSERT_EQ(script.objects.size(), 1u);
    ASSERT_EQ(script.objects[0].states.size(), kStates);
    std::size_t functions = 0;
    for (const pex::State& state : script.objects[0].states) {
        functions += state.functions.size();
    }
    EXPECT_EQ(functions, 65535u);
    EXPECT_EQ(script.objects[0].states[254].functions[256].code.size(), (254u + 256u) % 3);

    // Every entry as long as its own function but one, a line longer: only a look-up that finds
    // each entry's own function (its state's, not another state's of the same name) names that
    // one, at its line count.
    struct Row {
        const char* what;
        unsigned state, function;
    };
    for (const Row& row :
         {Row{"the first function", 0, 0}, Row{"a function in the middle", 127, 128},
          Row{"the last function", 254, 256}}) {
        SCOPED_TRACE(row.what);
        const Bytes damaged = ManyFunctions([&](unsigned i, unsigned j) {
            return (i + j) % 3 + (i == row.state && j == row.function ? 1 : 0);
        });
        ASSERT_FALSE(pex::Read(damaged.data(), damaged.size(), script, damage));
        const unsigned count = (row.state + row.function) % 3;
        EXPECT_EQ(damage.what, "the debug info of F" + std::to_string(row.function) + " lists " +
                                   std::to_string(count + 1) + " lines for its " +
                                   std::to_string(count) + " instructions");
        // The strings end at 2906 (31 bytes of header, 11 of the first three strings, then
        // "fk" and "Fk": 4 bytes each for k < 10, 5 below 100, 6 up to 256); the debug flag, time
        // and count take 11; an entry takes 9 bytes and 2 a line, its count 7 bytes in.
        std::size_t at = 2906 + 11;
        for (unsigned i = 0; i < kStates; ++i) {
            for (unsigned j = 0; j < kPerState; ++j) {
                if (i == row.state && j == row.function) {
                    i = kStates;
                    break;
                }
                at += 9 + 2 * ((i + j) % 3);
            }
        }
        EXPECT_EQ(damage.offset, at + 7);
    }
}

// One object P with a variable ::A_var = 3, an auto property A kept in it (hidden), and a
// property B with a getter (`return 24`) and a setter (`assign ::A_var v`), whose debug entries
// are kinds 1 and 2 under B's name. Offsets of the fields the damage cases touch are in the
// comments.
Bytes PropertyFile() {
    return {
        0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01,             // magic, 3.2, game 1
        0,    0,    0,    0,    0,    0,    0,    0,                // compile time
        0x00, 0x05, 'P',  '.',  'p',  's',  'c',                    // source
        0x00, 0x01, 'u',  0x00, 0x01, 'm',                          // user, machine
        0x00, 0x09,                                                 // 29: nine strings
        0x00, 0x00,                                                 // 0 ""
        0x00, 0x01, 'P',                                            // 1
        0x00, 0x04, 'N',  'o',  'n',  'e',                          // 2
        0x00, 0x03, 'I',  'n',  't',                                // 3
        0x00, 0x07, ':',  ':',  'A',  '_',  'v',  'a',  'r',        // 4
        0x00, 0x01, 'A',                                            // 5
        0x00, 0x01, 'B',                                            // 6
        0x00, 0x01, 'v',                                            // 7
        0x00, 0x03, 'd',  'o',  'c',                                // 8
        0x01, 0,    0,    0,    0,    0,    0,    0,    0,          // 70: debug info, time 0
        0x00, 0x02,                                                 // two entries
        0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01,                   // 81: P "" B, kind 1
        0x00, 0x01, 0x00, 0x05,                                     // 88: one line, 5
        0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x02,                   // P "" B, kind 2
        0x00, 0x01, 0x00, 0x06,                                     // one line, 6
        0x00, 0x00,                                                 // no user flags
        0x00, 0x01,                                                 // one object
        0x00, 0x01,                                                 // P
        0x00, 0x00, 0x00, 0x6C,                                     // 109: size 108
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // parent, doc, flags, auto
        0x00, 0x01,                                                 // one variable
        0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,             // ::A_var Int, flags
        0x03, 0x00, 0x00, 0x00, 0x03,                               // = 3
        0x00, 0x02,                                                 // 138: two properties
        0x00, 0x05, 0x00, 0x03, 0x00, 0x00,                         // A Int ""
        0x00, 0x00, 0x00, 0x01, 0x07,                               // hidden; 150: flags 0x07
        0x00, 0x04,                                                 // 151: ::A_var
        0x00, 0x06, 0x00, 0x03, 0x00, 0x08,                         // B Int doc
        0x00, 0x00, 0x00, 0x00, 0x03,                               // 163: flags 0x03
        0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // get: Int "" flags 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01,                         // no params, no locals, one
        0x1A, 0x03, 0x00, 0x00, 0x00, 0x18,                         // return 24
        0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // set: None "" flags 0
        0x00, 0x01, 0x00, 0x07, 0x00, 0x03,                         // one param: v Int
        0x00, 0x00, 0x00, 0x01,                                     // no locals, one instruction
        0x0D, 0x01, 0x00, 0x04, 0x01, 0x00, 0x07,                   // assign ::A_var v
        0x00, 0x01, 0x00, 0x00, 0x00, 0x00,                         // one state "", no functions
    };
}

TEST(PexReader, properties_read_and_list_as_written) {
    const Bytes file = PropertyFile();
    ASSERT_EQ(file.size(), 217u);
    pex::Script script;
    pex::Damage damage;
    ASSERT_TRUE(pex::Read(file.data(), file.size(), script, damage))
        << damage.what << " at " << damage.offset;
    const std::string listing = pex::Listing(script);
    EXPECT_NE(listing.find("  P \"\" B kind 1: lines 5\n"
                           "  P \"\" B kind 2: lines 6\n"),
              std::string::npos)
        << listing;
    const std::string object = listing.substr(listing.find("  variables (1)"));
    EXPECT_EQ(object, "  variables (1)\n"
                      "    Int ::A_var = 3, user flags 0x00000000\n"
                      "  properties (2)\n"
                      "    property Int A, flags 0x07, auto ::A_var, user flags 0x00000001, doc "
                      "\"\"\n"
                      "    property Int B, flags 0x03, user flags 0x00000000, doc doc\n"
                      "      get() returns Int\n"
                      "        flags 0x00, user flags 0x00000000, doc \"\"\n"
                      "        0: return 24\n"
                      "      set(Int v) returns None\n"
                      "        flags 0x00, user flags 0x00000000, doc \"\"\n"
                      "        0: assign ::A_var v\n"
                      "  states (1)\n"
                      "  state \"\"\n");
}

TEST(PexReader, a_property_s_damage_is_named_with_its_offset) {
    const std::vector<DamageCase> cases = {
        {"an auto property whose variable the object does not have",
         151,
         {0x00, 0x05},
         151,
         "the auto property's variable is not one of the object's variables"},
        {"flags the format does not have",
         150,
         {0x0F},
         150,
         "a property's flags 0x0F hold bits the format does not have"},
        // Each property takes at least its name, type, doc, user flags and flags: 11 bytes.
        {"a property count the bytes left cannot hold",
         138,
         {0x00, 0x09},
         138,
         "the count of properties, 9, needs at least 99 bytes but 77 are left"},
        // The getter's entry names two lines for its one instruction (a line more after 90).
        {"a getter's debug entry longer than the getter",
         88,
         {0x00, 0x02},
         88,
         "the debug info of B lists 2 lines for its 1 instructions"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = PropertyFile();
        for (std::size_t k = 0; k < c.bytes.size(); ++k) {
            file[c.at + k] = c.bytes[k];
        }
        if (c.at == 88) {
            file.insert(file.begin() + 92, {0x00, 0x05});
        }
        pex::Script script;
        pex::Damage damage;
        EXPECT_FALSE(pex::Read(file.data(), file.size(), script, damage));
        EXPECT_EQ(damage.offset, c.offset);
        EXPECT_EQ(damage.what, c.message);
    }
}

Bytes CompiledShippedScript(const char* name) {
    std::ifstream in(std::string(NORVALE_RELEASE_DIR) + "/" + name, std::ios::binary);
    std::string source(std::istreambuf_iterator<char>(in), {});
    return companion::compiler::WritePex(
        companion::compiler::Compile(name, source, {NORVALE_RELEASE_DIR, NORVALE_FRAMEWORK_DIR}));
}

Bytes CompiledQuestScript() {
    return CompiledShippedScript("NorvaleSleep.psc");
}

// The menu script, the largest shipped file: a parent of another mod's, long texts, and the
// property and array opcodes.
Bytes CompiledMenuScript() {
    return CompiledShippedScript("NorvaleMenu.psc");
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

// A compiled file of properties of each kind and arrays: the reader's properties and the array
// instructions among what the damage tests change.
Bytes CompiledPropertyScript() {
    return companion::compiler::WritePex(
        companion::compiler::Compile("Props.psc",
                                     "Scriptname Props\n"
                                     "Int Property Count = 3 Auto Hidden\n"
                                     "Int Property Limit = 24 AutoReadOnly\n"
                                     "String[] Property Names Auto\n"
                                     "Int Property Tally\n"
                                     "    Int Function Get()\n"
                                     "        Return Count + Names.Length\n"
                                     "    EndFunction\n"
                                     "    Function Set(Int value)\n"
                                     "        Names = new String[2]\n"
                                     "        Names[1] = \"x\" + value\n"
                                     "        Count = Names.Find(\"x\") + Names.RFind(\"y\")\n"
                                     "    EndFunction\n"
                                     "EndProperty\n",
                                     {}));
}

TEST(PexReader, a_file_cut_short_at_any_length_is_damage_where_it_ends) {
    ExpectEveryCutNamed(kFile);
    ExpectEveryCutNamed(PropertyFile());
    Bytes compiled = CompiledQuestScript();
    ASSERT_GT(compiled.size(), 200u);
    ExpectEveryCutNamed(compiled);
    ExpectEveryCutNamed(CompiledPropertyScript());
    ExpectEveryCutNamed(CompiledMenuScript());
}

TEST(PexReader, any_byte_of_a_real_file_changed_is_read_or_named_never_a_crash) {
    for (const Bytes& compiled :
         {CompiledQuestScript(), CompiledPropertyScript(), CompiledMenuScript()}) {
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
}

struct TextCase {
    pex::Operand value;
    std::string text;
};

pex::Operand Float(float real) {
    pex::Operand value;
    value.type = pex::OperandType::Float;
    value.real = real;
    return value;
}

pex::Operand Int(std::int32_t integer) {
    pex::Operand value;
    value.type = pex::OperandType::Integer;
    value.integer = integer;
    return value;
}

pex::Operand Name(std::uint16_t index, pex::OperandType type = pex::OperandType::Identifier) {
    pex::Operand value;
    value.type = type;
    value.index = index;
    return value;
}

TEST(PexListing, each_operand_shows_readably) {
    pex::Script script;
    script.strings = {"",
                      "x",
                      "say \"hi\"",
                      "::temp1",
                      "two\n      1: return none",
                      "back\\slash\t\x7F\xE9",
                      "two words",
                      "say\r\"hi\""};
    pex::Operand yes;
    yes.type = pex::OperandType::Bool;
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
        {pex::Operand{}, "assign x none"},
        // Text between quotes as the game plugin's listing shows it: printable ASCII as it is,
        // a quote, a backslash and every other byte as \xHH.
        {Name(2, pex::OperandType::String), "assign x \"say \\x22hi\\x22\""},
        {Name(4, pex::OperandType::String), "assign x \"two\\x0A      1: return none\""},
        {Name(5, pex::OperandType::String), "assign x \"back\\x5Cslash\\x09\\x7F\\xE9\""},
        {Name(3), "assign x ::temp1"},
        // A name that is not plain printable text is quoted the same way.
        {Name(4), "assign x \"two\\x0A      1: return none\""},
        {Name(6), "assign x \"two words\""},
        {Name(7), "assign x \"say\\x0D\\x22hi\\x22\""},
        {Name(0), "assign x \"\""},
    };
    for (const TextCase& row : cases) {
        SCOPED_TRACE(row.text);
        pex::Instruction instruction;
        instruction.opcode = 0x0D;
        instruction.operands = {Name(1), row.value};
        EXPECT_EQ(pex::InstructionText(script, instruction), row.text);
    }
}

// kFile with its function's name "F" (string 3) and its variable's name "x" (string 4) replaced
// by text that holds line feeds: the listing keeps its own lines, each of the file's texts on
// the line of the item it names.
TEST(PexListing, no_text_of_a_file_prints_a_line_of_the_listing_s_own) {
    pex::Script script;
    pex::Damage damage;
    ASSERT_TRUE(pex::Read(kFile.data(), kFile.size(), script, damage)) << damage.what;
    const std::string plain = pex::Listing(script);
    script.strings[3] = "G\n      3: return none";
    script.strings[4] = "y\nobject U";
    script.sourceName = "T.psc\nstrings (0)";
    const std::string forged = pex::Listing(script);
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(lines(forged), lines(plain)) << forged;
    for (const char* line :
         {"  source \"T.psc\\x0Astrings (0)\"\n", "  3: \"G\\x0A      3: return none\"\n",
          "    function \"G\\x0A      3: return none\"() returns None\n",
          "  T \"\" \"G\\x0A      3: return none\" kind 0: lines 7 8 9\n",
          "    Int \"y\\x0Aobject U\" = 7, user flags 0x00000000\n",
          "      0: iadd \"y\\x0Aobject U\" \"y\\x0Aobject U\" 1\n"}) {
        EXPECT_NE(forged.find(line), std::string::npos) << line << "in:\n" << forged;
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
        {0x1F, "array_length", 2, false},
        {0x20, "array_getelement", 3, false},
        {0x21, "array_setelement", 3, false},
        {0x22, "array_findelement", 4, false},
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
