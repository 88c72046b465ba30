// Goal net objects: the start-up values of both NetRecords, the goal frame's and the movable net's
// object callbacks, putting a net back in place and knocking it loose.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace object_instance = brelk::game::graphics::object_instance;

namespace {

// Game data: each rink size's two net places; the net height (float), the knock-loose threshold,
// kick and spin factors (doubles) and net 1's turn about the vertical (float).
constexpr RecordArray net_places{0x800A7040, 24, 2};
constexpr uint32_t net_height = 0x800B5DC8;
constexpr uint32_t knock_threshold = 0x800B5DD0;
constexpr uint32_t kick_factor = 0x800B5DD8;
constexpr uint32_t spin_factor = 0x800B5DE0;
constexpr uint32_t net_1_turn = 0x800B5DE8;

constexpr uint32_t state_word = 0x38;
constexpr uint32_t standing = 0;
constexpr uint32_t loose_state = 0xBABE;
constexpr uint32_t goal_frame_display_flag = 0x8000;

namespace loose {
constexpr Field<float> step_time{0x18};
constexpr uint32_t local_velocity = 0x20;
constexpr uint32_t world_velocity = 0x2C;
constexpr uint32_t orientation = 0x98;
constexpr uint32_t position = 0xBC;
constexpr uint32_t previous_position = 0x114;
} // namespace loose

// The net place of net n on the current rink: any nonzero rink size takes the large rink's entry.
uint32_t net_place(const uint8_t* rdram, uint32_t n) {
    const bool large = get(rdram, front_end::game_options, front_end::game_option::rink_size_option) != 0;
    return net_places.at(large ? 1 : 0) + 12 * n;
}

uint32_t net_index(uint32_t net) { return net == goal_nets.at(1) ? 1u : 0u; }

void copy_matrix(uint8_t* rdram, uint32_t from, uint32_t to) {
    for (uint32_t k = 0; k < 9; ++k) write_u32(rdram, to + 4 * k, read_u32(rdram, from + 4 * k));
}

} // namespace

extern "C" {

void func_800712B8(uint8_t* rdram, zirera_context* ctx);

// Start-up values of both nets: at their anchors, upright, with the net box and their loose records.
void func_80060B60(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    for (uint32_t n = 0; n < goal_nets.count; ++n) {
        const uint32_t net = goal_nets.at(n);
        const Vec3 anchor = read_vec3(rdram, rink_points.at(n));
        write_vec3(rdram, net + net::front_point, anchor);
        write_vec3(rdram, net + net::position_copy, anchor);
        copy_matrix(rdram, graphics::identity_matrix3, net + net::orientation);
        copy_matrix(rdram, graphics::identity_matrix3, net + net::orientation_copy);
        set(rdram, net, net::box, net_box);
        set(rdram, net, net::movable_object, 0u);
        set(rdram, net, net::loose_object, loose_nets.at(n));
    }
}

// Puts the net back in place (nothing before its object and loose record exist): at rest, upright,
// a little in front of and beside its place, at the net height.
void func_800712B8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t net = arg_u32(ctx, 0);
    const uint32_t r = get(rdram, net, net::loose_object);
    const uint32_t instance = get(rdram, net, net::movable_object);
    if (r == 0 || instance == 0) return;
    const uint32_t n = net_index(net);
    call_with(rdram, ctx, step_body, r, 1u);
    copy_matrix(rdram, graphics::identity_matrix3, instance + object_instance::orientation);
    Vec3 p = read_vec3(rdram, net_place(rdram, n));
    p.z = n == 0 ? p.z + 0.5f : p.z - 0.5f;
    p.x = p.x + 1.0f;
    p.y = read_f32(rdram, net_height);
    write_vec3(rdram, instance + object_instance::position, p);
    copy_matrix(rdram, instance + object_instance::orientation, r + loose::orientation);
    write_vec3(rdram, r + loose::position, p);
    write_vec3(rdram, r + loose::previous_position, p);
    write_u32(rdram, instance + state_word, standing);
}

