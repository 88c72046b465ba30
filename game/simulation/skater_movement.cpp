// The skater movement step: the grid cell and the three angles of a skater, pending reverse
// requests, the checks that may act first, and the movement state chosen from the stick, the
// speed and the angle still to turn, with its fast, slow and sharp turn choices.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data of the movement choice (floats unless named double).
constexpr uint32_t travel_speed_min = 0x800AE7B8;    // double
constexpr uint32_t fast_turn_upper = 0x800AE7C0;     // double
constexpr uint32_t fast_turn_lower = 0x800AE7C8;     // double
constexpr uint32_t stick_turn_upper = 0x800AE7D4;
constexpr uint32_t stick_turn_lower = 0x800AE7D0;
constexpr uint32_t free_turn_upper = 0x800AE7DC;
constexpr uint32_t free_turn_lower = 0x800AE7D8;
// Of the fast turn.
constexpr uint32_t fast_reverse_offset = 0x800AE33C;
constexpr uint32_t fast_limit_turning = 0x800AE340;  // while the active state is 19-24
constexpr uint32_t fast_limit = 0x800AE344;
// Of the slow turn.
constexpr uint32_t slow_reverse_offset = 0x800AE5A0;
constexpr uint32_t slow_offset_limit = 0x800AE5A8;   // double
// Of the sharp turn and skid stop.
constexpr uint32_t sharp_slow_upper = 0x800AE5B4;
constexpr uint32_t sharp_slow_lower = 0x800AE5B0;
constexpr uint32_t sharp_stop_limit = 0x800AE5B8;    // double
constexpr uint32_t sharp_small_upper = 0x800AE5C4;
constexpr uint32_t sharp_small_lower = 0x800AE5C0;
constexpr uint32_t sharp_reverse_offset = 0x800AE5C8;
constexpr uint32_t stop_offset = 0x800AE5CC;
constexpr uint32_t stop_correction_low = 0x800AE5D0;  // double
constexpr uint32_t stop_correction = 0x800AE5D8;
constexpr uint32_t skid_upper = 0x800AE5E0;          // double
constexpr uint32_t skid_lower = 0x800AE5E8;          // double

float angle_difference(uint8_t* rdram, zirera_context* ctx, float a, float b) {
    return float_call(rdram, ctx, gfx::angle_difference, a, b);
}
float angle_sum(uint8_t* rdram, zirera_context* ctx, float a, float b) {
    return float_call(rdram, ctx, gfx::angle_sum, a, b);
}

// The slow turn takes its inputs in s1, s2 and f20-f24.
void call_slow_turn(uint8_t* rdram, zirera_context* ctx, uint32_t p, int32_t reverse, float target, float upper,
                    float lower) {
    Regs regs{ctx};
    FloatRegs f{ctx};
    regs.s1() = p;
    regs.s2() = reverse;
    f.f20() = target;
    f.f22() = upper;
    f.f24() = lower;
    call_address(rdram, ctx, slow_turn);
}
void call_fast_turn(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    Regs{ctx}.s0() = p;
    call_address(rdram, ctx, fast_turn);
}
void call_sharp_turn(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    Regs{ctx}.s1() = p;
    call_address(rdram, ctx, sharp_turn);
}

} // namespace

extern "C" {

// Fast turn (s0 the skater): the turn toward the wanted heading, and a fast-turn state when it
// is wide and the skater quick.
void func_800427E8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = Regs{ctx}.s0();
    float t = angle_difference(rdram, ctx, get(rdram, p, player::wanted_heading), get(rdram, p, player::facing_angle));
    set(rdram, p, player::turn_amount, t);
    if (get(rdram, p, player::reverse) != 0) {
        t = angle_sum(rdram, ctx, t, read_f32(rdram, fast_reverse_offset));
        set(rdram, p, player::turn_amount, t);
    }
    const int16_t active = get(rdram, p, player::action_state);
    float limit, speed_limit;
    if (active >= 19 && active <= 24) {
        limit = read_f32(rdram, fast_limit_turning);
        speed_limit = 13.0f;
    } else {
        limit = read_f32(rdram, fast_limit);
        speed_limit = 16.25f;
    }
    t = get(rdram, p, player::turn_amount);
    const float speed = get(rdram, p, player::speed);
    int16_t state;
    if (t > limit && speed > speed_limit) {
        state = 22;
    } else if (-limit > t && speed > speed_limit) {
        state = 21;
    } else {
        state = get(rdram, p, player::stick_active) != 0 ? 30 : 1;
    }
    set(rdram, p, player::requested_state, state);
}

