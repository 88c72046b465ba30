// Utility routines of the mode screens: blinking factors from the tick counter, a random draw,
// ramps and clamps, a placement copy, the screens' extra sprites and start-up, and the turntable
// that turns a menu model toward a target angle.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;

namespace {

// Game data: the extra sprites' image names, the screens' sprite chain (ten entries) and the
// turntable's snap distance (double).
constexpr uint32_t extra_sprite_left_name = 0x800AE310;
constexpr uint32_t extra_sprite_right_name = 0x800AE31C;
constexpr uint32_t screen_sprite_chain = 0x800A5610;
constexpr uint32_t screen_sprite_count = 10;
constexpr uint32_t turntable_snap_distance = 0x800AE328;

// The panel offsets a screen starts with, in the order they are set.
constexpr uint32_t screen_panel_offsets[4] = {0x800C9F78, 0x800C9F84, 0x800C9F80, 0x800C9F7C};

// The tick-word bits that blank each flash factor.
constexpr uint32_t flash_masks[4] = {0x300, 0x800, 0x700, 0x180};

// Calls a rotation routine named by a turntable (f12 = angle, a1 = matrix); an address with no
// function ends the program through the runtime's lookup.
void rotate(uint8_t* rdram, zirera_context* ctx, uint32_t table, float angle, uint32_t matrix) {
    set_f12(ctx, angle);
    set_arg(ctx, 1, matrix);
    call_address(rdram, ctx, get(rdram, table, turntable::rotate));
}

} // namespace

extern "C" {

// Flash factors: 1.0 or 0.0 by bit groups of the tick word.
void func_800421C0(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t ticks = get(rdram, simulation::match_flow::clock_ticks);
        write_f32(rdram, screen_flash_factors.at(i), (ticks & flash_masks[i]) == 0 ? 1.0f : 0.0f);
    }
}

// One random draw from 0 up to the limit in f12.
void func_8004227C(uint8_t* rdram, zirera_context* ctx) {
    call_address(rdram, ctx, simulation::graphics::random_float);
}

// Ramp: where x lies between lo and hi, as 0.0 .. 1.0.
void func_800422A4(uint8_t* rdram, zirera_context* ctx) {
    const float x = f12(ctx);
    const float lo = f14(ctx);
    const float hi = bits_to_float(arg_u32(ctx, 2));
    if (x < lo) {
        set_float_result(ctx, 0.0f);
    } else if (hi < x) {
        set_float_result(ctx, 1.0f);
    } else {
        set_float_result(ctx, (x - lo) / (hi - lo));
    }
}

// Clamp to 0.0 .. 1.0.
void func_800422F4(uint8_t* rdram, zirera_context* ctx) {
    const float x = f12(ctx);
    if (to_double(x) <= 0.0) {
        set_float_result(ctx, 0.0f);
    } else if (to_double(x) < 1.0) {
        set_float_result(ctx, x);
    } else {
        set_float_result(ctx, 1.0f);
    }
}

// Clears a word when the flag is set.
void func_80042350(uint8_t* rdram, zirera_context* ctx) {
    if (arg_u32(ctx, 1) != 0) write_u32(rdram, arg_u32(ctx, 0), 0);
}

// Copies an object's orientation and position into a placement record naming it.
void func_8004236C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t record = arg_u32(ctx, 0);
    const uint32_t source = arg_u32(ctx, 1);
    set(rdram, record, placement::source, source);
    call_with(rdram, ctx, simulation::graphics::copy_matrix, source + placement::orientation, record + placement::orientation);
    copy_words(rdram, record + placement::position, source + placement::position, 3);
}

// Creates the two extra sprites of the team selection, at x 0 and 256.
void func_800423D0(uint8_t* rdram, zirera_context* ctx) {
    write_u32(rdram, screen_extra_sprites.at(0), call_with(rdram, ctx, simulation::graphics::create_sprite, extra_sprite_left_name, 0, 0));
    write_u32(rdram, screen_extra_sprites.at(1),
              call_with(rdram, ctx, simulation::graphics::create_sprite, extra_sprite_right_name, 0x100, 0));
}

// Starts a turntable at an angle: angle and target set, the matrix rebuilt from the identity.
void func_8004241C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t table = arg_u32(ctx, 0);
    const uint32_t matrix = arg_u32(ctx, 1);
    const float angle = bits_to_float(arg_u32(ctx, 2));
    set(rdram, table, turntable::angle, angle);
    set(rdram, table, turntable::target, angle);
    call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, matrix);
    set_arg(ctx, 2, table);
    rotate(rdram, ctx, table, angle, matrix);
}

// Turns a turntable one frame toward its target, rebuilds its matrix and snaps it once there.
void func_8004247C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t table = arg_u32(ctx, 0);
    const uint32_t matrix = arg_u32(ctx, 1);
    set_f12(ctx, get(rdram, table, turntable::target));
    set_f14(ctx, get(rdram, table, turntable::angle));
    call_address(rdram, ctx, simulation::graphics::angle_difference);
    const float d = float_result(ctx);
    const float step = get(rdram, kernel::frame_time) * get(rdram, table, turntable::rate);
    const float angle = get(rdram, table, turntable::angle);
    if (d > step) {
        set(rdram, table, turntable::angle, step + angle);
    } else if (-step > d) {
        set(rdram, table, turntable::angle, angle - step);
    } else if (to_double(d) != 0.0) {
        set(rdram, table, turntable::angle, get(rdram, table, turntable::target));
    }
    call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, matrix);
    rotate(rdram, ctx, table, get(rdram, table, turntable::angle), matrix);

    const float a = get(rdram, table, turntable::angle);
    const float t = get(rdram, table, turntable::target);
    const double k = read_f64(rdram, turntable_snap_distance);
    bool snap = to_double(a) - k <= to_double(t) && to_double(t) <= to_double(a) + k;
    if (!snap) snap = trunc_w(a * 90.0f) == trunc_w(t * 90.0f);
    if (snap) {
        set_f12(ctx, t);
        call_address(rdram, ctx, simulation::graphics::wrap_turn);
        const float v = float_result(ctx);
        set(rdram, table, turntable::target, v);
        set(rdram, table, turntable::angle, v);
    }
}

// Starts a mode screen: panel offsets off screen, the mode, and the screen's sprite chain.
void func_80042624(uint8_t* rdram, zirera_context* ctx) {
    const int32_t mode = arg_s32(ctx, 0);
    for (uint32_t offset : screen_panel_offsets) write_f32(rdram, offset, -512.0f);
    set(rdram, screen_mode, mode);
    call_with(rdram, ctx, simulation::graphics::create_sprite_chain, 0, 0, screen_sprite_chain, screen_sprite_count);
}

} // extern "C"
