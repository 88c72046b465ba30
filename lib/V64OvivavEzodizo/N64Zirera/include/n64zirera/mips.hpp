// MIPS (VR4300) instruction decoder: instruction ids, fields, targets, descriptor flags and text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace N64Zirera::mips {

// One id per encoding of the VR4300 instruction set, plus the pseudo-instructions the decoder can
// recognise and `invalid` for words that encode nothing.
enum class InstrId : uint16_t {
    invalid,
#define MIPS_INSTRUCTION(id, mnemonic, match, mask, operands, flags) id,
#define MIPS_PSEUDO(id, mnemonic, base, operands) id,
#include "n64zirera/mips_ids.inc"
#undef MIPS_INSTRUCTION
#undef MIPS_PSEUDO
    count
};

// Descriptor flags of an instruction id.
enum InstrFlags : uint32_t {
    BRANCH = 1u << 0,         // pc-relative conditional or unconditional branch (with a delay slot)
    JUMP = 1u << 1,           // j, jal, jr, jalr
    REGISTER_JUMP = 1u << 2,  // jr, jalr: the target is in rs
    LINK = 1u << 3,           // writes the return address
    LIKELY = 1u << 4,         // the delay slot runs only when the branch is taken
    WRITES_RD = 1u << 5,
    WRITES_RT = 1u << 6,
    LOAD = 1u << 7,
    STORE = 1u << 8,
    TRAP = 1u << 9,
    FLOAT = 1u << 10,         // a floating-point operation of coprocessor 1
};

// Which pseudo-instructions the decoder reports instead of their underlying instruction. The
// master switch covers nop, b and negu; the other three each need it too.
struct PseudoSettings {
    bool pseudo_instructions = true;  // nop (sll zero,zero,0), b (beq zero,zero / bgez zero), negu (subu rd,zero,rt)
    bool pseudo_branch_zero = true;   // beqz, bnez (beq / bne with rt zero)
    bool pseudo_move = true;          // move (or / addu / daddu with rt zero), not (nor with rt zero)
    bool pseudo_bal = true;           // bal (bgezal zero)
};

// The process-wide settings used by `decode`; set once at start-up, before any decoding.
void set_pseudo_settings(const PseudoSettings& settings);
const PseudoSettings& pseudo_settings();
// The settings translation relies on: b, nop and negu recognised; beqz, bnez, move, not, bal not.
void use_translation_settings();

// An id with its descriptor flags, as an instruction and the decoder's table keep them.
struct IdFlags {
    uint32_t flags = 0;
    InstrId id = InstrId::invalid;
};

class Instruction {
public:
    Instruction() = default;
    // Decodes `word` (host byte order) located at guest address `vram` with the process settings.
    Instruction(uint32_t word, uint32_t vram);
    Instruction(uint32_t word, uint32_t vram, const PseudoSettings& settings);

    InstrId id() const { return id_flags_.id; }
    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }
    bool is_valid() const { return id_flags_.id != InstrId::invalid; }

    uint32_t rs() const { return (word_ >> 21) & 31; }
    uint32_t rt() const { return (word_ >> 16) & 31; }
    uint32_t rd() const { return (word_ >> 11) & 31; }
    uint32_t sa() const { return (word_ >> 6) & 31; }
    uint32_t fs() const { return (word_ >> 11) & 31; }
    uint32_t ft() const { return (word_ >> 16) & 31; }
    uint32_t fd() const { return (word_ >> 6) & 31; }
    uint16_t imm16() const { return static_cast<uint16_t>(word_); }
    int32_t simm16() const { return static_cast<int16_t>(word_); }
    uint32_t instr_index() const { return word_ & 0x03FFFFFF; }

    uint32_t flags() const { return id_flags_.flags; }
    bool is_branch() const { return (flags() & BRANCH) != 0; }
    bool is_jump() const { return (flags() & JUMP) != 0; }
    bool has_delay_slot() const { return (flags() & (BRANCH | JUMP)) != 0; }
    bool writes_rd() const { return (flags() & WRITES_RD) != 0; }
    bool writes_rt() const { return (flags() & WRITES_RT) != 0; }
    bool is_likely() const { return (flags() & LIKELY) != 0; }

    // Target of a branch (vram + 4 + offset * 4) or of j / jal (the 256 MiB region of the delay slot).
    uint32_t branch_target() const { return vram_ + 4 + (static_cast<uint32_t>(simm16()) << 2); }
    uint32_t jump_target() const { return ((vram_ + 4) & 0xF0000000u) | (instr_index() << 2); }
    // The target of whichever kind this instruction is; 0 for instructions without one.
    uint32_t target() const {
        const uint32_t f = flags();
        if (f & BRANCH) return branch_target();
        if ((f & JUMP) && !(f & REGISTER_JUMP)) return jump_target();
        return 0;
    }

    std::string_view mnemonic() const;
    // Text form: mnemonic and operands ("addiu sp,sp,-24"); `target_text`, when not empty,
    // replaces the printed branch or jump target.
    std::string disassemble(std::string_view target_text = {}) const;

private:
    friend void decode_stored_words(const uint32_t* stored, size_t count, uint32_t vram, Instruction* out);
    // Sets the id and flags of the word; `setting_bits`: the settings' switches as the decoder keeps them.
    void decode(const PseudoSettings& settings, uint8_t setting_bits);
    uint32_t word_ = 0;
    uint32_t vram_ = 0;
    // The id's descriptor flags are looked up once: translation asks for them several times.
    IdFlags id_flags_;
};

// Decodes `count` words stored big-endian (as in a code image) from guest address `vram` on,
// with the process settings, into `out` (room for `count`).
void decode_stored_words(const uint32_t* stored, size_t count, uint32_t vram, Instruction* out);

std::string_view mnemonic(InstrId id);
uint32_t flags(InstrId id);
std::string_view gpr_name(uint32_t reg);
// The fixed bits of an instruction's encoding: (word & mask) == match (zero for pseudo-instructions).
uint32_t encoding_match(InstrId id);
uint32_t encoding_mask(InstrId id);

}  // namespace N64Zirera::mips
