// The per-frame puck update: a loose puck moves by its physics, a held one follows its holder's
// stick; then the model is scaled for the camera distance, the goal test runs and the effects
// follow. With the cage test, the camera-distance scaling and the colour cycle.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;

namespace {

// Game data: the scale factor of the tuning distances and the eye-height factor (doubles), and
// the four colours of the puck's cycle.
constexpr uint32_t camera_distance_factor = 0x800B4DB0;
constexpr uint32_t eye_height_factor = 0x800B4DB8;
constexpr RecordArray puck_colours{0x800A65E4, 4, 4};

} // namespace

extern "C" {

// Cage test: a loose puck whose path crossed a goal cage is moved to the contact point.
void func_8005AFE0(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    if (get(rdram, puck, puck_record::holder) != 0) return;
    GuestFrame frame(rdram, ctx, 0x80);
    const uint32_t contact = frame.local(0x20);  // 52-byte contact record
    const uint32_t lift = frame.local(0x58);
    const uint32_t offset = frame.local(0x68);
    uint32_t hit = 0;
    for (uint32_t n = 0; n < 2 && hit == 0; ++n) {
        const uint32_t goal = goal_nets.at(n);
        frame.set_outgoing_arg(4, puck_position);
        frame.set_outgoing_arg(5, contact);
        frame.set_outgoing_arg(6, float_to_bits(0.0f));
        hit = call_with(rdram, ctx, box_path_hit, get(rdram, goal, net::box), goal + net::front_point,
                        goal + net::orientation, puck_previous_position);
    }
    if (hit == 0) return;
    write_vec3(rdram, lift, {0.0f, get(rdram, puck, puck_record::shown_size), 0.0f});
    call_with(rdram, ctx, simulation::graphics::row_times_matrix, lift, offset, contact + 0x04);
    const Vec3 point = read_vec3(rdram, contact + 0x28);
    const Vec3 o = read_vec3(rdram, offset);
    write_vec3(rdram, puck_position, {point.x + o.x, point.y + o.y, point.z + o.z});
}

// Colour cycle: the next of the puck's four colours.
void func_8005B6B0(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = get(rdram, puck_colour_index) + 1;
    if (n == 4) n = 0;
    set(rdram, puck_colour_index, n);
    set(rdram, puck_colour_entry, puck_colours.at(static_cast<uint32_t>(n)));
    const uint32_t node = get(rdram, puck, puck_record::model_node);
    call_with(rdram, ctx, simulation::graphics::set_display_colour, get(rdram, node, simulation::graphics::model_node::display),
              get(rdram, puck_colour_entry));
}

// Camera-distance scaling: D = S scaled for the distance of point P from the camera (exactly 0.5
// during a face-off); the factor also sets the puck's shown size.
void func_8005B724(uint8_t* rdram, zirera_context* ctx) {
    namespace camera = simulation::graphics::camera;
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t point = arg_u32(ctx, 0);
    const uint32_t source = arg_u32(ctx, 1);
    const uint32_t destination = arg_u32(ctx, 2);
    float s;
    if (simulation::match_flow::game_state(rdram) == simulation::match_flow::state_faceoff) {
        s = 0.5f;
    } else {
        const uint32_t tuning_values = get(rdram, players::tuning_record);
        const double k = read_f64(rdram, camera_distance_factor);
        const float near = to_single(to_double(get(rdram, tuning_values, players::tuning::camera_near)) * k);
        const float far = to_single(to_double(get(rdram, tuning_values, players::tuning::camera_far)) * k);
        const float threshold = get(rdram, tuning_values, players::tuning::camera_depth);

        const uint32_t relative = frame.local(0x20);
        const uint32_t view = frame.local(0x30);
        const Vec3 p = read_vec3(rdram, point);
        const Vec3 eye = read_vec3(rdram, simulation::graphics::main_camera + camera::eye);
        write_vec3(rdram, relative, {p.x - eye.x, p.y - eye.y, p.z - eye.z});
        call_with(rdram, ctx, simulation::graphics::matrix_times_vector, relative, view, simulation::graphics::main_camera + camera::view_rotation);
        const double vz = to_double(read_vec3(rdram, view).z);
        const double e = to_double(get(rdram, simulation::graphics::main_camera, camera::eye_y));
        const float depth = e < 10.0 ? to_single(vz - 40.0) : to_single(vz - (e * read_f64(rdram, eye_height_factor) + 34.0));
        if (depth >= threshold) {
            call_with(rdram, ctx, simulation::graphics::copy_matrix, source, destination);
            return;
        }
        s = to_single(to_double(depth / threshold) + 0.5);
        if (to_double(s) < 0.25) s = 0.25f;
        s = s * near;
        if (s > far) s = far;
    }
    call_with(rdram, ctx, simulation::graphics::scale_matrix, source, destination, s);
    set(rdram, puck, puck_record::shown_size, s * get(rdram, puck, puck_record::base_size));
}

// The puck frame: moves the puck, places its model, runs the goal test and the effects.
void func_8005C4F0(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    namespace node_field = simulation::graphics::model_node;
    const uint32_t node = get(rdram, puck, puck_record::model_node);
    if (node == 0) return;
    copy_words(rdram, puck_previous_position, puck_position, 3);

    uint32_t holder = get(rdram, puck, puck_record::holder);
    if (holder != 0) {
        set(rdram, puck, puck_record::last_held_time, simulation::match_flow::now(rdram));
    } else {
        call_with(rdram, ctx, loose_puck_frame, puck);
        holder = get(rdram, puck, puck_record::holder);  // a pick-up may have given it
    }

    if (holder != 0 && get(rdram, holder, player::puck_attached) != 0) {
        call_with(rdram, ctx, simulation::graphics::row_times_matrix, node + node_field::position, puck_position,
                  holder + player::orientation);
        const Vec3 local = read_vec3(rdram, puck_position);
        const Vec3 model = read_vec3(rdram, get(rdram, holder, player::model_node) + node_field::position);
        write_vec3(rdram, puck_position, {local.x + model.x, local.y + model.y, local.z + model.z});
        copy_words(rdram, puck_orientation, node + node_field::orientation, 9);
        copy_words(rdram, puck_velocity, holder + player::velocity, 3);
        copy_words(rdram, puck + puck_record::held_motion, holder + player::body_motion, 3);
        copy_words(rdram, puck + puck_record::acceleration, holder + player::body_acceleration, 3);
        const Vec3 velocity = read_vec3(rdram, puck_velocity);
        set_f12(ctx, velocity.x);
        set_f14(ctx, velocity.z);
        call_address(rdram, ctx, simulation::graphics::approximate_length);
        set(rdram, puck, puck_record::speed, float_result(ctx));
        call_with(rdram, ctx, test_puck_cages);
        set(rdram, puck, puck_record::last_step_time, simulation::match_flow::now(rdram));
    }
    if (holder == 0) copy_words(rdram, node + node_field::position, puck_position, 3);

    call_with(rdram, ctx, scale_for_camera, puck_position, puck_orientation, node + node_field::orientation);
    call_with(rdram, ctx, kernel::place_display_object, get(rdram, node, node_field::display),
              node + node_field::orientation);
    call_with(rdram, ctx, goal_test, puck);
    call_with(rdram, ctx, update_puck_effects);
}

} // extern "C"
