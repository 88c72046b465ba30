// The puck actions step in its order: the referee's drop, the releases of shots and passes,
// the face-off stance and draw, the relays to a computer or goalie holder, the one-timer and
// poke marks of a loose puck, and the wind-ups by kind and side with the release test.
#include <cmath>
#include <cstdint>
#include <vector>

#include "register_check.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// The tests run one step for one player, with the routines it calls replaced by fakes that record
// their arguments, and then check the recorded calls and the player, puck and goal area fields.
// The fixture sets up a neutral scene, and a test changes just the fields its branch depends on.
// The step returns 1 when it has set a face-off stance, started or continued a wind-up, or
// completed a reception, and 0 in the other cases checked here. Player fields persist between
// calls, so tables reset whatever the step itself writes.
zirera_func_t func_80044B08;
}

namespace brelk::test::puck_actions_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Scratch memory serves as the rink cell of the player under test, so a test picks the cell's kind
// by writing its flags here.
constexpr uint32_t cell_record = SimulationTest::scratch;

class PuckActionsTest : public SimulationTest {
protected:
    // The fakes decline by default: the puck may not be taken, nothing is received or poked, and
    // no receiver is found. A test that needs another answer installs its own fake over the
    // default. The aim starts at heading 0, straight along z.
    PuckActionsTest() {
        fake_matrix_maths();
        fake_angle_maths();
        plant_game_value(0x800AE6E8, 0.5);
        plant_game_value(0x800AE6F0, 0.25);
        p_ = plant_player(0, 1, control_human);
        mate_ = plant_player(0, 2, control_computer);
        goalie_ = plant_player(0, 5, control_goalie);
        opponent_ = plant_player(1, 3, control_computer);
        set(rdram(), p_, player::cell, cell_record);
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 100.0f);
        for (const uint32_t routine : {give_puck, release_shot, simulation::audio::player_event_sound, pass_puck,
                                       relay_pass_request, relay_shot_request}) {
            fakes_.fake(routine);
        }
        fakes_.fake_returning(may_take_puck, 0);
        fakes_.fake_returning(receive_puck, 0);
        fakes_.fake_returning(poke_check, 0);
        fakes_.fake_returning(start_pass, 0);
        fakes_.fake(choose_receiver, [](uint8_t*, zirera_context* c) { set_float_result(c, 0.0f); });
        aim_at(0.0f);
    }
    // The cell's aim point lies 10 units from the player along a heading.
    void aim_at(float heading) {
        // The heading is captured by value because the fake runs later, inside the step, when this
        // call has already returned. Heading 0.5 puts the point at about x 4.79, z 8.78.
        fakes_.fake(cell_aim_point, [heading](uint8_t* r, zirera_context* c) {
            write_vec3(r, arg_u32(c, 1), {10.0f * std::sin(heading), 0.0f, 10.0f * std::cos(heading)});
        });
    }
    // Runs the step for the player under test and hands back its result register. The second
    // argument tells the step whether a face-off is on.
    uint32_t act(uint32_t faceoff = 0) {
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, faceoff);
        func_80044B08(rdram(), ctx());
        return result_u32(ctx());
    }
    size_t calls(uint32_t routine) const { return fakes_.calls_to(routine).size(); }

    uint32_t p_, mate_, goalie_, opponent_;
};

