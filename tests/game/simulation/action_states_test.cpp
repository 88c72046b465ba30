// The action-state pass: requested state by reverse flag and control byte into the queued
// state, the board contact through a boundary fake, the cancels, the team reactions and the
// reverse window.
#include <cstdint>
#include <vector>

#include "register_check.hpp"
#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_80042710, func_8004277C, func_8004292C, func_80042B70;
}

namespace brelk::test::action_states_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// The fixture gives the pass a computer skater with the contact check on and nothing to hit. Each
// test then changes the boundary answer or single fields and calls pass.
class ActionStateTest : public SimulationTest {
protected:
    ActionStateTest() {
        fake_matrix_maths();
        fake_angle_maths();
        // The look-ahead factor of the contact check: a skater at x 1.0 with velocity 8.0 is
        // tested at 1.0 + 8.0 * 0.25 = 3.0.
        plant_game_value(0x800AE348, 0.25);
        for (uint32_t i = 0; i < 3; ++i) plant_game_value(0x800AE330 + 4 * i, 0.0f);
        plant_game_value(0x800AE3C8, 1.5707963267948966);
        plant_game_value(0x800AE3D0, -0.5);
        plant_game_value(0x800AE3D8, 0.5);
        p_ = plant_player(0, 3, control_computer);
        set(rdram(), p_, player::contact_check, uint8_t{1});
        fakes_.fake(push_off_boards);
        // Zero means no net was touched; a test that wants a net contact replaces this answer.
        fakes_.fake_returning(net_part_hit, 0);
        boards(0);
        // The skater is taken from s0, not from an argument register, so the fake relies on the
        // pass keeping his address there when it calls. It leaves 30 as the requested state.
        fakes_.fake(fast_turn, [](uint8_t* r, zirera_context* c) {
            set(r, Regs{c}.s0().u(), player::requested_state, int16_t{30});
        });
    }
    // Sets what the boards answer from now on: 0 is no contact, and any other code used here
    // counts as one.
    void boards(uint32_t code) { fakes_.fake_returning(boundary_code, code); }
    // Runs the pass for one request. The queued state is first set to -9, a marker that no
    // expected state uses, so a pass that queues nothing can be told from one that queues 0.
    void pass(int16_t requested, uint32_t faceoff = 0) {
        set(rdram(), p_, player::requested_state, requested);
        set(rdram(), p_, player::queued_state, int16_t{-9});
        // The pass has no ordinary arguments: it expects the skater in s2 and the faceoff flag in
        // s3.
        Regs{ctx()}.s2() = p_;
        Regs{ctx()}.s3() = faceoff;
        func_80042B70(rdram(), ctx());
    }
    int16_t queued() const { return get(rdram(), p_, player::queued_state); }

    uint32_t p_;
};

// One row: the request, the skater's settings, the boards' answer and the state that must end up
// queued. A queued value of -9 means the pass must leave the field alone, as for 56 with a
// contact.
struct PassCase {
    int16_t requested;
    int8_t reverse;
    uint8_t control;
    bool holds_puck;
    uint32_t boundary;
    int16_t queued;
};

TEST_F(ActionStateTest, RequestedStatesBecomeQueuedStates) {
    const PassCase cases[] = {
        // contact states without and with a board contact
        {1, 0, control_computer, false, 0, 1},      {1, 0, control_computer, false, 2, 2},
        {11, 0, control_computer, false, 2, 12},    {15, 0, control_computer, false, 2, 17},
        {16, 0, control_computer, false, 2, 18},    {30, 0, control_computer, false, 0, 30},
        // a state that reaches the check only on its own
        {5, 0, control_computer, false, 2, 5},      {56, 0, control_computer, false, 2, -9},
        {56, 0, control_computer, false, 0, 56},    {77, 0, control_computer, false, 0, 77},
        // the reverse mirror runs after the contact; the contact reactions are not mirrored
        {30, 1, control_computer, false, 0, 31},    {5, 1, control_computer, false, 0, 6},
        {8, 1, control_computer, false, 0, 7},      {21, 1, control_computer, false, 0, 23},
        {22, 1, control_computer, false, 0, 24},    {1, 1, control_computer, false, 2, 2},
        // the referee's states
        {1, 0, control_referee, false, 0, 86},      {83, 0, control_referee, false, 0, 86},
        {11, 0, control_referee, false, 0, 91},     {30, 0, control_referee, true, 0, 30},
        // the holder's variants
        {1, 0, control_computer, true, 0, 0},       {30, 0, control_human, true, 0, 29},
        {30, 1, control_human, true, 0, 31},        {16, 0, control_human, true, 2, 18},
        {22, 0, control_human, true, 0, 19},        {7, 1, control_human, true, 0, 5},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.requested << " reverse " << int(c.reverse) << " control "
                                        << int(c.control) << " puck " << c.holds_puck << " boundary " << c.boundary);
        boards(c.boundary);
        set(rdram(), p_, player::reverse, c.reverse);
        set(rdram(), p_, player::control, c.control);
        set(rdram(), p_, player::has_puck, static_cast<uint8_t>(c.holds_puck));
        set(rdram(), p_, player::contact_bits, 0u);
        pass(c.requested);
        EXPECT_EQ(queued(), c.queued);
        // The requests for which the boards are consulted. State 5 is not among them, so with
        // boundary code 2 it still passes through as 5 and its contact bit stays clear.
        const bool checked = c.requested == 1 || c.requested == 11 || c.requested == 15 || c.requested == 16 ||
                             c.requested == 30 || c.requested == 56 || c.requested == 57;
        // Bit 0 records a contact, and it should be set only when the request reaches the check
        // and the boards answer non-zero.
        EXPECT_EQ(get(rdram(), p_, player::contact_bits) & 1u, checked && c.boundary != 0 ? 1u : 0u);
    }
}

