// The follow mode, which pulls eye and target towards two followed points within the camera's
// limits, and the match camera director, which picks the follow points by where the puck goes.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;

namespace {

// Director tables, built on the first call after a placement.
constexpr uint32_t director_eye_points = 0x800C70C0;      // five points
constexpr uint32_t director_bounds = 0x800C7100;          // five ascending z bounds
// build_tables sets this to 5. choose_point relies on it, so it must match the lengths of the eye
// point and bound tables.
constexpr Global<int32_t> director_point_count{0x800C7114};
constexpr Global<int32_t> director_point_last{0x800C7118};
constexpr uint32_t director_goal_eye_points = 0x800C7120;  // team 1's goalie, then team 0's

// Game constants (ROM doubles).
constexpr uint32_t d1 = 0x800AABD0, d2 = 0x800AABD8, d3 = 0x800AABE0, d4 = 0x800AABE8, d5 = 0x800AABF0, d6 = 0x800AABF8;

constexpr Field<float> rink_width{0x04};
constexpr Field<float> goal_line{0x14};
constexpr Field<uint8_t> goalie_holds{0x3450};
constexpr int32_t director_on = 2;
constexpr uint32_t prediction_time = 0x3E4CCCCD;  // 0.2f

uint32_t field(uint32_t offset) { return main_camera + offset; }
Vec3 camera_vec(const uint8_t* rdram, uint32_t offset) { return read_vec3(rdram, field(offset)); }
void set_f(uint8_t* rdram, Field<float> f, float v) { set(rdram, main_camera, f, v); }
// A single value times a double constant, rounded.
float times(float x, double k) { return to_single(static_cast<double>(x) * k); }
float later(float clock, double seconds) { return to_single(static_cast<double>(clock) + seconds); }

// Writing the current clock into director_time replaces the zero that asked for the build. It also
// makes the first choice of an eye point due in the same call, unless a face-off or a holding
// goalie comes first.
void build_tables(uint8_t* rdram, zirera_context* ctx) {
    float w = get(rdram, sim::players::rink_geometry, rink_width);
    float g = get(rdram, sim::players::rink_geometry, goal_line);
    double k1 = read_f64(rdram, d1), k2 = read_f64(rdram, d2), k3 = read_f64(rdram, d3);
    double k4 = read_f64(rdram, d4), k5 = read_f64(rdram, d5);
    set_f(rdram, camera::director_time, match_flow::now(rdram));
    set(rdram, director_point_last, -1);
    set(rdram, director_point_count, 5);
    // Runs from -z to +z and pairs by index with the bounds below, so both lists must keep one
    // order and count. With a goal line of 80 the z values are -60, -40, 0, 40 and 60.
    const Vec3 points[5] = {
        {times(w, 0.25), 2.0f, times(-g, 0.75)}, {times(w, k1), 8.0f, times(-g, 0.5)}, {times(w, 0.5), 8.0f, 0.0f},
        {times(w, k1), 8.0f, times(g, 0.5)},     {times(w, 0.25), 2.0f, times(g, 0.75)},
    };
    for (uint32_t i = 0; i < 5; ++i) write_vec3(rdram, director_eye_points + 12 * i, points[i]);
    const float bounds[5] = {times(-g, k2), times(-g, k1), times(g, k1), times(g, k3), 1000.0f};
    for (uint32_t i = 0; i < 5; ++i) write_f32(rdram, director_bounds + 4 * i, bounds[i]);
    write_vec3(rdram, director_goal_eye_points, {0.0f, 6.0f, times(-g, k4)});
    write_vec3(rdram, director_goal_eye_points + 12, {0.0f, 6.0f, times(g, k5)});
    call_with(rdram, ctx, set_up_follow, 0u, 0u, 0u, 1u);
}

// The eye point for a predicted puck depth: the first bound at or above it, the last point past all.
uint32_t choose_point(const uint8_t* rdram, float z) {
    // With five points n is 4: bounds 0 to 3 are tested in turn and anything above bound 3 gives
    // 4, so the closing 1000 is never compared. A depth equal to a bound takes that bound's point.
    int32_t n = get(rdram, director_point_count) - 1;
    if (n <= 0 || read_f32(rdram, director_bounds) >= z) return 0;
    for (int32_t i = 1; i < n; ++i) {
        if (read_f32(rdram, director_bounds + 4u * static_cast<uint32_t>(i)) >= z) return static_cast<uint32_t>(i);
    }
    return static_cast<uint32_t>(n);
}

} // namespace

