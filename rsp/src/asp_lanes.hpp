// Vector-unit lane arithmetic on SSE2 registers: eight 16-bit lanes per register, as the RSP has.
//
// A quadword loaded straight from `dmem` holds its eight halfwords in the order 1 0 3 2 5 4 7 6
// (DMEM keeps each word as a host word). Element-wise work runs in that order unchanged; only
// code that moves values between lanes puts them into element order first.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "rsp/rsp.hpp"

namespace asp::lanes {

using Vector = __m128i;

// The quadword at a 16-byte aligned DMEM address, as stored (12-bit address).
inline Vector load(uint32_t a) { return _mm_load_si128(reinterpret_cast<const Vector*>(dmem + (a & 0xFF0))); }
inline void store(uint32_t a, Vector v) { _mm_store_si128(reinterpret_cast<Vector*>(dmem + (a & 0xFF0)), v); }

// Between stored order and element order (the same swap both ways).
inline Vector swap_pairs(Vector v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1); }

inline Vector splat(int32_t value) { return _mm_set1_epi16(int16_t(value)); }

// Signed high half of a signed a times an unsigned b (16 x 16 bits).
inline Vector multiply_high_signed_unsigned(Vector a, Vector b) {
    return _mm_sub_epi16(_mm_mulhi_epu16(a, b), _mm_and_si128(_mm_srai_epi16(a, 15), b));
}

// Fractional multiply with rounding: clamp((a * b * 2 + 0x8000) >> 16).
inline Vector fraction_multiply(Vector a, Vector b) {
    const Vector high = _mm_mulhi_epi16(a, b);
    const Vector low = _mm_mullo_epi16(a, b);
    // Bits 15 and 14 of the low half: the carry of low * 2 + 0x8000 into the result.
    const Vector carry = _mm_add_epi16(_mm_srli_epi16(low, 15), _mm_and_si128(_mm_srli_epi16(low, 14), splat(1)));
    return _mm_adds_epi16(_mm_adds_epi16(high, high), carry);
}

// clamp((a * ka * 2 + 0x8000 + b * kb * 2) >> 16): a fractional multiply followed by a fractional
// multiply-accumulate. The 32-bit pair sums cannot overflow unless ka and a and kb and b are all
// -32768, which callers exclude by keeping ka above -32768.
inline Vector multiply_accumulate_pair(Vector a, Vector ka, Vector b, Vector kb) {
    const Vector rounding = _mm_set1_epi32(0x4000);
    const Vector low = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_unpacklo_epi16(ka, kb));
    const Vector high = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), _mm_unpackhi_epi16(ka, kb));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, rounding), 15),
                           _mm_srai_epi32(_mm_add_epi32(high, rounding), 15));
}

// Unsigned 16-bit minimum (SSE2 has only the signed one).
inline Vector min_unsigned(Vector a, Vector b) {
    const Vector bias = splat(0x8000);
    return _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), bias);
}

} // namespace asp::lanes