// Holding the puck is not enough: until the release flag is up, nothing is given away. The release
// then calls give_puck with 0, which leaves no holder, and sends the puck down at 3. The
// orientation is planted as identity so that the world and body velocities can be expected to be
// equal.
TEST_F(PuckActionsTest, TheRefereeDropsThePuckOnItsReleaseFrame) {
    set(rdram(), p_, player::control, control_referee);
    plant_identity(puck_orientation);
    set(rdram(), p_, player::has_puck, uint8_t{1});
    EXPECT_EQ(act(), 0u);
    EXPECT_EQ(calls(give_puck), 0u);
    set(rdram(), p_, player::release_flag, uint8_t{1});
    EXPECT_EQ(act(), 0u);
    ASSERT_EQ(calls(give_puck), 1u);
    EXPECT_EQ(fakes_.calls_to(give_puck)[0].a0, 0u);
    EXPECT_EQ(vec3(puck_velocity).y, -3.0f);
    EXPECT_EQ(vec3(puck_body_velocity).y, -3.0f);
    // Goalies, set-aside players and players out of play do nothing here.
    for (const uint8_t control : {control_none, control_goalie, control_boxed}) {
        // The recorded give_puck call has to go first, or the check for an empty call list would
        // fail on it.
        fakes_.clear_calls();
        set(rdram(), p_, player::control, control);
        set(rdram(), p_, player::request_a, int16_t{1});
        EXPECT_EQ(act(), 0u);
        EXPECT_TRUE(fakes_.calls().empty());
    }
}

// A shot state counts in the active, the queued or the requested field, and release_shot must
// still run just once. It receives the stored shot kind, 54, while the sound gets the previous
// state, 66.
TEST_F(PuckActionsTest, AShotStateAnywhereReleasesTheShot) {
    set(rdram(), p_, player::has_puck, uint8_t{1});
    set(rdram(), p_, player::release_flag, uint8_t{1});
    set(rdram(), p_, player::shot_kind, int16_t{54});
    set(rdram(), p_, player::previous_state, int16_t{66});
    // The event is 12 for a plain shot with a nonzero release result and 13 when the one-timer was
    // up. A zero result gives 17, and so does cell bit 0x100, which outranks both the nonzero
    // result and the one-timer in the last row.
    struct Case {
        int16_t active, queued, requested;
        uint32_t on_goal, cell_bits, one_timer;
        uint32_t event;
    } cases[] = {
        {52, 0, 0, 1, 0, 0, 12},  {0, 75, 0, 1, 0, 0, 12},     {0, 0, 66, 1, 0, 1, 13},
        {75, 0, 0, 0, 0, 0, 17},  {75, 0, 0, 1, 0x100, 1, 17},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        fakes_.fake_returning(release_shot, c.on_goal);
        set(rdram(), cell_record, rink_cell::flags, c.cell_bits);
        set(rdram(), p_, player::action_state, c.active);
        set(rdram(), p_, player::queued_state, c.queued);
        set(rdram(), p_, player::requested_state, c.requested);
        set(rdram(), p_, player::one_timer, c.one_timer);
        set(rdram(), p_, player::one_timer_shot, uint8_t{0});
        EXPECT_EQ(act(), 0u);
        ASSERT_EQ(calls(release_shot), 1u);
        EXPECT_EQ(fakes_.calls_to(release_shot)[0].a0, 54u);
        const auto& sound = fakes_.calls_to(simulation::audio::player_event_sound);
        ASSERT_EQ(sound.size(), 1u);
        EXPECT_EQ(sound[0].a0, 66u);
        EXPECT_EQ(sound[0].a1, c.event);
        EXPECT_EQ(sound[0].a2, uint32_t{control_human});
        // The one-timer flag is spent on the release frame.
        EXPECT_EQ(get(rdram(), p_, player::one_timer), 0u);
        EXPECT_EQ(get(rdram(), p_, player::one_timer_shot), c.one_timer);
    }
}

