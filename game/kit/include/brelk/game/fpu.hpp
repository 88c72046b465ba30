// MIPS floating-point semantics in one place: conversions with the MIPS results for NaN and
// out-of-range values, the FCSR rounding mode, and single/double steps.
#pragma once
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brelk::game {

// FCSR rounding modes (bits 0-1).
enum class RoundingMode : uint32_t { Nearest = 0, TowardZero = 1, Up = 2, Down = 3 };

// The guest FPU control word of the running thread of translated code.
inline uint32_t& fcsr() {
    static thread_local uint32_t value = 0;
    return value;
}
inline RoundingMode rounding_mode() { return static_cast<RoundingMode>(fcsr() & 3u); }
// ctc1 to the control word: its rounding mode (bits 0-1) becomes the host's, so that float
// arithmetic and conversions of this thread round as the guest asks; the other bits have no
// effect. Returns the previous word (for the save-and-restore around casts).
inline uint32_t set_fcsr(uint32_t value) {
    static constexpr int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    uint32_t old = fcsr();
    fcsr() = value;
    if (((old ^ value) & 3u) != 0) std::fesetround(host_modes[value & 3u]);
    return old;
}

// The value an invalid conversion gives (NaN, infinity or out of range): the MIPS default result.
inline constexpr int32_t invalid_word = 0x7FFFFFFF;
inline constexpr int64_t invalid_long = 0x7FFFFFFFFFFFFFFFLL;

// Rounds to an integral double in the given mode, ties to even for Nearest.
inline double round_integral(double v, RoundingMode mode) {
    switch (mode) {
    case RoundingMode::TowardZero: return std::trunc(v);
    case RoundingMode::Up: return std::ceil(v);
    case RoundingMode::Down: return std::floor(v);
    case RoundingMode::Nearest: break;
    }
    double r = std::floor(v);
    double diff = v - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}

// cvt.w / trunc.w / round.w / floor.w / ceil.w: 32-bit results.
inline int32_t to_word(double v, RoundingMode mode) {
    if (std::isnan(v)) return invalid_word;
    double r = round_integral(v, mode);
    if (r < -2147483648.0 || r > 2147483647.0) return invalid_word;
    return static_cast<int32_t>(r);
}
inline int32_t to_word(float v, RoundingMode mode) { return to_word(static_cast<double>(v), mode); }
inline int32_t cvt_w(double v) { return to_word(v, rounding_mode()); }
inline int32_t cvt_w(float v) { return to_word(v, rounding_mode()); }
inline int32_t trunc_w(double v) { return to_word(v, RoundingMode::TowardZero); }
inline int32_t trunc_w(float v) { return to_word(v, RoundingMode::TowardZero); }
inline int32_t round_w(double v) { return to_word(v, RoundingMode::Nearest); }
inline int32_t round_w(float v) { return to_word(v, RoundingMode::Nearest); }
inline int32_t floor_w(double v) { return to_word(v, RoundingMode::Down); }
inline int32_t floor_w(float v) { return to_word(v, RoundingMode::Down); }
inline int32_t ceil_w(double v) { return to_word(v, RoundingMode::Up); }
inline int32_t ceil_w(float v) { return to_word(v, RoundingMode::Up); }

// cvt.l / trunc.l: 64-bit results.
inline int64_t to_long(double v, RoundingMode mode) {
    if (std::isnan(v)) return invalid_long;
    double r = round_integral(v, mode);
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return invalid_long;
    return static_cast<int64_t>(r);
}
inline int64_t cvt_l(double v) { return to_long(v, rounding_mode()); }
inline int64_t trunc_l(double v) { return to_long(v, RoundingMode::TowardZero); }

// The game's float-to-unsigned cast: truncates; a value that the first conversion cannot take
// goes through the subtract-2^31 path of the guest compiler; a negative result, or one that
// neither conversion can take (NaN, infinities, 2^32 and above, -2^31 - 1 and below), becomes
// 0xFFFFFFFF.
inline uint32_t trunc_unsigned(double v) {
    if (std::isnan(v)) return 0xFFFFFFFFu;
    double t = std::trunc(v);
    if (t >= -2147483648.0 && t <= 2147483647.0) {
        int32_t w = static_cast<int32_t>(t);
        return w < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
    }
    double high = t - 2147483648.0;
    if (high >= 0.0 && high <= 2147483647.0) return static_cast<uint32_t>(static_cast<int32_t>(high)) | 0x80000000u;
    return 0xFFFFFFFFu;
}
inline uint32_t trunc_unsigned(float v) { return trunc_unsigned(static_cast<double>(v)); }

// Integer to float conversions (cvt.s.w, cvt.d.w, and the unsigned forms the compiler builds).
inline float cvt_s_w(int32_t v) { return static_cast<float>(v); }
inline double cvt_d_w(int32_t v) { return static_cast<double>(v); }
inline float cvt_s_uw(uint32_t v) { return static_cast<float>(static_cast<double>(v)); }
inline double cvt_d_uw(uint32_t v) { return static_cast<double>(v); }

// Single and double steps: a single step rounds each operation to single; a mixed step widens
// the single operand, computes in double and rounds back (cvt.s.d) after each operation.
// cvt.s.d: a finite double beyond the float range overflows as the rounding mode says
// (infinity, or the largest float toward zero), never through an out-of-range C++ conversion.
inline float to_single(double v) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (!(std::fabs(v) > largest) || std::isinf(v)) return static_cast<float>(v);
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float big = std::numeric_limits<float>::max();
    // The midpoint between the largest float and 2^128: from there on round-to-nearest overflows.
    constexpr double overflow_midpoint = 340282356779733661637539395458142568448.0;
    const bool negative = v < 0.0;
    float magnitude = big;
    switch (rounding_mode()) {
    case RoundingMode::Nearest: magnitude = std::fabs(v) >= overflow_midpoint ? inf : big; break;
    case RoundingMode::TowardZero: magnitude = big; break;
    case RoundingMode::Up: magnitude = negative ? big : inf; break;
    case RoundingMode::Down: magnitude = negative ? inf : big; break;
    }
    return negative ? -magnitude : magnitude;
}
inline double to_double(float v) { return static_cast<double>(v); }

// Guest sqrt.s / sqrt.d.
inline float sqrt_s(float v) { return std::sqrt(v); }
inline double sqrt_d(double v) { return std::sqrt(v); }

} // namespace brelk::game
