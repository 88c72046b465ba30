// The audio library's bottom services: the bump allocator over the audio heap, the list links
// every listed record starts with, and the time-ordered event queues of the players.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

constexpr uint32_t post_at_end = 0x7FFFFFFF;

uint32_t mask_interrupts(uint8_t* rdram, zirera_context* ctx) {
    return call_with(rdram, ctx, kernel::os::set_interrupt_mask, 1u);
}

void restore_interrupts(uint8_t* rdram, zirera_context* ctx, uint32_t mask) {
    call_with(rdram, ctx, kernel::os::set_interrupt_mask, mask);
}

} // namespace

extern "C" {

// Carves count x size bytes (rounded up to 16) from a heap; 0 when the heap cannot hold them.
void func_80090C20(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t h = arg_u32(ctx, 2);
    const uint32_t count = arg_u32(ctx, 3);
    const uint32_t size = stack_arg(rdram, ctx, 4);
    // Size and end in 64 bits, so that a request that would wrap the address space fails.
    const uint64_t bytes = (static_cast<uint64_t>(count) * size + 15) & ~uint64_t{15};
    const uint32_t cur = get(rdram, h, heap::cur);
    const uint64_t new_cur = static_cast<uint64_t>(cur) + bytes;
    const int64_t end = static_cast<int64_t>(get(rdram, h, heap::base)) + get(rdram, h, heap::len);
    if (end < 0 || new_cur > static_cast<uint64_t>(end)) {
        set_result(ctx, 0u);
        return;
    }
    set(rdram, h, heap::cur, static_cast<uint32_t>(new_cur));
    set_result(ctx, cur);
}

// Sets a heap up over a block, its start rounded up to 16.
void func_80090C80(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t h = arg_u32(ctx, 0);
    const uint32_t base = (arg_u32(ctx, 1) + 15u) & ~15u;
    set(rdram, h, heap::base, base);
    set(rdram, h, heap::cur, base);
    set(rdram, h, heap::len, arg_s32(ctx, 2));
    set(rdram, h, heap::unused, 0);
}

// Empty routine of the heap's object file.
void func_80090CC0(uint8_t*, zirera_context*) {}

// Takes a node out of its list; the node keeps its own links.
void func_80091070(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t node = arg_u32(ctx, 0);
    const uint32_t next = get(rdram, node, audio_link::next);
    const uint32_t prev = get(rdram, node, audio_link::prev);
    if (prev != 0) set(rdram, prev, audio_link::next, next);
    if (next != 0) set(rdram, next, audio_link::prev, prev);
}

// Links a node into a list right after a position (a head or an element).
void func_800910A0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t node = arg_u32(ctx, 0);
    const uint32_t position = arg_u32(ctx, 1);
    const uint32_t next = get(rdram, position, audio_link::next);
    set(rdram, node, audio_link::next, next);
    set(rdram, node, audio_link::prev, position);
    if (next != 0) set(rdram, next, audio_link::prev, node);
    set(rdram, position, audio_link::next, node);
}

// Removes every queued event of one type; the next item takes over its delta, so later events
// keep their due times.
void func_80097560(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t queue = arg_u32(ctx, 0);
    const int16_t type = static_cast<int16_t>(arg_u32(ctx, 1));
    const uint32_t mask = mask_interrupts(rdram, ctx);
    uint32_t item = read_u32(rdram, queue + event_queue::timed_list);
    while (item != 0) {
        const uint32_t next = get(rdram, item, audio_link::next);
        if (get(rdram, item + event_item::event, event::type) == type) {
            if (next != 0) {
                const uint32_t sum = static_cast<uint32_t>(get(rdram, next, event_item::delta)) +
                                     static_cast<uint32_t>(get(rdram, item, event_item::delta));
                set(rdram, next, event_item::delta, static_cast<int32_t>(sum));
            }
            call_with(rdram, ctx, unlink_node, item);
            call_with(rdram, ctx, link_after, item, queue + event_queue::free_list);
        }
        item = next;
    }
    restore_interrupts(rdram, ctx, mask);
}

