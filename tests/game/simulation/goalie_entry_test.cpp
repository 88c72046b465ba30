// The goalie entry: the update with the goalie in s3, the step toward the target limited by
// (10 + bonus) x dt from the body position, the turn limited by rate x dt, the snaps, the
// mirrored heading of team 1 and the model placed above the body.
#include <cmath>
#include <cstdint>

#include "register_check.hpp"
#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_8003EC60;
}

namespace brelk::test::goalie_entry_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

constexpr double turn_rate = 3.141592653589793;

class GoalieEntryTest : public SimulationTest {
protected:
    GoalieEntryTest() {
        fake_matrix_maths();
        fake_angle_maths();
        plant_game_value(0x800AE0E8, 0.01);
        plant_game_value(0x800AE0F0, turn_rate);
        plant_game_value(0x800AE0F8, 0.001);
        plant_game_value(0x800AE100, 0.5);
        fakes_.fake(goalie_update, [](uint8_t* r, zirera_context* c) {
            set(r, Regs{c}.s3().u(), player::requested_state, int16_t{42});
            Regs{c}.s3() = 0u;
        });
        // Turns each row about the vertical axis.
        fakes_.fake(gfx::rotate_about_y_right, [](uint8_t* r, zirera_context* c) {
            const float a = f12(c);
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t row = arg_u32(c, 1) + 12 * i;
                const Vec3 v = read_vec3(r, row);
                write_vec3(r, row, {v.x * std::cos(a) - v.z * std::sin(a), v.y, v.x * std::sin(a) + v.z * std::cos(a)});
            }
        });
        use_team(0);
    }
    void use_team(uint32_t team) {
        g_ = plant_player(team, 5, control_goalie);
        area_ = goal_areas.at(team);
        set(rdram(), area_, goal_area::last_entry_time, clock() - 0.125f);
        set(rdram(), area_, goal_area::speed_bonus, 5.0f);  // a step of 1.875 per frame of 0.125 s
    }
    void enter(uint32_t p) {
        set_arg(ctx(), 0, p);
        func_8003EC60(rdram(), ctx());
    }
    void frame(float dt = 0.125f) {
        set(rdram(), area_, goal_area::last_entry_time, clock() - dt);
        enter(g_);
    }

    uint32_t g_, area_;
};

TEST_F(GoalieEntryTest, TheStepIsLimitedAndStartsFromTheBody) {
    struct Case {
        Vec3 body, current, target;
        Vec3 after;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {10, 3, -2}, {1.875f, 0, -1.875f}},
        {{0, 0, 0}, {0, 0, 0}, {1, 0, -0.5f}, {1, 0, -0.5f}},
        {{0, 0, 0}, {0, 0, 0}, {0.005f, 0, 0}, {0.005f, 0, 0}},   // snapped
        {{5, 0, 0}, {0, 0, 0}, {10, 0, 0}, {1.875f, 0, 0}},       // from the body: the full step
        {{5, 0, 0}, {2, 0, 0}, {6, 0, 0}, {3, 0, 0}},             // 1.0 short of the target
        {{0, 2, 0}, {0, 2, 0}, {0, 2, 0}, {0, 0.125f, 0}},        // target y forced to 0.0
    };
    for (const Case& c : cases) {
        plant_vec3(g_ + player::body_position, c.body);
        plant_vec3(area_ + goal_area::current, c.current);
        plant_vec3(area_ + goal_area::target, c.target);
        frame();
        const Vec3 now = vec3(area_ + goal_area::current);
        EXPECT_FLOAT_EQ(now.x, c.after.x);
        EXPECT_FLOAT_EQ(now.y, c.after.y);
        EXPECT_FLOAT_EQ(now.z, c.after.z);
        EXPECT_EQ(get(rdram(), area_, goal_area::target_y), 0.0f);
        const Vec3 body = vec3(g_ + player::body_position);
        EXPECT_EQ(body.x, now.x);
        EXPECT_EQ(body.z, now.z);
    }
    // The first entry after a set-up (entry time 0.0) takes one long step.
    plant_vec3(area_ + goal_area::target, {30, 0, 40});
    frame(clock());
    EXPECT_EQ(vec3(area_ + goal_area::current).z, 40.0f);
    EXPECT_EQ(get(rdram(), area_, goal_area::last_entry_time), clock());
}

