// The sample DMA cache: 2048-byte lines of ROM sample data in the audio heap, filled by cartridge
// DMA on a miss, found again by ROM address, and released when a frame build did not use them.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

constexpr uint32_t line_count = 32;
constexpr uint32_t no_wait = 0;

uint32_t physical(uint8_t* rdram, zirera_context* ctx, uint32_t address) {
    return call_with(rdram, ctx, kernel::os::virtual_to_physical, address);
}

// The used line with the oldest stamp, reused when a miss finds no free line.
uint32_t oldest_used_line(const uint8_t* rdram, uint32_t frame) {
    uint32_t oldest = 0, oldest_age = 0;
    for (uint32_t line = get(rdram, sample_dma_state, dma_state::used_head); line != 0;
         line = get(rdram, line, dma_line::next)) {
        const uint32_t age = frame - get(rdram, line, dma_line::stamp);
        if (oldest == 0 || age > oldest_age) {
            oldest = line;
            oldest_age = age;
        }
    }
    return oldest;
}

} // namespace

namespace brelk::game::audio {

void prepare_sample_dma_for_frame(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t requests = get(rdram, sample_dma_requests);
    for (uint32_t i = 0; i < requests; ++i) {
        call_with(rdram, ctx, kernel::os::receive_message, sample_dma_completions, 0u, no_wait);
    }
    const uint32_t counter = get(rdram, audio_frame_counter);
    uint32_t line = get(rdram, sample_dma_state, dma_state::used_head);
    while (line != 0) {
        const uint32_t next = get(rdram, line, dma_line::next);
        if (get(rdram, line, dma_line::stamp) + 1u < counter) {
            if (line == get(rdram, sample_dma_state, dma_state::used_head)) {
                set(rdram, sample_dma_state, dma_state::used_head, next);
            }
            call_with(rdram, ctx, unlink_node, line);
            const uint32_t free_head = get(rdram, sample_dma_state, dma_state::free_head);
            if (free_head == 0) {
                set(rdram, sample_dma_state, dma_state::free_head, line);
                set(rdram, line, dma_line::next, 0u);
                set(rdram, line, dma_line::prev, 0u);
            } else {
                call_with(rdram, ctx, link_after, line, free_head);
            }
        }
        line = next;
    }
    set(rdram, sample_dma_requests, 0u);
}

} // namespace brelk::game::audio

extern "C" {

// Allocates count x size bytes from a heap (no caller in the game).
void func_80072230(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t h = arg_u32(ctx, 0);
    const uint32_t count = arg_u32(ctx, 1);
    const uint32_t size = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x18);
    frame.set_outgoing_arg(4, size);
    set_result(ctx, call_with(rdram, ctx, heap_alloc, 0u, 0u, h, count));
}

// The synthesizer's DMA set-up: builds the line pool once and hands out the request routine.
void func_80072268(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t state_out = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    if (get(rdram, sample_dma_state, dma_state::initialised) == 0) {
        set(rdram, sample_dma_state, dma_state::free_head, sample_dma_lines.at(0));
        for (uint32_t i = 0; i + 1 < line_count; ++i) {
            call_with(rdram, ctx, link_after, sample_dma_lines.at(i + 1), sample_dma_lines.at(i));
        }
        for (uint32_t i = 0; i < line_count; ++i) {
            frame.set_outgoing_arg(4, sample_dma_line_bytes);
            const uint32_t buffer = call_with(rdram, ctx, heap_alloc, 0u, 0u, audio_heap, 1u);
            set(rdram, sample_dma_lines.at(i), dma_line::buffer, buffer);
        }
        set(rdram, sample_dma_state, dma_state::initialised, uint8_t{1});
    }
    write_u32(rdram, state_out, sample_dma_state);
    set_result(ctx, sample_dma_request);
}

// Returns the physical address at which ROM byte A can be read, loading a line on a miss.
void func_80073594(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t length = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t counter = get(rdram, audio_frame_counter);
    uint32_t below = 0;
    for (uint32_t line = get(rdram, sample_dma_state, dma_state::used_head); line != 0;
         line = get(rdram, line, dma_line::next)) {
        const uint32_t start = get(rdram, line, dma_line::rom_start);
        if (a < start) break;
        below = line;
        if (static_cast<int32_t>(a + length) <= static_cast<int32_t>(start + sample_dma_line_bytes)) {
            set(rdram, line, dma_line::stamp, counter);
            set_result(ctx, physical(rdram, ctx, get(rdram, line, dma_line::buffer) + (a - start)));
            return;
        }
    }

    uint32_t line = get(rdram, sample_dma_state, dma_state::free_head);
    if (line != 0) {
        set(rdram, sample_dma_state, dma_state::free_head, get(rdram, line, dma_line::next));
    } else {
        // Every line is in use: take the one used longest ago off the used list.
        line = oldest_used_line(rdram, counter);
        if (line == below) below = get(rdram, line, dma_line::prev);
        if (line == get(rdram, sample_dma_state, dma_state::used_head)) {
            set(rdram, sample_dma_state, dma_state::used_head, get(rdram, line, dma_line::next));
        }
    }
    call_with(rdram, ctx, unlink_node, line);
    if (below == 0) {
        const uint32_t head = get(rdram, sample_dma_state, dma_state::used_head);
        set(rdram, line, dma_line::next, head);
        set(rdram, line, dma_line::prev, 0u);
        if (head != 0) set(rdram, head, dma_line::prev, line);
        set(rdram, sample_dma_state, dma_state::used_head, line);
    } else {
        call_with(rdram, ctx, link_after, line, below);
    }
    const uint32_t start = a - (a & 1u);
    set(rdram, line, dma_line::rom_start, start);
    set(rdram, line, dma_line::stamp, counter);

    const uint32_t n = get(rdram, sample_dma_requests);
    set(rdram, sample_dma_requests, n + 1u);
    const uint32_t buffer = get(rdram, line, dma_line::buffer);
    frame.set_outgoing_arg(4, buffer);
    frame.set_outgoing_arg(5, sample_dma_line_bytes);
    frame.set_outgoing_arg(6, sample_dma_completions);
    call_with(rdram, ctx, kernel::os::start_pi_dma, sample_dma_io_messages.at(n), 0u, 0u, start);
    set_result(ctx, physical(rdram, ctx, buffer) + (a & 1u));
}

} // extern "C"
