// Guest memory as the renderer sees it: a window of RDRAM whose 32-bit words are in host byte
// order. Records read from guest addresses go through guestRange, which checks the whole record
// against the window; fields inside a checked record are read with the word-order adjustment.
#pragma once
#include <cstdint>
#include <cstring>

namespace Tessera {

// The usable part of guest memory; guest physical address A is rdram + A.
inline constexpr uint32_t RDRAMWindowSize = 0x20000000u;

// Host pointer to [address, address + length) of guest memory, or null when any byte of it lies
// outside the window.
inline const uint8_t* guestRange(const uint8_t* rdram, uint32_t address, uint32_t length) {
    if (uint64_t(address) + length > RDRAMWindowSize) return nullptr;
    return rdram + address;
}
inline uint8_t* guestRange(uint8_t* rdram, uint32_t address, uint32_t length) {
    if (uint64_t(address) + length > RDRAMWindowSize) return nullptr;
    return rdram + address;
}

// Fields of a guest record at big-endian offsets, `record` being 4-byte aligned.
inline uint8_t guestByte(const uint8_t* record, uint32_t offset) { return record[offset ^ 3]; }
inline uint16_t guestHalf(const uint8_t* record, uint32_t offset) {
    uint16_t value;
    std::memcpy(&value, record + (offset ^ 2), sizeof(value));
    return value;
}
inline int16_t guestSignedHalf(const uint8_t* record, uint32_t offset) { return int16_t(guestHalf(record, offset)); }
inline uint32_t guestWord(const uint8_t* record, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

} // namespace Tessera
