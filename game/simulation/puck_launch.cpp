// Putting the puck into flight: the launch with a direction and speed, the pass that leads a
// teammate by an iterated flight time, and the aim code of a human shooter's held directions.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;

namespace {

// Game data of the pass: the speed-bound factor and fixed lower bound (floats), the flight-time
// limit and the two flight-time factors (doubles).
constexpr uint32_t pass_bound_factor = 0x800B4DE8;
constexpr uint32_t pass_fixed_low = 0x800B4DEC;
constexpr uint32_t pass_shortest_time = 0x800B4DF0;
constexpr uint32_t pass_too_slow_factor = 0x800B4DF8;
constexpr uint32_t pass_too_fast_factor = 0x800B4E00;
constexpr float pass_fixed_high = 132.0f;
// The pass loop ends on its own when its flight time leaves its limits; a table that keeps the
// time in between without settling ends here, with the last iteration's speed.
constexpr int pass_iteration_limit = 1000;

// Aim table: a row of 24 bytes per zone, the value of code c (1..6) at +4c.
constexpr uint32_t aim_table = 0x800B4B94;
constexpr uint32_t aim_row_size = 24;

// Clamps to [-limit, +limit] as the pass does: the negative bound is tested first.
float clamp_to(float v, float limit) {
    if (v < -limit) return -limit;
    if (v > limit) return limit;
    return v;
}

} // namespace

extern "C" {

// Launches the loose puck along a direction at a speed, recording who released it.
void func_8005CA88(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t direction = arg_u32(ctx, 1);
    const float speed = bits_to_float(arg_u32(ctx, 2));
    if (get(rdram, front_end::game_options, front_end::game_option::rules_option) == 1) {
        call_with(rdram, ctx, simulation::match_flow::launch_caption, p, direction, direction);
    }
    const Vec3 d = read_vec3(rdram, direction);
    write_vec3(rdram, puck_velocity, {d.x * speed, d.y * speed, d.z * speed});
    call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, puck_orientation);
    call_with(rdram, ctx, simulation::graphics::matrix_times_vector, puck_velocity, puck_body_velocity, puck_orientation);
    call_with(rdram, ctx, players::draw_puck_spin, puck, speed);
    set(rdram, puck, puck_record::releaser, p);
    set(rdram, puck, puck_record::release_time, simulation::match_flow::now(rdram));
    if (p != 0) set(rdram, p, players::player::pass_receiver, -1);
}

