// Goalie positioning: the threat search (down opponents, the line behind the home point, the
// teammate fall-back), the standing goalie's shuffles, the save offsets, the holding yaws and
// the depth limits.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "simulation_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// Runs the threat search alone. The positioning routine below leaves the same threat fields filled
// in, as the holding test checks.
zirera_func_t func_8003C678;
zirera_func_t func_8003CADC;
}

namespace brelk::test::goalie_positioning_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

class GoaliePositioningTest : public SimulationTest {
protected:
    // Sets up both ends as mirror images with a goalie on his home point, so a test can pick a
    // team with use() and change just what it is about.
    GoaliePositioningTest() {
        fake_angle_maths();
        fake_matrix_maths();
        plant_game_value(0x800ADF40, 2.0f);
        plant_game_value(0x800ADF48, 3.14159265);
        plant_game_value(0x800ADF50, 3.14159265);
        plant_game_value(0x800ADF98, 0.5);
        plant_game_value(0x800ADFA0, 0.7f);
        plant_game_value(0x800ADFA8, -0.5);
        plant_game_value(0x800ADFB0, -0.7f);
        plant_game_value(0x800ADFB4, 0.3f);
        plant_game_value(0x800ADFB8, -0.3f);
        plant_game_value(0x800ADFC8, 1.0);
        plant_game_value(0x800ADFD0, 1.4);
        // Limit and replacement are equal here, so these fixtures cannot tell the two apart; the
        // model test plants different ones.
        plant_game_value(0x800ADFD8, 1.4f);
        plant_game_value(0x800ADFE0, -1.4);
        plant_game_value(0x800ADFE8, -1.4f);
        plant_game_value(0x800ADFF0, 0.05);
        set(rdram(), kernel::frame_time, 0.5f);
        // Stores the receiver as the puck's holder, so a test can check who was given the puck. A
        // test that goes on afterwards has to clear the holder itself.
        fakes_.fake(give_puck, [](uint8_t* r, zirera_context* c) { set(r, puck, puck_record::holder, arg_u32(c, 0)); });
        for (uint32_t t = 0; t < 2; ++t) {
            const float sign = t == 0 ? 1.0f : -1.0f;
            const uint32_t g = goal_areas.at(t);
            set(rdram(), g, goal_area::team, static_cast<int32_t>(t));
            set(rdram(), g, goal_area::goalie, plant_player(t, 5, control_goalie));
            set(rdram(), player(t, 5), player::reach_radius, 3.0f);
            set(rdram(), g, goal_area::end_sign, sign);
            set(rdram(), g, goal_area::threat_range, 10.0f);
            // With sign +1 for team 0, home is at z -78 and the starting target 2 units in front
            // of it at -76.
            plant_vec3(g + goal_area::home, {0.0f, 0.0f, -78.0f * sign});
            plant_vec3(g + goal_area::current, {0.0f, 0.0f, -78.0f * sign});
            plant_vec3(g + goal_area::target, {0.0f, 0.0f, -76.0f * sign});
            set(rdram(), goalie_states.at(t), goalie_state::lateral_limit, 6.0f);
            set(rdram(), goalie_states.at(t), goalie_state::depth_factor, 1.0f / 80.0f);
            set(rdram(), g, goal_area::last_puck_event, -10.0f);
            set(rdram(), g, goal_area::called_slot, -1);
        }
        use(0);
        plant_vec3(puck_position, {0.0f, 0.0f, 0.0f});
    }
    void use(uint32_t t) { g_ = goal_areas.at(t); }
    // The routines expect the goal area's address in s2, so it is set again before each call.
    void run(zirera_func_t* f) {
        Regs{ctx()}.s2() = g_;
        f(rdram(), ctx());
    }
    uint32_t skater(uint32_t team, uint32_t slot, Vec3 at, uint8_t control = control_computer) {
        const uint32_t p = plant_player(team, slot, control);
        plant_vec3(p + player::body_position, at);
        return p;
    }
    Vec3 target() const { return vec3(g_ + goal_area::target); }
    uint32_t g_ = 0;
};

