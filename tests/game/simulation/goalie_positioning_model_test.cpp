// Goalie positioning against a model written apart from the routine, from the description of
// the threat search and the positioning alone: random goal areas, pucks, skaters and clocks,
// every goalie state, both teams; the two must write the same fields and ask the same things.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel/services.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// The routine takes no ordinary argument: the test loads the goal area's address into s2 before
// the call, then reads the results back from that record.
zirera_func_t func_8003CADC;
}

namespace brelk::test::goalie_positioning_model_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr double pi = 3.14159265358979;

// The game-data constants of the positioning, as planted.
struct Constants {
    // Field types matter as much as values. Comparisons against the doubles run in double
    // precision, and at 0x800ADFB0 to 0x800ADFB8 the hold constants are planted 4 bytes apart,
    // which leaves no room for a double.
    double mirror = pi, side_high = 0.5, side_low = -0.5, fight_mirror = pi, stick_angle = 1.0;
    double yaw_high = 1.4, yaw_low = -1.4, hysteresis = 0.05, threat_mirror = pi;
    float mate_factor = 2.0f, hold_a0 = 0.7f, hold_b0 = -0.7f, hold_b4 = 0.3f, hold_b8 = -0.3f;
    // The replacement 1.35 differs from the limit 1.4 it belongs to, so a routine that clamped to
    // the limit would disagree with the model.
    float yaw_high_value = 1.35f, yaw_low_value = -1.35f;
};

// This helper and the two below also stand in for the guest's own maths functions, so both sides
// get identical bits and the test can compare floats exactly.
float approx_length(float x, float z) { return std::sqrt(x * x + z * z); }
float atan2f_(float y, float x) { return std::atan2(y, x); }
// Brings an angle into (-pi, pi]. For example 4.0 becomes about -2.28, and exactly -pi becomes
// +pi, because the lower bound is excluded.
float wrap(float a) {
    while (a > static_cast<float>(pi)) a -= 2.0f * static_cast<float>(pi);
    while (a <= -static_cast<float>(pi)) a += 2.0f * static_cast<float>(pi);
    return a;
}

// Guest-free copies of the inputs.
struct Skater {
    Vec3 pos, vel;
    int16_t action;
};
struct World {
    uint32_t team;
    uint32_t state;
    int32_t request, holds, shot_result, called_slot;
    float end_sign, threat_range, yaw_target, last_puck_event, shuffle_time, called_time, pass_dir;
    Vec3 home, target, current;
    bool pass_target;  // names teammate slot 2's player
    float pass_target_x;
    float reach, lateral_limit, depth_factor;
    Vec3 aim[16];
    Vec3 puck;
    uint32_t puck_flags;
    int holder;        // -1 none, else 0..9: team holder / 5, slot holder % 5
    Skater skaters[2][5];
    float frame_time, clock;
    int32_t aim_index;
    Vec3 fight;
};
// The fields the test compares after a run. Those the model leaves alone carry the input value, so
// an unwanted write by the routine shows as a disagreement.
struct Result {
    float distance, threat_distance, threat_direction, yaw_target;
    int threat;  // -1 none, else team * 5 + slot
    Vec3 target;
    int32_t request;
    bool took;
};

