// Camera modes for particular moments of a match: the end of a fight, the dolly shot, the view
// riding with the puck, the views behind a player and behind a shooter, the fight view and the
// face-off view with its glide.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;

namespace {

// The players' boards test: (point, depth out) -> nonzero when the point lies beyond the boards.
constexpr uint32_t beyond_boards = ::brelk::game::players::boundary_code;

constexpr Global<float> dolly_start_time{0x800C7004};
// Goal areas: two records; word +0x0C, word +0x10 and the point at +0x30 tell an active one.
constexpr RecordArray goal_areas = ::brelk::game::simulation::goal_areas;
constexpr Field<int32_t> goal_area_state{0x0C};
constexpr Field<int32_t> goal_area_flag{0x10};
constexpr uint32_t goal_area_point = 0x30;
// Fight and face-off data of the players and the simulation.
constexpr uint32_t fight_centre = ::brelk::game::players::fight_centre;
constexpr uint32_t fight_camera_point = ::brelk::game::players::fight_camera_point;
constexpr Global<int32_t> faceoff_camera_settled = camera_cut;
constexpr Global<uint32_t> faceoff_camera_offsets = ::brelk::game::simulation::faceoff_camera_record;  // 12-byte eye offsets, one per view
constexpr uint32_t faceoff_spot = ::brelk::game::simulation::faceoff_spot;
// TeamRecord fields.
constexpr Field<uint32_t> team_net{0x3438};
constexpr Field<int8_t> team_user{0x3457};

// Game constants (ROM data).
constexpr uint32_t dolly_eye = 0x800AABA8, dolly_target = 0x800AABB4, dolly_end = 0x800AABC0;
constexpr uint32_t player_view_offset = 0x800A3A64;
constexpr uint32_t dolly_min = 0x800AAC18, dolly_max = 0x800AAC20;
constexpr uint32_t player_ease_target = 0x800AAC58, player_ease_eye = 0x800AAC60;
constexpr uint32_t shooter_ease_target = 0x800AAC68, shooter_ease_eye = 0x800AAC70;
constexpr uint32_t fight_min = 0x800AAC78, fight_max = 0x800AAC80;
constexpr uint32_t glide_min = 0x800AAC88, glide_max = 0x800AAC90;

constexpr uint32_t prediction_time = 0x3E4CCCCD;  // 0.2f
constexpr int32_t camera_views = 7;

uint32_t field(uint32_t offset) { return main_camera + offset; }
Vec3 eye_of(const uint8_t* rdram) { return read_vec3(rdram, field(camera::eye)); }
Vec3 target_of(const uint8_t* rdram) { return read_vec3(rdram, field(camera::target)); }
float magnitude(float v) { return v < 0.0f ? -v : v; }

// Moves the eye towards a point at a speed capped per second, once it is far enough away.
void glide_eye(uint8_t* rdram, uint32_t d, Vec3 to_point, uint32_t min_constant, uint32_t max_constant) {
    write_vec3(rdram, d, to_point);
    float l = normalise_vector(rdram, d);
    if (!(static_cast<double>(l) >= read_f64(rdram, min_constant))) return;
    float dt = get(rdram, kernel::frame_time);
    float v = dt == 0.0f ? 0.0f : l / dt;
    if (static_cast<double>(v) > read_f64(rdram, max_constant)) v = to_single(read_f64(rdram, max_constant));
    Vec3 u = read_vec3(rdram, d), eye = eye_of(rdram);
    float k = v * dt;
    write_vec3(rdram, field(camera::eye), {eye.x + u.x * k, eye.y + u.y * k, eye.z + u.z * k});
}

// Eases a point towards another by a fraction of the way.
Vec3 ease(uint8_t* rdram, zirera_context* ctx, uint32_t d, Vec3 from, Vec3 to, double fraction) {
    write_vec3(rdram, d, {to.x - from.x, to.y - from.y, to.z - from.z});
    double k = static_cast<double>(exact_normalise_vector(rdram, ctx, d)) * fraction;
    Vec3 u = read_vec3(rdram, d);
    auto step = [k](float a, float b) { return to_single(static_cast<double>(a) + static_cast<double>(b) * k); };
    return {step(from.x, u.x), step(from.y, u.y), step(from.z, u.z)};
}

// One frame of the views behind the followed player.
void follow_player_frame(uint8_t* rdram, zirera_context* ctx, bool shooter, uint32_t scratch) {
    uint32_t p = get(rdram, main_camera, camera::followed_player);
    Vec3 s = target_of(rdram), e0 = eye_of(rdram);
    uint32_t predicted = scratch, offset = scratch + 12, d = scratch + 24;
    call_with(rdram, ctx, players::predict_position, p + players::player::body, prediction_time, predicted);
    Vec3 q = read_vec3(rdram, predicted);
    Vec3 target{q.x, shooter ? 3.0f : 5.0f, q.z};
    int32_t team = get(rdram, p, players::player::control) == players::control_goalie ? get(rdram, p, players::player::team)
                                                                                      : get(rdram, p, players::player::opposing_team);
    uint32_t net = get(rdram, players::team_table.at(static_cast<uint32_t>(team)), team_net);
    vector_times_matrix(rdram, player_view_offset, offset, net + players::net::orientation);
    Vec3 v = read_vec3(rdram, offset);
    Vec3 eye{v.x + q.x, v.y + q.y, v.z + q.z};
    if (shooter) {
        if (eye.x > 0.0f) {
            eye.x = to_single(static_cast<double>(eye.x) - 6.0);
            target.x = to_single(static_cast<double>(target.x) - 3.0);
        } else if (eye.x < 0.0f) {
            eye.x = to_single(static_cast<double>(eye.x) + 6.0);
            target.x = to_single(static_cast<double>(target.x) + 3.0);
        }
    }
    write_vec3(rdram, d, eye);
    if (call_with(rdram, ctx, beyond_boards, d, d + 12) != 0) eye.y = to_single(static_cast<double>(eye.y) + 5.0);
    double target_fraction = read_f64(rdram, shooter ? shooter_ease_target : player_ease_target);
    double eye_fraction = read_f64(rdram, shooter ? shooter_ease_eye : player_ease_eye);
    write_vec3(rdram, field(camera::target), ease(rdram, ctx, d, s, target, target_fraction));
    write_vec3(rdram, field(camera::eye), ease(rdram, ctx, d, e0, eye, eye_fraction));
}

bool goal_area_active(const uint8_t* rdram, uint32_t area) {
    int32_t state = get(rdram, area, goal_area_state);
    return state == 1 || state == 2 || get(rdram, area, goal_area_flag) != 0;
}

} // namespace

