// The live generator's data operations: arithmetic, memory access, floating point, multiply/divide.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "live_internal.hpp"

namespace N64Zirera {

using namespace live_detail;
using Kind = LiveGenerator::Location::Kind;

namespace {

// Sets of operands, one bit each (every operand numbers below 32).
constexpr uint32_t operand_bit(Operand operand) { return 1u << static_cast<unsigned>(operand); }
static_assert(static_cast<unsigned>(Operand::Zero) < 32);
constexpr uint32_t kWordViews = operand_bit(Operand::FdWord) | operand_bit(Operand::FsWord) | operand_bit(Operand::FtWord);

bool is_word_view(Operand operand) { return (operand_bit(operand) & kWordViews) != 0; }
bool is_gpr(Operand operand) { return operand <= Operand::Rt; }

// The GPR field an operand names (rt for any operand past it), read by its place among the
// three consecutive fields rather than by branches: which of them an instruction names is no
// pattern a predictor learns.
static_assert(offsetof(InstructionContext, rs) == offsetof(InstructionContext, rd) + 4 &&
              offsetof(InstructionContext, rt) == offsetof(InstructionContext, rd) + 8);
uint32_t gpr_number(Operand operand, const InstructionContext& ctx) {
    const uint32_t field = std::min(static_cast<uint32_t>(operand), 2u);
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(&ctx) + offsetof(InstructionContext, rd) + field * 4, sizeof n);
    return n;
}

// Host support of the rounding conversions; each takes its input in the first float register.
int32_t convert_w_s(float v) { return static_cast<int32_t>(std::lrintf(v)); }
int32_t convert_w_d(double v) { return static_cast<int32_t>(std::lrint(v)); }
int64_t convert_l_s(float v) { return std::llrintf(v); }
int64_t convert_l_d(double v) { return std::llrint(v); }
int32_t round_w_s(float v) { return static_cast<int32_t>(std::lroundf(v)); }
int32_t round_w_d(double v) { return static_cast<int32_t>(std::lround(v)); }
int64_t round_l_s(float v) { return std::llroundf(v); }
int64_t round_l_d(double v) { return std::llround(v); }
int32_t ceil_w_s(float v) { return static_cast<int32_t>(std::ceil(v)); }
int32_t ceil_w_d(double v) { return static_cast<int32_t>(std::ceil(v)); }
int64_t ceil_l_s(float v) { return static_cast<int64_t>(std::ceil(v)); }
int64_t ceil_l_d(double v) { return static_cast<int64_t>(std::ceil(v)); }
int32_t floor_w_s(float v) { return static_cast<int32_t>(std::floor(v)); }
int32_t floor_w_d(double v) { return static_cast<int32_t>(std::floor(v)); }
int64_t floor_l_s(float v) { return static_cast<int64_t>(std::floor(v)); }
int64_t floor_l_d(double v) { return static_cast<int64_t>(std::floor(v)); }

// Sets of operation types, one bit each.
constexpr uint64_t type_bit(BinaryOpType type) { return uint64_t{1} << static_cast<unsigned>(type); }
constexpr uint64_t type_bit(UnaryOpType type) { return uint64_t{1} << static_cast<unsigned>(type); }
static_assert(static_cast<unsigned>(BinaryOpType::False) < 64 && static_cast<unsigned>(UnaryOpType::FloorLFromD) < 64);

// How a binary operation may take its inputs.
constexpr uint64_t kFirstInputForms = type_bit(UnaryOpType::Operand) | type_bit(UnaryOpType::ToU32) |
                                      type_bit(UnaryOpType::ToS64) | type_bit(UnaryOpType::ToU64);
constexpr uint64_t kSecondInputForms = type_bit(UnaryOpType::Operand) | type_bit(UnaryOpType::ToS64) |
                                       type_bit(UnaryOpType::ToU64) | type_bit(UnaryOpType::Mask5) |
                                       type_bit(UnaryOpType::Mask6);
// The operations done on the low words of inputs known to be sign-extended words.
constexpr uint64_t kWordFormTypes =
    type_bit(BinaryOpType::And64) | type_bit(BinaryOpType::Or64) | type_bit(BinaryOpType::Xor64) |
    type_bit(BinaryOpType::Nor64) | type_bit(BinaryOpType::Sra32) | type_bit(BinaryOpType::Equal) |
    type_bit(BinaryOpType::NotEqual) | type_bit(BinaryOpType::Less) | type_bit(BinaryOpType::LessEq) |
    type_bit(BinaryOpType::Greater) | type_bit(BinaryOpType::GreaterEq);
// The operations that read only the low words of their inputs whatever they hold: word sums,
// differences and shifts, and whole loads (through their addresses).
constexpr uint64_t kLowWordTypes =
    type_bit(BinaryOpType::Add32) | type_bit(BinaryOpType::Sub32) | type_bit(BinaryOpType::Sll32) |
    type_bit(BinaryOpType::Srl32) | type_bit(BinaryOpType::LD) | type_bit(BinaryOpType::LW) |
    type_bit(BinaryOpType::LWU) | type_bit(BinaryOpType::LH) | type_bit(BinaryOpType::LHU) |
    type_bit(BinaryOpType::LB) | type_bit(BinaryOpType::LBU);

// Both tests made, and joined without a branch between them.
bool is_zero(const LiveGenerator::Location& loc) { return (loc.kind == Kind::Constant) & (loc.value == 0); }
// A constant usable as a sign-extended 32-bit immediate.
bool is_imm32(const LiveGenerator::Location& loc) {
    return (loc.kind == Kind::Constant) & (loc.value == static_cast<int32_t>(loc.value));
}

struct SupportCall {
    const void* function;
    bool double_input;
};

bool support_call(UnaryOpType type, SupportCall& out) {
    switch (type) {
        case UnaryOpType::ConvertWFromS: out = {reinterpret_cast<const void*>(&convert_w_s), false}; return true;
        case UnaryOpType::ConvertWFromD: out = {reinterpret_cast<const void*>(&convert_w_d), true}; return true;
        case UnaryOpType::ConvertLFromS: out = {reinterpret_cast<const void*>(&convert_l_s), false}; return true;
        case UnaryOpType::ConvertLFromD: out = {reinterpret_cast<const void*>(&convert_l_d), true}; return true;
        case UnaryOpType::RoundWFromS: out = {reinterpret_cast<const void*>(&round_w_s), false}; return true;
        case UnaryOpType::RoundWFromD: out = {reinterpret_cast<const void*>(&round_w_d), true}; return true;
        case UnaryOpType::RoundLFromS: out = {reinterpret_cast<const void*>(&round_l_s), false}; return true;
        case UnaryOpType::RoundLFromD: out = {reinterpret_cast<const void*>(&round_l_d), true}; return true;
        case UnaryOpType::CeilWFromS: out = {reinterpret_cast<const void*>(&ceil_w_s), false}; return true;
        case UnaryOpType::CeilWFromD: out = {reinterpret_cast<const void*>(&ceil_w_d), true}; return true;
        case UnaryOpType::CeilLFromS: out = {reinterpret_cast<const void*>(&ceil_l_s), false}; return true;
        case UnaryOpType::CeilLFromD: out = {reinterpret_cast<const void*>(&ceil_l_d), true}; return true;
        case UnaryOpType::FloorWFromS: out = {reinterpret_cast<const void*>(&floor_w_s), false}; return true;
        case UnaryOpType::FloorWFromD: out = {reinterpret_cast<const void*>(&floor_w_d), true}; return true;
        case UnaryOpType::FloorLFromS: out = {reinterpret_cast<const void*>(&floor_l_s), false}; return true;
        case UnaryOpType::FloorLFromD: out = {reinterpret_cast<const void*>(&floor_l_d), true}; return true;
        default: return false;
    }
}

}  // namespace

bool LiveGenerator::resolve(Operand operand, const InstructionContext& ctx, Location& out) const {
    out = Location{};
    return resolve_here(operand, ctx, out);
}

inline bool LiveGenerator::resolve_here(Operand operand, const InstructionContext& ctx, Location& out) const {
    auto gpr = [&](uint32_t n) {
        // 0: the constant 0; 32 and up: none.
        if (n - 1 >= 31) return n == 0;
        if (cached_mask >> n & 1) {
            out.kind = Kind::Register;
            out.reg = cache_regs[n];
            out.gpr = static_cast<int>(n);
            return true;
        }
        out.kind = Kind::Slot;
        out.disp = static_cast<int32_t>(n) * 8;
        return true;
    };
    auto fpr = [&](uint32_t n) {
        out.kind = Kind::Slot;
        out.disp = kFprOffset + static_cast<int32_t>(n) * 8;
        return n < 32;
    };
    auto word = [&](uint32_t n) {
        if (n >= 32) return false;
        out.size = 4;
        if (n % 2 == 0) {
            out.kind = Kind::Slot;
            out.disp = kFprOffset + static_cast<int32_t>(n) * 8;
        } else {
            out.kind = Kind::OddWord;
            out.disp = static_cast<int32_t>(n - 1) * 8;
        }
        return true;
    };
    // GPRs, most operands, without the jump through the table below.
    if (operand <= Operand::Rt) return gpr(gpr_number(operand, ctx));
    // Immediates and shift amounts, the next most frequent, also without it.
    if (operand >= Operand::ImmU16 && operand <= Operand::Sa32) {
        const uint32_t k = static_cast<uint32_t>(operand) - static_cast<uint32_t>(Operand::ImmU16);
        int64_t v = k == 0 ? int64_t{ctx.imm16} : int64_t{static_cast<int16_t>(ctx.imm16)};
        if (k >= 2) v = static_cast<uint32_t>(ctx.sa + (k == 3 ? 32u : 0u));
        out.value = v;
        return true;
    }
    switch (operand) {
        case Operand::Rd: return gpr(ctx.rd);
        case Operand::Rs: return gpr(ctx.rs);
        case Operand::Rt: return gpr(ctx.rt);
        case Operand::Fd: case Operand::FdDouble: case Operand::FdDoubleword: return fpr(ctx.fd);
        case Operand::Fs: case Operand::FsDouble: case Operand::FsDoubleword: return fpr(ctx.fs);
        case Operand::Ft: case Operand::FtDouble: case Operand::FtDoubleword: return fpr(ctx.ft);
        case Operand::FdWord: return word(ctx.fd);
        case Operand::FsWord: return word(ctx.fs);
        case Operand::FtWord: return word(ctx.ft);
        case Operand::ImmU16: out.value = ctx.imm16; return true;
        case Operand::ImmS16: out.value = static_cast<int16_t>(ctx.imm16); return true;
        case Operand::Sa: out.value = ctx.sa; return true;
        case Operand::Sa32: out.value = ctx.sa + 32; return true;
        case Operand::Zero: return true;
        case Operand::Cop1cs:
            // Below the callees' home space, inside the body's frame.
            out.kind = Kind::Frame;
            out.disp = static_cast<int32_t>(compiler->abi().frame) - kFlagBelowFrame;
            return true;
        case Operand::Hi: case Operand::Lo: {
            const bool hi = operand == Operand::Hi;
            if (now.hilo_in_frame) {
                out.kind = Kind::Frame;
                out.disp = static_cast<int32_t>(compiler->abi().frame) - (hi ? kHiBelowFrame : kLoBelowFrame);
                out.gpr = hi ? kHiInFrame : kLoInFrame;
                return true;
            }
            out.kind = Kind::Register;
            out.reg = hi ? kHi : kLo;
            return true;
        }
        default: return false;  // the high word views
    }
}

x86::Mem LiveGenerator::memory_of(const Location& loc) {
    fpr_record_read(loc);
    if (loc.kind == Kind::OddWord) {
        if (now.wide_pool) fail(kScratchTaken);
        compiler->as().mov(kOddBase, x86::qword_ptr(kCtx, kOddPointerOffset));
        return x86::ptr(kOddBase, loc.disp, loc.size);
    }
    if (loc.kind == Kind::Frame) return x86::ptr(x86::rsp, loc.disp, loc.size);
    return x86::ptr(kCtx, loc.disp, loc.size);
}

