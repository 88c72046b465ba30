// The goalie's pass choice: the refusals of the pass check (game state, control, goal line,
// angle window, distance, the flag and the lane) and the fall-back to the skaters' candidate
// with the distance limit kept.
#include <cmath>
#include <cstdint>

#include "simulation_fixture.hpp"
#include "front_end/services.hpp"

extern "C" {
// Tests how a goalie picks a team mate to pass to. check() runs the routine that accepts or
// refuses one candidate, while the last test runs the whole choice, which tries the chosen
// receiver first and then asks choose_pass_receiver. Both routines take their inputs in saved
// registers instead of argument registers, so the tests load these by hand.
zirera_func_t func_8003BD0C;
zirera_func_t func_8003C330;
}

namespace brelk::test::goalie_pass_choice_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Both floats are passed by address. The limit is read as the greatest distance and, on
// acceptance, overwritten with the candidate's own distance.
constexpr uint32_t limit = SimulationTest::scratch + 0x10, direction = SimulationTest::scratch + 0x14;

class GoaliePassTest : public SimulationTest {
protected:
    GoaliePassTest() {
        fake_angle_maths();
        fake_matrix_maths();
        plant_game_value(0x800ADF20, 0.5);
        plant_game_value(0x800ADF28, 3.14159265358979);
        plant_game_value(0x800ADF30, 1.5);
        plant_game_value(0x800ADF38, -1.5);
        set(rdram(), rink_geometry, rink::length, 200.0f);
        set(rdram(), rink_geometry, rink::goal_line, 90.0f);
        goalie_ = plant_player(0, 5, control_goalie);
        area_ = goal_areas.at(0);
        set(rdram(), area_, goal_area::goalie, goalie_);
        // The goalie stands at z -95, behind a goal line at 90, and the receiver 35 units in front
        // of him.
        plant_vec3(goalie_ + player::body_position, {0.0f, 0.0f, -95.0f});
        receiver_ = plant_player(0, 1, control_computer);
        plant_vec3(receiver_ + player::body_position, {5.0f, 0.0f, -60.0f});
    }
    uint32_t check(uint32_t candidate, float distance_limit) {
        plant_float(limit, distance_limit);
        // 9 lies outside the range of an angle from atan2, so a refusal that wrote a direction
        // would be noticed.
        plant_float(direction, 9.0f);
        Regs r{ctx()};
        r.s0() = candidate;
        r.s2() = area_;
        r.s4() = limit;
        r.s5() = direction;
        func_8003BD0C(rdram(), ctx());
        return r.v0().u();
    }
    uint32_t goalie_ = 0, area_ = 0, receiver_ = 0;
};

