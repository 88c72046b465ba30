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
constexpr uint32_t os_set_thread_priority = 0x8008B950;
constexpr uint32_t os_receive_message = 0x8008BE90;
constexpr uint32_t os_invalidate_data_cache = 0x8008C5F0;
constexpr uint32_t os_start_pi_dma = 0x8008C6A0;

constexpr uint32_t idle_thread = 0x800B8D28;
constexpr uint32_t gfx_thread = 0x800B89C8;
constexpr uint32_t main_game_thread = 0x800B8818;
constexpr uint32_t pipeline_mode = 0x800B855C;
constexpr uint32_t rom_dma_queue = 0x800BC160;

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
