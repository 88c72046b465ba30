// Reverse skating against the puck carrier: a defender in front of an opposing carrier turns to
// skate backwards (or switches at once when slow), keeps skating backwards while it holds its
// place, and turns forward again when it no longer faces the carrier.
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

// Game data (doubles): the angle factors of the carrier test and of the aim window, and the
// turn-to-reverse and hold windows of the velocity's angle in the carrier frame.
constexpr uint32_t carrier_angle_factor = 0x800AE788;
constexpr uint32_t aim_angle_factor = 0x800AE790;
constexpr uint32_t turn_window_low = 0x800AE798;
constexpr uint32_t turn_window_high = 0x800AE7A0;
constexpr uint32_t hold_window_low = 0x800AE7A8;
constexpr uint32_t hold_window_high = 0x800AE7B0;

// The carrier frame: a matrix (rows right, up, forward) and its origin.
constexpr uint32_t carrier_frame_size = 48;
constexpr uint32_t carrier_frame_forward = 0x18;
constexpr uint32_t carrier_frame_origin = 0x24;

// The band and angle of the carrier test; the wider one once the skater already faced the
// carrier or skates backwards.
struct CarrierBand {
    float nearest, behind, farthest, low_angle, high_angle;
};
constexpr CarrierBand first_band{10.0f, 43.0f, 25.0f, -10.0f, 10.0f};
constexpr CarrierBand held_band{3.0f, 56.0f, 35.0f, -12.5f, 12.5f};

bool in_window(double a, double low, double high) { return a > low && a <= high; }

} // namespace

