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
    // Only jr, lw and sw matter: anything else is passed over by its flags.
    if ((instruction.flags() & (mips::REGISTER_JUMP | mips::LOAD | mips::STORE)) == 0) return false;
    switch (instruction.id()) {
    case mips::InstrId::jr:
        return instruction.rs() != 31;
    case mips::InstrId::lw:
    case mips::InstrId::sw:
        // A negative or unaligned offset: its sign bit or one of its two low bits.
        return instruction.rs() == 29 && (instruction.word() & 0x8003) != 0;
    default:
        return false;
    }
}

bool analyze_function(const Context& context, const Function& function,
                      std::span<const mips::Instruction> instructions, std::vector<JumpTable>& jump_tables,
                      const std::vector<CopiedWords>& copies = {});

}  // namespace N64Zirera
