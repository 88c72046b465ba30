// Function analysis: one walk over a function's instructions that finds its jump tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "n64zirera/context.hpp"
#include "n64zirera/mips.hpp"

namespace N64Zirera {

// What is known about one general register (all zero: nothing).
struct RegState {
    uint32_t lui_value = 0;
    int32_t addiu_value = 0;
    uint32_t addu_vram_seen = 0;
    uint8_t addend_reg_seen = 0;
    bool has_lui = false;
    bool has_addiu = false;
    bool has_addu = false;
    uint32_t table_lw_vram = 0;
    uint32_t table_addu_vram = 0;
    uint32_t table_address = 0;
    uint8_t table_addend_reg = 0;
    bool has_table_load = false;
};

struct JumpTable {
    uint32_t vram = 0;
    uint32_t addend_reg = 0;
    uint32_t rom = 0;
    uint32_t lw_vram = 0;
    uint32_t addu_vram = 0;
    uint32_t jr_vram = 0;
    uint16_t section_index = 0;  // the section holding the table
    std::vector<uint32_t> entries;
};

using RegisterStates = std::array<RegState, 32>;
// One state per 4-byte stack slot, indexed by stack offset / 4; grows as slots are written or read.
using StackStates = std::vector<RegState>;

bool analyze_instruction(const mips::Instruction& instruction, std::vector<JumpTable>& jump_tables,
                         RegisterStates& reg_states, StackStates& stack_states);
// Words of another function copied into the one analysed, at `to` (`size` bytes): a table whose
// jump lies there lists the addresses of the original words at `from`, standing for the copy's.
struct CopiedWords {
    uint32_t from = 0, to = 0, size = 0;
};

// Whether analysing `instruction` can find a jump table or refuse the function: a jr through
// another register than ra, or an lw or sw naming no valid stack slot. The analysis of a function
// without one finds nothing and refuses nothing.
inline bool analysis_needed_for(const mips::Instruction& instruction) {
    // lw and sw are all words of their primary opcodes (0x23, 0x2B: they differ in bit 29 alone),
    // told by the word with its base register (sp): a negative or unaligned offset has its sign
    // bit or one of its two low bits.
    const uint32_t word = instruction.word();
    if ((word & 0xDFE00000u) == (0x23u << 26 | 29u << 21)) return (word & 0x8003) != 0;
    return instruction.id() == mips::InstrId::jr && instruction.rs() != 31;
}

bool analyze_function(const Context& context, const Function& function,
                      std::span<const mips::Instruction> instructions, std::vector<JumpTable>& jump_tables,
                      const std::vector<CopiedWords>& copies = {});

}  // namespace N64Zirera
