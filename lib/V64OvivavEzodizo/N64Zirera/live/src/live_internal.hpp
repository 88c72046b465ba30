// Register roles and operand locations shared by the live generator's sources.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "n64zirera/live_generator.hpp"

namespace N64Zirera {

namespace live_detail {
namespace x86 = jit::x86;
// Roles kept for a whole function (the same in every function of a block, so that calls inside
// the block enter past the entry that sets them).
inline const x86::Gp kCtx = x86::rbx;      // the guest register record
// rdram + 0x80000000: a guest address A is at rdram + (A - 0x80000000) mod 2^32, the offset a
// 32-bit sum with A's displacement taken 0x80000000 apart forms (and zero-extends) in one lea,
// addressed as [kMemBase + offset - 0x80000000]; a register holding A sign-extended addresses it
// (plus a displacement) as [kMemBase + register + displacement]. Code outside the block is handed
// rdram itself.
inline const x86::Gp kMemBase = x86::rbp;
inline constexpr int64_t kMemBaseOffset = int64_t{1} << 31;
inline const x86::Gp kHi = x86::r12;
inline const x86::Gp kLo = x86::r13;
// Scratch registers: rax and rcx, and rdx and r11 where a function needs them (see
// cache_pool); r11 also holds the odd-register pointer while an odd word view is accessed, or a
// relocated offset.
inline const x86::Gp kOddBase = x86::r11;
inline const x86::Gp kRelocated = x86::r11;
// Host registers that hold guest registers inside a function, those the convention lets a
// function change freely first; r12 and r13 last, as they hold hi and lo in a function that
// multiplies or divides (its pool is all but the last two). Around every call out of the block
// they are written to the record and read back.
// A function that never takes rdx and r11 as scratch (it divides nowhere, multiplies only where
// nothing reads hi, makes no unaligned access, touches no floating-point register and forms no
// relocated address) has the wide pool, which holds them too, beside the other registers its
// calls may change.
inline constexpr int kCachePoolSize = 9;
inline constexpr int kWideCachePoolSize = 11;
inline const x86::Gp* cache_pool(jit::CallConv conv, bool wide) {
    static const x86::Gp system_v[kCachePoolSize] = {x86::rsi, x86::rdi, x86::r8, x86::r9, x86::r10,
                                                     x86::r14, x86::r15, x86::r12, x86::r13};
    static const x86::Gp win64[kCachePoolSize] = {x86::r8, x86::r9, x86::r10, x86::rsi, x86::rdi,
                                                  x86::r14, x86::r15, x86::r12, x86::r13};
    static const x86::Gp system_v_wide[kWideCachePoolSize] = {x86::rsi, x86::rdi, x86::r8, x86::r9, x86::r10, x86::rdx,
                                                              x86::r11, x86::r14, x86::r15, x86::r12, x86::r13};
    static const x86::Gp win64_wide[kWideCachePoolSize] = {x86::r8, x86::r9, x86::r10, x86::rdx, x86::r11, x86::rsi,
                                                           x86::rdi, x86::r14, x86::r15, x86::r12, x86::r13};
    if (wide) return conv == jit::CallConv::Win64 ? win64_wide : system_v_wide;
    return conv == jit::CallConv::Win64 ? win64 : system_v;
}
inline int cache_pool_size(bool wide) { return wide ? kWideCachePoolSize : kCachePoolSize; }
// Whether two general-purpose registers are the same register of the same size: asmjit's
// comparison of operands as it answers for registers (whose other fields are always zero),
// written in where the large operation functions would call it. The signature and the id lie
// side by side at the operand's start, and are compared as one doubleword: one comparison and
// no branch between the two.
static_assert(offsetof(asmjit::Operand_, _signature) == 0 && offsetof(asmjit::Operand_, _baseId) == 4);
[[gnu::always_inline]] inline bool same(const x86::Gp& a, const x86::Gp& b) {
    uint64_t head_a, head_b;
    std::memcpy(&head_a, &a, sizeof head_a);
    std::memcpy(&head_b, &b, sizeof head_b);
    return head_a == head_b;
}
// The scratch registers only some functions take, which every function may change.
inline const uint32_t kScratchPair = 1u << x86::rdx.id() | 1u << x86::r11.id();
// The host registers (as a mask of their ids) that hold hi and lo in a function: those of the
// halves it uses, where it multiplies or divides and keeps them in registers.
inline uint32_t hilo_registers(bool muldiv, bool uses_hi, bool uses_lo) {
    if (!muldiv) return 0;
    return (uses_hi ? 1u << kHi.id() : 0) | (uses_lo ? 1u << kLo.id() : 0);
}
// Whether the host convention makes a called function keep `host` as it was.
inline bool kept_by_callees(const x86::Gp& host, jit::CallConv conv) {
    return host == x86::r12 || host == x86::r13 || host == x86::r14 || host == x86::r15 || host == x86::rbx ||
           host == x86::rbp || (conv == jit::CallConv::Win64 && (host == x86::rsi || host == x86::rdi));
}
// The displacement that turns a guest address into its offset from rdram in a 32-bit sum, and
// the one that addresses rdram + that offset from kMemBase.
inline constexpr int32_t kGuestOffset = INT32_MIN;
// arg = rdram, for code outside the block.
inline void pass_rdram(jit::Compiler& compiler, const x86::Gp& arg) {
    compiler.as().lea(arg, x86::ptr(kMemBase, kGuestOffset));
}
inline constexpr int32_t kFprOffset = 0x100;
// The body's frame slots below the callees' home space: the condition flag, hi and lo (the
// frame is 24 bytes, 56 with Win64 home space). A Frame location of hi or lo names which in `gpr`.
inline constexpr int32_t kFlagBelowFrame = 8, kHiBelowFrame = 16, kLoBelowFrame = 24;
inline constexpr int kHiInFrame = -2, kLoInFrame = -3;
inline constexpr int32_t kOddPointerOffset = 0x210;
// The FPR slot of the record holding the byte at `disp`: 0 to 31, or 32 for none.
constexpr uint32_t fpr_slot_at(int32_t disp) {
    return disp >= kFprOffset ? std::min(uint32_t(disp - kFprOffset) / 8, 32u) : 32u;
}
// The bits of hi and lo in the register plan's sign-extension answers, beside bit r for GPR r.
inline constexpr uint64_t kHiWord = uint64_t{1} << 32, kLoWord = uint64_t{1} << 33;
}  // namespace live_detail

struct LiveGenerator::Location {
    // Frame: the function's own stack slot (the floating-point condition flag).
    enum class Kind { Constant, Slot, OddWord, Register, Frame } kind = Kind::Constant;
    int32_t disp = 0;   // Slot: offset in the context; OddWord: offset from the odd-register pointer
    int64_t value = 0;  // Constant
    jit::x86::Gp reg;   // Register
    uint32_t size = 8;  // bytes read or written through a memory location
    int gpr = -1;       // Register: the guest register it caches, if any
};

// The helpers below are written in wherever an operation uses them, however large the
// operation's function has grown.
// A register holding the operand's 64-bit value: its own register, or `scratch` loaded.
[[gnu::always_inline]] inline jit::x86::Gp LiveGenerator::value_in(const Location& loc, const jit::x86::Gp& scratch) {
    if (loc.kind == Location::Kind::Register) return loc.reg;
    load_gpr(scratch, loc);
    return scratch;
}

// A whole register slot of the record, usable as a memory operand as it stands.
[[gnu::always_inline]] inline bool LiveGenerator::in_record(const Location& loc) {
    return loc.kind == Location::Kind::Slot && loc.size == 8;
}

[[gnu::always_inline]] inline void LiveGenerator::written(const Location& loc) {
    if (loc.gpr > 0) {
        dirty |= 1u << loc.gpr;
        low_word_only &= ~(1u << loc.gpr);
    }
}

[[gnu::always_inline]] inline void LiveGenerator::written_low_word(const Location& loc) {
    if (loc.gpr > 0) {
        dirty |= 1u << loc.gpr;
        low_word_only |= 1u << loc.gpr;
    }
}

[[gnu::always_inline]] inline void LiveGenerator::fpr_slot_written(const Location& loc) {
    // An odd register's word may share a slot with the even one below it.
    if (loc.kind == Location::Kind::OddWord) return forget_xmm_copies();
    if (loc.kind == Location::Kind::Slot && loc.disp >= live_detail::kFprOffset) forget_fpr_slot(loc.disp);
}

[[gnu::always_inline]] inline void LiveGenerator::fpr_record_read(const Location& loc) {
    if (pending_fpr_mask == 0) return;
    // An odd register's word lies in some slot of the record.
    if (loc.kind == Location::Kind::OddWord) {
        pending_fpr_mask = 0;
        return;
    }
    if (loc.kind != Location::Kind::Slot) return;
    // (an access reads at most two slots: the first byte's and the last byte's)
    for (const uint32_t slot : {live_detail::fpr_slot_at(loc.disp),
                                live_detail::fpr_slot_at(loc.disp + int32_t(std::max(loc.size, 1u)) - 1)})
        if (slot < 32) pending_fpr_mask &= ~(1u << slot);
}

struct LiveGenerator::FprRun {
    LiveGenerator& g;
    explicit FprRun(LiveGenerator& generator) : g(generator) {
        if (g.pending_fpr_mask != 0 &&
            (g.compiler->as().offset() != g.fpr_run_end || g.compiler->binds() != g.fpr_run_binds))
            g.pending_fpr_mask = 0;
    }
    // (with no store pending the run's end is never read)
    ~FprRun() {
        if (g.pending_fpr_mask == 0) return;
        g.fpr_run_end = g.compiler->as().offset();
        g.fpr_run_binds = g.compiler->binds();
    }
};

[[gnu::always_inline]] inline void LiveGenerator::settle(const Location& loc) {
    if (loc.kind == Location::Kind::Register && loc.gpr > 0 && (low_word_only >> loc.gpr & 1))
        settle_words(1u << loc.gpr);
}

[[gnu::always_inline]] inline bool LiveGenerator::word_known(const Location& loc) const {
    return word_known_at(loc, translating);
}

[[gnu::always_inline]] inline bool LiveGenerator::word_known_at(const Location& loc, size_t index) const {
    using namespace live_detail;
    switch (loc.kind) {
    case Location::Kind::Constant: return loc.value == static_cast<int32_t>(loc.value);
    case Location::Kind::Register:
        if (loc.gpr > 0 && (low_word_only >> loc.gpr & 1)) return true;
        break;
    case Location::Kind::Slot:
        if (loc.disp >= kFprOffset || loc.size != 8) return false;
        break;
    case Location::Kind::Frame:
        if (loc.gpr != kHiInFrame && loc.gpr != kLoInFrame) return false;
        break;
    default: return false;
    }
    if (index >= now.sext.size()) return false;
    const uint64_t known = now.sext[index];
    if (loc.kind == Location::Kind::Slot) return known >> (loc.disp / 8) & 1;
    if (loc.kind == Location::Kind::Frame) return (known & (loc.gpr == kHiInFrame ? kHiWord : kLoWord)) != 0;
    if (loc.gpr > 0) return known >> loc.gpr & 1;
    // hi and lo (only a function that multiplies or divides names them)
    if (same(loc.reg, kHi)) return (known & kHiWord) != 0;
    if (same(loc.reg, kLo)) return (known & kLoWord) != 0;
    return false;
}

// [kMemBase + index + disp].
struct LiveGenerator::GuestAddress {
    jit::x86::Gp index;
    int32_t disp = live_detail::kGuestOffset;
    jit::x86::Mem memory(uint32_t size) const { return jit::x86::ptr(live_detail::kMemBase, index, 0, disp, size); }
};

}  // namespace N64Zirera