TEST_F(GoaliePositioningTest, ThreatSearch) {
    // Opponent 1 is nearest but down, opponent 2 behind the home line by more than 2.5.
    const uint32_t down = skater(1, 1, {0.0f, 0.0f, -75.0f});
    set(rdram(), down, player::action_state, int16_t{40});
    // At |z| 81 he is 3 behind the home line of 78, past the allowance of 2.5.
    skater(1, 2, {1.0f, 0.0f, -81.0f});
    const uint32_t near = skater(1, 3, {4.0f, 0.0f, -74.0f});
    set(rdram(), near, player::velocity_x, 2.0f);  // predicted at x 5
    // Half a second at speed 2 moves the opponent from x 4 to 5. Relative to home he is then at
    // (5, 4), which gives the distance and direction expected below.
    run(func_8003C678);
    EXPECT_EQ(get(rdram(), g_, goal_area::threat), near);
    EXPECT_FLOAT_EQ(get(rdram(), g_, goal_area::threat_distance), std::sqrt(25.0f + 16.0f));
    EXPECT_FLOAT_EQ(get(rdram(), g_, goal_area::threat_direction), -std::atan2(5.0f, 4.0f));

    // Farther than the range: a nearer teammate in front of the line replaces it.
    plant_vec3(near + player::body_position, {11.0f, 0.0f, -70.0f});
    set(rdram(), near, player::velocity_x, 0.0f);
    // The opponent is now about 13.6 away, beyond the range of 10. The teammate at about 8.5 is
    // within twice the range and takes his place.
    const uint32_t mate = skater(0, 1, {3.0f, 0.0f, -70.0f});
    run(func_8003C678);
    EXPECT_EQ(get(rdram(), g_, goal_area::threat), mate);
    // Without the teammate the far opponent stays.
    set(rdram(), mate, player::z, -79.0f);
    // At |z| 79 the teammate is behind the line, where teammates get no allowance.
    run(func_8003C678);
    EXPECT_EQ(get(rdram(), g_, goal_area::threat), near);
    // No one within 30: none.
    set(rdram(), near, player::z, 0.0f);
    run(func_8003C678);
    EXPECT_EQ(get(rdram(), g_, goal_area::threat), 0u);
    EXPECT_EQ(get(rdram(), g_, goal_area::threat_distance), 200.0f);
    EXPECT_EQ(get(rdram(), g_, goal_area::threat_direction), 0.0f);
}

// The wanted x is 1.5 times the puck's. The puck is at least 38 away, too far to be taken or
// called for, so the shuffle rule alone decides.
TEST_F(GoaliePositioningTest, StandingGoalieShufflesOnlyForTwoUnitsOrMore) {
    struct Case {
        uint32_t team;
        float puck_x, target_x;
        int32_t request;  // 0: the target stays
    } cases[] = {
        {0, 1.0f, 0.0f, 0},   // wanted 1.5
        {0, 2.0f, 0.0f, 11},  // wanted 3.0
        {0, -2.0f, 0.0f, 10},
        {1, 2.0f, 0.0f, 10},  // team 1 mirrors the direction
        {0, 10.0f, 6.0f, 0},  // clamped to the limit 6, already there
    };
    for (const Case& c : cases) {
        use(c.team);
        const float sign = c.team == 0 ? 1.0f : -1.0f;
        // Target, request and state are reset for each case, since a shuffle in the previous one
        // changes them.
        plant_vec3(g_ + goal_area::target, {c.target_x, 0.0f, -76.0f * sign});
        set(rdram(), g_, goal_area::request, 0);
        set(rdram(), g_, goal_area::state, 0);
        plant_vec3(puck_position, {c.puck_x, 0.0f, -40.0f * sign});
        run(func_8003CADC);
        SCOPED_TRACE(testing::Message() << "team " << c.team << " puck x " << c.puck_x);
        EXPECT_EQ(get(rdram(), g_, goal_area::request), c.request);
        // A shuffle sets the target and the request together; without one the target keeps its old
        // x and z.
        EXPECT_EQ(target().x, c.request == 0 ? c.target_x : c.puck_x * 1.5f);
        EXPECT_FLOAT_EQ(get(rdram(), g_, goal_area::puck_distance), std::sqrt(c.puck_x * c.puck_x + 38.0f * 38.0f));
        // The depth is 38 * 3 / 80 = 1.425, capped to 1, so a shuffling goalie stands the full 2.5
        // in front of home.
        const float z = c.request == 0 ? -76.0f : -78.0f + 2.5f * std::min(1.0f, 38.0f * 3.0f / 80.0f);
        EXPECT_FLOAT_EQ(target().z, z * sign);
    }
}

