// Fall recovery and request codes: the get-up table with and without request 260, the dive
// hold, the request codes after the first second from the drop, the dive start and the
// one-timer arming.
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "register_check.hpp"
#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_80045734, func_80045928, func_80045A60, func_80045AB0;
}

namespace brelk::test::fall_recovery_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t net_record = SimulationTest::scratch;

class FallTest : public SimulationTest {
protected:
    FallTest() {
        fake_angle_maths();
        fake_matrix_maths();
        // Get-up limits: 4.0 + 0.5 per entry of the table, in address order.
        for (uint32_t i = 0; i < 9; ++i) plant_game_value(0x800AE738 + 4 * i, 4.0f + 0.5f * static_cast<float>(i));
        plant_game_value(0x800AE75C, -0.1f);
        plant_game_value(0x800AE760, 0.1f);
        plant_game_value(0x800AE6F8, 1.0);
        plant_game_value(0x800AE700, 12.0);
        plant_game_value(0x800AE708, 11.5f);
        plant_tuning();
        set(rdram(), players::rink_geometry, players::rink::reach_distance, 40.0f);
        set(rdram(), players::rink_geometry, players::rink::goal_line, 90.0f);
        set(rdram(), team_table.at(0), team::net, net_record);
        set(rdram(), net_record, net::front_z, -90.0f);
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::clock_running, int16_t{1});
        set(rdram(), puck_drop_time, clock() - 2.0f);
        p_ = plant_player(0, 2, control_computer);
        mate_ = plant_player(0, 3, control_computer);
        opponent_ = plant_player(1, 1, control_computer);
        set(rdram(), p_, player::z, -70.0f);
        plant_vec3(p_ + player::facing, {0, 0, 1});
        fakes_.fake(simulation::audio::player_action_event);
        fakes_.fake(simulation::match_flow::show_message);
        fakes_.fake(relay_pass_request);
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 3.0f); });
    }
    uint32_t run(int16_t active, int16_t code = 0) {
        set(rdram(), p_, player::action_state, active);
        set(rdram(), p_, player::request_code, code);
        set(rdram(), p_, player::requested_state, int16_t{-1});
        set_arg(ctx(), 0, p_);
        func_80045AB0(rdram(), ctx());
        return result_u32(ctx());
    }
    int16_t requested() const { return get(rdram(), p_, player::requested_state); }

    uint32_t p_, mate_, opponent_;
};

TEST_F(FallTest, FallenSkatersGetUpOnceSlowEnough) {
    struct Case {
        int16_t fall;
        float limit;  // the table entry for that fall state
        bool quick;   // request 260 lets it up below 22.0
        int16_t get_up;
    } cases[] = {
        {40, 4.0f, true, 36}, {41, 7.0f, true, 37}, {42, 5.0f, true, 38}, {43, 6.0f, true, 39},
        {44, 4.5f, false, 36}, {45, 7.5f, false, 36}, {46, 5.5f, false, 37}, {47, 6.5f, false, 36},
        {50, 7.0f, true, 37}, {123, 8.0f, true, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fall);
        set(rdram(), p_, player::speed, c.limit);  // not below the limit: stays down
        EXPECT_EQ(run(c.fall), 1u);
        EXPECT_EQ(requested(), -1);
        set(rdram(), p_, player::speed, c.limit - 0.25f);
        EXPECT_EQ(run(c.fall), 1u);
        EXPECT_EQ(requested(), c.get_up);
        set(rdram(), p_, player::speed, 21.5f);
        run(c.fall, 260);
        EXPECT_EQ(requested(), c.quick ? c.get_up : -1);
    }
    // Get-up states and the dives' ends ask for state 1.
    for (const int16_t s : {int16_t{35}, int16_t{39}, int16_t{124}, int16_t{125}}) {
        EXPECT_EQ(run(s), 1u);
        EXPECT_EQ(requested(), 1);
    }
}

TEST_F(FallTest, Dive126TurnsTowardTheHolderWhileRequested) {
    set(rdram(), puck, puck_record::holder, opponent_);
    set(rdram(), opponent_, player::x, 10.0f);
    set(rdram(), opponent_, player::z, -70.0f);
    EXPECT_EQ(run(126, 262), 1u);
    EXPECT_EQ(requested(), 126);
    EXPECT_NEAR(get(rdram(), p_, player::turn_amount), 1.5707963f, 1e-6f);
    // Without a holder the skater is not turned, the state still chosen.
    set(rdram(), puck, puck_record::holder, 0u);
    set(rdram(), p_, player::turn_amount, 0.0f);
    EXPECT_EQ(run(126, 0), 1u);
    EXPECT_EQ(requested(), 127);
    EXPECT_EQ(get(rdram(), p_, player::turn_amount), 0.0f);
}