// The receiver is stored as a slot number in the player's own team, so slot 2 resolves to the
// mate's address. With a receiver already chosen the search is skipped. With -1 the search runs,
// and since the default fake leaves the -1 in place, the pass falls to the goalie.
TEST_F(PuckActionsTest, APassGoesToTheChosenReceiverOrTheGoalie) {
    set(rdram(), p_, player::has_puck, uint8_t{1});
    set(rdram(), p_, player::release_flag, uint8_t{1});
    set(rdram(), p_, player::action_state, int16_t{79});
    set(rdram(), p_, player::pass_receiver, int8_t{2});
    act();
    EXPECT_EQ(fakes_.calls_to(pass_puck)[0].a0, mate_);
    EXPECT_EQ(calls(choose_receiver), 0u);
    // No receiver chosen and none found: back to the goalie.
    fakes_.clear_calls();
    set(rdram(), p_, player::pass_receiver, int8_t{-1});
    act();
    EXPECT_EQ(calls(choose_receiver), 1u);
    EXPECT_EQ(fakes_.calls_to(pass_puck)[0].a0, goalie_);
    // Found on asking.
    fakes_.clear_calls();
    // This fake reports its find by writing the slot into the player and returns the same 0 as the
    // default one. The pass reaching the mate shows that the step reads the field again after the
    // call.
    fakes_.fake(choose_receiver, [this](uint8_t* r, zirera_context* c) {
        set(r, p_, player::pass_receiver, int8_t{2});
        set_float_result(c, 0.0f);
    });
    set(rdram(), p_, player::pass_receiver, int8_t{-1});
    act();
    EXPECT_EQ(fakes_.calls_to(pass_puck)[0].a0, mate_);
}

// The release flag is up in shot state 51, but the player has no puck, so no shot is released. The
// one-timer is still moved into one_timer_shot, and the step carries on.
TEST_F(PuckActionsTest, AReleaseWithoutThePuckCostsTheOneTimerAndGoesOn) {
    set(rdram(), p_, player::one_timer, 1u);
    set(rdram(), p_, player::release_flag, uint8_t{1});
    set(rdram(), p_, player::action_state, int16_t{51});
    EXPECT_EQ(act(), 0u);
    EXPECT_EQ(calls(receive_puck), 1u);
    EXPECT_EQ(calls(release_shot), 0u);
    EXPECT_EQ(get(rdram(), p_, player::one_timer), 0u);
    EXPECT_EQ(get(rdram(), p_, player::one_timer_shot), 1u);
    // The aim lookup shows that the step ran on past the release instead of returning there.
    EXPECT_EQ(calls(cell_aim_point), 1u);
    // A player going down loses the one-timer at once.
    fakes_.clear_calls();
    set(rdram(), p_, player::one_timer, 1u);
    set(rdram(), p_, player::action_state, int16_t{41});
    EXPECT_EQ(act(), 0u);
    EXPECT_EQ(get(rdram(), p_, player::one_timer), 0u);
    EXPECT_TRUE(fakes_.calls().empty());
}

TEST_F(PuckActionsTest, FaceOffStanceAndDrawByTheReceiverAngle) {
    set(rdram(), team_table.at(0), team::faceoff_taker, p_);
    // Without a pass request the state is 83 for an angle above 0 and up to 0.5 inclusive,
    // otherwise 82. With a request and a receiver it is 85 at 0.25 and 84 at 0 or 0.3, and
    // draw_by_code becomes 0. Code 259 gives 85 and sets draw_by_code to 1. A request with
    // receiver -1 is handled as if there were none, so angle 0.1 gives 83. The preset 7 shows
    // where draw_by_code is left untouched.
    struct Case {
        float angle;
        bool asks;
        int8_t receiver;
        int16_t code;
        int16_t state;
        int32_t by_code;
    } cases[] = {
        {0.0f, false, 2, 0, 82, 7},    {0.5f, false, 2, 0, 83, 7},  {0.51f, false, 2, 0, 82, 7},
        {-0.1f, false, 2, 0, 82, 7},   {0.0f, true, 2, 0, 84, 0},   {0.25f, true, 2, 0, 85, 0},
        {0.3f, true, 2, 0, 84, 0},     {0.1f, false, 2, 259, 85, 1}, {0.1f, true, -1, 0, 83, 7},
    };
    for (const Case& c : cases) {
        const float angle = c.angle;
        const int8_t receiver = c.receiver;
        fakes_.fake(choose_receiver, [this, angle, receiver](uint8_t* r, zirera_context* ctx) {
            set(r, p_, player::pass_receiver, receiver);
            set_float_result(ctx, angle);
        });
        set(rdram(), p_, player::request_b, static_cast<int16_t>(c.asks));
        set(rdram(), p_, player::request_code, c.code);
        set(rdram(), p_, player::draw_by_code, 7);
        EXPECT_EQ(act(1), 1u);
        EXPECT_EQ(get(rdram(), p_, player::requested_state), c.state) << c.angle;
        EXPECT_EQ(get(rdram(), p_, player::draw_by_code), c.by_code) << c.angle;
    }
    // Not the taker, or not in a face-off: no stance.
    set(rdram(), team_table.at(0), team::faceoff_taker, mate_);
    set(rdram(), p_, player::requested_state, int16_t{0});
    act(1);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 0);
}

