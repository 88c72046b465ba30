// Physics bodies: the step that opens a body's frame (optionally resetting it), the step of a
// puck-like object's body and the body's weight turned into its own frame.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;

namespace {

// Game data: the mass scale (float) and g (double, high word first).
constexpr uint32_t mass_scale = 0x800AFCDC;
constexpr uint32_t gravity = 0x800AFCE0;
// Puck-like objects (the puck, loose nets) all weigh 20.0 mass units.
constexpr uint32_t object_mass_factor = 0x41A00000;

constexpr uint32_t accumulator_floats = 9;  // force, applied force and drag

float component(const uint8_t* rdram, uint32_t vector, uint32_t k) { return read_f32(rdram, vector + 4 * k); }

} // namespace

extern "C" {

// Opens a new frame of a body: elapsed time, cleared force accumulators, speed; with the reset
// flag the body first starts at rest at the origin with the given mass.
void func_800529D0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t b = arg_u32(ctx, 0);
    const float mass_factor = bits_to_float(arg_u32(ctx, 1));
    const uint32_t reset = arg_u32(ctx, 2);
    if (reset != 0) {
        call_with(rdram, ctx, graphics::copy_matrix, simulation::graphics::identity_matrix3, b + body::orientation);
        for (uint32_t k = 0; k < 3; ++k) {
            write_f32(rdram, b + body::position + 4 * k, 0.0f);
            write_f32(rdram, b + body::local_velocity + 4 * k, 0.0f);
            write_f32(rdram, b + body::world_velocity + 4 * k, 0.0f);
            write_f32(rdram, b + body::acceleration + 4 * k, 0.0f);
        }
        const float mass = mass_factor * read_f32(rdram, mass_scale);
        set(rdram, b, body::mass, mass);
        set(rdram, b, body::inverse_mass, to_single(1.0 / to_double(mass)));
        write_f32(rdram, b + body::weight, 0.0f);
        write_f32(rdram, b + body::weight + 4, to_single(to_double(mass) * -1.0 * read_f64(rdram, gravity)));
        write_f32(rdram, b + body::weight + 8, 0.0f);
        set(rdram, b, body::speed, 0.0f);
        set(rdram, b, body::last_step, match_flow::now(rdram));
    }
    const float now = match_flow::now(rdram);
    set(rdram, b, body::elapsed, now - get(rdram, b, body::last_step));
    set(rdram, b, body::last_step, now);
    for (uint32_t k = 0; k < accumulator_floats; ++k) write_f32(rdram, b + body::force + 4 * k, 0.0f);
    const uint32_t v = b + body::world_velocity;
    const float vx = component(rdram, v, 0), vy = component(rdram, v, 1), vz = component(rdram, v, 2);
    set(rdram, b, body::speed, graphics::square_root_of(rdram, ctx, vz * vz + (vx * vx + vy * vy)));
}

// Steps the body of a puck-like object (the body at +0x18) with the objects' mass.
void func_80052B38(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    const uint32_t record = arg_u32(ctx, 0);
    const uint32_t reset = arg_u32(ctx, 1);
    set_arg(ctx, 0, record + object_body);
    set_arg(ctx, 1, object_mass_factor);
    set_arg(ctx, 2, reset);
    func_800529D0(rdram, ctx);
}

// Turns the body's weight into its own frame and adds it to the force (the body in s0).
void func_800538D8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = Regs{ctx}.s0();
    call_with(rdram, ctx, graphics::matrix_times_vector, b + body::weight, b + body::local_weight, b + body::orientation);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t f = b + body::force + 4 * k;
        write_f32(rdram, f, read_f32(rdram, f) + component(rdram, b + body::local_weight, k));
    }
}

} // extern "C"
