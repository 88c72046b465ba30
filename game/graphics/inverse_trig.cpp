// The game's arc sine, arc cosine, arc tangents and tangent: rational approximations evaluated in
// double precision over coefficients of the game's constant data, rounded to single precision.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;

namespace {

// Game constants (ROM data).
constexpr uint32_t sine_half_turns = 0x800B64D0;    // 2 floats, indexed by the kernel's selector
// Taken in place of sine_half_turns for a negative arc cosine argument. An entry from either table
// is applied twice in succession, so it holds half of the offset wanted.
constexpr uint32_t cosine_half_turns = 0x800B64D8;  // 2 floats
constexpr uint32_t tiny_argument = 0x800B64E0;      // double
constexpr uint32_t unit_core = 0x800B64E8;          // float: the core at |x| >= 1
// Coefficients run from the highest power down, as the Horner loops consume them. The denominator
// tables leave out a leading 1: five entries give a fifth-degree polynomial, because evaluation
// starts from Z + entry 0.
constexpr uint32_t sine_numerator = 0x800B64F0;     // 5 doubles
constexpr uint32_t sine_denominator = 0x800B6518;   // 5 doubles
constexpr uint32_t tangent_numerator = 0x800B6540;  // 5 doubles
constexpr uint32_t tangent_denominator = 0x800B6568;  // 5 doubles
constexpr uint32_t small_bound = 0x800B6590;        // double
constexpr uint32_t large_bound = 0x800B6598;        // double
constexpr uint32_t large_offset = 0x800B65A0;       // double
constexpr uint32_t middle_offset = 0x800B65A8;      // double
constexpr uint32_t up_angle = 0x800B65B0;           // float: atan2 of y > 0 over x = 0
constexpr uint32_t down_angle = 0x800B65B4;         // float: atan2 of y < 0 over x = 0
constexpr uint32_t left_upper_offset = 0x800B65B8;  // float
constexpr uint32_t left_lower_offset = 0x800B65BC;  // float
constexpr uint32_t tangent_limit = 0x800B6730;      // double
constexpr uint32_t tangent_scale = 0x800B6738;      // double
constexpr uint32_t period_high = 0x800B6740;        // double
constexpr uint32_t period_low = 0x800B6748;         // double
constexpr uint32_t tangent_tiny = 0x800B6750;       // double
constexpr uint32_t tangent_odd = 0x800B6758;        // 3 doubles
constexpr uint32_t tangent_even = 0x800B6770;       // 4 doubles

double coefficient(const uint8_t* rdram, uint32_t table, uint32_t i) { return read_f64(rdram, table + 8 * i); }

// Splits x with the kernel's routine into its integer part (truncated) and its fraction.
void split(uint8_t* rdram, zirera_context* ctx, float x, float& integer, float& fraction) {
    // The kernel routine writes the integer part through a guest pointer, so the slot has to lie
    // in guest stack memory that stays reserved until it is read back below.
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t slot = frame.local(0x18);
    set_f12(ctx, x);
    set_arg(ctx, 1, slot);
    call_address(rdram, ctx, kernel::split_float);
    fraction = float_result(ctx);
    integer = read_f32(rdram, slot);
}

} // namespace

namespace brelk::game::graphics {

float arc_tangent2_of(uint8_t* rdram, zirera_context* ctx, float y, float x) { return call_float2(rdram, ctx, arc_tangent2, y, x); }

} // namespace brelk::game::graphics