// The model.
Result model(const World& w, const Constants& k) {
    Result r{};
    r.request = w.request;
    r.yaw_target = w.yaw_target;
    r.target = w.target;
    r.took = false;
    const uint32_t t = w.team;
    // Measured from where the goalie stands now, while the target offsets further down are
    // measured from the home point.
    const Vec3 d{w.puck.x - w.current.x, w.puck.y - w.current.y, w.puck.z - w.current.z};
    const float dist = approx_length(d.x, d.z);
    r.distance = dist;
    float a_dir = -atan2f_(d.x, d.z);
    // Team 1 defends the opposite end, so its angle is mirrored. With the puck straight ahead at d
    // = (0, -10) the angle is -pi, pi minus that is 2 pi, and wrapping gives about 0, just as team
    // 0 gets for (0, 10). The subtraction is done in double and then narrowed, which affects the
    // last bits.
    if (t == 1) a_dir = static_cast<float>(k.mirror - static_cast<double>(a_dir));
    a_dir = wrap(a_dir);

    // Threat search.
    {
        // Opponents must be nearer than 30 to count. The strict comparison below lets the lowest
        // slot win a tie.
        float best = 30.0f;
        int chosen = -1;
        Vec3 rel{};
        const uint32_t o = t ^ 1u;
        for (uint32_t s = 0; s < 5; ++s) {
            const Skater& p = w.skaters[o][s];
            const int a = p.action;
            // Skaters in these action states are passed over. The generator draws values on and
            // just outside the bounds, such as 47 and 48, or 126 and 127.
            if ((a >= 35 && a <= 47) || a == 50 || (a >= 123 && a <= 126)) continue;
            // The search uses the position predicted one frame ahead, not the present one.
            const Vec3 q{p.pos.x + p.vel.x * w.frame_time, p.pos.y + p.vel.y * w.frame_time, p.pos.z + p.vel.z * w.frame_time};
            // An opponent may be up to 2.5 behind the home line: with home at |z| 78, one at 80.5
            // still counts. Absolute values make the test serve both ends.
            if (static_cast<double>(std::fabs(q.z) - std::fabs(w.home.z)) <= 2.5) {
                const float e = approx_length(q.x - w.current.x, q.z - w.current.z);
                if (e < best) {
                    best = e;
                    chosen = static_cast<int>(o * 5 + s);
                    // The distance is taken from the goalie's current position but the direction
                    // from the home point, so rel has to be kept separately from e.
                    rel = {q.x - w.home.x, q.y - w.home.y, q.z - w.home.z};
                }
            }
        }
        // The teammate search also runs when an opponent was found but lies beyond the threat
        // range. Its radius is the range times mate_factor, so with a range of 10 a teammate at 18
        // replaces an opponent at 13 although he is farther away.
        if (chosen < 0 || best > w.threat_range) {
            float best2 = k.mate_factor * w.threat_range;
            int mate = -1;
            for (uint32_t s = 0; s < 5; ++s) {
                const Skater& p = w.skaters[t][s];
                const Vec3 q{p.pos.x + p.vel.x * w.frame_time, p.pos.y + p.vel.y * w.frame_time, p.pos.z + p.vel.z * w.frame_time};
                // Teammates get no 2.5 allowance behind the line, and their action state is not
                // looked at.
                if (std::fabs(q.z) <= std::fabs(w.home.z)) {
                    const float e = approx_length(q.x - w.current.x, q.z - w.current.z);
                    if (e < best2) {
                        best2 = e;
                        mate = static_cast<int>(t * 5 + s);
                        rel = {q.x - w.home.x, q.y - w.home.y, q.z - w.home.z};
                    }
                }
            }
            // Without a teammate a far opponent stays chosen. rel still belongs to him then,
            // because it is overwritten in the same step that sets mate.
            if (mate >= 0) {
                chosen = mate;
                best = best2;
            }
        }
        if (chosen < 0) {
            // At 200 the "threat nearer than 10" test of the standing goalie cannot pass.
            r.threat_distance = 200.0f;
            r.threat_direction = 0.0f;
        } else {
            r.threat_distance = best;
            float a = -atan2f_(rel.x, rel.z);
            if (t == 1) a = static_cast<float>(k.threat_mirror - static_cast<double>(a));
            r.threat_direction = wrap(a);
        }
        r.threat = chosen;
    }

    const int threat = r.threat;
    const bool threat_is_opponent = threat >= 0 && static_cast<uint32_t>(threat / 5) != t;
    // The target uses the threat's present x, not the predicted one the search worked with.
    const float threat_x = threat >= 0 ? w.skaters[threat / 5][threat % 5].pos.x : 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f;
    bool shuffle = false;
    // State numbers from 16 up behave as state 0; the generator draws 16 and 40 for this.
    uint32_t state = w.state >= 16 ? 0 : w.state;
    // States 5 and 6 aim at the threat, so without one they take the standing branch, including
    // its shuffle rules.
    if ((state == 5 || state == 6) && threat < 0) state = 0;
    const double age = static_cast<double>(w.clock - w.last_puck_event);

    switch (state) {
    case 0: case 10: case 11: case 13: {
        shuffle = true;
        // A pass target outranks the puck and the threat. Its x is still cut to the lateral limit
        // after the switch.
        if (w.pass_target) {
            x = w.pass_target_x - w.home.x;
            yaw = w.pass_dir;
            break;
        }
        // Playing the puck needs flag bit 4 clear and the puck not held. For one second after the
        // last puck event it is also barred at a distance of 2 or more: at age 0.5 a puck 3 away
        // is left alone, one 1.5 away is not.
        if ((w.puck_flags & 4u) == 0 && w.holds == 0 && !(age <= 1.0 && static_cast<double>(dist) >= 2.0)) {
            if (dist <= w.reach && static_cast<double>(w.puck.y) < 2.0 && w.holder < 0) {
                // Reusing the present target x makes the shuffle difference below zero, unless the
                // lateral limit cuts it, so the goalie stays in place while he takes the puck.
                x = w.target.x;
                yaw = a_dir;
                r.took = true;
                break;
            }
            // A puck carried by a teammate is not called for; a loose one or one held by an
            // opponent may be.
            const bool own_holder = w.holder >= 0 && static_cast<uint32_t>(w.holder / 5) == t;
            if (!own_holder) {
                // With no called slot, or a call at least one second old, request 3 is made within
                // 5 units. During a recent call request 4 is made, and its range grows to 9.
                const bool fresh = w.called_slot < 0 || static_cast<double>(w.clock - w.called_time) >= 1.0;
                const int32_t req = fresh ? 3 : 4;
                const float range = fresh ? 5.0f : 9.0f;
                if (dist <= range && static_cast<double>(std::fabs(a_dir)) <= k.stick_angle) {
                    x = w.target.x;
                    yaw = a_dir;
                    // Again x is the present target x, so the shuffle step returns before it can
                    // replace this request with 10 or 11.
                    r.request = req;
                    break;
                }
            }
        }
        // A puck more than 1 behind the home line is followed at its own x, without the 1.5
        // scaling used for one in front.
        if (w.holds == 0 && static_cast<double>(std::fabs(w.puck.z) - std::fabs(w.home.z)) > 1.0) {
            x = w.puck.x - w.home.x;
            yaw = a_dir;
            break;
        }
        if (threat_is_opponent && static_cast<double>(r.threat_distance) < 10.0 &&
            (w.holds != 0 || static_cast<double>(dist) > 20.0)) {
            // Weighs the scaled puck offset three to one against the threat's offset. With the
            // puck 4 and the threat 2 to the side this gives (4 * 1.5 * 3 + 2) / 4 = 5.
            x = static_cast<float>(((static_cast<double>(w.puck.x - w.home.x) * 1.5) * 3.0 +
                                    static_cast<double>(threat_x - w.home.x)) * 0.25);
            yaw = wrap(a_dir);
            break;
        }
        if (w.holds != 0) {
            yaw = 0.0f;
        } else {
            x = static_cast<float>(static_cast<double>(w.puck.x - w.home.x) * 1.5);
            // Depth grows with the puck's distance along z until the cap. With a factor of 1/80,
            // 20 units give 0.75 of the 2.5 depth, or 1.875, and from about 26.7 units the depth
            // is full. Narrowing to float before the cap is part of the result.
            const float f = static_cast<float>(static_cast<double>(w.depth_factor) * (3.0 * std::fabs(static_cast<double>(d.z))));
            z = static_cast<float>(2.5 * std::min(1.0, static_cast<double>(f)));
            yaw = a_dir;
        }
        break;
    }
    case 1: {
        // A saving goalie keeps his target and yaw once the puck is within 7, or while request 9
        // stands.
        if (static_cast<double>(dist) <= 7.0 || w.request == 9) return r;
        // Just the low four bits of the index choose the aim point, so 18 reads entry 2.
        const Vec3 ai = w.aim[w.aim_index & 0xF];
        x = static_cast<float>(static_cast<double>((w.puck.x - w.home.x) + ai.x) * 0.5);
        yaw = a_dir;
        // On this result the goalie goes to half the limit on the side opposite the computed x.
        // With a limit of 6, an x of 1 becomes -3; an x of exactly 0 goes to the positive side.
        if (w.shot_result == 0) x = (x > 0.0f ? -w.lateral_limit : w.lateral_limit) * 0.5f;
        break;
    }
    case 2:
        return r;
    case 3: case 4:
        x = static_cast<float>(static_cast<double>(w.puck.x - w.home.x) * 0.25);
        yaw = a_dir;
        break;
    case 5: case 6:
        // Faces a quarter of the way from the threat toward the puck: a threat at 0.4 and a puck
        // at 0.8 give 0.5.
        yaw = wrap(r.threat_direction + (a_dir - r.threat_direction) * 0.25f);
        x = threat_x - w.home.x;
        break;
    case 7: case 8: {
        // States 7 and 8 share their offsets, but only state 7 has to pass the shuffle test; state
        // 8 moves its target at once.
        shuffle = state == 7;
        // Keeps the side the target is already on. A target x of 0 counts as the positive side.
        const auto by_side = [&] {
            if (static_cast<double>(w.target.x) < 0.0) yaw = k.hold_b8, x = -1.25f;
            else yaw = k.hold_b4, x = 1.25f;
        };
        if (w.pass_target) {
            x = w.pass_target_x - w.home.x;
            yaw = w.pass_dir;
        } else if (threat < 0) {
            by_side();
        } else if (static_cast<double>(r.threat_direction) > k.side_high) {
            // Threat directions from side_low to side_high, both included, fall to by_side; beyond
            // them the hold yaw follows the threat.
            yaw = k.hold_a0, x = 1.25f;
        } else if (static_cast<double>(r.threat_direction) >= k.side_low) {
            by_side();
        } else {
            yaw = k.hold_b0, x = -1.25f;
        }
        break;
    }
    case 9:
        // Written directly and returned, so neither the hysteresis nor the depth limits apply. For
        // team 0 with home at -78 the target z is -76.
        r.yaw_target = 0.0f;
        r.target = {w.home.x + 0.0f, w.home.y + 0.0f, w.home.z + 2.0f * w.end_sign};
        return r;
    case 12: {
        // Faces the fight centre. The offsets stay 0, so the target ends at home x with the
        // minimum depth.
        float a = -atan2f_(w.fight.x - w.current.x, w.fight.z - w.current.z);
        if (t == 1) a = static_cast<float>(k.fight_mirror - static_cast<double>(a));
        yaw = wrap(a);
        break;
    }
    case 14:
        yaw = 0.0f;
        break;
    case 15:
        // The depth of 6 is beyond the limit and ends as 2.5.
        yaw = 0.0f, z = 6.0f;
        break;
    }

    if (static_cast<double>(yaw) > k.yaw_high) yaw = k.yaw_high_value;
    else if (static_cast<double>(yaw) < k.yaw_low) yaw = k.yaw_low_value;
    // The stored yaw changes when the new one differs by more than 0.05, which filters out small
    // jitter. This comes before the shuffle returns, so a goalie whose target stays put can still
    // turn.
    if (static_cast<double>(std::fabs(r.yaw_target - yaw)) > k.hysteresis) r.yaw_target = yaw;
    if (x > w.lateral_limit) x = w.lateral_limit;
    if (x < -w.lateral_limit) x = -w.lateral_limit;
    if (shuffle) {
        // Less than one second after the stored shuffle time the target and request stay as they
        // are.
        if (static_cast<double>(w.clock - w.shuffle_time) < 1.0) return r;
        float u = x - w.target.x;
        if (static_cast<double>(std::fabs(u)) < 2.0) return r;
        // The request names a direction as the goalie sees it, so team 1 flips the sign. Moving
        // from 0 to 3 asks for 11 on team 0 and 10 on team 1.
        if (t == 1) u = -u;
        r.request = u < 0.0f ? 10 : 11;
    }
    // Branches that leave z at 0 get the minimum depth of 0.75 here. The limits work on the
    // unsigned depth, so end_sign has to be applied afterwards.
    if (static_cast<double>(z) < 0.75) z = 0.75f;
    if (static_cast<double>(z) > 2.5) z = 2.5f;
    z = w.end_sign * z;
    r.target = {w.home.x + x, w.home.y + y, w.home.z + z};
    return r;
}

