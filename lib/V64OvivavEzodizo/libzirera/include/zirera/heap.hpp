// The guest heap: a constant-time power-of-two allocator living inside guest memory.
#pragma once
#include <cstdint>

namespace zirera {

// heap.cpp: the runtime's heap, from the end of mod code to the end of the guest window.
void init_heap(uint8_t* rdram, uint32_t start_address);
void* alloc(uint8_t* rdram, uint32_t amount);
void free(uint8_t* rdram, void* block);
// Registers zirera_alloc and zirera_free as base exports.
void register_heap_exports();

namespace heap {

// heap.cpp: the allocator over one area. Every link is an offset from the area's start, so
// the structure stays valid wherever guest memory is mapped.
constexpr uint32_t header_size = 160;
constexpr uint32_t fragment_header_size = 16;
constexpr uint32_t min_fragment_size = 32;
constexpr uint32_t bin_count = 32;

struct Header {
    uint32_t bins[bin_count];
    uint32_t nonempty_mask;
    uint32_t padding;
    uint32_t capacity;
    uint32_t allocated;
    uint32_t peak_allocated;
    uint32_t peak_request;
    uint64_t out_of_memory_count;
};
static_assert(sizeof(Header) <= header_size);

// A fragment: its first 16 bytes are the header, then the block handed out. The two free
// links sit inside the block and are only meaningful while the fragment is free.
struct Fragment {
    uint32_t next;
    uint32_t prev;
    uint32_t size;
    uint8_t used;
    uint8_t padding[3];
    uint32_t next_free;
    uint32_t prev_free;
};
static_assert(sizeof(Fragment) == 24);

// Null when the area is null, not 16-byte aligned, or smaller than 192 bytes.
Header* init(void* area, uint32_t size);
// Null when no free fragment is large enough, or for 0 bytes.
void* allocate(Header* heap, uint32_t amount);
void release(Header* heap, void* block);
// The size class of a free fragment.
uint32_t bin_of(uint32_t fragment_size);
Fragment* fragment_at(Header* heap, uint32_t offset);

} // namespace heap

} // namespace zirera
