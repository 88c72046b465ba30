// Skater motion: the quadratic drag, the ground forces, the turns, the speed burst and the motion
// step that turns a skater's action state into forces, integrates its body and moves it.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
namespace puck_record = brelk::game::simulation::puck_record;

namespace {

// Game data: the drag's dead band, the air height, the ground drag, the turn limits (right and
// left), the snap band (doubles unless noted).
constexpr uint32_t drag_dead_band = 0x800AFE50;
// A body counts as on the ice while its height is strictly below this value; at or above it,
// thrust, support, side friction and ground drag are skipped.
constexpr uint32_t air_height = 0x800AFE58;
// Multiplies the forward speed before squaring, so doubling this value makes the drag four times
// as strong.
constexpr uint32_t ground_drag = 0x800AFE60;          // float
constexpr uint32_t turn_rate_right = 0x800AFE68;
constexpr uint32_t turn_rate_left = 0x800AFE70;
constexpr uint32_t snap_band = 0x800AFE78;
// The burst scales of a computer skater and of any other (floats).
constexpr uint32_t computer_burst_scale = 0x800AFEA4;
constexpr uint32_t other_burst_scale = 0x800AFEA8;
// The state table's constants (floats unless noted).
constexpr uint32_t glide_speed_scale = 0x800B00A8;    // double
constexpr uint32_t stride_thrust_scale = 0x800B00B0;
constexpr uint32_t crossover_thrust_scale = 0x800B00B4;
constexpr uint32_t stop_drag_computer = 0x800B00B8;
constexpr uint32_t stop_drag_other = 0x800B00BC;
constexpr uint32_t shot_drag = 0x800B00C0;
constexpr uint32_t spin_divisor = 0x800B00C8;         // double
constexpr uint32_t idle_drag_computer = 0x800B00D0;
constexpr uint32_t idle_drag_other = 0x800B00D4;
constexpr uint32_t lunge_thrust = 0x800B00D8;
constexpr uint32_t dive_thrust = 0x800B00DC;
constexpr uint32_t hold_drag_armed = 0x800B00E0;
constexpr uint32_t hold_drag = 0x800B00E4;
constexpr uint32_t celebration_drag = 0x800B00E8;

// Tuning record: burst impulses and caps (user then computer, three puck situations each) and
// the per-level thrust tables.
constexpr uint32_t user_burst_impulse = 0x10C;
// Each group holds three floats, four bytes apart and indexed by puck situation: a computer skater
// facing an opposing puck holder reads 0x118 + 4 x 2 = 0x120.
constexpr uint32_t computer_burst_impulse = 0x118;
constexpr uint32_t user_burst_cap = 0x124;
constexpr uint32_t computer_burst_cap = 0x130;
constexpr uint32_t stride_levels_a = 0x5FC;
constexpr uint32_t stride_levels_b = 0x618;
constexpr uint32_t glide_levels_a = 0x634;
constexpr uint32_t glide_levels_b = 0x650;

// Seconds since the burst mark; an age of exactly 0.5 still counts as inside the window.
constexpr float burst_window = 0.5f;
// Applies to x and z separately, so a diagonal step can still be about 42.4 long.
constexpr float position_step_limit = 30.0f;
constexpr float spin_stop_speed = 6.0f;
// Index of the local z component. Component addresses are the vector's address plus 4 x axis,
// hence the plain + 8 used for thrust and forward speed elsewhere.
constexpr uint32_t forward_axis = 2;
// The players' three-bit rebuild slot: team x 5 + slot against the low bits of the tick counter.
constexpr uint32_t rebuild_mask = 7;

void add_vector(uint8_t* rdram, uint32_t to, uint32_t from) {
    write_vector(rdram, to, x_of(rdram, to) + x_of(rdram, from), y_of(rdram, to) + y_of(rdram, from), z_of(rdram, to) + z_of(rdram, from));
}

void rotate_orientation(uint8_t* rdram, zirera_context* ctx, uint32_t orientation, float angle) {
    set_f12(ctx, angle);
    set_arg(ctx, 1, orientation);
    call_address(rdram, ctx, graphics::rotate_about_y);
}
// Local velocity = orientation x world velocity.
void local_from_world(uint8_t* rdram, zirera_context* ctx, uint32_t b) {
    // Needed after a change to the world velocity or the orientation, because drag, side friction
    // and the integration all work on the local copy.
    call_with(rdram, ctx, graphics::matrix_times_vector, b + body::world_velocity, b + body::local_velocity, b + body::orientation);
}
// World velocity = local velocity x orientation.
void world_from_local(uint8_t* rdram, zirera_context* ctx, uint32_t b) {
    // The reverse direction, needed after the local velocity is edited; otherwise the two copies
    // describe different motions.
    call_with(rdram, ctx, graphics::row_times_matrix, b + body::local_velocity, b + body::world_velocity, b + body::orientation);
}
void drag_forward(uint8_t* rdram, zirera_context* ctx, uint32_t b, float m, float n) {
    // The two floats travel as raw bits in integer arguments, since the drag routine decodes its
    // third and fourth arguments that way.
    call_with(rdram, ctx, quadratic_drag, b, forward_axis, float_to_bits(m), float_to_bits(n));
}
// Replaces just the forward component of the applied force. It takes effect when the ground forces
// add it in, so it must be set before they run.
void set_thrust(uint8_t* rdram, uint32_t b, float thrust) { write_f32(rdram, b + body::applied_force + 8, thrust); }
// The scale is not a force yet: the called routine combines it with rating, fatigue, speed band
// and puck situation, and flips the sign for a skater in reverse.
float thrust_for(uint8_t* rdram, zirera_context* ctx, uint32_t p, float scale) {
    call_with(rdram, ctx, forward_thrust, p, float_to_bits(scale));
    return float_result(ctx);
}
float catch_up(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    call_with(rdram, ctx, catch_up_factor, p);
    return float_result(ctx);
}
float level_entry(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t a, uint32_t b) {
    const uint32_t t = get(rdram, tuning_record);
    call_with(rdram, ctx, tuning_value, p, t + a, t + b);
    return float_result(ctx);
}
// Zero selects the fixed thrust scales with the catch-up factor and a quarter-strength burst;
// other values select the per-level tuning tables.
int16_t level_option(const uint8_t* rdram) { return get(rdram, front_end::game_options, front_end::game_option::play_style_option); }

// The puck situation of the burst tables: 0 free or a team-mate holds it, 1 the skater, 2 an opponent.
uint32_t puck_situation(const uint8_t* rdram, uint32_t p) {
    // A zero holder means nobody has the puck, so it must be ruled out before the holder's team is
    // read. The result is also a table index, so its order must match the tuning record.
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    if (holder == p) return 1;
    if (holder != 0 && get(rdram, holder, player::team) != get(rdram, p, player::team)) return 2;
    return 0;
}

} // namespace

