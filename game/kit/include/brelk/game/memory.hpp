// Guest-memory access for translated code: inline, unlocked and unchecked, as the guest sees it.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace brelk::game {

// Guest memory covers KSEG0 from 0x80000000; words lie in host order, halfwords at A ^ 2 and
// bytes at A ^ 3 of the host block.
inline constexpr uint32_t guest_base = 0x80000000u;
inline constexpr uint32_t guest_window_size = 0x20000000u;

inline constexpr bool is_guest_range(uint32_t address, uint32_t size) {
    return address - guest_base < guest_window_size &&
           guest_window_size - (address - guest_base) >= size;
}

inline uint32_t read_u32(const uint8_t* rdram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, rdram + (a - guest_base), 4);
    return v;
}
inline int32_t read_s32(const uint8_t* rdram, uint32_t a) { return static_cast<int32_t>(read_u32(rdram, a)); }
inline void write_u32(uint8_t* rdram, uint32_t a, uint32_t v) { std::memcpy(rdram + (a - guest_base), &v, 4); }

inline uint16_t read_u16(const uint8_t* rdram, uint32_t a) {
    uint16_t v;
    std::memcpy(&v, rdram + ((a - guest_base) ^ 2u), 2);
    return v;
}
inline int16_t read_s16(const uint8_t* rdram, uint32_t a) { return static_cast<int16_t>(read_u16(rdram, a)); }
inline void write_u16(uint8_t* rdram, uint32_t a, uint16_t v) { std::memcpy(rdram + ((a - guest_base) ^ 2u), &v, 2); }

inline uint8_t read_u8(const uint8_t* rdram, uint32_t a) { return rdram[(a - guest_base) ^ 3u]; }
inline int8_t read_s8(const uint8_t* rdram, uint32_t a) { return static_cast<int8_t>(read_u8(rdram, a)); }
inline void write_u8(uint8_t* rdram, uint32_t a, uint8_t v) { rdram[(a - guest_base) ^ 3u] = v; }

// Floats travel as their word bits.
inline float read_f32(const uint8_t* rdram, uint32_t a) { return std::bit_cast<float>(read_u32(rdram, a)); }
inline void write_f32(uint8_t* rdram, uint32_t a, float v) { write_u32(rdram, a, std::bit_cast<uint32_t>(v)); }

// Doubles and 64-bit values are two words, the high word first; a double is named by the
// address of its high word.
inline uint64_t read_u64(const uint8_t* rdram, uint32_t a) {
    return (static_cast<uint64_t>(read_u32(rdram, a)) << 32) | read_u32(rdram, a + 4);
}
inline void write_u64(uint8_t* rdram, uint32_t a, uint64_t v) {
    write_u32(rdram, a, static_cast<uint32_t>(v >> 32));
    write_u32(rdram, a + 4, static_cast<uint32_t>(v));
}
inline double read_f64(const uint8_t* rdram, uint32_t a) { return std::bit_cast<double>(read_u64(rdram, a)); }
inline void write_f64(uint8_t* rdram, uint32_t a, double v) { write_u64(rdram, a, std::bit_cast<uint64_t>(v)); }

// Unaligned word loads and stores (lwl/lwr, swl/swr pairs) as byte sequences.
inline uint32_t read_u32_unaligned(const uint8_t* rdram, uint32_t a) {
    return (uint32_t{read_u8(rdram, a)} << 24) | (uint32_t{read_u8(rdram, a + 1)} << 16) |
           (uint32_t{read_u8(rdram, a + 2)} << 8) | read_u8(rdram, a + 3);
}
inline void write_u32_unaligned(uint8_t* rdram, uint32_t a, uint32_t v) {
    write_u8(rdram, a, static_cast<uint8_t>(v >> 24));
    write_u8(rdram, a + 1, static_cast<uint8_t>(v >> 16));
    write_u8(rdram, a + 2, static_cast<uint8_t>(v >> 8));
    write_u8(rdram, a + 3, static_cast<uint8_t>(v));
}

// Byte-wise block operations in guest byte order (the guest's memcpy/memset semantics).
inline void copy_bytes(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) write_u8(rdram, dst + i, read_u8(rdram, src + i));
}
inline void fill_bytes(uint8_t* rdram, uint32_t dst, uint8_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) write_u8(rdram, dst + i, value);
}

// Copies n words (vectors, matrices) as the guest's word loads and stores do.
inline void copy_words(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) write_u32(rdram, dst + 4 * i, read_u32(rdram, src + 4 * i));
}

// Three floats at a guest address (positions, directions, rows of a matrix).
struct Vec3 {
    float x, y, z;
};
inline Vec3 read_vec3(const uint8_t* rdram, uint32_t a) {
    return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)};
}
inline void write_vec3(uint8_t* rdram, uint32_t a, Vec3 v) {
    write_f32(rdram, a, v.x);
    write_f32(rdram, a + 4, v.y);
    write_f32(rdram, a + 8, v.z);
}

} // namespace brelk::game
