// Puck reception and poke check: the stick reach, the poke timing that steps the puck and the
// skater ahead until the puck enters the lunge ring, and the reception that catches a loose or
// passed puck near the stick or body, or steals it from an opponent by a poke.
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

// Game data (doubles): the least time after a puck change before a loose puck is chased, the
// prediction step, the poke-state bands, the holder-facing distance, the turn offsets of the
// poke states by animation set, and the holder-frame angle window of a steal.
constexpr uint32_t chase_delay = 0x800AE5F0;
constexpr uint32_t prediction_step = 0x800AE5F8;
constexpr uint32_t band_62_high = 0x800AE600;
constexpr uint32_t band_62_low = 0x800AE608;
constexpr uint32_t band_63_high = 0x800AE628;
constexpr uint32_t band_64_low = 0x800AE640;
constexpr uint32_t holder_facing_distance = 0x800AE610;
constexpr uint32_t offset_62_set = 0x800AE618;
constexpr uint32_t offset_62_plain = 0x800AE620;
constexpr uint32_t offset_63_set = 0x800AE630;
constexpr uint32_t offset_63_plain = 0x800AE638;
constexpr uint32_t offset_64_set = 0x800AE648;
constexpr uint32_t offset_64_plain = 0x800AE650;
constexpr uint32_t steal_angle_low = 0x800AE658;
constexpr uint32_t steal_angle_high = 0x800AE660;

constexpr int prediction_steps = 8;
constexpr float net_box_scale = 1.5f;

// Horizontal distance from a point to the puck's path of the last frame; the closest point goes
// to `closest`.
float path_distance(uint8_t* rdram, zirera_context* ctx, uint32_t point, uint32_t closest) {
    return call_for_float(rdram, ctx, nearest_on_segment, point, puck_previous_position, puck_position, closest);
}

} // namespace

extern "C" {

// Stick reach of a skater (a0): 1.0 for a computer skater, 2.0 for a human one.
void func_8004354C(uint8_t* rdram, zirera_context* ctx) {
    set_float_result(ctx, get(rdram, arg_u32(ctx, 0), player::control) == control_computer ? 1.0f : 2.0f);
}

// Poke-check timing (s7 the skater) -> 1 when a poke state was requested, turned toward where
// the puck enters the lunge ring.
void func_800435BC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = Regs{ctx}.s7();
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t a_vec = frame.local(0x10);
    const uint32_t b_vec = frame.local(0x1C);
    const uint32_t e_vec = frame.local(0x28);
    const uint32_t in_a = frame.local(0x34);
    const uint32_t in_b = frame.local(0x40);

    const int16_t active = get(rdram, p, player::action_state);
    if (is_skid_state(active) || is_down_state(active)) {
        set_result(ctx, 0u);
        return;
    }
    const bool poke = get(rdram, p, player::request_code) == request_poke;
    const uint32_t h = get(rdram, puck, puck_record::holder);
    if (!poke) {
        const float since = simulation::match_flow::now(rdram) - get(rdram, p, player::possession_time);
        if (!(h == 0 && to_double(since) >= read_f64(rdram, chase_delay) && to_double(get(rdram, puck, puck_record::height)) <= 2.0)) {
            set_result(ctx, 0u);
            return;
        }
    }

    const double dt = read_f64(rdram, prediction_step);
    Vec3 k = read_vec3(rdram, puck_position);
    const Vec3 pv = read_vec3(rdram, puck_velocity);
    const Vec3 v{to_single(to_double(pv.x) * dt), 0.0f, to_single(to_double(pv.z) * dt)};
    Vec3 q = read_vec3(rdram, p + player::body_position);
    const double lead = to_double(get(rdram, p, player::step_scale)) * dt;
    const Vec3 u{to_single(to_double(get(rdram, p, player::velocity_x)) * lead), 0.0f,
                 to_single(to_double(get(rdram, p, player::velocity_z)) * lead)};
    const float r = to_single(to_double(call_for_float(rdram, ctx, stick_reach, p)) - 0.5);
    const double outer = (to_double(r) + 7.0) * (to_double(r) + 7.0);
    const double inner = (6.0 - to_double(r)) * (6.0 - to_double(r));
    const double near_goal = to_double(get(rdram, rink_geometry, rink::goal_line)) - 10.0;
    float tau = 0.0f;

    for (int i = 0; i < prediction_steps; ++i) {
        k.x += v.x;
        k.z += v.z;
        k.y = 0.0f;
        q.x += u.x;
        q.z += u.z;
        q.y = 0.0f;
        tau = to_single(to_double(tau) + dt);
        const Vec3 e{k.x - q.x, k.y - q.y, k.z - q.z};
        const double dist2 = to_double(e.z * e.z + e.x * e.x);
        if (!(inner <= dist2 && dist2 <= outer)) continue;

        // No poke through a net.
        uint32_t net_record = 0;
        if (std::fabs(q.x) < 10.0f && to_double(q.z) > near_goal) {
            net_record = goal_nets.at(1);
        } else if (std::fabs(q.x) < 10.0f && to_double(q.z) < -near_goal) {
            net_record = goal_nets.at(0);
        }
        if (net_record != 0) {
            const Vec3 n = read_vec3(rdram, net_record + net::front_point);
            write_vec3(rdram, in_a, {q.x - n.x, 0.0f, q.z - n.z});
            write_vec3(rdram, in_b, {k.x - n.x, 0.0f, k.z - n.z});
            call_with(rdram, ctx, gfx::matrix_times_vector, in_a, a_vec, net_record + net::orientation);
            call_with(rdram, ctx, gfx::matrix_times_vector, in_b, b_vec, net_record + net::orientation);
            if (call_with(rdram, ctx, segment_through_box, get(rdram, net_record, net::box), a_vec, b_vec, net_box_scale) != 0) continue;
        }
        // No poke from behind a holder who faces away.
        if (h != 0) {
            const Vec3 g{get(rdram, h, player::x) + get(rdram, h, player::velocity_x) * tau, 0.0f,
                         get(rdram, h, player::z) + get(rdram, h, player::velocity_z) * tau};
            const Vec3 back{q.x - g.x, 0.0f, q.z - g.z};
            write_vec3(rdram, e_vec, back);
            if (to_double(back.x * back.x + back.z * back.z) < read_f64(rdram, holder_facing_distance) &&
                call_for_float(rdram, ctx, gfx::dot_row_2, e_vec, h + player::orientation) < 0.0f) {
                continue;
            }
        }
        const float a = float_call(rdram, ctx, gfx::arc_tangent2, k.x - q.x, k.z - q.z);
        const float facing = get(rdram, p, player::facing_angle);
        const double d = to_double(float_call(rdram, ctx, gfx::angle_difference, a, facing));
        const bool set_anim = get(rdram, get(rdram, p, player::profile), profile::animation_set) != 0;
        int16_t state;
        double t;
        if (d > read_f64(rdram, band_62_low) && d <= read_f64(rdram, band_62_high)) {
            state = 62;
            t = set_anim ? to_double(facing) - read_f64(rdram, offset_62_set) : to_double(facing) + read_f64(rdram, offset_62_plain);
        } else if (d > read_f64(rdram, band_62_high) && d <= read_f64(rdram, band_63_high)) {
            state = 63;
            t = to_double(facing) + read_f64(rdram, set_anim ? offset_63_set : offset_63_plain);
        } else if (d > read_f64(rdram, band_64_low) && d <= read_f64(rdram, band_62_low)) {
            state = 64;
            t = to_double(facing) + read_f64(rdram, set_anim ? offset_64_set : offset_64_plain);
        } else {
            continue;
        }
        set(rdram, p, player::turn_amount, float_call(rdram, ctx, gfx::angle_difference, a, to_single(t)));
        set(rdram, p, player::requested_state, state);
        set_result(ctx, 1u);
        return;
    }
    if (poke) {
        set(rdram, p, player::requested_state, int16_t{62});
        set_result(ctx, 1u);
        return;
    }
    set_result(ctx, 0u);
}