extern "C" {

// Quadratic drag on one local axis: (v x m)², at least n, against the direction of motion.
void func_80056128(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = arg_u32(ctx, 0);
    const uint32_t axis = arg_u32(ctx, 1);
    const float m = bits_to_float(arg_u32(ctx, 2));
    const float n = bits_to_float(arg_u32(ctx, 3));
    const float v = read_f32(rdram, b + body::local_velocity + 4 * axis);
    // Inside the dead band nothing is written. Without this exit the minimum n would push an
    // almost motionless body back and forth.
    if (std::fabs(to_double(v)) < read_f64(rdram, drag_dead_band)) return;
    const float t = v * m;
    // With m = 2 and n = 30, a speed of 5 gives (5 x 2)² = 100, while a speed of 2 gives 16 and is
    // raised to 30.
    float d = t * t;
    if (d < n) d = n;
    const uint32_t drag = b + body::drag + 4 * axis;
    // The drag is added to what the axis already holds, so the action state's drag and the ground
    // drag build up in the same component.
    if (v > 0.0f)
        write_f32(rdram, drag, read_f32(rdram, drag) - d);
    else
        write_f32(rdram, drag, read_f32(rdram, drag) + d);
}

// The ground forces of a skater's body: gravity, and on the ice its thrust, support, side
// friction, ground drag and the stop rule; the state's drag in any case.
void func_800561C4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t b = arg_u32(ctx, 0);
    // The weight routine is called without setting arguments, so the body is placed in s0 first;
    // the saved registers must be taken before this write.
    Regs{ctx}.s0() = b;
    call_address(rdram, ctx, add_local_weight);
    const uint32_t force = b + body::force;
    if (to_double(y_of(rdram, b + body::position)) < read_f64(rdram, air_height)) {
        add_vector(rdram, force, b + body::applied_force);
        // A body that sank through the ice is put back on the surface and loses its vertical
        // speed. The local velocity is then recomputed, because the integration starts from it and
        // would bring the old fall back.
        if (y_of(rdram, b + body::position) < 0.0f) {
            write_f32(rdram, b + body::position + 4, 0.0f);
            write_f32(rdram, b + body::world_velocity + 4, 0.0f);
            local_from_world(rdram, ctx, b);
        }
        // The support is the exact opposite of the local weight, component by component, so it
        // also holds in a tilted body frame.
        const uint32_t lw = b + body::local_weight;
        float support_x = -x_of(rdram, lw);
        const float support_y = -y_of(rdram, lw), support_z = -z_of(rdram, lw);
        const float vx = x_of(rdram, b + body::local_velocity);
        const float sq = vx * vx;
        float side;
        // Side friction opposes the sideways speed in two bands: vx = 4 gives -2 x 16 = -32, and
        // vx = 1 gives -(1 + 10) = -11. The constant 10 keeps slow sliding from fading out
        // endlessly, and the bands nearly meet at 3, with 19 against 18.
        if (vx > 3.0f)
            side = -2.0f * sq;
        else if (vx < -3.0f)
            side = 2.0f * sq;
        else if (vx > 0.25f)
            side = -(sq + 10.0f);
        else if (vx < -0.25f)
            side = sq + 10.0f;
        else {
            side = 0.0f;
            // Within 0.25 either way the slide is removed outright instead of pushed, so friction
            // cannot flip its sign from step to step. The world velocity is rebuilt to match.
            if (vx != 0.0f) {
                write_f32(rdram, b + body::local_velocity, 0.0f);
                world_from_local(rdram, ctx, b);
            }
        }
        support_x = support_x + side;
        write_vector(rdram, force, x_of(rdram, force) + support_x, y_of(rdram, force) + support_y, z_of(rdram, force) + support_z);
        // This goes into the drag vector, not into the force, so the stop rule below judges the
        // force before any drag has been added.
        drag_forward(rdram, ctx, b, read_f32(rdram, ground_drag), 10.0f);
        const float vz = z_of(rdram, b + body::local_velocity);
        const float fz = z_of(rdram, force);
        // Below a speed of 8, a force against the motion stops the body dead instead of letting it
        // slide on: vz = 5 with fz = -20 sets the forward speed to zero. The force still acts in
        // the integration, so a reversal starts from rest.
        if ((-8.0f < vz && vz < 0.0f && fz > 0.0f) || (0.0f < vz && vz < 8.0f && fz < 0.0f)) {
            write_f32(rdram, b + body::local_velocity + 8, 0.0f);
            world_from_local(rdram, ctx, b);
        }
    }
    // Stands outside the height test so that the drag set by the action state also slows a body in
    // the air.
    add_vector(rdram, force, b + body::drag);
}

