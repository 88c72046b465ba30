// The pieces of x86-64 instruction encoding shared by the assembler's direct encodings and the
// generator's fixed forms: prefixes, ModRM and SIB bytes, displacements and immediates.
#pragma once

#include <cstdint>
#include <cstring>

namespace N64Zirera::jit::encoding {

// [base + index << shift + disp] of 64-bit registers (register numbers 0-15).
struct Memory {
    uint32_t base = 0, index = 0, shift = 0, size = 0;
    int32_t disp = 0;
    bool indexed = false;
};

// Each piece writes at `p` and returns past what it wrote (the caller has room for the longest
// instruction, so a byte may be written and then not kept).

// A REX prefix where the form needs one: a 64-bit operand, a register above rdi, or (with
// `byte_registers`) spl..dil.
[[gnu::always_inline]] inline uint8_t* rex(uint8_t* p, bool wide, uint32_t reg, uint32_t index, uint32_t rm,
                                           bool byte_registers = false) {
    const uint32_t bits = (wide ? 8u : 0u) | (reg >> 3) << 2 | (index >> 3) << 1 | (rm >> 3);
    *p = uint8_t(0x40 | bits);
    return p + ((bits != 0) | byte_registers);
}
// spl, bpl, sil and dil need a REX prefix to be told from ah..bh.
[[gnu::always_inline]] inline bool low_byte_register(uint32_t size, uint32_t id) { return size == 1 && id >= 4 && id < 8; }
[[gnu::always_inline]] inline uint8_t* rex_memory(uint8_t* p, bool wide, uint32_t reg, const Memory& m,
                                                  bool byte_register = false) {
    return rex(p, wide, reg, m.indexed ? m.index : 0, m.base, byte_register);
}
[[gnu::always_inline]] inline uint8_t* modrm_registers(uint8_t* p, uint32_t reg, uint32_t rm) {
    *p = uint8_t(0xC0 | (reg & 7) << 3 | (rm & 7));
    return p + 1;
}
// No displacement where the base allows it (rbp and r13 always take one), else the byte form
// where it fits; rsp and r12 as a base need a SIB byte, as does an index.
[[gnu::always_inline]] inline uint8_t* modrm_memory(uint8_t* p, uint32_t reg, const Memory& m) {
    const uint32_t base = m.base & 7;
    const bool none = m.disp == 0 && base != 5;
    const bool byte = m.disp >= -128 && m.disp <= 127;
    const uint32_t mod = none ? 0x00 : byte ? 0x40 : 0x80;
    if (m.indexed) {
        p[0] = uint8_t(mod | (reg & 7) << 3 | 4);
        p[1] = uint8_t(m.shift << 6 | (m.index & 7) << 3 | base);
        p += 2;
    } else {
        p[0] = uint8_t(mod | (reg & 7) << 3 | base);
        p[1] = 0x24;
        p += base == 4 ? 2 : 1;
    }
    if (none) return p;
    if (byte) {
        *p = uint8_t(m.disp);
        return p + 1;
    }
    std::memcpy(p, &m.disp, 4);
    return p + 4;
}
[[gnu::always_inline]] inline uint8_t* immediate32(uint8_t* p, int32_t value) {
    std::memcpy(p, &value, 4);
    return p + 4;
}
[[gnu::always_inline]] inline bool fits_byte(int32_t value) { return value >= -128 && value <= 127; }
// add, or, adc, sbb, and, sub, xor or cmp (`group`: the operation's number in the group of 8) of
// a register and an immediate, past the prefix: the byte form where the immediate fits one, the
// accumulator's own form for rax.
[[gnu::always_inline]] inline uint8_t* group_immediate(uint8_t* p, uint32_t group, uint32_t reg, int32_t imm) {
    if (fits_byte(imm)) {
        p[0] = 0x83;
        p[1] = uint8_t(0xC0 | group << 3 | (reg & 7));
        p[2] = uint8_t(imm);
        return p + 3;
    }
    if (reg == 0) {
        *p++ = uint8_t(group << 3 | 0x05);
    } else {
        p[0] = 0x81;
        p[1] = uint8_t(0xC0 | group << 3 | (reg & 7));
        p += 2;
    }
    return immediate32(p, imm);
}

}  // namespace N64Zirera::jit::encoding
