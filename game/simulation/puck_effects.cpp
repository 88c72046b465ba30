// What is drawn around the puck each frame: its display position, the ice marker, the colour
// timer, the camera-facing indicator, the trail of billboards behind a fast puck and the
// highlight of a scoring shot.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;

namespace {

// Game data: colours (the low half of each word is the 16-bit colour), the indicator's second
// row, and the colour period, indicator scale and trail speed (doubles).
constexpr uint32_t trail_colour = 0x800A6620;
constexpr uint32_t trail_hot_colour = 0x800A6624;
constexpr uint32_t holder_without_user_colour = 0x800A6600;
constexpr RecordArray cycle_colours{0x800A6604, 4, 4};
// These entries are read as halfwords directly, while the cycle colours and the other fixed
// colours go through colour_of_word, which takes the low half of a 32-bit word.
constexpr RecordArray user_colours{0x800A5810, 2, 4};
constexpr uint32_t indicator_up_row = ::brelk::game::players::vertical_axis;
constexpr uint32_t colour_period = 0x800B4DC0;
constexpr uint32_t indicator_scale_factor = 0x800B4DC8;
constexpr uint32_t trail_speed = 0x800B4DD0;

// Five quads need six trail points, 0 to 5. step_trail uses the literal 5 for the same limit, so
// the two must change together.
constexpr uint32_t trail_quads = 5;

uint16_t colour_of_word(const uint8_t* rdram, uint32_t word_address) {
    return static_cast<uint16_t>(read_u32(rdram, word_address));
}

// r1 x r2, single precision.
Vec3 cross(Vec3 r1, Vec3 r2) {
    return {r1.y * r2.z - r1.z * r2.y, r1.z * r2.x - r1.x * r2.z, r1.x * r2.y - r1.y * r2.x};
}

int16_t display_of(const uint8_t* rdram, uint32_t instance) {
    return get(rdram, instance, simulation::graphics::object_instance::display);
}

// Widens one axis of a trail corner by a half-width.
void widen(uint8_t* rdram, uint32_t corner, uint32_t axis, float by) {
    write_f32(rdram, corner + 4 * axis, read_f32(rdram, corner + 4 * axis) + by);
}
// Widens by 1.5 times a half-width, in double.
void widen_wide(uint8_t* rdram, uint32_t corner, uint32_t axis, float w, double sign) {
    // Axis 0, 1 or 2 selects x, y or z of the corner. With a coordinate of 10, a half-width of 2
    // and sign -1 the result is 10 - 3 = 7, rounded to single once at the end.
    const uint32_t a = corner + 4 * axis;
    write_f32(rdram, a, to_single(to_double(read_f32(rdram, a)) + sign * (1.5 * to_double(w))));
}

// One frame of the trail: grows, scrolls, shrinks or resets its points.
void step_trail(uint8_t* rdram, uint32_t holder) {
    // n is the index of the newest point, not a count: n = 0 means one point and no quad, n = 5
    // means six points and five quads.
    const int32_t n = get(rdram, trail_last);
    bool active = false;
    // State 0 with points still present skips the speed test, so this frame shrinks or resets the
    // trail. Otherwise a nonzero option_row10 does the same.
    if (!(get(rdram, trail_state) == 0 && n != 0)) {
        if (get(rdram, front_end::game_options, front_end::game_option::option_row10) == 0) {
            if (holder == 0) {
                // A loose puck qualifies by speed, a held one by its holder's one_timer field, so
                // a slow puck can still draw a trail while it is held.
                active = to_double(get(rdram, puck, puck_record::speed)) >= read_f64(rdram, trail_speed);
            } else {
                active = get(rdram, holder, players::player::one_timer) != 0;
            }
        }
    }
    auto point = [](int32_t i) { return trail_points.at(static_cast<uint32_t>(i)); };
    if (active && n < 5) {
        set(rdram, trail_last, n + 1);
        set(rdram, trail_shift, 0);
        set(rdram, trail_state, 1);
        // While growing, the older points stay where they are and the puck's position becomes
        // point n + 1, which is at most 5 here.
        copy_words(rdram, point(n + 1), puck_position, 3);
    } else if (active) {
        set(rdram, trail_shift, 1);
        set(rdram, trail_state, 2);
        // The full trail scrolls by one and drops its oldest point. The copy must run upwards:
        // each source is read before the next pass overwrites it.
        for (int32_t i = 0; i < 5; ++i) copy_words(rdram, point(i), point(i + 1), 3);
        copy_words(rdram, point(5), puck_position, 3);
    } else if (n < 2) {
        set(rdram, trail_last, 0);
        set(rdram, trail_state, 0);
        set(rdram, trail_shift, 0);
        set(rdram, highlight_on, 0);
        // With fewer than two segments left, the trail collapses to one point on the puck, ready
        // to grow from there. Clearing highlight_on here also overrides the value the effects
        // frame has just set.
        copy_words(rdram, point(0), puck_position, 3);
    } else {
        set(rdram, trail_shift, 2);
        set(rdram, trail_state, 2);
        // Shrinking drops the two oldest points and adds the puck's position, a net loss of one.
        // From n = 5, points 2..5 move to 0..3, the puck becomes point 4 and the new last index is
        // 4.
        for (int32_t i = 0; i <= n - 2; ++i) copy_words(rdram, point(i), point(i + 2), 3);
        set(rdram, trail_last, n - 1);
        copy_words(rdram, point(n - 1), puck_position, 3);
    }
}

} // namespace