class PositioningModelTest : public SimulationTest {
protected:
    // Replaces the guest's length, arc tangent and wrap functions with the model's helpers, then
    // plants the constants where the routine reads them.
    PositioningModelTest() {
        fakes_.fake(simulation::graphics::approximate_length,
                    [](uint8_t*, zirera_context* c) { set_float_result(c, approx_length(f12(c), f14(c))); });
        fakes_.fake(::brelk::game::graphics::arc_tangent2,
                    [](uint8_t*, zirera_context* c) { set_float_result(c, atan2f_(f12(c), f14(c))); });
        fakes_.fake(::brelk::game::graphics::wrap_angle, [](uint8_t*, zirera_context* c) { set_float_result(c, wrap(f12(c))); });
        // Recorded but without effect here; the test looks at whether the call was made.
        fakes_.fake(give_puck);  // the goalie taking the puck gives it to the goalie
        // The test builds its own default Constants for the model, so the planted values must
        // remain these defaults.
        const Constants k;
        plant_game_value(0x800ADF40, k.mate_factor);
        plant_game_value(0x800ADF48, k.threat_mirror);
        plant_game_value(0x800ADF50, k.mirror);
        plant_game_value(0x800ADF98, k.side_high);
        plant_game_value(0x800ADFA0, k.hold_a0);
        plant_game_value(0x800ADFA8, k.side_low);
        plant_game_value(0x800ADFB0, k.hold_b0);
        plant_game_value(0x800ADFB4, k.hold_b4);
        plant_game_value(0x800ADFB8, k.hold_b8);
        plant_game_value(0x800ADFC0, k.fight_mirror);
        plant_game_value(0x800ADFC8, k.stick_angle);
        plant_game_value(0x800ADFD0, k.yaw_high);
        plant_game_value(0x800ADFD8, k.yaw_high_value);
        plant_game_value(0x800ADFE0, k.yaw_low);
        plant_game_value(0x800ADFE8, k.yaw_low_value);
        plant_game_value(0x800ADFF0, k.hysteresis);
    }