// Limited turn: the turn value, at most the frame's share of the turn rate, toward its side.
void func_800564F4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const float r = get(rdram, p, player::turn_amount);
    // With nothing to turn, both the orientation and the local velocity are already right, so the
    // work is skipped.
    if (r == 0.0f) return;
    const float dt = get(rdram, p + player::body, body::elapsed);
    float angle;
    if (r > 0.0f) {
        // If the step's share is 0.1, a turn value of 0.5 turns by 0.1, while a turn value of 0.05
        // turns by 0.05 and does not overshoot.
        angle = to_single(to_double(dt) * read_f64(rdram, turn_rate_right));
        if (!(angle < r)) angle = r;
    } else {
        // The mirrored comparison relies on a negative left rate: a share of -0.1 is kept for a
        // turn value of -0.5 and replaced by the turn value at -0.05.
        angle = to_single(to_double(dt) * read_f64(rdram, turn_rate_left));
        if (!(angle > r)) angle = r;
    }
    rotate_orientation(rdram, ctx, p + player::orientation, angle);
    // The turn leaves the world velocity alone, so the skater's momentum reappears partly as
    // sideways local speed, which the side friction then wears down. Skipping this would make the
    // motion swing round with the body.
    local_from_world(rdram, ctx, p + player::body);
}

