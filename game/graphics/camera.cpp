// The game's one camera: the per-frame update that runs the installed mode routine, limits how
// far eye and target move in a frame and rebuilds the look-at matrix and orientation rows; the
// placement entry points; the follow-point set-up; and the display objects shown per camera.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim_match = brelk::game::simulation::match_flow;

namespace {

// The players' orientation builder: (direction, 3x3 out), row 2 the direction normalised.
constexpr uint32_t build_orientation = ::brelk::game::players::orientation_from_direction;

// Game constants (ROM data).
constexpr uint32_t object_set_table = 0x800A3A34;   // s16 per object-set selector
constexpr uint32_t default_third_follow = 0x800A3A70;
constexpr uint32_t follow_box_extent = ::brelk::game::players::far_point;  // three floats
constexpr uint32_t preset_eye_8 = 0x800AAB48;
constexpr uint32_t preset_target_8 = 0x800AAB54;
constexpr uint32_t preset_eye_2 = 0x800AAB60;
constexpr uint32_t preset_target_2 = 0x800AAB6C;
constexpr uint32_t preset_eye_3 = 0x800AAB78;
constexpr uint32_t preset_target_3 = 0x800AAB84;
constexpr uint32_t follow_reset_limit = 0x800AABCC;  // float
constexpr uint32_t crossing_ratio = 0x800AAC98;      // float
constexpr uint32_t vertical_guard_step = 0x800AACA0;  // double

constexpr float limit_speed = 80.0f;  // units per second of a smoothed camera
constexpr float crossing_nudge = 40.0f;
constexpr int16_t match_mode_direct = 4;

uint32_t field(uint32_t offset) { return main_camera + offset; }
Vec3 camera_vec(const uint8_t* rdram, uint32_t offset) { return read_vec3(rdram, field(offset)); }
void set_camera_vec(uint8_t* rdram, uint32_t offset, Vec3 v) { write_vec3(rdram, field(offset), v); }
Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float magnitude(float v) { return v < 0.0f ? -v : v; }

// Moves `now` no further than the step from `previous`; `d` is scratch for the direction.
// Returns the limited point.
Vec3 limit_move(uint8_t* rdram, uint32_t d, Vec3 previous, Vec3 now, Vec3 difference, float step) {
    write_vec3(rdram, d, difference);
    float l = normalise_vector(rdram, d);
    if (!(l > step)) return now;
    Vec3 u = read_vec3(rdram, d);
    return {previous.x + u.x * step, previous.y + u.y * step, previous.z + u.z * step};
}

// The camera's object-set index lies within the four entries.
bool is_object_set(int32_t n) { return n >= 0 && n < static_cast<int32_t>(camera_object_sets.count); }

void for_each_set_object(uint8_t* rdram, zirera_context* ctx, int32_t n, uint32_t routine) {
    uint32_t entry = camera_object_sets.at(static_cast<uint32_t>(n));
    for (uint32_t k = 0; k < 2; ++k) {
        int16_t object = read_s16(rdram, entry + 2 * k);
        if (object >= 0) call_with(rdram, ctx, routine, static_cast<int32_t>(object), 0u);
    }
}

} // namespace

namespace brelk::game::graphics {

void start_camera_mode(uint8_t* rdram, zirera_context* ctx, uint32_t routine, int32_t selector, int32_t view_code,
                       int16_t smoothing) {
    set(rdram, main_camera, camera::routine, routine);
    set(rdram, main_camera, camera::object_selector, selector);
    set(rdram, main_camera, camera::view_code, view_code);
    set(rdram, main_camera, camera::smoothing, smoothing);
    call_with(rdram, ctx, show_camera_objects);
}

} // namespace brelk::game::graphics