TEST_F(GoalieEntryTest, TheTurnIsLimitedByTheRate) {
    struct Case {
        float yaw, target, after;
    } cases[] = {
        {0.0f, 1.0f, float(turn_rate * 0.125)}, {0.0f, -1.0f, -float(turn_rate * 0.125)}, {0.0f, 0.2f, 0.2f},
        {0.0f, 0.0005f, 0.0005f}, {3.0f, -3.0f, 3.0f + 0.28318548f},  // the short way round
    };
    for (const Case& c : cases) {
        set(rdram(), area_, goal_area::yaw, c.yaw);
        set(rdram(), area_, goal_area::target_yaw, c.target);
        frame();
        EXPECT_NEAR(get(rdram(), area_, goal_area::yaw), c.after, 1e-5f) << c.yaw << " " << c.target;
        EXPECT_LE(std::fabs(get(rdram(), area_, goal_area::yaw) - c.yaw), float(turn_rate * 0.125) + 1e-6f);
    }
}

TEST_F(GoalieEntryTest, TeamOnesHeadingIsMirroredInItsOrientationOnly) {
    for (const uint32_t team : {0u, 1u}) {
        use_team(team);
        set(rdram(), area_, goal_area::yaw, 0.5f);
        set(rdram(), area_, goal_area::target_yaw, 0.5f);
        frame();
        EXPECT_EQ(get(rdram(), area_, goal_area::yaw), 0.5f);
        const float a = team == 0 ? 0.5f : float(turn_rate - 0.5);
        const Vec3 right = vec3(g_ + player::orientation);
        EXPECT_NEAR(right.x, std::cos(a), 1e-6f);
        EXPECT_NEAR(right.z, std::sin(a), 1e-6f);
        // The model: the body's orientation, placed half a unit up along its second row.
        const uint32_t node = model_node_of(team, 5);
        EXPECT_EQ(matrix(node + 4), matrix(g_ + player::orientation));
        EXPECT_FLOAT_EQ(vec3(node + 0x28).y, vec3(g_ + player::body_position).y + 0.5f);
    }
}

TEST_F(GoalieEntryTest, TheUpdateRunsWithTheGoalieInS3UnlessSkipped) {
    set(rdram(), g_, player::queued_state, int16_t{7});
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { frame(); }));
    ASSERT_EQ(fakes_.calls_to(goalie_update).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(goalie_update)[0].s[3], g_);
    EXPECT_EQ(get(rdram(), g_, player::queued_state), 42);
    // Skipped for exactly one frame, still moving.
    fakes_.clear_calls();
    set(rdram(), g_, player::skip_step, int8_t{1});
    set(rdram(), g_, player::queued_state, int16_t{7});
    plant_vec3(area_ + goal_area::target, {10, 0, 0});
    plant_vec3(area_ + goal_area::current, {0, 0, 0});
    plant_vec3(g_ + player::body_position, {0, 0, 0});
    frame();
    EXPECT_TRUE(fakes_.calls_to(goalie_update).empty());
    EXPECT_EQ(get(rdram(), g_, player::skip_step), 0);
    EXPECT_EQ(get(rdram(), g_, player::queued_state), 7);
    EXPECT_FLOAT_EQ(vec3(area_ + goal_area::current).x, 1.875f);
    frame();
    EXPECT_EQ(fakes_.calls_to(goalie_update).size(), 1u);
    // No goalie: nothing at all.
    fakes_.clear_calls();
    const auto before = snapshot();
    enter(0);
    EXPECT_TRUE(fakes_.calls().empty());
    EXPECT_TRUE(writes_outside(before, {}).empty());
}

} // namespace
} // namespace brelk::test::goalie_entry_test
