// The game's start: the entry, the main routine, the idle thread, the blocking ROM read and the
// FPU control-word write.
#include <cstdint>
#include <cstdlib>

#include "brelk/game/boot.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;

namespace {

// OS-library routines, called at their guest addresses.
constexpr uint32_t os_init = 0x8008B2A0;
constexpr uint32_t os_create_thread = 0x8008B530;
constexpr uint32_t os_start_thread = 0x8008B680;
constexpr uint32_t os_create_pi_manager = 0x8008B7D0;
constexpr uint32_t os_create_message_queue = 0x8008BA30;
constexpr uint32_t os_set_event_message = 0x8008BA60;
constexpr uint32_t os_controller_init = 0x8008BAD0;
constexpr uint32_t os_controller_start_query = 0x8008BFD0;
constexpr uint32_t os_controller_get_query = 0x8008C054;
constexpr uint32_t os_controller_start_read = 0x8008C110;
constexpr uint32_t os_controller_get_read_data = 0x8008C1D4;
constexpr uint32_t os_send_message = 0x8008C3B0;
constexpr uint32_t os_set_thread_priority = 0x8008B950;
constexpr uint32_t os_receive_message = 0x8008BE90;
constexpr uint32_t os_invalidate_data_cache = 0x8008C5F0;
constexpr uint32_t os_start_pi_dma = 0x8008C6A0;

constexpr uint32_t idle_thread = 0x800B8D28;
constexpr uint32_t gfx_thread = 0x800B89C8;
constexpr uint32_t main_game_thread = 0x800B8818;
constexpr uint32_t pipeline_mode = 0x800B855C;
constexpr uint32_t rom_dma_queue = 0x800BC160;

// Controller thread state.
constexpr uint32_t tv_type = 0x80000300;
constexpr uint32_t controller_vblank_queue = 0x800BC128;
constexpr uint32_t serial_event_queue = 0x800BC0F0;
constexpr uint32_t serial_event_message = 0x800BC2F0;
constexpr uint32_t pad_present_bits = 0x8009F36C;
constexpr uint32_t pad_status = 0x800BC198;
constexpr uint32_t pad_readings = 0x800BC1A8;
constexpr uint32_t pad_port_map = 0x800BC1C0;
constexpr uint32_t controller_read_active = 0x800B8558;
constexpr uint32_t pak_busy_flag = 0x800B8559;
constexpr uint32_t controller_rescan_request = 0x800B855A;
constexpr uint32_t input_skip_request = 0x800B855B;
constexpr uint32_t pak_wait_queue = 0x800C6050;
constexpr uint32_t pak_error_port = 0x800C602C;
constexpr uint32_t input_clock = 0x800C74E0;
constexpr uint32_t user_table = 0x800CA100;
constexpr uint32_t game_scheduler = 0x800B8568;
constexpr uint32_t scheduler_add_client = 0x80003F08;
constexpr uint32_t update_input_channels = 0x80026454;

// Receives a message into `slot`; returns the OS result (0, or -1 for an empty queue).
int32_t receive(uint8_t* rdram, zirera_context* ctx, uint32_t queue, uint32_t slot, bool block) {
    return static_cast<int32_t>(call_with(rdram, ctx, os_receive_message, queue, slot, block ? 1u : 0u));
}

// Type halfword of the record a received message points to.
int16_t message_type(const uint8_t* rdram, uint32_t slot) { return read_s16(rdram, read_u32(rdram, slot)); }

// Maps each port by its status: unmapped when it gave no response.
void map_ports_by_status(uint8_t* rdram, bool require_present) {
    uint8_t present = read_u8(rdram, pad_present_bits);
    for (uint32_t p = 0; p < 4; ++p) {
        bool answered = (read_u8(rdram, pad_status + 4 * p + 3) & 0x08) == 0;
        bool mapped = answered && (!require_present || (present >> p & 1) != 0);
        write_u8(rdram, pad_port_map + p, mapped ? static_cast<uint8_t>(p) : 0xFF);
    }
}

brelk::IdleLoop idle_loop = nullptr;

// os_create_thread(thread, id, entry, argument, stack top, priority) from a caller's frame.
void create_thread(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t thread, uint32_t id,
                   uint32_t entry, uint32_t argument, uint32_t stack_top, uint32_t priority) {
    frame.set_outgoing_arg(4, stack_top);
    frame.set_outgoing_arg(5, priority);
    call_with(rdram, ctx, os_create_thread, thread, id, entry, argument);
}

} // namespace

namespace brelk {
void set_idle_loop(IdleLoop loop) { idle_loop = loop; }
} // namespace brelk

extern "C" {
void func_80003480(uint8_t* rdram, zirera_context* ctx);

// Game entry: clears the zero-initialised data, sets the boot stack and runs main.
void func_80001C00(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t a = 0x800B8390; a < 0x80162900; a += 8) {
        write_u32(rdram, a, 0);
        write_u32(rdram, a + 4, 0);
    }
    ctx->r29 = sign_extend(0x80162900);
    func_80003480(rdram, ctx);
}

