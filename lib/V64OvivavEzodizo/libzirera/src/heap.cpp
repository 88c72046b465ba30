// The guest heap and its two guest exports.
#include "zirera/heap.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "zirera/sections.hpp"

namespace zirera {

namespace {

// Runs a heap inside guest memory and offers it to host code and, through two exports, to guest
// code. Fragments are linked in address order for merging, and the free ones are also linked in
// lists by size. Links are offsets from the heap's header, so 0 can mean "none". init_heap has to
// run first; until then requests return null and releases do nothing.
constexpr uint32_t guest_base = 0x80000000;
constexpr uint32_t guest_window_size = 0x20000000;

// Offset of the heap area from the start of guest memory; null header until laid out.
uint32_t heap_offset = 0;
bool heap_ready = false;

heap::Header* runtime_heap(uint8_t* rdram) {
    return reinterpret_cast<heap::Header*>(rdram + heap_offset);
}

} // namespace

namespace heap {

namespace {

uint8_t* area_of(Header* heap) {
    return reinterpret_cast<uint8_t*>(heap);
}

uint32_t offset_of(Header* heap, const Fragment* fragment) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(fragment) - area_of(heap));
}

// Puts the fragment at the head of its bin's list. Its size must be final, because the size
// selects the bin. A set bit in nonempty_mask means that bin's list has an entry.
void push_free(Header* heap, Fragment* fragment) {
    uint32_t bin = bin_of(fragment->size);
    uint32_t offset = offset_of(heap, fragment);
    fragment->next_free = heap->bins[bin];
    fragment->prev_free = 0;
    if (heap->bins[bin] != 0) {
        fragment_at(heap, heap->bins[bin])->prev_free = offset;
    }
    heap->bins[bin] = offset;
    heap->nonempty_mask |= 1u << bin;
}

// Must run before the fragment's size changes; otherwise bin_of would name another bin, and the
// wrong list head and mask bit would be updated.
void unlink_free(Header* heap, Fragment* fragment) {
    uint32_t bin = bin_of(fragment->size);
    if (fragment->prev_free != 0) {
        fragment_at(heap, fragment->prev_free)->next_free = fragment->next_free;
    } else {
        heap->bins[bin] = fragment->next_free;
    }
    if (fragment->next_free != 0) {
        fragment_at(heap, fragment->next_free)->prev_free = fragment->prev_free;
    }
    if (heap->bins[bin] == 0) {
        heap->nonempty_mask &= ~(1u << bin);
    }
    fragment->next_free = 0;
    fragment->prev_free = 0;
}

} // namespace

// Bin b holds sizes from min_fragment_size * 2^b up to, but not including, twice that. Four times
// the minimum gives a bit width of 3, so bin 2. A size below the minimum has no bin.
uint32_t bin_of(uint32_t fragment_size) {
    return static_cast<uint32_t>(std::bit_width(fragment_size / min_fragment_size)) - 1;
}

Fragment* fragment_at(Header* heap, uint32_t offset) {
    return reinterpret_cast<Fragment*>(area_of(heap) + offset);
}

// Returns null for a null or unaligned area and for one too small. Otherwise the area starts as a
// single free fragment, its capacity rounded down to a multiple of min_fragment_size.
Header* init(void* area, uint32_t size) {
    if (area == nullptr || reinterpret_cast<uintptr_t>(area) % 16 != 0 || size < header_size + 32) {
        return nullptr;
    }
    auto* heap = static_cast<Header*>(area);
    std::memset(heap, 0, header_size);
    heap->capacity = std::min<uint32_t>(size - header_size, 0x80000000u) & ~(min_fragment_size - 1);
    Fragment* first = fragment_at(heap, header_size);
    std::memset(first, 0, sizeof(Fragment));
    first->size = heap->capacity;
    push_free(heap, first);
    return heap;
}

void* allocate(Header* heap, uint32_t amount) {
    void* block = nullptr;
    // Checked before the header size is added, so the sum cannot wrap. As capacity is at most
    // 0x80000000, the rounding up to a power of two fits in 32 bits too.
    if (amount != 0 && amount <= heap->capacity - fragment_header_size) {
        uint32_t wanted = std::bit_ceil(amount + fragment_header_size);
        wanted = std::max(wanted, min_fragment_size);
        uint32_t bin = bin_of(wanted);
        // Clears the bits of the smaller bins; for bin 2 the mask removes bits 0 and 1. As wanted
        // is a power of two, it is the smallest size its bin can hold, so any fragment in the
        // remaining bins fits and no list has to be searched.
        uint32_t candidates = heap->nonempty_mask & ~((1u << bin) - 1);
        if (candidates != 0) {
            Fragment* fragment = fragment_at(heap, heap->bins[std::countr_zero(candidates)]);
            unlink_free(heap, fragment);
            if (fragment->size > wanted) {
                // The remainder stays free, right after the block in address order.
                Fragment* rest = reinterpret_cast<Fragment*>(reinterpret_cast<uint8_t*>(fragment) + wanted);
                std::memset(rest, 0, sizeof(Fragment));
                rest->size = fragment->size - wanted;
                rest->prev = offset_of(heap, fragment);
                rest->next = fragment->next;
                if (fragment->next != 0) {
                    fragment_at(heap, fragment->next)->prev = offset_of(heap, rest);
                }
                fragment->next = offset_of(heap, rest);
                fragment->size = wanted;
                push_free(heap, rest);
            }
            fragment->used = 1;
            heap->allocated += fragment->size;
            heap->peak_allocated = std::max(heap->peak_allocated, heap->allocated);
            block = reinterpret_cast<uint8_t*>(fragment) + fragment_header_size;
        }
    }
    // Counts failed requests as well. A request for 0 bytes returns null without being counted as
    // out of memory.
    heap->peak_request = std::max(heap->peak_request, amount);
    if (amount != 0 && block == nullptr) {
        heap->out_of_memory_count++;
    }
    return block;
}