TEST_F(ActionStateTest, TheContactCheckTestsAPointAheadAndTheNets) {
    set(rdram(), p_, player::velocity_x, 8.0f);
    set(rdram(), p_, player::x, 1.0f);
    set(rdram(), p_, player::z, 2.0f);
    // The boards still answer 0 from the constructor, so the contact in this half comes from the
    // net alone.
    fakes_.fake_returning(net_part_hit, 7);
    pass(11);
    // The boards were asked at the point ahead, the nets along the step to it.
    const auto net_call = fakes_.calls_to(net_part_hit)[0];
    // The start of 1.0 plus 8.0 * 0.25; the a2 check below finds the same 3.0 passed as raw float
    // bits.
    EXPECT_EQ(vec3(net_call.a0).x, 3.0f);
    EXPECT_EQ(net_call.a2, float_to_bits(3.0f));
    // The net's own code is handed on as the contact code, and the state then moves from 11 to 12
    // just as after a board contact.
    EXPECT_EQ(fakes_.calls_to(push_off_boards)[0].a0, 7u);
    EXPECT_EQ(queued(), 12);

    // With the check off there is no contact and the state goes on unchanged.
    fakes_.clear_calls();
    set(rdram(), p_, player::contact_check, uint8_t{0});
    // The boards would now report a contact, so an unchanged 11 and an empty call list show that
    // they were not even asked.
    boards(3);
    pass(11);
    EXPECT_EQ(queued(), 11);
    EXPECT_TRUE(fakes_.calls_to(boundary_code).empty());
}

TEST_F(ActionStateTest, AHeadOnOrGlancingBoardHitFromState30) {
    boards(1);
    // The wall frame is the identity: the facing's (y, x) angle decides.
    fakes_.fake(push_off_boards, [this](uint8_t*, zirera_context* c) { plant_identity(arg_u32(c, 3) + 4); });
    // With an identity wall frame, the facing gives the angle directly: (1, 0) is 0 and queues 33,
    // (0, 1) is a quarter turn and queues 32, and (-1, 0.01) is nearly a half turn and queues 34.
    struct Case {
        Vec3 facing;
        int16_t queued;
    } cases[] = {{{1, 0, 0}, 33}, {{0, 1, 0}, 32}, {{-1, 0.01f, 0}, 34}};
    for (const Case& c : cases) {
        plant_vec3(p_ + player::facing, c.facing);
        pass(30);
        EXPECT_EQ(queued(), c.queued);
    }
}

TEST_F(ActionStateTest, CancelsQueueState76UnlessFalling) {
    // The two routines share the queueing and the release flag and differ only in which request
    // they clear.
    for (const auto routine : {func_80042710, func_8004277C}) {
        // 44 is the falling state: there the 5 queued beforehand must survive, while 30 is
        // replaced by 76.
        for (const int16_t requested : {int16_t{30}, int16_t{44}}) {
            set(rdram(), p_, player::requested_state, requested);
            set(rdram(), p_, player::queued_state, int16_t{5});
            set(rdram(), p_, player::request_a, int16_t{1});
            set(rdram(), p_, player::request_b, int16_t{1});
            set(rdram(), p_, player::release_flag, uint8_t{0});
            set_arg(ctx(), 0, p_);
            routine(rdram(), ctx());
            EXPECT_EQ(queued(), requested == 44 ? 5 : 76);
            EXPECT_EQ(get(rdram(), p_, player::release_flag), 2);
            // The first routine clears request_b and keeps request_a; the second does the
            // opposite. Both start at 1, so clearing the wrong one fails one of these two checks.
            EXPECT_EQ(get(rdram(), p_, player::request_b), routine == func_80042710 ? 0 : 1);
            EXPECT_EQ(get(rdram(), p_, player::request_a), routine == func_80042710 ? 1 : 0);
        }
    }
}