extern "C" {

// Follow set-up: the eye and target follow points, and with the reset flag the follow limits.
void func_80014040(uint8_t* rdram, zirera_context* ctx) {
    uint32_t eye_point = arg_u32(ctx, 0), target_point = arg_u32(ctx, 1);
    uint32_t third = arg_u32(ctx, 2), reset = arg_u32(ctx, 3);
    if (eye_point != 0) set(rdram, main_camera, camera::eye_follow, eye_point);
    if (target_point != 0) set(rdram, main_camera, camera::target_follow, target_point);
    if (third != 0) {
        set(rdram, main_camera, camera::third_follow, third);
    } else if (get(rdram, main_camera, camera::third_follow) == 0) {
        set(rdram, main_camera, camera::third_follow, default_third_follow);
    }
    if (reset == 0) return;
    float f = read_f32(rdram, follow_reset_limit);
    set(rdram, main_camera, camera::min_distance, 0.0f);
    set(rdram, main_camera, camera::max_distance, f);
    set(rdram, main_camera, camera::dead_zone, 0.0f);
    set(rdram, main_camera, camera::max_step, f);
    Vec3 v = read_vec3(rdram, follow_box_extent);
    auto negated = [](float x) { return to_single(static_cast<double>(x) * -1.0); };
    set_camera_vec(rdram, camera::box_min, {negated(v.x), negated(v.y), negated(v.z)});
    set_camera_vec(rdram, camera::box_max, v);
}

// Shows the display objects of the camera's object set and hides those of the set shown before.
void func_8001412C(uint8_t* rdram, zirera_context* ctx) {
    int32_t selector = get(rdram, main_camera, camera::object_selector);
    int32_t n = read_s16(rdram, object_set_table + 2u * static_cast<uint32_t>(selector));
    if (get(rdram, sim_match::match_state, sim_match::match::mode) == match_mode_direct) {
        n = 0;
    } else if (n < 0) {
        return;
    }
    if (get(rdram, ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::rink_size_option) != 0) n += 2;
    // An index past the four entries names no set: nothing to show.
    if (!is_object_set(n)) return;
    if (read_s16(rdram, camera_object_sets.at(static_cast<uint32_t>(n))) < 0) return;
    // After the scene reset no set is shown (-1): nothing to hide.
    int32_t current = get(rdram, camera_object_set);
    if (is_object_set(current)) for_each_set_object(rdram, ctx, current, kernel::hide_display_object);
    set(rdram, camera_object_set, static_cast<int16_t>(n));
    for_each_set_object(rdram, ctx, n, kernel::show_display_object);
}

// Nothing: kept empty.
void func_80014638(uint8_t*, zirera_context*) {}

// Nothing: kept empty.
void func_80018568(uint8_t*, zirera_context*) {}

// Limits the frame's eye and target movement and rebuilds the look-at matrix and orientation.
void func_80018570(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    uint32_t d = frame.local(0x30);
    int16_t s = get(rdram, main_camera, camera::smoothing);
    if (s < 0) {
        set(rdram, main_camera, camera::smoothing, int16_t{1});
    } else if (s > 0) {
        float step = to_single(static_cast<double>(get(rdram, kernel::frame_time)) * static_cast<double>(limit_speed));
        Vec3 target = camera_vec(rdram, camera::target);
        Vec3 previous_target = camera_vec(rdram, camera::previous_target);
        target = limit_move(rdram, d, previous_target, target, minus(target, previous_target), step);
        set_camera_vec(rdram, camera::target, target);

        Vec3 eye = camera_vec(rdram, camera::eye);
        Vec3 previous_eye = camera_vec(rdram, camera::previous_eye);
        Vec3 e = minus(eye, previous_eye);
        int16_t view = get(rdram, camera_view);
        if (view >= 3 && view <= 6 && read_f32(rdram, crossing_ratio) * magnitude(e.z) > magnitude(e.x)) {
            bool crosses = (previous_eye.z < target.z && target.z < eye.z) || (previous_eye.z > target.z && target.z > eye.z);
            if (crosses) e.x = e.x + crossing_nudge;
        }
        set_camera_vec(rdram, camera::eye, limit_move(rdram, d, previous_eye, eye, e, step));
    }
    Vec3 target = camera_vec(rdram, camera::target);
    Vec3 eye = camera_vec(rdram, camera::eye);
    set_camera_vec(rdram, camera::previous_target, target);
    set_camera_vec(rdram, camera::previous_eye, eye);
    // A view straight down would leave the look-at without a direction beside the up vector.
    if (eye.x == target.x && eye.z == target.z) {
        eye.z = to_single(static_cast<double>(eye.z) - read_f64(rdram, vertical_guard_step));
        set_camera_vec(rdram, camera::eye, eye);
    }
    // The scene's x axis is mirrored.
    auto mirrored = [](float x) { return float_to_bits(x) ^ 0x80000000u; };
    call_with(rdram, ctx, kernel::look_at, field(camera::look_at), mirrored(eye.x), eye.y, eye.z, mirrored(target.x),
              target.y, target.z, 0.0f, 1.0f, 0.0f);
    write_vec3(rdram, d, minus(target, eye));
    call_with(rdram, ctx, build_orientation, d, field(camera::rows));
}

// Per-frame camera update: the mode routine's frame, the smoothing and matrices, the eye motion.
void func_800188E8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    Vec3 kept = camera_vec(rdram, camera::eye);
    if (get(rdram, main_camera, camera::routine) != 0) call_table_word(rdram, ctx, field(camera::routine.offset), 0u);
    func_80018570(rdram, ctx);
    float dt = get(rdram, kernel::frame_time);
    Vec3 eye = camera_vec(rdram, camera::eye);
    Vec3 m{(eye.x - kept.x) * dt, (eye.y - kept.y) * dt, (eye.z - kept.z) * dt};
    set_camera_vec(rdram, camera::motion, m);
    set(rdram, main_camera, camera::motion_squared, (m.x * m.x + m.y * m.y) + m.z * m.z);
}

