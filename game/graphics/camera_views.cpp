// The user's camera views during play: two end views and a fixed-angle view that track a focus
// point near the puck with hysteresis and place the eye at a fixed angle, and two side views
// that slide along the boards.
#include <bit>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;

namespace {

// Parameter blocks of nine floats, written at each start.
constexpr uint32_t end_view_2_params = 0x800C7098;
constexpr uint32_t end_view_3_params = 0x800C7074;
constexpr uint32_t fixed_view_params = 0x800C7050;
constexpr uint32_t side_view_a_params = 0x800C702C;
constexpr uint32_t side_view_b_params = 0x800C7008;

// Fixed angles (ROM floats).
constexpr uint32_t end_view_2_pitch = 0x800AAC00;
constexpr uint32_t end_view_2_yaw = 0x800AAC04;
constexpr uint32_t end_view_3_pitch = 0x800AAC08;
constexpr uint32_t fixed_view_pitch = 0x800AAC0C;
constexpr uint32_t fixed_view_yaw = 0x800AAC10;

constexpr float focus_lead_limit = 10.0f;

// Side view block: eye z range, target z range, start and stop bands, target x, eye x and y.
struct SideParams {
    // The member order matches slots 0 to 8 of the block, which side_frame reads one for one.
    float eye_z_min, eye_z_max, z_min, z_max, start, stop, target_x, eye_x, eye_y;
};

uint32_t field(uint32_t offset) { return main_camera + offset; }
float magnitude(float v) { return std::bit_cast<float>(float_to_bits(v) & 0x7FFFFFFFu); }
float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
void write_block(uint8_t* rdram, uint32_t block, const float (&v)[9]) {
    for (uint32_t i = 0; i < 9; ++i) write_f32(rdram, block + 4 * i, v[i]);
}
float block(const uint8_t* rdram, uint32_t b, uint32_t i) { return read_f32(rdram, b + 4 * i); }
bool large_rink(const uint8_t* rdram) { return get(rdram, ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::rink_size_option) != 0; }
float half_length(const uint8_t* rdram) { return get(rdram, players::rink_geometry, players::rink::half_length); }

// The focus point: the loose puck, or the holder's position led along his heading by his speed.
Vec3 focus_point(uint8_t* rdram, uint32_t scratch) {
    uint32_t holder = get(rdram, sim::puck, sim::puck_record::holder);
    if (holder == 0) return read_vec3(rdram, sim::puck_position);
    // Only the z part of the velocity sets the lead: -14 becomes 14 and is then cut to 10. With
    // the sign dropped, the lead points where the holder faces, and a holder moving straight
    // across the rink gets none.
    float s = magnitude(read_f32(rdram, holder + players::player::velocity + 8));
    if (s > focus_lead_limit) s = focus_lead_limit;
    write_vec3(rdram, scratch, {0.0f, 0.0f, s});
    vector_times_matrix(rdram, scratch, scratch + 12, holder + players::player::orientation);
    Vec3 lead = read_vec3(rdram, scratch + 12), p = read_vec3(rdram, holder + players::player::body_position);
    return {p.x + lead.x, p.y + lead.y, p.z + lead.z};
}

// The hysteresis of the shared track state: returns whether the view tracks this frame.
bool track(uint8_t* rdram, bool beyond_start, bool within_stop) {
    // Any nonzero state means tracking, including the -1 that the puck-riding view stores in the
    // same global. With start 10 and stop 7, an offset of 8 does not begin tracking but keeps it
    // going once begun.
    int32_t state = get(rdram, camera_track_state);
    if (state == 0) {
        if (!beyond_start) return false;
        set(rdram, camera_track_state, 1);
        return true;
    }
    if (within_stop) {
        set(rdram, camera_track_state, 0);
        return false;
    }
    return true;
}

enum class TrackingKind { end_view_2, end_view_3, fixed };

// Moves the stored target towards the focus, clamps it, then rebuilds the eye from it at the
// kind's fixed angles. The eye has no tracking of its own, so a limit on the target also holds the
// eye.
void tracking_frame(uint8_t* rdram, zirera_context* ctx, TrackingKind kind, uint32_t params, uint32_t scratch) {
    bool end_view = kind != TrackingKind::fixed;
    // End views: distance, half-width base, z range, bands, eye z limit; the fixed view has an
    // x range in place of the base and no limit.
    float d = block(rdram, params, 0);
    // For the end views x_hi picks up the lower z limit; only the fixed view uses it.
    float x_lo = block(rdram, params, 1), x_hi = block(rdram, params, 2);
    float z_lo = block(rdram, params, end_view ? 2 : 3), z_hi = block(rdram, params, end_view ? 3 : 4);
    uint32_t bands = end_view ? 4 : 5;
    float start_x = block(rdram, params, bands), start_z = block(rdram, params, bands + 1);
    float stop_x = block(rdram, params, bands + 2), stop_z = block(rdram, params, bands + 3);

    Vec3 f = focus_point(rdram, scratch);
    Vec3 target = read_vec3(rdram, field(camera::target));
    float dx = f.x - target.x, dz = f.z - target.z;
    // Either axis can start the tracking, but both must be inside their stop bands to end it.
    bool tracking = track(rdram, magnitude(dx) > start_x || magnitude(dz) > start_z,
                          magnitude(dx) < stop_x && magnitude(dz) < stop_z);
    float l = 0.0f;
    if (tracking) {
        float dt = get(rdram, kernel::frame_time);
        // The offset is multiplied by its own length over stop_z, so speed grows with the square
        // of the distance: with stop_z 7, a focus 14 away is closed on at 28 units a second, one 7
        // away at 7.
        l = square_root_of(rdram, ctx, dx * dx + dz * dz);
        target.x = target.x + ((dt * dx) * l) / stop_z;
        target.z = target.z + ((dz * dt) * l) / stop_z;
    }
    if (end_view) {
        float r = tracking ? l : d;
        // The eye height is the previous frame's, since the new eye is written last. With r at 96
        // and the eye at y 40, the spare 16 widens a base of 12 to 28; a negative result leaves
        // the base as it is.
        float widening = r - 2.0f * read_f32(rdram, field(camera::eye) + 4);
        float half = x_lo + (widening > 0.0f ? widening : 0.0f);
        target.x = clamp(target.x, -half, half);
    } else {
        target.x = clamp(target.x, x_lo, x_hi);
    }
    // The clamps run whether or not the view tracks, so a target left elsewhere comes inside the
    // limits on the first frame.
    target.z = clamp(target.z, z_lo, z_hi);
    write_vec3(rdram, field(camera::target), target);

    float pitch, yaw;
    switch (kind) {
    case TrackingKind::end_view_2: pitch = read_f32(rdram, end_view_2_pitch); yaw = read_f32(rdram, end_view_2_yaw); break;
    case TrackingKind::end_view_3: pitch = read_f32(rdram, end_view_3_pitch); yaw = 0.0f; break;
    default: pitch = read_f32(rdram, fixed_view_pitch); yaw = read_f32(rdram, fixed_view_yaw); break;
    }
    set(rdram, main_camera, camera::yaw, yaw);
    set(rdram, main_camera, camera::pitch, pitch);
    float sp = sine_of(rdram, ctx, pitch), cp = cosine_of(rdram, ctx, pitch);
    float sy = sine_of(rdram, ctx, yaw), cy = cosine_of(rdram, ctx, yaw);
    // The factors of d form a unit vector, so the eye starts out exactly d from the target. Yaw 0
    // with a small pitch puts it on the +z side, and a negative pitch raises it.
    Vec3 eye{target.x + d * (cp * sy), target.y - d * sp, target.z + d * (cy * cp)};
    int16_t view = get(rdram, camera_view);
    float limit = block(rdram, params, 8);
    // What would pass the limit in z is turned into height: with a limit of -110 and eye.z at
    // -115, the eye stops at -110 and rises by 5. View 4 does the same at the other end.
    if (kind == TrackingKind::end_view_2 && view == 6 && eye.z < limit) {
        eye.y = eye.y - (eye.z - limit);
        eye.z = limit;
    } else if (kind == TrackingKind::end_view_3 && view == 4 && eye.z > limit) {
        eye.y = eye.y + (eye.z - limit);
        eye.z = limit;
    }
    write_vec3(rdram, field(camera::eye), eye);
}

// Follows the focus along z only; the eye keeps a fixed x and y and slides beside the target.
void side_frame(uint8_t* rdram, uint32_t params, uint32_t scratch) {
    SideParams p{block(rdram, params, 0), block(rdram, params, 1), block(rdram, params, 2),
                 block(rdram, params, 3), block(rdram, params, 4), block(rdram, params, 5),
                 block(rdram, params, 6), block(rdram, params, 7), block(rdram, params, 8)};
    Vec3 f = focus_point(rdram, scratch);
    Vec3 target = read_vec3(rdram, field(camera::target));
    float dz = f.z - target.z;
    if (track(rdram, magnitude(dz) > p.start, magnitude(dz) < p.stop)) {
        float dt = get(rdram, kernel::frame_time);
        target.x = p.target_x;
        target.y = 0.0f;
        // One factor keeps its sign and so gives the direction: dz of -14 with a stop band of 7
        // moves the target at -28 units a second.
        target.z = to_single(static_cast<double>(magnitude(dz)) * static_cast<double>(dt * dz) / static_cast<double>(p.stop) +
                             static_cast<double>(target.z));
    }
    target.z = clamp(target.z, p.z_min, p.z_max);
    write_vec3(rdram, field(camera::target), target);
    // The eye's z range is narrower than the target's. In view A on the large rink, a target at 69
    // leaves the eye at 55, so the view turns towards the end of the rink.
    write_vec3(rdram, field(camera::eye), {p.eye_x, p.eye_y, clamp(target.z, p.eye_z_min, p.eye_z_max)});
}

} // namespace