// Reception (s0 the skater) -> 1 when the skater got the puck: a loose or passed puck near the
// stick or body, or a steal by a poke from an opponent's stick.
void func_80043D58(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = Regs{ctx}.s0();
    GuestFrame frame(rdram, ctx, 0x58);
    const uint32_t closest = frame.local(0x10);
    const uint32_t stick = frame.local(0x1C);
    const uint32_t stick_closest = frame.local(0x28);
    const uint32_t offset = frame.local(0x34);
    const uint32_t seen = frame.local(0x40);

    auto take = [&] {
        call_with(rdram, ctx, give_puck, p);
        set_result(ctx, 1u);
    };
    const uint32_t h = get(rdram, puck, puck_record::holder);
    if (h != 0) {
        const int16_t active = get(rdram, p, player::action_state);
        if (get(rdram, h, player::team) == get(rdram, p, player::team) ||
            !(get(rdram, p, player::request_code) == request_poke || (active >= 62 && active <= 64)) ||
            get(rdram, h, player::control) == control_goalie) {
            set_result(ctx, 0u);
            return;
        }
    }
    // A one-timer takes the puck off its path without a receive action.
    if (h == 0 && get(rdram, p, player::one_timer) != 0 &&
        to_double(path_distance(rdram, ctx, p + player::body_position, closest)) < 7.0) {
        return take();
    }

    call_with(rdram, ctx, node_world_position, p, stick);
    const float dy = get(rdram, puck, puck_record::height) - read_f32(rdram, stick + 4);
    if (to_double(dy * dy) < 2.25) {
        const float d = path_distance(rdram, ctx, stick, stick_closest);
        if (d < call_for_float(rdram, ctx, stick_reach, p)) {
            if (h == 0) return take();
            write_vec3(rdram, offset, {get(rdram, p, player::x) - get(rdram, h, player::x),
                                       get(rdram, p, player::y) - get(rdram, h, player::y),
                                       get(rdram, p, player::z) - get(rdram, h, player::z)});
            call_with(rdram, ctx, gfx::matrix_times_vector, offset, seen, h + player::orientation);
            const Vec3 l = read_vec3(rdram, seen);
            const double a = to_double(float_call(rdram, ctx, gfx::arc_tangent2, l.x, l.z));
            if (a > read_f64(rdram, steal_angle_low) && a <= read_f64(rdram, steal_angle_high)) return take();
        }
    }

    if (to_double(path_distance(rdram, ctx, p + player::body_position, closest)) < 4.0) {
        set_result(ctx, call_with(rdram, ctx, receive_attempt, p, closest, 1) != 0 ? 1u : 0u);
        return;
    }
    set_result(ctx, 0u);
}

} // extern "C"