// Places the camera at an eye and target and installs (and starts) a mode routine.
void func_800189B8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t eye = arg_u32(ctx, 0), target = arg_u32(ctx, 1), routine = arg_u32(ctx, 2);
    set_camera_vec(rdram, camera::motion, {0.0f, 0.0f, 0.0f});
    set(rdram, main_camera, camera::motion_squared, 0.0f);
    set(rdram, main_camera, camera::director_time, 0.0f);
    set(rdram, main_camera, camera::cleared_word, 0u);
    Vec3 e = read_vec3(rdram, eye), t = read_vec3(rdram, target);
    set_camera_vec(rdram, camera::eye, e);
    set_camera_vec(rdram, camera::target, t);
    set(rdram, main_camera, camera::routine, routine);
    if (routine != 0) {
        set_camera_vec(rdram, camera::previous_target, t);
        set_camera_vec(rdram, camera::previous_eye, e);
        call_table_word(rdram, ctx, field(camera::routine.offset), 1u);
    } else {
        set(rdram, main_camera, camera::smoothing, int16_t{0});
    }
    func_800188E8(rdram, ctx);
    direction_angles(rdram, ctx, field(camera::row_2), field(camera::yaw.offset), field(camera::pitch.offset));
}

// Places the camera at one of the game's preset views 2, 3 or 8; other numbers do nothing.
void func_80018AC0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    int32_t preset = arg_s32(ctx, 0);
    uint32_t routine = arg_u32(ctx, 1);
    uint32_t eye, target;
    switch (preset) {
    case 2: eye = preset_eye_2; target = preset_target_2; break;
    case 3: eye = preset_eye_3; target = preset_target_3; break;
    case 8: eye = preset_eye_8; target = preset_target_8; break;
    default: return;
    }
    set_arg(ctx, 0, eye);
    set_arg(ctx, 1, target);
    set_arg(ctx, 2, routine);
    func_800189B8(rdram, ctx);
}

// Places the eye at a point and the target 10 units away along a pitch and yaw.
void func_80018B48(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t eye = arg_u32(ctx, 0), direction = arg_u32(ctx, 1), routine = arg_u32(ctx, 2);
    float pitch = read_f32(rdram, direction), yaw = read_f32(rdram, direction + 4);
    float cp = cosine_of(rdram, ctx, pitch);
    float sy = sine_of(rdram, ctx, yaw);
    float sp = sine_of(rdram, ctx, pitch);
    float cy = cosine_of(rdram, ctx, yaw);
    Vec3 e = read_vec3(rdram, eye);
    auto along = [](float base, float unit) { return to_single(static_cast<double>(unit) * 10.0 + static_cast<double>(base)); };
    uint32_t target = frame.local(0x18);
    write_vec3(rdram, target, {along(e.x, cp * sy), along(e.y, -sp), along(e.z, cp * cy)});
    set_arg(ctx, 0, eye);
    set_arg(ctx, 1, target);
    set_arg(ctx, 2, routine);
    func_800189B8(rdram, ctx);
}

// Sets eye and target, and the replay camera's saved pair with them.
void func_80018C5C(uint8_t* rdram, zirera_context* ctx) {
    Vec3 e = read_vec3(rdram, arg_u32(ctx, 0)), t = read_vec3(rdram, arg_u32(ctx, 1));
    set_camera_vec(rdram, camera::eye, e);
    write_vec3(rdram, replay_camera + replay::saved_eye, e);
    set_camera_vec(rdram, camera::target, t);
    write_vec3(rdram, replay_camera + replay::saved_target, t);
}

// Nothing: kept empty.
void func_80018CF0(uint8_t*, zirera_context*) {}

} // extern "C"