    // Ranges are chosen to fall on both sides of the model's thresholds. The draws come from one
    // generator in sequence, so adding or moving one changes the later fixtures too.
    World random_world(std::mt19937& rng) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        const auto near = [&](float c, float spread) { return c + spread * u(rng); };
        World w{};
        w.team = static_cast<uint32_t>(pick(2));
        const float sign = w.team == 0 ? 1.0f : -1.0f;
        const uint32_t states[] = {0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15, 16, 40};
        w.state = states[pick(static_cast<int>(std::size(states)))];
        w.request = pick(4) == 0 ? 9 : pick(3);
        w.holds = pick(3) == 0 ? 1 : 0;
        w.shot_result = pick(2) == 0 ? 0 : 1;
        w.called_slot = pick(2) == 0 ? -1 : pick(5);
        w.end_sign = sign;
        w.threat_range = near(12.0f, 8.0f);
        w.yaw_target = near(0.0f, 1.5f);
        // Team 0 defends the negative z end and team 1 the positive one; sign points from the home
        // point into the rink.
        w.home = {near(0.0f, 3.0f), 0.0f, -78.0f * sign};
        w.current = {w.home.x + near(0.0f, 2.0f), 0.0f, w.home.z + sign * near(1.5f, 1.0f)};
        w.target = {w.home.x + near(0.0f, 4.0f), 0.0f, w.home.z + sign * near(1.5f, 1.0f)};
        w.pass_target = pick(6) == 0;
        w.pass_target_x = near(0.0f, 20.0f);
        w.pass_dir = near(0.0f, 2.0f);
        w.reach = 3.0f;
        w.lateral_limit = near(6.0f, 1.0f);
        w.depth_factor = 1.0f / 80.0f;
        for (auto& a : w.aim) a = {near(0.0f, 4.0f), near(2.0f, 1.0f), 0.0f};
        // The puck: often near the goalie, sometimes behind the net or far away, high or low.
        const int where = pick(4);
        if (where == 0) w.puck = {w.current.x + near(0.0f, 4.0f), 0.0f, w.current.z + sign * near(2.0f, 3.0f)};
        else if (where == 1) w.puck = {near(0.0f, 15.0f), 0.0f, w.home.z - sign * near(3.0f, 2.5f)};
        else w.puck = {near(0.0f, 30.0f), 0.0f, near(0.0f, 70.0f)};
        // One puck in four is 1 to 5 high, on both sides of the height limit of 2 for taking it.
        w.puck.y = pick(4) == 0 ? near(3.0f, 2.0f) : 0.0f;
        w.puck_flags = pick(4) == 0 ? 4u : 0u;
        w.holder = pick(2) == 0 ? -1 : pick(10);
        for (uint32_t tt = 0; tt < 2; ++tt) {
            for (uint32_t s = 0; s < 5; ++s) {
                Skater& p = w.skaters[tt][s];
                const bool close = pick(3) == 0;
                p.pos = close ? Vec3{w.home.x + near(0.0f, 12.0f), 0.0f, w.home.z + sign * near(8.0f, 10.0f)}
                              : Vec3{near(0.0f, 30.0f), 0.0f, near(0.0f, 80.0f)};
                p.vel = {near(0.0f, 10.0f), 0.0f, near(0.0f, 10.0f)};
                const int16_t actions[] = {0, 3, 35, 47, 48, 50, 123, 126, 127, 20};
                p.action = actions[pick(static_cast<int>(std::size(actions)))];
            }
        }
        w.frame_time = near(0.03f, 0.02f);
        w.clock = near(5.0f, 4.5f);
        // The last event is 0 to 2 seconds old, around the one-second bar on playing the puck.
        w.last_puck_event = w.clock - near(1.0f, 1.0f);
        w.shuffle_time = pick(2) == 0 ? 0.0f : w.clock - near(1.0f, 0.5f);
        w.called_time = w.clock - near(1.0f, 0.5f);
        // Runs past 15 so that the masking of the index is exercised.
        w.aim_index = pick(64);
        w.fight = {near(0.0f, 20.0f), 0.0f, near(0.0f, 60.0f)};
        return w;
    }

    // Writes the fixture into guest memory and returns the goal area's address.
    uint32_t plant(const World& w) {
        const uint32_t g = goal_areas.at(w.team);
        // Has to come first: pass_target is written below only when there is one, and an address
        // from the previous fixture would otherwise remain.
        fill_bytes(rdram(), g, 0, 0xB0);
        for (uint32_t tt = 0; tt < 2; ++tt) {
            for (uint32_t s = 0; s < 5; ++s) {
                const uint32_t p = plant_player(tt, s, control_computer);
                plant_vec3(p + player::body_position, w.skaters[tt][s].pos);
                plant_vec3(p + player::velocity, w.skaters[tt][s].vel);
                set(rdram(), p, player::action_state, w.skaters[tt][s].action);
            }
        }
        // The goalie sits in slot 5, outside the five skaters that the threat search goes through.
        const uint32_t goalie = plant_player(w.team, 5, control_goalie);
        set(rdram(), goalie, player::reach_radius, w.reach);
        set(rdram(), g, goal_area::goalie, goalie);
        set(rdram(), g, goal_area::team, static_cast<int32_t>(w.team));
        set(rdram(), g, goal_area::state, static_cast<int32_t>(w.state));
        set(rdram(), g, goal_area::request, w.request);
        set(rdram(), g, goal_area::holds_puck, w.holds);
        set(rdram(), g, goal_area::shot_result, w.shot_result);
        set(rdram(), g, goal_area::called_slot, w.called_slot);
        set(rdram(), g, goal_area::called_time, w.called_time);
        set(rdram(), g, goal_area::end_sign, w.end_sign);
        set(rdram(), g, goal_area::threat_range, w.threat_range);
        set(rdram(), g, goal_area::target_yaw, w.yaw_target);
        set(rdram(), g, goal_area::last_puck_event, w.last_puck_event);
        write_f32(rdram(), g + 0x58, w.shuffle_time);
        set(rdram(), g, goal_area::pass_direction, w.pass_dir);
        plant_vec3(g + goal_area::home, w.home);
        plant_vec3(g + goal_area::target, w.target);
        plant_vec3(g + goal_area::current, w.current);
        if (w.pass_target) {
            // Runs after the skaters are planted, because it replaces the x that slot 2 was just
            // given.
            const uint32_t mate = player(w.team, 2);
            set(rdram(), mate, player::x, w.pass_target_x);
            set(rdram(), g, goal_area::pass_target, mate);
        }
        const uint32_t s = goalie_states.at(w.team);
        set(rdram(), s, goalie_state::lateral_limit, w.lateral_limit);
        set(rdram(), s, goalie_state::depth_factor, w.depth_factor);
        for (uint32_t i = 0; i < 16; ++i) plant_vec3(s + goalie_state::aim_points + 12 * i, w.aim[i]);
        plant_vec3(puck_position, w.puck);
        set(rdram(), puck, puck_record::flags, w.puck_flags);
        set(rdram(), puck, puck_record::holder, w.holder < 0 ? 0u : player(static_cast<uint32_t>(w.holder / 5), static_cast<uint32_t>(w.holder % 5)));
        set(rdram(), puck, puck_record::holder_team, static_cast<int16_t>(w.holder < 0 ? -1 : w.holder / 5));
        set(rdram(), kernel::frame_time, w.frame_time);
        set_clock(w.clock);
        set(rdram(), goalie_aim_index, w.aim_index);
        plant_vec3(players::fight_centre, w.fight);
        return g;
    }
};

