// Host models of the doubleword assembly functions (fixtures/doubleword.S), shared by the
// differential tests and the benchmark.
#pragma once

#include <array>
#include <cstdint>

namespace N64Zirera::testing {

inline uint64_t d_arith(uint64_t a, uint64_t b) {
    uint64_t r = (a + b) ^ (a - b);
    r += a << 3;
    r += b >> 7;
    r += uint64_t(int64_t(a) >> 11);
    return r - 1234;
}
inline uint64_t d_shift_variable(uint64_t a, uint64_t b) {
    const unsigned s = b & 63;
    uint64_t r = (a << s) ^ (a >> s) ^ uint64_t(int64_t(a) >> s);
    return r ^ (a << 37) ^ (a >> 35) ^ uint64_t(int64_t(a) >> 33);
}
inline uint64_t d_multiply(uint64_t a, uint64_t b) {
    const __int128 s = __int128(int64_t(a)) * int64_t(b);
    const unsigned __int128 u = (unsigned __int128)a * b;
    return (uint64_t(s) ^ uint64_t(s >> 64)) + uint64_t(u >> 64);
}
inline uint64_t d_divide(uint64_t a, uint64_t b) {
    int64_t q, r;
    if (b == 0) {
        q = int64_t(a) < 0 ? 1 : -1;
        r = int64_t(a);
    } else if (int64_t(b) == -1) {
        q = int64_t(0 - a);
        r = 0;
    } else {
        q = int64_t(a) / int64_t(b);
        r = int64_t(a) % int64_t(b);
    }
    const uint64_t uq = b ? a / b : ~uint64_t{0}, ur = b ? a % b : a;
    return ((uint64_t(q) ^ (uint64_t(r) << 1)) + uq) - ur;
}

// d_unaligned on a model of its 32 scratch bytes: the doubleword at `from`, stored at `to`,
// then the first 8 bytes moved behind the next 16.
inline uint64_t d_unaligned(std::array<uint8_t, 32>& model, uint32_t from, uint32_t to) {
    uint64_t loaded = 0;
    for (int i = 0; i < 8; ++i) loaded = loaded << 8 | model[from + i];
    for (int i = 0; i < 8; ++i) model[to + i] = uint8_t(loaded >> (56 - 8 * i));
    std::array<uint8_t, 8> first;
    for (int i = 0; i < 8; ++i) first[i] = model[i];
    for (int i = 0; i < 16; ++i) model[i] = model[i + 8];
    for (int i = 0; i < 8; ++i) model[16 + i] = first[i];
    return loaded;
}

}  // namespace N64Zirera::testing
