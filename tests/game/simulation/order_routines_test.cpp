// Tactic order routines: covering points, the goal-side point, zone coverage, covering and
// guarding in the zone, the marked man and the holder.
#include <cstdint>
#include <random>

#include "computer_skater_fixture.hpp"

extern "C" {
// Exercises the routines that turn a tactic order into a skater's behaviour, mark, target point
// and target velocity. Two geometry routines are tested on their own, and the order routines are
// then run on planted threats, coverage, scores and role lists. Coverage is shared state: an order
// routine may add to it, so tests plant it before a run and read it afterwards. Predictions are in
// each team's own frame while the resulting points are in world coordinates, which is why many
// cases appear once per team with signs flipped.
zirera_func_t func_80028B08, func_800290D8, func_80029520, func_800299E4, func_80029CC0, func_80029DEC, func_8002A070, func_8002A0E0;
}

namespace brelk::test::order_routines_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t zone_hold_time = 0x800ACB38;
constexpr uint32_t cover_hold_time = 0x800ACB3C;
constexpr uint32_t guard_hold_time = 0x800ACB48;
constexpr uint32_t guard_stand_off_threat = 0x800ACB40;
// The same routine as func_800290D8, named by address so that a test can replace it with a
// recording fake.
constexpr uint32_t covering_point = 0x800290D8;

// Plants a rink, hold times and a puck up-ice, and stands in for two helpers. With a length of 200
// the expected points put a team's own goal at z = -90 in its own frame.
class OrderRoutineTest : public ComputerSkaterTest {
protected:
    OrderRoutineTest() {
        set(rdram(), rink_geometry, rink::length, 200.0f);
        plant_game_value(zone_hold_time, 1.5f);
        plant_game_value(cover_hold_time, 2.5f);
        plant_game_value(guard_hold_time, 3.5f);
        // A double, unlike the hold times, so the literal has no f suffix.
        plant_game_value(guard_stand_off_threat, 0.25);
        // Every position counts as inside the zone box, so no opponent is dropped for where it
        // stands.
        fakes_.fake_returning(simulation::mode_screens::in_zone_box, 1);
        fakes_.fake(simulation::mode_screens::role_index, [](uint8_t* r, zirera_context* c) {
            const uint32_t p = arg_u32(c, 0);
            const uint32_t tr = team_table.at(get(r, p, player::team) != 0 ? 1u : 0u);
            uint32_t k = 0;
            while (k < 5 && read_u32(r, tr + team::role_list + team::role_entry_size * k) != p) ++k;
            // A player missing from all five entries yields -1, which the routines under test must
            // not use as a row of the match-up tables.
            set_result(c, k < 5 ? k : static_cast<uint32_t>(-1));
        });
        plant_vec3(predicted_puck, {0.0f, 0.0f, 50.0f});
    }
    void role(uint32_t team, uint32_t k, uint32_t p) {
        write_u32(rdram(), team_table.at(team) + team::role_list + team::role_entry_size * k, p);
    }
    // Takes team-frame coordinates. The same numbers for team 0 and team 1 therefore describe
    // opposite ends of the rink in world terms.
    void predicted(uint32_t p, float x, float z) {
        plant_vec3(skater_predictions.at(static_cast<uint32_t>(get(rdram(), p, player::team))) +
                       prediction_size * static_cast<uint32_t>(get(rdram(), p, player::slot)),
                   {x, 0.0f, z});
    }
    // For the order routines that take just the skater in a0 and leave their result in its record
    // and in the coverage table.
    void run(zirera_func_t* routine, uint32_t p) {
        set_arg(ctx(), 0, p);
        routine(rdram(), ctx());
    }
    // Calls the covering-point routine with own role r, opponent b in role k and weight a. It
    // returns the point; the velocity is left at scratch + 0x110, where callers read it
    // themselves.
    Vec3 cover(uint32_t p, int32_t r, uint32_t b, int32_t k, float a) {
        const uint32_t v = scratch + 0x100, w = scratch + 0x110;
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, static_cast<uint32_t>(r));
        set_arg(ctx(), 2, b);
        set_arg(ctx(), 3, static_cast<uint32_t>(k));
        // Only four arguments fit in registers. The remaining three go on the stack from offset
        // 0x10, above the space the calling convention reserves for the first four.
        const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        write_u32(rdram(), sp + 0x10, float_to_bits(a));
        write_u32(rdram(), sp + 0x14, v);
        write_u32(rdram(), sp + 0x18, w);
        func_800290D8(rdram(), ctx());
        return vec3(v);
    }
};

