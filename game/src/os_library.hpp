// Guest addresses of the N64 OS-library routines that the game kernel calls (the function table
// points each at its host replacement), and the message calls in the kernel's own words.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"

namespace brelk::game::os {

constexpr uint32_t init = 0x8008B2A0;
constexpr uint32_t create_thread = 0x8008B530;
constexpr uint32_t start_thread = 0x8008B680;
constexpr uint32_t create_pi_manager = 0x8008B7D0;
constexpr uint32_t set_thread_priority = 0x8008B950;
constexpr uint32_t create_message_queue = 0x8008BA30;
constexpr uint32_t set_event_message = 0x8008BA60;
constexpr uint32_t controller_init = 0x8008BAD0;
constexpr uint32_t receive_message = 0x8008BE90;
constexpr uint32_t controller_start_query = 0x8008BFD0;
constexpr uint32_t controller_get_query = 0x8008C054;
constexpr uint32_t controller_start_read = 0x8008C110;
constexpr uint32_t controller_get_read_data = 0x8008C1D4;
constexpr uint32_t send_message = 0x8008C3B0;
constexpr uint32_t vi_black = 0x8008C500;
constexpr uint32_t vi_get_current_framebuffer = 0x8008C570;
constexpr uint32_t vi_get_next_framebuffer = 0x8008C5B0;
constexpr uint32_t invalidate_data_cache = 0x8008C5F0;
constexpr uint32_t start_pi_dma = 0x8008C6A0;
constexpr uint32_t virtual_to_physical = 0x8008C7B0;
constexpr uint32_t vi_set_mode = 0x8008C830;
constexpr uint32_t vi_set_special_features = 0x8008C8A0;
constexpr uint32_t jam_message = 0x8008CAE0;
constexpr uint32_t create_vi_manager = 0x8008CC30;
constexpr uint32_t vi_set_event = 0x8008CF90;
constexpr uint32_t set_interrupt_mask = 0x8008D000;
constexpr uint32_t vi_swap_buffer = 0x8008D060;
constexpr uint32_t sp_task_yielded = 0x8008D0B0;
constexpr uint32_t writeback_data_cache_all = 0x8008D130;
constexpr uint32_t sp_task_load = 0x8008D27C;
constexpr uint32_t sp_task_start = 0x8008D3DC;
constexpr uint32_t dp_set_next_buffer = 0x8008D420;
constexpr uint32_t sp_task_yield = 0x8008D4D0;

// Event numbers of os_set_event_message.
constexpr uint32_t event_sw1 = 0;
constexpr uint32_t event_sp = 4;
constexpr uint32_t event_si = 5;
constexpr uint32_t event_dp = 9;
constexpr uint32_t event_prenmi = 14;

// Flags of the message calls.
constexpr uint32_t no_block = 0;
constexpr uint32_t block = 1;
// Result of a receive from an empty queue without blocking.
constexpr int32_t queue_empty = -1;

// os_receive_message into the word at `slot`; returns 0, or queue_empty.
inline int32_t receive(uint8_t* rdram, zirera_context* ctx, uint32_t queue, uint32_t slot, uint32_t flags) {
    return static_cast<int32_t>(call_with(rdram, ctx, receive_message, queue, slot, flags));
}
inline int32_t send(uint8_t* rdram, zirera_context* ctx, uint32_t queue, uint32_t message, uint32_t flags) {
    return static_cast<int32_t>(call_with(rdram, ctx, send_message, queue, message, flags));
}
inline int32_t jam(uint8_t* rdram, zirera_context* ctx, uint32_t queue, uint32_t message, uint32_t flags) {
    return static_cast<int32_t>(call_with(rdram, ctx, jam_message, queue, message, flags));
}

// os_create_thread(thread, id, entry, argument, stack top, priority), the last two as the
// outgoing stack arguments of the caller's frame.
inline void create_thread_in(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t thread, uint32_t id,
                             uint32_t entry, uint32_t argument, uint32_t stack_top, uint32_t priority) {
    frame.set_outgoing_arg(4, stack_top);
    frame.set_outgoing_arg(5, priority);
    call_with(rdram, ctx, create_thread, thread, id, entry, argument);
}

// Game message records: the message is the record's address, its first signed halfword the type.
inline int16_t message_type(const uint8_t* rdram, uint32_t slot) { return read_s16(rdram, read_u32(rdram, slot)); }

} // namespace brelk::game::os