// Slow turn (s1 the skater, s2 reverse flag, f20 target, f22 upper and f24 lower limit).
void func_80043230(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    FloatRegs f{ctx};
    const uint32_t p = regs.s1();
    const int16_t reverse = static_cast<int16_t>(regs.s2().u());
    const float target = f.f20();
    const float upper = f.f22();
    const float lower = f.f24();
    set(rdram, p, player::turn_amount, angle_difference(rdram, ctx, target, get(rdram, p, player::facing_angle)));
    if (reverse != 0) {
        set(rdram, p, player::turn_amount,
            angle_sum(rdram, ctx, get(rdram, p, player::turn_amount), read_f32(rdram, slow_reverse_offset)));
    }
    if (std::fabs(to_double(get(rdram, p, player::turn_amount))) > read_f64(rdram, slow_offset_limit)) {
        set(rdram, p, player::turn_amount, angle_difference(rdram, ctx, target, get(rdram, p, player::facing_angle)));
    }
    const float t = get(rdram, p, player::turn_amount);
    int16_t state;
    if (t > upper) {
        state = 16;
    } else if (lower > t) {
        state = 15;
    } else {
        state = get(rdram, p, player::stick_active) != 0 ? 30 : 1;
    }
    set(rdram, p, player::requested_state, state);
}

// Sharp turn and skid stop (s1 the skater): slow skaters and small heading errors turn slowly;
// otherwise a skid stop toward a stop heading beside the travel direction.
void func_80043310(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = Regs{ctx}.s1();
    const int8_t reverse = get(rdram, p, player::reverse);
    const float wanted = get(rdram, p, player::wanted_heading);
    if (8.0 > std::fabs(to_double(get(rdram, p, player::side_velocity)))) {
        call_slow_turn(rdram, ctx, p, reverse, wanted, read_f32(rdram, sharp_slow_upper), read_f32(rdram, sharp_slow_lower));
        return;
    }
    const float d = angle_difference(rdram, ctx, wanted, get(rdram, p, player::travel_angle));
    if (read_f64(rdram, sharp_stop_limit) > std::fabs(to_double(d))) {
        call_slow_turn(rdram, ctx, p, reverse, wanted, read_f32(rdram, sharp_small_upper), read_f32(rdram, sharp_small_lower));
        return;
    }
    float facing = get(rdram, p, player::facing_angle);
    if (reverse != 0) facing = angle_sum(rdram, ctx, facing, read_f32(rdram, sharp_reverse_offset));
    if (is_skid_state(get(rdram, p, player::requested_state))) {
        // A running skid stop keeps turning to its stop heading.
        set(rdram, p, player::turn_amount, angle_difference(rdram, ctx, get(rdram, p, player::stop_heading), facing));
        return;
    }
    float h = angle_sum(rdram, ctx, get(rdram, p, player::travel_angle), read_f32(rdram, stop_offset));
    const float x = angle_difference(rdram, ctx, h, wanted);
    if (to_double(x) > read_f64(rdram, sharp_stop_limit) || read_f64(rdram, stop_correction_low) > to_double(x)) {
        h = angle_sum(rdram, ctx, h, read_f32(rdram, stop_correction));
    }
    set(rdram, p, player::stop_heading, h);
    const float t = angle_difference(rdram, ctx, h, facing);
    set(rdram, p, player::turn_amount, t);
    if (to_double(t) > read_f64(rdram, skid_upper)) {
        set(rdram, p, player::requested_state, int16_t{8});
    } else if (read_f64(rdram, skid_lower) > to_double(t)) {
        set(rdram, p, player::requested_state, int16_t{7});
    } else {
        return;
    }
    if (get(rdram, p, player::quiet) == 0) {
        call_with(rdram, ctx, simulation::audio::player_action_event, simulation::audio::event_skid_stop,
                  p + player::body_position, 8.0f, 0);
    }
}