extern "C" {

// End view looking along the rink from the -z end (views 5 and 6 and their like).
void func_80014B90(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    // Zero runs a frame and any other value starts the view. Frames read the block that the start
    // wrote, so a start must come first, and a changed rink size reaches the block only at the
    // next start.
    if (arg_u32(ctx, 0) == 0) {
        tracking_frame(rdram, ctx, TrackingKind::end_view_2, end_view_2_params, frame.local(0x18));
        return;
    }
    start_camera_mode(rdram, ctx, end_view_2, 2, 2, 1);
    float h = half_length(rdram);
    bool view_5 = get(rdram, camera_view) == 5;
    if (large_rink(rdram)) {
        // With h at 100, view 5 keeps the target between z -67 and 60, any other view between -75
        // and 60, and the eye limit is -110.
        write_block(rdram, end_view_2_params, {96.0f, view_5 ? 12.0f : 8.0f, view_5 ? -(h - 33.0f) : -(h - 25.0f), h - 40.0f,
                                               12.0f, 16.0f, 9.0f, 9.0f, -(h + 10.0f)});
    } else {
        write_block(rdram, end_view_2_params, {80.0f, view_5 ? 10.0f : 6.0f, view_5 ? -(h - 26.0f) : -(h - 22.0f), h - 35.0f,
                                               10.0f, 15.0f, 7.0f, 7.0f, -h});
    }
}

// End view looking along the rink from the +z end (views 3 and 4 and their like).
void func_800151B8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    if (arg_u32(ctx, 0) == 0) {
        tracking_frame(rdram, ctx, TrackingKind::end_view_3, end_view_3_params, frame.local(0x18));
        return;
    }
    start_camera_mode(rdram, ctx, end_view_3, 3, 3, 1);
    float h = half_length(rdram);
    bool view_3 = get(rdram, camera_view) == 3;
    if (large_rink(rdram)) {
        // Mirrors the other end view in z: with h at 100, view 3 spans -60 to 67, any other view
        // -60 to 75, and the eye limit is 110. The z start band is 17 here against 16 there.
        write_block(rdram, end_view_3_params, {96.0f, view_3 ? 12.0f : 8.0f, -(h - 40.0f), view_3 ? h - 33.0f : h - 25.0f,
                                               12.0f, 17.0f, 9.0f, 9.0f, h + 10.0f});
    } else {
        write_block(rdram, end_view_3_params, {80.0f, view_3 ? 10.0f : 6.0f, -(h - 35.0f), view_3 ? h - 26.0f : h - 22.0f,
                                               10.0f, 15.0f, 7.0f, 7.0f, h});
    }
}

