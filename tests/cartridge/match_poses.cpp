// The figures' skeleton and poses, and the clips of every action state of the skaters, the
// referee and the goalies. The layout of what the game reads is in match_animation.cpp; here is
// only the motion: a skater's stride, crossovers, stops and turns, its shots, passes and checks,
// falls and getting up, fights, the referee's face-off and a goalie's stance, saves and plays.
// Angles are the game's first-order Euler angles: about x first (a limb hanging down swings
// forward for a positive angle), then y (a positive angle turns toward the player's left, +x),
// then z (a limb hanging down swings toward -x).
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "cartridge/match_motion.hpp"

namespace brelk::cartridge::motion {

namespace {

constexpr float ice = -3.75f;  // the ice, below the root at the hips
constexpr float pi = std::numbers::pi_v<float>;

} // namespace

const std::array<const char*, track_count>& track_names() {
    static const std::array<const char*, track_count> names = {
        "PELVIS",   "TORSO",    "HEAD",    "L_UPARM", "L_FORE", "R_UPARM",  "R_FORE",
        "STICK",    "BLADE",    "L_THIGH", "L_SHIN",  "L_SKATE",   "R_THIGH",  "R_SHIN",
        "R_SKATE",  "PUCK",     "STICKPT", "SPRAY",   "EQ_GLOVE_L", "EQ_GLOVE_R", "EQ_HELMET"};
    return names;
}

const std::array<Part, part_count>& parts() {
    static const std::array<Part, part_count> table = {{
        {pelvis, {0.0f, 0.0f, 0.0f}},
        {pelvis, {0.0f, 0.25f, 0.0f}},
        {torso, {0.0f, 1.85f, 0.05f}},
        {torso, {0.7f, 1.7f, 0.0f}},
        {left_upper_arm, {0.78f, 0.75f, 0.05f}},
        {torso, {-0.7f, 1.7f, 0.0f}},
        {right_upper_arm, {-0.78f, 0.75f, 0.05f}},
        {torso, {0.25f, 0.95f, 0.6f}},
        {stick, {0.0f, -3.62f, 2.8f}},
        {pelvis, {0.32f, -0.1f, 0.0f}},
        {left_thigh, {0.34f, -1.75f, 0.1f}},
        {left_shin, {0.34f, -3.3f, 0.0f}},
        {pelvis, {-0.32f, -0.1f, 0.0f}},
        {right_thigh, {-0.34f, -1.75f, 0.1f}},
        {right_shin, {-0.34f, -3.3f, 0.0f}},
    }};
    return table;
}

std::array<std::array<float, 3>, 3> euler_matrix(const std::array<float, 3>& a) {
    const float c1 = std::cos(a[0]), s1 = std::sin(a[0]), c2 = std::cos(a[1]), s2 = std::sin(a[1]);
    const float c3 = std::cos(a[2]), s3 = std::sin(a[2]);
    return {{{c3 * c2, -(s3 * c2), -s2},
             {s3 * c1 - (c3 * s2) * s1, c1 * c3 + (s2 * s3) * s1, -(c2 * s1)},
             {(c3 * s2) * c1 + s1 * s3, s1 * c3 - (s2 * s3) * c1, c2 * c1}}};
}

namespace {

using Rows = std::array<std::array<float, 3>, 3>;
using Vec = std::array<float, 3>;

Vec times(const Vec& v, const Rows& m) {
    return {v[0] * m[0][0] + v[1] * m[1][0] + v[2] * m[2][0], v[0] * m[0][1] + v[1] * m[1][1] + v[2] * m[2][1],
            v[0] * m[0][2] + v[1] * m[1][2] + v[2] * m[2][2]};
}
Rows times(const Rows& a, const Rows& b) {
    Rows out{};
    for (int i = 0; i < 3; ++i) out[i] = times(a[i], b);
    return out;
}

} // namespace

Frame world_frame(const Pose& pose, Track track, bool mirrored) {
    auto joint = [&](Track t) {
        Joint j = pose[t];
        if (mirrored) {
            j.rotation[1] = -j.rotation[1];
            j.rotation[2] = -j.rotation[2];
            j.translation[0] = -j.translation[0];
        }
        return j;
    };
    auto pivot = [&](Track t) {
        Vec p = t < part_count ? parts()[t].pivot : Vec{0, 0, 0};
        if (mirrored) p[0] = -p[0];
        return p;
    };
    const Joint j = joint(track);
    Frame f{euler_matrix(j.rotation), {}};
    Vec offset = pivot(track);
    Track parent = track;
    if (track < part_count && parts()[track].parent != track) {
        parent = parts()[track].parent;
        const Vec pp = pivot(parent);
        for (int k = 0; k < 3; ++k) offset[k] -= pp[k];
    }
    for (int k = 0; k < 3; ++k) f.origin[k] = j.translation[k] + offset[k];
    if (parent == track) return f;
    const Frame p = world_frame(pose, parent, mirrored);
    const Vec o = times(f.origin, p.rows);
    f.rows = times(f.rows, p.rows);
    for (int k = 0; k < 3; ++k) f.origin[k] = o[k] + p.origin[k];
    return f;
}

namespace {

Vec point(const Pose& pose, Track t, const Vec& local) {
    const Frame f = world_frame(pose, t);
    const Vec v = times(local, f.rows);
    return {v[0] + f.origin[0], v[1] + f.origin[1], v[2] + f.origin[2]};
}

// The lowest point of a skate's blade and the far end of the stick's blade, in their frames.
constexpr Vec skate_bottom_front{0.0f, -0.45f, 0.6f}, skate_bottom_back{0.0f, -0.45f, -0.3f};
constexpr Vec blade_end{-0.9f, 0.0f, 0.05f}, blade_middle{-0.45f, 0.0f, 0.05f};
// Where a held puck sits before the blade, and in the goalie's glove and the referee's hand.
constexpr Vec puck_at_blade{-0.45f, -0.05f, 0.35f}, puck_in_hand{0.0f, -1.05f, 0.12f};

void rotate(Pose& p, Track t, float rx, float ry = 0.0f, float rz = 0.0f) { p[t].rotation = {rx, ry, rz}; }
void add_rotation(Pose& p, Track t, float rx, float ry = 0.0f, float rz = 0.0f) {
    p[t].rotation[0] += rx;
    p[t].rotation[1] += ry;
    p[t].rotation[2] += rz;
}
void shift(Pose& p, Track t, float x, float y, float z) {
    p[t].translation[0] += x;
    p[t].translation[1] += y;
    p[t].translation[2] += z;
}

// A leg: thigh swing forward (and out to the side), knee bend, and the skate kept flat.
void leg(Pose& p, bool left, float swing, float knee, float out = 0.0f, float ankle = 0.0f) {
    const float side = left ? -1.0f : 1.0f;
    rotate(p, left ? left_thigh : right_thigh, swing, 0.0f, out * side);
    rotate(p, left ? left_shin : right_shin, -knee);
    rotate(p, left ? left_skate : right_skate, knee - swing + ankle, 0.0f, -out * side * 0.8f);
}
// An arm: swing forward, raised out to the side, and the elbow bent forward.
void arm(Pose& p, bool left, float swing, float out, float elbow, float twist = 0.0f) {
    const float side = left ? -1.0f : 1.0f;
    rotate(p, left ? left_upper_arm : right_upper_arm, swing, twist, out * side);
    rotate(p, left ? left_forearm : right_forearm, elbow);
}

// Brings the lower skate to the ice (the hips go up or down), for a pose standing on the ice.
void ground(Pose& p) {
    float lowest = 1e9f;
    for (Track t : {left_skate, right_skate}) {
        for (const Vec& v : {skate_bottom_front, skate_bottom_back}) lowest = std::min(lowest, point(p, t, v)[1]);
    }
    shift(p, pelvis, 0.0f, ice - lowest, 0.0f);
}

// Turns the stick about the torso's side axis until the blade lies on the ice in front of the
// skater: of the turns within reach, the one that brings the blade's middle nearest the ice.
void stick_down(Pose& p) {
    const float base = p[stick].rotation[0];
    float best = base, best_error = 1e9f;
    for (int i = -150; i <= 150; ++i) {
        p[stick].rotation[0] = base + 0.01f * static_cast<float>(i);
        const Vec m = point(p, blade, blade_middle);
        const float error = std::abs(m[1] - (ice + 0.01f)) + (m[2] < 0.5f ? 10.0f : 0.0f);
        if (error < best_error) {
            best_error = error;
            best = p[stick].rotation[0];
        }
    }
    p[stick].rotation[0] = best;
}

// The nodes the game hangs on a figure: the held puck, the stick point and (when given) the
// equipment, from where the pose puts the hands, the blade and the head.
void place_tracked(Pose& p, bool puck_in_glove) {
    const Vec puck = puck_in_glove ? point(p, left_forearm, puck_in_hand) : point(p, blade, puck_at_blade);
    p[puck_track].translation = puck;
    p[stick_point].translation = point(p, blade, blade_end);
}

// A figure standing on the ice with its stick down and its tracked nodes placed.
Pose finish(Pose p, bool stick_on_ice = true, bool puck_in_glove = false) {
    ground(p);
    if (stick_on_ice) stick_down(p);
    place_tracked(p, puck_in_glove);
    return p;
}

// The basic skating stance: knees bent by `crouch`, the torso leaning forward, both hands on
// the stick in front.
Pose stance(float crouch, float lean) {
    Pose p{};
    leg(p, true, 0.5f * crouch, crouch);
    leg(p, false, 0.5f * crouch, crouch);
    rotate(p, torso, -lean);
    rotate(p, head, lean * 0.8f);
    arm(p, true, 0.55f + 0.3f * lean, 0.1f, 0.6f, 0.2f);
    arm(p, false, 0.75f + 0.3f * lean, 0.15f, 0.5f, -0.2f);
    return p;
}

// The other side: left and right exchanged, turns and side swings reversed.
Pose mirror(const Pose& p) {
    Pose m = p;
    const std::pair<Track, Track> pairs[] = {{left_upper_arm, right_upper_arm}, {left_forearm, right_forearm},
                                             {left_thigh, right_thigh},         {left_shin, right_shin},
                                             {left_skate, right_skate},         {left_glove, right_glove}};
    for (auto [a, b] : pairs) std::swap(m[a], m[b]);
    for (Joint& j : m) {
        j.rotation[1] = -j.rotation[1];
        j.rotation[2] = -j.rotation[2];
        j.translation[0] = -j.translation[0];
    }
    return m;
}

// The stride's four moments: the left leg pushing out behind, both legs gathering, the right
// pushing, gathering again; `depth` deepens it for a sprint, `carry` keeps both hands on the
// stick for a puck carrier.
Pose stride_phase(int phase, float depth, bool carry) {
    Pose p = stance(0.75f + 0.2f * depth, 0.45f + 0.15f * depth);
    const float push = 0.55f + 0.25f * depth;
    if (phase == 0 || phase == 2) {
        const bool left = phase == 0;
        leg(p, left, -0.35f * push, 0.25f, 0.55f * push, 0.2f);
        leg(p, !left, 0.65f, 1.15f + 0.2f * depth);
        rotate(p, pelvis, 0.0f, left ? 0.12f : -0.12f, left ? -0.06f : 0.06f);
        add_rotation(p, torso, 0.0f, left ? -0.18f : 0.18f);
        if (!carry) {
            arm(p, left, 0.9f, 0.1f, 0.5f, 0.2f);
            arm(p, !left, -0.3f, 0.25f, 0.35f);
        }
    } else {
        leg(p, true, 0.35f, 0.85f, 0.1f);
        leg(p, false, 0.35f, 0.85f, 0.1f);
        shift(p, pelvis, 0.0f, 0.08f, 0.0f);
    }
    return finish(p);
}

Pose crossover_phase(int phase, bool left_turn) {
    // Leaning into a turn to the left: the right leg crosses over in front of the left.
    Pose p = stance(0.9f, 0.45f);
    rotate(p, pelvis, 0.0f, 0.25f, -0.3f);
    add_rotation(p, torso, 0.0f, 0.2f, 0.15f);
    if (phase == 0) {
        leg(p, false, 0.5f, 1.0f, -0.45f);
        leg(p, true, -0.2f, 0.5f, 0.35f);
    } else {
        leg(p, false, -0.1f, 0.6f, 0.3f);
        leg(p, true, 0.45f, 1.1f, -0.1f);
    }
    Pose out = finish(p);
    return left_turn ? out : finish(mirror(p));
}

Pose backskate_phase(int phase, bool carry) {
    // C-cuts: a sitting stance, upright back, each leg in turn sweeping out in front and under.
    Pose p = stance(1.0f, 0.15f);
    const bool left = phase == 0;
    leg(p, left, 0.55f, 1.1f, 0.45f, -0.1f);
    leg(p, !left, 0.3f, 0.95f, -0.05f);
    rotate(p, pelvis, 0.0f, left ? -0.1f : 0.1f);
    if (!carry) arm(p, true, 0.4f, 0.3f, 0.7f);
    return finish(p);
}

// A clip that starts blended from whatever pose the figure is in blends into its key 1: a copy of
// its first pose one tick in, after which it plays as authored.
std::vector<Key> lead_in(std::vector<Key> k) {
    if (k.size() < 2 || k[1].tick == 1) return k;
    for (std::size_t i = 1; i < k.size(); ++i) ++k[i].tick;
    k.insert(k.begin() + 1, Key{1, k[0].pose});
    return k;
}

// A clip's keys from poses at ticks.
std::vector<Key> keys(std::initializer_list<std::pair<uint8_t, Pose>> list) {
    std::vector<Key> out;
    for (const auto& [tick, pose] : list) out.push_back({tick, pose});
    return out;
}
// A looping clip of poses, evenly spaced, back to the first.
std::vector<Key> cycle(const std::vector<Pose>& poses, uint8_t ticks) {
    std::vector<Key> out;
    for (std::size_t i = 0; i <= poses.size(); ++i) {
        out.push_back({static_cast<uint8_t>(ticks * i / poses.size()), poses[i % poses.size()]});
    }
    return out;
}
Clip clip(std::string name, uint8_t end_mode, std::vector<Key> k) {
    Clip c;
    c.name = std::move(name);
    c.end_mode = end_mode;
    c.keys = std::move(k);
    return c;
}
// A one-shot action: plays once, starts blended from the pose before, waits for its end.
Clip action(std::string name, std::vector<Key> k, uint16_t level = 1, int16_t event = -1) {
    Clip c = clip(std::move(name), 0, lead_in(std::move(k)));
    c.start_frame = 1;
    c.blend = 4;
    c.level = level;
    c.event = event;
    c.waits = true;
    return c;
}
Clip loop(std::string name, std::vector<Key> k, uint8_t blend = 6) {
    Clip c = clip(std::move(name), 1, lead_in(std::move(k)));
    c.start_frame = 1;
    c.blend = blend;
    return c;
}
Clip then(Clip c, std::string follow, int16_t event = -1) {
    c.follow = std::move(follow);
    c.follow_event = event;
    return c;
}
Clip urgent(Clip c) {
    c.priority = true;
    c.level = 2;
    return c;
}

// Skater poses of the actions.
Pose glide_pose(float weight, bool carry, float handle = 0.0f) {
    Pose p = stance(0.7f, 0.35f);
    rotate(p, pelvis, 0.0f, 0.0f, 0.05f * weight);
    add_rotation(p, torso, 0.0f, 0.08f * weight);
    if (carry) {
        // Stickhandling: the stick swept from side to side before the body.
        arm(p, true, 0.85f, 0.15f, 0.5f, 0.3f + 0.25f * handle);
        arm(p, false, 0.9f, 0.1f, 0.45f, -0.3f + 0.25f * handle);
        rotate(p, stick, 0.0f, 0.35f * handle);
    }
    return finish(p);
}

Pose stop_pose(float t) {
    // The hockey stop: the hips thrown sideways, the skates scraping, the shoulders kept square.
    Pose p = stance(0.8f + 0.5f * t, 0.1f);
    rotate(p, pelvis, 0.0f, 1.2f * t, -0.25f * t);
    add_rotation(p, torso, 0.1f * t, -1.0f * t);
    leg(p, true, 0.4f, 0.9f + 0.4f * t, -0.35f * t);
    leg(p, false, 0.5f, 1.0f + 0.4f * t, 0.3f * t);
    Pose out = finish(p);
    // The spray flies from the skates along the ice, widening.
    out[spray].translation = {0.6f + 0.6f * t, 0.0f, 0.4f + 0.8f * t};
    out[spray].rotation = {0.0f, 1.2f * t, 0.0f};
    return out;
}

Pose turn_pose(float yaw) {
    Pose p = stance(0.9f, 0.3f);
    rotate(p, pelvis, 0.0f, yaw, 0.0f);
    add_rotation(p, torso, 0.0f, -0.2f * std::sin(yaw));
    return finish(p);
}

Pose lean_turn(float amount) {
    Pose p = stance(0.95f, 0.35f);
    rotate(p, pelvis, 0.0f, 0.2f * amount, -0.3f * amount);
    leg(p, true, 0.3f, 1.0f, -0.2f * amount);
    leg(p, false, 0.5f, 1.1f, 0.3f * amount);
    return finish(p);
}

Pose fall_pose(float t, float direction) {
    // Direction 0 forward, pi backward, +-pi/2 to the sides: the body tips over and lands.
    Pose p = stance(0.6f + 0.6f * t, 0.35f);
    const float tip = 1.45f * t;
    rotate(p, pelvis, -tip * std::cos(direction), 0.0f, tip * std::sin(direction));
    shift(p, pelvis, 0.0f, -3.1f * t * t, 0.6f * t * std::cos(direction));
    arm(p, true, 1.4f * t + 0.3f, 0.6f * t, 0.3f);
    arm(p, false, 1.2f * t + 0.4f, 0.8f * t, 0.2f);
    rotate(p, head, 0.6f * t * std::cos(direction));
    p[stick].rotation = {0.0f, 0.0f, 0.0f};
    place_tracked(p, false);
    return p;
}

Pose lying_pose(float breath, float direction) {
    Pose p = fall_pose(1.0f, direction);
    add_rotation(p, torso, 0.05f * breath);
    add_rotation(p, head, 0.15f * breath, 0.2f * breath);
    leg(p, true, 0.2f + 0.1f * breath, 0.5f);
    leg(p, false, 0.3f, 0.7f - 0.1f * breath);
    place_tracked(p, false);
    return p;
}

Pose shot_pose(float windup, float height, float twist) {
    // Wind-up: the shoulders turned away (twist), the stick drawn back and raised (height);
    // negative windup is the follow-through past the release.
    Pose p = stance(0.8f, 0.4f);
    rotate(p, pelvis, 0.0f, 0.25f * windup * twist);
    add_rotation(p, torso, -0.1f * std::abs(windup), 0.55f * windup * twist);
    arm(p, true, 0.7f + 0.9f * height, 0.2f + 0.3f * height, 0.7f, 0.2f);
    arm(p, false, 0.8f + 0.5f * height, 0.2f, 0.4f, -0.3f);
    rotate(p, stick, 0.0f, 0.6f * windup * twist);
    Pose out = finish(p);
    // The stick raised off the ice by the wind-up's height; the puck stays where it lay.
    if (height > 0.0f) {
        add_rotation(out, stick, height * 1.3f);
        out[stick_point].translation = point(out, blade, blade_end);
    }
    return out;
}

Pose check_pose(float t, float side) {
    // A shoulder check: the body lowered and driven into the opponent, the near shoulder first.
    Pose p = stance(0.95f, 0.5f + 0.25f * t);
    rotate(p, pelvis, 0.0f, 0.35f * t * side);
    add_rotation(p, torso, 0.0f, 0.3f * t * side, -0.25f * t * side);
    arm(p, side > 0, 0.4f, 0.9f * t, 1.2f * t);
    leg(p, side > 0, 0.6f, 1.2f, 0.0f);
    leg(p, side < 0, -0.3f * t, 0.4f, 0.3f * t);
    return finish(p);
}

Pose hip_check_pose(float t) {
    Pose p = stance(1.1f, 0.2f);
    rotate(p, pelvis, 0.0f, -0.9f * t, 0.35f * t);
    add_rotation(p, torso, 0.0f, 0.7f * t, -0.2f * t);
    leg(p, true, 0.7f, 1.3f, -0.2f * t);
    leg(p, false, 0.2f, 1.0f, 0.5f * t);
    return finish(p);
}

Pose pass_pose(float t, float side) {
    // The stick sweeps across from behind to point at the receiver (side -1 left .. 1 right).
    Pose p = stance(0.75f, 0.35f);
    const float sweep = (1.0f - 2.0f * t);
    add_rotation(p, torso, 0.0f, 0.35f * sweep + 0.3f * side * t);
    rotate(p, stick, 0.0f, 0.5f * sweep - 0.4f * side * t);
    return finish(p);
}

Pose receive_pose(float t, float side) {
    Pose p = stance(0.85f, 0.35f);
    add_rotation(p, torso, 0.0f, 0.5f * t * side);
    rotate(p, stick, 0.0f, 0.7f * t * side);
    arm(p, side > 0, 0.7f, 0.2f + 0.4f * t, 0.3f);
    return finish(p);
}

Pose poke_pose(float t) {
    Pose p = stance(0.95f, 0.45f + 0.3f * t);
    arm(p, false, 0.9f + 0.7f * t, 0.1f, 0.2f * (1.0f - t));
    arm(p, true, 0.3f, 0.4f * t, 0.8f);
    leg(p, false, 0.8f * t + 0.3f, 1.0f);
    // The stick slides out along the ice through the top hand, so that the blade reaches the
    // far side of the ring in which a skater pokes at the puck.
    shift(p, stick, 0.0f, 0.0f, 3.2f * t);
    return finish(p);
}

Pose deke_pose(float t, float side) {
    Pose p = stance(0.85f, 0.4f);
    rotate(p, pelvis, 0.0f, 0.0f, 0.25f * t * side);
    add_rotation(p, torso, 0.0f, 0.25f * t * side, 0.2f * t * side);
    rotate(p, stick, 0.0f, 0.8f * t * side);
    return finish(p);
}

Pose faceoff_pose(float t) {
    // Bent over the dot, the stick flat, ready to draw.
    Pose p = stance(1.2f, 0.9f);
    leg(p, true, 0.45f, 1.2f, 0.35f);
    leg(p, false, 0.45f, 1.2f, 0.35f);
    rotate(p, head, 0.8f + 0.05f * t);
    arm(p, true, 1.0f, 0.0f, 0.3f, 0.2f);
    arm(p, false, 1.1f, 0.0f, 0.2f, -0.2f);
    rotate(p, stick, 0.0f, 0.05f * t);
    return finish(p);
}

Pose draw_pose(float t, float side) {
    Pose p = faceoff_pose(0.0f);
    add_rotation(p, torso, 0.0f, 0.5f * t * side);
    rotate(p, stick, 0.0f, 1.0f * t * side);
    return finish(p);
}

// The referee's poses: upright, the puck in his right hand (the glove's track is the left
// forearm, so the puck's node follows the hand through the puck track from the right one).
Pose referee_pose(float arm_raise, float crouch) {
    Pose p = stance(0.3f + crouch, 0.1f + 0.5f * crouch);
    arm(p, true, 0.1f, 0.15f, 0.2f);
    arm(p, false, arm_raise, 0.1f, 0.4f);
    p[stick].rotation = {0.0f, 0.0f, 0.0f};
    ground(p);
    p[puck_track].translation = point(p, right_forearm, puck_in_hand);
    p[stick_point].translation = p[puck_track].translation;
    return p;
}

// A fighter: gloves up before the face, the stick gone.
Pose fight_pose(float left_punch, float right_punch, float sway) {
    Pose p = stance(0.45f, 0.1f);
    rotate(p, pelvis, 0.0f, 0.15f * sway);
    add_rotation(p, torso, 0.0f, 0.3f * (right_punch - left_punch) + 0.1f * sway);
    arm(p, true, 1.2f + 0.35f * left_punch, 0.25f, 1.6f * (1.0f - left_punch) + 0.1f);
    arm(p, false, 1.2f + 0.35f * right_punch, 0.25f, 1.6f * (1.0f - right_punch) + 0.1f);
    p[stick].rotation = {0.0f, 0.0f, 0.0f};
    ground(p);
    place_tracked(p, false);
    return p;
}

// The fighter's gloves and helmet during the drop: from the hands and head down to the ice.
Pose drop_pose(float t) {
    Pose p = fight_pose(0.0f, 0.0f, 0.0f);
    arm(p, true, 0.4f + 0.8f * t, 0.6f * t, 0.4f);
    arm(p, false, 0.4f + 0.8f * t, 0.6f * t, 0.4f);
    const Vec left_hand = point(p, left_forearm, puck_in_hand), right_hand = point(p, right_forearm, puck_in_hand);
    const Vec crown = point(p, head, {0.0f, 0.6f, 0.0f});
    const float fall = t * t;
    p[left_glove].translation = {left_hand[0] + 0.8f * t, left_hand[1] + (ice + 0.15f - left_hand[1]) * fall, left_hand[2] + 0.4f * t};
    p[right_glove].translation = {right_hand[0] - 0.7f * t, right_hand[1] + (ice + 0.15f - right_hand[1]) * fall, right_hand[2] + 0.5f * t};
    p[helmet].translation = {crown[0] + 0.3f * t, crown[1] + (ice + 0.3f - crown[1]) * fall, crown[2] - 0.9f * t};
    p[left_glove].rotation = {1.2f * t, 0.0f, 0.5f * t};
    p[right_glove].rotation = {1.0f * t, 0.6f * t, 0.0f};
    p[helmet].rotation = {-1.5f * t, 0.8f * t, 0.0f};
    return p;
}

Pose reaction_pose(float t, float side, float size) {
    Pose p = fight_pose(0.0f, 0.0f, 0.0f);
    add_rotation(p, torso, -0.2f * size * t, 0.4f * side * t * size, 0.2f * side * t);
    add_rotation(p, head, -0.5f * t * size, 0.6f * side * t * size);
    ground(p);
    return p;
}

Pose celebrate_pose(float t, bool big) {
    Pose p = stance(0.5f, 0.1f);
    arm(p, false, 2.4f + 0.3f * t, 0.4f, 0.2f);
    if (big) arm(p, true, 2.2f + 0.3f * t, 0.5f, 0.3f);
    rotate(p, head, -0.4f);
    rotate(p, stick, 1.6f + 0.2f * t);
    ground(p);
    place_tracked(p, false);
    return p;
}

Pose dejected_pose(float t) {
    Pose p = stance(0.4f, 0.25f);
    rotate(p, head, 0.6f + 0.1f * t);
    arm(p, true, 0.2f, 0.1f, 0.3f);
    return finish(p);
}

Pose block_pose(float t) {
    // Down on one knee across the shot's path, the body square to it.
    Pose p = stance(0.8f + 0.9f * t, 0.2f);
    leg(p, true, 0.9f * t + 0.3f, 1.2f + 0.9f * t, 0.1f);
    leg(p, false, -0.4f * t, 0.3f + 1.6f * t, 0.2f);
    arm(p, true, 0.4f, 0.9f * t, 0.5f);
    arm(p, false, 0.4f, 0.9f * t, 0.5f);
    return finish(p);
}

Pose dive_pose(float t) {
    Pose p = fall_pose(t, 0.0f);
    arm(p, true, 2.6f * t, 0.2f, 0.0f);
    arm(p, false, 2.6f * t, 0.2f, 0.0f);
    rotate(p, stick, 1.2f * t);
    place_tracked(p, false);
    return p;
}

Pose stagger_pose(float t, float direction) {
    Pose p = stance(0.7f + 0.3f * t, 0.35f);
    const float tip = 0.35f * std::sin(pi * t);
    rotate(p, pelvis, -tip * std::cos(direction), 0.0f, tip * std::sin(direction));
    arm(p, true, 0.4f + 0.6f * std::sin(pi * t), 0.7f * std::sin(pi * t), 0.3f);
    arm(p, false, 0.4f + 0.5f * std::sin(pi * t), 0.8f * std::sin(pi * t), 0.3f);
    return finish(p);
}

Pose board_pose(float t) {
    Pose p = stance(0.9f, 0.2f);
    arm(p, true, 1.1f, 0.6f * t, 0.3f);
    arm(p, false, 1.1f, 0.6f * t, 0.3f);
    add_rotation(p, torso, 0.25f * t);
    return finish(p);
}

std::vector<Clip> make_skater_clips() {
    std::vector<Clip> c;
    auto stride = [](float depth, bool carry) {
        return std::vector<Pose>{stride_phase(0, depth, carry), stride_phase(1, depth, carry),
                                 stride_phase(2, depth, carry), stride_phase(3, depth, carry)};
    };
    c.push_back(loop("GLIDE", cycle({glide_pose(-1.0f, false), glide_pose(1.0f, false)}, 60)));
    c.push_back(loop("GLIDE_PUCK", cycle({glide_pose(-1.0f, true, -1.0f), glide_pose(0.0f, true, 0.0f),
                                          glide_pose(1.0f, true, 1.0f), glide_pose(0.0f, true, 0.0f)}, 40)));
    c.push_back(loop("STRIDE", cycle(stride(0.0f, false), 24)));
    c.push_back(loop("STRIDE_PUCK", cycle(stride(0.0f, true), 24)));
    c.push_back(loop("SPRINT", cycle(stride(1.0f, false), 18)));
    c.push_back(loop("SPRINT_PUCK", cycle(stride(1.0f, true), 18)));
    c.push_back(loop("CROSS_L", cycle({crossover_phase(0, true), crossover_phase(1, true)}, 20)));
    c.push_back(loop("CROSS_R", cycle({crossover_phase(0, false), crossover_phase(1, false)}, 20)));
    c.push_back(loop("BACKSKATE", cycle({backskate_phase(0, false), backskate_phase(1, false)}, 30)));
    c.push_back(loop("BACKSKATE_PUCK", cycle({backskate_phase(0, true), backskate_phase(1, true)}, 30)));
    c.push_back(loop("TURN_L", cycle({lean_turn(1.0f), lean_turn(0.7f)}, 20)));
    c.push_back(loop("TURN_R", cycle({mirror(lean_turn(1.0f)), mirror(lean_turn(0.7f))}, 20)));
    c.push_back(action("STOP", keys({{0, stop_pose(0.2f)}, {5, stop_pose(0.8f)}, {14, stop_pose(1.0f)}})));
    {
        // Turning round: the hips carry the body through a half turn, which the body takes over at
        // the end; the event at the start asks for the new direction of skating.
        Clip back = action("TURN_BACK", keys({{0, turn_pose(0.0f)}, {5, turn_pose(1.0f)}, {10, turn_pose(2.2f)}, {15, turn_pose(3.1f)}}),
                           1, backward);
        Clip front = action("TURN_FRONT", keys({{0, turn_pose(0.0f)}, {5, turn_pose(-1.0f)}, {10, turn_pose(-2.2f)}, {15, turn_pose(-3.1f)}}),
                            1, forward);
        c.push_back(back);
        c.push_back(front);
    }
    // Falls: tipping over, then down on the ice until the player gets up.
    const float directions[4] = {0.0f, pi, pi / 2, -pi / 2};
    const char* fall_names[4] = {"FALL_FWD", "FALL_BACK", "FALL_LEFT", "FALL_RIGHT"};
    const char* down_names[4] = {"DOWN_FWD", "DOWN_BACK", "DOWN_LEFT", "DOWN_RIGHT"};
    for (int d = 0; d < 4; ++d) {
        c.push_back(then(urgent(action(fall_names[d], keys({{0, fall_pose(0.0f, directions[d])}, {6, fall_pose(0.45f, directions[d])},
                                                            {12, fall_pose(0.85f, directions[d])}, {16, fall_pose(1.0f, directions[d])}}))),
                         down_names[d], impact));
        c.push_back(loop(down_names[d], cycle({lying_pose(0.0f, directions[d]), lying_pose(1.0f, directions[d])}, 50), 2));
    }
    c.push_back(action("GET_UP", keys({{0, lying_pose(0.0f, 0.0f)}, {8, fall_pose(0.6f, 0.0f)}, {16, finish(stance(0.9f, 0.5f))}, {24, finish(stance(0.7f, 0.35f))}})));
    c.push_back(then(action("CHECK", keys({{0, check_pose(0.0f, 1.0f)}, {5, check_pose(0.6f, 1.0f)}, {9, check_pose(1.0f, 1.0f)}})),
                     "CHECK_END", swish));
    c.push_back(action("CHECK_END", keys({{0, check_pose(1.0f, 1.0f)}, {10, check_pose(0.3f, 1.0f)}})));
    c.push_back(then(action("HIP_CHECK", keys({{0, hip_check_pose(0.0f)}, {6, hip_check_pose(0.7f)}, {10, hip_check_pose(1.0f)}})),
                     "HIP_END", swish));
    c.push_back(action("HIP_END", keys({{0, hip_check_pose(1.0f)}, {10, hip_check_pose(0.2f)}})));
    c.push_back(then(action("CHECK_SIDE", keys({{0, check_pose(0.0f, -1.0f)}, {5, check_pose(0.7f, -1.0f)}, {9, check_pose(1.0f, -1.0f)}})),
                     "CHECK_END", swish));
    // Shots: the wind-ups hold their last pose while the shot is aimed; the shot itself swings
    // through, and the puck leaves the blade as the follow-through begins.
    auto windup = [&](const char* name, float height, float twist, uint8_t ticks) {
        Clip w = action(name, keys({{0, shot_pose(0.2f, 0.0f, twist)}, {ticks, shot_pose(1.0f, height, twist)}}), 0, wind_up);
        w.waits = false;
        c.push_back(w);
    };
    windup("WIND_WRIST", 0.1f, 1.0f, 9);
    windup("WIND_SNAP", 0.3f, 1.0f, 7);
    windup("WIND_SLAP", 1.0f, 1.0f, 15);
    windup("WIND_BACK", 0.15f, -1.0f, 9);
    c.push_back(then(urgent(action("SHOOT", keys({{0, shot_pose(1.0f, 0.4f, 1.0f)}, {3, shot_pose(0.3f, 0.0f, 1.0f)}, {5, shot_pose(0.0f, 0.0f, 1.0f)}}))),
                     "SHOOT_END", release));
    c.back().start_frame = 1;
    c.back().blend = 2;
    c.push_back(action("SHOOT_END", keys({{0, shot_pose(0.0f, 0.0f, 1.0f)}, {6, shot_pose(-0.6f, 0.5f, 1.0f)}, {14, shot_pose(-0.3f, 0.2f, 1.0f)}})));
    for (auto [name, side] : {std::pair{"PASS_F", 0.0f}, std::pair{"PASS_L", 1.0f}, std::pair{"PASS_R", -1.0f}}) {
        c.push_back(then(action(name, keys({{0, pass_pose(0.0f, side)}, {6, pass_pose(0.6f, side)}}), 1, wind_up), "PASS_END", release));
    }
    c.push_back(action("PASS_END", keys({{0, pass_pose(0.6f, 0.0f)}, {8, pass_pose(1.0f, 0.0f)}})));
    c.push_back(action("RECEIVE_L", keys({{0, receive_pose(0.0f, 1.0f)}, {5, receive_pose(1.0f, 1.0f)}, {12, receive_pose(0.4f, 1.0f)}})));
    c.push_back(action("RECEIVE_R", keys({{0, receive_pose(0.0f, -1.0f)}, {5, receive_pose(1.0f, -1.0f)}, {12, receive_pose(0.4f, -1.0f)}})));
    c.push_back(urgent(action("HOOKED", keys({{0, stagger_pose(0.0f, pi)}, {8, stagger_pose(0.5f, pi)}, {16, stagger_pose(1.0f, pi)}}))));
    c.push_back(action("POKE", keys({{0, poke_pose(0.0f)}, {4, poke_pose(1.0f)}, {10, poke_pose(0.2f)}})));
    c.push_back(action("SWEEP", keys({{0, deke_pose(1.0f, 1.0f)}, {7, deke_pose(0.0f, 1.0f)}, {14, deke_pose(-1.0f, 1.0f)}})));
    c.push_back(action("LIFT", keys({{0, poke_pose(0.3f)}, {5, shot_pose(0.3f, 0.5f, -1.0f)}, {10, poke_pose(0.0f)}})));
    c.push_back(action("DEKE_L", keys({{0, deke_pose(0.0f, 1.0f)}, {6, deke_pose(1.0f, 1.0f)}, {12, deke_pose(-0.5f, 1.0f)}})));
    c.push_back(action("DEKE_R", keys({{0, deke_pose(0.0f, -1.0f)}, {6, deke_pose(1.0f, -1.0f)}, {12, deke_pose(-0.5f, -1.0f)}})));
    c.push_back(action("RECOVER", keys({{0, finish(stance(0.9f, 0.45f))}, {8, glide_pose(0.0f, false)}}), 0));
    c.push_back(loop("FACEOFF", cycle({faceoff_pose(0.0f), faceoff_pose(1.0f)}, 40)));
    for (auto [name, side] : {std::pair{"DRAW_L", 1.0f}, std::pair{"DRAW_R", -1.0f}}) {
        c.push_back(then(action(name, keys({{0, draw_pose(0.0f, side)}, {4, draw_pose(0.5f, side)}}), 1, wind_up), "DRAW_END", release));
    }
    c.push_back(action("DRAW_END", keys({{0, draw_pose(0.5f, 1.0f)}, {8, draw_pose(1.0f, 1.0f)}})));
    // The referee.
    c.push_back(loop("REF_SKATE", cycle({referee_pose(0.2f, 0.0f), referee_pose(0.3f, 0.1f)}, 40)));
    c.push_back(action("REF_STOP", keys({{0, referee_pose(0.2f, 0.1f)}, {10, referee_pose(0.3f, 0.4f)}})));
    c.push_back(loop("REF_READY", cycle({referee_pose(1.3f, 0.3f), referee_pose(1.35f, 0.35f)}, 30)));
    c.push_back(then(action("REF_DROP", keys({{0, referee_pose(1.3f, 0.3f)}, {6, referee_pose(0.9f, 0.7f)}})), "REF_DROP_END", release));
    c.push_back(action("REF_DROP_END", keys({{0, referee_pose(0.9f, 0.7f)}, {12, referee_pose(0.2f, 0.2f)}})));
    // Fights.
    c.push_back(loop("FIGHT_STANCE", cycle({fight_pose(0.0f, 0.0f, -1.0f), fight_pose(0.0f, 0.0f, 1.0f)}, 36)));
    c.push_back(then(action("FIGHT_DROP", keys({{0, drop_pose(0.0f)}, {8, drop_pose(0.4f)}, {16, drop_pose(0.8f)}, {22, drop_pose(1.0f)}})),
                     "FIGHT_STANCE", drop_gear));
    auto blow = [&](const char* name, float left, float right, uint8_t ticks) {
        const std::string strike = std::string(name) + "_HIT";
        c.push_back(then(action(name, keys({{0, fight_pose(0.0f, 0.0f, 0.0f)}, {3, fight_pose(-0.2f * left, -0.2f * right, 0.0f)}})),
                         strike, punch));
        c.push_back(action(strike, keys({{0, fight_pose(-0.2f * left, -0.2f * right, 0.0f)}, {ticks, fight_pose(left, right, 0.0f)},
                                         {static_cast<uint8_t>(2 * ticks), fight_pose(0.1f * left, 0.1f * right, 0.0f)}})));
    };
    blow("PUNCH_L", 1.0f, 0.0f, 5);
    blow("PUNCH_R", 0.0f, 1.0f, 5);
    blow("JAB_L", 0.7f, 0.0f, 3);
    blow("JAB_R", 0.0f, 0.7f, 3);
    blow("UPPERCUT", 0.0f, 1.2f, 6);
    blow("HAYMAKER", 1.3f, 0.0f, 8);
    c.push_back(action("REACT_L", keys({{0, reaction_pose(0.0f, 1.0f, 1.0f)}, {5, reaction_pose(1.0f, 1.0f, 1.0f)}, {12, reaction_pose(0.2f, 1.0f, 1.0f)}})));
    c.push_back(action("REACT_R", keys({{0, reaction_pose(0.0f, -1.0f, 1.0f)}, {5, reaction_pose(1.0f, -1.0f, 1.0f)}, {12, reaction_pose(0.2f, -1.0f, 1.0f)}})));
    c.push_back(action("REACT_BIG", keys({{0, reaction_pose(0.0f, 1.0f, 2.0f)}, {6, reaction_pose(1.0f, 1.0f, 2.0f)}, {18, reaction_pose(0.3f, 1.0f, 2.0f)}})));
    c.push_back(action("FIGHT_END", keys({{0, fight_pose(0.0f, 0.0f, 0.0f)}, {20, glide_pose(0.0f, false)}})));
    c.push_back(loop("BEATEN", cycle({reaction_pose(0.6f, 1.0f, 1.5f), reaction_pose(0.8f, -1.0f, 1.5f)}, 30)));
    c.push_back(action("BEATEN_FALL", keys({{0, reaction_pose(0.8f, 1.0f, 1.5f)}, {10, fall_pose(0.5f, pi)}, {20, fall_pose(1.0f, pi)}})));
    c.push_back(action("BEATEN_HIT", keys({{0, reaction_pose(0.8f, 1.0f, 1.5f)}, {6, reaction_pose(1.0f, -1.0f, 2.5f)}, {16, fall_pose(0.8f, pi)}})));
    c.push_back(loop("FIGHT_WIN", cycle({celebrate_pose(0.0f, false), celebrate_pose(1.0f, false)}, 30)));
    c.push_back(loop("FIGHT_WATCH", cycle({glide_pose(-0.5f, false), glide_pose(0.5f, false)}, 50)));
    // After a goal, and the others.
    c.push_back(loop("CELEBRATE", cycle({celebrate_pose(0.0f, true), celebrate_pose(1.0f, true)}, 24)));
    c.push_back(loop("CHEER", cycle({celebrate_pose(0.0f, false), celebrate_pose(0.6f, false)}, 30)));
    c.push_back(loop("DEJECTED", cycle({dejected_pose(0.0f), dejected_pose(1.0f)}, 60)));
    c.push_back(action("BLOCK", keys({{0, block_pose(0.0f)}, {8, block_pose(1.0f)}, {20, block_pose(1.0f)}})));
    c.push_back(action("DIVE", keys({{0, dive_pose(0.0f)}, {8, dive_pose(0.6f)}, {14, dive_pose(1.0f)}})));
    const char* stagger_names[4] = {"STAGGER_F", "STAGGER_B", "STAGGER_L", "STAGGER_R"};
    for (int d = 0; d < 4; ++d) {
        c.push_back(urgent(action(stagger_names[d], keys({{0, stagger_pose(0.0f, directions[d])}, {8, stagger_pose(0.5f, directions[d])},
                                                          {16, stagger_pose(1.0f, directions[d])}}))));
    }
    c.push_back(action("BOARDS", keys({{0, board_pose(0.0f)}, {5, board_pose(1.0f)}, {12, board_pose(0.3f)}})));
    return c;
}

// Goalie poses: a wide crouch, pads together, the catching glove open at the left, the blocker
// and stick at the right; saves reach with glove, blocker, pads or the whole body.
Pose goalie_stance(float crouch) {
    Pose p{};
    leg(p, true, 0.6f * crouch, 1.2f * crouch, 0.25f);
    leg(p, false, 0.6f * crouch, 1.2f * crouch, 0.25f);
    rotate(p, torso, -0.35f * crouch);
    rotate(p, head, 0.3f * crouch);
    arm(p, true, 0.7f, 0.45f, 0.9f, 0.4f);
    arm(p, false, 0.5f, 0.35f, 0.6f, -0.3f);
    return p;
}

Pose goalie_finish(Pose p, bool stick = true) {
    ground(p);
    if (stick) stick_down(p);
    place_tracked(p, true);
    return p;
}

// Saves to the glove side (left); the blocker side is the mirror image.
Pose pad_save(float t) {
    Pose p = goalie_stance(1.0f);
    leg(p, true, 0.2f, 0.3f, 1.2f * t + 0.25f);
    leg(p, false, 0.6f, 1.5f, 0.2f);
    rotate(p, pelvis, 0.0f, 0.0f, -0.25f * t);
    return goalie_finish(p);
}
Pose stack_save(float t) {
    Pose p = goalie_stance(1.0f);
    rotate(p, pelvis, 0.0f, 0.0f, -1.35f * t);
    shift(p, pelvis, 0.8f * t, -2.6f * t, 0.0f);
    leg(p, true, 0.1f, 0.1f, 0.3f * t);
    leg(p, false, 0.1f, 0.2f, -0.2f * t);
    arm(p, true, 0.7f + 1.3f * t, 0.45f + 0.6f * t, 0.5f);
    p[stick].rotation = {0.0f, 0.0f, 0.0f};
    place_tracked(p, true);
    return p;
}
Pose glove_save(float t, float height) {
    Pose p = goalie_stance(1.0f - 0.3f * height * t);
    arm(p, true, 0.7f + (1.9f * height + 0.2f) * t, 0.45f + 0.7f * t, 0.9f - 0.6f * t, 0.4f);
    add_rotation(p, torso, 0.0f, 0.15f * t, -0.3f * t);
    leg(p, true, 0.5f, 1.0f, 0.25f + 0.4f * t);
    return goalie_finish(p);
}
Pose butterfly(float t, float width) {
    Pose p = goalie_stance(1.0f);
    leg(p, true, 0.6f + 0.6f * t, 1.2f + 0.9f * t, 0.25f + width * t);
    leg(p, false, 0.6f + 0.6f * t, 1.2f + 0.9f * t, 0.25f + width * t);
    arm(p, true, 0.7f, 0.45f + 0.3f * t, 0.9f, 0.4f);
    arm(p, false, 0.5f, 0.35f + 0.3f * t, 0.6f, -0.3f);
    return goalie_finish(p);
}
Pose chest_save(float t, float low) {
    Pose p = goalie_stance(1.0f + 0.3f * low * t);
    arm(p, true, 0.6f, 0.2f, 1.3f * t + 0.6f, 0.4f);
    arm(p, false, 0.6f, 0.2f, 1.3f * t + 0.5f, -0.3f);
    add_rotation(p, torso, -0.2f * t);
    return goalie_finish(p);
}
Pose goalie_play(float t) {
    Pose p = goalie_stance(0.9f);
    add_rotation(p, torso, 0.0f, 0.6f - 1.2f * t);
    rotate(p, stick, 0.0f, 0.7f - 1.4f * t);
    return goalie_finish(p);
}
Pose goalie_reaction(float t, bool slam) {
    Pose p = goalie_stance(0.5f);
    if (slam) {
        arm(p, false, 1.8f * (1.0f - t) + 0.3f, 0.3f, 0.4f);
        rotate(p, stick, 1.5f * (1.0f - t));
        rotate(p, head, 0.8f * t);
    } else {
        rotate(p, head, 0.9f);
        add_rotation(p, torso, -0.3f * t);
    }
    return goalie_finish(p, false);
}
Pose challenge(float t, float side) {
    Pose p = goalie_stance(0.8f);
    rotate(p, pelvis, 0.0f, 0.4f * side * t);
    add_rotation(p, torso, -0.3f * t, 0.3f * side * t);
    arm(p, true, 0.9f + 0.4f * t, 0.5f, 0.5f, 0.4f);
    arm(p, false, 0.9f + 0.6f * t, 0.4f, 0.3f, -0.3f);
    leg(p, side >= 0, 0.7f, 1.3f, 0.2f);
    leg(p, side < 0, -0.2f * t, 0.5f, 0.4f * t);
    return goalie_finish(p);
}
Pose shuffle(float t, float side) {
    Pose p = goalie_stance(1.0f);
    leg(p, side > 0, 0.6f, 1.2f, 0.25f + 0.3f * t);
    leg(p, side < 0, 0.6f, 1.2f, 0.25f - 0.1f * t);
    shift(p, pelvis, 0.0f, 0.1f * t, 0.0f);
    return goalie_finish(p);
}
Pose knocked(float t) {
    Pose p = goalie_stance(1.0f - t);
    rotate(p, pelvis, 1.3f * t);
    shift(p, pelvis, 0.0f, -3.0f * t * t, -1.5f * t);
    arm(p, true, 1.8f * t + 0.7f, 0.9f * t, 0.4f);
    arm(p, false, 1.8f * t + 0.5f, 0.9f * t, 0.4f);
    p[stick].rotation = {0.0f, 0.0f, 0.0f};
    place_tracked(p, true);
    return p;
}

std::vector<Clip> make_goalie_clips() {
    std::vector<Clip> c;
    auto save = [&](const char* name, const std::function<Pose(float)>& at, uint8_t reach, uint8_t ticks) {
        Clip s = action(name, keys({{0, at(0.0f)}, {reach, at(1.0f)}, {ticks, at(0.8f)}}), 1);
        s.blend = 2;
        c.push_back(s);
        Clip m = s;
        m.name = std::string(name).replace(std::string(name).rfind("_L"), 2, "_R");
        for (Key& k : m.keys) k.pose = goalie_finish(mirror(k.pose));
        return m;
    };
    c.push_back(loop("G_READY", cycle({goalie_finish(goalie_stance(1.0f)), goalie_finish(goalie_stance(1.08f))}, 40)));
    std::vector<Clip> right;
    right.push_back(save("PAD_L", pad_save, 4, 20));
    right.push_back(save("STACK_L", stack_save, 7, 30));
    right.push_back(save("GLOVE_HI_L", [](float t) { return glove_save(t, 1.0f); }, 4, 18));
    right.push_back(save("GLOVE_LO_L", [](float t) { return glove_save(t, 0.0f); }, 4, 18));
    right.push_back(save("GLOVE_REACH_L", [](float t) { return glove_save(t, 1.4f); }, 6, 22));
    for (Clip& m : right) c.push_back(m);
    c.push_back(action("BUTTERFLY", keys({{0, butterfly(0.0f, 0.3f)}, {4, butterfly(1.0f, 0.3f)}, {20, butterfly(0.9f, 0.3f)}})));
    c.push_back(action("BUTTERFLY_W", keys({{0, butterfly(0.0f, 0.7f)}, {5, butterfly(1.0f, 0.7f)}, {22, butterfly(0.9f, 0.7f)}})));
    c.push_back(action("CHEST", keys({{0, chest_save(0.0f, 0.0f)}, {3, chest_save(1.0f, 0.0f)}, {16, chest_save(0.8f, 0.0f)}})));
    c.push_back(action("CHEST_LO", keys({{0, chest_save(0.0f, 1.0f)}, {3, chest_save(1.0f, 1.0f)}, {16, chest_save(0.8f, 1.0f)}})));
    c.push_back(then(action("G_PLAY", keys({{0, goalie_play(0.0f)}, {8, goalie_play(0.5f)}})), "G_PLAY_END", goalie_first_event_slot));
    c.push_back(action("G_PLAY_END", keys({{0, goalie_play(0.5f)}, {8, goalie_play(1.0f)}})));
    c.push_back(action("G_POKE", keys({{0, goalie_finish(goalie_stance(1.0f))}, {4, challenge(1.0f, 0.0f)}, {12, goalie_finish(goalie_stance(1.0f))}})));
    c.push_back(action("G_SWEEP", keys({{0, goalie_play(0.0f)}, {7, goalie_play(1.0f)}, {14, goalie_play(0.5f)}})));
    c.push_back(action("G_SLAM", keys({{0, goalie_reaction(0.0f, true)}, {8, goalie_reaction(1.0f, true)}, {30, goalie_reaction(1.0f, true)}})));
    c.push_back(action("G_SLUMP", keys({{0, goalie_reaction(0.0f, false)}, {15, goalie_reaction(1.0f, false)}, {40, goalie_reaction(1.0f, false)}})));
    c.push_back(action("SHUFFLE_L", keys({{0, shuffle(0.0f, 1.0f)}, {5, shuffle(1.0f, 1.0f)}, {10, shuffle(0.0f, 1.0f)}})));
    c.push_back(action("SHUFFLE_R", keys({{0, shuffle(0.0f, -1.0f)}, {5, shuffle(1.0f, -1.0f)}, {10, shuffle(0.0f, -1.0f)}})));
    c.push_back(action("CHALLENGE", keys({{0, challenge(0.0f, 0.0f)}, {6, challenge(1.0f, 0.0f)}, {14, challenge(0.3f, 0.0f)}})));
    c.push_back(action("CHALLENGE_L", keys({{0, challenge(0.0f, 1.0f)}, {6, challenge(1.0f, 1.0f)}, {14, challenge(0.3f, 1.0f)}})));
    c.push_back(action("CHALLENGE_R", keys({{0, challenge(0.0f, -1.0f)}, {6, challenge(1.0f, -1.0f)}, {14, challenge(0.3f, -1.0f)}})));
    c.push_back(loop("G_WATCH", cycle({goalie_finish(goalie_stance(0.4f)), goalie_finish(goalie_stance(0.5f))}, 60)));
    c.push_back(action("G_NETBLOCK", keys({{0, butterfly(0.0f, 0.7f)}, {6, stack_save(1.0f)}, {40, stack_save(1.0f)}})));
    c.push_back(action("G_KNOCKED", keys({{0, knocked(0.0f)}, {8, knocked(0.6f)}, {14, knocked(1.0f)}, {40, knocked(1.0f)}})));
    return c;
}

} // namespace

std::array<float, 3> blade_tip(const Pose& pose) { return point(pose, blade, blade_end); }

const std::vector<Clip>& skater_clips() {
    static const std::vector<Clip> clips = make_skater_clips();
    return clips;
}

const std::vector<Clip>& goalie_clips() {
    static const std::vector<Clip> clips = make_goalie_clips();
    return clips;
}

const std::vector<std::string>& skater_state_clips() {
    // By action state: movement without and with the puck, turns, falls, checks, shots, passes,
    // the face-off, the referee's, fights, the reactions after a goal and the others. The game
    // never asks for 128-131.
    static const std::vector<std::string> states = [] {
        std::vector<std::string> s(136);
        auto set = [&](std::initializer_list<int> ids, const char* clip) {
            for (int id : ids) s[static_cast<std::size_t>(id)] = clip;
        };
        set({0}, "GLIDE_PUCK");
        set({1, 9, 10, 11}, "GLIDE");
        set({2, 12, 17, 18, 32, 33, 34}, "BOARDS");
        set({3, 4}, "STOP");
        set({5, 8}, "TURN_L");
        set({6, 7, 88}, "TURN_R");
        set({13, 14}, "STRIDE_PUCK");
        set({15, 16}, "STRIDE");
        set({19, 22, 24}, "CROSS_R");
        set({20, 21, 23}, "CROSS_L");
        set({25, 27}, "TURN_FRONT");
        set({26, 28}, "TURN_BACK");
        set({29}, "SPRINT_PUCK");
        set({30}, "SPRINT");
        set({31}, "BACKSKATE");
        set({40, 44, 50, 123}, "FALL_FWD");
        set({41, 45}, "FALL_BACK");
        set({42, 46}, "FALL_LEFT");
        set({43, 47}, "FALL_RIGHT");
        set({35, 36, 37, 38, 39}, "GET_UP");
        set({48}, "CHECK");
        set({49}, "HIP_CHECK");
        set({122}, "CHECK_SIDE");
        set({51, 65, 67}, "WIND_WRIST");
        set({52, 55, 69, 70}, "WIND_SLAP");
        set({53}, "WIND_BACK");
        set({54, 66, 68}, "WIND_SNAP");
        set({75}, "SHOOT");
        set({56}, "RECEIVE_L");
        set({57}, "RECEIVE_R");
        set({58, 59, 60, 61}, "HOOKED");
        set({62}, "POKE");
        set({63}, "SWEEP");
        set({64}, "LIFT");
        set({71, 72, 73}, "CHEER");
        set({74}, "CELEBRATE");
        set({76}, "RECOVER");
        set({77}, "PASS_F");
        set({78, 79}, "PASS_L");
        set({80, 81}, "PASS_R");
        set({82, 83}, "FACEOFF");
        set({84}, "DRAW_L");
        set({85}, "DRAW_R");
        set({86}, "REF_SKATE");
        set({87, 89}, "REF_READY");
        set({90}, "REF_DROP");
        set({91}, "REF_STOP");
        set({92, 107, 109, 114}, "FIGHT_STANCE");
        set({93}, "FIGHT_DROP");
        set({94}, "PUNCH_L");
        set({96}, "PUNCH_R");
        set({98}, "JAB_L");
        set({100}, "JAB_R");
        set({102}, "UPPERCUT");
        set({104, 105}, "HAYMAKER");
        set({95, 99}, "REACT_L");
        set({97, 101}, "REACT_R");
        set({103, 106}, "REACT_BIG");
        set({108, 110}, "FIGHT_END");
        set({111}, "BEATEN");
        set({112}, "BEATEN_FALL");
        set({113}, "BEATEN_HIT");
        set({115, 116}, "FIGHT_WATCH");
        set({117}, "FIGHT_WIN");
        set({118}, "CELEBRATE");
        set({119, 120, 121}, "DEJECTED");
        set({124, 125}, "BLOCK");
        set({126, 127}, "DIVE");
        set({132}, "STAGGER_F");
        set({133}, "STAGGER_B");
        set({134}, "STAGGER_L");
        set({135}, "STAGGER_R");
        return s;
    }();
    return states;
}

const std::vector<std::string>& goalie_state_clips() {
    // By goalie action: ready, the fourteen saves by the shot's aim and margin, playing the
    // puck, stick play, the goal reactions, shuffles, challenges, a fight, the net block and being
    // knocked into the net.
    static const std::vector<std::string> states = {
        "G_READY",     "PAD_L",       "STACK_L",      "GLOVE_HI_L",  "GLOVE_LO_L",  "GLOVE_REACH_L", "BUTTERFLY",
        "BUTTERFLY_W", "CHEST",       "CHEST_LO",     "PAD_R",       "STACK_R",     "GLOVE_REACH_R", "GLOVE_LO_R",
        "GLOVE_HI_R",  "G_PLAY",      "G_POKE",       "G_SWEEP",     "G_SLAM",      "G_SLUMP",       "G_READY",
        "G_READY",     "G_READY",     "SHUFFLE_L",    "SHUFFLE_R",   "CHALLENGE",   "CHALLENGE_L",   "CHALLENGE_R",
        "CHALLENGE_L", "CHALLENGE_R", "CHALLENGE",    "G_WATCH",     "G_NETBLOCK",  "G_KNOCKED"};
    return states;
}

} // namespace brelk::cartridge::motion