// The movement step of a skater (a0 the skater, a1 the face-off flag): angles, reverse
// requests, the checks that may act first, the movement choice, then the action-state pass.
void func_80046BC0(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t faceoff = arg_u32(ctx, 1);

    const uint32_t cell = call_with(rdram, ctx, grid_cell, p + player::body_position,
                                    get(rdram, p, player::team) == 0 ? 1 : 0);
    set(rdram, p, player::cell, cell);
    if (get(rdram, p, player::stick_active) != 0) {
        set(rdram, p, player::wanted_heading,
            float_call(rdram, ctx, gfx::arc_tangent2, get(rdram, p, player::stick_x), get(rdram, p, player::stick_z)));
        // During a face-off only the referee keeps steering by its stick.
        if (faceoff != 0 && get(rdram, p, player::control) != control_referee) set(rdram, p, player::stick_active, int16_t{0});
    }
    set(rdram, p, player::facing_angle,
        float_call(rdram, ctx, gfx::arc_tangent2, get(rdram, p, player::facing_x), get(rdram, p, player::facing_z)));
    if (to_double(get(rdram, p, player::speed)) >= read_f64(rdram, travel_speed_min)) {
        set(rdram, p, player::travel_angle,
            float_call(rdram, ctx, gfx::arc_tangent2, get(rdram, p, player::velocity_x), get(rdram, p, player::velocity_z)));
    } else {
        set(rdram, p, player::travel_angle, get(rdram, p, player::facing_angle));
    }

    // Reverse requests count only inside the window a turn-around opened; closing it makes one
    // request count once.
    const uint8_t requests = get(rdram, p, player::reverse_requests);
    if ((requests & 3) != 0 && get(rdram, p, player::reverse_window) != 0) {
        set(rdram, p, player::reverse_window, int8_t{0});
        set(rdram, p, player::reverse_time, simulation::match_flow::now(rdram));
        if ((requests & 1) != 0) {
            set(rdram, p, player::reverse, int8_t{0});
        } else if ((requests & 2) != 0) {
            set(rdram, p, player::reverse, int8_t{1});
        }
        set(rdram, p, player::reverse_requests, uint8_t{0});
    }

    if (get(rdram, p, player::skip_step) == 0) {
        set(rdram, p, player::turn_amount, 0.0f);
        int acted = 0;
        if (faceoff == 0) {
            if (call_with(rdram, ctx, reverse_check, p) != 0) {
                acted = 1;
            } else {
                acted = call_with(rdram, ctx, fall_and_requests, p) != 0 ? 2 : 0;
            }
        }
        const int32_t state = simulation::match_flow::game_state(rdram);
        if (state != simulation::match_flow::state_fight && state != simulation::match_flow::state_after_fight) {
            if (call_with(rdram, ctx, puck_actions, p, faceoff) != 0) acted += 3;
        }
        if (acted == 0) {
            const double s = to_double(get(rdram, p, player::speed));
            const int8_t reverse = get(rdram, p, player::reverse);
            if (get(rdram, p, player::stick_active) != 0) {
                const bool skidding = is_skid_state(get(rdram, p, player::action_state));
                if (s >= 18.0) {
                    if (skidding) {
                        call_sharp_turn(rdram, ctx, p);
                    } else {
                        const double d = to_double(angle_difference(rdram, ctx, get(rdram, p, player::wanted_heading),
                                                                    get(rdram, p, player::travel_angle)));
                        if (d > read_f64(rdram, fast_turn_upper) || d < read_f64(rdram, fast_turn_lower)) {
                            call_sharp_turn(rdram, ctx, p);
                        } else {
                            call_fast_turn(rdram, ctx, p);
                        }
                    }
                } else if (skidding) {
                    call_sharp_turn(rdram, ctx, p);
                } else if (s > 13.0) {
                    call_fast_turn(rdram, ctx, p);
                } else {
                    call_slow_turn(rdram, ctx, p, reverse, get(rdram, p, player::wanted_heading),
                                   read_f32(rdram, stick_turn_upper), read_f32(rdram, stick_turn_lower));
                }
            } else if (s >= 6.0) {
                call_slow_turn(rdram, ctx, p, reverse, get(rdram, p, player::travel_angle), read_f32(rdram, free_turn_upper),
                               read_f32(rdram, free_turn_lower));
                const int16_t q = get(rdram, p, player::requested_state);
                if (q == 0 || q == 1 || q == 82 || q == 83 || q == 86) {
                    set(rdram, p, player::requested_state, static_cast<int16_t>(get(rdram, p, player::speed) > 8.0f ? 4 : 11));
                }
            } else {
                set(rdram, p, player::requested_state, static_cast<int16_t>(s > 1.0 ? 11 : 1));
            }
        }
    }

    Regs regs{ctx};
    regs.s2() = p;
    regs.s3() = faceoff;
    call_address(rdram, ctx, action_state_pass);
}

} // extern "C"