TEST_F(GoaliePassTest, CheckRefusals) {
    // Each row changes little from the plain one, so a refusal points to its own rule. "Too far"
    // puts the receiver at z 30, which is 125 units ahead of the goalie and over the limit of 100.
    // At z -88.5 the same receiver is refused at x 5 but accepted at x 30.
    struct Case {
        const char* what;
        Vec3 at;
        int32_t game_state;
        uint8_t control;
        uint8_t flags;       // the receiver's flags byte at +0x2C0
        // At x 100 the opponent is clear of the lane, so rows about other rules are not refused
        // because of him.
        Vec3 opponent;       // an opponent skater in slot 0 (control computer)
        // With the option at 1, both a flagged receiver and an opponent in the lane are let
        // through.
        int16_t play_style;  // the game option half
        bool accepted;
    } cases[] = {
        {"plain", {5, 0, -60}, 1, control_computer, 0, {100, 0, 0}, 0, true},
        {"after a fight", {5, 0, -60}, 11, control_computer, 0, {100, 0, 0}, 0, false},
        {"no control", {5, 0, -60}, 1, control_none, 0, {100, 0, 0}, 0, false},
        {"set aside", {5, 0, -60}, 1, control_boxed, 0, {100, 0, 0}, 0, false},
        {"by the goal line", {5, 0, -88.5f}, 1, control_computer, 0, {100, 0, 0}, 0, false},
        {"by the goal line but wide", {30, 0, -88.5f}, 1, control_computer, 0, {100, 0, 0}, 0, true},
        {"behind the goalie", {30, 0, -100}, 1, control_computer, 0, {100, 0, 0}, 0, false},
        {"too far", {5, 0, 30}, 1, control_computer, 0, {100, 0, 0}, 0, false},
        {"flagged", {5, 0, -60}, 1, control_computer, 1, {100, 0, 0}, 0, false},
        {"flagged, option set", {5, 0, -60}, 1, control_computer, 1, {100, 0, 0}, 1, true},
        {"lane: opponent far to the left", {5, 0, -60}, 1, control_computer, 0, {-90, 0, -55}, 0, false},
        {"lane: opponent 16 to the right", {5, 0, -60}, 1, control_computer, 0, {21, 0, -55}, 0, true},
        {"lane: opponent behind the band", {5, 0, -60}, 1, control_computer, 0, {5, 0, -72}, 0, true},
        {"lane: opponent, option set", {5, 0, -60}, 1, control_computer, 0, {5, 0, -55}, 1, true},
        {"wide and far: no lane test", {12, 0, -60}, 1, control_computer, 0, {12, 0, -55}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_game_state(c.game_state);
        set(rdram(), receiver_, player::control, c.control);
        write_u8(rdram(), receiver_ + 0x2C0, c.flags);
        plant_vec3(receiver_ + player::body_position, c.at);
        const uint32_t o = plant_player(1, 0, control_computer);
        plant_vec3(o + player::body_position, c.opponent);
        plant_halfword(front_end::game_options + front_end::game_option::play_style_option.offset, static_cast<uint16_t>(c.play_style));
        EXPECT_EQ(check(receiver_, 100.0f), c.accepted ? receiver_ : 0u);
        if (c.accepted) {
            // Adding 95 measures z from the goalie. In the plain case dx is 5 and dz 35, giving a
            // distance of about 35.36 and a direction of about -0.142.
            const float dx = c.at.x, dz = c.at.z + 95.0f;
            EXPECT_FLOAT_EQ(f32(limit), std::sqrt(dx * dx + dz * dz));
            EXPECT_FLOAT_EQ(f32(direction), -std::atan2(dx, dz));
        } else {
            // A refusal leaves both values as they were, so a caller can try another candidate
            // with the same limit.
            EXPECT_EQ(f32(limit), 100.0f);
            EXPECT_EQ(f32(direction), 9.0f);
        }
    }
}

TEST_F(GoaliePassTest, ARefusedChosenReceiverFallsBackWithTheLimitKept) {
    set(rdram(), goalie_, player::pass_receiver, int8_t{1});
    set(rdram(), receiver_, player::control, control_none);
    const uint32_t other = plant_player(0, 2, control_computer);
    // Seen from the goalie this player is at -5 and 25, about 25.5 units away, so the expected
    // direction is positive, about 0.197.
    plant_vec3(other + player::body_position, {-5.0f, 0.0f, -70.0f});
    fakes_.fake_returning(choose_pass_receiver, other);
    Regs{ctx()}.s7() = area_;
    func_8003C330(rdram(), ctx());
    ASSERT_EQ(fakes_.calls_to(choose_pass_receiver).size(), 1u);
    const RecordedCall call = fakes_.calls_to(choose_pass_receiver)[0];
    // Floats travel as raw bits in the integer registers, so bit patterns are compared; the fifth
    // argument is read through arg(4).
    EXPECT_EQ(call.a1, float_to_bits(0.5f));
    EXPECT_EQ(call.a2, float_to_bits(-5.0f));
    EXPECT_EQ(call.a3, float_to_bits(50.0f));
    EXPECT_EQ(call.arg(4), float_to_bits(6.0f));
    EXPECT_EQ(get(rdram(), area_, goal_area::pass_target), other);
    EXPECT_FLOAT_EQ(get(rdram(), area_, goal_area::pass_direction), -std::atan2(-5.0f, 25.0f));

    // No candidate at all: no target, direction 0.
    fakes_.fake_returning(choose_pass_receiver, 0);
    set(rdram(), goalie_, player::pass_receiver, int8_t{-1});
    // s7 is not loaded again, so this call relies on the first one having preserved it. The
    // earlier target is still stored, so reading 0 shows that it was overwritten.
    func_8003C330(rdram(), ctx());
    EXPECT_EQ(get(rdram(), area_, goal_area::pass_target), 0u);
    EXPECT_EQ(get(rdram(), area_, goal_area::pass_direction), 0.0f);
}

} // namespace
} // namespace brelk::test::goalie_pass_choice_test