// Fixed-angle view within a box of target positions.
void func_800157BC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    if (arg_u32(ctx, 0) == 0) {
        tracking_frame(rdram, ctx, TrackingKind::fixed, fixed_view_params, frame.local(0x18));
        return;
    }
    start_camera_mode(rdram, ctx, fixed_view, 8, 1, 1);
    if (large_rink(rdram)) {
        // These limits are plain numbers, not taken from the rink's length, and the x range is
        // lopsided, -12 to 17. The last four slots are the start and stop bands.
        write_block(rdram, fixed_view_params, {96.0f, -12.0f, 17.0f, -66.0f, 66.0f, 10.0f, 10.0f, 7.0f, 7.0f});
    } else {
        write_block(rdram, fixed_view_params, {80.0f, -10.0f, 14.0f, -38.0f, 38.0f, 8.0f, 8.0f, 5.0f, 5.0f});
    }
}

// Side view A: high above the boards.
void func_80015C6C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    if (arg_u32(ctx, 0) == 0) {
        side_frame(rdram, side_view_a_params, frame.local(0x18));
        return;
    }
    start_camera_mode(rdram, ctx, side_view_a, 1, 1, 1);
    if (large_rink(rdram)) {
        write_block(rdram, side_view_a_params, {-55.0f, 55.0f, -69.0f, 69.0f, 10.0f, 7.0f, 8.5f, 92.0f, 48.0f});
    } else {
        write_block(rdram, side_view_a_params, {-30.0f, 30.0f, -39.0f, 39.0f, 8.0f, 5.0f, 7.0f, 76.0f, 42.0f});
    }
}

// Side view B: low beside the boards.
void func_80016094(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    if (arg_u32(ctx, 0) == 0) {
        side_frame(rdram, side_view_b_params, frame.local(0x18));
        return;
    }
    // The end-of-fight mode passes its argument on to side view B, so changes to this start and
    // its block affect that mode too.
    start_camera_mode(rdram, ctx, side_view_b, 1, 1, 1);
    if (large_rink(rdram)) {
        // The eye is lower and closer than in view A, and its z range is only 7 short of the
        // target's, so it stays almost abreast of the play up to the ends.
        write_block(rdram, side_view_b_params, {-70.0f, 70.0f, -77.0f, 77.0f, 10.0f, 7.0f, 15.0f, 76.0f, 24.0f});
    } else {
        write_block(rdram, side_view_b_params, {-38.0f, 38.0f, -45.0f, 45.0f, 8.0f, 5.0f, 11.0f, 66.0f, 23.0f});
    }
}

} // extern "C"
