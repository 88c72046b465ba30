// Vector-unit lane arithmetic on SSE2 registers (and AVX2 ones): 16-bit lanes, as the RSP has.
//
// A quadword loaded straight from `dmem` holds its eight halfwords in the order 1 0 3 2 5 4 7 6
// (DMEM keeps each word as a host word). Element-wise work runs in that order unchanged; only
// code that moves values between lanes puts them into element order first.
#pragma once
#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <utility>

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

// The same helpers on 256-bit registers, for kernels built for AVX2 (sixteen lanes; the lane
// pairing instructions work within each 128-bit half).
#define ASP_WIDE __attribute__((target("avx2"))) inline
using Wide = __m256i;

ASP_WIDE Wide wide_splat(int32_t value) { return _mm256_set1_epi16(int16_t(value)); }

ASP_WIDE Wide fraction_multiply(Wide a, Wide b) {
    const Wide high = _mm256_mulhi_epi16(a, b);
    const Wide low = _mm256_mullo_epi16(a, b);
    const Wide carry = _mm256_add_epi16(_mm256_srli_epi16(low, 15), _mm256_and_si256(_mm256_srli_epi16(low, 14), wide_splat(1)));
    return _mm256_adds_epi16(_mm256_adds_epi16(high, high), carry);
}

ASP_WIDE Wide multiply_accumulate_pair(Wide a, Wide ka, Wide b, Wide kb) {
    const Wide rounding = _mm256_set1_epi32(0x4000);
    const Wide low = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), _mm256_unpacklo_epi16(ka, kb));
    const Wide high = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), _mm256_unpackhi_epi16(ka, kb));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, rounding), 15),
                              _mm256_srai_epi32(_mm256_add_epi32(high, rounding), 15));
}

ASP_WIDE Wide swap_pairs(Wide v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xB1), 0xB1); }

// All ones in lane j of row j.
alignas(16) inline constexpr int16_t one_lane[8][8] = {
    {-1, 0, 0, 0, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0, 0, 0}, {0, 0, -1, 0, 0, 0, 0, 0}, {0, 0, 0, -1, 0, 0, 0, 0},
    {0, 0, 0, 0, -1, 0, 0, 0}, {0, 0, 0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, 0, -1, 0}, {0, 0, 0, 0, 0, 0, 0, -1},
};

// Eight outputs of a two-tap recursion over eight inputs, in element order (the ADPCM predictor
// and the pole filter): lane i sums a[i] * y2 + b[i] * y1 + weight * x[i] + t[i - 1] * x[0] + ...
// + t[0] * x[i - 1], wrapping at 32 bits, with (y2, y1) the previous outputs 6 and 7.
class TriangularPredictor {
public:
    // weight_at[j] holds the weight in lane j and 0 elsewhere.
    TriangularPredictor(Vector a, Vector b, Vector t, const Vector weight_at[8]) {
        history_low = _mm_unpacklo_epi16(a, b);
        history_high = _mm_unpackhi_epi16(a, b);
        Vector columns[8];
        input_columns(t, weight_at, columns, std::make_index_sequence<8>{});
        for (uint32_t p = 0; p < 4; ++p) {
            pair_low[p] = _mm_unpacklo_epi16(columns[2 * p], columns[2 * p + 1]);
            pair_high[p] = _mm_unpackhi_epi16(columns[2 * p], columns[2 * p + 1]);
        }
    }

    static Vector weight_in_lane(uint32_t j, int32_t weight) {
        return _mm_and_si128(_mm_load_si128(reinterpret_cast<const Vector*>(one_lane[j])), splat(weight));
    }

    // The previous outputs 6 and 7 as the 32-bit pair that sums() takes, in every lane.
    static Vector history_of(Vector outputs) { return _mm_shuffle_epi32(outputs, 0xFF); }
    static Vector history_of(int32_t y2, int32_t y1) {
        return _mm_set1_epi32(int32_t(uint32_t(uint16_t(y2)) | uint32_t(y1) << 16));
    }

    // The sums of lanes 0..3 and 4..7. The input terms come first: only the history terms wait
    // for the previous outputs.
    void sums(Vector x, Vector history, Vector& low, Vector& high) const {
        const Vector pairs[4] = {_mm_shuffle_epi32(x, 0x00), _mm_shuffle_epi32(x, 0x55), _mm_shuffle_epi32(x, 0xAA),
                                 _mm_shuffle_epi32(x, 0xFF)};
        low = _mm_add_epi32(_mm_madd_epi16(pair_low[0], pairs[0]), _mm_madd_epi16(pair_low[1], pairs[1]));
        high = _mm_add_epi32(_mm_madd_epi16(pair_high[0], pairs[0]), _mm_madd_epi16(pair_high[1], pairs[1]));
        low = _mm_add_epi32(low, _mm_add_epi32(_mm_madd_epi16(pair_low[2], pairs[2]), _mm_madd_epi16(pair_low[3], pairs[3])));
        high = _mm_add_epi32(high, _mm_add_epi32(_mm_madd_epi16(pair_high[2], pairs[2]), _mm_madd_epi16(pair_high[3], pairs[3])));
        low = _mm_add_epi32(low, _mm_madd_epi16(history_low, history));
        high = _mm_add_epi32(high, _mm_madd_epi16(history_high, history));
    }

private:
    // Column j: t shifted up by j + 1 lanes, with the weight in lane j.
    template <size_t... j>
    static void input_columns(Vector t, const Vector weight_at[8], Vector columns[8], std::index_sequence<j...>) {
        ((columns[j] = _mm_or_si128(_mm_slli_si128(t, 2 * (j + 1)), weight_at[j])), ...);
    }

    Vector history_low, history_high;
    Vector pair_low[4], pair_high[4];
};

} // namespace asp::lanes
