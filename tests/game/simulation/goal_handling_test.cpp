// Goal handling: the goal decision (a held puck, the knock-in exception, before play started,
// the empty net), the goal chain's order, the net-block object's placement and side choice, the
// net block's timing and the knocked-in goalie.
#include <cstdint>
#include <vector>

#include "simulation_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Runs three game routines against planted memory while the services they call are replaced by
// recording fakes. Each test plants goal areas, nets, the puck and goalies, enters a routine
// through goal(), frame_block() or update(), then reads back both memory and the call log. The
// goal decision and the block's framing take ordinary arguments, whereas the goalie update takes
// its goalie in s3. State carries over between calls inside one test, so the order of the steps is
// part of what is tested.
zirera_func_t func_8003AEB0;
zirera_func_t func_8003C45C;
zirera_func_t func_8003DA64;
}

namespace brelk::test::goal_handling_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;

constexpr uint32_t block = SimulationTest::scratch + 0x400;
constexpr uint32_t anim_record = SimulationTest::scratch + 0x100;
constexpr uint32_t nets = SimulationTest::scratch + 0x800;  // two NetRecords

class GoalHandlingTest : public SimulationTest {
protected:
    GoalHandlingTest() {
        // Empty fakes still record their calls, so a test can check which services ran, in what
        // order and with which arguments, while nothing they would do disturbs the planted memory.
        for (uint32_t a : {simulation::match_flow::shorten_penalty, reset_player_values, count_shot, audio::announce_save,
                           gfx::shooter_view, gfx::destroy_instance, gfx::create_instance_display, gfx::copy_matrix,
                           gfx::set_display_mesh, krn::show_display_object, krn::hide_display_object,
                           knock_net_loose, audio::start_sound, goalie_positioning}) {
            fakes_.fake(a, [](uint8_t*, zirera_context*) {});
        }
        // This fake has to write the holder itself, because the knocked-in test reads it back. An
        // argument of 0 frees the puck.
        fakes_.fake(give_puck, [](uint8_t* r, zirera_context* c) { set(r, puck, puck_record::holder, arg_u32(c, 0)); });
        // Every take returns the same address, and the faked destroy changes nothing, so the two
        // halfwords planted below are still there when a test has the object created again.
        fakes_.fake_returning(gfx::take_instance, block);
        plant_halfword(block, 40);      // the object's base frame
        plant_halfword(block + 2, 0x66);  // its display
        set(rdram(), play_started, 1u);
        // The home points differ only in the sign of z. Their x of 1 and y of 3 are not zero, so
        // the placement test can see that x is kept while y is dropped to 0.
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t g = goal_areas.at(t);
            set(rdram(), g, goal_area::goalie, plant_player(t, 5, control_goalie));
            set(rdram(), player(t, 5), player::animation, anim_record);
            plant_vec3(g + goal_area::home, {1.0f, 3.0f, t == 0 ? -78.0f : 78.0f});
        }
    }
    // k picks the scoring team and so the net at the other end: goal(0, ...) acts on goal area 1,
    // and goal(1, ...) on goal area 0.
    void goal(uint32_t k, uint32_t credited) {
        set_arg(ctx(), 0, k);
        set_arg(ctx(), 1, credited);
        func_8003AEB0(rdram(), ctx());
    }
    // A negative n asks for the object to be removed; the cast carries its bit pattern unchanged
    // through the unsigned argument register.
    void frame_block(int32_t n) {
        set_arg(ctx(), 0, static_cast<uint32_t>(n));
        func_8003C45C(rdram(), ctx());
    }
    // s3 is written afresh on each call, so repeated updates do not depend on the routine leaving
    // that register alone.
    void update(uint32_t goalie) {
        Regs{ctx()}.s3() = goalie;
        func_8003DA64(rdram(), ctx());
    }
    // The records lie 0x70 bytes apart and are reached through the pointers in net_obstacles. The
    // tests give front_z only as plus or minus 1, since its sign tells which end a net stands at.
    void plant_nets(float first_sign, float second_sign) {
        plant_game_value(net_obstacles.at(0), nets);
        plant_game_value(net_obstacles.at(1), nets + 0x70);
        set(rdram(), nets, net::front_z, first_sign);
        set(rdram(), nets + 0x70, net::front_z, second_sign);
    }
    // Both goalies share this one record, so the call applies to whichever of them a test updates.
    void set_animation_ended(bool ended) { plant_halfword(anim_record + gfx::anim::status.offset, ended ? 0xFF : 0x01); }
};

