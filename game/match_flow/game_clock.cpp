// The game clock: its reset, the step of every displayed frame, the catch-up when a frame loop
// starts and the limit check that resets it before it grows too large.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;

namespace {

// Game constants (ROM doubles).
constexpr uint32_t catch_up_frame_60 = 0x800B6790;
constexpr uint32_t catch_up_frame_50 = 0x800B6798;
constexpr uint32_t reset_frame_60 = 0x800B67A0;
constexpr uint32_t reset_frame_50 = 0x800B67A8;
constexpr uint32_t reset_tick_scale = 0x800B67B0;
constexpr uint32_t step_tick_scale = 0x800B67B8;
constexpr uint32_t clock_limit = 0x800B67C0;

// Rebases the sound time marks on the new clock (audio subsystem).
constexpr uint32_t rebase_sound_marks = 0x80013FC8;  // func_80013FC8 ()

// The clock in ticks: truncated toward zero; a negative result, and any product from 2^31 up
// (which the guest's word conversion turns negative), is 0xFFFFFFFF.
uint32_t ticks_of(double product) {
    if (product >= 2147483648.0) return 0xFFFFFFFFu;
    int32_t w = trunc_w(product);
    return w < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
}

} // namespace

extern "C" {

// Catches the clock up by the VIs since the last frame when a frame loop starts.
void func_80085450(uint8_t* rdram, zirera_context*) {
    bool sixty = get(rdram, kernel::tv_type) != 0;
    double r = sixty ? 60.0 : 50.0;
    double vis = cvt_d_uw(get(rdram, kernel::frame_vi_count));
    set(rdram, game_clock, to_single(vis / r + static_cast<double>(get(rdram, game_clock))));
    write_u32(rdram, kernel::last_frame_vblank.address, read_u32(rdram, kernel::game_scheduler + kernel::scheduler::vblank_count));
    set(rdram, kernel::frame_time, to_single(read_f64(rdram, sixty ? catch_up_frame_60 : catch_up_frame_50)));
}

// Resets the clock to one nominal frame.
void func_80085554(uint8_t* rdram, zirera_context*) {
    double d = read_f64(rdram, get(rdram, kernel::tv_type) != 0 ? reset_frame_60 : reset_frame_50);
    float clock = to_single(d);
    set(rdram, kernel::frame_time, clock);
    set(rdram, game_clock, clock);
    set(rdram, clock_ticks, ticks_of(static_cast<double>(get(rdram, game_clock)) * read_f64(rdram, reset_tick_scale)));
    set(rdram, anim_clock, get(rdram, game_clock));
}

// Advances the clock by the length of the frame.
void func_8008565C(uint8_t* rdram, zirera_context*) {
    set(rdram, game_clock, get(rdram, game_clock) + get(rdram, kernel::frame_time));
    set(rdram, clock_ticks, ticks_of(static_cast<double>(get(rdram, game_clock)) * read_f64(rdram, step_tick_scale)));
    set(rdram, anim_clock, get(rdram, game_clock));
}

// Resets the clock, the sound marks and the input history once the clock passes its limit.
void func_80085738(uint8_t* rdram, zirera_context* ctx) {
    if (!(static_cast<double>(get(rdram, game_clock)) > read_f64(rdram, clock_limit))) return;
    call_with(rdram, ctx, reset_clock);
    call_with(rdram, ctx, rebase_sound_marks);
    call_with(rdram, ctx, kernel::flush_all_input);
}

} // extern "C"
