// Guest fixed-point matrices: 16 signed integer halves then 16 fraction halves, both row-major,
// element (r, c) = (integer << 16 | fraction) / 65536; and the edits of single halves.
#pragma once
#include <cstdint>

#include "common/matrix.hpp"

namespace Tessera {

struct N64Matrix {
    static constexpr uint32_t Size = 64;

    // Converts the guest matrix at `address` of guest memory (any alignment).
    static void toFloat(const uint8_t* rdram, uint32_t address, Matrix4x4& out);
    // Replace the integer or the fraction half of one element's 16.16 value, keeping the other.
    static void setInteger(Matrix4x4& m, int row, int column, uint16_t value);
    static void setFraction(Matrix4x4& m, int row, int column, uint16_t value);
};

// Halfwords and bytes at guest addresses of any alignment.
inline uint8_t guestByteAt(const uint8_t* rdram, uint32_t address) { return rdram[address ^ 3]; }
inline uint16_t guestHalfAt(const uint8_t* rdram, uint32_t address) {
    return uint16_t(guestByteAt(rdram, address) << 8 | guestByteAt(rdram, address + 1));
}
inline uint32_t guestWordAt(const uint8_t* rdram, uint32_t address) {
    return uint32_t(guestHalfAt(rdram, address)) << 16 | guestHalfAt(rdram, address + 2);
}

} // namespace Tessera