// Horizontal coordinates come from normalised directions and may be rounded, so they get a few
// units of float tolerance. The height has to match exactly.
void expect_point(Vec3 v, Vec3 expected) {
    EXPECT_FLOAT_EQ(v.x, expected.x);
    EXPECT_EQ(v.y, expected.y);
    EXPECT_FLOAT_EQ(v.z, expected.z);
}

// The point lies 4 units from the opponent at a = 1 and 6 at a = 0, toward the puck, or toward the
// goal when the puck is close. In the led case, 2 seconds at -5 move the opponent to z = -10, and
// 4 more units toward the puck give -14. With puck, goal and opponent on one spot there is no
// direction, and the point stays there instead of dividing by zero.
TEST_F(OrderRoutineTest, TheCoveringPointLiesTowardThePuckOrTheGoal) {
    struct Case {
        const char* what;
        uint32_t team;
        float pox, poz;       // opponent's prediction (team frame)
        float ppx, ppz;       // predicted puck (team frame)
        float time;           // interception time
        int16_t order;
        float bz, bvz;        // opponent's world z and velocity z
        float a;
        Vec3 expected;        // world
    } cases[] = {
        {"toward the puck, covered", 0, 0.0f, 0.0f, 20.0f, 0.0f, 0.5f, 1, 0.0f, 0.0f, 1.0f, {4.0f, 0.0f, 0.0f}},
        {"toward the puck, uncovered", 0, 0.0f, 0.0f, 20.0f, 0.0f, 0.5f, 1, 0.0f, 0.0f, 0.0f, {6.0f, 0.0f, 0.0f}},
        {"near the puck: toward the goal", 0, 0.0f, 10.0f, 5.0f, 10.0f, 0.5f, 1, 0.0f, 0.0f, 1.0f, {0.0f, 0.0f, 6.0f}},
        {"on the puck and the goal centre", 0, 0.0f, -90.0f, 0.0f, -90.0f, 0.5f, 1, 0.0f, 0.0f, 1.0f, {0.0f, 0.0f, -90.0f}},
        {"led by the opponent's skating", 0, 0.0f, 0.0f, 0.0f, -20.0f, 2.0f, 1, 0.0f, -5.0f, 1.0f, {0.0f, 0.0f, -14.0f}},
        {"order 2 takes no lead", 0, 0.0f, 0.0f, 20.0f, 0.0f, 2.0f, 2, 0.0f, -5.0f, 1.0f, {4.0f, 0.0f, 0.0f}},
        {"a lead up-ice is not taken", 0, 0.0f, 0.0f, 20.0f, 0.0f, 2.0f, 1, 0.0f, 5.0f, 1.0f, {4.0f, 0.0f, 0.0f}},
        {"team 1 in world coordinates", 1, 0.0f, 0.0f, 20.0f, 0.0f, 0.5f, 1, 0.0f, 0.0f, 1.0f, {-4.0f, 0.0f, 0.0f}},
        {"team 1 led in its own frame", 1, 0.0f, 0.0f, 0.0f, -20.0f, 2.0f, 1, 0.0f, 5.0f, 1.0f, {0.0f, 0.0f, 14.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t p = skater(c.team, 0, control_computer, 0.0f, 0.0f);
        const uint32_t b = skater(1 - c.team, 0, control_computer, 0.0f, c.bz);
        set(rdram(), p, tactics_player::tactic_order, c.order);
        set(rdram(), b, player::velocity_z, c.bvz);
        set(rdram(), b, player::velocity_x, 0.0f);
        predicted(b, c.pox, c.poz);
        plant_vec3(predicted_puck, {c.ppx, 0.0f, c.ppz});
        // Row 1 and column 3 have to match the role indices passed to cover() below, or the
        // routine would read another pairing's time.
        write_f32(rdram(), matchup_cell(intercept_times, 1, 3), c.time);
        expect_point(cover(p, 1, b, 3, c.a), c.expected);
        // The output velocity is the opponent's own in world coordinates, whether or not a lead
        // was applied and for either team.
        expect_point(vec3(scratch + 0x110), {0.0f, 0.0f, c.bvz});
    }
}

// The point is 20 units from the goal centre on the line to the opponent. From (0, -90) to (30,
// -50) the direction is (0.6, 0.8), which gives (12, -74). An opponent on the goal centre leaves
// no direction, so straight up-ice is used. Team 1 gets the same points with x and z negated.
TEST_F(OrderRoutineTest, TheGoalSidePointIsStraightOutWhenTheOpponentIsOnTheGoal) {
    struct Case {
        uint32_t team;
        float x, z;
        Vec3 expected;
    } cases[] = {{0, 30.0f, -50.0f, {12.0f, 0.0f, -74.0f}}, {0, 0.0f, -90.0f, {0.0f, 0.0f, -70.0f}},
                 {1, 0.0f, -90.0f, {0.0f, 0.0f, 70.0f}}, {1, 30.0f, -50.0f, {-12.0f, 0.0f, 74.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "team " << c.team << " opponent at " << c.x << ", " << c.z);
        const uint32_t p = skater(c.team, 0, control_computer, 0.0f, 0.0f);
        const uint32_t b = skater(1 - c.team, 2, control_computer, 0.0f, 0.0f);
        predicted(b, c.x, c.z);
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, b);
        set_arg(ctx(), 2, float_to_bits(20.0f));
        set_arg(ctx(), 3, scratch + 0x200);
        func_80029CC0(rdram(), ctx());
        expect_point(vec3(scratch + 0x200), c.expected);
    }
}

TEST_F(OrderRoutineTest, WithoutAMarkTheSkaterGoesHomeStandingStill) {
    const uint32_t p = skater(0, 1, control_computer, 0.0f, 0.0f);
    set(rdram(), p, player::marked, 0u);
    // A nonzero home point and velocity make both outcomes visible: the point must survive and the
    // velocity must be cleared.
    plant_vec3(p + player::goal_b, {1.0f, 0.0f, -60.0f});
    plant_vec3(p + player::goal_velocity, {2.0f, 2.0f, 2.0f});
    fakes_.fake(covering_point);
    run(func_8002A070, p);
    EXPECT_EQ(get(rdram(), p, player::behaviour), 7);
    expect_point(vec3(p + player::goal_b), {1.0f, 0.0f, -60.0f});
    expect_point(vec3(p + player::goal_velocity), {0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(fakes_.calls_to(covering_point).empty());

    // With a mark: covered with a = 1 at the two role indices.
    const uint32_t m = skater(1, 2, control_computer, 0.0f, 0.0f);
    // Roles differ from slots on purpose (slot 1 in role 3, slot 2 in role 1), so passing a slot
    // where a role index belongs would fail the checks below.
    role(0, 3, p);
    role(1, 1, m);
    set(rdram(), p, player::marked, m);
    run(func_8002A070, p);
    const auto calls = fakes_.calls_to(covering_point);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a1, 3u);
    EXPECT_EQ(calls[0].a2, m);
    EXPECT_EQ(calls[0].a3, 1u);
    EXPECT_EQ(bits_to_float(calls[0].arg(4)), 1.0f);
    EXPECT_EQ(calls[0].arg(5), p + player::goal_b);
    EXPECT_EQ(calls[0].arg(6), p + player::goal_velocity);
}

// The role lookup gives -1 for this skater. Covering then finds nothing worth marking and falls
// back to holding, while guarding still picks an opponent. Neither may write to the coverage
// table.
TEST_F(OrderRoutineTest, ASkaterOutsideItsRoleListScoresNothingAndAddsNoCoverage) {
    const uint32_t p = skater(0, 1, control_computer, 0.0f, 0.0f);  // in no role
    for (uint32_t k = 0; k < 5; ++k) {
        role(1, k, skater(1, k, control_computer, 0.0f, 0.0f));
        write_f32(rdram(), role_threat.at(k), 1.0f);
        write_f32(rdram(), role_coverage.at(k), 0.0f);
        // Every real cell scores 1, so reading any valid row by mistake would make an opponent
        // look worth covering and change the behaviour.
        for (uint32_t j = 0; j < 5; ++j) write_f32(rdram(), matchup_cell(matchup_scores, j, k), 1.0f);
    }
    run(func_800299E4, p);
    EXPECT_EQ(get(rdram(), p, player::behaviour), 9);
    EXPECT_EQ(get(rdram(), p, player::goal_b_time), 2.5f);
    EXPECT_EQ(get(rdram(), p, player::goal_b_radius), 6.0f);
    run(func_80029DEC, p);  // the guard needs no score, but adds no coverage either
    EXPECT_EQ(get(rdram(), p, player::behaviour), 7);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(f32(role_coverage.at(k)), 0.0f);
}

// Even a coverage of 0.01 takes an opponent out of the guard's choice. With nobody left it holds
// for the guard's own time of 3.5 and drops the mark planted beforehand.
TEST_F(OrderRoutineTest, TheGuardHoldsWhenEveryOpponentInTheZoneIsPartlyCovered) {
    const uint32_t p = skater(0, 0, control_computer, 0.0f, 0.0f);
    role(0, 1, p);
    for (uint32_t k = 0; k < 5; ++k) {
        role(1, k, skater(1, k, control_computer, 0.0f, 0.0f));
        write_f32(rdram(), role_threat.at(k), 1.0f);
        write_f32(rdram(), role_coverage.at(k), 0.01f);
    }
    set(rdram(), p, player::marked, player_at(1, 0));
    run(func_80029DEC, p);
    EXPECT_EQ(get(rdram(), p, player::behaviour), 9);
    EXPECT_EQ(get(rdram(), p, player::marked), 0u);
    EXPECT_EQ(get(rdram(), p, player::goal_b_time), 3.5f);
}

// The target would follow the uncovered opponent at z = 0, which is up-ice of home at z = -50 in
// team terms, so it is pulled back to the home point. Running both teams shows that the limit is
// applied in the right direction when world z is reversed.
TEST_F(OrderRoutineTest, ZoneCoverageWeighsTheUncoveredAndStaysBehindTheHomePoint) {
    for (uint32_t team = 0; team < 2; ++team) {
        SCOPED_TRACE(testing::Message() << "team " << team);
        const uint32_t o = 1 - team;
        const uint32_t p = skater(team, 0, control_computer, 0.0f, 0.0f);
        role(team, 0, p);
        const float home_z = team == 0 ? -50.0f : 50.0f;
        set(rdram(), p, player::goal_a_z, home_z);
        // Also removes the skater that the first pass put in role 0 of this list, which would
        // otherwise count as an opponent in the second pass.
        for (uint32_t k = 0; k < 5; ++k) role(o, k, 0);
        // Opponent role 1 half covered (ignored), role 2 uncovered up-ice of the home point.
        const uint32_t b1 = skater(o, 1, control_computer, 0.0f, 0.0f);
        const uint32_t b2 = skater(o, 2, control_computer, 0.0f, 0.0f);
        role(o, 1, b1);
        role(o, 2, b2);
        predicted(b1, 0.0f, 0.0f);
        predicted(b2, 0.0f, 0.0f);
        write_f32(rdram(), role_coverage.at(1), 0.5f);
        write_f32(rdram(), role_coverage.at(2), 0.0f);
        write_f32(rdram(), role_threat.at(1), 1.0f);
        write_f32(rdram(), role_threat.at(2), 1.0f);
        // Opponent role 2 is the only candidate, so it takes the whole weight, and its coverage
        // rises by the score: 0 + 0.5 = 0.5. Role 1 must keep the value it started with.
        write_f32(rdram(), matchup_cell(matchup_scores, 0, 2), 0.5f);
        write_f32(rdram(), matchup_cell(intercept_times, 0, 2), 0.0f);
        run(func_80029520, p);
        EXPECT_EQ(get(rdram(), p, player::behaviour), 7);
        EXPECT_EQ(get(rdram(), p, player::marked), b2);
        EXPECT_EQ(get(rdram(), p, player::goal_b_z), home_z);  // capped at the home point
        EXPECT_FLOAT_EQ(f32(role_coverage.at(2)), 0.5f);     // its whole weight: 0.5 of score
        EXPECT_EQ(f32(role_coverage.at(1)), 0.5f);
        expect_point(vec3(p + player::goal_velocity), {0.0f, 0.0f, 0.0f});
    }
}

// The mark is copied from the puck's holder whatever it is. The second pass runs with no holder on
// the same skater, so a mark left over from the first would be caught.
TEST_F(OrderRoutineTest, TheHolderOrderChasesThePuckCarrier) {
    const uint32_t p = skater(0, 0, control_computer, 0.0f, 0.0f);
    const uint32_t h = skater(1, 4, control_computer, 0.0f, 0.0f);
    for (uint32_t holder : {h, 0u}) {
        set(rdram(), puck, puck_record::holder, holder);
        run(func_8002A0E0, p);
        EXPECT_EQ(get(rdram(), p, player::marked), holder);
        EXPECT_EQ(get(rdram(), p, player::behaviour), 3);
    }
}

// Swapping the teams (world x and z negated, records and team bytes swapped) keeps every
// team-frame value and negates the world covering point.
TEST_F(OrderRoutineTest, SwappedTeamsMirrorTheInterceptionAndTheCoveringPoint) {
    // The same six interception constants that the match-up tests plant, needed here because
    // func_80028B08 runs for real.
    plant_game_value(0x800ACB14, 10.0f);
    plant_game_value(0x800ACB18, 0.5f);
    plant_game_value(0x800ACB20, 0.01);
    plant_game_value(0x800ACB28, 8.0f);
    plant_game_value(0x800ACB2C, 2.0f);
    plant_game_value(0x800ACB30, 4.0f);
    fakes_.fake(::brelk::game::graphics::solve_quadratic, [](uint8_t* r, zirera_context* c) {
        const double a = f12(c), b = f14(c), k = bits_to_float(arg_u32(c, 2));
        const double disc = b * b - 4.0 * a * k;
        if (disc < 0.0) {
            set_result(c, 0);
            return;
        }
        write_f32(r, arg_u32(c, 3), static_cast<float>((-b - std::sqrt(disc)) / (2.0 * a)));
        write_f32(r, stack_arg(r, c, 4), static_cast<float>((-b + std::sqrt(disc)) / (2.0 * a)));
        set_result(c, 2);
    });
    // The fixed seed repeats the same 40 fixtures on every run with a given standard library. The
    // draws are made in declaration order, so adding or moving one changes all the fixtures after
    // it.
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> pos(-35.0f, 35.0f), vel(-6.0f, 6.0f), ahead(0.3f, 3.0f);
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(testing::Message() << "fixture " << n);
        const float ax = pos(gen), az = pos(gen), bx = pos(gen), bz = pos(gen);
        const float avx = vel(gen), avz = vel(gen), bvx = vel(gen), bvz = vel(gen);
        const Vec3 po{pos(gen), 0.0f, pos(gen)}, pp{pos(gen), 0.0f, pos(gen)};
        const float t = ahead(gen);
        float times[2];
        Vec3 points[2];
        for (uint32_t own = 0; own < 2; ++own) {
            // World positions and velocities are negated for team 1. The predictions po and pp are
            // not, since they are already in team frames.
            const float s = own == 0 ? 1.0f : -1.0f;
            const uint32_t a = skater(own, 1, control_computer, s * ax, s * az);
            const uint32_t b = skater(1 - own, 3, control_computer, s * bx, s * bz);
            set(rdram(), a, player::velocity_x, s * avx);
            set(rdram(), a, player::velocity_z, s * avz);
            set(rdram(), b, player::velocity_x, s * bvx);
            set(rdram(), b, player::velocity_z, s * bvz);
            set(rdram(), a, tactics_player::tactic_order, int16_t{1});
            predicted(b, po.x, po.z);
            plant_vec3(predicted_puck, pp);
            set_arg(ctx(), 0, a);
            set_arg(ctx(), 1, b);
            func_80028B08(rdram(), ctx());
            times[own] = float_result(ctx());
            // Planted after the interception call and independent of its result, so the covering
            // point is tested with a time between 0.3 and 3 even when the chase has no solution.
            write_f32(rdram(), matchup_cell(intercept_times, 2, 4), t);
            points[own] = cover(a, 2, b, 4, 0.3f);
        }
        // Exact equality is intended. Negating floats loses nothing, so both teams should go
        // through the same arithmetic, and any difference means a step depends on the world
        // direction.
        EXPECT_EQ(times[0], times[1]);
        EXPECT_EQ(points[1].x, -points[0].x);
        EXPECT_EQ(points[1].z, -points[0].z);
    }
}

} // namespace
} // namespace brelk::test::order_routines_test