extern "C" {

// Places the highlight on the puck with its yaw, pitch and animation frame, or hides it.
void func_8005B158(uint8_t* rdram, zirera_context* ctx) {
    namespace instance = simulation::graphics::object_instance;
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t highlight = get(rdram, puck_highlight);
    if (get(rdram, highlight_on) == 0) {
        call_with(rdram, ctx, kernel::hide_display_object, display_of(rdram, highlight), 0);
        return;
    }
    // puck_display_pos must already hold this frame's position; the effects frame computes it
    // before it builds the trail and gets here.
    copy_words(rdram, highlight + instance::position, puck_display_pos, 3);
    // The matrix restarts from identity because the two rotations below are applied to it; without
    // this, yaw and pitch would add up from frame to frame.
    call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, highlight + instance::orientation);
    // The angle travels in f12 and takes the first argument position, so the matrix address goes
    // into argument 1.
    set_f12(ctx, get(rdram, puck, puck_record::yaw));
    set_arg(ctx, 1, highlight + instance::orientation);
    call_address(rdram, ctx, simulation::graphics::rotate_about_y);
    set_f12(ctx, get(rdram, puck, puck_record::pitch));
    set_arg(ctx, 1, highlight + instance::orientation);
    call_address(rdram, ctx, simulation::graphics::rotate_about_x);
    // The running counter picks one of four pointers, 4 bytes apart: a counter of 6 gives k = 2
    // and reads the pointer at base + 8.
    const int32_t k = get(rdram, highlight_frame) % 4;
    const uint32_t entry = read_u32(rdram, highlight_frames.base + 4u * static_cast<uint32_t>(k));
    frame.set_outgoing_arg(4, 0);
    call_with(rdram, ctx, simulation::graphics::replace_part_image, get(rdram, highlight, instance::resource),
              get(rdram, entry, simulation::graphics::image_entry::image), 0, 0);
    call_with(rdram, ctx, kernel::show_display_object, display_of(rdram, highlight), 0);
}

