// Fall recovery and request codes: a fallen skater gets up once slow enough, a diver is held in
// its dive, and any other skater acts on the request code its controller or behaviour wrote
// (states 48, 49 and 122, the one-timer arming, the timed effects and the dives).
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

// Game data: the get-up speed limits, the turn limits toward the holder in state 126, the
// widest angle of dive 125 (double), the least dive speed (double) and a slow diver's speed.
constexpr uint32_t holder_turn_lower = 0x800AE75C;
constexpr uint32_t holder_turn_upper = 0x800AE760;
constexpr uint32_t dive_side_angle = 0x800AE6F8;
constexpr uint32_t dive_speed = 0x800AE700;
constexpr uint32_t dive_recorded_speed = 0x800AE708;

struct GetUp {
    int16_t fall;
    uint32_t limit;       // the speed limit's address
    bool quick_request;   // request 260 lets the skater up below 22.0
    int16_t get_up;
};
constexpr GetUp get_ups[] = {
    {40, 0x800AE738, true, 36},  {41, 0x800AE750, true, 37},  {42, 0x800AE740, true, 38},
    {43, 0x800AE748, true, 39},  {44, 0x800AE73C, false, 36}, {45, 0x800AE754, false, 36},
    {46, 0x800AE744, false, 37}, {47, 0x800AE74C, false, 36}, {50, 0x800AE750, true, 37},
    {123, 0x800AE758, true, 35},
};

constexpr int16_t code_state_49 = 256;
constexpr int16_t code_state_48 = 257;
constexpr int16_t code_state_122 = 258;
constexpr int16_t code_one_timer = 259;
constexpr int16_t code_timed_effect_1 = 260;
constexpr int16_t code_dive = 261;
constexpr int16_t code_dive_126 = 262;
constexpr int16_t code_timed_effect_2 = 264;

// Per-player tables of the timed effects' durations in the tuning record.
constexpr uint32_t timed_effect_1_durations = 0x554;
constexpr uint32_t timed_effect_2_durations = 0x58C;

// Stamps a timed effect of a kind when the skater has them and the clock runs.
bool stamp_timed_effect(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t durations, int32_t kind) {
    if (get(rdram, p, player::timed_effects) == 0 ||
        get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::clock_running) == 0) {
        return false;
    }
    set(rdram, p, player::timed_start, simulation::match_flow::now(rdram));
    const float t = call_for_float(rdram, ctx, tuning_value, p, get(rdram, tuning_record) + durations, 0);
    set(rdram, p, player::timed_end, simulation::match_flow::now(rdram) + t);
    set(rdram, p, player::timed_kind, kind);
    return true;
}

} // namespace

