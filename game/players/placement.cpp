// Player placement and body utilities: putting a player on the ice, the shove along a push, the
// position prediction, closing speeds and time estimates, and the reset of a runaway body.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;

namespace {

// Players weigh 200.0 mass units.
constexpr uint32_t player_mass_factor = 0x43480000;

// Game data: the sanity check's limits, the time estimate's weights.
constexpr uint32_t velocity_high = 0x800B0128;    // double
constexpr uint32_t velocity_low = 0x800B0130;     // double
constexpr uint32_t force_low_per_mass = 0x800B0118;
constexpr uint32_t acceleration_low = 0x800B011C;
constexpr uint32_t force_and_acceleration_high = 0x800B0120;  // per mass for the force
constexpr uint32_t fastest_closing_division = 0x800B00F0;     // double: closing speeds from here divide
constexpr uint32_t distance_weight = 0x800B00F8;  // double
constexpr uint32_t turn_weight = 0x800B0100;      // double
constexpr uint32_t slow_closing_base = 0x800B0108;  // double
constexpr uint32_t slow_closing_weight = 0x800B0110;  // double

constexpr float longest_prediction = 0.5f;
constexpr float least_prediction_speed = 40.0f;

void copy_vector(uint8_t* rdram, uint32_t from, uint32_t to) { write_vector(rdram, to, x_of(rdram, from), y_of(rdram, from), z_of(rdram, from)); }

// Body step with the players' mass.
void step_player_body(uint8_t* rdram, zirera_context* ctx, uint32_t b, uint32_t reset) {
    call_with(rdram, ctx, body_step, b, player_mass_factor, reset);
}

} // namespace

extern "C" {

void func_80057C58(uint8_t* rdram, zirera_context* ctx);

// Puts a player on the ice: with the reset flag the body starts at rest at the given position and
// heading with no action state; without it the body only opens a new frame.
void func_80056C18(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t reset = arg_u32(ctx, 1);
    const float heading = bits_to_float(arg_u32(ctx, 2));
    const uint32_t position = arg_u32(ctx, 3);
    if (reset == 0) {
        step_player_body(rdram, ctx, p + player::body, 0);
        return;
    }
    step_player_body(rdram, ctx, p + player::body, 1);
    set_f12(ctx, heading);
    set_arg(ctx, 1, p + player::orientation);
    call_address(rdram, ctx, graphics::rotate_about_y);
    copy_vector(rdram, position, p + player::body_position);
    set(rdram, p, player::action_state, 0);
    set(rdram, p, player::requested_action, 0);
}

// Shoves a player along a push: the velocity against the push is dropped, then the push added.
void func_800579A0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x70);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t push = arg_u32(ctx, 1);
    const uint32_t u = frame.local(0x18);
    const uint32_t f = frame.local(0x24);   // rows u x k, k, u
    const uint32_t w = frame.local(0x48);
    const uint32_t velocity = p + player::velocity;
    copy_vector(rdram, push, u);
    call_with(rdram, ctx, graphics::normalise, u);
    const float ux = x_of(rdram, u), uy = y_of(rdram, u), uz = z_of(rdram, u);
    const float kx = x_of(rdram, vertical_axis), ky = y_of(rdram, vertical_axis), kz = z_of(rdram, vertical_axis);
    write_vector(rdram, f, uy * kz - uz * ky, uz * kx - ux * kz, ux * ky - uy * kx);
    write_vector(rdram, f + 12, kx, ky, kz);
    write_vector(rdram, f + 24, ux, uy, uz);
    call_with(rdram, ctx, graphics::matrix_times_vector, velocity, w, f);
    if (z_of(rdram, w) < 0.0f) {
        write_f32(rdram, w + 8, 0.0f);
        call_with(rdram, ctx, graphics::row_times_matrix, w, velocity, f);
    }
    write_vector(rdram, velocity, x_of(rdram, velocity) + x_of(rdram, push), y_of(rdram, velocity) + y_of(rdram, push),
                 z_of(rdram, velocity) + z_of(rdram, push));
    call_with(rdram, ctx, graphics::matrix_times_vector, velocity, p + player::local_velocity, p + player::orientation);
}

// Predicts where a body will be on the ice after t seconds (at most half a second of
// acceleration), no farther than its speed, or the least prediction speed, carries it.
void func_80057ADC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t b = arg_u32(ctx, 0);
    const float t = bits_to_float(arg_u32(ctx, 1));
    const uint32_t out = arg_u32(ctx, 2);
    const uint32_t v = b + body::world_velocity;
    const uint32_t a = b + body::acceleration;
    float dx = x_of(rdram, v) * t;
    float dz = z_of(rdram, v) * t;
    const float clamped = t > longest_prediction ? longest_prediction : t;
    const float squared = clamped * clamped;
    dx = dx + to_single(to_double(x_of(rdram, a) * squared) * 0.5);
    dz = dz + to_single(to_double(z_of(rdram, a) * squared) * 0.5);
    const float speed = get(rdram, b, body::speed);
    const float limit = (speed < least_prediction_speed ? least_prediction_speed : speed) * clamped;
    const float length = graphics::square_root_of(rdram, ctx, dx * dx + dz * dz);
    if (length > limit) {
        const float scale = limit / length;
        dx = dx * scale;
        dz = dz * scale;
    }
    const uint32_t position = b + body::position;
    write_vector(rdram, out, x_of(rdram, position) + dx, 0.0f, z_of(rdram, position) + dz);
}