// Builds the trail's quads between its points (hiding the unused ones), then the highlight.
void func_8005B274(uint8_t* rdram, zirera_context* ctx) {
    namespace camera = simulation::graphics::camera;
    GuestFrame frame(rdram, ctx, 0x20);
    const bool hot = get(rdram, highlight_on) != 0;
    const uint32_t colour = hot ? trail_hot_colour : trail_colour;
    const int32_t n = get(rdram, trail_last);
    // n points past the first make n quads, so billboards n to 4 are hidden. At n = 0 that is all
    // five, and the drawing loop below does not run.
    for (int32_t i = static_cast<int32_t>(trail_quads) - 1; i >= n; --i) {
        call_with(rdram, ctx, simulation::graphics::hide_billboard, read_u32(rdram, trail_billboards.at(static_cast<uint32_t>(i))));
    }
    const uint32_t v0 = trail_quad, v1 = trail_quad + 12, v2 = trail_quad + 24, v3 = trail_quad + 36;
    for (int32_t j = n - 1; j >= 0; --j) {
        const uint32_t uj = static_cast<uint32_t>(j);
        const Vec3 p0 = read_vec3(rdram, trail_points.at(uj));
        const Vec3 p1 = read_vec3(rdram, trail_points.at(uj + 1));
        const float w0 = read_f32(rdram, trail_widths.at(uj));
        const float w1 = read_f32(rdram, trail_widths.at(uj + 1));
        // Corners 0 and 1 start at the newer point and corners 2 and 3 at the older one. The
        // opposite signs used below make the corners run around the quad's edge instead of
        // crossing it.
        write_vec3(rdram, v0, p1);
        write_vec3(rdram, v1, p1);
        write_vec3(rdram, v2, p0);
        write_vec3(rdram, v3, p0);
        // True when the segment runs at least as far along z as along x; a segment of zero length
        // counts as true.
        const bool sel = std::fabs(p1.x - p0.x) <= std::fabs(p1.z - p0.z);
        if (get(rdram, simulation::graphics::main_camera, camera::mode) == 1) {
            const bool csel = get(rdram, simulation::graphics::main_camera, camera::view_z_x) <=
                              get(rdram, simulation::graphics::main_camera, camera::view_z_z);
            const uint32_t axis = sel == csel ? 1 : 2;
            widen(rdram, v0, axis, -w1);
            widen(rdram, v1, axis, w1);
            widen(rdram, v2, axis, w0);
            widen(rdram, v3, axis, -w0);
        } else {
            // The quad is widened across its main direction: along x for a segment that runs
            // mostly in z, along z otherwise. Here the half-widths are also enlarged by 1.5.
            const uint32_t axis = sel ? 0 : 2;
            widen_wide(rdram, v0, axis, w1, -1.0);
            widen_wide(rdram, v1, axis, w1, 1.0);
            widen_wide(rdram, v2, axis, w0, 1.0);
            widen_wide(rdram, v3, axis, w0, -1.0);
        }
        // A hot trail uses one image throughout. Otherwise the quad that ends at the newest point,
        // j = n - 1, has its own image and the older ones share another.
        const int16_t image = hot ? get(rdram, trail_hot_image)
                                  : (j + 1 == n ? get(rdram, trail_newest_image) : get(rdram, trail_image));
        const uint32_t billboard = read_u32(rdram, trail_billboards.at(uj));
        // Outgoing arguments count from 0, so these are the fifth and sixth arguments of
        // build_billboard and must be set before the call that passes the first four.
        frame.set_outgoing_arg(4, colour);
        frame.set_outgoing_arg(5, 2);
        call_with(rdram, ctx, simulation::graphics::build_billboard, billboard, 4, trail_quad, image);
        call_with(rdram, ctx, simulation::graphics::show_billboard, billboard);
    }
    // This runs even when no quad is drawn, so that the highlight is hidden once highlight_on is
    // 0.
    call_with(rdram, ctx, place_highlight);
}

