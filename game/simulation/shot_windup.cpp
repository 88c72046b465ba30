// Shot wind-up and pass start: the pass receiver choice, the release test of a wind-up, the
// wind-up steps of the four shot kinds (kind and side give the wind-up state), the pass state
// by the receiver's angle, and the kinds' fixed durations.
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

// Game data of the receiver choice: the angle given when none is chosen (float) and the cone
// within which the nearer teammate along z wins (double).
constexpr uint32_t no_receiver_angle = 0x800AE668;
constexpr uint32_t receiver_cone = 0x800AE670;
// Of the wind-up: the straight band (doubles), and per side the target offset and turn limits.
constexpr uint32_t straight_low = 0x800AE678;
constexpr uint32_t straight_high = 0x800AE680;
constexpr uint32_t straight_lower = 0x800AE688;
constexpr uint32_t straight_upper = 0x800AE68C;
constexpr uint32_t positive_offset = 0x800AE690;
constexpr uint32_t positive_lower = 0x800AE694;
constexpr uint32_t positive_upper = 0x800AE698;
constexpr uint32_t negative_offset = 0x800AE69C;
constexpr uint32_t negative_lower = 0x800AE6A0;
constexpr uint32_t negative_upper = 0x800AE6A4;
// The pass-state bands: lower bound exclusive, upper inclusive (doubles).
struct PassBand {
    uint32_t low, high;
    int16_t state;
};
constexpr PassBand pass_bands[] = {
    {0x800AE6A8, 0x800AE6B0, 77}, {0x800AE6B8, 0x800AE6A8, 78}, {0x800AE6C0, 0x800AE6C8, 79},
    {0x800AE6D0, 0x800AE6D8, 81}, {0x800AE6E0, 0x800AE6B8, 80},
};

constexpr double same_line_distance = 30.0;

float direction_from(uint8_t* rdram, zirera_context* ctx, uint32_t from, uint32_t to) {
    return float_call(rdram, ctx, gfx::arc_tangent2, get(rdram, to, player::x) - get(rdram, from, player::x),
                      get(rdram, to, player::z) - get(rdram, from, player::z));
}

// The release test with the hold limit; 1 when the shot goes now.
bool release_now(uint8_t* rdram, zirera_context* ctx, uint32_t p, float limit) {
    Regs{ctx}.s0() = p;
    set_f12(ctx, limit);
    call_address(rdram, ctx, release_test);
    return result_u32(ctx) == 1;
}

// A kind step: the release, or the base step with its state replaced by the kind's.
void kind_step(uint8_t* rdram, zirera_context* ctx, int16_t on_straight, int16_t on_positive, int16_t on_negative) {
    Regs regs{ctx};
    FloatRegs f{ctx};
    const uint32_t p = regs.s7();
    const float limit = f.f22();
    if (release_now(rdram, ctx, p, limit) && is_shot_state(get(rdram, p, player::action_state))) {
        set(rdram, p, player::requested_state, state_release);
        set_float_result(ctx, get(rdram, p, player::turn_amount));
        return;
    }
    regs.s3() = p;
    set_f12(ctx, limit);
    call_address(rdram, ctx, windup_base);
    const int16_t base = get(rdram, p, player::requested_state);
    int16_t kind = base;
    if (base == 52) {
        kind = on_straight;
    } else if (base == 69) {
        kind = on_positive;
    } else if (base == 70) {
        kind = on_negative;
    }
    if (kind != base) {
        set(rdram, p, player::requested_state, kind);
        set(rdram, p, player::shot_kind, kind);
    }
    set_float_result(ctx, get(rdram, p, player::turn_amount));
}

} // namespace

extern "C" {

// Pass receiver choice (a0 the player, a1 the search flag) -> f0 the angle from the facing to
// the receiver; the slot goes to +0x2AD. A computer player asked with a1 = 0 keeps the slot its
// decision maker chose.
void func_80044014(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t flag = arg_u32(ctx, 1);
    const uint32_t team_index = static_cast<uint32_t>(get(rdram, p, player::team));
    float best_angle = read_f32(rdram, no_receiver_angle);
    if (!(get(rdram, p, player::control) == control_computer && flag == 0)) {
        set(rdram, p, player::pass_receiver, int8_t{-1});
        bool eligible_chosen = false;
        float best_dz = 0.0f;
        const double cone = read_f64(rdram, receiver_cone);
        for (uint32_t k = 0; k < skater_slots; ++k) {
            const uint32_t m = player_at(team_index, k);
            const uint8_t control = get(rdram, m, player::control);
            if (m == p || control == control_none || control == control_boxed) continue;
            const float dz = std::fabs(get(rdram, p, player::z) - get(rdram, m, player::z));
            const bool eligible = to_double(dz) < same_line_distance || get(rdram, m, player::quiet) == 0;
            const float a = float_call(rdram, ctx, gfx::angle_difference, direction_from(rdram, ctx, p, m),
                                       get(rdram, p, player::wanted_heading));
            const bool none_yet = get(rdram, p, player::pass_receiver) < 0;
            bool choose;
            if (eligible) {
                if (none_yet || !eligible_chosen) {
                    choose = true;
                } else if (std::fabs(to_double(best_angle)) < cone && std::fabs(to_double(a)) < cone) {
                    choose = best_dz > dz;
                } else {
                    choose = std::fabs(a) < std::fabs(best_angle);
                }
            } else {
                choose = none_yet || (best_dz > dz && !eligible_chosen);
            }
            if (choose) {
                best_dz = dz;
                best_angle = a;
                set(rdram, p, player::pass_receiver, static_cast<int8_t>(k));
                if (eligible) eligible_chosen = true;
            }
        }
    }
    const int8_t slot = get(rdram, p, player::pass_receiver);
    if (slot < 0) {
        set_float_result(ctx, best_angle);
        return;
    }
    const uint32_t r = player_at(team_index, static_cast<uint32_t>(slot));
    set_float_result(ctx, float_call(rdram, ctx, gfx::angle_difference, direction_from(rdram, ctx, p, r),
                                     get(rdram, p, player::facing_angle)));
}

// Release test of a wind-up (s0 the player, f12 the hold limit) -> 1 to release now: a
// one-timer as soon as the puck is there (or a second has passed), else when the hold time
// reaches the limit or the shot request was let go.
void func_800443C8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = Regs{ctx}.s0();
    const float limit = f12(ctx);
    uint32_t release;
    if (get(rdram, p, player::one_timer) != 0) {
        set(rdram, p, player::hold_time,
            call_for_float(rdram, ctx, kind_duration, static_cast<int32_t>(get(rdram, p, player::shot_kind))));
        release = (to_double(simulation::match_flow::now(rdram) - get(rdram, p, player::one_timer_time)) > 1.0 ||
                   get(rdram, p, player::has_puck) != 0)
                      ? 1u
                      : 0u;
    } else {
        set(rdram, p, player::one_timer_shot, uint8_t{0});
        release = (get(rdram, p, player::hold_time) >= limit || get(rdram, p, player::request_a) == 0) ? 1u : 0u;
    }
    set_result(ctx, release);
}

