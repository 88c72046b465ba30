// Guest records and globals as the services headers name them: a field is an offset into a
// record and a global a guest address, each carrying the type the guest keeps there (width and
// signedness), so that a read takes the right width at the right swizzled address.
#pragma once
#include <cstdint>
#include <type_traits>

#include "brelk/game/memory.hpp"

namespace brelk::game {

// A field of a guest record: `record + field` is its guest address.
template <typename T>
struct Field {
    uint32_t offset;
    constexpr operator uint32_t() const { return offset; }
};

// A guest global: usable wherever its guest address is.
template <typename T>
struct Global {
    uint32_t address;
    constexpr operator uint32_t() const { return address; }
};

// Records side by side in guest memory: record i lies at base + i * stride; usable wherever the
// address of the first record is.
struct RecordArray {
    uint32_t base;
    uint32_t stride;
    uint32_t count;
    constexpr uint32_t at(uint32_t i) const { return base + i * stride; }
    constexpr operator uint32_t() const { return base; }
};

// The guest value of type T at a guest address.
template <typename T>
inline T load(const uint8_t* rdram, uint32_t a) {
    if constexpr (std::is_same_v<T, uint8_t>) return read_u8(rdram, a);
    else if constexpr (std::is_same_v<T, int8_t>) return read_s8(rdram, a);
    else if constexpr (std::is_same_v<T, uint16_t>) return read_u16(rdram, a);
    else if constexpr (std::is_same_v<T, int16_t>) return read_s16(rdram, a);
    else if constexpr (std::is_same_v<T, uint32_t>) return read_u32(rdram, a);
    else if constexpr (std::is_same_v<T, int32_t>) return read_s32(rdram, a);
    else if constexpr (std::is_same_v<T, float>) return read_f32(rdram, a);
    else if constexpr (std::is_same_v<T, double>) return read_f64(rdram, a);
    else static_assert(sizeof(T) == 0, "no guest type");
}

template <typename T>
inline void store(uint8_t* rdram, uint32_t a, T v) {
    if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>)
        write_u8(rdram, a, static_cast<uint8_t>(v));
    else if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, int16_t>)
        write_u16(rdram, a, static_cast<uint16_t>(v));
    else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>)
        write_u32(rdram, a, static_cast<uint32_t>(v));
    else if constexpr (std::is_same_v<T, float>) write_f32(rdram, a, v);
    else if constexpr (std::is_same_v<T, double>) write_f64(rdram, a, v);
    else static_assert(sizeof(T) == 0, "no guest type");
}

template <typename T>
inline T get(const uint8_t* rdram, uint32_t record, Field<T> field) { return load<T>(rdram, record + field.offset); }
template <typename T>
inline void set(uint8_t* rdram, uint32_t record, Field<T> field, std::type_identity_t<T> v) {
    store<T>(rdram, record + field.offset, v);
}
template <typename T>
inline T get(const uint8_t* rdram, Global<T> global) { return load<T>(rdram, global.address); }
template <typename T>
inline void set(uint8_t* rdram, Global<T> global, std::type_identity_t<T> v) { store<T>(rdram, global.address, v); }

} // namespace brelk::game