TEST_F(FallTest, NoRequestActsBeforeOneSecondAfterTheDrop) {
    set(rdram(), puck_drop_time, clock() - 0.99f);
    for (const int16_t code : {int16_t{256}, int16_t{257}, int16_t{261}, int16_t{264}}) {
        EXPECT_EQ(run(0, code), 0u);
        EXPECT_EQ(requested(), -1);
        EXPECT_EQ(get(rdram(), p_, player::request_a), 0);
    }
    // ... while the fall recovery still works.
    set(rdram(), p_, player::speed, 0.0f);
    EXPECT_EQ(run(40), 1u);
    EXPECT_EQ(requested(), 36);
    set(rdram(), puck_drop_time, clock() - 1.0f);
    EXPECT_EQ(run(0, 256), 1u);
    EXPECT_EQ(requested(), 49);
}

TEST_F(FallTest, RequestCodes) {
    EXPECT_EQ(run(0, 257), 1u);
    EXPECT_EQ(requested(), 48);
    EXPECT_EQ(run(0, 255), 0u);
    EXPECT_EQ(run(0, 265), 0u);
    EXPECT_EQ(run(0, 263), 0u);
    // 258 needs a quarter second since the last puck change.
    set(rdram(), p_, player::possession_time, clock() - 0.25f);
    EXPECT_EQ(run(0, 258), 0u);
    set(rdram(), p_, player::possession_time, clock() - 0.3f);
    EXPECT_EQ(run(0, 258), 1u);
    EXPECT_EQ(requested(), 122);
}

TEST_F(FallTest, TimedEffectsStampOnlyWithTheClockRunning) {
    set(rdram(), p_, player::timed_effects, 1);
    set(rdram(), p_, player::speed, 6.0f);
    EXPECT_EQ(run(0, 260), 0u);
    EXPECT_EQ(get(rdram(), p_, player::timed_kind), 1);
    EXPECT_EQ(get(rdram(), p_, player::timed_start), clock());
    EXPECT_EQ(get(rdram(), p_, player::timed_end), clock() + 3.0f);
    EXPECT_EQ(fakes_.calls_to(tuning_value)[0].a1, tuning_area + 0x554);
    const auto& sound = fakes_.calls_to(simulation::audio::player_action_event);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].a0, 44u);
    EXPECT_EQ(sound[0].a2, float_to_bits(6.0f));

    // Request 264 in a shot state grows the hold time by a frame and asks for the shot.
    set(rdram(), kernel::frame_time, 0.5f);
    set(rdram(), p_, player::hold_time, 1.0f);
    run(52, 264);
    EXPECT_EQ(get(rdram(), p_, player::timed_kind), 2);
    EXPECT_EQ(get(rdram(), p_, player::hold_time), 1.5f);
    EXPECT_EQ(get(rdram(), p_, player::request_a), 1);
    run(30, 264);
    EXPECT_EQ(get(rdram(), p_, player::hold_time), 0.0f);

    // With the clock stopped (or no timed effects) 264 still asks for the shot, without a stamp.
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::clock_running, int16_t{0});
    set(rdram(), p_, player::timed_kind, 0);
    set(rdram(), p_, player::request_a, int16_t{0});
    set(rdram(), p_, player::hold_time, 1.0f);
    run(52, 264);
    EXPECT_EQ(get(rdram(), p_, player::timed_kind), 0);
    EXPECT_EQ(get(rdram(), p_, player::hold_time), 1.5f);
    EXPECT_EQ(get(rdram(), p_, player::request_a), 1);
}

