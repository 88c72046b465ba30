// Puck set-up and reset: the puck model, its effect objects and trail tables built at each
// period start, the ice marker, and the reset to a neutral loose puck.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;

namespace {

// Game data: resource names (by the address of the string), the puck's volume descriptor and
// the trail's half-width step.
constexpr uint32_t puck_mesh_name = 0x800B4D6C;
constexpr uint32_t puck_shadow_name = 0x800B4D78;
constexpr uint32_t puck_volume_descriptor = 0x800B23E0;
constexpr uint32_t indicator_name = 0x800B4CDC;
constexpr uint32_t indicator_second_name = 0x800B4CEC;
constexpr uint32_t indicator_word_name = 0x800B4CF8;
constexpr uint32_t indicator_colours_name = 0x800B4D00;
constexpr uint32_t trail_newest_image_name = 0x800B4D08;
constexpr uint32_t trail_image_name = 0x800B4D10;
constexpr uint32_t highlight_name = 0x800B4D18;
constexpr uint32_t highlight_second_name = 0x800B4D24;
constexpr uint32_t highlight_frame_names[4] = {0x800B4D30, 0x800B4D3C, 0x800B4D48, 0x800B4D54};
constexpr uint32_t trail_hot_image_name = 0x800B4D60;
constexpr uint32_t ice_marker_name = 0x800B4CC4;
constexpr uint32_t ice_marker_second_name = 0x800B4CD0;
constexpr uint32_t trail_width_step = 0x800B4DA8;     // double
// Offset of the indicator's colour pair in the data of its colour resource.
constexpr uint32_t indicator_colour_offset = 0x9A;
constexpr Field<uint32_t> resource_data{0x14};

int16_t display_of_instance(const uint8_t* rdram, uint32_t instance) {
    return get(rdram, instance, simulation::graphics::object_instance::display);
}

// Takes a pooled object instance for the named resource.
uint32_t take_named_instance(uint8_t* rdram, zirera_context* ctx, uint32_t name, uint32_t second_name) {
    return call_with(rdram, ctx, simulation::graphics::take_instance, name, second_name, 0, 0);
}

// Puts an instance at the origin with the identity orientation.
void place_at_origin(uint8_t* rdram, zirera_context* ctx, uint32_t i) {
    namespace instance = simulation::graphics::object_instance;
    write_vec3(rdram, i + instance::position, {0.0f, 0.0f, 0.0f});
    call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, i + instance::orientation);
}

// Creates an instance's display object under `parent` and hides it.
void create_display_hidden(uint8_t* rdram, zirera_context* ctx, uint32_t i, int32_t parent) {
    call_with(rdram, ctx, simulation::graphics::create_instance_display, i, parent, 0);
    call_with(rdram, ctx, kernel::hide_display_object, display_of_instance(rdram, i), 0);
}

} // namespace

extern "C" {

// Creates the puck model: its mesh node, display objects, collision volume and second object.
void func_8005AA80(uint8_t* rdram, zirera_context* ctx) {
    namespace node_field = simulation::graphics::model_node;
    const uint32_t node = call_with(rdram, ctx, simulation::graphics::allocate_model_node, puck_mesh_name, -1, 0);
    for (uint32_t i = 0; i < 6; ++i) write_u32(rdram, node + node_field::position + 4 * i, 0);
    call_with(rdram, ctx, simulation::graphics::create_node_displays, node, 0, 0, 0);
    set(rdram, node, node_field::volume, puck_volume);
    call_with(rdram, ctx, players::fill_collision_volume, node, puck_volume_descriptor);
    const uint32_t shadow = call_with(rdram, ctx, kernel::find_object, puck_shadow_name);
    call_with(rdram, ctx, kernel::create_display_object, shadow, simulation::graphics::identity_matrix3,
              get(rdram, node, node_field::display), 0);
    set_result(ctx, node);
}

// An empty routine.
void func_8005AB30(uint8_t*, zirera_context*) {}

// Resets the puck to a neutral loose state; with keep = 0 it also frees the holder.
void func_8005AB38(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    const uint32_t keep = arg_u32(ctx, 0);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    if (keep == 0 && holder != 0) {
        call_with(rdram, ctx, detach_puck, holder, 1);
        set(rdram, holder, player::has_puck, 0);
        set(rdram, holder, player::possession_time, simulation::match_flow::now(rdram));
        set(rdram, holder, player::request_a, 0);
        set(rdram, holder, player::request_b, 0);
        call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, puck_orientation);
        call_with(rdram, ctx, simulation::graphics::matrix_times_vector, puck_velocity, puck_body_velocity, puck_orientation);
    }
    call_with(rdram, ctx, simulation::graphics::reset_node_transform, get(rdram, puck, puck_record::model_node));
    set(rdram, puck, puck_record::holder_team, 0);
    set(rdram, puck, puck_record::holder_slot, 0);
    set(rdram, puck, puck_record::holder, 0);
    write_vec3(rdram, puck_previous_position, {0.0f, 0.0f, 0.0f});
    set(rdram, puck, puck_record::releaser, 0);
    set(rdram, puck, puck_record::pass_receiver, 0);
    set(rdram, puck, puck_record::flags, 0);
    set(rdram, puck, puck_record::cleared_word, 0);
    set(rdram, puck, puck_record::previous_holder, 0);
    set(rdram, puck, puck_record::release_time, simulation::match_flow::now(rdram));
    set(rdram, puck, puck_record::contact_time, simulation::match_flow::now(rdram));
    call_with(rdram, ctx, step_body, puck, 1);
    const uint32_t node = get(rdram, puck, puck_record::model_node);
    write_vec3(rdram, node + simulation::graphics::model_node::position, {0.0f, 0.0f, 0.0f});
    call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, node + simulation::graphics::model_node::orientation);
}