// Reads a block of the ROM into guest memory and waits for it to arrive.
void func_80002854(uint8_t* rdram, zirera_context* ctx) {
    uint32_t rom = arg_u32(ctx, 0), dst = arg_u32(ctx, 1), count = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x48);
    uint32_t request = frame.local(0x28), reply = frame.local(0x44);
    call_with(rdram, ctx, os_invalidate_data_cache, dst, count);
    frame.set_outgoing_arg(4, dst);
    frame.set_outgoing_arg(5, count);
    frame.set_outgoing_arg(6, rom_dma_queue);
    call_with(rdram, ctx, os_start_pi_dma, request, 0u, 0u, rom);
    call_with(rdram, ctx, os_receive_message, rom_dma_queue, reply, 1u);
}

// Idle thread: creates the graphics and main game threads, lowers itself and idles.
void func_80002F50(uint8_t* rdram, zirera_context* ctx) {
    uint32_t argument = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    create_thread(rdram, ctx, frame, gfx_thread, 6, 0x800028D0, argument, 0x800BB138, 10);
    create_thread(rdram, ctx, frame, main_game_thread, 7, 0x80047E5C, argument, 0x800BA7D8, 12);
    call_with(rdram, ctx, os_create_pi_manager, 150u, 0x800BC0D8u, 0x800BBDB8u, 200u);
    call_with(rdram, ctx, os_set_thread_priority, 0u, 0u);
    call_with(rdram, ctx, os_start_thread, gfx_thread);
    if (idle_loop == nullptr) std::abort();
    idle_loop(rdram);
}

// Controller thread: reads the controllers once per vertical blank and lends the serial bus to
// the Controller Pak code.
void func_80003020(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    uint32_t node = frame.local(0x20), slot = frame.local(0x38);
    call_with(rdram, ctx, os_create_message_queue, controller_vblank_queue, 0x800BC140u, 8u);
    call_with(rdram, ctx, os_create_message_queue, serial_event_queue, 0x800BC108u, 8u);
    write_u16(rdram, serial_event_message, 5);
    call_with(rdram, ctx, os_set_event_message, 5u, serial_event_queue, serial_event_message);
    call_with(rdram, ctx, os_controller_init, serial_event_queue, pad_present_bits, pad_status);
    map_ports_by_status(rdram, true);
    write_u8(rdram, controller_read_active, 0);
    call_with(rdram, ctx, scheduler_add_client, game_scheduler, node, controller_vblank_queue);
    for (;;) {
        receive(rdram, ctx, controller_vblank_queue, slot, true);
        while (receive(rdram, ctx, controller_vblank_queue, slot, false) != -1) {
        }
        bool bus_wait = read_u8(rdram, pak_busy_flag) != 0;
        if (!bus_wait) {
            write_u8(rdram, controller_read_active, 1);
            receive(rdram, ctx, serial_event_queue, slot, false);
            if (read_u8(rdram, controller_rescan_request) != 0) {
                call_with(rdram, ctx, os_controller_start_query, serial_event_queue);
                do {
                    receive(rdram, ctx, serial_event_queue, slot, true);
                } while (message_type(rdram, slot) != 5);
                call_with(rdram, ctx, os_controller_get_query, pad_status);
                map_ports_by_status(rdram, false);
                write_u8(rdram, controller_rescan_request, 0);
                write_u8(rdram, input_skip_request, 0);
            }
            for (uint32_t p = 0; p < 4; ++p) {
                if (read_u8(rdram, user_table + 76 * p) != 0 || static_cast<int32_t>(p) == read_s8(rdram, pak_error_port)) {
                    write_u8(rdram, pad_port_map + p, static_cast<uint8_t>(p));
                }
            }
            if (call_with(rdram, ctx, os_controller_start_read, serial_event_queue) != 0) {
                write_u8(rdram, controller_read_active, 0);
                continue;
            }
            receive(rdram, ctx, serial_event_queue, slot, true);
            call_with(rdram, ctx, os_controller_get_read_data, pad_readings);
            double step = read_f64(rdram, read_u32(rdram, tv_type) != 0 ? 0x800A9530 : 0x800A9538);
            write_f32(rdram, input_clock, to_single(to_double(read_f32(rdram, input_clock)) + step));
            if (read_u8(rdram, input_skip_request) == 0) call_address(rdram, ctx, update_input_channels);
            write_u8(rdram, controller_read_active, 0);
            if (read_u8(rdram, pak_busy_flag) == 0) continue;
            call_with(rdram, ctx, os_send_message, pak_wait_queue, 0u, 1u);
        }
        // Bus wait: until the Controller Pak code gives the bus back.
        for (;;) {
            receive(rdram, ctx, serial_event_queue, slot, true);
            if (read_u8(rdram, pak_busy_flag) != 0) {
                call_with(rdram, ctx, os_send_message, pak_wait_queue, 0u, 1u);
            } else if (message_type(rdram, slot) == 7) {
                break;
            }
        }
    }
}

// Main: sets the pipelined frame mode and starts the idle thread. The boot code's raw PI reads
// of the device words at 0xFFB000 fill a buffer nobody reads and are left out.
void func_80003480(uint8_t* rdram, zirera_context* ctx) {
    uint32_t argument = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x68);
    call_address(rdram, ctx, os_init);
    write_u32(rdram, pipeline_mode, 1);
    create_thread(rdram, ctx, frame, idle_thread, 1, 0x80002F50, argument, 0x800BB778, 8);
    call_with(rdram, ctx, os_start_thread, idle_thread);
}

// Writes the FPU control word; only its rounding mode reaches the float code.
void func_8008B280(uint8_t*, zirera_context* ctx) { set_fcsr(arg_u32(ctx, 0)); }

} // extern "C"
