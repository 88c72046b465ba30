// The replacement table: every replacement with a function-table entry at the guest address of
// the routine it replaces.
#include <algorithm>
#include <array>

#include "vesper/replacements.hpp"

namespace vesper {

namespace {

// Links guest routine addresses to the native functions that stand in for them. Lookups go through
// a binary search over this constant array, so the rows must ascend by address; a compile-time
// check refuses to build a table that does not. The table can also be walked whole through a span.
// Nothing here changes at run time, so lookups need no lock. A new row goes at its place in
// address order, and the array size of 57 has to grow with it, since an extra initializer does not
// compile.
constexpr std::array<Replacement, 57> replacements{{
    {0x8008B2A0, "os_init", os_init},
    {0x8008B530, "os_create_thread", os_create_thread},
    {0x8008B680, "os_start_thread", os_start_thread},
    {0x8008B7D0, "os_create_pi_manager", os_create_pi_manager},
    {0x8008B950, "os_set_thread_priority", os_set_thread_priority},
    {0x8008BA30, "os_create_message_queue", os_create_message_queue},
    {0x8008BA60, "os_set_event_message", os_set_event_message},
    {0x8008BAD0, "os_controller_init", os_controller_init},
    {0x8008BE90, "os_receive_message", os_receive_message},
    {0x8008BFD0, "os_controller_start_query", os_controller_start_query},
    {0x8008C054, "os_controller_get_query", os_controller_get_query},
    {0x8008C080, "os_get_time", os_get_time},
    {0x8008C110, "os_controller_start_read", os_controller_start_read},
    {0x8008C1D4, "os_controller_get_read_data", os_controller_get_read_data},
    {0x8008C3B0, "os_send_message", os_send_message},
    {0x8008C500, "os_vi_black", os_vi_black},
    {0x8008C570, "os_vi_get_current_framebuffer", os_vi_get_current_framebuffer},
    {0x8008C5B0, "os_vi_get_next_framebuffer", os_vi_get_next_framebuffer},
    {0x8008C5F0, "os_invalidate_data_cache", os_invalidate_data_cache},
    {0x8008C6A0, "os_start_pi_dma", os_start_pi_dma},
    {0x8008C7B0, "os_virtual_to_physical", os_virtual_to_physical},
    {0x8008C830, "os_vi_set_mode", os_vi_set_mode},
    {0x8008C8A0, "os_vi_set_special_features", os_vi_set_special_features},
    {0x8008CA60, "os_writeback_data_cache", os_writeback_data_cache},
    {0x8008CAE0, "os_jam_message", os_jam_message},
    {0x8008CC30, "os_create_vi_manager", os_create_vi_manager},
    {0x8008CF90, "os_vi_set_event", os_vi_set_event},
    {0x8008D000, "os_set_interrupt_mask", os_set_interrupt_mask},
    {0x8008D060, "os_vi_swap_buffer", os_vi_swap_buffer},
    {0x8008D0B0, "os_sp_task_yielded", os_sp_task_yielded},
    {0x8008D130, "os_writeback_data_cache_all", os_writeback_data_cache_all},
    {0x8008D27C, "os_sp_task_load", os_sp_task_load},
    {0x8008D3DC, "os_sp_task_start", os_sp_task_start},
    {0x8008D420, "os_dp_set_next_buffer", os_dp_set_next_buffer},
    {0x8008D4D0, "os_sp_task_yield", os_sp_task_yield},
    {0x8008D51C, "remainder_u64", remainder_u64},
    {0x8008D558, "divide_u64", divide_u64},
    {0x8008D5FC, "divide_s64", divide_s64},
    {0x8008D658, "multiply_64", multiply_64},
    {0x8008D850, "os_pfs_delete_file", os_pfs_delete_file},
    {0x8008DDC0, "os_pfs_allocate_file", os_pfs_allocate_file},
    {0x8008E540, "os_pfs_read_write_file", os_pfs_read_write_file},
    {0x8008E8B0, "os_pfs_file_state", os_pfs_file_state},
    {0x8008ECE0, "os_pfs_find_file", os_pfs_find_file},
    {0x8008F8F0, "os_pfs_free_blocks", os_pfs_free_blocks},
    {0x80090F10, "os_ai_set_frequency", os_ai_set_frequency},
    {0x800931C0, "os_ai_set_next_buffer", os_ai_set_next_buffer},
    {0x80093270, "os_ai_get_length", os_ai_get_length},
    {0x80094030, "os_stub_80094030", os_stub_80094030},
    {0x80094950, "os_stub_80094950", os_stub_80094950},
    {0x80094AD0, "os_disable_interrupts", os_disable_interrupts},
    {0x80094AF0, "os_restore_interrupts", os_restore_interrupts},
    {0x80094C10, "os_get_thread_priority", os_get_thread_priority},
    {0x80094E90, "os_set_timer", os_set_timer},
    {0x800950E0, "os_get_count", os_get_count},
    {0x80095D90, "os_stub_80095D90", os_stub_80095D90},
    {0x8009ACA0, "os_destroy_thread", os_destroy_thread},
}};

// Compares each row with the one before it. The test uses >=, so two rows with the same address
// fail as well as rows in the wrong order; a duplicate would leave one of the two unreachable by
// lookup.
constexpr bool sorted_by_address() {
    for (size_t i = 1; i < replacements.size(); i++) {
        if (replacements[i - 1].guest_address >= replacements[i].guest_address) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_by_address(), "the replacement table is kept in guest-address order");

} // namespace

// The span refers to the array itself, which has static storage, so it stays valid for the whole
// run and copies no rows.
std::span<const Replacement> replacement_table() {
    return replacements;
}

// Finds the first row whose address is not below the one asked for, then accepts it only on an
// exact match. For 0x8008B530 that row is os_create_thread. For 0x8008B534 the search stops at
// 0x8008B680, which differs, so the result is null: an address inside a routine does not count as
// the routine.
zirera_func_t* find_replacement(uint32_t guest_address) {
    auto found = std::lower_bound(replacements.begin(), replacements.end(), guest_address,
                                  [](const Replacement& entry, uint32_t address) { return entry.guest_address < address; });
    // The end test comes first because an address above the last row, 0x8009ACA0, gives the end
    // iterator, which must not be dereferenced.
    return found != replacements.end() && found->guest_address == guest_address ? found->function : nullptr;
}

} // namespace vesper
