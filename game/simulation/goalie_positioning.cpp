// Goalie positioning: the puck measured from the goalie, the threat the goalie watches, and the
// target position and yaw of the current goalie state, with the requests for shuffles and stick
// plays that the position calls for.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data. Doubles: the mirrors of team 1, the threat-side bounds of a holding goalie, the
// stick-play angle limit, the yaw limits and the yaw hysteresis. Floats: the teammate search
// factor, the holding yaws and the yaws used at the limits.
constexpr uint32_t teammate_factor = 0x800ADF40;
constexpr uint32_t threat_mirror = 0x800ADF48;
constexpr uint32_t puck_mirror = 0x800ADF50;
constexpr uint32_t threat_side_high = 0x800ADF98;
constexpr uint32_t holding_yaw_high = 0x800ADFA0;
constexpr uint32_t threat_side_low = 0x800ADFA8;
constexpr uint32_t holding_yaw_low = 0x800ADFB0;
constexpr uint32_t holding_yaw_right = 0x800ADFB4;
constexpr uint32_t holding_yaw_left = 0x800ADFB8;
constexpr uint32_t fight_mirror = 0x800ADFC0;
constexpr uint32_t stick_angle_limit = 0x800ADFC8;
constexpr uint32_t yaw_limit_high = 0x800ADFD0;
constexpr uint32_t yaw_at_high = 0x800ADFD8;
constexpr uint32_t yaw_limit_low = 0x800ADFE0;
constexpr uint32_t yaw_at_low = 0x800ADFE8;
constexpr uint32_t yaw_hysteresis = 0x800ADFF0;

constexpr Field<float> shuffle_time{0x58};   // goal area: only a clearing period set-up writes it
constexpr Field<float> target_x{0x24};

// dx goes in first, so with the usual atan2 argument order a zero heading lies along +z, and the
// minus sign turns a positive dx into a negative angle.
float heading(uint8_t* rdram, zirera_context* ctx, float dx, float dz) { return -float_call(rdram, ctx, gfx::arc_tangent2, dx, dz); }
float wrap(uint8_t* rdram, zirera_context* ctx, float a) { return float_call(rdram, ctx, gfx::wrap_angle, a); }
float puck_axis(const uint8_t* rdram, uint32_t k) { return read_f32(rdram, puck_position + 4 * k); }
float home(const uint8_t* rdram, uint32_t g, uint32_t k) { return read_f32(rdram, g + goal_area::home + 4 * k); }
float current(const uint8_t* rdram, uint32_t g, uint32_t k) { return read_f32(rdram, g + goal_area::current + 4 * k); }

struct Nearest {
    uint32_t player = 0;
    // Has no default because the caller seeds it with the search radius. A skater must be strictly
    // nearer to replace it, so with 30.0 someone at exactly 30.0 is not found.
    float distance;
    float rx = 0.0f, rz = 0.0f;  // its predicted point from the home point
};

// The nearest of a team's skaters whose predicted point passes `in_front`.
template <typename Filter>
void search(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t team_index, Nearest& n, Filter in_front) {
    // Skaters are judged one frame ahead, at position plus velocity times frame time: x 10 moving
    // at 30 with a step of 0.02 counts as 10.6.
    const float step = get(rdram, kernel::frame_time);
    for (uint32_t slot = 0; slot < skater_slots; ++slot) {
        const uint32_t o = player_at(team_index, slot);
        // The filter runs twice per skater: this call carries no real z and can reject on the
        // player's own state, the second judges the predicted z.
        if (!in_front(o, 0.0f, true)) continue;
        const float qx = get(rdram, o, player::x) + get(rdram, o, player::velocity_x) * step;
        const float qz = get(rdram, o, player::z) + get(rdram, o, player::velocity_z) * step;
        if (!in_front(o, qz, false)) continue;
        // Distance is measured from where the goalie stands now, while the offset stored with it
        // starts at the home point.
        const float e = float_call(rdram, ctx, gfx::approximate_length, qx - current(rdram, g, 0), qz - current(rdram, g, 2));
        if (e < n.distance) {
            n = {o, e, qx - home(rdram, g, 0), qz - home(rdram, g, 2)};
        }
    }
}

} // namespace

