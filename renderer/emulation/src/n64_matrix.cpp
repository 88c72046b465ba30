// Conversion of guest fixed-point matrices and the edits of single halves.
#include "emulation/n64_matrix.hpp"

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