void LiveGenerator::load_gpr(const x86::Gp& dst, const Location& loc) {
    auto& a = compiler->as();
    switch (loc.kind) {
        case Kind::Constant:
            if (loc.value == 0) jit::FixedForms(*compiler).clear(dst);
            else if (dst.isGpq()) jit::FixedForms(*compiler).move_immediate(dst, loc.value);
            else a.mov(dst, loc.value);
            break;
        case Kind::Register:
            if (dst.isGpq() && loc.reg.isGpq()) jit::FixedForms(*compiler).move(dst, loc.reg);
            else a.mov(dst, loc.reg);
            break;
        default: {
            fpr_record_read(loc);
            // A load from the record changes only `dst`: the stores just made stay noted.
            const bool continues = loc.kind == Kind::Slot && slot_stores_continue();
            if (const SlotStores::Entry* stored = continues && dst.isGpq() ? slot_store_of(loc) : nullptr) {
                // Moves only, as the load they replace: a comparison's flags may still be waited on.
                if (stored->constant) {
                    jit::FixedForms(*compiler).move_immediate(dst, stored->value);
                } else if (loc.size == 8) {
                    if (!same(dst, stored->src)) jit::FixedForms(*compiler).move(dst, stored->src);
                } else {
                    jit::FixedForms(*compiler).sign_extend_word(dst, stored->src);
                }
            } else if (loc.kind == Kind::Slot && dst.isGpq()) {
                jit::FixedForms f(*compiler);
                loc.size == 8 ? f.load(dst, kCtx, loc.disp) : f.load_signed_word(dst, kCtx, loc.disp);
            } else if (loc.size == 8) {
                a.mov(dst, memory_of(loc));
            } else {
                a.movsxd(dst, memory_of(loc));
            }
            if (continues) slot_stores_changed(dst);
        }
    }
}

void LiveGenerator::store_gpr(const Location& loc, const x86::Gp& src) {
    auto& a = compiler->as();
    if (loc.kind == Kind::Register) {
        if (!same(loc.reg, src.r64())) jit::FixedForms(*compiler).move(loc.reg.r64(), src.r64());
        written(loc);
    } else if (loc.kind == Kind::Constant) {
        fail();
    } else if (loc.size == 8) {
        fpr_slot_written(loc);
        if (loc.kind == Kind::Slot) {
            const bool continues = slot_stores_continue();
            const x86::Gp whole = src.r64();
            jit::FixedForms(*compiler).store(kCtx, loc.disp, whole);
            slot_stored(loc, continues, &whole, 0);
        } else if (loc.kind == Kind::Frame) {
            jit::FixedForms(*compiler).store(x86::rsp, loc.disp, src.r64());
        } else {
            a.mov(memory_of(loc), src.r64());
        }
    } else {
        fpr_slot_written(loc);
        const bool continues = slot_stores_continue();
        if (loc.kind == Kind::Slot) {
            jit::FixedForms(*compiler).store_low(kCtx, loc.disp, src);
            slot_stored(loc, continues, nullptr, 0);
        } else {
            a.mov(memory_of(loc), src.r32());
        }
    }
}

// A constant that fits a sign-extended immediate, stored straight into a memory location;
// false for anything else.
bool LiveGenerator::store_constant(const Location& loc, int64_t value) {
    if (loc.kind == Kind::Register || loc.kind == Kind::Constant || value != static_cast<int32_t>(value)) return false;
    fpr_slot_written(loc);
    const bool continues = slot_stores_continue();
    const int32_t imm = static_cast<int32_t>(value);
    if (loc.kind == Kind::OddWord) {
        compiler->as().mov(memory_of(loc), asmjit::Imm(imm));
    } else {
        // The record's slots and the frame's, as memory_of addresses them.
        const x86::Gp& base = loc.kind == Kind::Frame ? x86::rsp : kCtx;
        jit::FixedForms f(*compiler);
        loc.size == 8 ? f.store_immediate(base, loc.disp, imm) : f.store_word_immediate(base, loc.disp, imm);
    }
    if (loc.kind == Kind::Slot) slot_stored(loc, continues, nullptr, imm);
    return true;
}

void LiveGenerator::slot_stores_changed(const x86::Gp& reg) {
    SlotStores& s = slot_stores;
    int kept = 0;
    for (int k = 0; k < s.count; ++k)
        if (s.entries[k].constant || s.entries[k].src.id() != reg.id()) s.entries[kept++] = s.entries[k];
    s.count = kept;
    s.end = compiler->as().offset();
    s.binds = compiler->binds();
}

// A whole GPR slot is noted with `src`, the register stored, or with `value`, the constant
// (`src` null); a narrower store or one into an FPR slot only forgets what it overwrites.
void LiveGenerator::slot_stored(const Location& loc, bool continues, const x86::Gp* src, int32_t value) {
    SlotStores& s = slot_stores;
    if (!continues) s.count = 0;
    int kept = 0;
    for (int k = 0; k < s.count; ++k) {
        const SlotStores::Entry& e = s.entries[k];
        if (loc.disp + int32_t(loc.size) <= e.disp || loc.disp >= e.disp + 8) s.entries[kept++] = e;
    }
    s.count = kept;
    if (loc.size == 8 && loc.disp < kFprOffset) {
        if (s.count == SlotStores::kEntries) {
            std::copy(s.entries + 1, s.entries + s.count, s.entries);
            --s.count;
        }
        s.entries[s.count++] = {loc.disp, src == nullptr, src ? *src : x86::Gp(), value};
    }
    s.end = compiler->as().offset();
    s.binds = compiler->binds();
}

const LiveGenerator::SlotStores::Entry* LiveGenerator::slot_store_of(const Location& loc) const {
    if (loc.kind != Kind::Slot || (loc.size != 8 && loc.size != 4) || !slot_stores_continue()) return nullptr;
    for (int k = slot_stores.count; k-- > 0;)
        if (slot_stores.entries[k].disp == loc.disp) return &slot_stores.entries[k];
    return nullptr;
}

// dst = the relocated address (a section's load address, sign-extended, plus the target
// offset), or the sign extension of its low half.
bool LiveGenerator::relocated_address(const InstructionContext& ctx, const x86::Gp& dst, SectionAddressSite::Part part,
                                      bool word) {
    // r11 holds a guest register in a function with the wide pool, which the plan gives none
    // with relocated addresses.
    if (now.wide_pool) return false;
    return section_address(dst, !ctx.reloc_tag_as_reference, ctx.reloc_section_index, ctx.reloc_target_section_offset, part,
                           word);
}

bool LiveGenerator::section_address(const x86::Gp& dst, bool local, size_t section_index, uint32_t offset,
                                    SectionAddressSite::Part part, bool word) {
    // Imports and events have no load address.
    if (section_index >= SectionSpecialStart || offset > 0x7FFFFFFF) return false;
    if (local && inputs.patch_local_section_addresses) {
        placed_section_address(dst, uint16_t(section_index), offset, part, word);
        return true;
    }
    const uint32_t* table = local ? inputs.local_section_addresses : inputs.reference_section_addresses;
    if (!table) return false;
    {
        jit::FixedForms f(*compiler);
        f.move_immediate(dst, static_cast<int64_t>(reinterpret_cast<uintptr_t>(table + section_index)));
        f.load_signed_word(dst, dst, 0);
        if (offset) f.add(dst, static_cast<int32_t>(offset));
    }
    if (part == SectionAddressSite::Part::Low) compiler->as().movsx(dst, dst.r16());
    return true;
}

// The guest address base + offset. dst = its offset from rdram: the low 32 bits of the sum
// 0x80000000 apart, zero-extended, so every access stays inside the 4 GiB guest reservation and
// wraps at 32 bits as the guest's addresses do. A base known to hold a sign-extended word (a
// register of the guest, where `direct` allows) is used as it stands, with the displacement: for
// every address inside the guest's memory that is the same place, and for a base within 32 KiB
// of 0x80000000 whose sum crosses it, a place in the reservation's guard regions, just outside
// the 4 GiB. A value that may be anything else (a doubleword, or a relocated address) never is.
LiveGenerator::GuestAddress LiveGenerator::effective_address(const x86::Gp& dst, const Location& base, const Location& offset,
                                                             Direct direct) {
    if (direct != Direct::Never && offset.kind == Kind::Constant && offset.value == static_cast<int16_t>(offset.value) &&
        ((base.kind == Kind::Register && base.gpr > 0) || base.kind == Kind::Slot) && word_known(base)) {
        const bool low_word = base.kind == Kind::Register && (low_word_only >> base.gpr & 1);
        if (!low_word || direct == Direct::Settled) {
            if (low_word) settle(base);
            return {value_in(base, dst), static_cast<int32_t>(offset.value)};
        }
    }
    const x86::Gp b = value_in(base, dst);
    if (offset.kind == Kind::Constant) {
        jit::FixedForms(*compiler).address_word(dst, b, static_cast<int32_t>(static_cast<uint32_t>(offset.value) ^ 0x80000000u));
        return {dst};
    }
    const x86::Gp index = value_in(offset, x86::rcx);
    jit::FixedForms(*compiler).address_word_sum(dst, b, index, kGuestOffset);
    return {dst};
}

// The address of a byte or half of guest memory, whose word is stored in host order: its low
// bits flipped by `flip`, in rax. The direct form's sum is made whole first (a sign-extended
// address with its flipped bits stays the same address in the host's view of the reservation).
LiveGenerator::GuestAddress LiveGenerator::flip_address(const GuestAddress& at, int32_t flip) {
    jit::FixedForms f(*compiler);
    if (at.disp == kGuestOffset) {
        f.xor_(at.index, flip);
        return at;
    }
    if (!same(at.index, x86::rax) || at.disp != 0) f.address(x86::rax, at.index, at.disp);
    f.xor_(x86::rax, flip);
    return {x86::rax, 0};
}

bool LiveGenerator::partial_pair(const PartialAccess& previous, int kind, const InstructionContext& ctx,
                                 int32_t& left_offset) const {
    // Partners differ in the lowest bit of their kind (left, right).
    if (previous.kind < 0 || (previous.kind ^ kind) != 1 || previous.base != ctx.rs || previous.reg != ctx.rt) return false;
    // Nothing in between: not an instruction, not a label another path comes in by.
    if (previous.end != compiler->as().offset() || previous.binds != compiler->binds()) return false;
    // A load's first half must leave the base the second one addresses as it was.
    if (kind < 4 && ctx.rs == ctx.rt) return false;
    const int32_t width = kind & 2 ? 8 : 4;
    const int32_t offset = static_cast<int16_t>(ctx.imm16);
    const bool left_now = (kind & 1) == 0;
    const int32_t left = left_now ? offset : previous.offset, right = left_now ? previous.offset : offset;
    if (right != left + width - 1) return false;
    left_offset = left;
    return true;
}

// The first half of a pair taken back, with the sign extensions it made right before it: the
// pair reads only the low word of its base and its register, and replaces the one it loads.
void LiveGenerator::take_back_partial() {
    // (only sign extensions lie between the settles' start and the access's, when anything does)
    take_back(last_partial.settles.start);
    low_word_only |= last_partial.settles.settled;
}

bool LiveGenerator::joins_upper(const UpperAddress& upper, const InstructionContext& ctx) const {
    return upper.reg != 0 && ctx.reloc_type == RelocMipsLo16 && ctx.rs == upper.reg &&
           ctx.reloc_section_index == upper.section && ctx.reloc_target_section_offset == upper.offset &&
           ctx.reloc_tag_as_reference == upper.reference && upper.end == compiler->as().offset() &&
           upper.binds == compiler->binds();
}

