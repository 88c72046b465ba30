// The puck actions step of a skater or the referee, in its fixed order: the referee's drop, the
// release of a shot or pass, the face-off draw, the relay of a request to a computer holder,
// taking or poking the puck, and the start or continuation of a pass or a shot wind-up.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data (doubles): the largest receiver angles that give stance 83 and draw 85.
constexpr uint32_t stance_angle_limit = 0x800AE6E8;
constexpr uint32_t draw_angle_limit = 0x800AE6F0;

constexpr uint32_t goalie_slot = 5;
constexpr int16_t code_draw = 259;
constexpr int16_t code_one_timer = 262;
constexpr float dropped_puck_fall = -3.0f;
constexpr double fallback_aim_time = 5.0;  // seconds left in the period
// Cell word bits: the shot kinds (in the order they are looked at) and the clearing-shot flag.
constexpr uint32_t cell_clearing = 0x100;

// The goalie of the skater's team notes the skater's poke call.
void mark_goal_area(uint8_t* rdram, uint32_t p) {
    const uint32_t area = goal_areas.at(static_cast<uint32_t>(get(rdram, p, player::team)));
    set(rdram, area, goal_area::called_slot, static_cast<int32_t>(get(rdram, p, player::slot)));
    set(rdram, area, goal_area::called_time, simulation::match_flow::now(rdram));
}

// The kind steps take the player in s7 (the base step in s3), the hold limit in f22 (f12) and
// the aim heading in f20; they return the turn amount in f0.
float call_windup(uint8_t* rdram, zirera_context* ctx, uint32_t routine, uint32_t p, float limit, float heading) {
    Regs regs{ctx};
    FloatRegs f{ctx};
    regs.s0() = p;
    regs.s3() = p;
    regs.s7() = p;
    f.f20() = heading;
    if (routine == windup_base) {
        set_f12(ctx, limit);
    } else {
        f.f22() = limit;
    }
    call_address(rdram, ctx, routine);
    return float_result(ctx);
}

uint32_t call_s0(uint8_t* rdram, zirera_context* ctx, uint32_t routine, uint32_t p) {
    Regs regs{ctx};
    regs.s0() = p;
    regs.s3() = p;
    regs.s7() = p;
    call_address(rdram, ctx, routine);
    return result_u32(ctx);
}

// The step from the pass and shot start on (a player without a release this frame).
uint32_t pass_or_shot(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t aim) {
    if (is_pass_state(get(rdram, p, player::requested_state))) return 1;
    if (get(rdram, p, player::request_b) != 0 && call_s0(rdram, ctx, start_pass, p) != 0) return 1;

    const uint32_t cell = get(rdram, p, player::cell);
    const bool late = to_double(get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::time_left)) <
                      fallback_aim_time;
    call_with(rdram, ctx, cell_aim_point, cell, aim, get(rdram, p, player::team) == 0 ? 1 : 0, late ? 1 : 0);
    const Vec3 a = read_vec3(rdram, aim);
    const float h = float_call(rdram, ctx, gfx::arc_tangent2, a.x - get(rdram, p, player::x), a.z - get(rdram, p, player::z));

    switch (get(rdram, p, player::requested_state)) {
    case 75: return 1;
    case 51: case 65: case 67: call_windup(rdram, ctx, windup_kind_51, p, 2.0f, h); return 1;
    case 52: case 55: case 69: case 70: call_windup(rdram, ctx, windup_base, p, 5.0f, h); return 1;
    case 54: case 66: case 68: call_windup(rdram, ctx, windup_kind_54, p, 5.0f, h); return 1;
    case 53: call_windup(rdram, ctx, windup_kind_53, p, 5.0f, h); return 1;
    default: break;
    }

    if (get(rdram, p, player::request_a) == 0 && get(rdram, p, player::one_timer) == 0) return 0;
    const uint32_t k = get(rdram, cell, rink_cell::flags);
    float turn;
    if ((k & 1) != 0) {
        turn = call_windup(rdram, ctx, windup_kind_51, p, 2.0f, h);
    } else if ((k & 4) != 0) {
        turn = call_windup(rdram, ctx, windup_base, p, 5.0f, h);
    } else if ((k & 2) != 0) {
        turn = call_windup(rdram, ctx, windup_kind_54, p, 5.0f, h);
    } else if ((k & 8) != 0) {
        turn = call_windup(rdram, ctx, windup_kind_53, p, 5.0f, h);
    } else {
        return 0;
    }
    set(rdram, p, player::windup_turn, turn);
    return 1;
}

