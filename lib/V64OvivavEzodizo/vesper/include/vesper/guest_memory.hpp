// Access to guest memory from the OS emulation: addressing, byte order and the usable window.
#pragma once
#include <cstdint>
#include <cstring>

namespace vesper {

// Guest memory covers KSEG0 addresses 0x80000000 to 0x9FFFFFFF; words are stored in host order,
// bytes and halfwords reached through the address swizzle.
constexpr uint32_t guest_base = 0x80000000u;
constexpr uint32_t guest_window_size = 0x20000000u;

inline bool is_guest_address(uint32_t address) { return address - guest_base < guest_window_size; }

// Ends the program with a message naming the OS function that was handed a guest pointer
// outside guest memory. One check per OS call, never per memory access.
[[noreturn]] void bad_guest_pointer(const char* function, uint32_t address);

// Checks a guest pointer (and `size` bytes after it) given to the OS function `function`.
inline void check_guest_pointer(const char* function, uint32_t address, uint32_t size = 4) {
    if (!is_guest_address(address) || guest_window_size - (address - guest_base) < size) {
        bad_guest_pointer(function, address);
    }
}

inline uint32_t* guest_word(uint8_t* rdram, uint32_t address) {
    return reinterpret_cast<uint32_t*>(rdram + (address - guest_base));
}
inline uint32_t read_u32(uint8_t* rdram, uint32_t address) { return *guest_word(rdram, address); }
inline int32_t read_s32(uint8_t* rdram, uint32_t address) { return static_cast<int32_t>(read_u32(rdram, address)); }
inline void write_u32(uint8_t* rdram, uint32_t address, uint32_t value) { *guest_word(rdram, address) = value; }
inline void write_s32(uint8_t* rdram, uint32_t address, int32_t value) { write_u32(rdram, address, static_cast<uint32_t>(value)); }

inline uint16_t read_u16(uint8_t* rdram, uint32_t address) {
    return *reinterpret_cast<uint16_t*>(rdram + ((address - guest_base) ^ 2u));
}
inline void write_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    *reinterpret_cast<uint16_t*>(rdram + ((address - guest_base) ^ 2u)) = value;
}
inline uint8_t read_u8(uint8_t* rdram, uint32_t address) { return rdram[(address - guest_base) ^ 3u]; }
inline void write_u8(uint8_t* rdram, uint32_t address, uint8_t value) { rdram[(address - guest_base) ^ 3u] = value; }

// A 64-bit host value kept in guest memory (low word at the lower address), such as a host
// pointer or a timer field.
inline uint64_t read_host_u64(uint8_t* rdram, uint32_t address) {
    uint64_t value;
    std::memcpy(&value, rdram + (address - guest_base), sizeof(value));
    return value;
}
inline void write_host_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    std::memcpy(rdram + (address - guest_base), &value, sizeof(value));
}

} // namespace vesper