// Compares two inputs, as their low words or whole; the first is read into rax where it is
// not in a register, the second used as an immediate or from memory where it can be.
void LiveGenerator::emit_compare(const Location& in0, const Location& in1, bool words) {
    auto& a = compiler->as();
    const x86::Gp lhs = value_in(in0, x86::rax);
    const bool in1_imm = is_imm32(in1);
    if (words) {
        if (in1_imm) a.cmp(lhs.r32(), asmjit::Imm(static_cast<int32_t>(in1.value)));
        else if (in_record(in1)) a.cmp(lhs.r32(), memory_of(in1).cloneResized(4));
        else a.cmp(lhs.r32(), value_in(in1, x86::rcx).r32());
    } else if (in1_imm) {
        a.cmp(lhs, static_cast<int32_t>(in1.value));
    } else if (in_record(in1)) {
        a.cmp(lhs, memory_of(in1));
    } else {
        a.cmp(lhs, value_in(in1, x86::rcx));
    }
}

// An addu or subu whose flag input is an sltu or sltiu left for it: the comparison is made
// here, its answer the host's carry flag, which adc adds to the other input's low word or sbb
// takes from it. Only moves, which leave the flags as they are, lie between the comparison and
// the adc or sbb: the result's register may be an input of the comparison.
void LiveGenerator::emit_carry_sum(const BinaryOp& op, const InstructionContext& ctx) {
    const DeferredCompare carry = std::exchange(deferred_compare, DeferredCompare{});
    if (carry.binds != compiler->binds() || ctx.reloc_type != 0 ||
        (op.type != BinaryOpType::Add32 && op.type != BinaryOpType::Sub32))
        return fail(kLostCompare);
    const uint32_t flag = gpr_number(carry.op->output, carry.ctx);
    const auto& operands = op.operands.operands;
    const bool flag_first = op.type == BinaryOpType::Add32 && gpr_number(operands[0], ctx) == flag;
    if (!flag_first && gpr_number(operands[1], ctx) != flag) return fail(kLostCompare);
    Location out, other, in0, in1;
    if (!resolve_here(op.output, ctx, out) || !resolve_here(operands[flag_first ? 1 : 0], ctx, other) ||
        !resolve(carry.op->operands.operands[0], carry.ctx, in0) || !resolve(carry.op->operands.operands[1], carry.ctx, in1))
        return fail();
    auto& a = compiler->as();
    // The comparison as process_binary_op makes it: sign-extended words as their low words,
    // known so where the comparison stands (past it, the flag's register may be an input).
    const bool words = word_known_at(in0, carry.index) && word_known_at(in1, carry.index);
    if (!words) {
        settle(in0);
        settle(in1);
    }
    emit_compare(in0, in1, words);
    // The other input's low word into the result's register, by a move alone.
    const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
    if (other.kind == Kind::Register) {
        if (!same(other.reg, t)) a.mov(t.r32(), other.reg.r32());
    } else if (other.kind == Kind::Constant) {
        a.mov(t.r32(), asmjit::Imm(static_cast<int32_t>(other.value)));
    } else if (other.kind == Kind::Slot || other.kind == Kind::Frame) {
        a.mov(t.r32(), memory_of(other).cloneResized(4));
    } else {
        return fail();
    }
    if (op.type == BinaryOpType::Add32) a.adc(t.r32(), 0);
    else a.sbb(t.r32(), 0);
    if (out.kind == Kind::Register) return written_low_word(out);
    jit::FixedForms(*compiler).sign_extend_word(x86::rax, x86::rax);
    store_gpr(out, x86::rax);
}

void LiveGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) {
    if (!reachable()) return;
    const FprRun run(*this);
    // What the operations just before left for this one, taken over: only the fields that mark
    // the records are kept here and cleared (an empty record is never read past them); the rest
    // stays in the records, which nothing else writes until this operation leaves its own.
    const int previous_kind = std::exchange(last_partial.kind, -1);
    const uint32_t upper_reg = std::exchange(last_upper.reg, 0u);
    const uint32_t shifted_up_reg = std::exchange(last_shifted_up.reg, 0u);
    const bool out_is_gpr = is_gpr(op.output);
    const uint32_t out_gpr = out_is_gpr ? gpr_number(op.output, ctx) : 0;
    // Floating-point arithmetic and comparisons touch neither r11 nor a GPR: a relocated upper
    // half formed right before them stays whole for a %lo half after them.
    const size_t entry_offset = compiler->as().offset();
    if (out_is_gpr && out_gpr == 0) return;
    if (deferred_compare.carry && translating == deferred_compare.index + deferred_compare.distance)
        return emit_carry_sum(op, ctx);
    const auto& operands = op.operands.operands;
    if ((operand_bit(operands[0]) | operand_bit(operands[1])) & kWordViews) return fail();
    if (is_word_view(op.output) && op.type != BinaryOpType::LW) return fail();
    Location out, in0, in1;
    if (!resolve_here(op.output, ctx, out) || !resolve_here(operands[0], ctx, in0) || !resolve_here(operands[1], ctx, in1)) return fail();
    auto& a = compiler->as();
    const BinaryOpType type = op.type;
    // A comparison only the branch after it reads is made by the branch.
    if (type >= BinaryOpType::Equal && type <= BinaryOpType::GreaterEq && defer_compare(op, ctx)) return;
    const bool is_load = type >= BinaryOpType::LD && type <= BinaryOpType::LWR;
    // The address a lui formed whole as a guest word, in r11.
    bool relocated_word = false;
    if (ctx.reloc_type != 0) {
        const bool accepts = type == BinaryOpType::Add32 || type == BinaryOpType::Add64 || is_load;
        if (ctx.reloc_type != RelocMipsLo16 || !accepts || operands[1] != Operand::ImmS16) return fail();
        UpperAddress upper = last_upper;
        upper.reg = upper_reg;
        if (joins_upper(upper, ctx)) {
            // The upper half plus the lower one: the whole address, in r11 since the lui. When
            // this replaces the lui's own register, the upper half it formed is never read.
            if (out_is_gpr && out_gpr == upper.reg) take_back(upper.upper_start);
            in0 = Location{};
            in0.kind = Kind::Register;
            in0.reg = kRelocated;
            in1 = Location{};
            relocated_word = upper.word;
        } else {
            if (!relocated_address(ctx, kRelocated, SectionAddressSite::Part::Low)) return fail();
            in1 = Location{};
            in1.kind = Kind::Register;
            in1.reg = kRelocated;
        }
    }
    const UnaryOpType t0 = op.operands.operand_operations[0], t1 = op.operands.operand_operations[1];
    if (!((kFirstInputForms >> static_cast<unsigned>(t0)) & (kSecondInputForms >> static_cast<unsigned>(t1)) & 1)) return fail();
    const bool is_signed = t0 == UnaryOpType::ToS64;
    // Logical operations, comparisons and the arithmetic right shift of inputs known to be
    // sign-extended words are done on the low words: their results are the same.
    // A move (x | 0, x ^ 0, 0 | x, 0 ^ x) takes the word form only for a word still without its
    // sign extension, which it keeps so; nor with zero (not) is the other operand's complement.
    bool moves = false, nor_of_zero = false, word_form = false;
    if (kWordFormTypes & type_bit(type)) {
        const bool zero_input = is_zero(in0) || is_zero(in1);
        moves = (type == BinaryOpType::Or64 || type == BinaryOpType::Xor64) && zero_input;
        nor_of_zero = type == BinaryOpType::Nor64 && zero_input;
        const Location& moved = is_zero(in1) ? in0 : in1;
        word_form = word_known(in0) && word_known(in1) &&
                    (!moves || (moved.kind == Kind::Register && moved.gpr > 0 && (low_word_only >> moved.gpr & 1)));
    }
    // Word sums, differences and shifts read only the low words of their inputs, as do the
    // addresses of whole loads and doubleword shifts left by 32 or more; everything else reads
    // whole registers (and a partial load merges into its output).
    const bool low_word_inputs = word_form || (kLowWordTypes & type_bit(type)) ||
                                 (type == BinaryOpType::Sll64 && in1.kind == Kind::Constant && (in1.value & 63) >= 32);
    PartialSettles settles;
    if (!low_word_inputs) {
        // (the loads here are partial loads, which note the sign extensions they make for a pair)
        if (is_load) settles = {a.offset(), low_word_only};
        settle(in0);
        settle(in1);
        if (is_load) {
            settle(out);
            settles.settled &= ~low_word_only;
        }
    }

    // Integer operations: the result is formed in the output's own register when no input
    // still to be read lives there, else in rax; immediates are used as they stand.
    const bool in1_imm = is_imm32(in1);
    auto result_reg = [&]() __attribute__((always_inline)) -> x86::Gp {
        if (out.kind == Kind::Register && !(in1.kind == Kind::Register && same(in1.reg, out.reg))) return out.reg;
        return x86::rax;
    };
    // The result into the output (one test and a note, or a store), written in where it is
    // used: called, it would first take the output through a closure.
    auto finish = [&](const x86::Gp& t) __attribute__((always_inline)) {
        if (out.kind == Kind::Register && same(t, out.reg)) written(out);
        else store_gpr(out, t);
    };
    if (type >= BinaryOpType::Equal && type <= BinaryOpType::GreaterEq) {
        // A comparison's flag, 0 or 1 in the whole register: in a kept output register, else in rax
        // (and stored). The register is cleared before the comparison where no input of it is
        // there, else right after it (a move, which leaves the flags as they are), and the condition
        // set in its low byte: no byte is ever merged into what the register held before, so no
        // flag waits on whatever last wrote the register.
        const bool flag_in_place = out.kind == Kind::Register &&
                                   !(in0.kind == Kind::Register && same(in0.reg, out.reg)) &&
                                   !(in1.kind == Kind::Register && same(in1.reg, out.reg));
        if (flag_in_place) a.xor_(out.reg.r32(), out.reg.r32());
        emit_compare(in0, in1, word_form);
        // The comparison just made, as the flag its type asks for.
        const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
        if (!flag_in_place) a.mov(t.r32(), 0);
        const x86::Gp r = t.r8();
        switch (type) {
            case BinaryOpType::Equal: a.sete(r); break;
            case BinaryOpType::NotEqual: a.setne(r); break;
            case BinaryOpType::Less: is_signed ? a.setl(r) : a.setb(r); break;
            case BinaryOpType::LessEq: is_signed ? a.setle(r) : a.setbe(r); break;
            case BinaryOpType::Greater: is_signed ? a.setg(r) : a.seta(r); break;
            default: is_signed ? a.setge(r) : a.setae(r); break;
        }
        if (out.kind == Kind::Register) return written(out);
        store_gpr(out, x86::rax);
        if (out.kind == Kind::Frame) flag_stored = {a.offset(), compiler->binds()};
        return;
    }

    if (word_form) {
        // The word result, its sign extension left until something reads the whole register.
        auto word_result = [&](const x86::Gp& t) {
            if (out.kind == Kind::Register && same(t, out.reg)) return written_low_word(out);
            const x86::Gp wide = out.kind == Kind::Register ? out.reg : t;
            jit::FixedForms(*compiler).sign_extend_word(wide, t);
            finish(wide);
        };
        auto word_operand = [&](auto emit, const x86::Gp& t) {
            if (in1_imm) emit(t.r32(), asmjit::Imm(static_cast<int32_t>(in1.value)));
            else if (in_record(in1)) emit(t.r32(), memory_of(in1).cloneResized(4));
            else emit(t.r32(), value_in(in1, x86::rcx).r32());
        };
        if (type == BinaryOpType::Sra32) {
            const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
            if (in1.kind == Kind::Constant) {
                const x86::Gp lhs = value_in(in0, t);
                if (!same(t, lhs)) a.mov(t.r32(), lhs.r32());
                if (in1.value & 31) a.sar(t.r32(), static_cast<int>(in1.value & 31));
            } else {
                const x86::Gp lhs = value_in(in0, x86::rax);
                const x86::Gp count = value_in(in1, x86::rcx);
                if (inputs.register_count_shifts) {
                    a.sarx(t.r32(), lhs.r32(), count.r32());
                } else {
                    if (!same(count, x86::rcx)) a.mov(x86::ecx, count.r32());
                    if (!same(t, lhs)) a.mov(t.r32(), lhs.r32());
                    a.sar(t.r32(), x86::cl);
                }
            }
            return word_result(t);
        }
        if (moves) {
            const Location& moved = is_zero(in1) ? in0 : in1;
            if (out.kind != Kind::Register) {
                // Into the record the word goes whole: settled where it is, then stored.
                settle(moved);
                return store_gpr(out, moved.reg);
            }
            const x86::Gp t = out.reg;
            if (!same(t, moved.reg)) jit::FixedForms(*compiler).move_word(t, moved.reg);
            return word_result(t);
        }
        if (nor_of_zero) {
            const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
            const x86::Gp v = value_in(is_zero(in0) ? in1 : in0, t);
            if (!same(v, t)) a.mov(t.r32(), v.r32());
            a.not_(t.r32());
            return word_result(t);
        }
        // This body and those of the other integer forms below are each called once, and written
        // in where they are: called, each would first build a closure of what it reads.
        auto logical = [&](auto emit) __attribute__((always_inline)) {
            const x86::Gp lhs = value_in(in0, x86::rax);
            if (!in1_imm && out.kind == Kind::Register && in1.kind == Kind::Register && same(in1.reg, out.reg)) {
                // d = s op d: the other order in place.
                emit(out.reg.r32(), lhs.r32());
                if (type == BinaryOpType::Nor64) a.not_(out.reg.r32());
                return word_result(out.reg);
            }
            const x86::Gp t = result_reg();
            if (!same(t, lhs)) a.mov(t.r32(), lhs.r32());
            word_operand(emit, t);
            if (type == BinaryOpType::Nor64) a.not_(t.r32());
            word_result(t);
        };
        // One body for every type, the instruction chosen where it is emitted: the copies a
        // body per type made each took their own room in the instruction cache.
        return logical([&](const x86::Gp& d, const auto& v) {
            if (type == BinaryOpType::And64) a.and_(d, v);
            else if (type == BinaryOpType::Xor64) a.xor_(d, v);
            else a.or_(d, v);  // or, and nor (its complement taken after)
        });
    }
    switch (type) {
        case BinaryOpType::Add32: case BinaryOpType::Sub32: {
            const bool add = type == BinaryOpType::Add32;
            if (in1_imm && in0.kind == Kind::Constant) {
                // li: the 32-bit result is known now
                const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                const auto sum = static_cast<int32_t>(static_cast<uint32_t>(in0.value) +
                                                      static_cast<uint32_t>(add ? in1.value : -in1.value));
                if (store_constant(out, sum)) return;
                // A condition flag stored right before stays in rax and in the host's flags, which
                // a constant moved into a kept register leaves alone (a delay slot hoisted between
                // a comparison and its branch often is one).
                const bool flag_before = flag_stored.offset == a.offset() && flag_stored.binds == compiler->binds();
                Location constant;
                constant.value = sum;
                load_gpr(t, constant);
                finish(t);
                if (flag_before && out.kind == Kind::Register && sum != 0) flag_stored.offset = a.offset();
                return;
            }
            const x86::Gp lhs = value_in(in0, x86::rax);
            if (in1_imm && (add || in1.value != INT32_MIN)) {
                const auto imm = static_cast<int32_t>(add ? in1.value : -in1.value);
                const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                if (out.kind == Kind::Register) {
                    // The word result; its sign extension waits for a reader of the whole register.
                    if (imm != 0) jit::FixedForms(*compiler).address_word(t, lhs, imm);
                    else if (!same(t, lhs)) a.mov(t.r32(), lhs.r32());
                    return written_low_word(out);
                }
                {
                    jit::FixedForms f(*compiler);
                    if (imm != 0) f.address_word(t, lhs, imm);
                    f.sign_extend_word(t, imm != 0 ? t : lhs);
                }
                return finish(t);
            }
            if (out.kind == Kind::Register && in1.kind == Kind::Register && same(in1.reg, out.reg) &&
                (add || !same(lhs, out.reg))) {
                // d = s + d: added in place; d = s - d: negated, then added
                if (!add) a.neg(out.reg.r32());
                jit::FixedForms(*compiler).add_word(out.reg, lhs);
                return written_low_word(out);
            }
            const x86::Gp t = result_reg();
            if (in_record(in1)) {
                // The other input straight from the record.
                jit::FixedForms f(*compiler);
                if (!same(t, lhs)) f.move_word(t, lhs);
                add ? f.add_word_from(t, kCtx, in1.disp) : f.sub_word_from(t, kCtx, in1.disp);
            } else {
                const x86::Gp rhs = value_in(in1, x86::rcx);
                jit::FixedForms f(*compiler);
                if (add && !same(t, lhs)) {
                    // A sum into a third register: one lea.
                    f.address_word_sum(t, lhs, rhs);
                } else {
                    if (!same(t, lhs)) f.move_word(t, lhs);
                    add ? f.add_word(t, rhs) : f.sub_word(t, rhs);
                }
            }
            if (out.kind == Kind::Register && same(t, out.reg)) return written_low_word(out);
            // The sign extension lands in a kept output register straight away.
            const x86::Gp wide = out.kind == Kind::Register ? out.reg : t;
            jit::FixedForms(*compiler).sign_extend_word(wide, t);
            return finish(wide);
        }
        case BinaryOpType::Add64: case BinaryOpType::Sub64: case BinaryOpType::And64: case BinaryOpType::Or64:
        case BinaryOpType::Xor64: case BinaryOpType::Nor64: {
            auto alu64 = [&](auto op, bool commutative) __attribute__((always_inline)) {
                // x op 0 for add, sub, or and xor, and 0 + x, 0 | x, 0 ^ x: a move.
                const bool identity_rhs = is_zero(in1) && type != BinaryOpType::And64 && type != BinaryOpType::Nor64;
                const bool identity_lhs =
                    is_zero(in0) && (type == BinaryOpType::Add64 || type == BinaryOpType::Or64 || type == BinaryOpType::Xor64);
                if (identity_rhs || identity_lhs) {
                    const Location& from = identity_rhs ? in0 : in1;
                    // A kept register to the record: stored as it stands.
                    if (from.kind == Kind::Register && out.kind != Kind::Register) return store_gpr(out, from.reg);
                    if (from.kind == Kind::Constant && store_constant(out, from.value)) return;
                    const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                    if (from.kind == Kind::Register) {
                        if (!same(from.reg, t)) jit::FixedForms(*compiler).move(t, from.reg);
                    } else {
                        load_gpr(t, from);
                    }
                    return finish(t);
                }
                const x86::Gp lhs = value_in(in0, x86::rax);
                x86::Gp t = result_reg();
                if (!in1_imm && commutative && out.kind == Kind::Register && in1.kind == Kind::Register &&
                    same(in1.reg, out.reg)) {
                    // d = s op d: the other order in place.
                    t = out.reg;
                    op(t, lhs);
                    return finish(t);
                }
                if (type == BinaryOpType::Add64 && !same(t, lhs) && !in_record(in1)) {
                    // A sum into another register: one lea.
                    if (in1_imm) {
                        jit::FixedForms(*compiler).address(t, lhs, static_cast<int32_t>(in1.value));
                    } else {
                        const x86::Gp rhs = value_in(in1, x86::rcx);
                        jit::FixedForms(*compiler).address_sum(t, lhs, rhs);
                    }
                    return finish(t);
                }
                if (!same(t, lhs)) jit::FixedForms(*compiler).move(t, lhs);
                if (in1_imm) op(t, asmjit::Imm(static_cast<int32_t>(in1.value)));
                else if (in_record(in1)) op(t, memory_of(in1));
                else op(t, value_in(in1, x86::rcx));
                finish(t);
            };
            // One body for every type, the instruction chosen where it is emitted.
            if (type != BinaryOpType::Nor64 || !nor_of_zero) {
                return alu64(
                    [&](const x86::Gp& d, const auto& v) {
                        if (type == BinaryOpType::Or64) {
                            a.or_(d, v);
                        } else if (type == BinaryOpType::Add64) {
                            a.add(d, v);
                        } else if (type == BinaryOpType::And64) {
                            a.and_(d, v);
                        } else if (type == BinaryOpType::Xor64) {
                            a.xor_(d, v);
                        } else if (type == BinaryOpType::Sub64) {
                            a.sub(d, v);
                        } else {
                            a.or_(d, v);
                            a.not_(d);
                        }
                    },
                    type != BinaryOpType::Sub64);
            }
            const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
            const x86::Gp v = value_in(is_zero(in0) ? in1 : in0, t);
            if (!same(v, t)) jit::FixedForms(*compiler).move(t, v);
            a.not_(t);
            return finish(t);
        }
        case BinaryOpType::Sll32: case BinaryOpType::Srl32: case BinaryOpType::Sra32: {
            auto shift32 = [&](auto op, bool wide_input) __attribute__((always_inline)) {
                if (in1.kind == Kind::Constant) {
                    // A value from the record is read straight into the kept output register.
                    const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                    const x86::Gp lhs = value_in(in0, t);
                    if ((in1.value & 31) == 0 && !wide_input) {
                        // sll by 0 (and srl by 0): the low word sign-extended
                        jit::FixedForms(*compiler).sign_extend_word(t, lhs);
                        return finish(t);
                    }
                    const int amount = static_cast<int>(in1.value & 31);
                    if (wide_input) {
                        if (!same(t, lhs)) jit::FixedForms(*compiler).move(t, lhs);
                        op(t, asmjit::Imm(amount));
                    } else if (type == BinaryOpType::Sll32 && amount <= 3 && !same(t, lhs)) {
                        // A small left shift into another register: one lea.
                        jit::FixedForms f(*compiler);
                        amount == 1 ? f.address_word_sum(t, lhs, lhs) : f.address_word_scaled(t, lhs, uint32_t(amount));
                        if (out.kind == Kind::Register) return written_low_word(out);
                    } else {
                        if (!same(t, lhs)) a.mov(t.r32(), lhs.r32());
                        op(t.r32(), asmjit::Imm(amount));
                        // A word shifted right by 1 to 31 has a clear sign bit and upper half already.
                        if (type == BinaryOpType::Srl32) return finish(t);
                        if (out.kind == Kind::Register) return written_low_word(out);
                    }
                    jit::FixedForms(*compiler).sign_extend_word(t, t);
                    return finish(t);
                }
                const x86::Gp lhs = value_in(in0, x86::rax);
                const x86::Gp count = value_in(in1, x86::rcx);
                if (inputs.register_count_shifts && !wide_input) {
                    // The word shifted straight into a kept output (the count taken mod 32).
                    const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                    if (type == BinaryOpType::Sll32) a.shlx(t.r32(), lhs.r32(), count.r32());
                    else a.shrx(t.r32(), lhs.r32(), count.r32());
                    if (out.kind == Kind::Register) return written_low_word(out);
                    jit::FixedForms(*compiler).sign_extend_word(t, t);
                    return finish(t);
                }
                if (!same(count, x86::rcx)) a.mov(x86::ecx, count.r32());
                // Shifted in a kept output register when there is one (the count is in rcx, never kept).
                const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                if (wide_input) {
                    if (!same(lhs, t)) jit::FixedForms(*compiler).move(t, lhs);
                    a.and_(x86::ecx, 31);
                    op(t, x86::cl);
                } else {
                    if (!same(lhs, t)) a.mov(t.r32(), lhs.r32());
                    op(t.r32(), x86::cl);
                    if (out.kind == Kind::Register) return written_low_word(out);
                }
                jit::FixedForms(*compiler).sign_extend_word(t, t);
                finish(t);
            };
            // One body for the three, the instruction chosen where it is emitted.
            return shift32(
                [&](const x86::Gp& d, const auto& c) {
                    if (type == BinaryOpType::Sll32) a.shl(d, c);
                    else if (type == BinaryOpType::Srl32) a.shr(d, c);
                    else a.sar(d, c);
                },
                type == BinaryOpType::Sra32);
        }
        case BinaryOpType::Sll64: case BinaryOpType::Srl64: case BinaryOpType::Sra64: {
            auto shift64 = [&](auto op) __attribute__((always_inline)) {
                if (in1.kind == Kind::Constant) {
                    const int amount = static_cast<int>(in1.value & 63);
                    const uint32_t in_gpr = is_gpr(operands[0]) ? gpr_number(operands[0], ctx) : 0;
                    const WordShiftedUp& shifted_up = last_shifted_up;
                    if (amount == 32 && type != BinaryOpType::Sll64 && shifted_up_reg != 0 && out_gpr == shifted_up_reg &&
                        in_gpr == shifted_up_reg && translating == shifted_up.index + 1 && shifted_up.end == a.offset() &&
                        shifted_up.binds == compiler->binds()) {
                        // (y << 32) >> 32: y's low word extended, without the doubleword in between.
                        take_back(shifted_up.start);
                        const bool zero = type == BinaryOpType::Srl64;
                        const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                        const uint32_t y = shifted_up.source;
                        if (y == 0) a.xor_(t.r32(), t.r32());
                        else if (cached_mask >> y & 1) zero ? a.mov(t.r32(), cache_regs[y].r32()) : a.movsxd(t, cache_regs[y].r32());
                        else zero ? a.mov(t.r32(), x86::dword_ptr(kCtx, int32_t(y) * 8)) : a.movsxd(t, x86::dword_ptr(kCtx, int32_t(y) * 8));
                        return finish(t);
                    }
                    const size_t start = a.offset();
                    const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                    const x86::Gp lhs = value_in(in0, t);
                    if (type == BinaryOpType::Sll64 && amount >= 1 && amount <= 3 && !same(t, lhs)) {
                        // A small left shift into another register: one lea.
                        jit::FixedForms f(*compiler);
                        amount == 1 ? f.address_sum(t, lhs, lhs) : f.address_scaled(t, lhs, uint32_t(amount));
                    } else {
                        if (!same(t, lhs)) jit::FixedForms(*compiler).move(t, lhs);
                        op(t, asmjit::Imm(amount));
                    }
                    finish(t);
                    if (amount == 32 && type == BinaryOpType::Sll64 && out_gpr != 0 && is_gpr(operands[0]))
                        last_shifted_up = {out_gpr, in_gpr, translating, start, a.offset(), compiler->binds()};
                    return;
                }
                const x86::Gp lhs = value_in(in0, x86::rax);
                const x86::Gp count = value_in(in1, x86::rcx);
                if (inputs.register_count_shifts) {
                    // Shifted straight into a kept output (the count taken mod 64, as the guest's is).
                    const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                    switch (type) {
                        case BinaryOpType::Sll64: a.shlx(t, lhs, count.r64()); break;
                        case BinaryOpType::Srl64: a.shrx(t, lhs, count.r64()); break;
                        default: a.sarx(t, lhs, count.r64()); break;
                    }
                    return finish(t);
                }
                if (!same(count, x86::rcx)) a.mov(x86::ecx, count.r32());
                if (!same(lhs, x86::rax)) a.mov(x86::rax, lhs);
                op(x86::rax, x86::cl);
                store_gpr(out, x86::rax);
            };
            return shift64([&](const x86::Gp& d, const auto& c) {
                if (type == BinaryOpType::Sll64) a.shl(d, c);
                else if (type == BinaryOpType::Srl64) a.shr(d, c);
                else a.sar(d, c);
            });
        }
        case BinaryOpType::AddFloat: case BinaryOpType::AddDouble: case BinaryOpType::SubFloat:
        case BinaryOpType::SubDouble: case BinaryOpType::MulFloat: case BinaryOpType::MulDouble:
        case BinaryOpType::DivFloat: case BinaryOpType::DivDouble: {
            auto float_op = [&](auto emit, bool dbl) {
                // The result is formed in an xmm register that then holds the output's copy: the first
                // input's own copy when the output replaces it, else a register no input is read from.
                const uint32_t size = dbl ? 8 : 4;
                const int copy1 = xmm_copy_of(in1, size);
                const bool in_xmm0 = in0.kind == Kind::Slot && in0.disp == stored_xmm0.disp && size == stored_xmm0.size &&
                                     compiler->binds() == stored_xmm0.binds;
                const int copy0 = in_xmm0 ? -1 : xmm_copy_of(in0, size);
                const bool fpr_out = out.kind == Kind::Slot && out.disp >= kFprOffset;
                const bool in_place = fpr_out && copy0 >= 0 && in0.disp == out.disp;
                const int result = in_place ? copy0 : fpr_out ? result_register(copy0, copy1) : 0;
                const x86::Xmm r = x86::xmm(uint32_t(result));
                if (fpr_out && replaces_last_fpr_store(out, size) && !(copy0 < 0 && !in_xmm0 && reads_last_fpr_store(in0, size)) &&
                    !(copy1 < 0 && reads_last_fpr_store(in1, size)))
                    take_back(last_fpr_store.start);
                if (!in_place) {
                    if (in_xmm0) {
                        if (result != 0) a.movaps(r, x86::xmm0);
                    } else if (copy0 >= 0) {
                        a.movaps(r, x86::xmm(uint32_t(copy0)));
                    } else if (dbl) {
                        a.movsd(r, memory_of(in0));
                    } else {
                        a.movss(r, memory_of(in0));
                    }
                }
                if (copy1 >= 0) emit(r, x86::xmm(uint32_t(copy1)));
                else emit(r, memory_of(in1));
                fpr_slot_written(out);
                if (fpr_out) fpr_store_replacing(out, size);
                const size_t store_start = a.offset();
                if (dbl) a.movsd(memory_of(out), r);
                else a.movss(memory_of(out), r);
                if (fpr_out) {
                    register_copy(result, out, size);
                    fpr_stored(store_start, out.disp, size);
                } else {
                    stored_xmm0 = {-1, size, a.offset(), compiler->binds()};
                }
                keep_upper(upper_reg, entry_offset);
            };
            // One body for the eight, the instruction chosen where it is emitted (as for the
            // integer forms above).
            const bool dbl = type == BinaryOpType::AddDouble || type == BinaryOpType::SubDouble ||
                             type == BinaryOpType::MulDouble || type == BinaryOpType::DivDouble;
            return float_op(
                [&](const x86::Xmm& d, const auto& m) {
                    switch (type) {
                        case BinaryOpType::AddFloat: a.addss(d, m); break;
                        case BinaryOpType::AddDouble: a.addsd(d, m); break;
                        case BinaryOpType::SubFloat: a.subss(d, m); break;
                        case BinaryOpType::SubDouble: a.subsd(d, m); break;
                        case BinaryOpType::MulFloat: a.mulss(d, m); break;
                        case BinaryOpType::MulDouble: a.mulsd(d, m); break;
                        case BinaryOpType::DivFloat: a.divss(d, m); break;
                        default: a.divsd(d, m); break;
                    }
                },
                dbl);
        }
        case BinaryOpType::EqualFloat: case BinaryOpType::LessFloat: case BinaryOpType::LessEqFloat:
        case BinaryOpType::EqualDouble: case BinaryOpType::LessDouble: case BinaryOpType::LessEqDouble: {
            auto float_compare = [&](bool dbl, BinaryOpType kind) {
                // One input in xmm1 (or its copy), the other from its copy or the record: xmm0 and
                // what it holds are left alone.
                const int copy0 = xmm_copy_of(in0, dbl ? 8 : 4), copy1 = xmm_copy_of(in1, dbl ? 8 : 4);
                // Less and less-or-equal compare in1 against in0 (above: in0 < in1), equality in0 against in1.
                const bool equal = kind == BinaryOpType::EqualFloat;
                const Location& first = equal ? in0 : in1;
                const Location& second = equal ? in1 : in0;
                const int first_copy = equal ? copy0 : copy1, second_copy = equal ? copy1 : copy0;
                // The flag is set into cleared registers, so that it waits on nothing rax (or rcx) held
                // before; the clearing goes first, as it changes the host's flags.
                a.xor_(x86::eax, x86::eax);
                if (equal) a.xor_(x86::ecx, x86::ecx);
                x86::Xmm lhs = x86::xmm1;
                if (first_copy >= 0) lhs = x86::xmm(uint32_t(first_copy));
                else if (dbl) a.movsd(x86::xmm1, memory_of(first));
                else a.movss(x86::xmm1, memory_of(first));
                if (second_copy >= 0) {
                    const x86::Xmm rhs = x86::xmm(uint32_t(second_copy));
                    dbl ? a.ucomisd(lhs, rhs) : a.ucomiss(lhs, rhs);
                } else {
                    dbl ? a.ucomisd(lhs, memory_of(second)) : a.ucomiss(lhs, memory_of(second));
                }
                // Unordered inputs compare false in every form.
                if (equal) {
                    a.sete(x86::al);
                    a.setnp(x86::cl);
                    a.and_(x86::al, x86::cl);
                } else if (kind == BinaryOpType::LessFloat) {
                    a.seta(x86::al);
                } else {
                    a.setae(x86::al);
                }
                store_gpr(out, x86::rax);
                // The moves leave the comparison's flags (the equality's and with them) as they are.
                if (out.kind == Kind::Frame)
                    flag_stored = {a.offset(), compiler->binds(), true,
                                   equal ? x86::CondCode::kNZ : kind == BinaryOpType::LessFloat ? x86::CondCode::kA : x86::CondCode::kAE};
                if (out.kind == Kind::Frame) keep_upper(upper_reg, entry_offset);
            };
            switch (type) {
                case BinaryOpType::EqualFloat: return float_compare(false, BinaryOpType::EqualFloat);
                case BinaryOpType::LessFloat: return float_compare(false, BinaryOpType::LessFloat);
                case BinaryOpType::LessEqFloat: return float_compare(false, BinaryOpType::LessEqFloat);
                case BinaryOpType::EqualDouble: return float_compare(true, BinaryOpType::EqualFloat);
                case BinaryOpType::LessDouble: return float_compare(true, BinaryOpType::LessFloat);
                case BinaryOpType::LessEqDouble: return float_compare(true, BinaryOpType::LessEqFloat);
                default: break;
            }
            break;
        }
        case BinaryOpType::False: a.xor_(x86::eax, x86::eax); return store_gpr(out, x86::rax);
        default: break;
    }
    if (!is_load) return fail();

    const bool partial = type == BinaryOpType::LWL || type == BinaryOpType::LWR || type == BinaryOpType::LDL ||
                         type == BinaryOpType::LDR;
    const int partial_kind = type == BinaryOpType::LWL ? 0 : type == BinaryOpType::LWR ? 1 : type == BinaryOpType::LDL ? 2 : 3;
    if (partial && now.wide_pool) return fail(kScratchTaken);
    int32_t left_offset = 0;
    auto previous = [&] {
        PartialAccess access = last_partial;
        access.kind = previous_kind;
        return access;
    };
    if (partial && ctx.reloc_type == 0 && previous_kind >= 0 && partial_pair(previous(), partial_kind, ctx, left_offset)) {
        // The pair reads the w bytes at A whatever the register held: the aligned words holding
        // the first and the last byte (the same word when A is aligned), joined by a double
        // shift of 8 (A mod w). The addresses wrap at 32 bits as the two accesses' own do.
        const bool doubleword = type == BinaryOpType::LDL || type == BinaryOpType::LDR;
        const int w = doubleword ? 8 : 4;
        take_back_partial();
        Location at;
        at.value = left_offset;
        const GuestAddress first = effective_address(x86::rax, in0, at), last{x86::rdx};
        a.lea(x86::edx, x86::ptr(x86::rax, w - 1));
        a.and_(x86::edx, -w);
        a.mov(x86::ecx, x86::eax);
        a.shl(x86::ecx, 3);
        a.and_(x86::rax, -w);
        const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
        if (doubleword) {
            a.mov(t, first.memory(8));
            a.rol(t, 32);
            a.mov(x86::rdx, last.memory(8));
            a.rol(x86::rdx, 32);
            a.shld(t, x86::rdx, x86::cl);
        } else {
            a.mov(t.r32(), first.memory(4));
            a.mov(x86::edx, last.memory(4));
            a.shld(t.r32(), x86::edx, x86::cl);
            jit::FixedForms(*compiler).sign_extend_word(t, t);
        }
        return finish(t);
    }
    // A partial load that may be the first of a pair.
    auto remember = [&] {
        if (partial && ctx.reloc_type == 0)
            last_partial = {partial_kind, ctx.rs, ctx.rt, static_cast<int16_t>(ctx.imm16), settles, a.offset(),
                            compiler->binds()};
    };
    // Bytes and halves form their address in rax (to flip its low bits) and take the direct form
    // only where the base needs no sign extension first.
    const bool narrow = type == BinaryOpType::LH || type == BinaryOpType::LHU || type == BinaryOpType::LB ||
                        type == BinaryOpType::LBU;
    const Direct direct = ctx.reloc_type != 0 || partial ? Direct::Never : narrow ? Direct::Whole : Direct::Settled;
    const GuestAddress at =
        relocated_word && !partial ? GuestAddress{kRelocated, 0} : effective_address(x86::rax, in0, in1, direct);
    // lwc1 and ldc1 of an even register load through an xmm copy the next operations use.
    const bool to_fpr_slot = out.kind == Kind::Slot && out.disp >= kFprOffset;
    if (to_fpr_slot && (type == BinaryOpType::LD || (type == BinaryOpType::LW && out.size == 4))) {
        const x86::Xmm copy = x86::xmm(uint32_t(new_xmm_copy(out, type == BinaryOpType::LD ? 8 : 4)));
        {
            jit::FixedForms f(*compiler);
            if (type == BinaryOpType::LD) {
                f.load_xmm_quad(copy, kMemBase, at.index, at.disp);
                f.shuffle(copy, copy, 0xE1);  // the two words of the doubleword swapped
            } else {
                f.load_xmm_word(copy, kMemBase, at.index, at.disp);
            }
        }
        fpr_store_replacing(out, type == BinaryOpType::LD ? 8u : 4u);
        const size_t store_start = a.offset();
        {
            jit::FixedForms f(*compiler);
            type == BinaryOpType::LD ? f.store_xmm_quad(kCtx, out.disp, copy) : f.store_xmm_word(kCtx, out.disp, copy);
        }
        return fpr_stored(store_start, out.disp, type == BinaryOpType::LD ? 8u : 4u);
    }
    // Whole loads go straight to a kept output register.
    const x86::Gp value = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rcx);
    switch (type) {
        case BinaryOpType::LD: {
            jit::FixedForms f(*compiler);
            f.load_sum(value, kMemBase, at.index, at.disp);
            f.rotate(value, 32);
            f.flush();
            return finish(value);
        }
        case BinaryOpType::LW:
            jit::FixedForms(*compiler).load_word_signed(value, kMemBase, at.index, at.disp);
            return finish(value);
        case BinaryOpType::LWU:
            jit::FixedForms(*compiler).load_word(value, kMemBase, at.index, at.disp);
            return finish(value);
        case BinaryOpType::LH: case BinaryOpType::LHU: {
            const GuestAddress flipped = flip_address(at, 2);
            jit::FixedForms f(*compiler);
            type == BinaryOpType::LH ? f.load_half_signed(value, kMemBase, flipped.index, flipped.disp)
                                     : f.load_half(value, kMemBase, flipped.index, flipped.disp);
            f.flush();
            return finish(value);
        }
        case BinaryOpType::LB: case BinaryOpType::LBU: {
            const GuestAddress flipped = flip_address(at, 3);
            jit::FixedForms f(*compiler);
            type == BinaryOpType::LB ? f.load_byte_signed(value, kMemBase, flipped.index, flipped.disp)
                                     : f.load_byte(value, kMemBase, flipped.index, flipped.disp);
            f.flush();
            return finish(value);
        }
        default: break;
    }
    // Partial loads: a double shift brings the bytes the register keeps in beside the bytes
    // loaded (scratch: rax, rcx, rdx, r11). k is the byte offset in the aligned word; the left
    // forms shift by s = 8 k, the right forms by s = 8 (w - 1 - k).
    const bool doubleword = type == BinaryOpType::LDL || type == BinaryOpType::LDR;
    const bool right = type == BinaryOpType::LWR || type == BinaryOpType::LDR;
    const int w = doubleword ? 8 : 4;
    a.mov(x86::ecx, x86::eax);
    a.and_(x86::ecx, w - 1);
    a.and_(x86::rax, -w);
    if (right) a.xor_(x86::ecx, w - 1);
    a.shl(x86::ecx, 3);
    if (doubleword) {
        a.mov(x86::r11, at.memory(8));
        a.rol(x86::r11, 32);
    } else {
        a.mov(x86::r11d, at.memory(4));
    }
    load_gpr(x86::rdx, out);
    if (doubleword) {
        // ldl: (D << s) | the register's low s bits; ldr: (D >> s) | its high s bits.
        if (right) {
            a.rol(x86::rdx, x86::cl);
            a.shrd(x86::r11, x86::rdx, x86::cl);
        } else {
            a.ror(x86::rdx, x86::cl);
            a.shld(x86::r11, x86::rdx, x86::cl);
        }
        finish(x86::r11);
        return remember();
    }
    if (!right) {
        // lwl: the word (W << s) | the register's low s bits, sign-extended.
        a.ror(x86::edx, x86::cl);
        a.shld(x86::r11d, x86::edx, x86::cl);
        const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::r11);
        a.movsxd(t, x86::r11d);
        finish(t);
        return remember();
    }
    // lwr: the word (W >> s) | the register's high s bits of its low word; the whole word loaded
    // (s = 0) is sign-extended, otherwise the register's high word stays.
    a.mov(x86::eax, x86::edx);
    a.rol(x86::eax, x86::cl);
    a.shrd(x86::r11d, x86::eax, x86::cl);
    a.shr(x86::rdx, 32);
    a.shl(x86::rdx, 32);
    a.or_(x86::rdx, x86::r11);
    a.movsxd(x86::r11, x86::r11d);
    a.test(x86::ecx, x86::ecx);
    a.cmovz(x86::rdx, x86::r11);
    finish(x86::rdx);
    remember();
}

void LiveGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) {
    if (!reachable()) return;
    const FprRun run(*this);
    // The records the operations before left are cleared by their marking fields alone (see
    // process_binary_op); the upper half's stays in its record until this one is done.
    last_partial.kind = -1;
    const uint32_t upper_reg = std::exchange(last_upper.reg, 0u);
    const size_t entry_offset = compiler->as().offset();
    if (is_gpr(op.output) && gpr_number(op.output, ctx) == 0) return;
    if (is_word_view(op.output) && is_word_view(op.input)) return fail();
    Location out, in;
    if (!resolve_here(op.output, ctx, out) || !resolve_here(op.input, ctx, in)) return fail();
    auto& a = compiler->as();
    if (ctx.reloc_type != 0) {
        if (ctx.reloc_type != RelocMipsHi16 || op.operation != UnaryOpType::LoadUpper || op.input != Operand::ImmU16)
            return fail();
        // The whole address stays in r11 for the %lo half that may follow.
        // The upper half, address - sext16(address), is (address + 0x8000) with its low 16 bits
        // clear. Written in when the section is placed, both are the guest's 32-bit values,
        // sign-extended: r11 then holds a word, which an access takes as its address directly.
        const bool placed = places_address(ctx);
        if (!relocated_address(ctx, kRelocated, SectionAddressSite::Part::Whole, placed)) return fail();
        const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
        const size_t upper_start = a.offset();
        if (placed) {
            placed_section_address(t, uint16_t(ctx.reloc_section_index), ctx.reloc_target_section_offset,
                                   SectionAddressSite::Part::High, true);
        } else {
            jit::FixedForms f(*compiler);
            f.address(t, kRelocated, 0x8000);
            f.and_(t, -0x10000);
        }
        if (out.kind == Kind::Register) written(out);
        else store_gpr(out, t);
        last_upper = {ctx.rt, ctx.reloc_section_index, ctx.reloc_target_section_offset, ctx.reloc_tag_as_reference,
                      a.offset(), compiler->binds(), upper_start, placed};
        return;
    }
    // Moves between kept registers (hi and lo among them) and lui into a kept register, the most
    // frequent forms, before the set-up of the floating-point forms, whose one lasting effect
    // (the xmm copies dropped once a label is bound, see xmm_copy_of) they keep.
    if (out.kind == Kind::Register && ((op.operation == UnaryOpType::Operand && in.kind == Kind::Register) ||
                                       (op.operation == UnaryOpType::LoadUpper && in.kind == Kind::Constant))) {
        settle(in);
        drop_old_xmm_copies();
        if (in.kind == Kind::Constant) a.mov(out.reg, int64_t{static_cast<int32_t>(static_cast<uint32_t>(in.value) << 16)});
        else if (!same(in.reg, out.reg)) a.mov(out.reg, in.reg);
        return written(out);
    }
    // Conversions and square roots form their result in a register the input is not read from,
    // which then holds the output's copy.
    // `read` is how many bytes of the input's slot it reads from the record (0: none, its copy).
    auto float_to_float = [&](auto emit, bool dbl_out, uint32_t read) {
        const bool fpr_out = out.kind == Kind::Slot && out.disp >= kFprOffset;
        const int result = fpr_out ? result_register(xmm_copy_of(in, 4), xmm_copy_of(in, 8)) : 0;
        const x86::Xmm r = x86::xmm(uint32_t(result));
        if (fpr_out && replaces_last_fpr_store(out, dbl_out ? 8u : 4u) && !(read != 0 && reads_last_fpr_store(in, read)))
            take_back(last_fpr_store.start);
        emit(r);
        fpr_slot_written(out);
        if (fpr_out) fpr_store_replacing(out, dbl_out ? 8u : 4u);
        const size_t store_start = a.offset();
        if (dbl_out) a.movsd(memory_of(out), r);
        else a.movss(memory_of(out), r);
        if (fpr_out) {
            register_copy(result, out, dbl_out ? 8u : 4u);
            fpr_stored(store_start, out.disp, dbl_out ? 8u : 4u);
        } else {
            stored_xmm0 = {-1, dbl_out ? 8u : 4u, a.offset(), compiler->binds()};
        }
        // Like arithmetic, a conversion done inline leaves a relocated upper half whole.
        keep_upper(upper_reg, entry_offset);
    };
    auto int_result = [&](auto emit) {
        emit();
        const bool fpr_out = out.kind == Kind::Slot && out.disp >= kFprOffset;
        if (fpr_out) fpr_store_replacing(out, out.size);
        const size_t store_start = a.offset();
        store_gpr(out, x86::rax);
        if (fpr_out) fpr_stored(store_start, out.disp, out.size, true);
    };
    // A word sign-extended, or a word moved into a word slot, reads only the low word.
    const bool low_word_input = op.operation == UnaryOpType::ToS32 || op.operation == UnaryOpType::ToInt32 ||
                                (op.operation == UnaryOpType::Operand && out.kind != Kind::Register && out.size == 4);
    if (!low_word_input) settle(in);
    // The input's xmm copy as a single and as a double, if there is one.
    const int copy4 = xmm_copy_of(in, 4), copy8 = xmm_copy_of(in, 8);
    auto copy_reg = [](int id) { return x86::xmm(uint32_t(id)); };
    switch (op.operation) {
        case UnaryOpType::Operand:
            if (out.kind == Kind::Register && (in.kind == Kind::Register || in.kind == Kind::Constant)) {
                // move: straight into the kept register
                if (in.kind == Kind::Register) {
                    if (!same(in.reg, out.reg)) a.mov(out.reg, in.reg);
                } else {
                    load_gpr(out.reg, in);
                }
                written(out);
                return;
            }
            // A kept register goes to the record (or a register slot) as it stands; moved to an
            // even FPU register, an xmm copy serves the operations that read it next.
            if (in.kind == Kind::Register) {
                if (out.kind != Kind::Slot || out.disp < kFprOffset) return store_gpr(out, in.reg);
                // The copy first, so that the store is the last code here (the store forgets the
                // slot's copies: this one is noted again after it).
                const int copy = new_xmm_copy(out, out.size);
                out.size == 8 ? a.movq(x86::xmm(uint32_t(copy)), in.reg) : a.movd(x86::xmm(uint32_t(copy)), in.reg.r32());
                fpr_store_replacing(out, out.size);
                const size_t store_start = a.offset();
                store_gpr(out, in.reg);
                register_copy(copy, out, out.size);
                fpr_stored(store_start, out.disp, out.size);
                return;
            }
            if (in.kind == Kind::Constant && store_constant(out, in.value)) return;
            if (in.kind == Kind::Constant || in.size == 8 || out.size == 4) {
                if (in.kind != Kind::Constant && in.kind != Kind::Register && in.size == 4) a.mov(x86::eax, memory_of(in));
                else load_gpr(x86::rax, in);
            } else {
                a.mov(x86::eax, memory_of(in));
            }
            return store_gpr(out, x86::rax);
        case UnaryOpType::ToS32: case UnaryOpType::ToInt32: {
            // mfc1 of a word an operation just left in xmm0, or one with an xmm copy: taken from
            // there rather than waiting for its store.
            const bool in_xmm0 = in.kind == Kind::Slot && in.disp >= kFprOffset && in.disp == stored_xmm0.disp &&
                                 stored_xmm0.size == 4 && compiler->binds() == stored_xmm0.binds;
            if (in_xmm0 || copy4 >= 0) {
                const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                a.movd(t.r32(), in_xmm0 ? x86::xmm0 : copy_reg(copy4));
                jit::FixedForms(*compiler).sign_extend_word(t, t);
                if (out.kind == Kind::Register) return written(out);
                return store_gpr(out, t);
            }
            // A word a conversion just stored from rax is taken from there.
            const FprStore& last = last_fpr_store;
            if (in.kind == Kind::Slot && last.from_rax && last.disp == in.disp && last.end == a.offset() &&
                last.binds == compiler->binds()) {
                const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
                jit::FixedForms(*compiler).sign_extend_word(t, x86::rax);
                if (out.kind == Kind::Register) return written(out);
                return store_gpr(out, t);
            }
            if (out.kind == Kind::Register) {
                // Sign-extended straight into the kept output register.
                if (in.kind == Kind::Register) a.movsxd(out.reg, in.reg.r32());
                else if (in.kind != Kind::Constant && in.size == 4) a.movsxd(out.reg, memory_of(in));
                else {
                    load_gpr(out.reg, in);
                    a.movsxd(out.reg, out.reg.r32());
                }
                written(out);
                return;
            }
            load_gpr(x86::rax, in);
            a.movsxd(x86::rax, x86::eax);
            return store_gpr(out, x86::rax);
        }
        case UnaryOpType::LoadUpper: {
            if (in.kind != Kind::Constant) return fail();
            const int64_t upper = static_cast<int32_t>(static_cast<uint32_t>(in.value) << 16);
            if (store_constant(out, upper)) return;
            const x86::Gp t = out.kind == Kind::Register ? out.reg : x86::Gp(x86::rax);
            a.mov(t, upper);
            if (out.kind == Kind::Register) {
                written(out);
                return;
            }
            return store_gpr(out, x86::rax);
        }
        case UnaryOpType::NegateFloat: case UnaryOpType::AbsFloat:
            a.mov(x86::eax, memory_of(Location{Kind::Slot, in.disp, 0, {}, 4, -1}));
            op.operation == UnaryOpType::NegateFloat ? a.xor_(x86::eax, 0x80000000u) : a.and_(x86::eax, 0x7FFFFFFF);
            out.size = 4;
            return store_gpr(out, x86::rax);
        case UnaryOpType::NegateDouble: case UnaryOpType::AbsDouble:
            a.mov(x86::rax, memory_of(in));
            op.operation == UnaryOpType::NegateDouble ? a.btc(x86::rax, 63) : a.btr(x86::rax, 63);
            return store_gpr(out, x86::rax);
        case UnaryOpType::SqrtFloat:
            return float_to_float([&](const x86::Xmm& d) { copy4 >= 0 ? a.sqrtss(d, copy_reg(copy4)) : a.sqrtss(d, memory_of(in)); }, false,
                                  copy4 >= 0 ? 0 : 4);
        case UnaryOpType::SqrtDouble:
            return float_to_float([&](const x86::Xmm& d) { copy8 >= 0 ? a.sqrtsd(d, copy_reg(copy8)) : a.sqrtsd(d, memory_of(in)); }, true,
                                  copy8 >= 0 ? 0 : 8);
        // A copy holds its word in the lowest lane and zeros above it, so the packed conversion
        // converts it alone.
        case UnaryOpType::ConvertSFromW:
            return float_to_float([&](const x86::Xmm& d) {
                if (copy4 >= 0) return void(a.cvtdq2ps(d, copy_reg(copy4)));
                a.xorps(d, d);
                a.cvtsi2ss(d, memory_of(in).cloneResized(4));
            }, false, copy4 >= 0 ? 0 : 4);
        case UnaryOpType::ConvertDFromW:
            return float_to_float([&](const x86::Xmm& d) {
                if (copy4 >= 0) return void(a.cvtdq2pd(d, copy_reg(copy4)));
                a.xorps(d, d);
                a.cvtsi2sd(d, memory_of(in).cloneResized(4));
            }, true, copy4 >= 0 ? 0 : 4);
        case UnaryOpType::ConvertSFromL:
            return float_to_float([&](const x86::Xmm& d) { a.xorps(d, d); a.cvtsi2ss(d, memory_of(in).cloneResized(8)); }, false, 8);
        case UnaryOpType::ConvertDFromL:
            return float_to_float([&](const x86::Xmm& d) { a.xorps(d, d); a.cvtsi2sd(d, memory_of(in).cloneResized(8)); }, true, 8);
        case UnaryOpType::ConvertDFromS:
            return float_to_float([&](const x86::Xmm& d) {
                a.xorps(d, d);
                copy4 >= 0 ? a.cvtss2sd(d, copy_reg(copy4)) : a.cvtss2sd(d, memory_of(in).cloneResized(4));
            }, true, copy4 >= 0 ? 0 : 4);
        case UnaryOpType::ConvertSFromD:
            return float_to_float([&](const x86::Xmm& d) {
                a.xorps(d, d);
                copy8 >= 0 ? a.cvtsd2ss(d, copy_reg(copy8)) : a.cvtsd2ss(d, memory_of(in).cloneResized(8));
            }, false, copy8 >= 0 ? 0 : 8);
        case UnaryOpType::TruncateWFromS:
            return int_result([&] { copy4 >= 0 ? a.cvttss2si(x86::eax, copy_reg(copy4)) : a.cvttss2si(x86::eax, memory_of(in).cloneResized(4)); });
        case UnaryOpType::TruncateWFromD:
            return int_result([&] { copy8 >= 0 ? a.cvttsd2si(x86::eax, copy_reg(copy8)) : a.cvttsd2si(x86::eax, memory_of(in).cloneResized(8)); });
        case UnaryOpType::TruncateLFromS:
            return int_result([&] { copy4 >= 0 ? a.cvttss2si(x86::rax, copy_reg(copy4)) : a.cvttss2si(x86::rax, memory_of(in).cloneResized(4)); });
        case UnaryOpType::TruncateLFromD:
            return int_result([&] { copy8 >= 0 ? a.cvttsd2si(x86::rax, copy_reg(copy8)) : a.cvttsd2si(x86::rax, memory_of(in).cloneResized(8)); });
        default: break;
    }
    SupportCall call;
    if (!support_call(op.operation, call)) return fail();
    // The host call may change any volatile register: kept registers go through the record.
    sync();
    if (call.double_input) a.movsd(x86::xmm0, memory_of(in).cloneResized(8));
    else a.movss(x86::xmm0, memory_of(in).cloneResized(4));
    compiler->call_absolute(call.function);
    reload();
    store_gpr(out, x86::rax);
}

void LiveGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) {
    if (!reachable()) return;
    const FprRun run(*this);
    // The records the operations before left, taken over by their marking fields (see
    // process_binary_op).
    const int previous_kind = std::exchange(last_partial.kind, -1);
    const uint32_t upper_reg = std::exchange(last_upper.reg, 0u);
    Location value, base, offset;
    if (!resolve_here(op.value_input, ctx, value) || !resolve_here(Operand::Rs, ctx, base)) return fail();
    auto& a = compiler->as();
    offset.value = static_cast<int16_t>(ctx.imm16);
    // The address a lui formed whole as a guest word, in r11.
    bool relocated_word = false;
    if (ctx.reloc_type != 0) {
        UpperAddress upper = last_upper;
        upper.reg = upper_reg;
        if (joins_upper(upper, ctx)) {
            base = Location{};
            base.kind = Kind::Register;
            base.reg = kRelocated;
            offset = Location{};
            relocated_word = upper.word;
        } else {
            if (ctx.reloc_type != RelocMipsLo16 || !relocated_address(ctx, kRelocated, SectionAddressSite::Part::Low))
                return fail();
            offset = Location{};
            offset.kind = Kind::Register;
            offset.reg = kRelocated;
        }
    }
    const bool whole = op.type == StoreOpType::SW || op.type == StoreOpType::SWC1 || op.type == StoreOpType::SH ||
                       op.type == StoreOpType::SB;
    const bool narrow = op.type == StoreOpType::SH || op.type == StoreOpType::SB;
    const bool partial = !whole && op.type != StoreOpType::SD && op.type != StoreOpType::SDC1;
    const bool word_partial = op.type == StoreOpType::SWL || op.type == StoreOpType::SWR;
    const int partial_kind = op.type == StoreOpType::SWL ? 4 : 5;  // as a word pair's half
    if (partial && now.wide_pool) return fail(kScratchTaken);
    int32_t left_offset = 0;
    auto previous = [&] {
        PartialAccess access = last_partial;
        access.kind = previous_kind;
        return access;
    };
    if (word_partial && ctx.reloc_type == 0 && previous_kind >= 0 && partial_pair(previous(), partial_kind, ctx, left_offset)) {
        // The pair stores the register's low word at A, its bytes highest first, whatever A's
        // alignment: four byte stores at A + k (the addresses wrapping at 32 bits as the two
        // stores' own do), each flipped into its word's host order. Nothing is read back, so no
        // store waits on an earlier one. The lowest byte goes first, from dl, the next from dh,
        // then the upper half's two the same way; A itself, flipped in place, addresses the last.
        take_back_partial();
        offset = Location{};
        offset.value = left_offset;
        const GuestAddress first = effective_address(x86::rax, base, offset, Direct::Never);
        if (value.kind == Kind::Register) a.mov(x86::edx, value.reg.r32());
        else load_gpr(x86::rdx, value);
        for (int k = 3; k >= 0; --k) {
            const x86::Gp at = k == 0 ? x86::rax : x86::rcx;
            if (k == 0) a.xor_(x86::eax, 3);
            else {
                a.lea(x86::ecx, x86::ptr(x86::rax, k));
                a.xor_(x86::ecx, 3);
            }
            a.mov(x86::ptr(kMemBase, at, 0, first.disp, 1), k & 1 ? x86::Gp(x86::dl) : x86::Gp(x86::dh));
            if (k == 2) a.shr(x86::edx, 16);
        }
        return;
    }
    // Words, halves and bytes store low bits only; doublewords and partial stores shift the
    // whole register (settled ahead of the access, which a pair takes back).
    PartialSettles settles;
    if (!whole) {
        settles = {a.offset(), low_word_only};
        settle(value);
        settles.settled &= ~low_word_only;
    }
    const Direct direct = ctx.reloc_type != 0 || partial ? Direct::Never : narrow ? Direct::Whole : Direct::Settled;
    const GuestAddress at =
        relocated_word && !partial ? GuestAddress{kRelocated, 0} : effective_address(x86::rax, base, offset, direct);
    // Whole words, halves and bytes are stored from a kept register as it stands; the rest from
    // rcx, or rdx where a partial store shifts it by cl.
    const x86::Gp scratch = partial ? x86::rdx : x86::rcx;
    const x86::Gp source = whole && value.kind == Kind::Register ? value.reg : scratch;
    // swc1 and sdc1 of a value an operation just left in xmm0, or one with an xmm copy, take it
    // from there rather than waiting for its store.
    const bool fpu_store = op.type == StoreOpType::SWC1 || op.type == StoreOpType::SDC1;
    const uint32_t fpu_size = op.type == StoreOpType::SDC1 ? 8 : 4;
    const bool in_xmm0 = fpu_store && value.kind == Kind::Slot && value.disp >= kFprOffset && value.disp == stored_xmm0.disp &&
                         stored_xmm0.size == fpu_size && compiler->binds() == stored_xmm0.binds;
    const int copy = fpu_store ? xmm_copy_of(value, fpu_size) : -1;
    if (in_xmm0 || copy >= 0) {
        const x86::Xmm from = in_xmm0 ? x86::xmm0 : x86::xmm(uint32_t(copy));
        fpu_size == 8 ? a.movq(scratch, from) : a.movd(scratch.r32(), from);
    } else if (same(source, scratch)) {
        load_gpr(scratch, value);
    }
    switch (op.type) {
        case StoreOpType::SD: case StoreOpType::SDC1: {
            jit::FixedForms f(*compiler);
            f.rotate(scratch, 32);
            f.store_sum(kMemBase, at.index, scratch, at.disp);
            return;
        }
        case StoreOpType::SW: case StoreOpType::SWC1:
            jit::FixedForms(*compiler).store_word(kMemBase, at.index, source, at.disp);
            return;
        case StoreOpType::SH: case StoreOpType::SB: {
            const bool half = op.type == StoreOpType::SH;
            const GuestAddress flipped = flip_address(at, half ? 2 : 3);
            jit::FixedForms f(*compiler);
            half ? f.store_half(kMemBase, flipped.index, source, flipped.disp)
                 : f.store_byte(kMemBase, flipped.index, source, flipped.disp);
            return;
        }
        default: break;
    }
    // Partial stores: the aligned word rotated so that a double shift brings the bytes memory
    // keeps in beside the register's (scratch: rax, rcx, rdx, r11). swl and sdl store
    // (v >> s) under the bytes kept, swr and sdr (v << s) over them.
    const bool doubleword = op.type == StoreOpType::SDL || op.type == StoreOpType::SDR;
    const bool right = op.type == StoreOpType::SWR || op.type == StoreOpType::SDR;
    const int w = doubleword ? 8 : 4;
    a.mov(x86::ecx, x86::eax);
    a.and_(x86::ecx, w - 1);
    a.and_(x86::rax, -w);
    if (right) a.xor_(x86::ecx, w - 1);
    a.shl(x86::ecx, 3);
    if (doubleword) {
        a.mov(x86::r11, at.memory(8));
        a.rol(x86::r11, 32);
        if (right) {
            a.ror(x86::r11, x86::cl);
            a.shld(x86::rdx, x86::r11, x86::cl);
        } else {
            a.rol(x86::r11, x86::cl);
            a.shrd(x86::rdx, x86::r11, x86::cl);
        }
        a.rol(x86::rdx, 32);
        a.mov(at.memory(8), x86::rdx);
    } else {
        a.mov(x86::r11d, at.memory(4));
        if (right) {
            a.ror(x86::r11d, x86::cl);
            a.shld(x86::edx, x86::r11d, x86::cl);
        } else {
            a.rol(x86::r11d, x86::cl);
            a.shrd(x86::edx, x86::r11d, x86::cl);
        }
        a.mov(at.memory(4), x86::edx);
    }
    // A partial word store that may be the first of a pair.
    if (word_partial && ctx.reloc_type == 0)
        last_partial = {partial_kind, ctx.rs, ctx.rt, static_cast<int16_t>(ctx.imm16), settles, a.offset(),
                        compiler->binds()};
}

