// The skater movement step: the movement choice over stick, speed, active state and face-off
// flag, the checks that act first, the reverse requests and their window, and the fast, slow
// and sharp turn choices with their limits.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "register_check.hpp"
#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_800427E8, func_80043230, func_80043310, func_80046BC0;
}

namespace brelk::test::skater_movement_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t cell_record = SimulationTest::scratch + 0x100;

class MovementTest : public SimulationTest {
protected:
    MovementTest() {
        fake_angle_maths();
        plant_game_value(0x800AE7B8, 2.0);
        plant_game_value(0x800AE7C0, 1.0);
        plant_game_value(0x800AE7C8, -1.0);
        plant_game_value(0x800AE7D4, 0.3f);
        plant_game_value(0x800AE7D0, -0.3f);
        plant_game_value(0x800AE7DC, 0.4f);
        plant_game_value(0x800AE7D8, -0.4f);
        p_ = plant_player(0, 1, control_human);
        plant_vec3(p_ + player::facing, {0, 0, 1});
        fakes_.fake_returning(grid_cell, cell_record);
        fakes_.fake_returning(reverse_check, 0);
        fakes_.fake_returning(fall_and_requests, 0);
        fakes_.fake_returning(puck_actions, 0);
        fakes_.fake(action_state_pass);
    }

    void fake_turns(int16_t slow_sets) {
        fakes_.fake(fast_turn);
        fakes_.fake(sharp_turn);
        fakes_.fake(slow_turn, [this, slow_sets](uint8_t* r, zirera_context*) {
            set(r, p_, player::requested_state, slow_sets);
        });
    }
    // Moving along +z at a speed, the stick (when held) along a heading.
    void plant_motion(float speed, bool stick, float stick_heading = 0.0f) {
        set(rdram(), p_, player::speed, speed);
        plant_vec3(p_ + player::velocity, {0, 0, speed});
        set(rdram(), p_, player::stick_active, static_cast<int16_t>(stick ? 1 : 0));
        plant_vec3(p_ + player::stick, {std::sin(stick_heading), 0, std::cos(stick_heading)});
    }
    void step(uint32_t faceoff = 0) {
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, faceoff);
        func_80046BC0(rdram(), ctx());
    }
    // Which turn routine the step called, by name.
    const char* turn_called() const {
        if (!fakes_.calls_to(fast_turn).empty()) return "fast";
        if (!fakes_.calls_to(slow_turn).empty()) return "slow";
        if (!fakes_.calls_to(sharp_turn).empty()) return "sharp";
        return "none";
    }

    uint32_t p_;
};

struct ChoiceCase {
    const char* name;
    bool stick;
    float speed;
    int16_t active;
    float stick_heading;  // the heading error against the travel direction (+z)
    const char* turn;
    int16_t slow_sets;    // what the slow turn leaves requested
    int16_t requested;    // -1: whatever the turn left
};

TEST_F(MovementTest, TheMovementChoiceFollowsStickSpeedAndActiveState) {
    const ChoiceCase cases[] = {
        {"fast, heading within the limits", true, 18.0f, 0, 0.5f, "fast", 0, -1},
        {"fast, heading past the upper limit", true, 18.0f, 0, 1.5f, "sharp", 0, -1},
        {"fast, heading past the lower limit", true, 18.0f, 0, -1.5f, "sharp", 0, -1},
        {"fast while skidding", true, 20.0f, 7, 0.0f, "sharp", 0, -1},
        {"medium while skidding", true, 10.0f, 88, 0.0f, "sharp", 0, -1},
        {"just above 13", true, 13.5f, 0, 0.0f, "fast", 0, -1},
        {"exactly 13", true, 13.0f, 0, 0.0f, "slow", 0, -1},
        {"no stick at 6", false, 6.0f, 0, 0.0f, "slow", 1, 11},
        {"no stick at 8 after the slow turn", false, 8.0f, 0, 0.0f, "slow", 0, 11},
        {"no stick above 8", false, 8.5f, 0, 0.0f, "slow", 86, 4},
        {"no stick, a turn state stays", false, 9.0f, 0, 0.0f, "slow", 15, 15},
        {"no stick below 6", false, 5.9f, 0, 0.0f, "none", 0, 11},
        {"no stick at 1", false, 1.0f, 0, 0.0f, "none", 0, 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.clear_calls();
        fake_turns(c.slow_sets);
        set(rdram(), p_, player::requested_state, int16_t{-5});
        set(rdram(), p_, player::action_state, c.active);
        plant_motion(c.speed, c.stick, c.stick_heading);
        step();
        EXPECT_STREQ(turn_called(), c.turn);
        if (c.requested >= 0) {
            EXPECT_EQ(get(rdram(), p_, player::requested_state), c.requested);
        }
        if (std::string(c.turn) == "slow") {
            const auto call = fakes_.calls_to(slow_turn)[0];
            EXPECT_EQ(call.s[1], p_);
            EXPECT_EQ(call.f22.fl, c.stick ? 0.3f : 0.4f);
            EXPECT_EQ(call.f24.fl, c.stick ? -0.3f : -0.4f);
            // With the stick the target is the wanted heading, without it the travel angle.
            EXPECT_FLOAT_EQ(call.f20.fl, c.stick ? c.stick_heading : 0.0f);
        }
        ASSERT_EQ(fakes_.calls_to(action_state_pass).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(action_state_pass)[0].s[2], p_);
    }
}

TEST_F(MovementTest, ChecksThatActFirstAndTheFaceOffFlag) {
    fake_turns(0);
    plant_motion(20.0f, true, 0.2f);
    // The turn-around check acts: the fall handling is not asked and no turn is chosen.
    fakes_.fake_returning(reverse_check, 1);
    step();
    EXPECT_TRUE(fakes_.calls_to(fall_and_requests).empty());
    EXPECT_EQ(fakes_.calls_to(puck_actions).size(), 1u);
    EXPECT_STREQ(turn_called(), "none");

    // With the face-off flag neither check runs, the puck actions hear a1 = 1 and the stick is
    // dropped after the heading is taken; the pass gets s3 = 1.
    fakes_.clear_calls();
    step(1);
    EXPECT_TRUE(fakes_.calls_to(reverse_check).empty());
    EXPECT_TRUE(fakes_.calls_to(fall_and_requests).empty());
    EXPECT_EQ(fakes_.calls_to(puck_actions)[0].a1, 1u);
    EXPECT_EQ(get(rdram(), p_, player::stick_active), 0);
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::wanted_heading), 0.2f);
    EXPECT_EQ(fakes_.calls_to(action_state_pass)[0].s[3], 1u);
    // ... but the referee keeps steering.
    set(rdram(), p_, player::control, control_referee);
    plant_motion(20.0f, true, 0.2f);
    step(1);
    EXPECT_EQ(get(rdram(), p_, player::stick_active), 1);

    // In a fight the puck actions are not asked.
    for (const int32_t state : {10, 11}) {
        fakes_.clear_calls();
        set_game_state(state);
        step();
        EXPECT_TRUE(fakes_.calls_to(puck_actions).empty());
    }
}