// Gives every queued event back to the free list.
void func_8009760C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t queue = arg_u32(ctx, 0);
    const uint32_t mask = mask_interrupts(rdram, ctx);
    uint32_t item = read_u32(rdram, queue + event_queue::timed_list);
    while (item != 0) {
        const uint32_t next = get(rdram, item, audio_link::next);
        call_with(rdram, ctx, unlink_node, item);
        call_with(rdram, ctx, link_after, item, queue + event_queue::free_list);
        item = next;
    }
    restore_interrupts(rdram, ctx, mask);
}

// Queues an event delta microseconds from now, after every event due at the same time; dropped
// when the queue has no free item.
void func_8009767C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t queue = arg_u32(ctx, 0);
    const uint32_t source = arg_u32(ctx, 1);
    const uint32_t delta = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t mask = mask_interrupts(rdram, ctx);
    const uint32_t item = read_u32(rdram, queue + event_queue::free_list);
    if (item == 0) {
        restore_interrupts(rdram, ctx, mask);
        return;
    }
    call_with(rdram, ctx, unlink_node, item);
    call_with(rdram, ctx, byte_copy, source, item + event_item::event, event::size);
    uint32_t remaining = delta;
    uint32_t position = queue + event_queue::timed_list;
    uint32_t n = read_u32(rdram, position);
    while (n != 0) {
        const int32_t n_delta = get(rdram, n, event_item::delta);
        if (static_cast<int32_t>(remaining) < n_delta) {
            set(rdram, item, event_item::delta, static_cast<int32_t>(remaining));
            set(rdram, n, event_item::delta, static_cast<int32_t>(static_cast<uint32_t>(n_delta) - remaining));
            call_with(rdram, ctx, link_after, item, get(rdram, n, audio_link::prev));
            restore_interrupts(rdram, ctx, mask);
            return;
        }
        remaining -= static_cast<uint32_t>(n_delta);
        position = n;
        n = get(rdram, n, audio_link::next);
    }
    set(rdram, item, event_item::delta, delta == post_at_end ? 0 : static_cast<int32_t>(remaining));
    call_with(rdram, ctx, link_after, item, position);
    restore_interrupts(rdram, ctx, mask);
}

// Takes the first due event into a buffer and returns its delta; an empty queue gives type -1
// and 0.
void func_800977A0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t queue = arg_u32(ctx, 0);
    const uint32_t buffer = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t mask = mask_interrupts(rdram, ctx);
    const uint32_t item = read_u32(rdram, queue + event_queue::timed_list);
    if (item == 0) {
        set(rdram, buffer, event::type, no_event);
        restore_interrupts(rdram, ctx, mask);
        set_result(ctx, 0u);
        return;
    }
    call_with(rdram, ctx, unlink_node, item);
    call_with(rdram, ctx, byte_copy, item + event_item::event, buffer, event::size);
    call_with(rdram, ctx, link_after, item, queue + event_queue::free_list);
    const int32_t delta = get(rdram, item, event_item::delta);
    restore_interrupts(rdram, ctx, mask);
    set_result(ctx, delta);
}

// Sets a queue up over an item array: every item on the free list, the last one first.
void func_8009782C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t queue = arg_u32(ctx, 0);
    const uint32_t items = arg_u32(ctx, 1);
    const int32_t count = arg_s32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, queue, event_queue::unused, 0u);
    write_u32(rdram, queue + event_queue::free_list, 0);
    write_u32(rdram, queue + event_queue::free_list + 4, 0);
    write_u32(rdram, queue + event_queue::timed_list, 0);
    write_u32(rdram, queue + event_queue::timed_list + 4, 0);
    for (int32_t i = 0; i < count; ++i) {
        call_with(rdram, ctx, link_after, items + static_cast<uint32_t>(i) * event_item::size,
                  queue + event_queue::free_list);
    }
}

} // extern "C"
