// The goalie state machine: the admission table, the save styles by aim index and margin, and
// the behaviour of the states: ready, save (catch, rebound, the scoring-chance volumes), stick
// play, challenge, holding, playing the puck and the goal reaction.
#include <cstdint>
#include <vector>

#include "simulation_fixture.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"

extern "C" {
// The tests hand these routines their inputs in different registers: the first gets the goal area
// in s0, the second the area and the goalie as arguments 0 and 1, the third the goalie in s3. The
// wrappers below hide this, so call through them where one exists.
zirera_func_t func_8003AE60;
zirera_func_t func_8003D524;
zirera_func_t func_8003DA64;
}

namespace brelk::test::goalie_state_machine_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

// The goalie's animation pointer is aimed at this spot, so writing the status halfword here is
// enough to start or end his animation.
constexpr uint32_t anim_record = SimulationTest::scratch + 0x100;

// Stages one goalie, slot 5 of team 0, in goal area 0 and fakes what the state machine calls, so a
// test reads the outcome from the area, the goalie, the puck record and the recorded calls. The
// defaults are a running animation, no contact and a threat range of 10.
class GoalieStateTest : public SimulationTest {
protected:
    GoalieStateTest() {
        goalie_ = plant_player(0, 5, control_goalie);
        area_ = goal_areas.at(0);
        set(rdram(), area_, goal_area::goalie, goalie_);
        set(rdram(), area_, goal_area::end_sign, 1.0f);
        set(rdram(), area_, goal_area::threat_range, 10.0f);
        set(rdram(), goalie_, player::animation, anim_record);
        // A running animation is the default, so a state that ends with its animation holds until
        // a test ends it.
        set_animation_ended(false);
        // The reversed table makes a remapped aim index differ from the direct one, except for
        // index 3, which maps to itself and could not show a remap.
        for (uint32_t k = 0; k < 7; ++k) plant_game_value(0x800ADE6C + 4 * k, static_cast<uint32_t>(6 - k));
        // The literal's type decides how many bytes are planted: these two floats lie 4 bytes
        // apart, while the doubles from 0x800AE0A0 on need 8. Dropping or adding an f suffix would
        // put other bytes where the code reads.
        plant_game_value(0x800AE094, 30.0f);
        plant_game_value(0x800AE098, 20.0f);
        plant_game_value(0x800AE0A0, 3.0);
        plant_game_value(0x800AE0A8, 0.5);
        plant_game_value(0x800AE0B0, -0.5);
        plant_game_value(0x800AE0B8, 0.5f);
        plant_game_value(0x800AE0C0, 1.0);
        plant_game_value(0x800AE0C8, -1.0);
        plant_game_value(0x800AE0D0, 3.14159265);
        plant_game_value(0x800AE0D8, 0.5);
        plant_game_value(0x800AE0E0, -0.5);
        fakes_.fake(goalie_positioning, [](uint8_t*, zirera_context*) {});
        fakes_.fake(goalie_pass_choice, [](uint8_t*, zirera_context*) {});
        // This fake has a real effect: it stores argument 0 as the holder, so later steps see the
        // goalie in possession. The launch and pass fakes do not clear the holder, so a test that
        // needs a loose puck afterwards must do so itself.
        fakes_.fake(give_puck, [](uint8_t* r, zirera_context* c) { set(r, puck, puck_record::holder, arg_u32(c, 0)); });
        fakes_.fake(launch_puck, [](uint8_t*, zirera_context*) {});
        fakes_.fake(pass_puck, [](uint8_t*, zirera_context*) {});
        fakes_.fake(count_shot, [](uint8_t*, zirera_context*) {});
        fakes_.fake(audio::match_event, [](uint8_t*, zirera_context*) {});
        fakes_.fake(audio::announce_save, [](uint8_t*, zirera_context*) {});
        // Notes the volume table at the moment of the call, which is the one way to see a table
        // that is swapped in and put back within a single update.
        fakes_.fake(set_up_collision_volumes, [this](uint8_t* r, zirera_context* c) {
            volumes_.push_back(get(r, arg_u32(c, 0), player::volume_table));
        });
        fakes_.fake(put_puck_in_play, [](uint8_t*, zirera_context*) {});
        fakes_.fake(gfx::matrix_times_vector, [](uint8_t*, zirera_context*) {});
        fakes_.fake(shove_player, [](uint8_t*, zirera_context*) {});
        fakes_.fake(body_contact, [](uint8_t*, zirera_context*) {});
        // The caller passes an output pointer as argument 1 and reads the point back from there,
        // so the fake has to write through it.
        fakes_.fake(node_world_position, [this](uint8_t* r, zirera_context* c) { write_vec3(r, arg_u32(c, 1), stick_); });
        fake_angle_maths();
        fake_matrix_maths();
        set_contact(false);
    }
    void set_animation_ended(bool ended) { plant_halfword(anim_record + gfx::anim::status.offset, ended ? 0xFF : 0x01); }
    // Installing the fake again replaces its answer, which lets a test switch contact on between
    // two updates.
    void set_contact(bool touching) { fakes_.fake_returning(puck_touches_body, touching ? 1 : 0); }
    // Writes the request along with the state, because a request left from an earlier step would
    // be admitted by the next update.
    void set_state(int32_t state, int32_t request = 0) {
        set(rdram(), area_, goal_area::state, state);
        set(rdram(), area_, goal_area::request, request);
    }
    int32_t state() const { return get(rdram(), area_, goal_area::state); }
    int32_t request() const { return get(rdram(), area_, goal_area::request); }
    int16_t action() const { return get(rdram(), goalie_, player::requested_state); }
    void admit() {
        set_arg(ctx(), 0, area_);
        set_arg(ctx(), 1, goalie_);
        func_8003D524(rdram(), ctx());
    }
    // The goalie alone is handed over, in s3; the goal area is found from what the constructor
    // linked. One update runs the admission first and then a step of the state that results.
    void update() {
        Regs{ctx()}.s3() = goalie_;
        func_8003DA64(rdram(), ctx());
    }
    // The stored distance is independent of where the player stands, so a test can put a threat in
    // or out of range without moving anyone.
    uint32_t plant_threat(uint32_t team, float distance) {
        const uint32_t t = plant_player(team, 2, control_computer);
        set(rdram(), area_, goal_area::threat, t);
        set(rdram(), area_, goal_area::threat_distance, distance);
        return t;
    }