TEST_F(MovementTest, TheSkipFlagKeepsLastFramesTurnAndOnlyThePassRuns) {
    fake_turns(0);
    plant_motion(20.0f, true);
    set(rdram(), p_, player::skip_step, int8_t{1});
    set(rdram(), p_, player::turn_amount, 0.75f);
    step();
    EXPECT_EQ(get(rdram(), p_, player::turn_amount), 0.75f);
    EXPECT_TRUE(fakes_.calls_to(reverse_check).empty());
    EXPECT_TRUE(fakes_.calls_to(puck_actions).empty());
    EXPECT_EQ(fakes_.calls_to(action_state_pass).size(), 1u);
}

TEST_F(MovementTest, ReverseRequestsWaitForTheWindow) {
    fake_turns(0);
    plant_motion(0.5f, false);
    struct Case {
        uint8_t requests;
        int8_t window;
        int8_t reverse_before, reverse_after;
        uint8_t requests_after;
    } cases[] = {
        {2, 0, 0, 0, 2},  // pending while closed
        {2, 1, 0, 1, 0},
        {1, 1, 1, 0, 0},
        {3, 1, 1, 0, 0},  // forward wins
        {0, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        set(rdram(), p_, player::reverse_requests, c.requests);
        set(rdram(), p_, player::reverse_window, c.window);
        set(rdram(), p_, player::reverse, c.reverse_before);
        set(rdram(), p_, player::reverse_time, -1.0f);
        step();
        EXPECT_EQ(get(rdram(), p_, player::reverse), c.reverse_after);
        EXPECT_EQ(get(rdram(), p_, player::reverse_requests), c.requests_after);
        const bool taken = c.window != 0 && (c.requests & 3) != 0;
        EXPECT_EQ(get(rdram(), p_, player::reverse_time), taken ? clock() : -1.0f);
        if (taken) {
            EXPECT_EQ(get(rdram(), p_, player::reverse_window), 0);
        }
    }
}

TEST_F(MovementTest, TheStepKeepsTheCalleeSavedRegisters) {
    fakes_.fake(slow_turn, [](uint8_t*, zirera_context* c) {
        Regs{c}.s1() = 0u;
        FloatRegs{c}.f20() = 9.0f;
    });
    plant_motion(7.0f, false);
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { step(); }));
}

// The turn routines with their own limits.
class TurnTest : public MovementTest {
protected:
    TurnTest() {
        plant_game_value(0x800AE33C, 3.0f);
        plant_game_value(0x800AE340, 0.2f);
        plant_game_value(0x800AE344, 0.6f);
        plant_game_value(0x800AE5A0, 3.0f);
        plant_game_value(0x800AE5A8, 2.0);
        fakes_.fake(simulation::audio::player_action_event);
    }
    void fast(float wanted, float speed, int16_t active, bool stick) {
        set(rdram(), p_, player::wanted_heading, wanted);
        set(rdram(), p_, player::speed, speed);
        set(rdram(), p_, player::action_state, active);
        set(rdram(), p_, player::stick_active, static_cast<int16_t>(stick));
        Regs{ctx()}.s0() = p_;
        func_800427E8(rdram(), ctx());
    }
    void slow(int32_t reverse, float target) {
        set(rdram(), p_, player::stick_active, int16_t{0});
        Regs{ctx()}.s1() = p_;
        Regs{ctx()}.s2() = static_cast<uint32_t>(reverse);
        FloatRegs{ctx()}.f20() = target;
        FloatRegs{ctx()}.f22() = 0.5f;
        FloatRegs{ctx()}.f24() = -0.5f;
        func_80043230(rdram(), ctx());
    }
};