TEST_F(FallTest, TheShotZoneMessageWantsTheSlotAndAWristShot) {
    set(rdram(), ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::play_style_option, int16_t{1});
    set(rdram(), p_, player::timed_effects, 1);
    struct Case {
        uint32_t team;
        float z;
        int16_t kind;
        bool message;
    } cases[] = {
        {0, 60.0f, 51, true},  {0, 52.0f, 51, false}, {0, 72.0f, 65, false}, {0, 71.9f, 67, true},
        {0, 60.0f, 52, false}, {1, -60.0f, 65, true}, {1, 60.0f, 51, false},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set(rdram(), puck, puck_record::flags, 0u);
        set(rdram(), p_, player::team, static_cast<int8_t>(c.team));
        set(rdram(), p_, player::z, c.z);
        set(rdram(), p_, player::shot_kind, c.kind);
        run(0, 264);
        EXPECT_EQ(fakes_.calls_to(simulation::match_flow::show_message).size(), c.message ? 1u : 0u) << c.z;
        EXPECT_EQ(get(rdram(), puck, puck_record::flags), c.message ? puck_scoring_shot : 0u);
    }
}

TEST_F(FallTest, DivesStartNearTheOwnNetUnlessATeammateHolds) {
    auto dive = [&](int16_t code) { return run(0, code); };
    set(rdram(), p_, player::speed, 4.0f);
    // The puck ahead and a little to the right: dive 125.
    plant_vec3(puck_position, {1.0f, 0.0f, -60.0f});
    EXPECT_EQ(dive(261), 1u);
    EXPECT_EQ(requested(), 125);
    // The slow diver lunges along its facing.
    EXPECT_EQ(vec3(p_ + player::velocity).z, 12.0f);
    EXPECT_EQ(vec3(p_ + player::own_velocity).z, 12.0f);
    EXPECT_EQ(get(rdram(), p_, player::speed), 11.5f);
    // Dead ahead or to the left: 124; already fast: only the state changes.
    plant_vec3(puck_position, {-1.0f, 0.0f, -60.0f});
    set(rdram(), p_, player::speed, 12.0f);
    plant_vec3(p_ + player::velocity, {0, 0, 2});
    EXPECT_EQ(dive(261), 1u);
    EXPECT_EQ(requested(), 124);
    EXPECT_EQ(vec3(p_ + player::velocity).z, 2.0f);
    EXPECT_EQ(dive(262), 1u);
    EXPECT_EQ(requested(), 126);
    // Too far from the own net, or a teammate holds the puck: no dive.
    set(rdram(), p_, player::z, -49.9f);
    EXPECT_EQ(dive(261), 0u);
    set(rdram(), p_, player::z, -70.0f);
    set(rdram(), puck, puck_record::holder, mate_);
    EXPECT_EQ(dive(261), 0u);
    EXPECT_EQ(requested(), -1);
    set(rdram(), puck, puck_record::holder, opponent_);
    EXPECT_EQ(dive(262), 1u);
}

TEST_F(FallTest, OneTimerArmingNeedsAComputerPartner) {
    fakes_.fake_returning(start_pass, 1);
    auto arm = [&](uint32_t who) {
        Regs{ctx()}.s1() = who;
        func_80045928(rdram(), ctx());
    };
    // The holder passes and arms its chosen receiver, a computer skater.
    set(rdram(), puck, puck_record::holder, p_);
    set(rdram(), p_, player::pass_receiver, int8_t{3});
    arm(p_);
    EXPECT_EQ(get(rdram(), mate_, player::one_timer), 1u);
    EXPECT_EQ(get(rdram(), mate_, player::one_timer_time), clock());
    // ... not a human one.
    set(rdram(), mate_, player::one_timer, 0u);
    set(rdram(), mate_, player::control, control_human);
    arm(p_);
    EXPECT_EQ(get(rdram(), mate_, player::one_timer), 0u);
    // A teammate asks the computer holder: the request is relayed and the asker armed.
    set(rdram(), puck, puck_record::holder, p_);
    arm(mate_);
    ASSERT_EQ(fakes_.calls_to(relay_pass_request).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(relay_pass_request)[0].a0, mate_);
    EXPECT_EQ(fakes_.calls_to(relay_pass_request)[0].a1, p_);
    EXPECT_EQ(get(rdram(), mate_, player::one_timer), 1u);
    // A holder already in its release is not asked.
    fakes_.clear_calls();
    set(rdram(), p_, player::action_state, state_release);
    arm(mate_);
    EXPECT_TRUE(fakes_.calls_to(relay_pass_request).empty());
}

TEST_F(FallTest, TheRecoveryKeepsTheCalleeSavedRegisters) {
    set(rdram(), puck, puck_record::holder, opponent_);
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { run(126, 262); }));
    fakes_.fake_returning(start_pass, 0);
    set(rdram(), puck, puck_record::holder, p_);
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { run(0, 259); }));
}

} // namespace
} // namespace brelk::test::fall_recovery_test