// The effects frame: display position, ice marker, colour timer, indicator, highlight flag and
// trail.
void func_8005B930(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    namespace node_field = simulation::graphics::model_node;
    namespace instance = simulation::graphics::object_instance;
    namespace camera = simulation::graphics::camera;
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    const uint32_t node = get(rdram, puck, puck_record::model_node);

    // Where the puck is drawn.
    if (holder != 0) {
        // While the puck is held, its node position is an offset in the holder model's frame: it
        // is rotated by the model's orientation and then moved by the model's position. For a
        // loose puck the node already holds a world position.
        const uint32_t m = get(rdram, holder, player::model_node);
        call_with(rdram, ctx, simulation::graphics::row_times_matrix, node + node_field::position, puck_display_pos,
                  m + node_field::orientation);
        const Vec3 local = read_vec3(rdram, puck_display_pos);
        const Vec3 model = read_vec3(rdram, m + node_field::position);
        write_vec3(rdram, puck_display_pos, {local.x + model.x, local.y + model.y, local.z + model.z});
    } else {
        copy_words(rdram, puck_display_pos, node + node_field::position, 3);
    }

    // The marker on the ice under the puck.
    const int32_t state = simulation::match_flow::game_state(rdram);
    const uint32_t marker = get(rdram, puck_ice_marker);
    if (state == simulation::match_flow::state_play || state == simulation::match_flow::state_goal || state == simulation::match_flow::state_after_fight) {
        const Vec3 shown = read_vec3(rdram, puck_display_pos);
        // The marker follows the drawn puck in x and z but stays at height 0, so it remains on the
        // ice when the puck rises.
        write_vec3(rdram, marker + instance::position, {shown.x, 0.0f, shown.z});
        if (get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) != simulation::match_flow::mode_direct_steering) {
            call_with(rdram, ctx, kernel::show_display_object, display_of(rdram, marker), 0);
        }
        // Besides filling the marker's matrix from identity, the scaling also writes the puck's
        // shown_size, unless the marker is far enough away for the matrix to be copied unscaled.
        call_with(rdram, ctx, scale_for_camera, marker + instance::position, simulation::graphics::identity_matrix3,
                  marker + instance::orientation);
        call_with(rdram, ctx, kernel::place_display_object, display_of(rdram, marker), marker + instance::orientation);
    } else {
        call_with(rdram, ctx, kernel::hide_display_object, display_of(rdram, marker), 0);
    }

    // The colour timer, re-armed from the current clock.
    if (simulation::match_flow::now(rdram) >= get(rdram, puck_colour_time)) {
        set(rdram, puck_colour_time, to_single(to_double(simulation::match_flow::now(rdram)) + read_f64(rdram, colour_period)));
        // Since the deadline is set from the current clock, a jump over several periods gives a
        // single colour step. The step comes before the indicator, which reads the new index in
        // the same frame.
        call_with(rdram, ctx, step_puck_colour);
    }

    // The indicator above the puck or its holder, facing the camera.
    const uint32_t indicator = get(rdram, puck_indicator);
    if (state == simulation::match_flow::state_play && get(rdram, simulation::graphics::main_camera, camera::mode) == 1) {
        const uint32_t position = indicator + instance::position;
        if (holder != 0) {
            copy_words(rdram, position, get(rdram, holder, player::model_node) + node_field::position, 3);
        } else {
            copy_words(rdram, position, puck_display_pos, 3);
        }
        // The height is fixed at 11, replacing the y just copied from the holder's model or the
        // puck, so the indicator does not bob with either.
        write_f32(rdram, position + 4, 11.0f);
        const uint32_t d = frame.local(0x20);
        const Vec3 eye = read_vec3(rdram, simulation::graphics::main_camera + camera::eye);
        const Vec3 at = read_vec3(rdram, position);
        write_vec3(rdram, d, {eye.x - at.x, eye.y - at.y, eye.z - at.z});
        // d is normalised in place and its former length comes back as the float result, which has
        // to be read before another call replaces it.
        call_with(rdram, ctx, simulation::graphics::normalise, d);
        const float len = float_result(ctx);

        const uint32_t rows = indicator + instance::orientation;
        const Vec3 third = read_vec3(rdram, d);
        write_vec3(rdram, rows + 24, third);
        write_vec3(rdram, rows + 12, read_vec3(rdram, indicator_up_row));
        // Row 0 is the up row crossed with the direction to the eye, then row 1 is rebuilt from
        // rows 2 and 0 to stand at right angles to both. With up (0,1,0) and direction (0,0,1),
        // row 0 is (1,0,0) and row 1 comes out as (0,1,0) again. Row 0 must be computed before row
        // 1 is replaced.
        write_vec3(rdram, rows, cross(read_vec3(rdram, rows + 12), read_vec3(rdram, rows + 24)));
        write_vec3(rdram, rows + 12, cross(read_vec3(rdram, rows + 24), read_vec3(rdram, rows)));
        // The scale is linear in the eye distance, exactly 2 at a distance of 30, and is then held
        // between 1.5 and 4.
        float s = to_single((to_double(len) - 30.0) * read_f64(rdram, indicator_scale_factor) + 2.0);
        if (to_double(s) < 1.5) s = 1.5f;
        if (to_double(s) > 4.0) s = 4.0f;
        call_with(rdram, ctx, simulation::graphics::scale_matrix, rows, rows, s);

        const uint32_t slot = get(rdram, indicator_colour_slot);
        const uint32_t cycle = cycle_colours.at(static_cast<uint32_t>(get(rdram, puck_colour_index)));
        // The slot holds two 16-bit colours. The second is the current cycle colour; the first,
        // written below, depends on who has the puck.
        write_u16(rdram, slot + 2, colour_of_word(rdram, cycle));
        uint16_t colour;
        if (holder != 0) {
            // A negative user means no user controls the holder. It must be tested before the
            // table lookup, because the cast to unsigned would turn it into a huge index.
            const int8_t user = get(rdram, holder, player::user);
            colour = user >= 0 ? read_u16(rdram, user_colours.at(static_cast<uint32_t>(user)))
                               : colour_of_word(rdram, holder_without_user_colour);
        } else if (to_double(get(rdram, puck, puck_record::speed)) < 10.0) {
            // Below a speed of 10 a loose puck gives both halves of the slot the same cycle
            // colour.
            colour = colour_of_word(rdram, cycle);
        } else {
            colour = colour_of_word(rdram, fast_loose_colour);
        }
        write_u16(rdram, slot, colour);
        call_with(rdram, ctx, kernel::show_display_object, display_of(rdram, indicator), 0);
        call_with(rdram, ctx, kernel::place_display_object, display_of(rdram, indicator), rows);
    } else {
        call_with(rdram, ctx, kernel::hide_display_object, display_of(rdram, indicator), 0);
    }

    // The highlight of a loose scoring shot, and the trail.
    set(rdram, highlight_frame, static_cast<int32_t>(static_cast<uint32_t>(get(rdram, highlight_frame)) + 1u));
    set(rdram, highlight_on, (get(rdram, puck, puck_record::flags) & puck_scoring_shot) != 0 && holder == 0 ? 1 : 0);
    // The order matters: step_trail may clear the highlight_on value set just above, and
    // build_trail_quads then reads both that flag and the updated trail_last.
    step_trail(rdram, holder);
    call_with(rdram, ctx, build_trail_quads);
}

} // extern "C"