extern "C" {

// The shared kernel of arc sine (s1 = 0) and arc cosine (s1 = 1) of the argument in f24.
void func_80081900(uint8_t* rdram, zirera_context* ctx) {
    // Input arrives in s1 and f24 rather than the usual argument registers, so a caller must load
    // both and preserve their old contents, along with s0, f20 and f22, which are overwritten
    // here.
    Regs r{ctx};
    FloatRegs f{ctx};
    float x = f.f24();
    uint32_t sel = r.s1();
    float ax = std::fabs(x);
    uint32_t idx = sel;
    float core;
    if (static_cast<double>(ax) < read_f64(rdram, tiny_argument)) {
        core = ax;
    } else if (ax >= 1.0f) {
        // Magnitudes above 1 share this value, so an argument of 2 gives the same result as 1
        // instead of a NaN.
        core = read_f32(rdram, unit_core);
    } else {
        float z, w;
        if (ax <= 0.5f) {
            z = ax * ax;
            w = ax;
        } else {
            // Half-angle reduction: z is (1 - ax) / 2 and w is minus twice its root, which keeps z
            // at or below 0.25 in both branches. For ax = 0.875, z is 0.0625, the root 0.25 and w
            // -0.5. The offset index flips because the core is now measured from the other end of
            // the range.
            z = ((0.5f - ax) + 0.5f) * 0.5f;
            float root = call_float(rdram, ctx, kernel::square_root, z);
            w = -(root + root);
            idx = 1 - sel;
        }
        double Z = z;
        double num = coefficient(rdram, sine_numerator, 0);
        for (uint32_t i = 1; i < 5; ++i) num = num * Z + coefficient(rdram, sine_numerator, i);
        num = num * Z;
        double den = Z + coefficient(rdram, sine_denominator, 0);
        for (uint32_t i = 1; i < 5; ++i) den = den * Z + coefficient(rdram, sine_denominator, i);
        // The quotient is a correction relative to w, so the core keeps the sign of w and is
        // negative after the half-angle reduction.
        core = to_single((num / den) * static_cast<double>(w) + static_cast<double>(w));
    }
    r.s0() = idx;
    f.f20() = ax;
    f.f22() = core;
    idx &= 1;
    float result;
    // The core was built from |x|, so the sign of x is dealt with here: arc sine negates its
    // result, while arc cosine switches table and adds the core instead of subtracting it. For arc
    // cosine, x = 0.25 uses entry 1 and x = 0.75 entry 0.
    if (sel == 0) {
        float t = read_f32(rdram, sine_half_turns + 4 * idx);
        result = (core + t) + t;
        if (static_cast<double>(x) < 0.0) result = -result;
    } else if (static_cast<double>(x) >= 0.0) {
        float t = read_f32(rdram, sine_half_turns + 4 * idx);
        result = (t - core) + t;
    } else {
        float u = read_f32(rdram, cosine_half_turns + 4 * idx);
        result = (core + u) + u;
    }
    set_float_result(ctx, result);
    set_f12(ctx, result);
}

// Arc cosine.
void func_80081B24(uint8_t* rdram, zirera_context* ctx) {
    // The saves must come before f24 and s1 are loaded, since those registers still belong to the
    // caller.
    SavedRegisters keep(ctx);
    SavedFloatRegisters keep_floats(ctx);
    FloatRegs{ctx}.f24() = f12(ctx);
    Regs{ctx}.s1() = 1u;
    call_address(rdram, ctx, arc_sine_kernel);
}

// Arc sine.
void func_80081B84(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters keep(ctx);
    SavedFloatRegisters keep_floats(ctx);
    FloatRegs{ctx}.f24() = f12(ctx);
    Regs{ctx}.s1() = 0u;
    call_address(rdram, ctx, arc_sine_kernel);
}

// Arc tangent of a small argument.
void func_80081BF0(uint8_t* rdram, zirera_context* ctx) {
    float x = f12(ctx);
    float z = x * x;
    double Z = z;
    double p = coefficient(rdram, tangent_numerator, 0);
    for (uint32_t i = 1; i < 5; ++i) p = p * Z + coefficient(rdram, tangent_numerator, i);
    // Rounding the numerator to single before the division, and the quotient before the
    // multiplication, affects the last bits of the result. The quotient depends on x squared, so
    // the final factor x supplies the sign and negative arguments work too.
    double P = to_single(p);
    double q = Z + coefficient(rdram, tangent_denominator, 0);
    for (uint32_t i = 1; i < 5; ++i) q = q * Z + coefficient(rdram, tangent_denominator, i);
    set_float_result(ctx, to_single(P / q) * x);
}

// Arc tangent of a non-negative argument, reduced by its size to the small kernel.
void func_80081CD8(uint8_t* rdram, zirera_context* ctx) {
    double X = f12(ctx);
    float result;
    if (X < read_f64(rdram, small_bound)) {
        result = call_float(rdram, ctx, arc_tangent_kernel, f12(ctx));
    } else if (X <= read_f64(rdram, large_bound)) {
        // Uses atan X = atan 1 + atan((X - 1) / (X + 1)). The reduced argument is negative for X
        // below 1, which the small kernel accepts; X = 3 would reduce to 0.5.
        double t = (X - 1.0) / (X + 1.0);
        float k = call_float(rdram, ctx, arc_tangent_kernel, to_single(t));
        result = to_single(read_f64(rdram, middle_offset) + static_cast<double>(k));
    } else {
        // Uses the reciprocal identity, so the kernel's value is subtracted from the offset: X = 4
        // would reduce to 0.25, and an infinite X to 0, leaving just the offset.
        double t = 1.0 / X;
        float k = call_float(rdram, ctx, arc_tangent_kernel, to_single(t));
        result = to_single(read_f64(rdram, large_offset) - static_cast<double>(k));
    }
    set_float_result(ctx, result);
}

// Arc tangent.
void func_80081DAC(uint8_t* rdram, zirera_context* ctx) {
    float x = f12(ctx);
    // Zero fails this test and takes the negating branch; the positive routine therefore receives
    // -x, which is never below zero there.
    if (x > 0.0f) set_float_result(ctx, call_float(rdram, ctx, arc_tangent_positive, x));
    else set_float_result(ctx, -call_float(rdram, ctx, arc_tangent_positive, -x));
}

// Two-argument arc tangent of y over x.
void func_80081DF0(uint8_t* rdram, zirera_context* ctx) {
    float y = f12(ctx), x = f14(ctx);
    float s = x + y;
    float result;
    // True when x is zero or too small to change y in single precision, such as y = 1 with x =
    // 1e-9. Catching it here avoids dividing by such an x, and y = 0 gets its own result instead
    // of 0 / 0.
    if (s == y) {
        if (y == 0.0f) result = 0.0f;
        else if (y > 0.0f) result = read_f32(rdram, up_angle);
        else result = read_f32(rdram, down_angle);
    } else if (static_cast<double>(x) >= 0.0) {
        if (y > 0.0f) result = call_float(rdram, ctx, arc_tangent, y / x);
        else result = -call_float(rdram, ctx, arc_tangent, -y / x);
    } else if (static_cast<double>(y) >= 0.0) {
        // With x negative, the quotient's sign is chosen to make it non-negative, as the positive
        // routine requires: y = 1, x = -2 passes 0.5 here, and y = -1, x = -2 passes 0.5 below.
        result = read_f32(rdram, left_upper_offset) - call_float(rdram, ctx, arc_tangent_positive, -y / x);
    } else {
        result = read_f32(rdram, left_lower_offset) + call_float(rdram, ctx, arc_tangent_positive, y / x);
    }
    set_float_result(ctx, result);
}

// Tangent, or 0.0 beyond the argument limit.
void func_800851F0(uint8_t* rdram, zirera_context* ctx) {
    float x = f12(ctx);
    // The 0.0 returned here looks the same to a caller as a true zero tangent.
    if (std::fabs(static_cast<double>(x)) > read_f64(rdram, tangent_limit)) {
        set_float_result(ctx, 0.0f);
        return;
    }
    float y = to_single(static_cast<double>(x) * read_f64(rdram, tangent_scale));
    float n, f;
    split(rdram, ctx, y, n, f);
    // The split truncates, so this step rounds n to the nearest whole number, halves going away
    // from zero: y = -2.7 splits into -2 and -0.7, and n becomes -3.
    if (std::fabs(f) >= 0.5f) n = to_single(static_cast<double>(n) + (static_cast<double>(x) >= 0.0 ? 1.0 : -1.0));
    float xi, xf;
    split(rdram, ctx, x, xi, xf);
    double dn = n;
    // The period is held as a large and a small part. Taking the large part from the integer part
    // of x first lets the big terms cancel before the fraction and the small correction enter;
    // regrouping the sum would lose low digits of r.
    float r = to_single((static_cast<double>(xf) + (static_cast<double>(xi) - dn * read_f64(rdram, period_high))) -
                        dn * read_f64(rdram, period_low));
    // For a tiny r these starting values stand, making the tangent r itself.
    float num = r, den = 1.0f;
    if (std::fabs(static_cast<double>(r)) >= read_f64(rdram, tangent_tiny)) {
        float z = r * r;
        double Z = z;
        double g = coefficient(rdram, tangent_odd, 0);
        for (uint32_t i = 1; i < 3; ++i) g = g * Z + coefficient(rdram, tangent_odd, i);
        num = to_single((g * Z) * static_cast<double>(r) + static_cast<double>(r));
        double h = coefficient(rdram, tangent_even, 0);
        for (uint32_t i = 1; i < 4; ++i) h = h * Z + coefficient(rdram, tangent_even, i);
        den = to_single(h * Z + 1.0);
    }
    int32_t k = trunc_w(n);
    // An odd count of periods calls for the negative reciprocal, -den / num. The unsigned cast
    // keeps the parity right for negative counts: -3 becomes 0xFFFFFFFD, whose low bit is 1.
    set_float_result(ctx, (static_cast<uint32_t>(k) & 1u) == 0 ? num / den : den / (-num));
}

} // extern "C"