// Free turn: four times the turn value per second.
void func_800565E8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    // There is no limit here: a turn value of 0.5 over 0.02 seconds turns by 0.04, but a step
    // longer than a quarter second would turn past the full value.
    const float angle = get(rdram, p + player::body, body::elapsed) * get(rdram, p, player::turn_amount) * 4.0f;
    rotate_orientation(rdram, ctx, p + player::orientation, angle);
    local_from_world(rdram, ctx, p + player::body);
}

// Snaps the small horizontal components of a vector to zero.
void func_80056640(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t v = arg_u32(ctx, 0);
    // The band includes its edges, and the vertical component is left untouched.
    const double band = read_f64(rdram, snap_band);
    if (std::fabs(to_double(x_of(rdram, v))) <= band) write_f32(rdram, v, 0.0f);
    if (std::fabs(to_double(z_of(rdram, v))) <= band) write_f32(rdram, v + 8, 0.0f);
}

// The speed burst: within half a second of its mark, a driven skater's speed jumps by the
// impulse of its control and puck situation, up to the cap.
void func_80056CBC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    // Without this bit the routine leaves the burst fields exactly as they are.
    if ((get(rdram, p, player::timed_kind) & 1) == 0) return;
    // Once the window has passed, both burst fields are cleared. The thrust routine subtracts the
    // burst impulse from the speed, so a leftover value would make it choose too low a speed band.
    if (match_flow::now(rdram) - get(rdram, p, player::burst_mark) > burst_window) {
        set(rdram, p, player::extra_effort, 0);
        set(rdram, p, player::burst_impulse, 0.0f);
        return;
    }
    if (get(rdram, p, player::stick_active) == 0) {
        set(rdram, p, player::burst_impulse, 0.0f);
        return;
    }
    const uint32_t t = get(rdram, tuning_record);
    const bool computer = get(rdram, p, player::control) == control_computer;
    // Already a byte offset, so it can be added straight to the impulse and cap addresses.
    const uint32_t situation = 4 * puck_situation(rdram, p);
    const float scale = read_f32(rdram, computer ? computer_burst_scale : other_burst_scale);
    float impulse = read_f32(rdram, t + (computer ? computer_burst_impulse : user_burst_impulse) + situation) * scale;
    const float cap = read_f32(rdram, t + (computer ? computer_burst_cap : user_burst_cap) + situation) * scale;
    // Weakens just the impulse; the cap keeps its full value.
    if (level_option(rdram) == 0) impulse = impulse * 0.25f;
    const float speed = get(rdram, p, player::speed);
    // While a burst runs, the previous impulse is taken off before the new one is added, so it
    // does not pile up. From speed 20 with impulse 6 the first step gives 26, and the next gives
    // 26 - 6 + 6 = 26.
    const float v = get(rdram, p, player::extra_effort) == 1 ? speed - get(rdram, p, player::burst_impulse) + impulse : speed + impulse;
    // The cap also lowers a skater who is already faster: with a cap of 30, a speed of 32 drops to
    // 30.
    const float fast = cap < v ? cap : v;
    set(rdram, p, player::burst_impulse, impulse);
    // The whole velocity is rebuilt along the facing, so any sideways motion is lost during a
    // burst; a skater in reverse gets the opposite direction.
    const uint32_t f = p + player::facing;
    float wx = fast * x_of(rdram, f), wy = fast * y_of(rdram, f), wz = fast * z_of(rdram, f);
    if (get(rdram, p, player::reverse) != 0) {
        wx = -wx;
        wy = -wy;
        wz = -wz;
    }
    write_vector(rdram, p + player::velocity, wx, wy, wz);
    local_from_world(rdram, ctx, p + player::body);
    set(rdram, p, player::extra_effort, 1);
    set(rdram, p, player::speed, fast);
}