TEST_F(ActionStateTest, PuckActionsWithoutThePuckAreCancelled) {
    fakes_.fake(cancel_shot_action);
    fakes_.fake(cancel_pass_action);
    // A zero in both counts covers the exceptions: state 75, state 84 during a faceoff, and state
    // 52 with a one-timer pending.
    struct Case {
        int16_t active, requested;
        uint32_t faceoff, one_timer;
        size_t shot_cancels, pass_cancels;
    } cases[] = {
        {51, 0, 0, 0, 1, 0}, {70, 0, 0, 0, 1, 0}, {75, 0, 0, 0, 0, 0}, {78, 0, 0, 0, 0, 1},
        {84, 0, 1, 0, 0, 0}, {52, 0, 0, 1, 0, 0},
        // a pass request during a wind-up cancels the shot in the first step, and again later
        {53, 78, 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        // The counts are compared exactly, so calls from the previous row have to be dropped
        // first.
        fakes_.clear_calls();
        set(rdram(), p_, player::action_state, c.active);
        set(rdram(), p_, player::one_timer, c.one_timer);
        pass(c.requested, c.faceoff);
        EXPECT_EQ(fakes_.calls_to(cancel_shot_action).size(), c.shot_cancels) << c.active;
        EXPECT_EQ(fakes_.calls_to(cancel_pass_action).size(), c.pass_cancels) << c.active;
    }
}

TEST_F(ActionStateTest, TeamReactions) {
    // Some rows start in a state other than 0, so the shot cancel is replaced to keep it from
    // changing the record under test.
    fakes_.fake(cancel_shot_action);
    const uint32_t own = team_table.at(0), other = team_table.at(1);
    // The queued state depends on whose flag is up and on the slot: the own flag gives 71 to 74,
    // the other team's 119 to 121, and game state 10 gives 115 or 116. A skater already in state
    // 40 or 123 does not react.
    struct Case {
        uint8_t own_flag, other_flag;
        int32_t game_state;
        int8_t slot;
        bool designated;
        int16_t active;
        int16_t queued;
    } cases[] = {
        {1, 0, 1, 3, false, 0, 71},  {1, 0, 1, 1, false, 0, 72}, {1, 0, 1, 2, false, 0, 73},
        {1, 0, 1, 2, true, 0, 74},   {0, 1, 1, 1, false, 0, 120}, {0, 1, 1, 2, false, 0, 121},
        {0, 1, 1, 4, false, 0, 119}, {0, 0, 10, 3, false, 0, 115}, {0, 0, 10, 4, false, 0, 116},
        {0, 0, 1, 4, false, 0, 1},   {1, 0, 1, 3, false, 40, 1},  {1, 1, 1, 3, false, 123, 1},
    };
    for (const Case& c : cases) {
        set(rdram(), own, team::reaction, c.own_flag);
        set(rdram(), other, team::reaction, c.other_flag);
        set_game_state(c.game_state);
        set(rdram(), p_, player::slot, c.slot);
        set(rdram(), p_, player::action_state, c.active);
        set(rdram(), puck, puck_record::releaser, c.designated ? p_ : 0u);
        // State 1 goes through as 1 when there is no contact and no reaction, so any other result
        // comes from the reaction step.
        pass(1);
        EXPECT_EQ(queued(), c.queued) << int(c.own_flag) << int(c.other_flag) << " slot " << int(c.slot);
    }
    // Control 0 or 5 takes no reaction.
    set(rdram(), own, team::reaction, uint8_t{1});
    set(rdram(), p_, player::action_state, int16_t{0});
    set(rdram(), p_, player::control, control_boxed);
    pass(1);
    EXPECT_EQ(queued(), 1);
}

TEST_F(ActionStateTest, TheWindowClosesOutsideTurnStatesAndTheSkipFlagClears) {
    // The rows fit a turn range of 25 to 28. The window stays open if either the active or the
    // requested state lies in it, and the pair 24 and 29, one step outside at each end, closes it.
    struct Case {
        int16_t active, requested;
        int8_t window_after;
    } cases[] = {{0, 1, 0}, {25, 1, 1}, {0, 27, 1}, {28, 26, 1}, {24, 29, 0}};
    for (const Case& c : cases) {
        set(rdram(), p_, player::reverse_window, int8_t{1});
        set(rdram(), p_, player::skip_step, int8_t{1});
        set(rdram(), p_, player::action_state, c.active);
        pass(c.requested);
        EXPECT_EQ(get(rdram(), p_, player::reverse_window), c.window_after) << c.active << " " << c.requested;
        // The skip flag is cleared in every row, whether the window stays open or not.
        EXPECT_EQ(get(rdram(), p_, player::skip_step), 0);
    }
}

TEST_F(ActionStateTest, ThePassKeepsTheCalleeSavedRegisters) {
    boards(1);
    Regs{ctx()}.s2() = p_;
    Regs{ctx()}.s3() = 0u;
    // s2 and s3 carry the inputs of the pass, so they are listed separately and are loaded with
    // the skater and 0 before the check.
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { func_80042B70(rdram(), ctx()); }, {},
                                   {SavedRegister::s2, SavedRegister::s3}));
}

} // namespace
} // namespace brelk::test::action_states_test