    uint32_t goalie_ = 0, area_ = 0;
    Vec3 stick_{0, 0, 0};
    // Clearing the recorded calls does not empty this list; a test with several rounds clears it
    // itself.
    std::vector<uint32_t> volumes_;
};

// Both halves of a row matter: a refused request leaves the state as it was, and in these rows the
// request stays in place whether granted or refused, so it can be tried again. Request 3 in state
// 7, for example, leaves state 7 and request 3.
TEST_F(GoalieStateTest, AdmissionTable) {
    struct Case {
        int32_t request, current;
        int32_t state, left_request;  // after the admission
        int16_t action;               // -1: untouched
    } cases[] = {
        {3, 0, 3, 3, 16}, {3, 10, 3, 3, 16}, {3, 7, 7, 3, -1},
        {4, 11, 4, 4, 17}, {4, 2, 2, 4, -1},
        {5, 7, 5, 5, -1}, {5, 3, 5, 5, -1}, {5, 2, 2, 5, -1},
        {7, 2, 7, 7, -1}, {7, 3, 3, 7, -1},
        {9, 0, 9, 9, -1}, {9, 2, 2, 9, -1}, {9, 14, 14, 9, -1},
        {10, 7, 10, 10, 23}, {11, 0, 11, 11, 24}, {10, 3, 3, 10, -1},
        {12, 9, 12, 12, 31}, {12, 15, 15, 12, -1},
        {14, 0, 14, 14, 32}, {14, 14, 14, 14, -1},
        {15, 14, 15, 15, 33}, {15, 15, 15, 15, -1},
        {1, 1, 1, 1, -1}, {1, 14, 14, 1, -1},
        {0, 5, 5, 0, -1}, {2, 0, 0, 2, -1}, {8, 0, 0, 8, -1}, {16, 0, 0, 16, -1}, {-1, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // The puck flag and a threat are planted for each row because requests 7 and 5 are cleared
        // without them. The action starts at -1 so that an admission that writes none can be told
        // from one that writes 0.
        set_state(c.current, c.request);
        set(rdram(), area_, goal_area::holds_puck, 1);
        set(rdram(), area_, goal_area::threat, player(1, 1));
        set(rdram(), goalie_, player::requested_state, int16_t{-1});
        admit();
        SCOPED_TRACE(testing::Message() << "request " << c.request << " in state " << c.current);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(request(), c.left_request);
        EXPECT_EQ(action(), c.action);
    }
    // The flags of states 14 and 15 and the rebound flag of the net block.
    set_state(0, 14);
    set(rdram(), area_, goal_area::flags, 1u);
    // From flags of 1, request 14 drops the bit and raises the rebound flag.
    admit();
    EXPECT_EQ(get(rdram(), area_, goal_area::flags), 0u);
    EXPECT_EQ(get(rdram(), area_, goal_area::rebound), 1);
    set_state(0, 15);
    // The exact 0x100 relies on the previous admission having left the flags at 0.
    admit();
    EXPECT_EQ(get(rdram(), area_, goal_area::flags), 0x100u);
}

// Unlike the refusals in the table, which leave the request standing, a request whose precondition
// is absent is reset to 0 and must be made anew.
TEST_F(GoalieStateTest, ChallengeAndHoldingRequestsClearWhenTheyCannotStart) {
    set_state(0, 5);
    set(rdram(), area_, goal_area::threat, 0u);
    admit();
    EXPECT_EQ(request(), 0);
    EXPECT_EQ(state(), 0);
    set(rdram(), area_, goal_area::threat, player(1, 1));
    // A threat is present now, so the face-off state is the one reason left for dropping the
    // challenge.
    set_game_state(simulation::match_flow::state_faceoff);
    set_state(0, 5);
    admit();
    EXPECT_EQ(request(), 0);
    set_state(0, 7);
    set(rdram(), area_, goal_area::holds_puck, 0);
    admit();
    EXPECT_EQ(request(), 0);
    EXPECT_EQ(state(), 0);
    // The goal reaction may cut a save short once its action is over.
    set_state(1, 9);
    set_animation_ended(true);
    admit();
    EXPECT_EQ(state(), 9);
}

// The margin limits belong to the lower band: for aim 1, 40.0 gives action 1 with flag 0x10, and
// 41.0 gives action 2 with no flag. Aim 4 has three bands, with 10.0, 10.5 and 40.5 giving actions
// 4, 3 and 5. The rebound flag is 0 for actions 6 and 10 and 1 for the others.
TEST_F(GoalieStateTest, SaveStylesByAimIndexAndMargin) {
    struct Case {
        int32_t aim, result;
        float margin;
        int16_t action;
        int32_t rebound;
        int32_t flags;
    } cases[] = {
        {0, 1, 50.0f, 6, 0, 0},      {7, 1, 50.0f, 6, 0, 0},       {1, 1, 41.0f, 2, 1, 0},
        {1, 1, 40.0f, 1, 1, 0x10},   {2, 1, 50.0f, 7, 1, 0},       {2, 1, 10.0f, 6, 0, 0x10},
        {3, 1, 50.0f, 11, 1, 0},     {3, 1, 40.0f, 10, 0, 0x10},   {4, 1, 40.0f, 3, 1, 0x10},
        {4, 1, 10.5f, 3, 1, 0x10},   {4, 1, 10.0f, 4, 1, 0x20},    {4, 1, 40.5f, 5, 1, 0},
        {5, 1, 15.0f, 9, 1, 0x10},   {5, 1, 15.5f, 8, 1, 0},       {6, 1, 10.0f, 13, 1, 0x20},
        {6, 1, 41.0f, 12, 1, 0},     {6, 1, 20.0f, 14, 1, 0x10},
        // A scoring chance remaps through the table (6 - k here): aim 1 plays style 5, aim 6 style 0.
        {1, 0, 0.0f, 9, 1, 0x10},    {6, 0, 0.0f, 6, 0, 0},
    };
    for (const Case& c : cases) {
        // Bit 0x40 is planted above the index to show that the lookup masks it off and the write
        // keeps it. A remapped aim is not stored back: aim 1 played as style 5 at margin 0 leaves
        // 1, 0x40 and the new 0x10.
        set_state(0, 1);
        set(rdram(), goalie_aim_index, c.aim | 0x40);
        set(rdram(), area_, goal_area::shot_result, c.result);
        set(rdram(), area_, goal_area::shot_margin, c.margin);
        admit();
        SCOPED_TRACE(testing::Message() << "aim " << c.aim << " margin " << c.margin);
        EXPECT_EQ(state(), 1);
        EXPECT_EQ(action(), c.action);
        EXPECT_EQ(get(rdram(), area_, goal_area::rebound), c.rebound);
        EXPECT_EQ(get(rdram(), goalie_aim_index), c.aim | 0x40 | c.flags);
    }
}

TEST_F(GoalieStateTest, ReadyStateRequestsHoldingOrAChallengeOfAnyTeamsThreat) {
    set_state(0);
    set(rdram(), area_, goal_area::holds_puck, 1);
    // The request is raised by the state's own step, which runs after the admission, so the state
    // changes one update later.
    update();
    EXPECT_EQ(request(), 7);
    EXPECT_EQ(state(), 0);  // admitted on the next frame
    // State 13 raises the same requests as state 0.
    set_state(13);
    set(rdram(), area_, goal_area::holds_puck, 0);
    plant_threat(0, 5.0f);  // a teammate
    update();
    EXPECT_EQ(request(), 5);
    set_state(0);
    // 12 lies beyond the threat range of 10 set in the constructor, so the request stays 0.
    plant_threat(1, 12.0f);
    update();
    EXPECT_EQ(request(), 0);
}

TEST_F(GoalieStateTest, CatchCountsTheSaveAndTakesThePuck) {
    set_state(1);
    set(rdram(), area_, goal_area::rebound, 0);
    set(rdram(), area_, goal_area::shot_result, shot_saved);
    update();
    EXPECT_EQ(state(), 1);  // no contact: nothing yet
    EXPECT_TRUE(fakes_.calls_to(count_shot).empty());
    // The update before this had no contact and changed nothing, so what follows is due to the
    // touch alone.
    set_contact(true);
    update();
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(request(), 2);
    EXPECT_EQ(get(rdram(), area_, goal_area::holds_puck), 1);
    // The holder comes from the fake of the give call, which proves that the goalie was passed as
    // its first argument.
    EXPECT_EQ(get(rdram(), puck, puck_record::holder), goalie_);
    ASSERT_EQ(fakes_.calls_to(count_shot).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(count_shot)[0].a0, 0u);
    EXPECT_EQ(fakes_.calls_to(audio::match_event)[0].a0, 32u);
    EXPECT_EQ(fakes_.calls_to(audio::announce_save)[0].a1, 1u);
}

TEST_F(GoalieStateTest, ScoringChanceVolumesLastOnlyForTheContactTest) {
    for (bool touching : {false, true}) {
        volumes_.clear();
        set_contact(touching);
        set_state(1);
        set(rdram(), area_, goal_area::shot_result, shot_chance);
        set(rdram(), area_, goal_area::holds_puck, 0);
        plant_vec3(puck_velocity, {0.0f, -2.0f, -5.0f});
        plant_float(puck_position + 4, 4.0f);
        update();
        // The wider test needs its own table for the contact check, then the goalie's normal one
        // must be back even when nothing was touched. Two setup calls in this order show both.
        EXPECT_EQ(volumes_, (std::vector<uint32_t>{0x800B1F30, goalie_volumes}));
        EXPECT_EQ(get(rdram(), goalie_, player::volume_table), goalie_volumes);
        EXPECT_EQ(state(), touching ? 2 : 1);
        // A high rebound falling is turned back up; a scoring chance is not smothered.
        EXPECT_EQ(f32(puck_velocity + 4), touching ? 2.0f : -2.0f);
        EXPECT_EQ(get(rdram(), area_, goal_area::holds_puck), 0);
    }
}

TEST_F(GoalieStateTest, ReboundOfASavedShotIsSmotheredWhenSlowAcrossTheGoal) {
    set_contact(true);
    set(rdram(), area_, goal_area::rebound, 1);
    set(rdram(), area_, goal_area::shot_result, shot_saved);
    struct Case {
        Vec3 velocity;
        bool smothered;
    } cases[] = {{{1.0f, 1.0f, -2.0f}, true}, {{3.0f, 3.0f, -2.0f}, false}, {{3.0f, 1.0f, 2.0f}, false}};
    for (const Case& c : cases) {
        // A smothered round leaves the goalie holding the puck, so both the flag and the holder
        // are reset before the next velocity.
        set_state(1);
        set(rdram(), area_, goal_area::holds_puck, 0);
        set(rdram(), puck, puck_record::holder, 0u);
        plant_vec3(puck_velocity, c.velocity);
        update();
        EXPECT_EQ(get(rdram(), area_, goal_area::holds_puck), c.smothered ? 1 : 0);
        // The volume swap belongs to scoring chances; a shot marked as saved is tested with the
        // goalie's normal volumes.
        EXPECT_TRUE(volumes_.empty());
    }
}

// At height 2.5 the puck is out of the stick's reach, whereas the next test plays it at 0.5.
TEST_F(GoalieStateTest, HighStickPlayEndsWithTheAnimationWithoutTouchingThePuck) {
    set_state(3);
    plant_float(puck_position + 4, 2.5f);
    update();
    EXPECT_EQ(state(), 3);
    set_animation_ended(true);
    update();
    EXPECT_EQ(state(), 0);
    EXPECT_TRUE(fakes_.calls_to(launch_puck).empty());
    EXPECT_TRUE(fakes_.calls_to(give_puck).empty());
}

TEST_F(GoalieStateTest, StickPlayPokesAHeldPuckAndCoversALooseOne) {
    set_state(3);
    plant_float(puck_position + 4, 0.5f);
    set(rdram(), puck, puck_record::holder, player(1, 3));
    update();
    ASSERT_EQ(fakes_.calls_to(launch_puck).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(launch_puck)[0].a2, float_to_bits(5.0f));  // 0.5 x 10 along the model's row
    EXPECT_EQ(get(rdram(), puck, puck_record::flags), puck_goalie_release);
    EXPECT_EQ(get(rdram(), area_, goal_area::last_puck_event), clock());
    set(rdram(), puck, puck_record::holder, 0u);
    update();  // the poke was just now: not covered yet
    EXPECT_EQ(get(rdram(), area_, goal_area::holds_puck), 0);
    // Covering waits for a while after the last puck event. The poke stamped that time with the
    // current clock, so moving the clock on by 1.5 is enough to let it through.
    set_clock(clock() + 1.5f);
    update();
    EXPECT_EQ(get(rdram(), area_, goal_area::holds_puck), 1);
}

TEST_F(GoalieStateTest, ChallengeOfATeammatePushesWithoutBodyContact) {
    for (uint32_t team : {0u, 1u}) {
        fakes_.clear_calls();
        set_state(5);
        const uint32_t t = plant_threat(team, 5.0f);
        // The threat stands on the +z axis from the goalie's point, which gives an angle of 0 and
        // so the straight action 30. The range check goes by the stored distance of 5, not by
        // these 10 units.
        plant_vec3(t + player::body_position, {0.0f, 0.0f, 10.0f});
        plant_vec3(area_ + goal_area::current, {0.0f, 0.0f, 0.0f});
        update();
        EXPECT_EQ(state(), 6);
        ASSERT_EQ(fakes_.calls_to(shove_player).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(body_contact).size(), team == 0 ? 0u : 1u);
        EXPECT_EQ(action(), 30);  // straight ahead, no hit
    }
    // A stored distance of 11 is past the range of 10, so the challenge is given up and the goalie
    // returns to state 0.
    set_state(5);
    set(rdram(), area_, goal_area::threat_distance, 11.0f);
    update();
    EXPECT_EQ(state(), 0);
}

TEST_F(GoalieStateTest, HoldingWithoutATargetKeepsThePuckWhileBothOptionHalvesAreZero) {
    set(rdram(), puck, puck_record::holder, goalie_);
    set(rdram(), area_, goal_area::holds_puck, 1);
    set(rdram(), area_, goal_area::last_puck_event, clock() - 100.0f);
    set_state(7);
    update();
    EXPECT_EQ(state(), 7);
    // The last puck event is 100 seconds old, so the holding time is long over and this halfword
    // alone decides. At 0 the goalie keeps the puck; at 1 he moves on to playing it.
    plant_halfword(front_end::game_options + front_end::game_option::play_style_option.offset, 1);
    update();
    EXPECT_EQ(state(), 8);
    EXPECT_EQ(action(), 15);
    EXPECT_EQ(get(rdram(), area_, goal_area::holds_puck), 0);
}

TEST_F(GoalieStateTest, PlayingThePuckClearsOrPassesAtTheReleaseEvent) {
    // A target of 0 means no receiver, so the puck is launched; otherwise it is passed. The
    // release flag runs 0, 1, 2: at 0 the state waits, at 1 it releases, and 2 is left behind, so
    // the same event is not taken twice.
    for (uint32_t target : {0u, player(0, 2)}) {
        fakes_.clear_calls();
        set(rdram(), puck, puck_record::holder, goalie_);
        set_state(8);
        set(rdram(), area_, goal_area::pass_target, target);
        set(rdram(), goalie_, player::release_flag, uint8_t{0});
        update();
        EXPECT_EQ(state(), 8);
        set(rdram(), goalie_, player::release_flag, uint8_t{1});
        update();
        EXPECT_EQ(state(), 0);
        EXPECT_EQ(get(rdram(), goalie_, player::release_flag), 2);
        EXPECT_EQ(get(rdram(), area_, goal_area::pass_target), 0u);
        EXPECT_EQ(fakes_.calls_to(launch_puck).size(), target == 0 ? 1u : 0u);
        EXPECT_EQ(fakes_.calls_to(pass_puck).size(), target == 0 ? 0u : 1u);
        if (target == 0) {
            // Compared as raw bits to demand the exact float, about 36.6667.
            EXPECT_EQ(fakes_.calls_to(launch_puck)[0].a2, 0x4212AAABu);
        }
    }
    // Once somebody else holds the puck there is nothing to play, so the state ends without
    // waiting for the release.
    set_state(8);
    set(rdram(), puck, puck_record::holder, player(1, 1));
    update();
    EXPECT_EQ(state(), 0);
}

TEST_F(GoalieStateTest, GoalReactionByTheScoresParity) {
    const uint32_t other = team_table.at(1);
    set(rdram(), other, team::goal_flag, uint8_t{1});
    struct Case {
        int16_t score, action;
    } cases[] = {{2, 18}, {3, 19}, {-1, 0}};
    for (const Case& c : cases) {
        set(rdram(), other, team::score, c.score);
        set_state(0);
        set(rdram(), goalie_, player::requested_state, int16_t{0});
        // The reaction step reads 1 in each of the three rounds, so it restarts with an admission
        // instead of counting on.
        update();  // requested and admitted, then the first step
        EXPECT_EQ(state(), 9);
        EXPECT_EQ(action(), c.action);
        EXPECT_EQ(get(rdram(), area_, goal_area::reaction_step), 1);
    }
    set(rdram(), other, team::goal_flag, uint8_t{0});
    update();
    EXPECT_EQ(state(), 0);
}

// Taking the puck also wipes what an earlier play left behind: the receiver goes from 3 to -1 and
// the release flag from 2 to 0, so the next release starts afresh.
TEST_F(GoalieStateTest, TakingThePuck) {
    Regs{ctx()}.s0() = area_;
    set(rdram(), goalie_, player::pass_receiver, int8_t{3});
    set(rdram(), goalie_, player::release_flag, uint8_t{2});
    func_8003AE60(rdram(), ctx());
    EXPECT_EQ(get(rdram(), area_, goal_area::holds_puck), 1);
    EXPECT_EQ(get(rdram(), area_, goal_area::last_puck_event), clock());
    EXPECT_EQ(get(rdram(), puck, puck_record::holder), goalie_);
    EXPECT_EQ(get(rdram(), goalie_, player::pass_receiver), -1);
    EXPECT_EQ(get(rdram(), goalie_, player::release_flag), 0);
}

} // namespace
} // namespace brelk::test::goalie_state_machine_test
