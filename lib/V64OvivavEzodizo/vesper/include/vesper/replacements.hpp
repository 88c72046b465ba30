// Host replacements of the N64 OS-library routines and of the game's 64-bit arithmetic
// routines, in the translated-function form, and the table that places them at their guest
// addresses.
#pragma once
#include <cstdint>
#include <span>

#include "zirera/abi.h"
#include "zirera/pi.hpp"

extern "C" {

// replacements.cpp: 64-bit arithmetic (operands in a0:a1 and a2:a3, result in r2:r3).
// Division by zero and the most negative value divided by -1 give what the MIPS divide
// instructions give: unsigned quotient all ones, signed quotient -1 for a non-negative and 1 for
// a negative dividend, remainder the dividend; the most negative value over -1 is itself.
void divide_u64(uint8_t* rdram, zirera_context* ctx);
void divide_s64(uint8_t* rdram, zirera_context* ctx);
void multiply_64(uint8_t* rdram, zirera_context* ctx);
void remainder_u64(uint8_t* rdram, zirera_context* ctx);
// Called directly by translated code: a0:a1 << (a3 & 63).
void shift_left_64(uint8_t* rdram, zirera_context* ctx);

// replacements.cpp: routines with no counterpart in the emulated machine.
void os_init(uint8_t* rdram, zirera_context* ctx);
void os_invalidate_data_cache(uint8_t* rdram, zirera_context* ctx);
void os_writeback_data_cache(uint8_t* rdram, zirera_context* ctx);
void os_writeback_data_cache_all(uint8_t* rdram, zirera_context* ctx);
void os_set_interrupt_mask(uint8_t* rdram, zirera_context* ctx);
void os_disable_interrupts(uint8_t* rdram, zirera_context* ctx);
void os_restore_interrupts(uint8_t* rdram, zirera_context* ctx);
void os_stub_80094950(uint8_t* rdram, zirera_context* ctx);
void os_stub_80094030(uint8_t* rdram, zirera_context* ctx);
void os_stub_80095D90(uint8_t* rdram, zirera_context* ctx);
void os_sp_task_load(uint8_t* rdram, zirera_context* ctx);
void os_sp_task_yield(uint8_t* rdram, zirera_context* ctx);
void os_sp_task_yielded(uint8_t* rdram, zirera_context* ctx);
void os_dp_set_next_buffer(uint8_t* rdram, zirera_context* ctx);
void os_create_vi_manager(uint8_t* rdram, zirera_context* ctx);

// replacements_os.cpp: threads, messages, time, video and RSP tasks.
void os_create_thread(uint8_t* rdram, zirera_context* ctx);
void os_start_thread(uint8_t* rdram, zirera_context* ctx);
void os_destroy_thread(uint8_t* rdram, zirera_context* ctx);
void os_set_thread_priority(uint8_t* rdram, zirera_context* ctx);
void os_get_thread_priority(uint8_t* rdram, zirera_context* ctx);
void os_create_message_queue(uint8_t* rdram, zirera_context* ctx);
void os_receive_message(uint8_t* rdram, zirera_context* ctx);
void os_send_message(uint8_t* rdram, zirera_context* ctx);
void os_jam_message(uint8_t* rdram, zirera_context* ctx);
void os_set_event_message(uint8_t* rdram, zirera_context* ctx);
void os_vi_set_event(uint8_t* rdram, zirera_context* ctx);
void os_get_count(uint8_t* rdram, zirera_context* ctx);
void os_get_time(uint8_t* rdram, zirera_context* ctx);
void os_set_timer(uint8_t* rdram, zirera_context* ctx);
void os_sp_task_start(uint8_t* rdram, zirera_context* ctx);
void os_vi_black(uint8_t* rdram, zirera_context* ctx);
void os_vi_set_special_features(uint8_t* rdram, zirera_context* ctx);
void os_vi_get_current_framebuffer(uint8_t* rdram, zirera_context* ctx);
void os_vi_get_next_framebuffer(uint8_t* rdram, zirera_context* ctx);
void os_vi_swap_buffer(uint8_t* rdram, zirera_context* ctx);
void os_vi_set_mode(uint8_t* rdram, zirera_context* ctx);

// replacements_io.cpp: address translation, audio interface, controllers, Controller Pak.
void os_virtual_to_physical(uint8_t* rdram, zirera_context* ctx);
void os_ai_set_frequency(uint8_t* rdram, zirera_context* ctx);
void os_ai_set_next_buffer(uint8_t* rdram, zirera_context* ctx);
void os_ai_get_length(uint8_t* rdram, zirera_context* ctx);
void os_controller_init(uint8_t* rdram, zirera_context* ctx);
void os_controller_start_read(uint8_t* rdram, zirera_context* ctx);
void os_controller_get_read_data(uint8_t* rdram, zirera_context* ctx);
void os_controller_start_query(uint8_t* rdram, zirera_context* ctx);
void os_controller_get_query(uint8_t* rdram, zirera_context* ctx);
// Called directly by translated code (no table entry).
void os_pfs_init(uint8_t* rdram, zirera_context* ctx);
void os_pfs_stub_ok(uint8_t* rdram, zirera_context* ctx);
void os_pfs_allocate_file(uint8_t* rdram, zirera_context* ctx);
void os_pfs_find_file(uint8_t* rdram, zirera_context* ctx);
void os_pfs_delete_file(uint8_t* rdram, zirera_context* ctx);
void os_pfs_read_write_file(uint8_t* rdram, zirera_context* ctx);
void os_pfs_file_state(uint8_t* rdram, zirera_context* ctx);
void os_pfs_free_blocks(uint8_t* rdram, zirera_context* ctx);

} // extern "C"

namespace vesper {

// One replacement at the guest address of the routine it replaces.
struct Replacement {
    uint32_t guest_address;
    const char* name;
    zirera_func_t* function;
};

// replacement_table.cpp: every replacement with a function-table entry, in guest-address order.
std::span<const Replacement> replacement_table();
// The replacement at a guest address, or null.
zirera_func_t* find_replacement(uint32_t guest_address);

} // namespace vesper
