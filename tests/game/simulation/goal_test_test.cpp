// Goals: the nets tested by the puck's z movement, a goal with and without the scoring-shot
// flag, one marker after a double crossing, the counters of saves, goals, own goals, assists
// and the hat trick, pak counters only in match mode 0, and the marker's frames.
#include <cstdint>
#include <vector>

#include "simulation_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Checks how a puck crossing becomes a goal, how the goal is counted and how its marker behaves.
// crossing() moves the puck along z and runs the net test, with a fake deciding which net is hit;
// count() enters the counting routine directly, and the marker callback is called by hand with a
// moving clock. The goal handler is faked here, so a crossing ends at the recorded call and does
// not reach the team counters. The shooter is a skater of team 0 tied to user 1, whose pak block
// lies in scratch memory.
zirera_func_t func_8005A480;
zirera_func_t func_8005C1F8;
zirera_func_t func_8005C85C;
}

namespace brelk::test::goal_test_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;

constexpr uint32_t marker_a = SimulationTest::scratch + 0x400, marker_b = SimulationTest::scratch + 0x500;
constexpr uint32_t pak = SimulationTest::scratch + 0x800;

class GoalTest : public SimulationTest {
protected:
    GoalTest() {
        for (uint32_t a : {knock_net_loose, audio::start_sound, simulation::match_flow::show_message, handle_goal,
                           gfx::destroy_instance, gfx::replace_part_image, gfx::create_instance_display, gfx::copy_matrix,
                           simulation::match_flow::show_banner, goal_follow_up}) {
            fakes_.fake(a, [](uint8_t*, zirera_context*) {});
        }
        // The two addresses alternate, so a second marker can be told from the first; with a
        // single address the double-crossing test could not see a replacement.
        fakes_.fake(gfx::take_instance, [this](uint8_t*, zirera_context* c) {
            set_result(c, (taken_++ % 2) == 0 ? marker_a : marker_b);
        });
        // The net is recognised by the front point passed as second argument, and each query is
        // logged before the answer is given. The check for a negative hit_net_ comes before the
        // cast, so -1 means no hit and is never used as an index.
        fakes_.fake(box_path_hit, [this](uint8_t*, zirera_context* c) {
            tested_.push_back(arg_u32(c, 1) == goal_nets.at(0) + net::front_point ? 0 : 1);
            set_result(c, hit_net_ >= 0 && arg_u32(c, 1) == goal_nets.at(static_cast<uint32_t>(hit_net_)) + net::front_point ? 1u : 0u);
        });
        plant_tuning();
        set(rdram(), play_started, 1u);
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 60.0f);
        shooter_ = plant_player(0, 2, control_human);
        set(rdram(), shooter_, player::user, int8_t{1});
        set(rdram(), user_table.at(1), user_record::pak_block, pak);
        set(rdram(), puck, puck_record::releaser, shooter_);
    }
    // Only the z of the two positions is planted: the puck goes from 50 to 50 + dz, so the sign of
    // dz is the direction of travel. The log is cleared first and therefore holds this crossing
    // alone.
    void crossing(float dz, int32_t hit) {
        hit_net_ = hit;
        tested_.clear();
        plant_float(puck_previous_position + 8, 50.0f);
        plant_float(puck_position + 8, 50.0f + dz);
        set_arg(ctx(), 0, puck);
        func_8005C1F8(rdram(), ctx());
    }
    // In the tests below x and y differ for a save or a normal goal and are equal for an own goal;
    // goal is 1 for a goal and 0 for a save.
    void count(uint32_t x, uint32_t goal, uint32_t y) {
        set_arg(ctx(), 0, x);
        set_arg(ctx(), 1, goal);
        set_arg(ctx(), 2, y);
        func_8005A480(rdram(), ctx());
    }
    uint32_t shooter_ = 0;
    int32_t hit_net_ = -1;
    int taken_ = 0;
    std::vector<int> tested_;
};

TEST_F(GoalTest, NetsTestedByTheZMovement) {
    // Movement toward negative z queries net 0 only, toward positive z net 1 only, and no movement
    // queries both. The fourth case also stands still but hits net 0, which ends the search before
    // net 1.
    struct Case {
        float dz;
        int32_t hit;
        std::vector<int> tested;
    } cases[] = {
        {-1.0f, -1, {0}}, {0.0f, -1, {0, 1}}, {1.0f, -1, {1}}, {0.0f, 0, {0}}, {1.0f, 1, {1}},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        crossing(c.dz, c.hit);
        EXPECT_EQ(tested_, c.tested) << c.dz;
        EXPECT_EQ(fakes_.calls_to(handle_goal).size(), c.hit >= 0 ? 1u : 0u);
    }
    // A held puck, or play not started: no test.
    set(rdram(), puck, puck_record::holder, shooter_);
    // The fake would report a hit on net 1, so an empty log shows that the query was never made.
    crossing(1.0f, 1);
    EXPECT_TRUE(tested_.empty());
    set(rdram(), puck, puck_record::holder, 0u);
    set(rdram(), play_started, 0u);
    crossing(1.0f, 1);
    EXPECT_TRUE(tested_.empty());
}