// Closing speed of point A on point B along the horizontal direction from A to B; the direction
// and the distance go to the outputs.
void func_80057C58(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t va = arg_u32(ctx, 1);
    const uint32_t b = arg_u32(ctx, 2);
    const uint32_t vb = arg_u32(ctx, 3);
    const uint32_t direction = frame.incoming_arg(4);
    const uint32_t distance = frame.incoming_arg(5);
    write_vector(rdram, direction, x_of(rdram, b) - x_of(rdram, a), 0.0f, z_of(rdram, b) - z_of(rdram, a));
    call_with(rdram, ctx, graphics::flatten_normalise, direction);
    write_f32(rdram, distance, float_result(ctx));
    const float dx = x_of(rdram, direction), dz = z_of(rdram, direction);
    set_float_result(ctx, (x_of(rdram, va) * dx + z_of(rdram, va) * dz) - (x_of(rdram, vb) * dx + z_of(rdram, vb) * dz));
}

// Estimated time for a player to reach a moving target: distance over closing speed when it
// closes fast, otherwise weighted by the distance and the closing speed or the turn to make.
void func_80057CF4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x58);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t target = arg_u32(ctx, 1);
    const uint32_t target_velocity = arg_u32(ctx, 2);
    const uint32_t distance = arg_u32(ctx, 3);
    const uint32_t closing_out = frame.incoming_arg(4);
    const uint32_t direction = frame.local(0x20);
    const uint32_t u1 = frame.local(0x2C);
    const uint32_t u2 = frame.local(0x38);
    frame.set_outgoing_arg(4, direction);
    frame.set_outgoing_arg(5, distance);
    set_arg(ctx, 0, p + player::body_position);
    set_arg(ctx, 1, p + player::velocity);
    set_arg(ctx, 2, target);
    set_arg(ctx, 3, target_velocity);
    func_80057C58(rdram, ctx);
    const float closing = float_result(ctx);
    write_f32(rdram, closing_out, closing);
    const float dist = read_f32(rdram, distance);
    float result;
    if (to_double(closing) >= read_f64(rdram, fastest_closing_division)) {
        result = dist / closing;
    } else if (closing >= 0.0f) {
        const float base = to_single(to_single(to_double(dist) * read_f64(rdram, distance_weight)) +
                                     read_f64(rdram, slow_closing_base));
        result = base - to_single(to_double(closing) * read_f64(rdram, slow_closing_weight));
    } else {
        copy_vector(rdram, p + player::velocity, u1);
        call_with(rdram, ctx, graphics::flatten_normalise, u1);
        copy_vector(rdram, target_velocity, u2);
        call_with(rdram, ctx, graphics::flatten_normalise, u2);
        float turn = x_of(rdram, u1) * x_of(rdram, u2) + z_of(rdram, u1) * z_of(rdram, u2);
        if (turn < 0.0f) turn = -turn;
        result = to_single(to_double(dist) * read_f64(rdram, distance_weight)) +
                 to_single(to_double(turn) * read_f64(rdram, turn_weight));
    }
    set_float_result(ctx, result);
}

// Sanity check of a body: velocities, forces or accelerations out of range reset the body and
// give a code with a digit per kind (1 velocity, 10 force, 100 acceleration) weighted 1, 2, 4 by
// axis.
void func_80057E90(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t b = arg_u32(ctx, 0);
    const float mass = get(rdram, b, body::mass);
    int32_t code = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        const int32_t weight = 1 << k;
        const double velocity = to_double(read_f32(rdram, b + body::local_velocity + 4 * k));
        if (velocity < read_f64(rdram, velocity_low) || velocity > read_f64(rdram, velocity_high)) code += weight;
        const float force = read_f32(rdram, b + body::force + 4 * k);
        if (force < mass * read_f32(rdram, force_low_per_mass) || force > mass * read_f32(rdram, force_and_acceleration_high))
            code += 10 * weight;
        const float acceleration = read_f32(rdram, b + body::acceleration + 4 * k);
        if (acceleration < read_f32(rdram, acceleration_low) || acceleration > read_f32(rdram, force_and_acceleration_high))
            code += 100 * weight;
    }
    if (code != 0) step_player_body(rdram, ctx, b, 1);
    set_result(ctx, code);
}

} // extern "C"
