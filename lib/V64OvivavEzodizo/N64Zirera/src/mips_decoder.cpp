// MIPS decoder: table lookup of an encoding's id, pseudo-instruction naming and the text form.
#include "n64zirera/mips.hpp"

#include <array>
#include <cstdio>
#include <cstring>

namespace N64Zirera::mips {
namespace {

struct Descriptor {
    std::string_view mnemonic;
    uint32_t match;
    uint32_t mask;
    std::string_view operands;
    uint32_t flags;
    InstrId base;  // for pseudo-instructions: the instruction they name
};

constexpr std::array<Descriptor, static_cast<size_t>(InstrId::count)> kDescriptors = {{
    {"invalid", 0, 0, "", 0, InstrId::invalid},
#define MIPS_INSTRUCTION(id, mnemonic, match, mask, operands, flags) \
    {mnemonic, match, mask, operands, flags, InstrId::invalid},
#define MIPS_PSEUDO(id, mnemonic, base, operands) {mnemonic, 0, 0, operands, 0, InstrId::base},
#include "n64zirera/mips_ids.inc"
#undef MIPS_INSTRUCTION
#undef MIPS_PSEUDO
}};

constexpr const Descriptor& descriptor(InstrId id) { return kDescriptors[static_cast<size_t>(id)]; }

// Encodings are grouped by the fields that select them: primary opcode, then the function
// field of SPECIAL, the rt field of REGIMM, the rs field of the coprocessors and the function
// field of coprocessor operations.
constexpr size_t kKeyCount = 576;

// How a word's key is read: `base` plus the field at `shift` of `mask` bits. A primary opcode
// has one reading; coprocessors 0 and 1 have one for each value of the rs field. The readings
// are kept by the word's top 11 bits (primary opcode and rs), so that a word's is read without
// telling the coprocessors apart first.
struct KeyField {
    uint16_t base = 0;
    uint8_t shift = 0, mask = 0;
};
struct KeyFields {
    KeyField by_opcode_rs[64 * 32]{};
    constexpr KeyFields() {
        KeyField by_slot[64 + 2 * 32]{};  // by primary opcode, then coprocessors 0 and 1 by rs
        for (uint16_t op = 0; op < 64; ++op) by_slot[op] = {op, 0, 0};
        by_slot[0x00] = {64, 0, 63};    // SPECIAL: funct
        by_slot[0x01] = {128, 16, 31};  // REGIMM: rt
        for (uint16_t rs = 0; rs < 32; ++rs) {
            KeyField& cop0 = by_slot[64 + rs];
            KeyField& cop1 = by_slot[96 + rs];
            cop0 = rs == 8 ? KeyField{224, 16, 31} : rs < 16 ? KeyField{uint16_t(160 + rs), 0, 0} : KeyField{192, 0, 63};
            switch (rs) {
            case 16: cop1 = {256, 0, 63}; break;
            case 17: cop1 = {320, 0, 63}; break;
            case 20: cop1 = {384, 0, 63}; break;
            case 21: cop1 = {448, 0, 63}; break;
            case 8: cop1 = {544, 16, 31}; break;
            default: cop1 = {uint16_t(512 + rs), 0, 0}; break;
            }
        }
        for (uint32_t top = 0; top < 64 * 32; ++top) {
            const uint32_t op = top >> 5;
            by_opcode_rs[top] = by_slot[(op & 0x3E) == 0x10 ? 64 + ((op & 1) << 5) + (top & 31) : op];
        }
    }
};
constexpr KeyFields kKeyFields;

[[gnu::always_inline]] constexpr size_t selector_key(uint32_t word) {
    const KeyField field = kKeyFields.by_opcode_rs[word >> 21];
    return field.base + ((word >> field.shift) & field.mask);
}

// The settings a pseudo-instruction name needs, as bits. kPseudoNever is set by no settings:
// an encoding no pseudo-instruction names needs it.
enum PseudoSetting : uint8_t { kPseudoAny = 1, kPseudoBranchZero = 2, kPseudoMove = 4, kPseudoBal = 8, kPseudoNever = 0x80 };

// For each key, the one encoding it selects with what decoding checks and answers: its fixed
// bits, and its id with its descriptor flags. Built by the compiler, which refuses two encodings
// sharing a key. A key without an encoding matches no word: its mask keeps no bit, and its match
// wants one. Kept by kind, so that a key indexes each array as it is.
struct SelectorTable {
    struct Bits {
        uint32_t mask = 0, match = 1;
    };
    std::array<Bits, kKeyCount> bits{};
    std::array<IdFlags, kKeyCount> id_flags{};
    // The settings under which some of its encodings are named by a pseudo-instruction: it is
    // when the settings' bits hold all of these.
    std::array<uint8_t, kKeyCount> pseudo_settings{};
    constexpr SelectorTable() {
        pseudo_settings.fill(kPseudoNever);
        for (size_t i = 1; i < kDescriptors.size(); ++i) {
            const Descriptor& d = kDescriptors[i];
            if (d.base != InstrId::invalid) continue;
            const size_t key = selector_key(d.match);
            if (id_flags[key].id != InstrId::invalid) throw "two encodings share a selector key";
            const InstrId id = static_cast<InstrId>(i);
            uint8_t pseudo = kPseudoNever;
            if (id == InstrId::sll || id == InstrId::beq || id == InstrId::subu || id == InstrId::bgez) pseudo = kPseudoAny;
            if (id == InstrId::bne) pseudo = kPseudoAny | kPseudoBranchZero;
            if (id == InstrId::or_ || id == InstrId::addu || id == InstrId::daddu || id == InstrId::nor)
                pseudo = kPseudoAny | kPseudoMove;
            if (id == InstrId::bgezal) pseudo = kPseudoAny | kPseudoBal;
            bits[key] = {d.mask, d.match};
            id_flags[key] = {d.flags, id};
            pseudo_settings[key] = pseudo;
        }
    }
};

constexpr SelectorTable kSelectorTable;

PseudoSettings g_settings;

uint8_t pseudo_setting_bits(const PseudoSettings& settings) {
    return uint8_t((settings.pseudo_instructions ? kPseudoAny : 0) | (settings.pseudo_branch_zero ? kPseudoBranchZero : 0) |
                   (settings.pseudo_move ? kPseudoMove : 0) | (settings.pseudo_bal ? kPseudoBal : 0));
}

// The pseudo-instruction the settings name `word` (an encoding of `id`) by, or `id`.
[[gnu::always_inline]] inline InstrId pseudo_of(InstrId id, uint32_t word, const PseudoSettings& settings) {
    // sll, of which nop is one, is the most frequent by far.
    if (id == InstrId::sll) return word == 0 ? InstrId::nop : id;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    switch (id) {
    case InstrId::beq:
        if (rs == 0 && rt == 0) return InstrId::b;
        if (rt == 0 && settings.pseudo_branch_zero) return InstrId::beqz;
        return id;
    case InstrId::bne:
        return rt == 0 && settings.pseudo_branch_zero ? InstrId::bnez : id;
    case InstrId::subu:
        return rs == 0 ? InstrId::negu : id;
    case InstrId::or_:
    case InstrId::addu:
    case InstrId::daddu:
        return rt == 0 && settings.pseudo_move ? InstrId::move : id;
    case InstrId::nor:
        return rt == 0 && settings.pseudo_move ? InstrId::not_ : id;
    case InstrId::bgez:
        return rs == 0 ? InstrId::b : id;
    case InstrId::bgezal:
        return rs == 0 && settings.pseudo_bal ? InstrId::bal : id;
    default:
        return id;
    }
}

void append_hex(std::string& out, uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "0x%x", value);
    out += buffer;
}

void append_decimal(std::string& out, int32_t value) { out += std::to_string(value); }

constexpr std::array<std::string_view, 32> kGprNames = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

}  // namespace