TEST_F(GoalTest, AScoringShotShowsTheMarkerAndCountsInThePakOnlyInModeZero) {
    // The marker, the puck's flags and the pak halfword are planted again on each pass, so the
    // second mode does not inherit the first one's results. The halfword starts at 4 and reaches 5
    // in mode 0 only.
    for (int16_t mode : {int16_t{0}, int16_t{1}}) {
        fakes_.clear_calls();
        set_match_mode(mode);
        set(rdram(), goal_marker, 0u);
        set(rdram(), puck, puck_record::flags, puck_scoring_shot | puck_shot | puck_pass);
        plant_halfword(pak + 0x3C, 4);
        crossing(-1.0f, 0);
        // A goal clears the scoring-shot and shot bits but leaves the pass bit alone.
        EXPECT_EQ(get(rdram(), puck, puck_record::flags), puck_pass);
        EXPECT_NE(get(rdram(), goal_marker), 0u);
        EXPECT_EQ(fakes_.calls_to(audio::start_sound)[0].a0, 219u);
        EXPECT_EQ(fakes_.calls_to(simulation::match_flow::show_message)[0].a1, 5u);
        EXPECT_EQ(read_s16(rdram(), pak + 0x3C), mode == 0 ? 5 : 4);
        const RecordedCall goal = fakes_.calls_to(handle_goal)[0];
        EXPECT_EQ(goal.a0, 1u);  // net 0 reached: team 1 scores
        EXPECT_EQ(goal.a1, 0u);  // credited to the releaser's team
    }
    // Without the flag: the net is knocked and the goal handed on, nothing shown or counted.
    fakes_.clear_calls();
    set(rdram(), puck, puck_record::releaser, 0u);
    set(rdram(), puck, puck_record::flags, puck_shot);
    // The marker from the last pass is still standing here, so the 0 read afterwards means that
    // this crossing took it away.
    crossing(1.0f, 1);
    EXPECT_EQ(get(rdram(), goal_marker), 0u);
    EXPECT_EQ(fakes_.calls_to(knock_net_loose).size(), 1u);
    EXPECT_TRUE(fakes_.calls_to(audio::start_sound).empty());
    EXPECT_EQ(fakes_.calls_to(handle_goal)[0].a1, 0u);  // no releaser: the scoring side
}

TEST_F(GoalTest, ADoubleCrossingLeavesOneMarker) {
    set(rdram(), puck, puck_record::flags, puck_scoring_shot);
    crossing(1.0f, 1);
    const uint32_t first = get(rdram(), goal_marker);
    set(rdram(), puck, puck_record::flags, puck_scoring_shot);
    // The scoring-shot flag had to be planted again just above, because the first goal clears it
    // and an unflagged crossing shows no marker.
    crossing(1.0f, 1);
    ASSERT_EQ(fakes_.calls_to(gfx::destroy_instance).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(gfx::destroy_instance)[0].a0, first);
    EXPECT_NE(get(rdram(), goal_marker), first);
}