extern "C" {

// Dive start (s0 the skater, a0 the kind 124-126) near the skater's own net, unless a teammate
// holds the puck; a slow diver lunges along its facing.
void func_80045734(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = Regs{ctx}.s0();
    const int32_t kind = arg_s32(ctx, 0);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    const int8_t team_index = get(rdram, p, player::team);
    if (holder != 0 && get(rdram, holder, player::team) == team_index) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t own_net = get(rdram, team_table.at(static_cast<uint32_t>(team_index)), team::net);
    if (std::fabs(get(rdram, own_net, net::front_z) - get(rdram, p, player::z)) >
        get(rdram, rink_geometry, rink::reach_distance)) {
        set_result(ctx, 0u);
        return;
    }
    if (kind == 126) {
        set(rdram, p, player::requested_state, int16_t{126});
        set_result(ctx, 1u);
        return;
    }
    if (kind != 124 && kind != 125) {
        set_result(ctx, 0u);
        return;
    }
    const Vec3 at = read_vec3(rdram, puck_position);
    const float a = float_call(rdram, ctx, gfx::arc_tangent2, at.x - get(rdram, p, player::x), at.z - get(rdram, p, player::z));
    const float r = float_call(rdram, ctx, gfx::angle_difference, a, get(rdram, p, player::facing_angle));
    const bool side = to_double(r) > 0.0 && to_double(r) <= read_f64(rdram, dive_side_angle);
    set(rdram, p, player::requested_state, static_cast<int16_t>(side ? 125 : 124));
    const double v = read_f64(rdram, dive_speed);
    if (to_double(get(rdram, p, player::speed)) < v) {
        set(rdram, p, player::velocity_x, to_single(to_double(get(rdram, p, player::facing_x)) * v));
        set(rdram, p, player::velocity_y, to_single(to_double(get(rdram, p, player::facing_y)) * v));
        set(rdram, p, player::velocity_z, to_single(to_double(get(rdram, p, player::facing_z)) * v));
        call_with(rdram, ctx, gfx::matrix_times_vector, p + player::velocity, p + player::own_velocity, p + player::orientation);
        set(rdram, p, player::speed, read_f32(rdram, dive_recorded_speed));
    }
    set_result(ctx, 1u);
}

// One-timer arming (s1 the skater): the holder passes and arms its computer receiver, or a
// teammate asks the computer holder for the pass and is armed itself.
void func_80045928(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t p = Regs{ctx}.s1();
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    if (holder == 0) return;
    if (holder == p) {
        Regs{ctx}.s0() = p;
        call_address(rdram, ctx, start_pass);
        if (result_u32(ctx) == 0) return;
        const uint32_t receiver = player_at(static_cast<uint32_t>(get(rdram, p, player::team)),
                                            static_cast<uint32_t>(get(rdram, p, player::pass_receiver)));
        if (get(rdram, p, player::one_timer) == 0 && get(rdram, p, player::action_state) != state_release &&
            get(rdram, receiver, player::control) == control_computer) {
            set(rdram, receiver, player::one_timer, 1u);
            set(rdram, receiver, player::one_timer_time, simulation::match_flow::now(rdram));
        }
        return;
    }
    if (get(rdram, holder, player::one_timer) == 0 && get(rdram, holder, player::action_state) != state_release &&
        get(rdram, holder, player::control) == control_computer) {
        call_with(rdram, ctx, relay_pass_request, p, holder);
        set(rdram, p, player::one_timer, 1u);
        set(rdram, p, player::one_timer_time, simulation::match_flow::now(rdram));
    }
}

// Get-up test (a0 the skater, f12 the speed limit, f14 the limit with request 260).
void func_80045A60(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const float speed = get(rdram, p, player::speed);
    uint32_t up = 0;
    if (speed < f12(ctx)) {
        up = 1;
    } else if (get(rdram, p, player::request_code) == code_timed_effect_1 && speed < f14(ctx)) {
        up = 1;
    }
    set_result(ctx, up);
}

// Fall recovery, dive hold and request codes (a0 the skater) -> 1 when it set a state or held
// the skater.
void func_80045AB0(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const int16_t active = get(rdram, p, player::action_state);
    const float now = simulation::match_flow::now(rdram);

    if (active == 126) {
        const uint32_t holder = get(rdram, puck, puck_record::holder);
        if (holder != 0) {
            const float aim = float_call(rdram, ctx, gfx::arc_tangent2, get(rdram, holder, player::x) - get(rdram, p, player::x),
                                         get(rdram, holder, player::z) - get(rdram, p, player::z));
            Regs regs{ctx};
            FloatRegs f{ctx};
            regs.s1() = p;
            regs.s2() = 0u;
            f.f20() = aim;
            f.f22() = read_f32(rdram, holder_turn_upper);
            f.f24() = read_f32(rdram, holder_turn_lower);
            call_address(rdram, ctx, slow_turn);
        }
        set(rdram, p, player::requested_state,
            static_cast<int16_t>(get(rdram, p, player::request_code) == code_dive_126 ? 126 : 127));
        set_result(ctx, 1u);
        return;
    }
    if (active == 124 || active == 125) {
        set(rdram, p, player::requested_state, int16_t{1});
        set_result(ctx, 1u);
        return;
    }
    if (is_fall_state(active)) {
        for (const GetUp& g : get_ups) {
            if (g.fall != active) continue;
            const float limit = read_f32(rdram, g.limit);
            set_arg(ctx, 0, p);
            set_f12(ctx, limit);
            set_f14(ctx, g.quick_request ? 22.0f : limit);
            call_address(rdram, ctx, may_get_up);
            if (result_u32(ctx) != 0) set(rdram, p, player::requested_state, g.get_up);
        }
        set_result(ctx, 1u);
        return;
    }
    if (active >= 35 && active <= 39) {
        set(rdram, p, player::requested_state, int16_t{1});
        set_result(ctx, 1u);
        return;
    }

    uint32_t acted = 0;
    const int16_t code = get(rdram, p, player::request_code);
    if (to_double(now - get(rdram, puck_drop_time)) < 1.0 || code < code_state_49 || code > code_timed_effect_2) {
        set_result(ctx, 0u);
        return;
    }
    switch (code) {
    case code_state_49:
        set(rdram, p, player::requested_state, int16_t{49});
        acted = 1;
        break;
    case code_state_48:
        set(rdram, p, player::requested_state, int16_t{48});
        acted = 1;
        break;
    case code_state_122:
        if (to_double(now - get(rdram, p, player::possession_time)) > 0.25) {
            set(rdram, p, player::requested_state, int16_t{122});
            acted = 1;
        }
        break;
    case code_one_timer:
        Regs{ctx}.s1() = p;
        call_address(rdram, ctx, arm_one_timer);
        break;
    case code_timed_effect_1:
        if (stamp_timed_effect(rdram, ctx, p, timed_effect_1_durations, 1)) {
            call_with(rdram, ctx, simulation::audio::player_action_event, simulation::audio::event_timed_effect,
                      p + player::body_position, get(rdram, p, player::speed),
                      static_cast<uint32_t>(get(rdram, p, player::has_puck)));
        }
        break;
    case code_dive:
    case code_dive_126:
        Regs{ctx}.s0() = p;
        set_arg(ctx, 0, code == code_dive ? 124u : 126u);
        call_address(rdram, ctx, start_dive);
        acted = result_u32(ctx) != 0 ? 1 : 0;
        break;
    case code_timed_effect_2: {
        if (stamp_timed_effect(rdram, ctx, p, timed_effect_2_durations, 2)) {
            // A wrist or slap shot from the slot earns the shot-zone message.
            float z = get(rdram, p, player::z);
            if (get(rdram, p, player::team) != 0) z = -z;
            const int16_t kind = get(rdram, p, player::shot_kind);
            const float goal_line = get(rdram, rink_geometry, rink::goal_line);
            if (get(rdram, ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::play_style_option) != 0 &&
                (kind == 51 || kind == 65 || kind == 67) && goal_line - 38.0f < z && z < goal_line - 18.0f) {
                set(rdram, puck, puck_record::flags, get(rdram, puck, puck_record::flags) | puck_scoring_shot);
                call_with(rdram, ctx, simulation::match_flow::show_message, p, 0);
            }
        }
        if (is_shot_state(active)) {
            set(rdram, p, player::hold_time, get(rdram, p, player::hold_time) + get(rdram, kernel::frame_time));
        } else {
            set(rdram, p, player::hold_time, 0.0f);
        }
        set(rdram, p, player::request_a, int16_t{1});
        break;
    }
    default:
        break;
    }
    set_result(ctx, acted);
}

} // extern "C"