extern "C" {

// Carrier test (s0 the carrier frame, s1 the skater, s2 the carrier, s3 the flag): is the
// skater in front of the carrier on its way to the skater's net, inside the band and angle?
void func_80046178(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    FloatRegs f{ctx};
    const uint32_t cf = regs.s0();
    const uint32_t p = regs.s1();
    const uint32_t h = regs.s2();
    const int16_t flag = static_cast<int16_t>(regs.s3().u());
    GuestFrame frame(rdram, ctx, 0x58);
    const uint32_t skater_at = frame.local(0x10);
    const uint32_t carrier_at = frame.local(0x1C);
    const uint32_t direction = frame.local(0x28);
    const uint32_t offset = frame.local(0x34);
    const uint32_t seen = frame.local(0x40);

    call_with(rdram, ctx, predict_position, p + player::body, 0.0f, skater_at);
    call_with(rdram, ctx, predict_position, h + player::body, 0.0f, carrier_at);
    const Vec3 ps = read_vec3(rdram, skater_at);
    const Vec3 hs = read_vec3(rdram, carrier_at);
    const uint32_t own_net = get(rdram, team_table.at(static_cast<uint32_t>(get(rdram, p, player::team))), team::net);
    const float margin = get(rdram, rink_geometry, rink::goal_line) - get(rdram, rink_geometry, rink::zone_line);
    if (margin > std::fabs(ps.z - get(rdram, own_net, net::front_z))) {
        set_result(ctx, 0u);
        return;
    }

    const CarrierBand& band = flag == 0 ? first_band : held_band;
    f.f20() = band.nearest;
    f.f22() = band.behind;
    f.f24() = band.farthest;
    f.f26() = band.low_angle;
    f.f28() = band.high_angle;
    if (to_double(get(rdram, h, player::speed)) < 10.0 && to_double(get(rdram, p, player::speed)) < 10.0) f.f20() = 0.0f;
    const float nearest = f.f20();

    const Vec3 target = read_vec3(rdram, own_net + net::front_point);
    write_vec3(rdram, direction, {target.x - hs.x, target.y - hs.y, target.z - hs.z});
    call_with(rdram, ctx, orientation_from_direction, direction, cf);
    const Vec3 forward = read_vec3(rdram, cf + carrier_frame_forward);
    const Vec3 origin{hs.x - band.behind * forward.x, hs.y - band.behind * forward.y, hs.z - band.behind * forward.z};
    write_vec3(rdram, cf + carrier_frame_origin, origin);
    write_vec3(rdram, offset, {ps.x - origin.x, ps.y - origin.y, ps.z - origin.z});
    call_with(rdram, ctx, gfx::matrix_times_vector, offset, seen, cf);
    const Vec3 r = read_vec3(rdram, seen);
    if (r.z < nearest + band.behind || r.z > band.behind + band.farthest) {
        set_result(ctx, 0u);
        return;
    }
    const double a = to_double(float_call(rdram, ctx, gfx::arc_tangent2, r.x, r.z));
    const double g = read_f64(rdram, carrier_angle_factor);
    set_result(ctx, (to_double(band.low_angle) * g < a && a <= g * to_double(band.high_angle)) ? 1u : 0u);
}

// Reverse-skating check (a0 the skater) -> 1 when a turn-around was requested or its window is
// open, which keeps the rest of the movement choice off.
void func_8004645C(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x70);
    const uint32_t cf = frame.local(0x10);
    const uint32_t aim = frame.local(0x10 + carrier_frame_size);
    const uint32_t seen = frame.local(0x1C + carrier_frame_size);
    const uint32_t to_puck = frame.local(0x10 + carrier_frame_size);

    auto finish = [&](uint32_t v) { set_result(ctx, v); };
    if (get(rdram, p, player::reverse_window) != 0) return finish(1);
    const int16_t requested = get(rdram, p, player::requested_state);
    const int16_t active = get(rdram, p, player::action_state);
    // +0x164 also forbids the turn-around.
    if (get(rdram, p, player::extra_effort) != 0 || get(rdram, p, player::control) == control_referee ||
        is_skid_state(requested) || is_down_state(active) || is_down_state(requested)) {
        return finish(0);
    }

    const uint32_t h = get(rdram, puck, puck_record::holder);
    const double speed = to_double(get(rdram, p, player::speed));
    if (h != 0) {
        const uint8_t hc = get(rdram, h, player::control);
        if ((hc == control_human || hc == control_computer) &&
            simulation::match_flow::game_state(rdram) != simulation::match_flow::state_fight &&
            get(rdram, h, player::team) != get(rdram, p, player::team)) {
            Regs regs{ctx};
            regs.s0() = cf;
            regs.s1() = p;
            regs.s2() = h;
            regs.s3() = (get(rdram, p, player::carrier_ahead) != 0 || get(rdram, p, player::reverse) != 0) ? 1u : 0u;
            call_address(rdram, ctx, carrier_test);
            if (result_u32(ctx) == 0) {
                set(rdram, p, player::carrier_ahead, int8_t{0});
            } else {
                set(rdram, p, player::carrier_ahead, int8_t{1});
                const bool forward = get(rdram, p, player::reverse) == 0;
                const double carrier_speed = to_double(get(rdram, h, player::speed));
                if (!forward || carrier_speed < 5.0 || carrier_speed + 1.0 <= speed) {
                    Vec3 u;
                    if (get(rdram, p, player::stick_active) != 0) {
                        u = read_vec3(rdram, p + player::stick);
                    } else if (speed > 1.0) {
                        u = read_vec3(rdram, p + player::velocity);
                    } else {
                        const Vec3 fv = read_vec3(rdram, p + player::facing);
                        u = {to_single(to_double(fv.x) * -1.0), to_single(to_double(fv.y) * -1.0),
                             to_single(to_double(fv.z) * -1.0)};
                    }
                    write_vec3(rdram, aim, u);
                    call_with(rdram, ctx, gfx::matrix_times_vector, aim, seen, cf);
                    Vec3 w = read_vec3(rdram, seen);
                    const double a = to_double(float_call(rdram, ctx, gfx::arc_tangent2, w.x, w.z));
                    const double window = (!forward && speed > 10.0) ? 120.0 : 60.0;
                    const double factor = read_f64(rdram, aim_angle_factor);
                    if (-window * factor < a && a <= window * factor) {
                        if (speed <= 5.0) {
                            set(rdram, p, player::reverse, int8_t{1});
                            return finish(0);
                        }
                        call_with(rdram, ctx, gfx::matrix_times_vector, p + player::velocity, seen, cf);
                        w = read_vec3(rdram, seen);
                        const double moving = to_double(float_call(rdram, ctx, gfx::arc_tangent2, w.x, w.z));
                        const bool waited =
                            to_double(simulation::match_flow::now(rdram) - get(rdram, p, player::reverse_time)) > 4.0;
                        if (forward && waited) {
                            if (in_window(moving, read_f64(rdram, turn_window_low), read_f64(rdram, turn_window_high))) {
                                set(rdram, p, player::reverse_window, int8_t{1});
                                set(rdram, p, player::requested_state, static_cast<int16_t>(w.x >= 0.0f ? 26 : 28));
                                return finish(1);
                            }
                        } else if (in_window(moving, read_f64(rdram, hold_window_low), read_f64(rdram, hold_window_high))) {
                            return finish(0);
                        }
                    }
                }
            }
        }
    }

    // Backwards skaters turn forward again, or simply stop reversing when slow or steering
    // against their motion.
    if (get(rdram, p, player::reverse) == 0) return finish(0);
    if (speed <= 5.0) {
        set(rdram, p, player::reverse, int8_t{0});
        return finish(0);
    }
    float g = 1.0f;
    if (get(rdram, p, player::stick_active) != 0) {
        const Vec3 v = read_vec3(rdram, p + player::velocity);
        const Vec3 s = read_vec3(rdram, p + player::stick);
        g = (v.x * s.x + v.y * s.y) + v.z * s.z;
    }
    if (!(g > 0.0f)) {
        set(rdram, p, player::reverse, int8_t{0});
        return finish(0);
    }
    set(rdram, p, player::reverse_window, int8_t{1});
    const Vec3 at = read_vec3(rdram, puck_position);
    write_vec3(rdram, to_puck, {at.x - get(rdram, p, player::x), at.y - get(rdram, p, player::y), at.z - get(rdram, p, player::z)});
    const float d = call_for_float(rdram, ctx, gfx::dot, to_puck, p + player::orientation);
    set(rdram, p, player::requested_state, static_cast<int16_t>(d >= 0.0f ? 25 : 27));
    finish(1);
}

} // extern "C"