// Callback of a movable net: on creation it takes its place; each frame a loose net moves under the
// loose-object physics, a standing one keeps its body's clock current; the object follows the body.
void func_80071530(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t instance = arg_u32(ctx, 0);
    const bool creating = static_cast<int16_t>(arg_u32(ctx, 1)) != 0;
    const uint32_t n = get(rdram, instance, object_instance::user);
    const uint32_t net = goal_nets.at(n);
    const uint32_t r = loose_nets.at(n);
    if (creating) {
        const uint32_t goal_frame = get(rdram, net, net::goal_frame);
        if (goal_frame != 0) {
            const uint32_t display = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, goal_frame, object_instance::display)));
            const uint32_t flags = call_with(rdram, ctx, graphics::display_flags, display);
            call_with(rdram, ctx, graphics::set_display_flags, display, flags | goal_frame_display_flag);
        }
        set(rdram, net, net::movable_object, instance);
        set(rdram, net, net::loose_object, r);
        call_with(rdram, ctx, put_net_back, net);
    } else if (read_u32(rdram, instance + state_word) == loose_state) {
        call_with(rdram, ctx, loose_puck_frame, r);
    } else {
        set(rdram, r, loose::step_time, match_flow::now(rdram));
    }
    copy_matrix(rdram, r + loose::orientation, instance + object_instance::orientation);
    const Vec3 p = read_vec3(rdram, r + loose::position);
    write_vec3(rdram, instance + object_instance::position, p);
    write_vec3(rdram, r + loose::previous_position, p);
    set_result(ctx, instance);
}

// Knocks a standing net loose when the impact is hard enough (a goal frame below the ice always
// lets it go): a kick along the impact and upwards, and a spin.
void func_80071664(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t v = arg_u32(ctx, 0);
    const uint32_t net = arg_u32(ctx, 1);
    if (net == 0) return;
    const uint32_t r = get(rdram, net, net::loose_object);
    const uint32_t instance = get(rdram, net, net::movable_object);
    if (r == 0 || instance == 0 || read_u32(rdram, instance + state_word) != standing) return;
    const uint32_t copy = frame.local(0x18);
    const Vec3 impact = read_vec3(rdram, v);
    write_vec3(rdram, copy, impact);
    call_with(rdram, ctx, graphics::normalise, copy);
    const float s = float_result(ctx);
    const uint32_t goal_frame = get(rdram, net, net::goal_frame);
    const bool below_ice = goal_frame != 0 && read_f32(rdram, goal_frame + object_instance::position + 4) < 0.0f;
    if (!below_ice && !(to_double(s) > read_f64(rdram, knock_threshold))) return;
    const double k = read_f64(rdram, kick_factor);
    write_vec3(rdram, r + loose::world_velocity,
               {to_single(to_double(impact.x) * k), to_single(to_double(impact.y) * k + k * to_double(s)), to_single(to_double(impact.z) * k)});
    call_with(rdram, ctx, graphics::matrix_times_vector, r + loose::world_velocity, r + loose::local_velocity, r + loose::orientation);
    write_f32(rdram, r + loose::local_velocity, -read_f32(rdram, r + loose::local_velocity));
    write_f32(rdram, r + loose::local_velocity + 8, -read_f32(rdram, r + loose::local_velocity + 8));
    call_with(rdram, ctx, draw_puck_spin, r, to_single(to_double(s) * read_f64(rdram, spin_factor)));
    write_u32(rdram, instance + state_word, loose_state);
}

// Callback of a goal frame: on creation it fixes where its net stands (net 1 turned to face the
// other way) and the net tests' place and box.
void func_80071880(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t instance = arg_u32(ctx, 0);
    const bool creating = static_cast<int16_t>(arg_u32(ctx, 1)) != 0;
    if (creating) {
        const uint32_t n = get(rdram, instance, object_instance::user);
        const Vec3 p = read_vec3(rdram, net_place(rdram, n));
        write_vec3(rdram, instance + object_instance::position, p);
        if (n == 1) {
            set_f12(ctx, read_f32(rdram, net_1_turn));
            set_arg(ctx, 1, instance + object_instance::orientation);
            call_address(rdram, ctx, graphics::rotate_about_y);
        }
        const uint32_t net = goal_nets.at(n);
        write_vec3(rdram, net + net::front_point, p);
        write_vec3(rdram, net + net::position_copy, p);
        copy_matrix(rdram, instance + object_instance::orientation, net + net::orientation);
        copy_matrix(rdram, instance + object_instance::orientation, net + net::orientation_copy);
        set(rdram, net, net::box, net_box);
        set(rdram, net, net::goal_frame, instance);
    }
    set_result(ctx, instance);
}

} // extern "C"
