// What the puck holder's decisions build on: starting and holding a shot through request A, the
// pressure test, the shooting-lane and pass-lane tests and the choice of a pass receiver.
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
namespace options = ::brelk::game::front_end;

namespace {

// Game data: the initial clearance of a lane, the net margin of the lane test and the initial
// best receiver score (floats); the goalie's reach, squared (double).
constexpr uint32_t initial_clearance = 0x800ACDF0;
constexpr uint32_t net_margin = 0x800ACDF4;
constexpr uint32_t initial_receiver_score = 0x800ACDF8;
constexpr uint32_t goalie_reach_squared = 0x800ACE00;

constexpr int16_t request_power_shot = 264;

bool same_point(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The attacked net's point of a player.
uint32_t attacked_net(const uint8_t* rdram, uint32_t p) {
    return get(rdram, team_table.at(static_cast<uint32_t>(get(rdram, p, player::opposing_team))), team::net);
}

} // namespace

extern "C" {

// Starts a shot (a0 player): request A with a zero hold time, and the power request under the
// arcade style once its window is open.
void func_8003057C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    if (get(rdram, options::game_options, options::game_option::play_style_option) != 0 &&
        get(rdram, team_table.at(static_cast<uint32_t>(get(rdram, p, player::team))), team::human_team) <= 0 &&
        get(rdram, p, player::timed_effects) != 0) {
        set(rdram, p, player::request_code, request_power_shot);
        set(rdram, p, player::request_a, int16_t{1});
        set(rdram, p, player::hold_time, 0.0f);
        set(rdram, p, player::timed_start, simulation::match_flow::now(rdram));
        const uint32_t tuning = get(rdram, tuning_record);
        const float v = call_for_float(rdram, ctx, tuning_value, p, tuning + tuning::power_shot_time, tuning + tuning::power_shot_time);
        set(rdram, p, player::timed_end, simulation::match_flow::now(rdram) + v);
        return;
    }
    set(rdram, p, player::request_a, int16_t{1});
    set(rdram, p, player::hold_time, 0.0f);
}

// Pressure test (a0 player, a1 stick flag, a2 behind bits, a3 ahead bits, sp+0x10 lateral
// bits) -> 1 when an opponent's point lies in the window round the player.
void func_8003065C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t use_stick = arg_u32(ctx, 1);
    const uint32_t behind = arg_u32(ctx, 2);
    const uint32_t ahead = arg_u32(ctx, 3);
    const float lateral = bits_to_float(stack_arg(rdram, ctx, 4));
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t point = frame.local(0x18);
    const uint32_t opposing = static_cast<uint32_t>(get(rdram, p, player::opposing_team));
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t x = player_at(opposing, k);
        const uint8_t control = get(rdram, x, player::control);
        if (control != control_human && control != control_computer) continue;
        if (use_stick != 0) {
            call_with(rdram, ctx, node_world_position, x, point);
        } else {
            copy_words(rdram, point, x + player::body_position, 3);
        }
        if (std::fabs(read_f32(rdram, point) - get(rdram, p, player::x)) > lateral) continue;
        if (call_with(rdram, ctx, depth_window, point, p, ahead, behind) != 0) {
            set_result(ctx, 1u);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Pass-lane test (a0 passer, a1 receiver, a2 and a3 their predicted points, sp+0x10 look-ahead
// bits, +0x14 lane width bits, +0x18 clearance out) -> 1 when the lane is clear.
void func_80030820(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t q = arg_u32(ctx, 1);
    const uint32_t pp = arg_u32(ctx, 2);
    const uint32_t qp = arg_u32(ctx, 3);
    const float t = bits_to_float(stack_arg(rdram, ctx, 4));
    const float width = bits_to_float(stack_arg(rdram, ctx, 5));
    const uint32_t clearance = stack_arg(rdram, ctx, 6);
    GuestFrame frame(rdram, ctx, 0x50);
    const uint32_t ahead = frame.local(0x18);
    const uint32_t nearest = frame.local(0x24);
    const uint32_t u = frame.local(0x30);
    const uint32_t v = frame.local(0x3C);

    write_f32(rdram, clearance, read_f32(rdram, initial_clearance));
    for (uint32_t team = 0; team < 2; ++team) {
        for (uint32_t k = 0; k < slots_per_team; ++k) {
            const uint32_t x = player_at(team, k);
            if (x == p || x == q) continue;
            call_with(rdram, ctx, predict_position, x + player::body, t, ahead);
            const Vec3 a = read_vec3(rdram, ahead);
            const Vec3 from = read_vec3(rdram, pp);
            const float ex = a.x - from.x;
            const float ez = a.z - from.z;
            if (!(ex * ex + ez * ez > 100.0f)) continue;
            const float r = call_for_float(rdram, ctx, nearest_on_segment, ahead, pp, qp, nearest);
            if (read_f32(rdram, clearance) > r) write_f32(rdram, clearance, r);
            const Vec3 n = read_vec3(rdram, nearest);
            if (same_point(n, read_vec3(rdram, pp)) || same_point(n, read_vec3(rdram, qp))) continue;
            if (width >= r) {
                set_result(ctx, 0u);
                return;
            }
        }
    }
    for (uint32_t i = 0; i < net_obstacles.count; ++i) {
        const uint32_t e = read_u32(rdram, net_obstacles.at(i));
        const Vec3 ep = read_vec3(rdram, e + net::front_point);
        const Vec3 a = read_vec3(rdram, pp);
        const Vec3 b = read_vec3(rdram, qp);
        write_vec3(rdram, ahead, {a.x - ep.x, 0.0f, a.z - ep.z});
        call_with(rdram, ctx, gfx::matrix_times_vector, ahead, u, e + net::orientation);
        write_vec3(rdram, ahead, {b.x - ep.x, 0.0f, b.z - ep.z});
        call_with(rdram, ctx, gfx::matrix_times_vector, ahead, v, e + net::orientation);
        if (call_with(rdram, ctx, segment_through_box, get(rdram, e, net::box), u, v, read_f32(rdram, net_margin)) != 0) {
            set_result(ctx, 0u);
            return;
        }
    }
    set_result(ctx, 1u);
}

// Pass receiver (a0 passer, a1 look-ahead bits, a2 and a3 the window of forward distances, sp+0x10
// lane width bits) -> the teammate whose clear lane has the largest clearance, or 0.
void func_80030B7C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const float t = bits_to_float(arg_u32(ctx, 1));
    const float lo = bits_to_float(arg_u32(ctx, 2));
    const float hi = bits_to_float(arg_u32(ctx, 3));
    const float width = bits_to_float(stack_arg(rdram, ctx, 4));
    GuestFrame frame(rdram, ctx, 0x48);
    const uint32_t pp = frame.local(0x20);
    const uint32_t qp = frame.local(0x2C);
    const uint32_t score = frame.local(0x38);

    call_with(rdram, ctx, predict_position, p + player::body, t, pp);
    float best = read_f32(rdram, initial_receiver_score);
    uint32_t chosen = 0;
    const uint32_t team = static_cast<uint32_t>(get(rdram, p, player::team));
    const float s = get(rdram, get(rdram, team_table.at(team), team::net), net::front_z) > 0.0f ? -1.0f : 1.0f;
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t q = player_at(team, k);
        const uint8_t control = get(rdram, q, player::control);
        if (q == p || control == control_none || control == control_boxed) continue;
        if (call_with(rdram, ctx, free_to_act, q) == 0) continue;
        if (is_down_state(get(rdram, q, player::action_state)) || get(rdram, q, player::reverse_window) != 0) continue;
        call_with(rdram, ctx, predict_position, q + player::body, t, qp);
        const float dz = (read_f32(rdram, qp + 8) - read_f32(rdram, pp + 8)) * s;
        if (!(lo <= dz && dz <= hi)) continue;
        if (call_with(rdram, ctx, pass_lane_clear, p, q, pp, qp, t, width, score) == 1 && read_f32(rdram, score) > best) {
            best = read_f32(rdram, score);
            chosen = q;
        }
    }
    set_result(ctx, chosen);
}

// Shooting-lane test (a0 player) -> 1 when no skater stands within 3 of the line to the
// attacked net.
void func_80030E48(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t nearest = frame.local(0x18);
    const uint32_t net_point = attacked_net(rdram, p) + net::front_point;
    for (uint32_t team = 0; team < 2; ++team) {
        for (uint32_t k = 0; k < skater_slots; ++k) {
            const uint32_t x = player_at(team, k);
            const uint8_t control = get(rdram, x, player::control);
            if (x == p || control == control_none || control == control_boxed) continue;
            const float r = call_for_float(rdram, ctx, nearest_on_segment, x + player::body_position, p + player::body_position,
                                           net_point, nearest);
            if (same_point(read_vec3(rdram, nearest), read_vec3(rdram, x + player::body_position))) continue;
            if (to_double(r) < 3.0) {
                set_result(ctx, 0u);
                return;
            }
        }
    }
    set_result(ctx, 1u);
}

// Holds a started shot (a0 player): adds the frame to the hold time and releases request A when
// the shot kind's time is up, the puck is near the goal line, the holder is pressed or the
// attacked goalie would reach the puck.
void func_80031000(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    if (get(rdram, p, player::one_timer) != 0) return;
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t ahead = frame.local(0x18);
    const float hold = get(rdram, p, player::hold_time) + (get(rdram, kernel::input_clock) - get(rdram, p, player::input_time));
    set(rdram, p, player::hold_time, hold);
    auto release = [&] { set(rdram, p, player::request_a, int16_t{0}); };
    if (hold >= call_for_float(rdram, ctx, kind_duration, static_cast<int32_t>(get(rdram, p, player::shot_kind)))) return release();
    const float pz = read_f32(rdram, puck_position + 8);
    if (to_double(std::fabs(pz)) > to_double(get(rdram, rink_geometry, rink::goal_line)) - 15.0) return release();
    if (call_with(rdram, ctx, pressure_test, p, 0, 8.0f, 12.0f, 8.0f) != 0) return release();
    call_with(rdram, ctx, predict_position, puck_body, 0.1f, ahead);
    const uint32_t g = player_at(static_cast<uint32_t>(get(rdram, p, player::opposing_team)), 5);
    const float dx = get(rdram, g, player::x) - read_f32(rdram, ahead);
    const float dz = get(rdram, g, player::z) - read_f32(rdram, ahead + 8);
    const float s = dx * dx + dz * dz;
    if (read_f64(rdram, goalie_reach_squared) > to_double(s)) release();
}

} // extern "C"