void set_pseudo_settings(const PseudoSettings& settings) { g_settings = settings; }
const PseudoSettings& pseudo_settings() { return g_settings; }
void use_translation_settings() {
    g_settings = PseudoSettings{.pseudo_instructions = true,
                                .pseudo_branch_zero = false,
                                .pseudo_move = false,
                                .pseudo_bal = false};
}

std::string_view mnemonic(InstrId id) { return descriptor(id).mnemonic; }

uint32_t flags(InstrId id) {
    const Descriptor& d = descriptor(id);
    return d.base == InstrId::invalid ? d.flags : descriptor(d.base).flags;
}

std::string_view gpr_name(uint32_t reg) { return kGprNames[reg & 31]; }

Instruction::Instruction(uint32_t word, uint32_t vram) : Instruction(word, vram, g_settings) {}

[[gnu::always_inline]] inline void Instruction::decode(const PseudoSettings& settings, uint8_t setting_bits) {
    const size_t key = selector_key(word_);
    if ((word_ & kSelectorTable.bits[key].mask) != kSelectorTable.bits[key].match) [[unlikely]] {
        id_flags_ = IdFlags{};  // invalid, no flags
        return;
    }
    // A pseudo-instruction has the flags of the instruction it names. (The id and flags are
    // moved as one whole, their padding too.)
    std::memcpy(&id_flags_, &kSelectorTable.id_flags[key], sizeof(IdFlags));
    if ((kSelectorTable.pseudo_settings[key] & ~setting_bits) == 0)
        id_flags_.id = pseudo_of(id_flags_.id, word_, settings);
}

