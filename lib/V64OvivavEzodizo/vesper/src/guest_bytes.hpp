// Byte-wise copies between guest memory (guest byte order) and host buffers.
#pragma once
#include <cstdint>

#include "vesper/guest_memory.hpp"

namespace vesper {

inline void copy_from_guest(uint8_t* destination, uint8_t* rdram, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        destination[i] = read_u8(rdram, address + i);
    }
}

inline void copy_to_guest(uint8_t* rdram, uint32_t address, const uint8_t* source, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        write_u8(rdram, address + i, source[i]);
    }
}

} // namespace vesper
