// Access to guest memory from the OS emulation: words in host order, bytes at address ^ 3,
// halfwords at address ^ 2, and the check of guest pointers handed to OS calls.
#pragma once
#include <cstdint>
#include <cstring>

namespace vesper {

// The usable guest window: KSEG0 addresses 0x80000000 to 0x9FFFFFFF.
constexpr uint32_t guest_base = 0x80000000u;
constexpr uint32_t guest_window_size = 0x20000000u;

inline bool is_guest_address(uint32_t address) { return address - guest_base < guest_window_size; }

// Ends the program with a message naming the OS function and the pointer it was handed.
[[noreturn]] void bad_guest_pointer(const char* function, uint32_t address);

// Checks that `size` bytes from `address` lie in guest memory; one check per call.
inline void check_guest_pointer(const char* function, uint32_t address, uint32_t size = 4) {
    if (!is_guest_address(address) || guest_window_size - (address - guest_base) < size) {
        bad_guest_pointer(function, address);
    }
}

inline uint32_t read_u32(uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, rdram + (address - guest_base), sizeof(value));
    return value;
}
inline int32_t read_s32(uint8_t* rdram, uint32_t address) { return static_cast<int32_t>(read_u32(rdram, address)); }
inline void write_u32(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + (address - guest_base), &value, sizeof(value));
}
inline void write_s32(uint8_t* rdram, uint32_t address, int32_t value) { write_u32(rdram, address, static_cast<uint32_t>(value)); }

inline uint16_t read_u16(uint8_t* rdram, uint32_t address) {
    uint16_t value;
    std::memcpy(&value, rdram + ((address - guest_base) ^ 2u), sizeof(value));
    return value;
}
inline void write_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    std::memcpy(rdram + ((address - guest_base) ^ 2u), &value, sizeof(value));
}
inline uint8_t read_u8(uint8_t* rdram, uint32_t address) { return rdram[(address - guest_base) ^ 3u]; }
inline void write_u8(uint8_t* rdram, uint32_t address, uint8_t value) { rdram[(address - guest_base) ^ 3u] = value; }

} // namespace vesper