Instruction::Instruction(uint32_t word, uint32_t vram, const PseudoSettings& settings) : word_(word), vram_(vram) {
    decode(settings, pseudo_setting_bits(settings));
}

void decode_stored_words(const uint32_t* stored, size_t count, uint32_t vram, Instruction* out) {
    const PseudoSettings settings = g_settings;
    const uint8_t setting_bits = pseudo_setting_bits(settings);
    for (size_t i = 0; i < count; ++i, vram += 4) {
        uint8_t bytes[4];
        std::memcpy(bytes, &stored[i], 4);
        const uint32_t word = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
        Instruction& instruction = out[i];
        instruction.word_ = word;
        instruction.vram_ = vram;
        instruction.decode(settings, setting_bits);
    }
}

uint32_t encoding_match(InstrId id) { return descriptor(id).match; }
uint32_t encoding_mask(InstrId id) { return descriptor(id).mask; }

std::string_view Instruction::mnemonic() const { return mips::mnemonic(id()); }

std::string Instruction::disassemble(std::string_view target_text) const {
    std::string out(mnemonic());
    if (id() == InstrId::invalid) {
        out += ' ';
        append_hex(out, word_);
        return out;
    }
    bool first = true;
    std::string operand;
    auto emit = [&]() {
        if (operand.empty()) return;
        out += first ? ' ' : ',';
        out += operand;
        first = false;
        operand.clear();
    };
    for (char c : descriptor(id()).operands) {
        switch (c) {
        case ',': emit(); continue;
        case 'd': operand += gpr_name(rd()); break;
        case 's': operand += gpr_name(rs()); break;
        case 't': operand += gpr_name(rt()); break;
        case 'D': operand += "$f" + std::to_string(fd()); break;
        case 'S': operand += "$f" + std::to_string(fs()); break;
        case 'T': operand += "$f" + std::to_string(ft()); break;
        case '<': append_hex(operand, sa()); break;
        case 'i': append_decimal(operand, simm16()); break;
        case 'u': append_hex(operand, imm16()); break;
        case 'o':
            append_decimal(operand, simm16());
            operand += '(';
            operand += gpr_name(rs());
            operand += ')';
            break;
        case 'p':
        case 'a':
            if (!target_text.empty()) operand += target_text;
            else append_hex(operand, c == 'p' ? branch_target() : jump_target());
            break;
        case 'E':
        case 'G': operand += "$" + std::to_string(rd()); break;
        case 'Q': operand += "$" + std::to_string(rt()); break;
        case 'k': append_hex(operand, rt()); break;
        case 'B': {
            const uint32_t code1 = (word_ >> 16) & 0x3FF;
            const uint32_t code2 = (word_ >> 6) & 0x3FF;
            if (code1 == 0 && code2 == 0) break;
            append_hex(operand, code1);
            if (code2 != 0) {
                operand += ',';
                append_hex(operand, code2);
            }
            break;
        }
        case 'Y': {
            const uint32_t code = (word_ >> 6) & 0xFFFFF;
            if (code != 0) append_hex(operand, code);
            break;
        }
        case 'R': {
            const uint32_t code = (word_ >> 6) & 0x3FF;
            if (code != 0) append_hex(operand, code);
            break;
        }
        case 'Z':
            if (rd() != 31) {
                operand += gpr_name(rd());
                emit();
            }
            operand += gpr_name(rs());
            break;
        default: break;
        }
    }
    emit();
    return out;
}

}  // namespace N64Zirera::mips