extern "C" {

// The end of a fight: side view B.
void func_800164BC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, side_view_b, arg_u32(ctx, 0));
}

// Dolly shot: the eye closes 1/3.25 of the way to an end point per frame, up to a top speed.
void func_800164DC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    if (arg_u32(ctx, 0) != 0) {
        set(rdram, main_camera, camera::smoothing, int16_t{0});
        set(rdram, dolly_start_time, to_single(static_cast<double>(match_flow::now(rdram)) + 0.5));
        write_vec3(rdram, field(camera::eye), read_vec3(rdram, dolly_eye));
        write_vec3(rdram, field(camera::target), read_vec3(rdram, dolly_target));
        return;
    }
    uint32_t d = frame.local(0x18);
    Vec3 end = read_vec3(rdram, dolly_end), eye = eye_of(rdram);
    write_vec3(rdram, d, {end.x - eye.x, end.y - eye.y, end.z - eye.z});
    float l = normalise_vector(rdram, d);
    if (!(static_cast<double>(l) >= read_f64(rdram, dolly_min)) || !(get(rdram, dolly_start_time) < match_flow::now(rdram))) return;
    float dt = get(rdram, kernel::frame_time);
    float v = to_single(static_cast<double>(l) / (static_cast<double>(dt) * 3.25));
    if (static_cast<double>(v) > read_f64(rdram, dolly_max)) v = to_single(read_f64(rdram, dolly_max));
    Vec3 u = read_vec3(rdram, d);
    float k = dt * v;
    write_vec3(rdram, field(camera::eye), {eye.x + u.x * k, eye.y + u.y * k, eye.z + u.z * k});
}

// Rides with the puck: behind it along its motion, or at ice level beside centre ice.
void func_80016694(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    if (arg_u32(ctx, 0) != 0) {
        start_camera_mode(rdram, ctx, puck_view, 6, 1, 0);
        return;
    }
    Vec3 puck = read_vec3(rdram, sim::puck_position);
    write_vec3(rdram, field(camera::target), puck);
    if (get(rdram, sim::match_flow::match_state, match_fields::camera_director) == 0) {
        double z = puck.z;
        float ez;
        if (z > 10.0) {
            set(rdram, camera_track_state, 1);
            ez = to_single(z - 15.0);
        } else if (z < -10.0) {
            set(rdram, camera_track_state, -1);
            ez = to_single(z + 15.0);
        } else {
            ez = get(rdram, camera_track_state) < 0 ? to_single(z + 15.0) : to_single(z - 15.0);
        }
        write_vec3(rdram, field(camera::eye), {puck.x, 2.0f, ez});
        return;
    }
    uint32_t u = frame.local(0x18);
    copy_words(rdram, u, sim::puck_velocity, 3);
    normalise_vector(rdram, u);
    Vec3 n = read_vec3(rdram, u);
    float rise = to_single(static_cast<double>(n.y) * -15.0);
    Vec3 e{puck.x + to_single(static_cast<double>(n.x) * -15.0), puck.y + (rise < 4.0f ? 4.0f : rise),
           puck.z + to_single(static_cast<double>(n.z) * -15.0)};
    uint32_t area = 0;
    if (goal_area_active(rdram, goal_areas.at(0))) {
        area = goal_areas.at(0);
    } else if (goal_area_active(rdram, goal_areas.at(1))) {
        area = goal_areas.at(1);
    }
    if (area != 0) {
        Vec3 x = read_vec3(rdram, area + goal_area_point);
        float dist = approximate_length_of(rdram, x.x - e.x, x.z - e.z);
        if (static_cast<double>(dist) < 20.0) e = read_vec3(rdram, field(camera::previous_eye));
    }
    write_vec3(rdram, field(camera::eye), e);
}