// The pass request is looked at first, so with both requests up just the pass is relayed. A human
// holder gets neither. A teammate has the puck in each row, so the step must not try to take it
// either.
TEST_F(PuckActionsTest, RequestsAreRelayedOnlyToAComputerOrGoalieHolder) {
    struct Case {
        uint32_t holder;
        uint8_t holder_control;
        bool pass, shot;
        size_t pass_relays, shot_relays;
    } cases[] = {
        {2, control_computer, true, true, 1, 0}, {2, control_computer, false, true, 0, 1},
        {5, control_goalie, true, false, 1, 0},  {2, control_human, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        const uint32_t h = player(0, c.holder);
        set(rdram(), h, player::control, c.holder_control);
        set(rdram(), puck, puck_record::holder, h);
        set(rdram(), p_, player::request_b, static_cast<int16_t>(c.pass));
        set(rdram(), p_, player::request_a, static_cast<int16_t>(c.shot));
        EXPECT_EQ(act(), 0u);
        EXPECT_EQ(calls(relay_pass_request), c.pass_relays);
        EXPECT_EQ(calls(relay_shot_request), c.shot_relays);
        if (c.pass_relays != 0) {
            EXPECT_EQ(fakes_.calls_to(relay_pass_request)[0].a0, p_);
            EXPECT_EQ(fakes_.calls_to(relay_pass_request)[0].a1, h);
            // The pass request is used up by the relay, so it is not relayed again on the next
            // step.
            EXPECT_EQ(get(rdram(), p_, player::request_b), 0);
        }
        EXPECT_EQ(calls(may_take_puck), 0u);
    }
}

// The one-timer is armed on the pass receiver, not on the player being stepped, and stamped with
// the current clock. Arming does not end the step: the same call still goes on to the take and
// poke checks.
TEST_F(PuckActionsTest, ALoosePassArmsTheOneTimerAndAPokeCallMarksTheGoalArea) {
    set(rdram(), puck, puck_record::pass_receiver, mate_);
    set(rdram(), puck, puck_record::flags, puck_pass);
    set(rdram(), p_, player::request_a, int16_t{1});
    act();
    EXPECT_EQ(get(rdram(), mate_, player::one_timer), 1u);
    EXPECT_EQ(get(rdram(), mate_, player::one_timer_time), clock());
    EXPECT_EQ(calls(may_take_puck), 1u);
    EXPECT_EQ(calls(poke_check), 1u);
    // A human receiver other than the asker is not armed; the pass flag must be up.
    set(rdram(), mate_, player::one_timer, 0u);
    set(rdram(), mate_, player::control, control_human);
    act();
    EXPECT_EQ(get(rdram(), mate_, player::one_timer), 0u);
    set(rdram(), puck, puck_record::pass_receiver, p_);
    set(rdram(), puck, puck_record::flags, 0u);
    act();
    EXPECT_EQ(get(rdram(), p_, player::one_timer), 0u);

    // Request 263 against a loose puck or an opposing holder marks the team's goal area.
    for (const uint32_t holder : {0u, opponent_}) {
        set(rdram(), puck, puck_record::holder, holder);
        set(rdram(), p_, player::request_code, int16_t{263});
        set(rdram(), goal_areas.at(0), goal_area::called_slot, -1);
        // Moving the clock gives each pass its own time, so a stamp left over from the loose-puck
        // pass cannot satisfy the check for the opposing holder. The slot is reset to -1 for the
        // same reason, and becomes 1, the caller's slot.
        set_clock(clock() + 1.0f);
        act();
        EXPECT_EQ(get(rdram(), goal_areas.at(0), goal_area::called_slot), 1);
        EXPECT_EQ(get(rdram(), goal_areas.at(0), goal_area::called_time), clock());
    }
    // A take that the reception completes ends the step with 1.
    fakes_.fake_returning(may_take_puck, 1);
    // Both fakes have to agree before the step returns 1. The opponent is still the holder from
    // the last loop pass, which is why may_take_puck is expected to receive that address.
    fakes_.fake_returning(receive_puck, 1);
    EXPECT_EQ(act(), 1u);
    EXPECT_EQ(fakes_.calls_to(may_take_puck).back().a1, opponent_);
}

// The wind-ups with the real kind steps, slow turn, release test and durations.
class WindUpTest : public PuckActionsTest {
protected:
    // The base constructor has already planted the player, so its fields can be set here. Each
    // test starts with the puck held and a shot requested.
    WindUpTest() {
        // Literal types matter here: the unsuffixed doubles sit 8 bytes apart and the f values 4,
        // matching the spacing of the addresses.
        plant_game_value(0x800AE678, -0.1);
        plant_game_value(0x800AE680, 0.1);
        plant_game_value(0x800AE688, -0.05f);
        plant_game_value(0x800AE68C, 0.05f);
        plant_game_value(0x800AE690, 0.2f);
        plant_game_value(0x800AE694, -0.05f);
        plant_game_value(0x800AE698, 0.05f);
        plant_game_value(0x800AE69C, 0.2f);
        plant_game_value(0x800AE6A0, -0.05f);
        plant_game_value(0x800AE6A4, 0.05f);
        set(rdram(), p_, player::has_puck, uint8_t{1});
        set(rdram(), p_, player::request_a, int16_t{1});
    }
};

// The cell bits are tried in the order 1, 4, 2, 8, as the combined rows show: 4 | 2 at -0.5 gives
// 70, the state of bit 4, not 68. Bits 4 and 8 share 69 and 70 on the sides and differ just at the
// centre. Heading 0.5 yields a turn of 0.3, -0.5 yields -0.3, and 0 stays 0. The requested state
// is cleared per row so that each one begins a new wind-up.
TEST_F(WindUpTest, KindBySideGivesTheWindUpState) {
    struct Case {
        uint32_t bits;
        float heading;
        int16_t state;
    } cases[] = {
        {1, 0.0f, 51},   {1, 0.5f, 65},  {1, -0.5f, 67}, {4, 0.0f, 52},  {4, 0.5f, 69}, {4, -0.5f, 70},
        {2, 0.0f, 54},   {2, 0.5f, 66},  {2, -0.5f, 68}, {8, 0.0f, 53},  {8, 0.5f, 69}, {8, -0.5f, 70},
        {1 | 4, 0.5f, 65}, {4 | 2, -0.5f, 70}, {2 | 8, 0.0f, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " heading " << c.heading);
        aim_at(c.heading);
        set(rdram(), cell_record, rink_cell::flags, c.bits);
        set(rdram(), p_, player::requested_state, int16_t{0});
        EXPECT_EQ(act(), 1u);
        EXPECT_EQ(get(rdram(), p_, player::requested_state), c.state);
        EXPECT_EQ(get(rdram(), p_, player::shot_kind), c.state);
        EXPECT_EQ(get(rdram(), p_, player::windup_turn), get(rdram(), p_, player::turn_amount));
        // The positive side aims 0.2 short of the heading, the negative 0.2 past it.
        const float target = c.heading > 0.1f ? c.heading - 0.2f : (c.heading < -0.1f ? c.heading + 0.2f : c.heading);
        EXPECT_FLOAT_EQ(get(rdram(), p_, player::turn_amount), target);
    }
    // No shot request and no one-timer: no wind-up, even in a shooting cell.
    set(rdram(), p_, player::request_a, int16_t{0});
    set(rdram(), p_, player::requested_state, int16_t{0});
    // The cell still carries bits 2 and 8 from the last row, so the missing request is what
    // prevents the wind-up.
    EXPECT_EQ(act(), 0u);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 0);
    // A cell without shot bits: none either.
    set(rdram(), p_, player::request_a, int16_t{1});
    set(rdram(), cell_record, rink_cell::flags, 0x100u);
    EXPECT_EQ(act(), 0u);
}