extern "C" {

// Follow mode: eye and target step towards the followed points within the distance band and box.
void func_80014260(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    if (arg_u32(ctx, 0) != 0) {
        start_camera_mode(rdram, ctx, follow_mode, 10, 1, 0);
        return;
    }
    // Scratch in guest memory: normalise_vector leaves the unit vector at this address and returns
    // the former length.
    uint32_t d = frame.local(0x18);
    // These are the goals unless both follow points are set; the limits below still apply to them.
    Vec3 e{0.0f, 50.0f, 0.0f}, t{0.0f, 0.0f, 0.0f};
    uint32_t target_point = get(rdram, main_camera, camera::target_follow);
    uint32_t eye_point = get(rdram, main_camera, camera::eye_follow);
    if (target_point != 0 && eye_point != 0) {
        e = read_vec3(rdram, eye_point);
        t = read_vec3(rdram, target_point);
    }
    Vec3 lo = camera_vec(rdram, camera::box_min), hi = camera_vec(rdram, camera::box_max);
    auto clamp = [](float v, float a, float b) { return v < a ? a : (v > b ? b : v); };
    t = {clamp(t.x, lo.x, hi.x), clamp(t.y, lo.y, hi.y), clamp(t.z, lo.z, hi.z)};

    float step = get(rdram, main_camera, camera::max_step);
    Vec3 target = camera_vec(rdram, camera::target);
    write_vec3(rdram, d, {t.x - target.x, t.y - target.y, t.z - target.z});
    float l = normalise_vector(rdram, d);
    // With a step of 2 and a point 5 away, the target moves 2 units. Within one step it lands on
    // the point, except that a move shorter than the dead zone is dropped. The step counts per
    // call, not per second.
    if (l > step) {
        Vec3 u = read_vec3(rdram, d);
        t = {target.x + u.x * step, target.y + u.y * step, target.z + u.z * step};
    } else if (l < get(rdram, main_camera, camera::dead_zone)) {
        t = target;
    }

    // Height is left out, so the band is measured along the ice and e.y is not corrected. It is
    // taken from the target as already stepped, so the target must be settled first.
    write_vec3(rdram, d, {e.x - t.x, 0.0f, e.z - t.z});
    l = normalise_vector(rdram, d);
    Vec3 u = read_vec3(rdram, d);
    float lo_distance = get(rdram, main_camera, camera::min_distance);
    float hi_distance = get(rdram, main_camera, camera::max_distance);
    // With a minimum of 15 and a distance of 10, k is 5 and pushes the point out; with a maximum
    // of 30 and a distance of 40, k is -10 and pulls it in.
    if (lo_distance > l) {
        float k = lo_distance - l;
        e = {e.x + u.x * k, e.y + u.y * k, e.z + u.z * k};
    } else if (hi_distance < l) {
        float k = hi_distance - l;
        e = {e.x + u.x * k, e.y + u.y * k, e.z + u.z * k};
    }

    // The band shapes only the wanted eye point. The stored eye covers at most one step towards
    // it, so it can stay outside the band while it catches up.
    Vec3 eye = camera_vec(rdram, camera::eye);
    write_vec3(rdram, d, {e.x - eye.x, e.y - eye.y, e.z - eye.z});
    l = normalise_vector(rdram, d);
    if (step < l) {
        Vec3 f = read_vec3(rdram, d);
        e = {eye.x + f.x * step, eye.y + f.y * step, eye.z + f.z * step};
    }
    write_vec3(rdram, field(camera::eye), e);
    write_vec3(rdram, field(camera::target), t);
}

// The match camera director: picks the follow points by where the puck goes and who holds play.
void func_80014640(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    if (get(rdram, sim::match_flow::match_state, match_fields::camera_director) != director_on) return;
    // Zero in director_time means the tables are not built yet.
    if (static_cast<double>(get(rdram, main_camera, camera::director_time)) == 0.0) build_tables(rdram, ctx);
    float clock = match_flow::now(rdram);
    // Each call during a face-off moves the deadline on, so no new eye point is chosen by depth
    // until a second after the last such call.
    if (sim::match_flow::game_state(rdram) == sim::match_flow::state_faceoff) {
        set_f(rdram, camera::director_time, later(clock, 1.0));
        return;
    }
    for (uint32_t team : {1u, 0u}) {
        // A goalie without a model is passed over, because the target handed on is an address
        // inside the model's instance, which the follow mode reads again on each frame.
        uint32_t instance = get(rdram, players::player_at(team, players::skater_slots), players::player::model_node);
        if (get(rdram, players::team_table.at(team), goalie_holds) == 0 || instance == 0) continue;
        uint32_t eye_point = director_goal_eye_points + (team == 1 ? 0u : 12u);
        call_with(rdram, ctx, set_up_follow, eye_point, instance + sim::graphics::object_instance::position, 0u, 0u);
        set_f(rdram, camera::min_distance, 10.0f);
        set_f(rdram, camera::max_step, 2.0f);
        call_with(rdram, ctx, follow_mode, 1u);
        set_f(rdram, camera::director_time, later(clock, 1.0));
        return;
    }
    if (get(rdram, main_camera, camera::director_time) <= clock) {
        uint32_t out = frame.local(0x18);
        // The choice rests on where the puck is predicted to be 0.2 seconds ahead; out + 8 holds
        // the z of that prediction.
        call_with(rdram, ctx, players::predict_position, sim::puck_body, prediction_time, out);
        uint32_t i = choose_point(rdram, read_f32(rdram, out + 8));
        call_with(rdram, ctx, set_up_follow, director_eye_points + 12 * i, 0u, 0u, 1u);
        float w = get(rdram, sim::players::rink_geometry, rink_width);
        double k6 = read_f64(rdram, d6);
        // With a zero dead zone the follow mode takes up even the smallest movement of the target.
        set_f(rdram, camera::dead_zone, 0.0f);
        set_f(rdram, camera::max_step, 2.0f);
        set_f(rdram, camera::min_distance, 15.0f);
        set_f(rdram, camera::max_distance, 30.0f);
        // Of the box, only the x limits and the lower y limit are set here. A followed point at y
        // 0 is therefore aimed at as y 3.
        write_f32(rdram, field(camera::box_min) + 4, 3.0f);
        write_f32(rdram, field(camera::box_min), times(-w, k6));
        write_f32(rdram, field(camera::box_max), times(w, k6));
        call_with(rdram, ctx, follow_mode, 1u);
        // Holding the choice for 2 seconds keeps the eye from hopping between points when the puck
        // crosses a bound back and forth.
        set_f(rdram, camera::director_time, later(match_flow::now(rdram), 2.0));
    }
    // Reached on each call outside face-offs and goalie holds, so the target passes between holder
    // and loose puck at once, while the eye point waits for its deadline. An address is handed
    // over, not a position.
    uint32_t holder = get(rdram, sim::puck, sim::puck_record::holder);
    uint32_t point = holder != 0 ? holder + players::player::body_position : sim::puck_position;
    call_with(rdram, ctx, set_up_follow, 0u, point, 0u, 0u);
}

} // extern "C"
