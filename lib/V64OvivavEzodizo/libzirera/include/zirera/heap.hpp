// The guest heap: a constant-time power-of-two allocator living inside guest memory.
#pragma once
#include <cstdint>

namespace zirera {

void init_heap(uint8_t* rdram, uint32_t start_address);
void* alloc(uint8_t* rdram, uint32_t amount);
void free(uint8_t* rdram, void* block);
// Registers zirera_alloc and zirera_free as base exports.
void register_heap_exports();

} // namespace zirera
