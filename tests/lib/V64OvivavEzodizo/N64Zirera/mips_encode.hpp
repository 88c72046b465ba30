// Small MIPS encoders and a context builder for translation tests.
#pragma once

#include <cstdint>
#include <vector>

#include "n64zirera/context.hpp"

namespace N64Zirera::testing {

// Builds MIPS instruction words from register numbers and immediates, and packs such words into a
// Context that translation can work on. The named encoders pass their operands to two layout
// functions or set the bits themselves, taking operands in roughly assembler order. Branch
// encoders also need the address where the word will sit, so that address must agree with the ram
// and word index later given to make_context. The builder stores each word big-endian in the rom
// image and byte-swapped in the functions.
enum Reg : uint32_t { zero = 0, at = 1, v0 = 2, a0 = 4, a1 = 5, a2 = 6, t6 = 14, t7 = 15, sp = 29, ra = 31 };

// Fields are not masked, so each register and shift amount must be below 32. For example, addu(v0,
// a0, a1) passes rs 4, rt 5, rd 2 and yields 0x00851021.
constexpr uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask keeps a negative immediate from overwriting the upper fields: addiu(sp, sp, -24) yields
// 0x27BDFFE8.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t nop() { return 0; }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, imm); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, uint32_t(imm)); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x21, rs, rt, rd); }
constexpr uint32_t lw(uint32_t rt, int32_t imm, uint32_t rs) { return i_type(0x23, rs, rt, uint32_t(imm)); }
constexpr uint32_t sw(uint32_t rt, int32_t imm, uint32_t rs) { return i_type(0x2B, rs, rt, uint32_t(imm)); }
constexpr uint32_t jr(uint32_t rs) { return r_type(0x08, rs, 0, 0); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(0x09, rs, 0, rd); }
// The top four address bits do not fit and are lost: jal(0x80000040) yields 0x0C000010. On
// decoding they come from the delay slot's address.
constexpr uint32_t jal(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
// Branches are encoded from their own address and the target.
constexpr uint32_t branch(uint32_t op, uint32_t rs, uint32_t rt, uint32_t vram, uint32_t target) {
    // The distance counts words from the delay slot. A branch to itself gives -4, which shifts to
    // 0x3FFFFFFF and is masked to 0xFFFF. The target must lie within a signed 16-bit word offset.
    return i_type(op, rs, rt, (target - vram - 4) >> 2);
}
constexpr uint32_t beq(uint32_t rs, uint32_t rt, uint32_t vram, uint32_t target) { return branch(0x04, rs, rt, vram, target); }
constexpr uint32_t beql(uint32_t rs, uint32_t rt, uint32_t vram, uint32_t target) { return branch(0x14, rs, rt, vram, target); }
// Opcode 1 is REGIMM, where the rt field selects the operation; 0x11 means bgezal.
constexpr uint32_t bgezal(uint32_t rs, uint32_t vram, uint32_t target) { return branch(0x01, rs, 0x11, vram, target); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x40000000u | (rt << 16) | (rd << 11); }
constexpr uint32_t trunc_l_s(uint32_t fd, uint32_t fs) { return 0x46000009u | (fs << 11) | (fd << 6); }

// Gives the value a little-endian host reads from the big-endian rom bytes: 0x27BDFFE8 becomes
// 0xE8FFBD27.
inline uint32_t stored_word(uint32_t word) { return __builtin_bswap32(word); }

// One relocatable section at `ram` (rom offset 0) holding `words`, with one function per
// (start index, length) pair; `extra` words follow the code in the image (jump tables).
inline Context make_context(uint32_t ram, const std::vector<uint32_t>& words,
                            const std::vector<std::pair<size_t, size_t>>& functions,
                            const std::vector<uint32_t>& extra = {}) {
    Context context;
    Section section;
    section.ram_addr = ram;
    section.rom_addr = 0;
    section.size = static_cast<uint32_t>(4 * (words.size() + extra.size()));
    section.relocatable = true;
    section.name = "mod_section_0";
    context.sections.push_back(section);
    for (uint32_t w : words) {
        for (int s = 24; s >= 0; s -= 8) context.rom.push_back(static_cast<uint8_t>(w >> s));
    }
    for (uint32_t w : extra) {
        for (int s = 24; s >= 0; s -= 8) context.rom.push_back(static_cast<uint8_t>(w >> s));
    }
    for (auto [start, length] : functions) {
        Function function;
        function.vram = ram + 4 * static_cast<uint32_t>(start);
        function.rom = 4 * static_cast<uint32_t>(start);
        // Start and length count words, not bytes, and must stay inside `words`, since the
        // indexing is unchecked and `extra` is not reachable here.
        for (size_t i = 0; i < length; ++i) function.words.push_back(stored_word(words[start + i]));
        function.section_index = 0;
        // The index is taken before the push_back below, so it names the function about to be
        // appended.
        context.functions_by_vram[function.vram].push_back(context.functions.size());
        context.functions.push_back(std::move(function));
    }
    return context;
}

}  // namespace N64Zirera::testing
