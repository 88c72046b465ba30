// The computer skater's behaviour runner (the routine of its behaviour index, then the damping
// of its stick change and the stick-active hysteresis), the hand-back of a player to computer
// control, the two request relays from a human teammate, and the interception re-plan.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data (doubles): the damping factor of a stick change, the squared stick length below
// which an active stick is released, and the delay of an interception order.
constexpr uint32_t damping_factor = 0x800ACE30;
constexpr uint32_t stop_threshold = 0x800ACE38;
constexpr uint32_t order_delay = 0x800ACE18;

constexpr int16_t behaviour_default = 0;
constexpr int16_t behaviour_faceoff_wait = 1;
constexpr int16_t behaviour_shot_relay = 4;
constexpr int16_t behaviour_fight = 8;
constexpr int32_t state_faceoff_wait = 5;

} // namespace

extern "C" {

// Relays a teammate's pass request to a computer holder (a0 requester, a1 holder).
void func_800307F4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t h = arg_u32(ctx, 1);
    if (get(rdram, h, player::request_b) != 0) return;
    set(rdram, h, player::request_b, int16_t{1});
    set(rdram, h, player::pass_receiver, get(rdram, r, player::slot));
    set(rdram, r, player::relay_word, int16_t{0});
}

// Re-plans a computer skater's interception (a0 player): goal point A where the puck will be.
void func_8003226C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, time_to_puck, p, p + player::goal_a);
    set(rdram, p, player::order_time, to_single(to_double(simulation::match_flow::now(rdram)) + read_f64(rdram, order_delay)));
}

// Relays a teammate's shot request to a computer holder (a0 requester, a1 holder).
void func_80032238(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t h = arg_u32(ctx, 1);
    if (get(rdram, h, player::request_a) != 0) return;
    set(rdram, h, player::request_a, int16_t{1});
    set(rdram, h, player::behaviour, behaviour_shot_relay);
    set(rdram, h, player::hold_time, 0.0f);
    set(rdram, h, player::pass_receiver, get(rdram, r, player::slot));
}

// Hands a player (back) to computer control (a0 team, a1 player or 0 for the team's first
// unassigned one) -> the player.
void func_80032448(uint8_t* rdram, zirera_context* ctx) {
    const int16_t t = static_cast<int16_t>(arg_u32(ctx, 0));
    uint32_t p = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x18);
    if (p == 0) p = call_with(rdram, ctx, choose_user_player, 0u, static_cast<int32_t>(t));
    set(rdram, p, player::control, control_computer);
    set(rdram, p, player::user, int8_t{-1});
    set(rdram, p, player::pad, 0u);
    set(rdram, p, player::user_marker, 0u);
    set(rdram, p, player::behaviour, behaviour_default);
    set(rdram, p, player::arrived, int16_t{1});
    set(rdram, p, player::half_1ee, int16_t{-1});
    set(rdram, p, player::threat_player, 0u);
    set(rdram, p, player::word_214, 0u);
    set(rdram, p, player::order_time, 0.0f);
    set(rdram, p, player::release_stamp_a, simulation::match_flow::now(rdram));
    for (const Field<float> f : {player::threat_side_time, player::goal_a_z, player::goal_a_y, player::goal_a_x,
                                 player::goal_b_z, player::goal_b_y, player::goal_b_x, player::goal_velocity_z,
                                 player::goal_velocity_y, player::goal_velocity_x}) {
        set(rdram, p, f, 0.0f);
    }
    set(rdram, p, player::release_stamp_b, simulation::match_flow::now(rdram));
    set_result(ctx, p);
}

// Runs a computer skater's behaviour (a0 player): the routine of its index, then the damping of
// the stick change, the stick-active flag and the input time.
void func_80032504(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t change = frame.local(0x18);

    const float x0 = get(rdram, p, player::stick_x);
    const float y0 = get(rdram, p, player::stick_y);
    const float z0 = get(rdram, p, player::stick_z);
    const int16_t was_active = get(rdram, p, player::stick_active);
    set(rdram, p, player::request_code, int16_t{0});
    if (get(rdram, p, player::has_puck) == 0) {
        set(rdram, p, player::request_a, int16_t{0});
        set(rdram, p, player::request_b, int16_t{0});
    }
    const int32_t g = simulation::match_flow::game_state(rdram);
    if (g == state_faceoff_wait) {
        set(rdram, p, player::behaviour, behaviour_faceoff_wait);
    } else if (g == simulation::match_flow::state_fight) {
        if (get(rdram, p, player::behaviour) != behaviour_fight) {
            set(rdram, p, player::behaviour_start, int16_t{1});
            set(rdram, p, player::behaviour, behaviour_fight);
        }
    } else if (g == simulation::match_flow::state_after_fight) {
        set(rdram, p, player::behaviour, behaviour_default);
    }
    const int16_t i = get(rdram, p, player::behaviour);
    if (static_cast<uint32_t>(static_cast<int32_t>(i)) < behaviour_table.count) {
        const uint32_t routine = read_u32(rdram, behaviour_table.at(static_cast<uint32_t>(i)));
        if (get(rdram, p, player::behaviour_start) != 0) {
            call_with(rdram, ctx, routine, p, 1);
            set(rdram, p, player::behaviour_start, int16_t{0});
        } else {
            call_with(rdram, ctx, routine, p, 0);
        }
    }

    // Damping: only a share of the routine's horizontal change is kept.
    write_vec3(rdram, change, {get(rdram, p, player::stick_x) - x0, 0.0f, get(rdram, p, player::stick_z) - z0});
    const float length = call_for_float(rdram, ctx, gfx::flatten_normalise, change);
    const Vec3 n = read_vec3(rdram, change);
    set(rdram, p, player::stick_x, x0);
    set(rdram, p, player::stick_y, y0);
    set(rdram, p, player::stick_z, z0);
    const double k = to_double(length) * read_f64(rdram, damping_factor);
    const float x = to_single(to_double(x0) + k * to_double(n.x));
    const float z = to_single(to_double(z0) + k * to_double(n.z));
    set(rdram, p, player::stick_x, x);
    set(rdram, p, player::stick_y, to_single(to_double(y0) + k * 0.0));
    set(rdram, p, player::stick_z, z);

    const double s = to_double(x * x + z * z);
    if (was_active != 0) {
        if (s < read_f64(rdram, stop_threshold)) {
            set(rdram, p, player::stick_active, int16_t{0});
            set(rdram, p, player::stick_x, 0.0f);
            set(rdram, p, player::stick_y, 0.0f);
            set(rdram, p, player::stick_z, 0.0f);
        } else {
            set(rdram, p, player::stick_active, int16_t{1});
        }
    } else {
        set(rdram, p, player::stick_active, static_cast<int16_t>(s > 0.75 ? 1 : 0));
    }
    set(rdram, p, player::input_time, get(rdram, kernel::input_clock));
}

} // extern "C"