void LiveGenerator::emit_muldiv(mips::InstrId instr_id, int reg1, int reg2) {
    if (!reachable()) return;
    using mips::InstrId;
    auto& a = compiler->as();
    auto load = [&](const x86::Gp& dst, int reg) {
        const x86::Gp v = gpr_value(reg, dst);
        if (!same(v, dst)) a.mov(dst, v);
    };
    const asmjit::Label zero = compiler->new_label(), done = compiler->new_label();
    // hi and lo in the frame are formed in rcx and r11 (each free once the operation has read its
    // inputs) and stored there once done; so is a half nothing uses, whose register may hold a
    // GPR.
    const bool in_frame = now.hilo_in_frame;
    const x86::Gp lo = in_frame || !now.reads_lo ? x86::r11 : kLo, hi = in_frame || !now.reads_hi ? x86::rcx : kHi;
    // A signed division by zero, its dividend sign-extended in rax: hi the dividend, lo 1 for a
    // negative dividend, else -1.
    auto signed_by_zero = [&] {
        a.mov(hi, x86::rax);
        a.sar(x86::rax, 63);                             // -1 for a negative dividend, else 0
        a.lea(lo, x86::ptr(x86::rax, x86::rax, 0, 1));  // 2 * sign + 1, negated below
        a.neg(lo);
    };
    auto stored = [&] {
        if (!in_frame) return;
        const int32_t frame = static_cast<int32_t>(compiler->abi().frame);
        if (now.reads_lo) a.mov(x86::qword_ptr(x86::rsp, frame - kLoBelowFrame), lo);
        if (now.reads_hi) a.mov(x86::qword_ptr(x86::rsp, frame - kHiBelowFrame), hi);
    };
    if ((instr_id == InstrId::mult || instr_id == InstrId::multu) && !now.reads_hi) {
        // Nothing reads hi: the low word of the product, the same signed or not, and whatever the
        // registers' upper halves. It is formed in rax alone, as the wide pool keeps GPRs in r11.
        const x86::Gp first = gpr_value(reg1, x86::rax), second = gpr_value(reg2, x86::rcx);
        a.mov(x86::eax, first.r32());
        a.imul(x86::eax, second.r32());
        if (!now.reads_lo) return;
        const x86::Gp product = in_frame ? x86::rax : kLo;
        a.movsxd(product, x86::eax);
        if (in_frame) a.mov(x86::qword_ptr(x86::rsp, static_cast<int32_t>(compiler->abi().frame) - kLoBelowFrame), product);
        return;
    }
    if (now.wide_pool) return fail(kScratchTaken);
    // multu, div and divu read the low words only.
    if (instr_id != InstrId::multu && instr_id != InstrId::div && instr_id != InstrId::divu) {
        for (int reg : {reg1, reg2})
            if (reg > 0 && reg < 32) settle(1u << reg);
    }
    switch (instr_id) {
        case InstrId::mult:
            // The product of the whole registers; a kept second operand is used where it is.
            load(x86::rax, reg1);
            a.imul(x86::rax, gpr_value(reg2, x86::rcx));
            if (now.reads_lo) a.movsxd(lo, x86::eax);
            a.sar(x86::rax, 32);
            a.mov(hi, x86::rax);
            return stored();
        case InstrId::multu: {
            // The low words, zero-extended by their 32-bit moves.
            const x86::Gp first = gpr_value(reg1, x86::rax), second = gpr_value(reg2, x86::rcx);
            a.mov(x86::eax, first.r32());
            a.mov(x86::ecx, second.r32());
            a.imul(x86::rax, x86::rcx);
            if (now.reads_lo) a.movsxd(lo, x86::eax);
            a.sar(x86::rax, 32);
            a.mov(hi, x86::rax);
            return stored();
        }
        case InstrId::dmult: case InstrId::dmultu: {
            // A kept second operand is multiplied where it is; what nothing reads is not kept.
            load(x86::rax, reg1);
            const x86::Gp second = gpr_value(reg2, x86::rcx);
            instr_id == InstrId::dmult ? a.imul(second) : a.mul(second);
            if (now.reads_lo) a.mov(lo, x86::rax);
            if (now.reads_hi) a.mov(hi, x86::rdx);
            return stored();
        }
        case InstrId::div: {
            // A word division (far cheaper than a doubleword one on many hosts); a divisor of -1
            // negates instead, as the most negative word over -1 would trap. A kept divisor is
            // used where it is (division changes only rax and rdx). Divisors 0 and -1 are the
            // ones 1 + divisor puts at or below 1, unsigned: one comparison sends the rest to the
            // division, past their own paths.
            const asmjit::Label divide = compiler->new_label();
            a.movsxd(x86::rax, gpr_value(reg1, x86::rax).r32());
            const x86::Gp divisor = gpr_value(reg2, x86::rcx).r32();
            a.lea(x86::edx, x86::ptr(divisor.r64(), 1));
            a.cmp(x86::edx, 1);
            a.ja(divide);
            a.test(divisor, divisor);
            a.jz(zero);
            a.neg(x86::eax);
            a.movsxd(lo, x86::eax);
            a.xor_(hi.r32(), hi.r32());
            a.jmp(done);
            compiler->bind(zero);
            signed_by_zero();
            a.jmp(done);
            compiler->bind(divide);
            a.cdq();
            a.idiv(divisor);
            a.movsxd(lo, x86::eax);
            a.movsxd(hi, x86::edx);
            compiler->bind(done);
            return stored();
        }
        case InstrId::divu: {
            // The division falls through to what follows; a zero divisor takes its own path.
            const asmjit::Label divide = compiler->new_label();
            a.mov(x86::eax, gpr_value(reg1, x86::rax).r32());
            const x86::Gp divisor = gpr_value(reg2, x86::rcx).r32();
            a.test(divisor, divisor);
            a.jnz(divide);
            a.movsxd(hi, x86::eax);
            a.mov(lo, -1);
            a.jmp(done);
            compiler->bind(divide);
            a.xor_(x86::edx, x86::edx);
            a.div(divisor);
            a.movsxd(lo, x86::eax);
            a.movsxd(hi, x86::edx);
            compiler->bind(done);
            return stored();
        }
        case InstrId::ddiv: {
            // Divisors 0 and -1 (the most negative value over -1 would trap) are the ones that
            // 1 + divisor puts at or below 1, unsigned: one comparison sends the rest to the
            // division, past their own paths.
            const asmjit::Label divide = compiler->new_label();
            load(x86::rax, reg1);
            const x86::Gp divisor = gpr_value(reg2, x86::rcx);
            a.lea(x86::rdx, x86::ptr(divisor, 1));
            a.cmp(x86::rdx, 1);
            a.ja(divide);
            a.test(divisor, divisor);
            a.jz(zero);
            a.neg(x86::rax);  // x / -1; the most negative value stays itself
            a.mov(lo, x86::rax);
            a.xor_(hi.r32(), hi.r32());
            a.jmp(done);
            compiler->bind(zero);
            signed_by_zero();
            a.jmp(done);
            compiler->bind(divide);
            a.cqo();
            a.idiv(divisor);
            a.mov(lo, x86::rax);
            a.mov(hi, x86::rdx);
            compiler->bind(done);
            return stored();
        }
        case InstrId::ddivu: {
            // The division falls through to what follows; a zero divisor takes its own path.
            const asmjit::Label divide = compiler->new_label();
            load(x86::rax, reg1);
            const x86::Gp divisor = gpr_value(reg2, x86::rcx);
            a.test(divisor, divisor);
            a.jnz(divide);
            a.mov(hi, x86::rax);
            a.mov(lo, -1);
            a.jmp(done);
            compiler->bind(divide);
            a.xor_(x86::edx, x86::edx);
            a.div(divisor);
            a.mov(lo, x86::rax);
            a.mov(hi, x86::rdx);
            compiler->bind(done);
            return stored();
        }
        default: return;
    }
}

}  // namespace N64Zirera