// The skater motion step: burst, clock, the action state's forces, the ground forces,
// integration, the clamped position step, contacts and the periodic orientation rebuild.
void func_80056FAC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x38);
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t b = p + player::body;
    // The burst goes first because it rewrites the velocity, speed and impulse that the drag and
    // thrust below read.
    call_with(rdram, ctx, speed_burst, p);
    call_with(rdram, ctx, place_player, p, 0u, 0u, 0u);
    const float dt = get(rdram, b, body::elapsed);
    const bool computer = get(rdram, p, player::control) == control_computer;
    const bool driven = get(rdram, p, player::stick_active) != 0;
    const int16_t state = get(rdram, p, player::action_state);
    // Several states steer only while no change of action is waiting, which is when the current
    // and next actions are equal.
    const bool same_as_next = state == get(rdram, p, player::next_action);
    auto limited_turn = [&] { call_with(rdram, ctx, turn_limited, p); };
    auto free_turn = [&] { call_with(rdram, ctx, turn_freely, p); };
    switch (state) {
    // The minimum of 20 adds to the ground drag's minimum of 10, so a body on the ice and outside
    // the dead band is slowed by at least 30.
    case 0: case 1: case 2: case 86:
        call_with(rdram, ctx, snap_small_components, p + player::velocity);
        drag_forward(rdram, ctx, b, read_f32(rdram, computer ? idle_drag_computer : idle_drag_other), 20.0f);
        break;
    case 3: case 4: case 91:
        if (computer)
            drag_forward(rdram, ctx, b, read_f32(rdram, stop_drag_computer), 20.0f);
        else
            drag_forward(rdram, ctx, b, read_f32(rdram, stop_drag_other), 15.0f);
        break;
    case 5: case 6: case 7: case 8: {
        const float v = get(rdram, p, player::turn_amount);
        // The turn value is spread over time and cut off at its full size: with dt a tenth of the
        // divisor, 1.2 turns by 0.12. The local velocity is not recomputed, so the integration
        // carries the motion round with the body.
        float angle = to_single(to_double(dt * v) / read_f64(rdram, spin_divisor));
        if (std::fabs(angle) > std::fabs(v)) angle = v;
        rotate_orientation(rdram, ctx, p + player::orientation, angle);
        // Both copies must be cleared: the integration derives the world velocity from the local
        // one and would otherwise restore the motion.
        if (get(rdram, p, player::speed) < spin_stop_speed) {
            write_vector(rdram, p + player::velocity, 0.0f, 0.0f, 0.0f);
            write_vector(rdram, p + player::local_velocity, 0.0f, 0.0f, 0.0f);
        }
        break;
    }
    case 10: case 11:
        call_with(rdram, ctx, snap_small_components, p + player::velocity);
        drag_forward(rdram, ctx, b, 2.0f, 30.0f);
        break;
    case 13: case 14: case 15: case 16: case 17: case 18:
        // Steering works here even with the stick idle; only the thrust needs a driven skater.
        limited_turn();
        if (driven) {
            const float s = level_option(rdram) == 0 ? catch_up(rdram, ctx, p) * read_f32(rdram, stride_thrust_scale)
                                                     : level_entry(rdram, ctx, p, stride_levels_a, stride_levels_b);
            set_thrust(rdram, b, thrust_for(rdram, ctx, p, s));
        }
        break;
    case 19: case 20: case 21: case 22: case 23: case 24:
        if (driven) {
            free_turn();
            float sp = get(rdram, p, player::speed);
            // Speeds under 25 count as 25, so with the option at zero the scale before catch-up
            // never falls below 1.75; a speed of 30 gives 30 / 25 x 1.75 = 2.1.
            if (!(sp < 25.0f)) sp = 25.0f;
            float s;
            if (level_option(rdram) == 0)
                s = sp / 25.0f * 1.75f * catch_up(rdram, ctx, p);
            else {
                const float k = to_single(to_double(sp) * read_f64(rdram, glide_speed_scale));
                s = k * level_entry(rdram, ctx, p, glide_levels_a, glide_levels_b);
            }
            set_thrust(rdram, b, thrust_for(rdram, ctx, p, s));
        }
        break;
    case 29: case 30: case 31: case 32: case 33: case 34:
        if (driven) {
            free_turn();
            const float s = level_option(rdram) == 0 ? catch_up(rdram, ctx, p) * read_f32(rdram, crossover_thrust_scale)
                                                     : level_entry(rdram, ctx, p, stride_levels_a, stride_levels_b);
            set_thrust(rdram, b, thrust_for(rdram, ctx, p, s));
        }
        break;
    case 36: case 37: case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 50: case 123:
        drag_forward(rdram, ctx, b, 1.0f, 10.0f);
        break;
    case 51:
        if (same_as_next) limited_turn();
        // An armed one-timer uses its own drag factor and a minimum of 10 instead of 40.
        if (get(rdram, p, player::one_timer) == 0)
            drag_forward(rdram, ctx, b, read_f32(rdram, hold_drag), 40.0f);
        else
            drag_forward(rdram, ctx, b, read_f32(rdram, hold_drag_armed), 10.0f);
        break;
    case 52: case 65: case 66: case 67: case 68: case 69: case 70: case 75:
        if (same_as_next) limited_turn();
        break;
    case 62: case 63: case 64:
        limited_turn();
        break;
    case 71: case 72: case 73: case 119: case 120: case 121:
        if (driven) free_turn();
        // A fixed force applied with or without the stick. It bypasses the thrust routine, so
        // rating, fatigue and the reverse sign play no part.
        set_thrust(rdram, b, read_f32(rdram, lunge_thrust));
        break;
    case 74:
        if (driven) free_turn();
        set_thrust(rdram, b, read_f32(rdram, dive_thrust));
        break;
    case 114: case 115: case 116:
        // The drag is taken before the turn, so it is based on the forward speed in the old
        // facing; the turn then recomputes the local velocity.
        drag_forward(rdram, ctx, b, read_f32(rdram, shot_drag), 30.0f);
        limited_turn();
        break;
    case 124: case 125:
        drag_forward(rdram, ctx, b, read_f32(rdram, celebration_drag), 15.0f);
        break;
    case 126:
        drag_forward(rdram, ctx, b, 1.0f, 10.0f);
        limited_turn();
        break;
    // States not listed add no thrust, turn or drag of their own and are left to the ground
    // forces.
    default:
        break;
    }
    // Must follow the switch, because it gathers the thrust and drag the state has just written
    // into the total force.
    call_with(rdram, ctx, ground_forces, b);

    // Integration.
    const float im = get(rdram, b, body::inverse_mass);
    const uint32_t force = b + body::force, acc = b + body::acceleration, lv = b + body::local_velocity;
    // The force is in the body's frame, so the acceleration is added to the local velocity and
    // only then turned into world space. The position step below uses this updated velocity, not
    // the old one.
    write_vector(rdram, acc, x_of(rdram, force) * im, y_of(rdram, force) * im, z_of(rdram, force) * im);
    write_vector(rdram, lv, x_of(rdram, lv) + x_of(rdram, acc) * dt, y_of(rdram, lv) + y_of(rdram, acc) * dt,
                 z_of(rdram, lv) + z_of(rdram, acc) * dt);
    world_from_local(rdram, ctx, b);
    const uint32_t w = b + body::world_velocity;
    const float wx = x_of(rdram, w), wy = y_of(rdram, w), wz = z_of(rdram, w);
    set(rdram, b, body::speed, graphics::square_root_of(rdram, ctx, wx * wx + wy * wy + wz * wz));

    // Position step, its horizontal part limited.
    const float scale = get(rdram, p, player::step_scale);
    // The limit comes after the scale and changes only the distance moved: a step of 45 becomes
    // 30, while the stored velocity stays as it was. The vertical step is not limited.
    float dx = wx * dt * scale;
    const float dy = wy * dt * scale;
    float dz = wz * dt * scale;
    if (dx > position_step_limit) dx = position_step_limit;
    else if (dx < -position_step_limit) dx = -position_step_limit;
    if (dz > position_step_limit) dz = position_step_limit;
    else if (dz < -position_step_limit) dz = -position_step_limit;
    const uint32_t pos = b + body::position;
    write_vector(rdram, pos, x_of(rdram, pos) + dx, y_of(rdram, pos) + dy, z_of(rdram, pos) + dz);

    // Runs after the move so that contacts are judged at the new position.
    if (get(rdram, p, player::control) != control_boxed) call_with(rdram, ctx, contact_pass, p);

    // Orientation rebuild on the skater's tick: the heading of the forward axis, nothing else.
    const uint32_t own_tick = 5u * static_cast<uint32_t>(get(rdram, p, player::team)) + static_cast<uint32_t>(get(rdram, p, player::slot));
    if ((get(rdram, match_flow::clock_ticks) & rebuild_mask) == own_tick) {
        // The arguments are x, then z, so a facing along +z gives 0 and one along +x gives a
        // quarter turn. Restarting from the identity matrix drops any tilt and the rounding error
        // built up by repeated small rotations.
        set_f12(ctx, get(rdram, p, player::facing_x));
        set_f14(ctx, get(rdram, p, player::facing_z));
        call_address(rdram, ctx, graphics::arc_tangent2);
        const float heading = float_result(ctx);
        call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, p + player::orientation);
        rotate_orientation(rdram, ctx, p + player::orientation, heading);
    }
}

} // extern "C"