TEST_F(PositioningModelTest, AgreesWithTheModelOnRandomFixtures) {
    // The fixed seed repeats the same fixtures on each run, so a reported fixture number can be
    // found again.
    std::mt19937 rng(20261216);
    const Constants k;
    int disagreements = 0;
    // Stops after five disagreements to keep the output readable.
    for (int n = 0; n < 4000 && disagreements < 5; ++n) {
        World w = random_world(rng);
        // A pass target's model copy must see the position the mate was planted at.
        if (w.pass_target) w.skaters[w.team][2].pos.x = w.pass_target_x;
        const Result want = model(w, k);
        const uint32_t g = plant(w);
        // Calls recorded for earlier fixtures would otherwise count as the goalie taking the puck
        // in this one.
        fakes_.clear_calls();
        Regs{ctx()}.s2() = g;
        func_8003CADC(rdram(), ctx());

        const uint32_t threat = get(rdram(), g, goal_area::threat);
        // Turns the stored address back into the model's team * 5 + slot number: whole team
        // records give the team, and the remainder divided by the player record size gives the
        // slot.
        const int got_threat = threat == 0 ? -1 : static_cast<int>(((threat - team_table.at(0)) / team_record_size) * 5 +
                                                                   ((threat - team_table.at(0)) % team_record_size) / player_record_size);
        const Vec3 got_target = vec3(g + goal_area::target);
        const bool took = !fakes_.calls_to(give_puck).empty();
        // Exact comparison is intended. It holds because the model repeats the routine's order of
        // operations and its switches between float and double.
        const bool same = get(rdram(), g, goal_area::puck_distance) == want.distance &&
                          get(rdram(), g, goal_area::threat_distance) == want.threat_distance &&
                          get(rdram(), g, goal_area::threat_direction) == want.threat_direction && got_threat == want.threat &&
                          get(rdram(), g, goal_area::target_yaw) == want.yaw_target && got_target.x == want.target.x &&
                          got_target.y == want.target.y && got_target.z == want.target.z &&
                          get(rdram(), g, goal_area::request) == want.request && took == want.took;
        if (!same) {
            ++disagreements;
            // Pairs are printed as the routine's value, then the model's.
            ADD_FAILURE() << "fixture " << n << ": team " << w.team << " state " << w.state << " holds " << w.holds
                          << "\n  distance " << get(rdram(), g, goal_area::puck_distance) << " / " << want.distance
                          << "\n  threat " << got_threat << " / " << want.threat << " at "
                          << get(rdram(), g, goal_area::threat_distance) << " / " << want.threat_distance << " dir "
                          << get(rdram(), g, goal_area::threat_direction) << " / " << want.threat_direction
                          << "\n  yaw target " << get(rdram(), g, goal_area::target_yaw) << " / " << want.yaw_target
                          << "\n  target " << got_target.x << ", " << got_target.y << ", " << got_target.z << " / "
                          << want.target.x << ", " << want.target.y << ", " << want.target.z << "\n  request "
                          << get(rdram(), g, goal_area::request) << " / " << want.request << " took " << took << " / "
                          << want.took;
        }
    }
}

} // namespace
} // namespace brelk::test::goalie_positioning_model_test