// Behind a player of the team a user plays, relative to the goal he attacks.
void func_800176D0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x58);
    if (arg_u32(ctx, 0) == 0) {
        follow_player_frame(rdram, ctx, false, frame.local(0x18));
        return;
    }
    start_camera_mode(rdram, ctx, player_view, 6, 1, 0);
    uint32_t t = get(rdram, players::team_table.at(0), team_user) < 0 ? 1u : 0u;
    int32_t user = get(rdram, players::team_table.at(t), team_user);
    int32_t slot = get(rdram, sim::user_table.at(static_cast<uint32_t>(user)), sim::user_record::first_selection);
    set(rdram, main_camera, camera::followed_player, players::player_at(t, static_cast<uint32_t>(slot)));
}

// Behind the shooter facing team k's goal (argument 2: team 0, other nonzero: team 1), or behind
// that team's goalie.
void func_80017B54(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x58);
    uint32_t start = arg_u32(ctx, 0);
    if (start == 0) {
        follow_player_frame(rdram, ctx, true, frame.local(0x18));
        return;
    }
    start_camera_mode(rdram, ctx, shooter_view, 6, 1, 0);
    uint32_t k = start == 2 ? 0u : 1u;
    uint32_t goalie = players::player_at(k, players::skater_slots);
    uint32_t h = get(rdram, sim::puck, sim::puck_record::releaser);
    uint32_t followed = goalie;
    if (h != 0 && static_cast<uint32_t>(get(rdram, h, players::player::opposing_team)) == k) {
        uint32_t net = get(rdram, players::team_table.at(k), team_net);
        uint32_t v = frame.local(0x18), local = frame.local(0x28);
        Vec3 p = read_vec3(rdram, h + players::player::body_position), n = read_vec3(rdram, net + players::net::front_point);
        write_vec3(rdram, v, {p.x - n.x, p.y - n.y, p.z - n.z});
        matrix_times_column(rdram, v, local, net + players::net::orientation);
        Vec3 l = read_vec3(rdram, local);
        if (get(rdram, sim::goal_marker) == 0) {
            bool in_front = static_cast<double>(l.z) > 0.0 && static_cast<double>(l.z) < 30.0 &&
                            static_cast<double>(magnitude(l.x)) < 15.0;
            if (in_front || get(rdram, goalie, players::player::control) == players::control_none) followed = h;
        }
    }
    set(rdram, main_camera, camera::followed_player, followed);
}

// The fight view: the eye glides to the fight's camera point, the target is the fight.
void func_80018150(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    if (arg_u32(ctx, 0) != 0) {
        start_camera_mode(rdram, ctx, fight_view, 10, 1, 1);
        return;
    }
    Vec3 point = read_vec3(rdram, fight_camera_point), eye = eye_of(rdram);
    glide_eye(rdram, frame.local(0x18), {point.x - eye.x, point.y - eye.y, point.z - eye.z}, fight_min, fight_max);
    write_vec3(rdram, field(camera::target), read_vec3(rdram, fight_centre));
}

// One step of the face-off glide towards the spot plus the view's eye offset.
void func_800182F0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    int32_t view = get(rdram, camera_view);
    // The view comes from four bits of the saved options: one past the table's seven takes the first.
    if (view < 0 || view >= camera_views) view = 0;
    Vec3 q = read_vec3(rdram, get(rdram, faceoff_camera_offsets) + 12u * static_cast<uint32_t>(view));
    Vec3 eye = eye_of(rdram), spot = read_vec3(rdram, faceoff_spot);
    glide_eye(rdram, frame.local(0x18), {(q.x - eye.x) + spot.x, (q.y - eye.y) + spot.y, (q.z - eye.z) + spot.z}, glide_min,
              glide_max);
    if (static_cast<double>(get(rdram, main_camera, camera::motion_squared)) < 0.5) set(rdram, faceoff_camera_settled, 1);
}

// The face-off view: after a second of game clock (at once while paused) the eye glides in.
void func_8001849C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    if (arg_u32(ctx, 0) != 0) {
        start_camera_mode(rdram, ctx, faceoff_view, 10, 1, 0);
        set(rdram, main_camera, camera::faceoff_start, match_flow::now(rdram));
        return;
    }
    float waited = match_flow::now(rdram) - get(rdram, main_camera, camera::faceoff_start);
    if (get(rdram, front_end::pause_flag) == 0 && static_cast<double>(waited) <= 1.0) return;
    func_800182F0(rdram, ctx);
}

} // extern "C"