uint32_t step(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t faceoff, uint32_t aim) {
    const uint8_t control = get(rdram, p, player::control);
    if (control == control_referee) {
        if (get(rdram, p, player::has_puck) != 0 && get(rdram, p, player::release_flag) != 0) {
            call_with(rdram, ctx, give_puck, 0);
            write_vec3(rdram, puck_velocity, {0.0f, dropped_puck_fall, 0.0f});
            call_with(rdram, ctx, gfx::matrix_times_vector, puck_velocity, puck_body_velocity, puck_orientation);
        }
        return 0;
    }
    if (control != control_human && control != control_computer) return 0;
    const uint32_t team_index = static_cast<uint32_t>(get(rdram, p, player::team));

    if (get(rdram, p, player::has_puck) != 0 || get(rdram, p, player::one_timer) != 0) {
        if (is_down_state(get(rdram, p, player::action_state))) {
            set(rdram, p, player::one_timer, 0u);
            return 0;
        }
        if (get(rdram, p, player::one_timer) != 0) call_s0(rdram, ctx, receive_puck, p);
        if (get(rdram, p, player::release_flag) == 0) return pass_or_shot(rdram, ctx, p, aim);
        if (get(rdram, p, player::one_timer) != 0) {
            set(rdram, p, player::one_timer_shot, uint8_t{1});
            set(rdram, p, player::one_timer, 0u);
        }
        if (get(rdram, p, player::has_puck) == 0) return pass_or_shot(rdram, ctx, p, aim);
        const int16_t states[3] = {get(rdram, p, player::action_state), get(rdram, p, player::queued_state),
                                   get(rdram, p, player::requested_state)};
        if (is_shot_state(states[0]) || is_shot_state(states[1]) || is_shot_state(states[2])) {
            const uint32_t on_goal =
                call_with(rdram, ctx, release_shot, static_cast<int32_t>(get(rdram, p, player::shot_kind)));
            uint32_t event;
            if (on_goal == 0 || (get(rdram, get(rdram, p, player::cell), rink_cell::flags) & cell_clearing) != 0) {
                event = simulation::audio::event_clearing_shot;
            } else {
                event = get(rdram, p, player::one_timer_shot) != 0 ? simulation::audio::event_one_timer
                                                                   : simulation::audio::event_shot_on_goal;
            }
            call_with(rdram, ctx, simulation::audio::player_event_sound,
                      static_cast<int32_t>(get(rdram, p, player::previous_state)), event, static_cast<uint32_t>(control));
            return 0;
        }
        if (is_pass_state(states[0]) || is_pass_state(states[1]) || is_pass_state(states[2])) {
            int8_t slot = get(rdram, p, player::pass_receiver);
            if (slot < 0) {
                call_with(rdram, ctx, choose_receiver, p, 0);
                slot = get(rdram, p, player::pass_receiver);
            }
            // With no receiver the pass goes back to the team's goalie.
            const uint32_t receiver = player_at(team_index, slot < 0 ? goalie_slot : static_cast<uint32_t>(slot));
            call_with(rdram, ctx, pass_puck, receiver);
            return 0;
        }
        return pass_or_shot(rdram, ctx, p, aim);
    }

    if (faceoff != 0 && p == get(rdram, team_table.at(team_index), team::faceoff_taker)) {
        const int32_t code = get(rdram, p, player::request_code) == code_draw ? 1 : 0;
        const double g = to_double(call_for_float(rdram, ctx, choose_receiver, p, faceoff));
        set(rdram, p, player::requested_state,
            static_cast<int16_t>(g > 0.0 && g <= read_f64(rdram, stance_angle_limit) ? 83 : 82));
        if ((get(rdram, p, player::request_b) != 0 || get(rdram, p, player::request_a) != 0 || code == 1) &&
            get(rdram, p, player::pass_receiver) >= 0) {
            set(rdram, p, player::requested_state,
                static_cast<int16_t>(g > 0.0 && g <= read_f64(rdram, draw_angle_limit) ? 85 : 84));
            set(rdram, p, player::draw_by_code, code);
        }
        return 1;
    }

    const uint32_t h = get(rdram, puck, puck_record::holder);
    if (h != 0 && get(rdram, h, player::team) == get(rdram, p, player::team)) {
        // Requests are relayed only to a computer or goalie holder.
        const uint8_t hc = get(rdram, h, player::control);
        if (hc != control_computer && hc != control_goalie) return 0;
        if (get(rdram, p, player::request_b) != 0) {
            call_with(rdram, ctx, relay_pass_request, p, h);
            set(rdram, p, player::request_b, int16_t{0});
        } else if (get(rdram, p, player::request_a) != 0) {
            call_with(rdram, ctx, relay_shot_request, p, h);
        }
        return 0;
    }
    if (h != 0) {
        if (get(rdram, p, player::request_code) == request_poke) mark_goal_area(rdram, p);
    } else {
        const uint32_t r = get(rdram, puck, puck_record::pass_receiver);
        if (r != 0 && (get(rdram, puck, puck_record::flags) & puck_pass) != 0 &&
            get(rdram, r, player::team) == get(rdram, p, player::team) &&
            (get(rdram, p, player::request_code) == code_one_timer || get(rdram, p, player::request_a) != 0) &&
            (r == p || get(rdram, r, player::control) == control_computer) && get(rdram, r, player::one_timer) == 0) {
            set(rdram, r, player::one_timer, 1u);
            set(rdram, r, player::one_timer_time, simulation::match_flow::now(rdram));
        }
        if (get(rdram, p, player::request_code) == request_poke) mark_goal_area(rdram, p);
    }

    if (call_with(rdram, ctx, may_take_puck, p, h) != 0 && call_s0(rdram, ctx, receive_puck, p) != 0) return 1;
    return call_s0(rdram, ctx, poke_check, p);
}

} // namespace

extern "C" {

// The puck actions step (a0 the player, a1 the face-off flag) -> 1 when the player acted or is
// busy with the puck, which keeps the movement choice off this frame.
void func_80044B08(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t v = step(rdram, ctx, arg_u32(ctx, 0), arg_u32(ctx, 1), frame.local(0x18));
    set_result(ctx, v);
}

} // extern "C"
