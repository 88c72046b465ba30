// The steering core of every computer-driven mover: from a goal point, an arrival radius, a
// point to face, a time limit and an avoidance flag it writes the stick input a controller would
// (leave it, stop and face, brake, or steer round detours and blocked headings), and the board
// guard of the direct path.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace options = ::brelk::game::front_end;

namespace {

// Game data (doubles): below the stop speed an arrived skater stops; faster, it brakes while its
// closing speed is below the brake speed; at or below the facing speed it turns to the facing
// point until the heading error lies in (low, high].
constexpr uint32_t stop_speed = 0x800ACD60;
constexpr uint32_t brake_closing_speed = 0x800ACD68;
constexpr uint32_t facing_speed = 0x800ACD70;
constexpr uint32_t facing_window_low = 0x800ACD78;
constexpr uint32_t facing_window_high = 0x800ACD80;

void release_stick(uint8_t* rdram, uint32_t p) {
    set(rdram, p, player::stick_x, 0.0f);
    set(rdram, p, player::stick_z, 0.0f);
    set(rdram, p, player::stick_active, int16_t{0});
}

} // namespace

extern "C" {

// Board guard of the direct path (a0 player): a stick aimed into the boards 0.25 s ahead loses
// its component into them.
void func_8002D1E0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x80);
    const uint32_t ahead = frame.local(0x18);
    const uint32_t depth = frame.local(0x24);
    const uint32_t contact = frame.local(0x28);
    const uint32_t s = frame.local(0x60);

    call_with(rdram, ctx, predict_position, p + player::body, 0.25f, ahead);
    Vec3 q = read_vec3(rdram, ahead);
    const Vec3 f = read_vec3(rdram, p + player::facing);
    q.x = q.x + to_single(to_double(f.x) + to_double(f.x));
    q.y = q.y + to_single(to_double(f.y) + to_double(f.y));
    q.z = q.z + to_single(to_double(f.z) + to_double(f.z));
    write_vec3(rdram, ahead, q);
    const int16_t code = static_cast<int16_t>(call_with(rdram, ctx, boundary_code, ahead, depth));
    if (code == 0) return;
    call_with(rdram, ctx, push_off_boards, static_cast<int32_t>(code), p + player::body_position, ahead, contact);
    call_with(rdram, ctx, gfx::matrix_times_vector, p + player::stick, s, contact + board_contact::frame);
    if (to_double(read_f32(rdram, s + 4)) < 0.0) write_f32(rdram, s + 4, 0.0f);
    call_with(rdram, ctx, gfx::normalise, s);
    call_with(rdram, ctx, gfx::row_times_matrix, s, p + player::stick, contact + board_contact::frame);
    set(rdram, p, player::stick_active, int16_t{1});
}