// The block must come from allocate and still be in use, since its header is found just in front
// of it. Free neighbours are merged at once, so two free fragments never lie side by side.
// Releasing 64 bytes between free fragments of 64 and 128 leaves one of 256.
void release(Header* heap, void* block) {
    Fragment* fragment = reinterpret_cast<Fragment*>(static_cast<uint8_t*>(block) - fragment_header_size);
    fragment->used = 0;
    heap->allocated -= fragment->size;
    Fragment* prev = fragment->prev != 0 ? fragment_at(heap, fragment->prev) : nullptr;
    Fragment* next = fragment->next != 0 ? fragment_at(heap, fragment->next) : nullptr;
    bool merge_prev = prev != nullptr && !prev->used;
    bool merge_next = next != nullptr && !next->used;
    // Link `survivor` to the fragment after `absorbed_last` in address order.
    auto relink_after = [heap](Fragment* survivor, Fragment* absorbed_last) {
        survivor->next = absorbed_last->next;
        if (absorbed_last->next != 0) {
            fragment_at(heap, absorbed_last->next)->prev = offset_of(heap, survivor);
        }
    };
    if (merge_prev && merge_next) {
        // Both neighbours leave their lists while their sizes still name the right bins.
        unlink_free(heap, prev);
        unlink_free(heap, next);
        prev->size += fragment->size + next->size;
        fragment->size = 0;
        next->size = 0;
        relink_after(prev, next);
        push_free(heap, prev);
    } else if (merge_prev) {
        unlink_free(heap, prev);
        prev->size += fragment->size;
        fragment->size = 0;
        relink_after(prev, fragment);
        push_free(heap, prev);
    } else if (merge_next) {
        unlink_free(heap, next);
        fragment->size += next->size;
        next->size = 0;
        relink_after(fragment, next);
        push_free(heap, fragment);
    } else {
        push_free(heap, fragment);
    }
}

} // namespace heap

void init_heap(uint8_t* rdram, uint32_t start_address) {
    // Rounds up to the 16-byte alignment that heap::init demands: 0x80123451 becomes 0x80123460,
    // which is offset 0x123460.
    uint32_t base = (start_address + 15) & ~15u;
    heap_offset = base - guest_base;
    // Mod code that fills the whole window leaves no heap (every request fails).
    uint32_t size = heap_offset < guest_window_size ? guest_window_size - heap_offset : 0;
    std::printf("Initializing zirera heap at offset 0x%08X with size 0x%08X\n", heap_offset, size);
    heap_ready = size != 0 && heap::init(rdram + heap_offset, size) != nullptr;
}

void* alloc(uint8_t* rdram, uint32_t amount) {
    return heap_ready ? heap::allocate(runtime_heap(rdram), amount) : nullptr;
}

void free(uint8_t* rdram, void* block) {
    if (heap_ready && block != nullptr) {
        heap::release(runtime_heap(rdram), block);
    }
}

namespace {

// a0 = amount; v0 = the block's guest address, or 0 when no block could be found.
void zirera_alloc(uint8_t* rdram, zirera_context* ctx) {
    void* block = alloc(rdram, static_cast<uint32_t>(ctx->r4));
    uint32_t address = 0;
    if (block != nullptr) {
        address = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram) + guest_base;
    }
    // Sign-extended, as a MIPS register holds a 32-bit address: 0x80001000 becomes
    // 0xFFFFFFFF80001000.
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(address)));
}

// a0 = guest address of a block; 0 does nothing.
void zirera_free(uint8_t* rdram, zirera_context* ctx) {
    uint32_t address = static_cast<uint32_t>(ctx->r4);
    if (address == 0) {
        return;
    }
    free(rdram, rdram + (address - guest_base));
}

} // namespace

// Makes both functions available to guest code by name; they work on the same heap as alloc and
// free.
void register_heap_exports() {
    register_base_export("zirera_alloc", zirera_alloc);
    register_base_export("zirera_free", zirera_free);
}

} // namespace zirera