TEST_F(GoalHandlingTest, GoalDecision) {
    // The last two columns are the expected outcome and are never both true; "before play, already
    // scored" expects neither. In the knocked-in case the holder is still a skater of team 0, so
    // the flags of the goal area make the exception, not the identity of the holder.
    struct Case {
        const char* what;
        bool held, knocked_in, started, goalie, scored_flag;
        bool goal, covered;
    } cases[] = {
        {"a goal", false, false, true, true, false, true, false},
        {"a held puck", true, false, true, true, false, false, false},
        {"held by a knocked-in goalie", true, true, true, true, false, true, false},
        {"before play: covered", false, false, false, true, false, false, true},
        {"before play, already scored", false, false, false, true, true, false, false},
        {"before play, empty net", false, false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The checks below read the first recorded call, so calls from the previous case must be
        // gone.
        fakes_.clear_calls();
        const uint32_t g = goal_areas.at(1);  // team 0 scores on team 1's net
        set(rdram(), g, goal_area::goalie, c.goalie ? player(1, 5) : 0u);
        set(rdram(), g, goal_area::request, 0);
        set(rdram(), g, goal_area::holds_puck, 0);
        set(rdram(), g, goal_area::flags, c.knocked_in ? 0x110u : 0u);
        set(rdram(), puck, puck_record::holder, c.held ? player(0, 1) : 0u);
        set(rdram(), play_started, c.started ? 1u : 0u);
        set(rdram(), team_table.at(0), team::goal_flag, static_cast<uint8_t>(c.scored_flag ? 1 : 0));
        goal(0, 0);
        EXPECT_EQ(fakes_.calls_to(count_shot).size(), c.goal ? 1u : 0u);
        EXPECT_EQ(get(rdram(), g, goal_area::request), c.goal ? goalie_state_goal_reaction : 0);
        EXPECT_EQ(get(rdram(), g, goal_area::holds_puck), c.covered ? 1 : 0);
        // announce_save also belongs to the goal chain, so the argument 32 is checked as well as
        // the call itself.
        if (c.covered) {
            EXPECT_EQ(fakes_.calls_to(audio::announce_save)[0].a0, 32u);
        }
        if (c.goal) {
            // The chain in order; the puck is freed unless a knocked-in goalie holds it.
            std::vector<uint32_t> order{simulation::match_flow::shorten_penalty, reset_player_values, count_shot,
                                        audio::announce_save};
            // An ordinary goal or an empty net gives six calls, a knocked-in goalie five.
            if (!c.knocked_in) order.push_back(give_puck);
            order.push_back(gfx::shooter_view);
            EXPECT_EQ(fakes_.call_order(), order);
            EXPECT_EQ(fakes_.calls_to(simulation::match_flow::shorten_penalty)[0].a0, 1u);
            EXPECT_EQ(fakes_.calls_to(count_shot)[0].a1, 1u);
            EXPECT_EQ(fakes_.calls_to(count_shot)[0].a2, 1u);
            EXPECT_EQ(fakes_.calls_to(gfx::shooter_view)[0].a0, 1u);
            EXPECT_EQ(get(rdram(), kernel::arena_sound_state), 3);
        }
    }
    // A goal while the block is up marks it hit; one after a save is counted.
    set(rdram(), puck, puck_record::holder, 0u);
    set(rdram(), play_started, 1u);
    set(rdram(), goal_areas.at(0), goal_area::state, goalie_state_net_block);
    set(rdram(), goal_areas.at(0), goal_area::shot_result, shot_saved);
    // The cases above have already run several goals in this memory, so the counter is compared
    // with its present value and not with 0.
    const int32_t before = get(rdram(), goals_after_save_count);
    // Team 1 scores this time, which makes goal area 0, with its planted block state and saved
    // shot, the one consulted.
    goal(1, 1);
    EXPECT_EQ(get(rdram(), net_block_state), 1);
    EXPECT_EQ(get(rdram(), goals_after_save_count), before + 1);
}

TEST_F(GoalHandlingTest, BlockObjectSideAndPlacement) {
    struct Case {
        // The net on the puck's side decides whose home point is used. In the third case the puck
        // is at 10 and the first net has the positive sign, so team 0's home at -78 is chosen and
        // the object stands at -79. A puck at exactly 0 counts as being on the positive side.
        float pz, first_sign, second_sign;
        float z;  // the object's z: one unit behind the chosen home point
    } cases[] = {
        {-10.0f, -1.0f, 1.0f, -79.0f}, {10.0f, -1.0f, 1.0f, 79.0f}, {10.0f, 1.0f, -1.0f, -79.0f},
        {0.0f, -1.0f, 1.0f, 79.0f},
        {-10.0f, 1.0f, 1.0f, -79.0f},  // no net on the puck's side: the puck's own end
        {10.0f, -1.0f, -1.0f, 79.0f},
    };
    for (const Case& c : cases) {
        set(rdram(), net_block_object, 0u);
        plant_nets(c.first_sign, c.second_sign);
        plant_float(puck_position + 8, c.pz);
        frame_block(2);
        EXPECT_EQ(get(rdram(), net_block_object), block);
        EXPECT_EQ(vec3(block + 0x28).x, 1.0f);
        EXPECT_EQ(vec3(block + 0x28).y, 0.0f);
        EXPECT_EQ(vec3(block + 0x28).z, c.z) << c.pz << " " << c.first_sign << " " << c.second_sign;
    }
    // Re-framing never moves it; the frame is the base plus n.
    fakes_.clear_calls();
    // Offset 0x30 is the z of the position at 0x28. No placement gives 5, so a renewed placement
    // would show.
    plant_float(block + 0x30, 5.0f);
    frame_block(4);
    EXPECT_EQ(f32(block + 0x30), 5.0f);
    EXPECT_TRUE(fakes_.calls_to(gfx::take_instance).empty());
    EXPECT_EQ(fakes_.calls_to(gfx::set_display_mesh)[0].a0, 0x66u);
    EXPECT_EQ(fakes_.calls_to(gfx::set_display_mesh)[0].a1, 44u);
    // The first -1 destroys the object and clears its pointer; the second finds none, so the
    // destroy count stays at 1.
    frame_block(-1);
    EXPECT_EQ(get(rdram(), net_block_object), 0u);
    EXPECT_EQ(fakes_.calls_to(gfx::destroy_instance).size(), 1u);
    frame_block(-1);
    EXPECT_EQ(fakes_.calls_to(gfx::destroy_instance).size(), 1u);
}

TEST_F(GoalHandlingTest, NetBlockStaysTwoSecondsThenHalfASecondAfterTheLineThenStepsDown) {
    plant_nets(-1.0f, 1.0f);
    const uint32_t p = player(0, 5);
    const uint32_t g = goal_areas.at(0);
    set(rdram(), g, goal_area::state, goalie_state_net_block);
    set(rdram(), p, player::action_state, int16_t{32});
    set_animation_ended(true);
    update(p);  // created, shown, first frame step
    EXPECT_EQ(get(rdram(), net_block_object), block);
    EXPECT_EQ(get(rdram(), g, goal_area::flags), 3u);
    EXPECT_EQ(get(rdram(), net_block_frame), 1);
    // One frame step per update: three more take the frame from 1 to 4.
    for (int i = 0; i < 3; ++i) update(p);
    EXPECT_EQ(get(rdram(), g, goal_area::flags), 6u);
    EXPECT_EQ(get(rdram(), net_block_frame), 4);
    // The clock has not been moved yet, so repeated updates alone must not end the block.
    update(p);
    EXPECT_EQ(get(rdram(), net_block_state), 0);  // not yet 2 s
    set_clock(clock() + 2.5f);
    update(p);
    EXPECT_EQ(get(rdram(), net_block_state), 2);
    EXPECT_EQ(fakes_.calls_to(audio::announce_save).back().a0, 3u);
    update(p);
    EXPECT_EQ(get(rdram(), g, goal_area::flags), 6u);
    // The update just before this ran with no time passed and kept flags 6; 0.75 s is more than
    // the half second needed.
    set_clock(clock() + 0.75f);
    update(p);
    EXPECT_EQ(get(rdram(), g, goal_area::flags), 0x80u);
    std::vector<int16_t> frames;
    // Frame 4 is held for two updates before the steps down begin, and the seventh update finds
    // the frame already at 0.
    for (int i = 0; i < 7; ++i) {
        update(p);
        frames.push_back(get(rdram(), net_block_frame));
    }
    EXPECT_EQ(frames, (std::vector<int16_t>{4, 4, 3, 2, 1, 0, 0}));
    EXPECT_EQ(get(rdram(), g, goal_area::state), 0);
    EXPECT_EQ(get(rdram(), net_block_object), 0u);
}

TEST_F(GoalHandlingTest, KnockedInGoalieGivesTheGoalAndMarksTheReset) {
    const uint32_t p = player(1, 5);
    const uint32_t g = goal_areas.at(1);
    const uint32_t display = scratch + 0x2000, net_model = scratch + 0x2100;
    set(rdram(), p, player::display_record, display);
    set(rdram(), goalie_states.at(1), goalie_state::net, goal_nets.at(1));
    set(rdram(), goal_nets.at(1), net::goal_frame, net_model);
    fakes_.fake_returning(krn::find_object, 0x77);
    set(rdram(), puck, puck_record::releaser, plant_player(0, 3, control_computer));
    set(rdram(), g, goal_area::state, goalie_state_knocked_in);
    set(rdram(), g, goal_area::flags, 0x100u);
    // With the animation still running, the first update gives the goal but must not set the 0x01
    // bit yet.
    set_animation_ended(false);
    update(p);
    EXPECT_EQ(read_u16(rdram(), display), 0x77u);
    EXPECT_EQ(f32(net_model + 0x2C), -8.0f);
    EXPECT_EQ(f32(goal_nets.at(1) + 0x58), -8.0f);  // the net point's height
    EXPECT_EQ(fakes_.calls_to(knock_net_loose)[0].a0, puck_velocity);
    EXPECT_EQ(fakes_.calls_to(audio::start_sound)[0].a0, 229u);
    // The goal counts though the goalie holds the puck.
    ASSERT_EQ(fakes_.calls_to(count_shot).size(), 1u);
    // The goalie belongs to team 1, so the goal is counted for team 0. No holder is planted in
    // this test, so the goalie found there was written during the update.
    EXPECT_EQ(fakes_.calls_to(count_shot)[0].a0, 0u);
    EXPECT_EQ(get(rdram(), puck, puck_record::holder), p);
    EXPECT_EQ(get(rdram(), g, goal_area::flags), 0x110u);
    set_animation_ended(true);
    update(p);
    EXPECT_EQ(get(rdram(), g, goal_area::flags), 0x111u);
    // A further update must change nothing once the 0x01 bit is set.
    update(p);
    EXPECT_EQ(get(rdram(), g, goal_area::flags), 0x111u);
}

} // namespace
} // namespace brelk::test::goal_handling_test