// Steers a mover to a goal point (a0 player, a1 goal point, a2 radius bits, a3 facing point or
// 0, sp+0x10 time limit bits, sp+0x14 avoidance flag).
void func_8002EF84(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t goal = arg_u32(ctx, 1);
    const uint32_t radius_bits = arg_u32(ctx, 2);
    const float r = bits_to_float(radius_bits);
    const uint32_t facing = arg_u32(ctx, 3);
    const float limit = bits_to_float(stack_arg(rdram, ctx, 4));
    const uint32_t avoid = stack_arg(rdram, ctx, 5);

    const int16_t state = get(rdram, p, player::action_state);
    if (is_skid_state(state) && to_double(get(rdram, p, player::speed)) >= 5.0) return;

    GuestFrame frame(rdram, ctx, 0x50);
    const uint32_t target = frame.local(0x18);
    const uint32_t distance = frame.local(0x24);
    const uint32_t closing = frame.local(0x28);
    const uint32_t vector = frame.local(0x2C);
    copy_words(rdram, target, goal, 3);

    const uint8_t control = get(rdram, p, player::control);
    bool detoured = false;
    if (control != control_referee) {
        // The detour routine takes the player in a3 and the goal copy from the a1 slot.
        write_u32(rdram, frame.sp() + 4, target);
        set_arg(ctx, 0, p);
        set_arg(ctx, 1, goal);
        set_arg(ctx, 2, radius_bits);
        set_arg(ctx, 3, p);
        call_address(rdram, ctx, detour);
        if (result_u32(ctx) != 0) {
            set(rdram, p, player::arrived, int16_t{0});
            detoured = true;
        }
    }
    if (!detoured) {
        const float t = call_for_float(rdram, ctx, time_to_reach, p, target, p + player::goal_velocity, distance, closing);
        const bool arrive = limit > t;
        const float dist = read_f32(rdram, distance);
        int16_t flag;
        if (get(rdram, p, player::arrived) != 0) {
            flag = r >= dist ? 1 : 0;
        } else {
            flag = to_double(r) * 0.5 >= to_double(dist) ? 1 : 0;
        }
        set(rdram, p, player::arrived, flag);
        if (flag != 0 || arrive) {
            const float speed = get(rdram, p, player::speed);
            if (to_double(speed) < read_f64(rdram, stop_speed)) {
                release_stick(rdram, p);
                if (read_f64(rdram, facing_speed) >= to_double(speed) && facing != 0) {
                    const float dx = read_f32(rdram, facing) - get(rdram, p, player::x);
                    const float dz = read_f32(rdram, facing + 8) - get(rdram, p, player::z);
                    const float wanted = float_call(rdram, ctx, gfx::arc_tangent2, dx, dz);
                    const float e = float_call(rdram, ctx, gfx::angle_difference, wanted, get(rdram, p, player::facing_angle));
                    if (read_f64(rdram, facing_window_low) < to_double(e) && to_double(e) <= read_f64(rdram, facing_window_high)) return;
                    write_vec3(rdram, vector, {dx, 0.0f, dz});
                    call_with(rdram, ctx, gfx::flatten_normalise, vector);
                    set(rdram, p, player::stick_x, read_f32(rdram, vector));
                    set(rdram, p, player::stick_active, int16_t{1});
                    set(rdram, p, player::stick_z, read_f32(rdram, vector + 8));
                }
                return;
            }
            if (to_double(read_f32(rdram, closing)) < read_f64(rdram, brake_closing_speed)) {
                copy_words(rdram, vector, p + player::velocity, 3);
                call_with(rdram, ctx, gfx::flatten_normalise, vector);
                set(rdram, p, player::stick_y, 0.0f);
                set(rdram, p, player::stick_x, to_single(to_double(read_f32(rdram, vector)) * -1.0));
                set(rdram, p, player::stick_active, int16_t{1});
                set(rdram, p, player::stick_z, to_single(to_double(read_f32(rdram, vector + 8)) * -1.0));
            }
            if (arrive) release_stick(rdram, p);
            return;
        }
    }

    const Vec3 t = read_vec3(rdram, target);
    const bool direct = get(rdram, options::game_options, options::game_option::play_style_option) != 0 ||
                        control == control_referee ||
                        get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == simulation::match_flow::mode_direct_steering;
    if (direct) {
        set(rdram, p, player::stick_y, 0.0f);
        set(rdram, p, player::stick_x, t.x - get(rdram, p, player::x));
        set(rdram, p, player::stick_z, t.z - get(rdram, p, player::z));
        call_with(rdram, ctx, gfx::flatten_normalise, p + player::stick);
        set(rdram, p, player::stick_active, int16_t{1});
        if (avoid != 0 && get(rdram, rink_geometry, rink::goal_line) > std::fabs(get(rdram, p, player::z))) {
            call_with(rdram, ctx, choose_threat, p);
            call_with(rdram, ctx, swerve, p, get(rdram, p, player::threat_player));
        }
        if (control != control_referee) call_with(rdram, ctx, board_guard, p);
    } else if (control == control_human || control == control_computer) {
        call_with(rdram, ctx, steer_round_blocks, p, t.x, t.z, avoid);
    }
}

} // extern "C"
