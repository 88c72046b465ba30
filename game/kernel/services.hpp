// Services of the game kernel: the guest addresses of its routines that other subsystems call,
// its globals and records with their layouts, and the guest addresses of the OS-library routines
// the game calls (the function table points each of those at its host replacement).
#pragma once
#include <bit>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "audio/services.hpp"
#include "mode_screens/services.hpp"
#include "graphics/services.hpp"

namespace brelk::game::kernel {

// ---------------------------------------------------------------------------------------------
// OS library: the host replacements at their guest addresses, and the message calls.
namespace os {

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
constexpr uint32_t get_time = 0x8008C080;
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
constexpr uint32_t writeback_data_cache = 0x8008CA60;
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
// 64-bit arithmetic of the guest compiler's runtime, replaced the same way.
constexpr uint32_t remainder_u64 = 0x8008D51C;
constexpr uint32_t divide_u64 = 0x8008D558;
constexpr uint32_t divide_s64 = 0x8008D5FC;
constexpr uint32_t multiply_64 = 0x8008D658;
constexpr uint32_t pfs_delete_file = 0x8008D850;
constexpr uint32_t pfs_allocate_file = 0x8008DDC0;
constexpr uint32_t pfs_read_write_file = 0x8008E540;
constexpr uint32_t pfs_file_state = 0x8008E8B0;
constexpr uint32_t pfs_find_file = 0x8008ECE0;
constexpr uint32_t pfs_free_blocks = 0x8008F8F0;
constexpr uint32_t ai_set_frequency = 0x80090F10;
constexpr uint32_t ai_set_next_buffer = 0x800931C0;
constexpr uint32_t ai_get_length = 0x80093270;
constexpr uint32_t stub_80094030 = 0x80094030;
constexpr uint32_t stub_80094950 = 0x80094950;
constexpr uint32_t disable_interrupts = 0x80094AD0;
constexpr uint32_t restore_interrupts = 0x80094AF0;
constexpr uint32_t get_thread_priority = 0x80094C10;
constexpr uint32_t set_timer = 0x80094E90;
constexpr uint32_t get_count = 0x800950E0;
constexpr uint32_t stub_80095D90 = 0x80095D90;
constexpr uint32_t destroy_thread = 0x8009ACA0;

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

} // namespace os

// Types of the game's message records.
constexpr int16_t message_vblank = 1;
constexpr int16_t message_task_done = 2;
constexpr int16_t message_prenmi = 4;
constexpr int16_t message_serial_event = 5;
constexpr int16_t message_pak_release = 7;
constexpr int16_t message_frame_request = 2750;
constexpr int16_t message_frame_go = 2751;

// ---------------------------------------------------------------------------------------------
// Boot words, threads and queues.
constexpr Global<uint32_t> tv_type{0x80000300};  // nonzero: 60 Hz paths
// The game image loaded from ROM 0x1000 (code, then data), its zero-initialised data up to the
// boot stack's top.
constexpr uint32_t loaded_image_start = 0x80001C00;
constexpr uint32_t zero_data_start = 0x800B8390;
constexpr uint32_t boot_stack_top = 0x80162900;
constexpr Global<uint32_t> pipeline_mode{0x800B855C};
constexpr Global<uint32_t> hold_main_game_thread{0x800B8560};
constexpr Global<uint32_t> sound_disabled{0x800B8564};

// OSThread records.
constexpr uint32_t idle_thread = 0x800B8D28;
constexpr uint32_t gfx_thread = 0x800B89C8;
constexpr uint32_t main_game_thread = 0x800B8818;
constexpr uint32_t controller_thread = 0x800B8B78;
constexpr uint32_t scheduler_stack_top = 0x800BBDB8;
constexpr uint32_t pi_manager_messages = scheduler_stack_top;  // the PI manager's messages lie above thread 4's stack

// OSMessageQueue records.
constexpr uint32_t rom_dma_queue = 0x800BC160;
constexpr uint32_t serial_event_queue = 0x800BC0F0;  // controller reads and pak releases
constexpr uint32_t gfx_request_queue = 0x800B83C8;
constexpr uint32_t frame_done_queue = 0x800B8390;
constexpr uint32_t rom_stream_queue = 0x800CA3A0;  // completions of the LZSS stream's transfers

// The boot code and its routines.
constexpr uint32_t read_rom = 0x80002854;          // func_80002854 (ROM offset, destination, length): blocking ROM read
constexpr uint32_t set_fpu_control = 0x8008B280;   // func_8008B280 (control word)
constexpr uint32_t controller_thread_entry = 0x80003020;
constexpr uint32_t main_game_thread_entry = 0x80047E5C;

// ---------------------------------------------------------------------------------------------
// The graphics-task scheduler.
constexpr uint32_t game_scheduler = 0x800B8568;
constexpr uint32_t scheduler_task_queue = 0x80003F00;  // func_80003F00 (scheduler) -> its command queue
constexpr uint32_t scheduler_add_client = 0x80003F08;  // func_80003F08 (scheduler, client node, queue)
// func_80003F5C (scheduler, stack top, priority, video mode index; sp+0x10 vertical blanks per message)
constexpr uint32_t scheduler_create = 0x80003F5C;
constexpr uint32_t scheduler_thread_entry = 0x80003BB4;

// GameScheduler.
namespace scheduler {
constexpr uint32_t vblank_message = 0x000;  // message record, type 1
constexpr uint32_t prenmi_message = 0x020;  // message record, type 4
constexpr uint32_t interrupt_queue = 0x040;
constexpr uint32_t interrupt_messages = 0x058;
constexpr uint32_t command_queue = 0x078;
constexpr uint32_t command_messages = 0x090;
constexpr uint32_t thread = 0x0B0;
constexpr Field<uint32_t> client_list{0x260};
constexpr Field<uint32_t> audio_head{0x264};
constexpr Field<uint32_t> graphics_head{0x268};
constexpr Field<uint32_t> audio_tail{0x26C};
constexpr Field<uint32_t> graphics_tail{0x270};
constexpr Field<uint32_t> rsp_task{0x274};
constexpr Field<uint32_t> rdp_task{0x278};
constexpr Field<uint32_t> vblank_count{0x27C};
constexpr Field<uint32_t> audio_pending{0x280};
// Messages on the interrupt queue.
constexpr uint32_t interrupt_vblank = 666;
constexpr uint32_t interrupt_rsp_done = 667;
constexpr uint32_t interrupt_rdp_done = 668;
constexpr uint32_t interrupt_prenmi = 669;
constexpr uint32_t interrupt_new_task = 670;
} // namespace scheduler

// SchedulerClient (8 bytes).
namespace scheduler_client {
constexpr Field<uint32_t> next{0x00};
constexpr Field<uint32_t> queue{0x04};
} // namespace scheduler_client

// SchedulerTask: the first 0x58 bytes of every task record.
namespace scheduler_task {
constexpr Field<uint32_t> next{0x00};
constexpr Field<uint32_t> state{0x04};
constexpr Field<uint32_t> flags{0x08};
constexpr Field<uint32_t> framebuffer{0x0C};
constexpr uint32_t os_task = 0x10;  // the OSTask (64 bytes)
constexpr Field<uint32_t> type{0x10};
constexpr Field<uint32_t> output_buffer{0x38};
constexpr Field<uint32_t> output_size{0x3C};
constexpr Field<uint32_t> reply_queue{0x50};
constexpr Field<uint32_t> reply_message{0x54};
// Task types (OSTask word +0x00).
constexpr uint32_t type_graphics = 1;
constexpr uint32_t type_audio = 2;
} // namespace scheduler_task

constexpr Global<uint32_t> pending_swap_framebuffer{0x8009F384};
constexpr Global<uint32_t> last_swap_vblank{0x8009F388};
// Graphics tasks queued and not yet complete; busy-wait loops yield while it is not zero.
constexpr Global<int16_t> gfx_tasks_queued{0x8009F38C};
// The RSP boot microcode that every task record names.
constexpr uint32_t rsp_boot_microcode = 0x8009BC50;
constexpr uint32_t rsp_boot_microcode_size = 208;
// The video mode records (80 bytes each) of the game's data; index 2 is 60 Hz, 16 is 50 Hz.
constexpr RecordArray video_modes{0x800A87A0, 80, 17};

// ---------------------------------------------------------------------------------------------
// Frame building on the graphics thread.
constexpr uint32_t finish_frame_task = 0x80001D0C;   // func_80001D0C (frame task): closes and submits the frame
constexpr uint32_t frame_prologue = 0x80001FE4;      // func_80001FE4 (frame task): the display-list prologue
constexpr uint32_t emit_segment_commands = 0x80002734;  // func_80002734 (): segments 3-7

// Which of the two frame tasks is being built; it also picks the scene's billboard vertex buffer.
constexpr Global<int32_t> gfx_build_index{0x8009F368};
constexpr Global<uint32_t> gfx_dl_cursor{0x800B84D0};        // write pointer of the frame's main list
constexpr Global<uint32_t> frame_upper_pointer{0x800B84D4};  // display-list buffer + 0x6E20 (sub-lists)
constexpr Global<uint32_t> frame_dl_base{0x800B84D8};        // display-list buffer: projection, view, identity
constexpr Global<uint32_t> frame_dl_low_pointer{0x800B84DC}; // display-list buffer + 0xC0 (per-object matrices)
constexpr Global<float> default_fov_x{0x800B84E0};
constexpr Global<float> default_fov_y{0x800B84E4};
constexpr Global<int16_t> screen_offset_x{0x800B84E8};
constexpr Global<int16_t> screen_offset_y{0x800B84EA};
constexpr Global<uint32_t> clear_colour{0x800B84F8};
constexpr Global<uint32_t> frame_vi_count{0x800B8500};
constexpr Global<int32_t> frame_counter{0x800B8504};
constexpr Global<uint32_t> last_frame_vblank{0x800B8508};
constexpr Global<float> frame_time{0x800B850C};  // seconds of the previous frame
constexpr Global<uint8_t> frame_go_pending{0x800B8510};
constexpr Global<uint8_t> game_thread_busy{0x800B8511};
constexpr Global<uint8_t> frame_request_pending{0x800B8512};
constexpr uint32_t segment_table = 0x800B8518;  // 16 words: base address of each segment
constexpr uint32_t display_settings = 0x800B87F0;  // nine words
constexpr uint32_t frame_go_message = 0x800BC2D0;  // message record, type 2751

// FrameTask (128 bytes, two at frame_tasks): a SchedulerTask and the frame's buffers.
constexpr RecordArray frame_tasks{0x800BC1D0, 128, 2};
namespace frame_task {
constexpr Field<uint32_t> dl_buffer{0x58};
constexpr uint32_t reply_record = 0x5C;  // message record, type 2
constexpr Field<uint32_t> framebuffer{0x7C};
} // namespace frame_task
// Offsets into a frame's display-list buffer.
constexpr uint32_t dl_low_offset = 0xC0;
constexpr uint32_t dl_start_offset = 0x64C0;
constexpr uint32_t dl_upper_offset = 0x6E20;

// ---------------------------------------------------------------------------------------------
// Maths, matrices, memory and strings of the system library.
constexpr uint32_t sine = 0x8008FAA0;         // func_8008FAA0: f12 radians -> f0
constexpr uint32_t cosine = 0x8008FC60;       // func_8008FC60: f12 radians -> f0
constexpr uint32_t square_root = 0x80090100;  // func_80090100: f12 -> f0
constexpr uint32_t split_float = 0x8000C7A0;  // func_8000C7A0 (f12 x, a1 address of the integer part) -> f0 fraction
// func_8000C880 (f12 double x, a2 address of the integer part) -> f0 fraction
constexpr uint32_t split_double = 0x8000C880;
constexpr uint32_t look_at = 0x8008FDD0;      // func_8008FDD0 (matrix, eye xyz, target xyz, up xyz as float bits)
constexpr uint32_t orthographic = 0x80093AA4; // func_80093AA4 (matrix, left, right, bottom, top, near, far, scale)
// func_80093D40 (matrix, normalisation out, fov, aspect, near, far, scale)
constexpr uint32_t perspective = 0x80093D40;
constexpr uint32_t fixed_identity = 0x80093F28;  // func_80093F28 (matrix)
constexpr uint32_t copy_memory = 0x8008D7B0;  // func_8008D7B0 (destination, source, count) -> destination
constexpr uint32_t string_length = 0x8008D7DC;  // func_8008D7DC (string) -> length
constexpr uint32_t find_character = 0x8008D804;  // func_8008D804 (string, character) -> its address or 0
constexpr uint32_t fill_memory = 0x8000C510;  // func_8000C510 (destination, byte, count) -> destination
constexpr uint32_t compare_memory = 0x8000C680;  // func_8000C680 (a, b, n) -> 0 when the n bytes are equal
constexpr uint32_t move_memory = 0x8000C5F0;  // func_8000C5F0 (destination, source, count) -> destination
constexpr uint32_t copy_string = 0x8000C140;  // func_8000C140 (destination, source) -> destination
constexpr uint32_t append_string = 0x8000C180;  // func_8000C180 (destination, source) -> destination
constexpr uint32_t copy_string_bounded = 0x8000C1D0;  // func_8000C1D0 (destination, source, n) -> destination
constexpr uint32_t compare_strings = 0x8000C230;  // func_8000C230 (a, b) -> 0 when equal
constexpr uint32_t compare_strings_bounded = 0x8000C280;  // func_8000C280 (a, b, n) -> 0 when equal
constexpr uint32_t place_string = 0x8000C300;  // func_8000C300 (destination, source, n) -> destination
constexpr uint32_t append_string_bounded = 0x8000C368;  // func_8000C368 (destination, source, n) -> destination
// func_8000C3E0 (key, base, count, size; sp+0x10 compare routine) -> element or 0
constexpr uint32_t binary_search = 0x8000C3E0;
constexpr uint32_t format_text = 0x8000D474;  // func_8000D474 (buffer, format, argument list) -> length
constexpr uint32_t print_text = 0x8000E194;   // func_8000E194 (buffer, format, arguments...) -> length

// The game's pseudo-random generator: state * 1103515245 + 12345, results 0..32767.
constexpr uint32_t random_number = 0x8000C97C;  // func_8000C97C () -> next value
constexpr uint32_t set_random_state = 0x8000C970;  // func_8000C970 (state)
constexpr Global<uint32_t> rng_state{0x800A3470};

// Block pools and lists.
constexpr uint32_t append_node = 0x80047880;  // func_80047880 (list header, node)
constexpr uint32_t take_block = 0x800478E0;   // func_800478E0 (pool) -> block or 0
constexpr uint32_t init_pool = 0x80047944;    // func_80047944 (pool, region size, element size, alignment)

// ---------------------------------------------------------------------------------------------
// ROM streams, the asset heap and loader, the named-resource registry and display objects.
constexpr uint32_t decompress_rom = 0x80007B40;  // func_80007B40 (ROM offset, destination) -> bytes written
constexpr uint32_t lzss_ring = 0x80160900;       // the stream's 4096-byte dictionary; scratch between loads
constexpr uint32_t lzss_ring_end = boot_stack_top;
constexpr uint32_t get_asset_heap_bottom = 0x8002BBF0;  // func_8002BBF0 () -> the heap's current bottom
constexpr uint32_t allocate_asset_memory = 0x8002BFF0;  // func_8002BFF0 (size, from top, secondary) -> address
constexpr uint32_t bind_traded_team = 0x8002BF24;  // func_8002BF24 (asset): the roster-trade step after a load
constexpr uint32_t load_asset = 0x8002C0A4;      // func_8002C0A4 (asset, mode)
constexpr uint32_t free_assets = 0x8002C6DC;     // func_8002C6DC (event-callback table, callback count)
constexpr uint32_t reload_match_assets = 0x8002C738;  // func_8002C738 ()
constexpr uint32_t load_asset_into = 0x8002C87C;  // func_8002C87C (asset, buffer, registry slot)
constexpr uint32_t keep_loaded_assets = 0x8002C9A4;  // func_8002C9A4 ()
constexpr uint32_t init_asset_heap = 0x8002C9B8;  // func_8002C9B8 ()
// The asset heap: a main area that grows up from its bottom and down from its top, and a
// secondary area above the boot stack up to the stream's input buffers.
namespace asset_heap {
constexpr Global<uint32_t> bottom{0x800C85E0};
constexpr Global<uint32_t> base{0x800C85E4};
constexpr Global<uint32_t> top{0x800C85E8};
constexpr Global<uint32_t> secondary_cursor{0x800C85EC};
constexpr Global<uint32_t> secondary_end{0x800C85F0};
constexpr uint32_t main_start = 0x80200000;
constexpr uint32_t main_end = 0x803D1E80;  // the depth image lies above it
constexpr uint32_t secondary_start = boot_stack_top;
} // namespace asset_heap
// The stream's two input buffers, 2560 bytes each; the secondary area ends at the first.
constexpr uint32_t rom_stream_buffers = 0x801B2000;
// The game's 8 MiB of RAM end here.
constexpr uint32_t game_ram_end = 0x80800000;

// Named-resource registry: 16 directories; entry d of every table belongs to directory d.
// A handle is directory << 12 | record index.
constexpr uint32_t find_palette = 0x80084670;  // func_80084670 (name, handle slot) -> entry or 0
constexpr uint32_t find_image = 0x8008476C;    // func_8008476C (name, handle slot) -> entry or 0
constexpr uint32_t fire_object_events = 0x800848B4;  // func_800848B4 (handle, display object)
constexpr uint32_t find_object = 0x800849CC;   // func_800849CC (name) -> handle
constexpr uint32_t palette_value = 0x80084BA8;  // func_80084BA8 (handle) -> f0
constexpr uint32_t next_sibling_object = 0x80084C18;  // func_80084C18 (object) -> next sibling, -1
constexpr uint32_t first_child_object = 0x80084C50;   // func_80084C50 (object) -> first child, -1
// The selected table of 20-byte entries that the asset loader installs (the scene directory):
// the address of its count word, and of its entries.
constexpr Global<uint32_t> selected_sound_table{0x800EA0FC};
constexpr Global<uint32_t> selected_sound_entries{0x800EA0F8};
constexpr uint32_t show_display_object = 0x80084E40;  // func_80084E40 (object, mode)
constexpr uint32_t hide_display_object = 0x80084FC8;  // func_80084FC8 (object, mode)
constexpr uint32_t display_object_mesh = 0x80085140;  // func_80085140 (object) -> the handle it was made from, -1
constexpr uint32_t place_display_object = 0x80085178;  // func_80085178 (object, parameter word)
constexpr uint32_t create_display_object = 0x80085198;  // func_80085198 (handle, parameter word, parent, flags) -> object
// Display objects: 44-byte records of the scene renderer's pool, linked as a tree; the kernel's
// names for the graphics' fields.
using ::brelk::game::graphics::display_objects;
namespace display_object {
namespace drawn = ::brelk::game::graphics::display_object;
constexpr Field<uint32_t> flags = drawn::flags;
constexpr Field<uint32_t> parameter = drawn::transform;
constexpr Field<int16_t> handle = drawn::mesh;         // the registry handle it was made from, 0 none
constexpr Field<int16_t> first_child = drawn::first_child;  // -1 none
constexpr Field<int16_t> next_sibling = drawn::next;   // -1 none
} // namespace display_object
constexpr uint32_t find_asset_entry = 0x8000E6EC;  // func_8000E6EC (name) -> entry index or -1
// Directory tables: per directory {u32 records address, s32 count}.
constexpr RecordArray object_name_tables{0x801391E0, 8, 16};  // 24-byte records, name first
constexpr RecordArray event_tables{0x80139260, 8, 16};        // 16-byte records
constexpr RecordArray image_tables{0x801392E0, 8, 16};        // 32-byte records
constexpr RecordArray data_tables{0x80139360, 8, 16};         // 24-byte records
constexpr RecordArray object_tables{0x80139400, 8, 16};       // 52-byte records
constexpr Global<int32_t> directory_count{0x801393E0};
constexpr Global<uint32_t> callback_table{0x801393E4};
constexpr Global<int32_t> callback_count{0x801393E8};
namespace directory {
constexpr Field<uint32_t> records{0x00};
constexpr Field<int32_t> count{0x04};
} // namespace directory
constexpr uint32_t data_record_size = 24;
constexpr uint32_t image_record_size = 32;
constexpr uint32_t object_name_record_size = 24;
constexpr uint32_t event_record_size = 16;
constexpr uint32_t object_record_size = 52;
constexpr uint32_t max_directories = 16;
// Image record (second kind).
namespace image_record {
constexpr Field<uint16_t> width{0x10};
constexpr Field<uint16_t> height{0x12};
constexpr Field<uint16_t> texel_size{0x14};
constexpr Field<uint16_t> format{0x16};
constexpr Field<uint32_t> texels{0x18};
constexpr Field<int16_t> palette{0x1C};
} // namespace image_record
// Data record (first kind): a palette.
namespace data_record {
constexpr Field<uint8_t> first_colour{0x10};
constexpr Field<uint8_t> last_colour{0x11};
constexpr Field<uint32_t> colours{0x14};
} // namespace data_record

// Animation set directories; a set's frame event i calls the routine in slot (first slot + i)
// of the event-callback table.
constexpr uint32_t event_callbacks = 0x800C6460;
constexpr uint32_t event_callback_count = 32;
constexpr uint32_t register_event_callback = 0x8000E240;  // func_8000E240 (set header, name, routine)
constexpr uint32_t load_animation_set = 0x8000E298;       // func_8000E298
constexpr uint32_t load_animation_set_b = 0x8000E408;     // func_8000E408

// ---------------------------------------------------------------------------------------------
// Controllers and input channels.
constexpr uint32_t update_input_channels = 0x80026454;  // func_80026454 (): after every controller read
constexpr uint32_t input_frame_step = 0x80026614;       // func_80026614 (): once per game frame
constexpr uint32_t channel_held = 0x80025154;           // func_80025154 (channel) -> 1 while held
constexpr uint32_t channel_event_in_frame = 0x80025EE0;  // func_80025EE0 (channel, kinds) -> 1 or 0
// func_8002606C (channel, delay bits, interval bits) -> 1 when it fires
constexpr uint32_t channel_repeat = 0x8002606C;
// func_8002518C (InputPattern, ControlConfig, earliest-time out, user) -> action code, 0 no match
constexpr uint32_t input_trigger = 0x8002518C;
constexpr uint32_t player_input = 0x80025878;    // func_80025878 (PlayerRecord, reset)
constexpr uint32_t reset_player_input_timing = 0x80025E20;  // func_80025E20 ()
constexpr uint32_t reset_channel = 0x80026AD4;   // func_80026AD4 (channel)
constexpr uint32_t flush_input = 0x80026B34;     // func_80026B34 (keep mask)
constexpr uint32_t flush_all_input = 0x80026C50;  // func_80026C50 ()
// Event kinds of the channel queries.
constexpr uint32_t event_press = 1;
constexpr uint32_t event_release = 2;

constexpr Global<uint8_t> pad_present_bits{0x8009F36C};
constexpr uint32_t pad_status = 0x800BC198;    // 4 x OSControllerStatus
constexpr uint32_t pad_readings = 0x800BC1A8;  // 4 x OSControllerPad
constexpr uint32_t pad_port_map = 0x800BC1C0;  // 4 x s8: the reading that feeds each port, -1 none
constexpr Global<uint8_t> controller_read_active{0x800B8558};
constexpr Global<uint8_t> pak_busy_flag{0x800B8559};
constexpr Global<uint8_t> controller_rescan_request{0x800B855A};
constexpr Global<uint8_t> input_skip_request{0x800B855B};
constexpr Global<float> input_clock{0x800C74E0};
constexpr uint32_t pad_sticks = 0x800C74E8;       // 4 x {s8 x, s8 y}
constexpr uint32_t pad_stick_modes = 0x800C74F0;  // 4 bytes
constexpr Global<float> input_frame_window_end{0x800C8138};
constexpr Global<float> input_frame_window_start{0x800C813C};
constexpr uint32_t pad_held_buttons = 0x800C8140;  // 4 x u16
constexpr uint32_t pad_new_presses = 0x800C8148;   // 4 x u16
constexpr uint32_t pad_press_accumulator = 0x800C8150;  // 4 x u16

// OSControllerPad (6 bytes), one per controller in pad_readings.
constexpr uint32_t controller_pad_size = 6;
namespace controller_pad {
constexpr Field<uint16_t> buttons{0x00};
constexpr Field<int8_t> stick_x{0x02};
constexpr Field<int8_t> stick_y{0x03};
} // namespace controller_pad
// Game data: the buttons that make up channel k of port p (u16 at + 2 (14 p + k)).
constexpr uint32_t channel_button_masks = 0x800A4370;

// InputChannel: channel k of port p at index p * 14 + k.
constexpr RecordArray input_channels{0x800C74F8, 56, 56};
constexpr uint32_t channels_per_port = 14;
namespace input_channel {
constexpr uint32_t states = 0x00;   // 8 bytes: entry 0 the current state, 0 = held
constexpr uint32_t times = 0x08;    // 8 x f32: when each state began
constexpr Field<uint32_t> repeat_flags{0x28};
constexpr Field<float> repeat_delay{0x2C};
constexpr Field<float> repeat_interval{0x30};
constexpr Field<float> repeat_reference{0x34};
} // namespace input_channel

// The input block of a PlayerRecord (the hold states and hold time are named by the players'
// record, simulation::players::player).
namespace player_input_block {
constexpr Field<float> previous_pass{0x184};     // input_clock of the previous input pass
constexpr uint32_t direction_a = 0x188;          // x, 0.0, z
constexpr uint32_t direction_b = 0x194;          // x, 0.0, z
constexpr Field<int16_t> direction_given{0x1A0};
constexpr Field<int16_t> action_request{0x1A6};
constexpr Field<float> next_action_time{0x1AC};  // earliest time the next action is accepted
constexpr Field<float> direction_time{0x1B0};    // time of the latest direction input
} // namespace player_input_block

// ---------------------------------------------------------------------------------------------
// Arena atmosphere.
constexpr uint32_t stop_arena_sounds = 0x80026C70;   // func_80026C70 ()
constexpr uint32_t set_arena_sound_mode = 0x80026C98;  // func_80026C98 (mode)
constexpr uint32_t arena_sound_step = 0x80026E30;    // func_80026E30 (f12 time left)
constexpr uint32_t arena_period_start = 0x8002777C;  // func_8002777C ()
constexpr Global<int32_t> arena_sound_state{0x800C81A0};
constexpr Global<int32_t> arena_sound_mode{0x800C81A8};

// ---------------------------------------------------------------------------------------------
// The Controller Pak save file.
constexpr uint32_t write_options_header = 0x800086FC;  // func_800086FC (image)
constexpr uint32_t open_pak_file = 0x80008A30;         // func_80008A30 (s6 port; the caller's sp+4 word: create)
constexpr uint32_t reload_pak_users = 0x8000955C;      // func_8000955C ()
constexpr uint32_t pak_save_screen = 0x800097C4;       // func_800097C4 (): front-end screen 15, one frame
constexpr uint32_t write_save_slot = 0x8000ABD4;       // func_8000ABD4 (port) -> 1 written, 0 given up
constexpr uint32_t pak_data_screen = 0x8000AD68;       // func_8000AD68 (): front-end screen 17, one frame
constexpr uint32_t used_entry_count = 0x8000B53C;      // func_8000B53C (port) -> used user entries
constexpr uint32_t read_options_header = 0x8000B5D8;   // func_8000B5D8 (header)
constexpr uint32_t nth_present_port = 0x8000B6FC;      // func_8000B6FC (n) -> port or -1
constexpr uint32_t start_pak_system = 0x8000B750;      // func_8000B750 ()
constexpr uint32_t store_user_settings = 0x8000BA10;   // func_8000BA10 (entry, user)
constexpr uint32_t load_user_settings = 0x8000BB84;    // func_8000BB84 (entry, user)
constexpr uint32_t bind_user_entry = 0x8000BCFC;       // func_8000BCFC (user, key) -> entry
constexpr uint32_t touch_pair_record = 0x8000BE84;     // func_8000BE84 (port, user a, user b) -> pair record
constexpr uint32_t find_user_entry = 0x8000C090;       // func_8000C090 (port, key, index out) -> entry or 0

constexpr uint32_t pak_error_dialog = 0x80008DB8;     // func_80008DB8 (s7 port) -> 1 when the pak was given up
constexpr uint32_t create_pak_file = 0x800087EC;      // func_800087EC (s1 port) -> result code
constexpr uint32_t delete_pak_file = 0x80008990;      // func_80008990 (s0 port, t0 file number) -> result code
constexpr uint32_t acquire_serial_bus = 0x8000892C;   // func_8000892C ()

// The identity of the game's note: company "7Q", game "NBKE", the name and extension of the
// game's data, 1792 bytes; the template header gives a new note its signature and version.
constexpr uint16_t pak_company_code = 0x3751;
constexpr uint32_t pak_game_code = 0x4E424B45;
constexpr uint32_t pak_game_name = 0x800A3310;       // 16 bytes
constexpr uint32_t pak_extension_name = 0x800A3320;  // 4 bytes
constexpr uint32_t pak_template_header = 0x800A3324;  // 32 bytes
constexpr uint32_t pak_note_size = 1792;

constexpr RecordArray pak_records{0x800C6088, 104, 4};  // OSPfs, one per port
constexpr uint32_t pak_file_numbers = 0x800C6228;  // 4 x s8: the note's file number per port, -1 unknown
constexpr uint32_t pak_error_codes = 0x800C622C;   // 4 x s8: 0 ok, -1 bad contents, else a pak result
constexpr Global<uint8_t> pak_failed_ports{0x800C6023};
constexpr Global<int32_t> pak_file_cursor{0x800C6440};
// OSPfsFileState (32 bytes), one per note of the pak on show; a size of 0 marks an empty slot.
constexpr RecordArray pak_file_states{0x800C6238, 32, 16};
namespace pfs_file_state {
constexpr Field<uint32_t> size{0x00};
constexpr Field<uint32_t> game_code{0x04};
constexpr Field<uint16_t> company_code{0x08};
constexpr uint32_t extension = 0x0A;  // 4 bytes
constexpr uint32_t name = 0x0E;       // 16 bytes
} // namespace pfs_file_state
// OSContStatus (4 bytes), one per controller in pad_status.
namespace controller_status {
constexpr Field<uint8_t> status{0x02};  // bit 0: a pak is inserted
constexpr Field<uint8_t> error{0x03};   // bit 0x08: no response
} // namespace controller_status

// The delete question of the pak screens: -1 none, else the highlighted answer (1 = delete).
constexpr Global<int8_t> pak_confirm_choice{0x800C6231};
constexpr uint32_t publish_new_presses = 0x800265CC;  // func_800265CC ()

constexpr uint32_t pak_wait_queue = 0x800C6050;
constexpr uint32_t pak_release_message = 0x800C6030;  // message record, type 7
constexpr Global<int8_t> pak_error_port{0x800C602C};
constexpr Global<uint8_t> pak_screen_port{0x800C6020};
constexpr Global<uint8_t> pak_port_count{0x800C6021};
constexpr Global<uint8_t> pak_manager_ports{0x800C6022};
constexpr uint32_t pak_slot_modified = 0x800C6028;  // 4 bytes
constexpr Global<uint8_t> pak_present_mask{0x800C6230};
constexpr Global<uint16_t> options_modified{0x800C7140};
// The ports whose pak holds the game's open note: the mask, and beside it the number of its
// ports, which the front end's series menu and the sign-in screen read. Every change of the
// mask goes through here, so that the number follows it.
inline void set_pak_present_mask(uint8_t* rdram, uint8_t mask) {
    set(rdram, pak_present_mask, mask);
    set(rdram, pak_port_count, static_cast<uint8_t>(std::popcount(mask)));
}

// PakGameFile: a 256-byte header, then six 256-byte user entries; one image per port.
constexpr RecordArray pak_game_files{0x801B3400, 1792, 4};
namespace pak_game_file {
constexpr uint32_t signature = 0x00;       // 8 bytes, those of the template
constexpr uint32_t checksum = 0x08;        // u32: the sum of the words from +0x0C on
constexpr uint32_t version = 0x0C;         // byte: 1
constexpr uint32_t stored_options = 0x0D;  // bytes +0x0D..+0x1B
constexpr RecordArray pair_records{0x20, 16, 14};  // offsets from the image
constexpr RecordArray user_entries{0x100, 256, 6};  // offsets from the image
} // namespace pak_game_file
// PakUserEntry (256 bytes); in use when its first key byte is not zero.
namespace pak_user_entry {
constexpr uint32_t key = 0x00;  // 4 characters
constexpr uint32_t record_block = 0x04;  // 32 bytes, copied into the user's record
constexpr Field<uint16_t> won{0x04};
constexpr Field<uint16_t> lost{0x06};
constexpr Field<uint16_t> tied{0x08};
constexpr Field<uint16_t> won_against_users{0x0A};
constexpr Field<uint16_t> lost_against_users{0x0C};
constexpr Field<uint16_t> tied_against_users{0x0E};
constexpr Field<int16_t> goal_difference{0x10};
constexpr Field<uint32_t> goals{0x1C};
constexpr Field<uint32_t> assists{0x20};
constexpr Field<uint16_t> overtime_won{0x24};
constexpr Field<uint16_t> overtime_lost{0x26};
constexpr Field<uint16_t> overtime_tied{0x28};
constexpr Field<uint16_t> completed_series{0x42};
constexpr Field<uint16_t> division_firsts{0x44};
constexpr Field<uint16_t> group_titles{0x46};
constexpr Field<uint16_t> championships{0x48};
constexpr uint32_t series_block = 0x60;      // 64 bytes
constexpr uint32_t control_settings = 0xA0;  // to +0xFF
} // namespace pak_user_entry
// What the pak code reads and writes of a UserRecord (simulation::user_record names the
// user's team and entry address).
namespace pak_user {
constexpr Field<int8_t> save_slot{0x08};   // the port whose image holds the user's entry, -1 none
constexpr uint32_t name = 0x09;            // terminated string
constexpr uint32_t record_block = 0x1C;    // 32 bytes
} // namespace pak_user
// PairRecord (16 bytes); in use when its first name byte is not zero and it has a result.
namespace pair_record {
constexpr uint32_t first_name = 0x0;   // 4 characters
constexpr uint32_t second_name = 0x4;  // 4 characters
constexpr Field<uint16_t> won{0x8};
constexpr Field<uint16_t> lost{0xA};
constexpr Field<uint16_t> tied{0xC};
constexpr Field<uint16_t> age{0xE};
} // namespace pair_record

// ---------------------------------------------------------------------------------------------
// Host functions of the kernel.

// Enters the idle loop for good; without one set the program ends.
[[noreturn]] void enter_idle_loop(uint8_t* rdram);

// The two animation sets: the skaters' and the goalies'.
constexpr uint32_t skater_animation_set = 0x800C6920;
constexpr uint32_t goalie_animation_set = 0x800C6B70;

// =============================================================================================
// Neighbours whose folders do not name these yet: their addresses, kept here in the one place
// until each owner's services header holds them.
namespace audio = ::brelk::game::audio;
namespace front_end {
constexpr uint32_t merge_pak_records = 0x80041630;  // func_80041630 (port): the image's users into the top-ten lists
} // namespace front_end
// Frame-event handlers of the player and fight code, bound by the animation sets.
namespace players = ::brelk::game::players;
namespace mode_screens {
// (buffer, team name, player number): the name of a player's data record
constexpr uint32_t player_record_name = ::brelk::game::mode_screens::jersey_image_name;
} // namespace mode_screens
namespace graphics = ::brelk::game::graphics;

} // namespace brelk::game::kernel

