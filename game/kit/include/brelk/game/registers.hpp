// Register access by name over the translated-code context.
#pragma once
#include <bit>
#include <cstdint>

#include "zirera/abi.h"

namespace brelk::game {

// Integer registers hold sign-extended 32-bit values, as the 64-bit guest CPU keeps them.
inline constexpr uint64_t sign_extend(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// A named general register as a 32-bit guest value: reads take the low word, writes sign-extend.
class Gpr {
public:
    explicit Gpr(gpr& slot) : slot_(slot) {}
    operator uint32_t() const { return static_cast<uint32_t>(slot_); }
    uint32_t u() const { return static_cast<uint32_t>(slot_); }
    int32_t s() const { return static_cast<int32_t>(slot_); }
    Gpr& operator=(uint32_t v) { slot_ = sign_extend(v); return *this; }
    Gpr& operator=(int32_t v) { slot_ = sign_extend(static_cast<uint32_t>(v)); return *this; }
    Gpr& operator=(const Gpr& other) { slot_ = other.slot_; return *this; }
    gpr& raw() { return slot_; }
private:
    gpr& slot_;
};

// Register names of the guest calling convention.
struct Regs {
    zirera_context* ctx;
    Gpr zero() { return Gpr(ctx->r0); }
    Gpr at() { return Gpr(ctx->r1); }
    Gpr v0() { return Gpr(ctx->r2); }
    Gpr v1() { return Gpr(ctx->r3); }
    Gpr a0() { return Gpr(ctx->r4); }
    Gpr a1() { return Gpr(ctx->r5); }
    Gpr a2() { return Gpr(ctx->r6); }
    Gpr a3() { return Gpr(ctx->r7); }
    Gpr t0() { return Gpr(ctx->r8); }
    Gpr t1() { return Gpr(ctx->r9); }
    Gpr t2() { return Gpr(ctx->r10); }
    Gpr t3() { return Gpr(ctx->r11); }
    Gpr t4() { return Gpr(ctx->r12); }
    Gpr t5() { return Gpr(ctx->r13); }
    Gpr t6() { return Gpr(ctx->r14); }
    Gpr t7() { return Gpr(ctx->r15); }
    Gpr s0() { return Gpr(ctx->r16); }
    Gpr s1() { return Gpr(ctx->r17); }
    Gpr s2() { return Gpr(ctx->r18); }
    Gpr s3() { return Gpr(ctx->r19); }
    Gpr s4() { return Gpr(ctx->r20); }
    Gpr s5() { return Gpr(ctx->r21); }
    Gpr s6() { return Gpr(ctx->r22); }
    Gpr s7() { return Gpr(ctx->r23); }
    Gpr t8() { return Gpr(ctx->r24); }
    Gpr t9() { return Gpr(ctx->r25); }
    Gpr gp() { return Gpr(ctx->r28); }
    Gpr sp() { return Gpr(ctx->r29); }
    Gpr fp() { return Gpr(ctx->r30); }
    Gpr ra() { return Gpr(ctx->r31); }
};

// Integer arguments and results (fifth and sixth integers in t0/t1 where a Part says so).
inline uint32_t arg_u32(const zirera_context* ctx, int n) {
    const gpr* args = &ctx->r4;
    return static_cast<uint32_t>(args[n]);
}
inline int32_t arg_s32(const zirera_context* ctx, int n) { return static_cast<int32_t>(arg_u32(ctx, n)); }
inline void set_arg(zirera_context* ctx, int n, uint32_t v) { (&ctx->r4)[n] = sign_extend(v); }
inline uint32_t result_u32(const zirera_context* ctx) { return static_cast<uint32_t>(ctx->r2); }
inline int32_t result_s32(const zirera_context* ctx) { return static_cast<int32_t>(ctx->r2); }
inline void set_result(zirera_context* ctx, uint32_t v) { ctx->r2 = sign_extend(v); }
inline void set_result(zirera_context* ctx, int32_t v) { ctx->r2 = sign_extend(static_cast<uint32_t>(v)); }

// Single floats live in the low half of an even register; f12 and f14 carry the first float
// arguments and f0 the float result.
inline float f12(const zirera_context* ctx) { return ctx->f12.fl; }
inline float f14(const zirera_context* ctx) { return ctx->f14.fl; }
inline void set_f12(zirera_context* ctx, float v) { ctx->f12.fl = v; }
inline void set_f14(zirera_context* ctx, float v) { ctx->f14.fl = v; }
inline float float_result(const zirera_context* ctx) { return ctx->f0.fl; }
inline void set_float_result(zirera_context* ctx, float v) { ctx->f0.fl = v; }
inline double double_result(const zirera_context* ctx) { return ctx->f0.d; }
inline void set_double_result(zirera_context* ctx, double v) { ctx->f0.d = v; }
// A floating register by number: as a single (an even register's low word; an odd register's
// word where f_odd puts it for the FR mode) and as a double (the register's whole slot).
// Assigning one register to another moves the single, as mov.s does.
class FloatReg {
public:
    FloatReg(zirera_context* ctx, int n) : ctx_(ctx), n_(n) {}
    float s() const { return std::bit_cast<float>(bits()); }
    operator float() const { return s(); }
    FloatReg& operator=(float v) { set_bits(std::bit_cast<uint32_t>(v)); return *this; }
    FloatReg& operator=(const FloatReg& other) { set_bits(other.bits()); return *this; }
    uint32_t bits() const { return *word(); }
    void set_bits(uint32_t v) { *word() = v; }
    double d() const { return slot().d; }
    void set_d(double v) { slot().d = v; }
    uint64_t d_bits() const { return slot().u64; }
    void set_d_bits(uint64_t v) { slot().u64 = v; }

private:
    fpr& slot() const { return (&ctx_->f0)[n_]; }
    uint32_t* word() const { return n_ % 2 == 0 ? &slot().u32l : ctx_->f_odd + 2 * (n_ - 1); }
    zirera_context* ctx_;
    int n_;
};

// Floating register names.
struct FloatRegs {
    zirera_context* ctx;
    FloatReg f0() { return FloatReg(ctx, 0); }
    FloatReg f1() { return FloatReg(ctx, 1); }
    FloatReg f2() { return FloatReg(ctx, 2); }
    FloatReg f3() { return FloatReg(ctx, 3); }
    FloatReg f4() { return FloatReg(ctx, 4); }
    FloatReg f5() { return FloatReg(ctx, 5); }
    FloatReg f6() { return FloatReg(ctx, 6); }
    FloatReg f7() { return FloatReg(ctx, 7); }
    FloatReg f8() { return FloatReg(ctx, 8); }
    FloatReg f9() { return FloatReg(ctx, 9); }
    FloatReg f10() { return FloatReg(ctx, 10); }
    FloatReg f11() { return FloatReg(ctx, 11); }
    FloatReg f12() { return FloatReg(ctx, 12); }
    FloatReg f13() { return FloatReg(ctx, 13); }
    FloatReg f14() { return FloatReg(ctx, 14); }
    FloatReg f15() { return FloatReg(ctx, 15); }
    FloatReg f16() { return FloatReg(ctx, 16); }
    FloatReg f17() { return FloatReg(ctx, 17); }
    FloatReg f18() { return FloatReg(ctx, 18); }
    FloatReg f19() { return FloatReg(ctx, 19); }
    FloatReg f20() { return FloatReg(ctx, 20); }
    FloatReg f21() { return FloatReg(ctx, 21); }
    FloatReg f22() { return FloatReg(ctx, 22); }
    FloatReg f23() { return FloatReg(ctx, 23); }
    FloatReg f24() { return FloatReg(ctx, 24); }
    FloatReg f25() { return FloatReg(ctx, 25); }
    FloatReg f26() { return FloatReg(ctx, 26); }
    FloatReg f27() { return FloatReg(ctx, 27); }
    FloatReg f28() { return FloatReg(ctx, 28); }
    FloatReg f29() { return FloatReg(ctx, 29); }
    FloatReg f30() { return FloatReg(ctx, 30); }
    FloatReg f31() { return FloatReg(ctx, 31); }
};

// A float passed as raw bits in an integer register.
inline float bits_to_float(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t float_to_bits(float v) { return std::bit_cast<uint32_t>(v); }

} // namespace brelk::game