// Kinds 51 and 65 release at a hold time of 2, and kinds 52, 53, 54 and 69 at 5. The limit itself
// counts: 1.99 keeps state 51, while 2.0 moves on to 75. The step returns 1 either way.
TEST_F(WindUpTest, TheShotGoesWhenTheHoldTimeReachesTheLimit) {
    struct Case {
        int16_t kind;
        float hold;
        int16_t after;
    } cases[] = {{51, 1.99f, 51}, {51, 2.0f, 75}, {65, 2.0f, 75}, {52, 4.99f, 52}, {69, 5.0f, 75},
                 {54, 5.0f, 75},  {53, 4.9f, 53}, {53, 5.0f, 75}};
    for (const Case& c : cases) {
        set(rdram(), p_, player::requested_state, c.kind);
        set(rdram(), p_, player::action_state, c.kind);
        set(rdram(), p_, player::hold_time, c.hold);
        EXPECT_EQ(act(), 1u);
        EXPECT_EQ(get(rdram(), p_, player::requested_state), c.after) << c.kind << " " << c.hold;
    }
    // The release fires while the active state is not yet a shot state: the wind-up goes on.
    set(rdram(), p_, player::requested_state, int16_t{51});
    set(rdram(), p_, player::action_state, int16_t{30});
    set(rdram(), p_, player::hold_time, 3.0f);
    // A hold time of 3 is past the limit of 2 for kind 51, so active state 30 is what holds the
    // shot back.
    act();
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 51);
    // Letting go of the request releases too.
    set(rdram(), p_, player::action_state, int16_t{51});
    set(rdram(), p_, player::hold_time, 0.0f);
    set(rdram(), p_, player::request_a, int16_t{0});
    act();
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 75);
}