extern "C" {

void func_8003AE60(uint8_t* rdram, zirera_context* ctx);
void func_8003C678(uint8_t* rdram, zirera_context* ctx);

// The threat search (s2 the goal area): the nearest opponent in front of the goal, or failing a
// near one a teammate there, with its distance and direction.
void func_8003C678(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t g = Regs{ctx}.s2().u();
    const uint32_t t = static_cast<uint32_t>(get(rdram, g, goal_area::team));
    const float line = std::fabs(get(rdram, g, goal_area::home_z));

    Nearest found{0, 30.0f};
    search(rdram, ctx, g, 1 - t, found, [&](uint32_t o, float qz, bool first) {
        if (first) return !is_down_state(get(rdram, o, player::action_state));
        // Absolute values let one test serve both ends of the rink. With a home z of 80, a
        // predicted z of 82.5 or -82.5 still passes.
        return to_double(std::fabs(qz) - line) <= 2.5;
    });
    const float range = get(rdram, g, goal_area::threat_range);
    // Teammates are considered when no opponent was found or the nearest one is beyond the threat
    // range. With a range of 10, an opponent at 18 yields to a teammate closer than factor times
    // 10, and otherwise remains the threat.
    if (found.player == 0 || found.distance > range) {
        Nearest mate{0, read_f32(rdram, teammate_factor) * range};
        // Unlike opponents, teammates get no margin behind the goal line and are not excluded by a
        // down state.
        search(rdram, ctx, g, t, mate, [&](uint32_t, float qz, bool first) { return first || std::fabs(qz) <= line; });
        if (mate.player != 0) found = mate;
    }

    if (found.player == 0) {
        set(rdram, g, goal_area::threat_distance, 200.0f);
        set(rdram, g, goal_area::threat_direction, 0.0f);
    } else {
        set(rdram, g, goal_area::threat_distance, found.distance);
        float a = heading(rdram, ctx, found.rx, found.rz);
        // Subtracting team 1's angle from a stored constant brings both teams into one convention,
        // so the side bounds and yaw limits need no team test.
        if (t == 1) a = to_single(read_f64(rdram, threat_mirror) - to_double(a));
        set(rdram, g, goal_area::threat_direction, wrap(rdram, ctx, a));
    }
    set(rdram, g, goal_area::threat, found.player);
}

// The goalie's target position and yaw for its state (s2 the goal area), with the shuffle and
// stick-play requests.
void func_8003CADC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t g = Regs{ctx}.s2().u();
    const uint32_t t = static_cast<uint32_t>(get(rdram, g, goal_area::team));
    const uint32_t s = goalie_states.at(t);
    const float limit = get(rdram, s, goalie_state::lateral_limit);
    const float now = simulation::match_flow::now(rdram);

    const float dx = puck_axis(rdram, 0) - current(rdram, g, 0);
    const float dz = puck_axis(rdram, 2) - current(rdram, g, 2);
    const float distance = float_call(rdram, ctx, gfx::approximate_length, dx, dz);
    set(rdram, g, goal_area::puck_distance, distance);
    float a = heading(rdram, ctx, dx, dz);
    if (t == 1) a = to_single(read_f64(rdram, puck_mirror) - to_double(a));
    const float bearing = wrap(rdram, ctx, a);
    // Must run before the threat fields are read below. It takes its goal area from s2, the
    // register this function was entered with.
    func_8003C678(rdram, ctx);

    // x and z are offsets from the home point: x sideways, z outward before end_sign gives it a
    // direction. A case that leaves both at zero asks for home x at the minimum depth.
    float x = 0.0f, z = 0.0f, yaw = 0.0f;
    const float y = 0.0f;
    bool shuffle = false;
    const uint32_t threat = get(rdram, g, goal_area::threat);
    const bool holds = get(rdram, g, goal_area::holds_puck) != 0;
    const uint32_t target = get(rdram, g, goal_area::pass_target);
    const float puck_x = puck_axis(rdram, 0) - home(rdram, g, 0);
    // Keeps the goalie on the side of its last target, with zero counted as the right, so a
    // holding goalie does not swap sides without cause.
    const auto by_side = [&] {
        if (to_double(get(rdram, g, target_x)) < 0.0) {
            yaw = read_f32(rdram, holding_yaw_left);
            x = -1.25f;
        } else {
            yaw = read_f32(rdram, holding_yaw_right);
            x = 1.25f;
        }
    };

    uint32_t state = static_cast<uint32_t>(get(rdram, g, goal_area::state));
    // Changes the local copy only; the record keeps its state. Without this, cases 5 and 6 would
    // read the position of player zero.
    if ((state == 5 || state == 6) && threat == 0) state = 0;
    switch (state) {
    case 1: {
        // Returning here leaves the earlier target and yaw standing, so a save is no longer
        // repositioned once the puck is within 7.0.
        if (to_double(distance) <= 7.0 || get(rdram, g, goal_area::request) == goalie_state_goal_reaction) return;
        // The mask is needed because func_8003D524 ORs style flags into the bits above the low
        // four.
        const uint32_t i = static_cast<uint32_t>(get(rdram, goalie_aim_index)) & 0xFu;
        x = to_single(to_double(puck_x + read_f32(rdram, s + goalie_state::aim_points + 12 * i)) * 0.5);
        yaw = bearing;
        // A scoring chance sends the goalie to the opposite side at half the limit: with a limit
        // of 4, x 1 becomes -2, while x 0 or -1 becomes 2.
        if (get(rdram, g, goal_area::shot_result) == shot_chance) x = (x > 0.0f ? -limit : limit) * 0.5f;
        break;
    }
    case 2:
        return;
    case 3:
    case 4:
        x = to_single(to_double(puck_x) * 0.25);
        yaw = bearing;
        break;
    case 5:
    case 6: {
        const float direction = get(rdram, g, goal_area::threat_direction);
        // The yaw lies a quarter of the way from the threat to the puck: threat 0.4 and puck 0.8
        // give 0.5.
        yaw = wrap(rdram, ctx, direction + (bearing - direction) * 0.25f);
        x = get(rdram, threat, player::x) - home(rdram, g, 0);
        break;
    }
    case 7:
    case 8:
        shuffle = state == 7;
        if (target != 0) {
            x = get(rdram, target, player::x) - home(rdram, g, 0);
            yaw = get(rdram, g, goal_area::pass_direction);
        } else if (threat == 0) {
            by_side();
        } else {
            const double direction = to_double(get(rdram, g, goal_area::threat_direction));
            if (direction > read_f64(rdram, threat_side_high)) {
                yaw = read_f32(rdram, holding_yaw_high);
                x = 1.25f;
            } else if (direction >= read_f64(rdram, threat_side_low)) {
                by_side();
            } else {
                yaw = read_f32(rdram, holding_yaw_low);
                x = -1.25f;
            }
        }
        break;
    case 9:
        set(rdram, g, goal_area::target_yaw, 0.0f);
        // Written directly, 2 units out from home, so the yaw limits, hysteresis and clamps at the
        // end do not apply.
        write_f32(rdram, g + goal_area::target, home(rdram, g, 0) + 0.0f);
        write_f32(rdram, g + goal_area::target + 4, home(rdram, g, 1) + 0.0f);
        write_f32(rdram, g + goal_area::target + 8, home(rdram, g, 2) + 2.0f * get(rdram, g, goal_area::end_sign));
        return;
    case 12: {
        const uint32_t f = players::fight_centre;
        float b = heading(rdram, ctx, read_f32(rdram, f) - current(rdram, g, 0), read_f32(rdram, f + 8) - current(rdram, g, 2));
        if (s == goalie_states.at(1)) b = to_single(read_f64(rdram, fight_mirror) - to_double(b));
        yaw = wrap(rdram, ctx, b);
        break;
    }
    case 14:
        yaw = 0.0f;
        break;
    case 15:
        yaw = 0.0f;
        // The depth clamp at the end cuts this to 2.5.
        z = 6.0f;
        break;
    default: {
        shuffle = true;
        if (target != 0) {
            x = get(rdram, target, player::x) - home(rdram, g, 0);
            yaw = get(rdram, g, goal_area::pass_direction);
            break;
        }
        // A puck the goalie has just released is left alone: the release flag blocks this branch,
        // and so does an event no more than 1.0 ago while the puck is at least 2.0 away.
        if ((get(rdram, puck, puck_record::flags) & puck_goalie_release) == 0 && !holds &&
            !(to_double(now - get(rdram, g, goal_area::last_puck_event)) <= 1.0 && to_double(distance) >= 2.0)) {
            const uint32_t goalie = get(rdram, g, goal_area::goalie);
            const uint32_t holder = get(rdram, puck, puck_record::holder);
            if (distance <= get(rdram, goalie, player::reach_radius) && to_double(puck_axis(rdram, 1)) < 2.0 && holder == 0) {
                x = get(rdram, g, target_x);
                yaw = bearing;
                // func_8003AE60 reads its goal area from s0, not from an argument register.
                Regs{ctx}.s0() = g;
                func_8003AE60(rdram, ctx);
                break;
            }
            // A puck held by the goalie's own team gets no stick play; a loose one or an
            // opponent's does.
            if (!(holder != 0 && get(rdram, puck, puck_record::holder_team) == static_cast<int16_t>(t))) {
                const bool called = get(rdram, g, goal_area::called_slot) >= 0 &&
                                    to_double(now - get(rdram, g, goal_area::called_time)) < 1.0;
                const int32_t request = called ? 4 : 3;
                const float range = called ? 9.0f : 5.0f;
                if (distance <= range && to_double(std::fabs(bearing)) <= read_f64(rdram, stick_angle_limit)) {
                    // Repeating the last target makes the shuffle difference zero unless the limit
                    // clamps x, so the shuffle code does not overwrite the stick request.
                    x = get(rdram, g, target_x);
                    yaw = bearing;
                    set(rdram, g, goal_area::request, request);
                    break;
                }
            }
        }
        if (!holds && to_double(std::fabs(puck_axis(rdram, 2)) - std::fabs(get(rdram, g, goal_area::home_z))) > 1.0) {
            x = puck_x;
            yaw = bearing;
            break;
        }
        if (threat != 0 && static_cast<uint32_t>(get(rdram, threat, player::team)) != t &&
            to_double(get(rdram, g, goal_area::threat_distance)) < 10.0 && (holds || to_double(distance) > 20.0)) {
            // The scaled puck offset weighs three parts to the threat's one: puck 2 and threat 6
            // give (3 * 3 + 6) / 4 = 3.75.
            x = to_single(((to_double(puck_x) * 1.5) * 3.0 + to_double(get(rdram, threat, player::x) - home(rdram, g, 0))) * 0.25);
            yaw = wrap(rdram, ctx, bearing);
            break;
        }
        if (holds) {
            yaw = 0.0f;
        } else {
            x = to_single(to_double(puck_x) * 1.5);
            // Depth grows with the puck's distance along z and is capped: a factor of 0.01 and dz
            // of 20 give 0.6, hence z 1.5.
            const float depth = to_single(to_double(get(rdram, s, goalie_state::depth_factor)) * (3.0 * std::fabs(to_double(dz))));
            z = to_single(2.5 * std::min(1.0, to_double(depth)));
            yaw = bearing;
        }
        break;
    }
    }

    if (to_double(yaw) > read_f64(rdram, yaw_limit_high)) {
        yaw = read_f32(rdram, yaw_at_high);
    } else if (to_double(yaw) < read_f64(rdram, yaw_limit_low)) {
        yaw = read_f32(rdram, yaw_at_low);
    }
    // Small yaw changes are dropped so the target does not jitter. This precedes the shuffle
    // returns, so yaw can change while the position stays.
    if (to_double(std::fabs(get(rdram, g, goal_area::target_yaw) - yaw)) > read_f64(rdram, yaw_hysteresis)) {
        set(rdram, g, goal_area::target_yaw, yaw);
    }
    if (x > limit) x = limit;
    if (x < -limit) x = -limit;
    if (shuffle) {
        // In shuffling states the position moves in steps of at least 2.0; on either return the
        // old target stays in place.
        if (to_double(now - get(rdram, g, shuffle_time)) < 1.0) return;
        float u = x - get(rdram, g, target_x);
        if (to_double(std::fabs(u)) < 2.0) return;
        // Left and right swap for team 1: a move from 0.5 to 3 gives u 2.5, which is request 11
        // for team 0 and request 10 for team 1.
        if (t == 1) u = -u;
        set(rdram, g, goal_area::request, u < 0.0f ? 10 : 11);
    }
    if (to_double(z) < 0.75) z = 0.75f;
    if (to_double(z) > 2.5) z = 2.5f;
    // end_sign comes after the clamp, which works on a positive depth; before it, a negative end
    // would be forced to 0.75.
    z = get(rdram, g, goal_area::end_sign) * z;
    write_f32(rdram, g + goal_area::target, home(rdram, g, 0) + x);
    write_f32(rdram, g + goal_area::target + 4, home(rdram, g, 1) + y);
    write_f32(rdram, g + goal_area::target + 8, home(rdram, g, 2) + z);
}

} // extern "C"