TEST_F(TurnTest, FastTurnNeedsAWideTurnAndSpeed) {
    struct Case {
        float wanted, speed;
        int16_t active;
        bool stick;
        int16_t state;
    } cases[] = {
        {0.7f, 16.5f, 0, true, 22},  {-0.7f, 16.5f, 0, true, 21}, {0.7f, 16.25f, 0, true, 30},
        {0.7f, 16.25f, 0, false, 1}, {0.5f, 20.0f, 0, true, 30},  {0.3f, 13.5f, 19, true, 22},
        {-0.3f, 13.5f, 24, true, 21}, {0.3f, 13.0f, 24, true, 30}, {0.3f, 13.5f, 25, true, 30},
    };
    for (const Case& c : cases) {
        fast(c.wanted, c.speed, c.active, c.stick);
        EXPECT_EQ(get(rdram(), p_, player::requested_state), c.state) << c.wanted << " " << c.speed << " " << c.active;
        EXPECT_FLOAT_EQ(get(rdram(), p_, player::turn_amount), c.wanted);
    }
}

TEST_F(TurnTest, SlowTurnDropsTheReverseOffsetPastItsLimit) {
    // Forward: the plain difference; reverse: the offset added unless the result is too wide.
    slow(0, 0.7f);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 16);
    slow(0, -0.7f);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 15);
    slow(0, 0.5f);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 1);
    // 0.0 + pi-ish offset 3.0 stays 3.0 > 2.0: dropped again.
    slow(0x10000, 0.2f);  // only the low 16 bits count: no offset
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::turn_amount), 0.2f);
    slow(1, -1.5f);  // -1.5 + 3.0 = 1.5, kept
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::turn_amount), 1.5f);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 16);
    slow(1, 0.2f);  // 3.2 wraps to about -3.08, too wide: back to 0.2
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::turn_amount), 0.2f);
}

TEST_F(TurnTest, SharpTurnStartsASkidStopOrKeepsTurningToItsHeading) {
    plant_game_value(0x800AE5B4, 0.1f);
    plant_game_value(0x800AE5B0, -0.1f);
    plant_game_value(0x800AE5B8, 0.5);
    plant_game_value(0x800AE5C4, 0.2f);
    plant_game_value(0x800AE5C0, -0.2f);
    plant_game_value(0x800AE5C8, 3.0f);
    plant_game_value(0x800AE5CC, 1.5f);
    plant_game_value(0x800AE5D0, -0.5);
    plant_game_value(0x800AE5D8, 0.25f);
    plant_game_value(0x800AE5E0, 0.8);
    plant_game_value(0x800AE5E8, -0.8);
    auto sharp = [&](float side_speed, float wanted, float travel, int16_t requested) {
        fakes_.clear_calls();
        set(rdram(), p_, player::side_velocity, side_speed);
        set(rdram(), p_, player::wanted_heading, wanted);
        set(rdram(), p_, player::travel_angle, travel);
        set(rdram(), p_, player::requested_state, requested);
        Regs{ctx()}.s1() = p_;
        func_80043310(rdram(), ctx());
    };
    // Slow sideways: the slow turn with its limits.
    sharp(-7.9f, 1.0f, 0.0f, 0);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 16);
    // A small heading error: the slow turn again.
    sharp(9.0f, 0.4f, 0.0f, 0);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 16);
    // A wide error: stop heading 1.5 beside the travel direction, skid state 8 and the sound.
    sharp(9.0f, 2.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::stop_heading), 1.5f);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 8);
    ASSERT_EQ(fakes_.calls_to(simulation::audio::player_action_event).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(simulation::audio::player_action_event)[0].a0, 19u);
    EXPECT_EQ(fakes_.calls_to(simulation::audio::player_action_event)[0].a2, float_to_bits(8.0f));
    // A running skid keeps its state and turns toward the stored heading.
    set(rdram(), p_, player::stop_heading, -1.0f);
    sharp(9.0f, 2.0f, 0.0f, 7);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 7);
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::turn_amount), -1.0f);
    // The stop heading is corrected when it lies too far from the wanted heading; a quiet
    // skater skids without the sound.
    set(rdram(), p_, player::quiet, uint8_t{1});
    sharp(9.0f, 0.0f, -0.9f, 0);
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::stop_heading), 0.85f);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 8);
    EXPECT_TRUE(fakes_.calls_to(simulation::audio::player_action_event).empty());
}

} // namespace
} // namespace brelk::test::skater_movement_test
