// Two per-skater controllers the dispatcher runs in place of a behaviour: a set-aside skater
// walks out through its opened gate and back into play, and in match mode 4 a human's skater is
// guided to its placement point facing the puck.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace options = ::brelk::game::front_end;

namespace {

// Game data: how far the gate must be open (double), the lane limit on the small rink and the
// time limit of the mode-4 guidance (floats).
constexpr uint32_t gate_threshold = 0x800ACE20;
constexpr uint32_t small_rink_lane = 0x800ACE28;
constexpr uint32_t guidance_time_limit = 0x800ACE10;

} // namespace

extern "C" {

// Mode-4 guidance of a human's skater (a0 player), or its input reset outside mode 4.
void func_8003212C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    if (get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == simulation::match_flow::mode_direct_steering) {
        const uint32_t t = static_cast<uint32_t>(get(rdram, p, player::team));
        const int8_t s = get(rdram, p, player::slot);
        float r, q;
        if (get(rdram, team_table.at(t), team::goal_flag) != 0) {
            r = to_single(static_cast<double>(s) + 5.0);
            q = 0.5f;
        } else {
            r = to_single(static_cast<double>(s) + 1.0);
            q = read_f32(rdram, guidance_time_limit);
        }
        call_with(rdram, ctx, steer, p, p + player::placement_point, r, puck_position, q, 0);
        return;
    }
    set(rdram, p, player::request_code, int16_t{0});
    set(rdram, p, player::stick_active, int16_t{0});
    set(rdram, p, player::stick_x, 0.0f);
    set(rdram, p, player::stick_y, 0.0f);
    set(rdram, p, player::stick_z, 0.0f);
    set(rdram, p, player::order_time, 0.0f);
    set(rdram, p, player::request_b, int16_t{0});
    set(rdram, p, player::request_a, int16_t{0});
}

// Set-aside skater's return (a0 player): opens the team's gate, waits for it, walks out along
// the lane and returns to play once past the side line.
void func_800322BC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    const int8_t t = get(rdram, p, player::team);
    call_with(rdram, ctx, open_gate, static_cast<int32_t>(t));
    const float g = std::fabs(read_f32(rdram, gate_values.at(static_cast<uint32_t>(t))));
    if (!(to_double(g) > read_f64(rdram, gate_threshold))) return;
    if (get(rdram, p, player::x) > -get(rdram, rink_geometry, rink::half_width)) {
        call_with(rdram, ctx, simulation::match_flow::return_to_play, p, 1);
        return;
    }
    const float lane = get(rdram, options::game_options, options::game_option::rink_size_option) != 0
                           ? 18.0f
                           : read_f32(rdram, small_rink_lane);
    set(rdram, p, player::stick_x, 0.0f);
    set(rdram, p, player::stick_y, 0.0f);
    set(rdram, p, player::stick_z, 0.0f);
    const float z = get(rdram, p, player::z);
    const double inner = to_double(lane) - 2.0;
    if (t != 0 && inner > to_double(z)) {
        set(rdram, p, player::stick_z, 1.0f);
    } else if (t == 0 && to_double(z) > -inner) {
        set(rdram, p, player::stick_z, -1.0f);
    } else {
        set(rdram, p, player::stick_x, 1.0f);
        if (std::fabs(z) > lane) {
            set(rdram, p, player::z, t != 0 ? lane : -lane);
            set(rdram, p, player::velocity_z, 0.0f);
            call_with(rdram, ctx, gfx::matrix_times_vector, p + player::velocity, p + player::local_velocity, p + player::orientation);
        }
    }
    set(rdram, p, player::stick_active, int16_t{1});
}

} // extern "C"
