// Conversion of guest fixed-point matrices and the edits of single halves.
#include "emulation/n64_matrix.hpp"

#include <emmintrin.h>

#include <cmath>

namespace Tessera {

namespace {

// The element's 16.16 value, truncated; values outside the 32-bit range saturate, NaN reads 0.
int32_t fixedBits(float element) {
    const double scaled = std::trunc(double(element) * 65536.0);
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return int32_t(scaled);
}

float fromBits(uint32_t bits) { return float(int32_t(bits)) * (1.0f / 65536.0f); }

} // namespace

void N64Matrix::toFloat(const uint8_t* rdram, uint32_t address, Matrix4x4& out) {
    if ((address & 3) == 0) {
        // Whole host words: each holds two elements' integer halves (the even element's in its
        // high half), and the word 32 bytes on the same two elements' fractions.
        const __m128i highHalves = _mm_set1_epi32(int32_t(0xFFFF0000u));
        const __m128 scale = _mm_set1_ps(1.0f / 65536.0f);
        for (int k = 0; k < 16; k += 8) {
            const __m128i integers = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rdram + address + 2 * k));
            const __m128i fractions = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rdram + address + 32 + 2 * k));
            const __m128i even = _mm_or_si128(_mm_and_si128(integers, highHalves), _mm_srli_epi32(fractions, 16));
            const __m128i odd = _mm_or_si128(_mm_slli_epi32(integers, 16), _mm_andnot_si128(highHalves, fractions));
            _mm_storeu_ps(&out.m[k >> 2][0], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi32(even, odd)), scale));
            _mm_storeu_ps(&out.m[(k >> 2) + 1][0], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi32(even, odd)), scale));
        }
        return;
    }
    for (int k = 0; k < 16; k++) {
        const uint32_t integer = guestHalfAt(rdram, address + 2 * k);
        const uint32_t fraction = guestHalfAt(rdram, address + 32 + 2 * k);
        out[k] = fromBits(integer << 16 | fraction);
    }
}

void N64Matrix::setInteger(Matrix4x4& m, int row, int column, uint16_t value) {
    const uint32_t bits = uint32_t(fixedBits(m.m[row][column]));
    m.m[row][column] = fromBits(uint32_t(value) << 16 | (bits & 0xFFFF));
}

void N64Matrix::setFraction(Matrix4x4& m, int row, int column, uint16_t value) {
    const uint32_t bits = uint32_t(fixedBits(m.m[row][column]));
    m.m[row][column] = fromBits(uint32_t(value) | (bits & 0xFFFF0000u));
}

} // namespace Tessera