TEST_F(GoaliePositioningTest, SaveOffsetsAndStateTargets) {
    plant_float(goalie_states.at(0) + goalie_state::aim_points + 12 * 2, -2.0f);
    // Only the low four bits count, so 0x12 picks aim point 2, the one planted above.
    plant_word(goalie_aim_index.address, 0x12);
    plant_vec3(puck_position, {4.0f, 0.0f, -40.0f});
    // A z of -77.25 is home plus the minimum depth of 0.75, for the states that leave the depth at
    // zero.
    struct Case {
        int32_t state, result;
        Vec3 after;
    } cases[] = {
        {1, shot_saved, {1.0f, 0.0f, -77.25f}},   // halfway between the puck's x 4 and the aim point -2
        {1, shot_chance, {-3.0f, 0.0f, -77.25f}}, // half the limit, opposite
        {3, shot_saved, {1.0f, 0.0f, -77.25f}},   // a quarter of the puck's x
        {15, shot_saved, {0.0f, 0.0f, -75.5f}},   // depth 6 clamped to 2.5
        {9, shot_saved, {0.0f, 0.0f, -76.0f}},
    };
    for (const Case& c : cases) {
        set(rdram(), g_, goal_area::state, c.state);
        set(rdram(), g_, goal_area::shot_result, c.result);
        // A value far from the expected results, so a target that was not rewritten cannot pass
        // for a computed one.
        plant_vec3(g_ + goal_area::target, {9.0f, 9.0f, 9.0f});
        run(func_8003CADC);
        SCOPED_TRACE(c.state);
        EXPECT_FLOAT_EQ(target().x, c.after.x);
        EXPECT_EQ(target().y, c.after.y);
        EXPECT_FLOAT_EQ(target().z, c.after.z);
    }
    // A settling goalie, and a saving one close to the puck, keep their target.
    for (int32_t state : {2, 1}) {
        // Brings the puck to 6 from the goalie, within the 7 at which a save keeps its target.
        // State 2 ran first with the puck still far away.
        if (state == 1) plant_vec3(puck_position, {0.0f, 0.0f, -72.0f});
        set(rdram(), g_, goal_area::state, state);
        plant_vec3(g_ + goal_area::target, {9.0f, 9.0f, 9.0f});
        run(func_8003CADC);
        EXPECT_EQ(target().x, 9.0f);
    }
}

// State 8 moves without the shuffle test, so both sides can be checked one after the other without
// moving the clock. The yaw steps are larger than the 0.05 hysteresis.
TEST_F(GoaliePositioningTest, HoldingWithoutThreatOrTargetFacesAHoldingYawBySide) {
    set(rdram(), g_, goal_area::state, 8);
    set(rdram(), g_, goal_area::holds_puck, 1);
    plant_vec3(puck_position, {0.0f, 0.0f, 10.0f});  // no one near: no threat
    for (float side : {-1.0f, 1.0f}) {
        plant_vec3(g_ + goal_area::target, {side, 0.0f, -76.0f});
        run(func_8003CADC);
        EXPECT_EQ(get(rdram(), g_, goal_area::threat), 0u);
        EXPECT_EQ(get(rdram(), g_, goal_area::target_yaw), side < 0.0f ? -0.3f : 0.3f);
        EXPECT_EQ(target().x, 1.25f * side);
    }
}

TEST_F(GoaliePositioningTest, ALowLoosePuckInReachIsTakenAndANearOneCalledForTheStick) {
    // About 2.2 away and 0.5 high: inside the reach of 3 and below the height limit of 2.
    plant_vec3(puck_position, {1.0f, 0.5f, -76.0f});
    run(func_8003CADC);
    EXPECT_EQ(get(rdram(), g_, goal_area::holds_puck), 1);
    EXPECT_EQ(get(rdram(), puck, puck_record::holder), player(0, 5));

    set(rdram(), g_, goal_area::holds_puck, 0);
    set(rdram(), g_, goal_area::last_puck_event, clock() - 2.0f);
    set(rdram(), puck, puck_record::holder, 0u);
    plant_vec3(puck_position, {1.0f, 0.5f, -74.0f});  // 4.1 away: beyond the reach, within 5
    run(func_8003CADC);
    EXPECT_EQ(get(rdram(), g_, goal_area::request), 3);
    set(rdram(), g_, goal_area::request, 0);
    set(rdram(), g_, goal_area::called_slot, 2);
    set(rdram(), g_, goal_area::called_time, clock() - 0.5f);
    plant_vec3(puck_position, {1.0f, 0.5f, -71.0f});  // 7.1 away: within the call's 9
    run(func_8003CADC);
    EXPECT_EQ(get(rdram(), g_, goal_area::request), 4);
}

} // namespace
} // namespace brelk::test::goalie_positioning_test