// Base wind-up step (s3 the player, f12 the hold limit, f20 the aim heading) -> f0 the turn:
// the release, or the side of the aim chooses state 52, 69 or 70 and the turn toward it. Leaves
// s0-s2 and f20-f24 as it loaded them for its callees.
void func_8004448C(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    FloatRegs f{ctx};
    const uint32_t p = regs.s3();
    const float limit = f12(ctx);
    const float aim = f.f20();
    if (release_now(rdram, ctx, p, limit) && is_shot_state(get(rdram, p, player::action_state))) {
        set(rdram, p, player::requested_state, state_release);
        set_float_result(ctx, get(rdram, p, player::turn_amount));
        return;
    }
    const double d = to_double(float_call(rdram, ctx, gfx::angle_difference, aim, get(rdram, p, player::facing_angle)));
    int16_t state;
    float target, lower, upper;
    if (d > read_f64(rdram, straight_low) && d <= read_f64(rdram, straight_high)) {
        state = 52;
        target = aim;
        lower = read_f32(rdram, straight_lower);
        upper = read_f32(rdram, straight_upper);
    } else if (d > 0.0) {
        state = 69;
        target = float_call(rdram, ctx, gfx::angle_difference, aim, read_f32(rdram, positive_offset));
        lower = read_f32(rdram, positive_lower);
        upper = read_f32(rdram, positive_upper);
    } else {
        state = 70;
        target = float_call(rdram, ctx, gfx::angle_sum, aim, read_f32(rdram, negative_offset));
        lower = read_f32(rdram, negative_lower);
        upper = read_f32(rdram, negative_upper);
    }
    regs.s1() = p;
    regs.s2() = 0u;
    f.f20() = target;
    f.f22() = upper;
    f.f24() = lower;
    call_address(rdram, ctx, slow_turn);
    set(rdram, p, player::requested_state, state);
    set(rdram, p, player::shot_kind, state);
    set_float_result(ctx, get(rdram, p, player::turn_amount));
}

// Wind-up step of kind 53 (s7 the player, f22 the hold limit, f20 the aim heading).
void func_8004464C(uint8_t* rdram, zirera_context* ctx) { kind_step(rdram, ctx, 53, 69, 70); }

// Wind-up step of kind 54 (s7 the player, f22 the hold limit, f20 the aim heading).
void func_80044724(uint8_t* rdram, zirera_context* ctx) { kind_step(rdram, ctx, 54, 66, 68); }

// Wind-up step of kind 51 (s7 the player, f22 the hold limit, f20 the aim heading).
void func_80044834(uint8_t* rdram, zirera_context* ctx) { kind_step(rdram, ctx, 51, 65, 67); }

// Pass start (s0 the player) -> 1 when a receiver was found; its angle chooses the pass state.
void func_80044944(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = Regs{ctx}.s0();
    const double g = to_double(call_for_float(rdram, ctx, choose_receiver, p, 0));
    if (get(rdram, p, player::pass_receiver) < 0) {
        set_result(ctx, 0u);
        return;
    }
    for (const PassBand& band : pass_bands) {
        if (g > read_f64(rdram, band.low) && g <= read_f64(rdram, band.high)) {
            set(rdram, p, player::requested_state, band.state);
            break;
        }
    }
    set_result(ctx, 1u);
}

// The fixed duration of a shot kind (a0) -> f0 seconds.
void func_8005E7BC(uint8_t* rdram, zirera_context* ctx) {
    float d;
    switch (arg_s32(ctx, 0)) {
    case 51: d = read_f32(rdram, 0x800B4F38); break;
    case 52: case 55: case 69: case 70: d = 0.5f; break;
    case 53: d = read_f32(rdram, 0x800B4F48); break;
    case 54: d = read_f32(rdram, 0x800B4F3C); break;
    case 66: d = read_f32(rdram, 0x800B4F40); break;
    case 68: d = read_f32(rdram, 0x800B4F44); break;
    default: d = read_f32(rdram, 0x800B4F4C); break;
    }
    set_float_result(ctx, d);
}

} // extern "C"
