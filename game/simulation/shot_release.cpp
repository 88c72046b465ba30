// Shot release and aim: the target and speed of a clearing shot or of a shot on goal (strength,
// aim choice and the goalie's judgement, slowed when short, lifted to reach its height), and
// the release that frees the puck and launches it at the target.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data (doubles but the last): the clearing-shot speed terms, the short-shot slow-down
// factor, the elevation factor and the range of the reseed draw (float).
constexpr uint32_t clear_hold_factor_a = 0x800B4EB0;
constexpr uint32_t clear_hold_factor_b = 0x800B4EB8;
constexpr uint32_t clear_distance_factor = 0x800B4EC0;
constexpr uint32_t clear_base_speed = 0x800B4EC8;
constexpr uint32_t short_shot_factor = 0x800B4ED8;
constexpr uint32_t elevation_factor = 0x800B4EE0;
constexpr uint32_t reseed_range = 0x800B4ED0;

constexpr uint32_t cell_clearing = 0x100;
constexpr uint32_t cell_special_aim = 0x8000;
constexpr uint32_t aim_tuning_table = 0x3CC;

float horizontal_distance(uint8_t* rdram, zirera_context* ctx, Vec3 t, uint32_t p) {
    const float dx = t.x - get(rdram, p, player::x);
    const float dz = t.z - get(rdram, p, player::z);
    return float_call(rdram, ctx, kernel::square_root, dx * dx + dz * dz);
}

} // namespace

extern "C" {

// Target and speed of a shot (a0 the shooter, a1 the target out, a2 the kind, a3 the speed
// out) -> 1 for a shot on goal, 0 for a clearing shot.
void func_8005DFEC(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t target = arg_u32(ctx, 1);
    const int16_t kind = static_cast<int16_t>(arg_u32(ctx, 2));
    const uint32_t speed_out = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t q = frame.local(0x18);
    const uint32_t bonus_out = frame.local(0x28);

    frame.set_outgoing_arg(3, float_to_bits(get(rdram, p, player::windup_turn)));
    frame.set_outgoing_arg(4, float_to_bits(get(rdram, p, player::hold_time)));
    Regs{ctx}.s6() = p;
    set_arg(ctx, 0, static_cast<uint32_t>(static_cast<int32_t>(kind)));
    set_arg(ctx, 1, q);
    call_address(rdram, ctx, shot_strength);
    write_f32(rdram, speed_out, read_f32(rdram, q + 12));
    const float strength = (read_f32(rdram, q) + read_f32(rdram, q + 4)) + read_f32(rdram, q + 8);

    const int8_t team_index = get(rdram, p, player::team);
    const float z = team_index == 0 ? get(rdram, p, player::z) : -get(rdram, p, player::z);
    const uint32_t cell = get(rdram, p, player::cell);
    const uint32_t cell_bits = get(rdram, cell, rink_cell::flags);

    if ((cell_bits & cell_clearing) != 0 || z < -10.0f) {
        // Clearing shot: lifted toward the shooter's side at a random distance from the middle.
        call_with(rdram, ctx, cell_aim_point, cell, target, team_index == 0 ? 1 : 0, 0);
        const float left = get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::time_left);
        const uint32_t n = call_with(rdram, ctx, kernel::random_number);
        const float u = cvt_s_w(static_cast<int32_t>(n)) * 3.0517578125e-05f;
        float x = left > 5.0f ? (get(rdram, rink_geometry, rink::half_width) - 5.0f) * u + 5.0f : 6.0f * u + 5.0f;
        if (get(rdram, p, player::x) < 0.0f) x = -x;
        write_f32(rdram, target, x);
        const float h = horizontal_distance(rdram, ctx, read_vec3(rdram, target), p);
        write_f32(rdram, target + 4, to_single(to_double(h / 20.0f) + 12.0));
        const double hold = std::min(to_double(get(rdram, p, player::hold_time)), 3.0);
        write_f32(rdram, speed_out,
                  to_single((read_f64(rdram, clear_base_speed) + to_double(h / 100.0f) * read_f64(rdram, clear_distance_factor)) +
                            hold * read_f64(rdram, clear_hold_factor_a) * read_f64(rdram, clear_hold_factor_b)));
        set_result(ctx, 0u);
        return;
    }

    const float rating = get(rdram, get(rdram, p, player::profile), profile::shot_rating);
    const float base = !(rating >= 0.0f) ? 30.0f : to_single(to_double(rating) + 20.0);
    // The generator is reseeded from the clock so that later draws depend on the moment.
    const float x = float_call(rdram, ctx, gfx::random_float, read_f32(rdram, reseed_range));
    const uint32_t m = trunc_unsigned(x);
    call_with(rdram, ctx, gfx::seed_random, m * get(rdram, simulation::match_flow::clock_ticks));
    const float sum = base + strength;

    int32_t code;
    float bonus;
    if ((get(rdram, puck, puck_record::flags) & puck_scoring_shot) != 0 && (cell_bits & cell_special_aim) != 0 &&
        kind == 51 && get(rdram, ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::play_style_option) != 0) {
        code = -1;
        bonus = 0.0f;
    } else {
        Regs regs{ctx};
        regs.s0() = p;
        regs.s6() = bonus_out;
        call_address(rdram, ctx, shot_aim_code);
        code = result_s32(ctx);
        bonus = read_f32(rdram, bonus_out);
    }
    const float v = call_for_float(rdram, ctx, tuning_value, p, get(rdram, tuning_record) + aim_tuning_table, 0);
    call_with(rdram, ctx, judge_shot, p, sum + bonus * v, code, target);

    const float h = horizontal_distance(rdram, ctx, read_vec3(rdram, target), p);
    const float range = get(rdram, rink_geometry, rink::reach_distance);
    if (h < range) {
        const float s = read_f32(rdram, speed_out);
        write_f32(rdram, speed_out,
                  to_single(to_double(s) - (1.0 / to_double(range)) *
                                               (to_double(range - h) * (to_double(s) * read_f64(rdram, short_shot_factor)))));
    }
    const float s = read_f32(rdram, speed_out);
    float lift = to_single(to_double(read_f32(rdram, target + 4)) * read_f64(rdram, elevation_factor) / to_double(s * s));
    // A target below the ice, or no height at no speed, would give no elevation at all: such a
    // shot is flat rather than a NaN that would carry into the puck's position.
    if (!(lift >= 0.0f)) lift = 0.0f;
    const float e = float_call(rdram, ctx, kernel::square_root, lift);
    const float angle = float_call(rdram, ctx, gfx::arc_sine, e);
    write_f32(rdram, target + 4, h * float_call(rdram, ctx, gfx::tangent, angle));
    set_result(ctx, 1u);
}

