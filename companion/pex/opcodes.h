// The compiled script's opcodes, written once: each one's number in the file, its name in the
// listings and how many fixed operands follow it. The compiler, the file's writer and reader,
// the listing and the substitute game's script machine all take their opcodes from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace companion::pex {

enum class Opcode : std::uint8_t {
    Nop = 0x00,
    Iadd = 0x01,
    Fadd = 0x02,
    Isub = 0x03,
    Fsub = 0x04,
    Imul = 0x05,
    Fmul = 0x06,
    Idiv = 0x07,
    Fdiv = 0x08,
    Imod = 0x09,
    Not = 0x0A,
    Ineg = 0x0B,
    Fneg = 0x0C,
    Assign = 0x0D,
    Cast = 0x0E,
    CmpEq = 0x0F,
    CmpLt = 0x10,
    CmpLe = 0x11,
    CmpGt = 0x12,
    CmpGe = 0x13,
    Jmp = 0x14,
    Jmpt = 0x15,
    Jmpf = 0x16,
    CallMethod = 0x17,
    CallParent = 0x18,
    CallStatic = 0x19,
    Return = 0x1A,
    Strcat = 0x1B,
    PropGet = 0x1C,
    PropSet = 0x1D,
    ArrayCreate = 0x1E,
    ArrayLength = 0x1F,
    ArrayGetElement = 0x20,
    ArraySetElement = 0x21,
    ArrayFindElement = 0x22,
    ArrayRFindElement = 0x23,
};

// What follows an opcode besides its fixed operands.
enum class OperandShape : std::uint8_t {
    Plain, // nothing: the fixed operands are all
    Jump,  // nothing, and the last fixed operand is an offset from the jump itself
    Call,  // an integer argument count, then that many arguments (the variable-argument calls)
};

struct OpcodeFacts {
    Opcode opcode;
    const char* name; // as the listings show it
    std::uint8_t operands;
    OperandShape shape;
};

// Indexed by the opcode's number; no opcode above the last row exists for this game.
inline constexpr OpcodeFacts kOpcodes[] = {
    {Opcode::Nop, "nop", 0, OperandShape::Plain},
    {Opcode::Iadd, "iadd", 3, OperandShape::Plain},
    {Opcode::Fadd, "fadd", 3, OperandShape::Plain},
    {Opcode::Isub, "isub", 3, OperandShape::Plain},
    {Opcode::Fsub, "fsub", 3, OperandShape::Plain},
    {Opcode::Imul, "imul", 3, OperandShape::Plain},
    {Opcode::Fmul, "fmul", 3, OperandShape::Plain},
    {Opcode::Idiv, "idiv", 3, OperandShape::Plain},
    {Opcode::Fdiv, "fdiv", 3, OperandShape::Plain},
    {Opcode::Imod, "imod", 3, OperandShape::Plain},
    {Opcode::Not, "not", 2, OperandShape::Plain},
    {Opcode::Ineg, "ineg", 2, OperandShape::Plain},
    {Opcode::Fneg, "fneg", 2, OperandShape::Plain},
    {Opcode::Assign, "assign", 2, OperandShape::Plain},
    {Opcode::Cast, "cast", 2, OperandShape::Plain},
    {Opcode::CmpEq, "cmp_eq", 3, OperandShape::Plain},
    {Opcode::CmpLt, "cmp_lt", 3, OperandShape::Plain},
    {Opcode::CmpLe, "cmp_le", 3, OperandShape::Plain},
    {Opcode::CmpGt, "cmp_gt", 3, OperandShape::Plain},
    {Opcode::CmpGe, "cmp_ge", 3, OperandShape::Plain},
    {Opcode::Jmp, "jmp", 1, OperandShape::Jump},
    {Opcode::Jmpt, "jmpt", 2, OperandShape::Jump},
    {Opcode::Jmpf, "jmpf", 2, OperandShape::Jump},
    {Opcode::CallMethod, "callmethod", 3, OperandShape::Call}, // function, object, result
    {Opcode::CallParent, "callparent", 2, OperandShape::Call}, // function, result
    {Opcode::CallStatic, "callstatic", 3, OperandShape::Call}, // class, function, result
    {Opcode::Return, "return", 1, OperandShape::Plain},
    {Opcode::Strcat, "strcat", 3, OperandShape::Plain},
    {Opcode::PropGet, "propget", 3, OperandShape::Plain},
    {Opcode::PropSet, "propset", 3, OperandShape::Plain},
    {Opcode::ArrayCreate, "array_create", 2, OperandShape::Plain},
    {Opcode::ArrayLength, "array_length", 2, OperandShape::Plain},
    {Opcode::ArrayGetElement, "array_getelement", 3, OperandShape::Plain},
    {Opcode::ArraySetElement, "array_setelement", 3, OperandShape::Plain},
    {Opcode::ArrayFindElement, "array_findelement", 4, OperandShape::Plain},
    {Opcode::ArrayRFindElement, "array_rfindelement", 4, OperandShape::Plain},
};
inline constexpr std::size_t kOpcodeCount = sizeof kOpcodes / sizeof kOpcodes[0];

constexpr bool EachRowAtItsNumber() {
    for (std::size_t i = 0; i < kOpcodeCount; ++i) {
        if (static_cast<std::size_t>(kOpcodes[i].opcode) != i) {
            return false;
        }
    }
    return true;
}
static_assert(EachRowAtItsNumber(), "a row of the opcode table is not at its number");

constexpr std::uint8_t Byte(Opcode opcode) {
    return static_cast<std::uint8_t>(opcode);
}

// The facts of the opcode a file's byte names; null for a byte that is no opcode.
constexpr const OpcodeFacts* FactsOf(std::uint8_t byte) {
    return byte < kOpcodeCount ? &kOpcodes[byte] : nullptr;
}
constexpr const OpcodeFacts& FactsOf(Opcode opcode) {
    return kOpcodes[Byte(opcode)];
}

} // namespace companion::pex