// Builds the puck and its effect objects for a period (indicator, trail, highlight), then resets it.
void func_8005AC78(uint8_t* rdram, zirera_context* ctx) {
    namespace node_field = simulation::graphics::model_node;
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t handle = frame.local(0x20);

    const uint32_t node = call_with(rdram, ctx, create_puck_model);
    set(rdram, puck, puck_record::model_node, node);
    set(rdram, puck, puck_record::holder, 0);
    call_with(rdram, ctx, kernel::palette_value, get(rdram, node, node_field::mesh));
    set(rdram, puck, puck_record::shown_size, float_result(ctx));
    set(rdram, puck, puck_record::base_size, get(rdram, puck, puck_record::shown_size));
    call_with(rdram, ctx, reset_puck, 1);

    set(rdram, puck_setup_word, 0);
    set(rdram, puck_colour_time, simulation::match_flow::now(rdram));
    set(rdram, puck_colour_index, 0);

    // The indicator over the puck, with its colour pair.
    const int16_t root_display = display_of_instance(rdram, get(rdram, simulation::graphics::root_instance));
    const uint32_t indicator = take_named_instance(rdram, ctx, indicator_name, indicator_second_name);
    set(rdram, puck_indicator, indicator);
    place_at_origin(rdram, ctx, indicator);
    create_display_hidden(rdram, ctx, indicator, root_display);
    const uint32_t word = call_with(rdram, ctx, kernel::find_palette, indicator_word_name, handle);
    call_with(rdram, ctx, simulation::graphics::set_display_word, display_of_instance(rdram, indicator), word);
    const uint32_t colours = call_with(rdram, ctx, kernel::find_palette, indicator_colours_name, handle);
    const uint32_t slot = get(rdram, colours, resource_data) + indicator_colour_offset;
    set(rdram, indicator_colour_slot, slot);
    write_u16(rdram, slot, static_cast<uint16_t>(read_u32(rdram, fast_loose_colour)));

    // The trail: six hidden billboards, points at the origin, half-widths growing with the index.
    for (uint32_t i = 0; i < 6; ++i) {
        frame.set_outgoing_arg(4, 0x8000);
        write_u32(rdram, trail_billboards.at(i), call_with(rdram, ctx, simulation::graphics::create_billboard, 4, 0, -1, 0));
        write_vec3(rdram, trail_points.at(i), {0.0f, 0.0f, 0.0f});
        write_f32(rdram, trail_widths.at(i), to_single(cvt_d_w(static_cast<int32_t>(i)) * read_f64(rdram, trail_width_step)));
    }
    set(rdram, trail_last, 0);
    set(rdram, trail_state, 0);
    call_with(rdram, ctx, kernel::find_image, trail_newest_image_name, trail_newest_image.address);
    call_with(rdram, ctx, kernel::find_image, trail_image_name, trail_image.address);
    set(rdram, highlight_on, 0);
    set(rdram, highlight_frame, 0);

    // The highlight and its four frames.
    const uint32_t highlight = take_named_instance(rdram, ctx, highlight_name, highlight_second_name);
    set(rdram, puck_highlight, highlight);
    place_at_origin(rdram, ctx, highlight);
    create_display_hidden(rdram, ctx, highlight, -1);
    for (uint32_t k = 0; k < 4; ++k) {
        write_u32(rdram, highlight_frames.at(k), call_with(rdram, ctx, kernel::find_image, highlight_frame_names[k], handle));
    }
    call_with(rdram, ctx, kernel::find_image, trail_hot_image_name, trail_hot_image.address);

    if (get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == simulation::match_flow::mode_direct_steering) {
        const uint32_t model = get(rdram, puck, puck_record::model_node);
        call_with(rdram, ctx, kernel::hide_display_object, get(rdram, model, node_field::display), 0);
    }
}

// Creates the ice marker under the puck, hidden.
void func_8005C704(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t marker = take_named_instance(rdram, ctx, ice_marker_name, ice_marker_second_name);
    set(rdram, puck_ice_marker, marker);
    place_at_origin(rdram, ctx, marker);
    create_display_hidden(rdram, ctx, marker, -1);
}

// An empty routine.
void func_8005D4F0(uint8_t*, zirera_context*) {}

} // extern "C"