TEST_F(PuckActionsTest, LateInThePeriodTheAimIsTheFallbackPoint) {
    set(rdram(), p_, player::has_puck, uint8_t{1});
    // The bound is strict: at exactly 5.0 the last argument is still 0, and at 4.99 it turns to 1.
    for (const float left : {5.0f, 4.99f}) {
        fakes_.clear_calls();
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, left);
        act();
        const auto& aim = fakes_.calls_to(cell_aim_point);
        ASSERT_EQ(aim.size(), 1u);
        EXPECT_EQ(aim[0].a0, cell_record);
        EXPECT_EQ(aim[0].a2, 1u);  // team 0 mirrors
        EXPECT_EQ(aim[0].a3, left < 5.0f ? 1u : 0u);
    }
}

TEST_F(PuckActionsTest, TheStepKeepsEveryCalleeSavedRegister) {
    set(rdram(), p_, player::has_puck, uint8_t{1});
    set(rdram(), p_, player::request_a, int16_t{1});
    set(rdram(), cell_record, rink_cell::flags, 1u);
    // Cell bit 1 leads the step into this fake, which leaves junk in s0, s3 and f22, registers a
    // callee must preserve under o32. The check therefore passes only if the code above the fake
    // restores them from its own saved copies.
    fakes_.fake(windup_kind_51, [](uint8_t*, zirera_context* c) {
        Regs{c}.s0() = 1u;
        Regs{c}.s3() = 2u;
        FloatRegs{c}.f22() = 3.0f;
    });
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { act(); }));
}

} // namespace
} // namespace brelk::test::puck_actions_test