TEST_F(GoalTest, Counters) {
    const uint32_t a = team_table.at(0), b = team_table.at(1);
    // The passer's user is set to -1, so the assist is earned by a player without a user record.
    const uint32_t passer = plant_player(0, 3, control_computer);
    set(rdram(), passer, player::user, int8_t{-1});
    set(rdram(), a, team::last_holder, shooter_);
    set(rdram(), a, team::last_passer, passer);

    // One save raises the counters of the team, the shooter and the shooter's user together, while
    // the score stays at 0.
    count(0, 0, 1);  // a save
    EXPECT_EQ(get(rdram(), a, team::shot_counter), 1);
    EXPECT_EQ(get(rdram(), a, team::saves_since_goal), 1);
    EXPECT_EQ(get(rdram(), shooter_, player::game_shots), 1);
    EXPECT_EQ(get(rdram(), user_table.at(1), user_record::counter_a), 1);
    EXPECT_EQ(get(rdram(), a, team::score), 0);

    set(rdram(), a, team::shot_pressure, 3.0f);
    // The pressure of 3 and the save counted before give the goal something to reset; both must be
    // 0 afterwards.
    count(0, 1, 1);  // a goal with an assist
    EXPECT_EQ(simulation::match_flow::game_state(rdram()), simulation::match_flow::state_goal);
    EXPECT_EQ(get(rdram(), a, team::score), 1);
    EXPECT_EQ(get(rdram(), a, team::goal_flag), 1);
    EXPECT_EQ(get(rdram(), a, team::shot_pressure), 0.0f);
    EXPECT_EQ(get(rdram(), a, team::saves_since_goal), 0);
    EXPECT_EQ(get(rdram(), a, team::goal_run), 1);
    // The runs move in opposite directions: the scoring team goes to 1 and the other to -1.
    EXPECT_EQ(get(rdram(), b, team::goal_run), -1);
    EXPECT_EQ(get(rdram(), shooter_, player::series_goals), 1);
    EXPECT_EQ(get(rdram(), passer, player::game_assists), 1);
    EXPECT_EQ(get(rdram(), a, team::byte_3454), 1);
    EXPECT_EQ(fakes_.calls_to(simulation::match_flow::show_banner)[0].a2, shooter_);
    // Outside play, nothing more is counted.
    count(0, 1, 1);
    EXPECT_EQ(get(rdram(), a, team::score), 1);
    // Play is restored but the time left is set to 0, so this shows that a running clock is needed
    // as well as the play state.
    set_game_state(simulation::match_flow::state_play);
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 0.0f);
    count(0, 1, 1);
    EXPECT_EQ(get(rdram(), a, team::score), 1);
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 60.0f);

    // The hat trick at exactly 3, the passer being the scorer gives no assist.
    set(rdram(), a, team::last_passer, shooter_);
    std::vector<uint32_t> messages;
    // The count starts at 2 because the shooter already has one goal. Each goal leaves the play
    // state, so play must be set again or the next one would be ignored. The third goal gives
    // message 1, the second and fourth message 3.
    for (int goal = 2; goal <= 4; ++goal) {
        fakes_.clear_calls();
        set_game_state(simulation::match_flow::state_play);
        count(0, 1, 1);
        messages.push_back(fakes_.calls_to(simulation::match_flow::show_message)[0].a1);
    }
    EXPECT_EQ(messages, (std::vector<uint32_t>{3, 1, 3}));
    EXPECT_EQ(get(rdram(), passer, player::game_assists), 1);
    EXPECT_EQ(get(rdram(), shooter_, player::game_goals), 4);
    EXPECT_EQ(get(rdram(), a, team::score), 4);

    // An own goal raises the score but credits nobody.
    set_game_state(simulation::match_flow::state_play);
    // The score goes from 4 to 5, but the shooter keeps 4 goals and 5 shots, the shots being the
    // one save and the four goals.
    count(1, 1, 1);
    EXPECT_EQ(get(rdram(), a, team::score), 5);
    EXPECT_EQ(get(rdram(), shooter_, player::game_goals), 4);
    EXPECT_EQ(get(rdram(), shooter_, player::game_shots), 5);
    EXPECT_LE(get(rdram(), shooter_, player::game_goals), get(rdram(), a, team::score));
}

TEST_F(GoalTest, MarkerCallbackCyclesFramesWhileTheGoalStands) {
    // The two planted values differ, so the deadline read below at clock() + 0.5 can be matched to
    // the first of them.
    plant_game_value(0x800B4DD8, 0.5);
    plant_game_value(0x800B4DE0, 0.25);
    fakes_.fake_returning(krn::find_image, 0x80250000);
    plant_game_value(net_obstacles.at(0), goal_nets.at(0));
    plant_game_value(net_obstacles.at(1), goal_nets.at(1));
    set(rdram(), goal_nets.at(0), net::front_z, -80.0f);
    set(rdram(), goal_nets.at(1), net::front_z, 80.0f);
    plant_vec3(goal_nets.at(1) + net::front_point, {0.0f, 0.0f, 80.0f});
    // The puck is in the positive half, so the marker must be placed at net 1, whose front point
    // has a z of 80.
    plant_float(puck_position + 8, 10.0f);
    set_arg(ctx(), 0, marker_a);
    // A second argument of 1 sets the marker up; the later calls pass 0 for an ordinary frame.
    set_arg(ctx(), 1, 1);
    func_8005C85C(rdram(), ctx());
    EXPECT_EQ(Regs{ctx()}.v0().u(), marker_a);
    EXPECT_EQ(vec3(marker_a + 0x28).z, 80.0f);
    EXPECT_EQ(f32(marker_a + 0x3C), clock() + 0.5f);
    set(rdram(), goal_marker, marker_a);
    set_game_state(simulation::match_flow::state_goal);
    std::vector<int32_t> frames;
    for (int i = 0; i < 5; ++i) {
        // A full second passes the deadline each time, so every call advances the frame, which
        // returns to 0 after 3.
        set_clock(clock() + 1.0f);
        set_arg(ctx(), 0, marker_a);
        set_arg(ctx(), 1, 0);
        func_8005C85C(rdram(), ctx());
        EXPECT_EQ(Regs{ctx()}.v0().u(), marker_a);
        frames.push_back(read_s32(rdram(), marker_a + 0x34));
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 0, 1}));
    set_game_state(simulation::match_flow::state_play);
    set_arg(ctx(), 0, marker_a);
    set_arg(ctx(), 1, 0);
    func_8005C85C(rdram(), ctx());
    // Returning the marker's address keeps it; once play resumes the callback returns 0 and clears
    // goal_marker too.
    EXPECT_EQ(Regs{ctx()}.v0().u(), 0u);
    EXPECT_EQ(get(rdram(), goal_marker), 0u);
}

} // namespace
} // namespace brelk::test::goal_test_test