// Passes the puck from its holder to a teammate, leading the receiver by the flight time.
void func_8005CEAC(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t receiver = arg_u32(ctx, 0);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    // Callers pass only while the puck is held; without a holder there is no passer to record.
    if (holder != 0) set(rdram, team_table.at(static_cast<uint32_t>(get(rdram, holder, player::team))), team::last_passer, holder);
    call_with(rdram, ctx, give_puck, 0);

    const uint32_t tuning_values = get(rdram, tuning_record);
    float low, high;
    if (get(rdram, front_end::game_options, front_end::game_option::play_style_option) != 0) {
        const float f = read_f32(rdram, pass_bound_factor);
        low = get(rdram, tuning_values, tuning::pass_speed_low) * f;
        high = get(rdram, tuning_values, tuning::pass_speed_high) * f;
    } else {
        low = read_f32(rdram, pass_fixed_low);
        high = pass_fixed_high;
    }
    float t = get(rdram, tuning_values, tuning::pass_flight_time);

    const uint32_t predicted = frame.local(0x20);
    const uint32_t direction = frame.local(0x30);
    float v = 0.0f;
    for (int iteration = 0; iteration < pass_iteration_limit; ++iteration) {
        call_with(rdram, ctx, predict_position, receiver + player::body, get(rdram, receiver, player::step_scale) * t,
                  predicted);
        const double k = get(rdram, receiver, player::one_timer) == 0 ? 6.0 : 3.0;
        const Vec3 facing = read_vec3(rdram, receiver + player::facing);
        const Vec3 p = read_vec3(rdram, predicted);
        Vec3 q{p.x + to_single(to_double(facing.x) * k), p.y + to_single(to_double(facing.y) * k),
               p.z + to_single(to_double(facing.z) * k)};
        q.x = clamp_to(q.x, get(rdram, rink_geometry, rink::half_width));
        q.z = clamp_to(q.z, get(rdram, rink_geometry, rink::half_length));
        const Vec3 at = read_vec3(rdram, puck_position);
        write_vec3(rdram, direction, {q.x - at.x, q.y - at.y, q.z - at.z});
        call_with(rdram, ctx, simulation::graphics::flatten_normalise, direction);
        v = float_result(ctx) / t;
        bool settled = false;
        if (v < low) {
            t = to_single(to_double(t) * read_f64(rdram, pass_too_slow_factor));
        } else if (v > high) {
            t = to_single(to_double(t) * read_f64(rdram, pass_too_fast_factor));
        } else {
            settled = true;
        }
        if (to_double(t) < read_f64(rdram, pass_shortest_time) || to_double(t) > 1.0 || settled) break;
    }
    call_with(rdram, ctx, launch_puck, holder, direction, v);

    if (get(rdram, receiver, player::control) == control_computer) call_with(rdram, ctx, replan_receiver, receiver);
    set(rdram, team_table.at(static_cast<uint32_t>(get(rdram, receiver, player::team))), team::puck_player_slot,
        get(rdram, receiver, player::slot));
    if (holder != 0) set(rdram, holder, player::request_b, 0);
    set(rdram, puck, puck_record::pass_receiver, receiver);
    set(rdram, puck, puck_record::flags, get(rdram, puck, puck_record::flags) | puck_pass);
    write_vec3(rdram, puck + puck_record::spin, {0.0f, 0.0f, 0.0f});
}

// Aim code of a shot (s0 the shooter): a human's held directions give codes 1..6 with a value
// from the aim table, stored at the float whose address is in s6; v0 = the code.
void func_8005D308(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    Regs regs{ctx};
    const uint32_t shooter = regs.s0();
    const uint32_t out = regs.s6();
    const int32_t zone = get(rdram, get(rdram, shooter, player::cell), rink_cell::zone);
    int32_t code = zone;
    bool table_value = false;
    const uint32_t pad = get(rdram, shooter, player::pad);
    if (get(rdram, shooter, player::control) == control_human && pad != 0) {
        auto held = [&](uint32_t entry) {
            return call_with(rdram, ctx, kernel::channel_held, read_s16(rdram, pad + entry)) != 0;
        };
        const bool k4 = held(0x04);
        const bool k6 = held(0x06);
        const bool k0 = held(0x00);
        const bool k2 = held(0x02);
        const int32_t side = k4 ? 0 : (k6 ? 2 : 1);
        const bool team0 = get(rdram, shooter, player::team) == 0;
        const bool first = team0 ? k0 : k2;
        const bool second = team0 ? k2 : k0;
        if (first) {
            code = side + 1;
            table_value = true;
        } else if (second) {
            code = side + 4;
            table_value = true;
        } else if (side == 0) {
            code = zone <= 3 ? 1 : 4;
            table_value = true;
        } else if (side == 2) {
            code = zone <= 3 ? 3 : 6;
            table_value = true;
        }
    }
    uint32_t value = 0;
    if (table_value && zone != 0 && code != 0) {
        // The zone comes from the cell data: a row outside guest memory reads as 0.
        const uint32_t entry = aim_table + aim_row_size * static_cast<uint32_t>(zone) + 4u * static_cast<uint32_t>(code);
        if (is_guest_range(entry, 4)) value = read_u32(rdram, entry);
    }
    write_u32(rdram, out, value);
    set_result(ctx, code);
}

} // extern "C"