// OS-library replacements the game calls directly: they have no function-table entry.
extern "C" {
void os_pfs_init(uint8_t* rdram, zirera_context* ctx);     // (message queue, OSPfs, channel) -> result
void os_pfs_stub_ok(uint8_t* rdram, zirera_context* ctx);  // (OSPfs) -> 0
}

// The players' event handlers the kernel dispatches to, in the players' namespace until their
// header names them.
namespace brelk::game::players {
constexpr uint32_t event_handler_35d5c = arm_punch;
constexpr uint32_t event_handler_380b0 = drop_equipment;
} // namespace brelk::game::players

// The kernel's names for graphics routines it calls.
namespace brelk::game::graphics {
constexpr uint32_t set_up_model = relocate_model_header;  // (model header, model record)
constexpr uint32_t keep_match_image = load_trail_image;  // ()
constexpr uint32_t image_of_handle = image_texels;  // func_8008595C (image handle) -> pixel data address
// func_8008AA3C (handle, parameter word, 1, parent; sp+0x10 flags) -> new display object or -1
constexpr uint32_t create_object = create_display;
constexpr uint32_t set_object_parameter = place_display;  // func_8008A760 (object, value)
constexpr uint32_t debug_hook = quiet_print;  // func_80085988 (four words) -> 1; does nothing
} // namespace brelk::game::graphics
