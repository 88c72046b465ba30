// The game's start: the entry, the main routine, the idle thread, the controller thread, the
// blocking ROM read, the FPU control-word write, and the frontend hooks they reach.
#include <cstdint>
#include <cstdlib>

#include "brelk/game/boot.hpp"
#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;

namespace {

// Controller thread state.
constexpr uint32_t controller_vblank_queue = 0x800BC128;
constexpr uint32_t serial_event_message = 0x800BC2F0;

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

} // namespace

namespace brelk {
void set_idle_loop(IdleLoop loop) { idle_loop = loop; }
} // namespace brelk

namespace brelk::game::kernel {
void enter_idle_loop(uint8_t* rdram) {
    if (idle_loop == nullptr) std::abort();
    idle_loop(rdram);
    std::abort();
}
} // namespace brelk::game::kernel

extern "C" {
void func_80003480(uint8_t* rdram, zirera_context* ctx);

// Game entry: clears the zero-initialised data, sets the boot stack and runs main.
void func_80001C00(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t a = zero_data_start; a < boot_stack_top; a += 8) {
        write_u32(rdram, a, 0);
        write_u32(rdram, a + 4, 0);
    }
    ctx->r29 = sign_extend(boot_stack_top);
    func_80003480(rdram, ctx);
}

// Reads a block of the ROM into guest memory and waits for it to arrive.
void func_80002854(uint8_t* rdram, zirera_context* ctx) {
    uint32_t rom = arg_u32(ctx, 0), dst = arg_u32(ctx, 1), count = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x48);
    uint32_t request = frame.local(0x28), reply = frame.local(0x44);
    call_with(rdram, ctx, os::invalidate_data_cache, dst, count);
    frame.set_outgoing_arg(4, dst);
    frame.set_outgoing_arg(5, count);
    frame.set_outgoing_arg(6, rom_dma_queue);
    call_with(rdram, ctx, os::start_pi_dma, request, 0u, 0u, rom);
    os::receive(rdram, ctx, rom_dma_queue, reply, os::block);
}

// Idle thread: creates the graphics and main game threads, lowers itself and idles.
void func_80002F50(uint8_t* rdram, zirera_context* ctx) {
    uint32_t argument = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    os::create_thread_in(rdram, ctx, frame, gfx_thread, 6, 0x800028D0, argument, 0x800BB138, 10);
    os::create_thread_in(rdram, ctx, frame, main_game_thread, 7, main_game_thread_entry, argument, 0x800BA7D8, 12);
    call_with(rdram, ctx, os::create_pi_manager, 150u, 0x800BC0D8u, pi_manager_messages, 200u);
    call_with(rdram, ctx, os::set_thread_priority, 0u, 0u);
    call_with(rdram, ctx, os::start_thread, gfx_thread);
    enter_idle_loop(rdram);
}

// Controller thread: reads the controllers once per vertical blank and lends the serial bus to
// the Controller Pak code.
void func_80003020(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    uint32_t node = frame.local(0x20), slot = frame.local(0x38);
    call_with(rdram, ctx, os::create_message_queue, controller_vblank_queue, 0x800BC140u, 8u);
    call_with(rdram, ctx, os::create_message_queue, serial_event_queue, 0x800BC108u, 8u);
    write_u16(rdram, serial_event_message, 5);
    call_with(rdram, ctx, os::set_event_message, 5u, serial_event_queue, serial_event_message);
    call_with(rdram, ctx, os::controller_init, serial_event_queue, pad_present_bits, pad_status);
    map_ports_by_status(rdram, true);
    write_u8(rdram, controller_read_active, 0);
    call_with(rdram, ctx, scheduler_add_client, game_scheduler, node, controller_vblank_queue);
    for (;;) {
        os::receive(rdram, ctx, controller_vblank_queue, slot, os::block);
        while (os::receive(rdram, ctx, controller_vblank_queue, slot, os::no_block) != os::queue_empty) {
        }
        bool bus_wait = read_u8(rdram, pak_busy_flag) != 0;
        if (!bus_wait) {
            write_u8(rdram, controller_read_active, 1);
            os::receive(rdram, ctx, serial_event_queue, slot, os::no_block);
            if (read_u8(rdram, controller_rescan_request) != 0) {
                call_with(rdram, ctx, os::controller_start_query, serial_event_queue);
                do {
                    os::receive(rdram, ctx, serial_event_queue, slot, os::block);
                } while (os::message_type(rdram, slot) != 5);
                call_with(rdram, ctx, os::controller_get_query, pad_status);
                map_ports_by_status(rdram, false);
                write_u8(rdram, controller_rescan_request, 0);
                write_u8(rdram, input_skip_request, 0);
            }
            for (uint32_t p = 0; p < 4; ++p) {
                if (get(rdram, simulation::user_table.at(p), simulation::user_record::state) != 0 ||
                    static_cast<int32_t>(p) == read_s8(rdram, pak_error_port)) {
                    write_u8(rdram, pad_port_map + p, static_cast<uint8_t>(p));
                }
            }
            if (call_with(rdram, ctx, os::controller_start_read, serial_event_queue) != 0) {
                write_u8(rdram, controller_read_active, 0);
                continue;
            }
            os::receive(rdram, ctx, serial_event_queue, slot, os::block);
            call_with(rdram, ctx, os::controller_get_read_data, pad_readings);
            double step = read_f64(rdram, read_u32(rdram, tv_type) != 0 ? 0x800A9530 : 0x800A9538);
            write_f32(rdram, input_clock, to_single(to_double(read_f32(rdram, input_clock)) + step));
            if (read_u8(rdram, input_skip_request) == 0) call_address(rdram, ctx, update_input_channels);
            write_u8(rdram, controller_read_active, 0);
            if (read_u8(rdram, pak_busy_flag) == 0) continue;
            call_with(rdram, ctx, os::send_message, pak_wait_queue, 0u, 1u);
        }
        // Bus wait: until the Controller Pak code gives the bus back.
        for (;;) {
            os::receive(rdram, ctx, serial_event_queue, slot, os::block);
            if (read_u8(rdram, pak_busy_flag) != 0) {
                call_with(rdram, ctx, os::send_message, pak_wait_queue, 0u, 1u);
            } else if (os::message_type(rdram, slot) == 7) {
                break;
            }
        }
    }
}

// Main: reads the sixteen device words at 0xFFB000 raw (into a buffer nothing reads), sets the
// pipelined frame mode and starts the idle thread.
void func_80003480(uint8_t* rdram, zirera_context* ctx) {
    uint32_t argument = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x68);
    call_address(rdram, ctx, os::init);
    for (uint32_t i = 0; i < 16; ++i) {
        set_arg(ctx, 0, 0xFFB000u + 4 * i);
        set_arg(ctx, 1, frame.local(0x20 + 4 * i));
        call_hook(host_hooks().raw_cart_read, rdram, ctx);
    }
    write_u32(rdram, pipeline_mode, 1);
    os::create_thread_in(rdram, ctx, frame, idle_thread, 1, 0x80002F50, argument, 0x800BB778, 8);
    call_with(rdram, ctx, os::start_thread, idle_thread);
}

// Writes the FPU control word; only its rounding mode reaches the float code.
void func_8008B280(uint8_t*, zirera_context* ctx) { set_fcsr(arg_u32(ctx, 0)); }

} // extern "C"