// Releases the holder's shot of a kind (a0) -> 1 on goal: the puck is freed and launched at the
// target, and marked as a shot.
void func_8005E62C(uint8_t* rdram, zirera_context* ctx) {
    const int16_t kind = static_cast<int16_t>(arg_u32(ctx, 0));
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t target = frame.local(0x18);
    const uint32_t speed = frame.local(0x24);
    const uint32_t direction = frame.local(0x28);

    set(rdram, kernel::arena_sound_state, 2);
    const uint32_t h = get(rdram, puck, puck_record::holder);
    set(rdram, h, player::clear_shot, uint8_t{0});
    call_with(rdram, ctx, clear_crossing_record);
    const uint32_t on_goal = call_with(rdram, ctx, shot_target, h, target, static_cast<int32_t>(kind), speed);
    call_with(rdram, ctx, give_puck, 0);
    const Vec3 t = read_vec3(rdram, target);
    const Vec3 at = read_vec3(rdram, puck_position);
    write_vec3(rdram, direction, {t.x - at.x, t.y - at.y, t.z - at.z});
    call_with(rdram, ctx, gfx::normalise, direction);
    call_with(rdram, ctx, launch_puck, h, direction, read_f32(rdram, speed));
    set(rdram, h, player::request_a, int16_t{0});
    if (kind != 53 && (is_windup_state(kind))) write_vec3(rdram, puck + puck_record::spin, {0.0f, 0.0f, 0.0f});
    set(rdram, puck, puck_record::flags, get(rdram, puck, puck_record::flags) | puck_shot);
    set_result(ctx, on_goal);
}

} // extern "C"
