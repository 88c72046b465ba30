// Puck reception and poke check: the stick reach, the poke ring of a computer and of a human
// skater, the net and the holder's back in the way, the poke-state bands, and the catches by
// one-timer, stick and body with their exact distances.
#include <cmath>
#include <cstdint>

#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_8004354C, func_800435BC, func_80043D58;
}

namespace brelk::test::puck_reception_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t profile_record = SimulationTest::scratch;

class ReceptionTest : public SimulationTest {
protected:
    // The defaults put nothing in the skater's way: segment_through_box answers 0, so no net
    // blocks, and receive_attempt answers 1, so a body catch succeeds. A test that needs a refusal
    // replaces the fake or the planted value.
    ReceptionTest() {
        fake_matrix_maths();
        fake_angle_maths();
        plant_game_value(0x800AE5F0, 0.5);
        plant_game_value(0x800AE5F8, 1.0);
        plant_game_value(0x800AE608, -0.3);  // 62: (-0.3, 0.3]
        plant_game_value(0x800AE600, 0.3);
        plant_game_value(0x800AE628, 1.0);   // 63: (0.3, 1.0]
        plant_game_value(0x800AE640, -1.0);  // 64: (-1.0, -0.3]
        plant_game_value(0x800AE610, 25.0);
        // The six values 0.1 to 0.6 are turn offsets, one per pair of poke state and animation
        // set. State 62 with set 1 adds 0.1 to the puck's angle; the others subtract, so state 63
        // with set 0 turns an angle of 0.5 into 0.5 - 0.4 = 0.1.
        plant_game_value(0x800AE618, 0.1);
        plant_game_value(0x800AE620, 0.2);
        plant_game_value(0x800AE630, 0.3);
        plant_game_value(0x800AE638, 0.4);
        plant_game_value(0x800AE648, 0.5);
        plant_game_value(0x800AE650, 0.6);
        plant_game_value(0x800AE658, -0.5);
        plant_game_value(0x800AE660, 0.5);
        set(rdram(), rink_geometry, rink::goal_line, 90.0f);
        p_ = plant_player(0, 1, control_computer);
        mate_ = plant_player(0, 2, control_computer);
        opponent_ = plant_player(1, 3, control_human);
        goalie_ = plant_player(1, 5, control_goalie);
        set(rdram(), p_, player::profile, profile_record);
        set(rdram(), p_, player::step_scale, 1.0f);
        fakes_.fake(give_puck);
        fakes_.fake_returning(receive_attempt, 1);
        fakes_.fake_returning(segment_through_box, 0);
        // The puck's path as one point: the distance to the puck, the puck as the closest point.
        fakes_.fake(nearest_on_segment, [](uint8_t* r, zirera_context* c) {
            // The distance is taken on the ice plane only, leaving out y. The height limit of a
            // stick catch can therefore be tested apart from its reach, while the closest point
            // still carries the puck's height.
            const Vec3 a = read_vec3(r, arg_u32(c, 0)), k = read_vec3(r, puck_position);
            write_vec3(r, arg_u32(c, 3), k);
            set_float_result(c, std::sqrt((a.x - k.x) * (a.x - k.x) + (a.z - k.z) * (a.z - k.z)));
        });
        stick_at({0.0f, 0.0f, 0.0f});
        plant_vec3(puck_previous_position, {0, 0, 0});
    }
    // Where the stick is, relative to the skater.
    void stick_at(Vec3 offset) {
        // The skater's position is read when the fake is called, not here, so the stick follows p_
        // when a test moves it later. Calling stick_at again must replace the earlier offset.
        fakes_.fake(node_world_position, [this, offset](uint8_t* r, zirera_context* c) {
            const Vec3 at = read_vec3(r, p_ + player::body_position);
            write_vec3(r, arg_u32(c, 1), {at.x + offset.x, at.y + offset.y, at.z + offset.z});
        });
    }
    // The routine takes the skater in the saved register s7 instead of an argument register, so
    // the usual set_arg would not reach it.
    uint32_t poke() {
        Regs{ctx()}.s7() = p_;
        func_800435BC(rdram(), ctx());
        return result_u32(ctx());
    }
    // As with poke(), the skater goes in through a saved register, but this routine reads s0.
    uint32_t receive() {
        Regs{ctx()}.s0() = p_;
        func_80043D58(rdram(), ctx());
        return result_u32(ctx());
    }
    // True needs exactly one hand-over with p_ as the receiver. Calls pile up in the record, so
    // loops must clear it before each case.
    bool gave_to_p() const {
        const auto calls = fakes_.calls_to(give_puck);
        return calls.size() == 1 && calls[0].a0 == p_;
    }

    uint32_t p_, mate_, opponent_, goalie_;
};

// The referee row shows that the rule singles out the computer: any of the other controls tested
// here gets the full 2.0.
TEST_F(ReceptionTest, AComputerSkatersReachIsHalfAHumans) {
    for (const uint8_t control : {control_computer, control_human, control_referee}) {
        set(rdram(), p_, player::control, control);
        set_arg(ctx(), 0, p_);
        func_8004354C(rdram(), ctx());
        EXPECT_EQ(float_result(ctx()), control == control_computer ? 1.0f : 2.0f);
    }
}

// Both ends of the ring count as inside. It is centred on 6.5 and as wide as the skater's reach on
// either side: 6.5 - 1 = 5.5 to 7.5 for a computer, 6.5 - 2 = 4.5 to 8.5 for a human.
TEST_F(ReceptionTest, ThePokeRingOfEachKindOfSkater) {
    struct Case {
        uint8_t control;
        float distance;
        bool pokes;
    } cases[] = {
        {control_computer, 5.5f, true},  {control_computer, 5.49f, false}, {control_computer, 7.5f, true},
        {control_computer, 7.51f, false}, {control_human, 4.5f, true},      {control_human, 4.49f, false},
        {control_human, 8.5f, true},     {control_human, 8.51f, false},
    };
    // The requested state goes back to 0 on each pass, otherwise a miss would still show the 62
    // left by the hit before it.
    for (const Case& c : cases) {
        set(rdram(), p_, player::control, c.control);
        set(rdram(), p_, player::requested_state, int16_t{0});
        plant_vec3(puck_position, {0.0f, 0.0f, c.distance});
        EXPECT_EQ(poke(), c.pokes ? 1u : 0u) << int(c.control) << " " << c.distance;
        EXPECT_EQ(get(rdram(), p_, player::requested_state), c.pokes ? 62 : 0);
    }
}

// The band is picked from the puck's angle alone, and the animation set then changes only the
// turn. An angle of 1.2 lies beyond the last band's upper end of 1.0, so no state is requested and
// the turn stays 0.
TEST_F(ReceptionTest, PokeStatesByTheAngleToThePuck) {
    struct Case {
        float angle;
        int8_t set;
        int16_t state;
        float turn;  // to the state's target from the puck's direction
    } cases[] = {
        {0.0f, 1, 62, 0.1f},   {0.0f, 0, 62, -0.2f}, {0.29f, 0, 62, 0.09f},  {0.5f, 1, 63, 0.2f},
        {0.5f, 0, 63, 0.1f},   {-0.5f, 1, 64, -1.0f}, {-0.5f, 0, 64, -1.1f}, {1.2f, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        set(rdram(), profile_record, profile::animation_set, c.set);
        set(rdram(), p_, player::requested_state, int16_t{0});
        set(rdram(), p_, player::turn_amount, 0.0f);
        // The angle runs from +z towards +x. A radius of 6 stays inside the computer's ring of 5.5
        // to 7.5 at every angle, so distance cannot cause a refusal here.
        plant_vec3(puck_position, {6.0f * std::sin(c.angle), 0.0f, 6.0f * std::cos(c.angle)});
        EXPECT_EQ(poke(), c.state != 0 ? 1u : 0u) << c.angle;
        EXPECT_EQ(get(rdram(), p_, player::requested_state), c.state) << c.angle;
        EXPECT_NEAR(get(rdram(), p_, player::turn_amount), c.turn, 1e-6f) << c.angle << " " << int(c.set);
    }
}

TEST_F(ReceptionTest, WhenAPokeIsTried) {
    // Six units straight ahead is a valid poke, so each refusal below comes from the one condition
    // just changed. The steps build on each other and must keep their order.
    plant_vec3(puck_position, {0.0f, 0.0f, 6.0f});
    // Down or skidding skaters never poke.
    for (const int16_t active : {int16_t{7}, int16_t{88}, int16_t{40}, int16_t{125}}) {
        set(rdram(), p_, player::action_state, active);
        EXPECT_EQ(poke(), 0u);
    }
    set(rdram(), p_, player::action_state, int16_t{0});
    // A loose puck high in the air, or just after a puck change, is not chased ...
    set(rdram(), puck, puck_record::height, 2.01f);
    EXPECT_EQ(poke(), 0u);
    set(rdram(), puck, puck_record::height, 2.0f);
    set(rdram(), p_, player::possession_time, clock() - 0.25f);
    EXPECT_EQ(poke(), 0u);
    set(rdram(), p_, player::possession_time, clock() - 0.5f);
    // This one success pins two inclusive limits at once: a height of exactly 2.0 and exactly 0.5
    // since the last puck change are both accepted.
    EXPECT_EQ(poke(), 1u);
    // ... nor a held one, unless the skater asks with 263, which always ends in a poke state.
    set(rdram(), puck, puck_record::holder, opponent_);
    EXPECT_EQ(poke(), 0u);
    set(rdram(), p_, player::request_code, int16_t{263});
    // At 30 the puck is far outside the ring, so the normal choice of a state finds nothing and
    // only the fallback for request 263 can answer.
    plant_vec3(puck_position, {0.0f, 0.0f, 30.0f});
    set(rdram(), p_, player::requested_state, int16_t{0});
    set(rdram(), p_, player::turn_amount, 0.5f);
    EXPECT_EQ(poke(), 1u);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 62);
    // The fallback sets the state but leaves the turn alone. The planted 0.5 would be overwritten
    // if an angle had been worked out.
    EXPECT_EQ(get(rdram(), p_, player::turn_amount), 0.5f);
}

TEST_F(ReceptionTest, NoPokeThroughTheNetOrFromBehindTheHolder) {
    // With the skater at z 81 the puck is 6 away, inside the ring, and the segment between them
    // lies close to the goal line at 90. Only the net can refuse this poke.
    plant_vec3(puck_position, {0.0f, 0.0f, 87.0f});
    set(rdram(), p_, player::z, 81.0f);
    plant_identity(goal_nets.at(1) + net::orientation);
    fakes_.fake_returning(segment_through_box, 1);
    EXPECT_EQ(poke(), 0u);
    // The fake reports a hit every time, yet eight calls are expected, so the search does not stop
    // at the first box that blocks.
    EXPECT_EQ(fakes_.calls_to(segment_through_box).size(), 8u);
    // The fourth argument is a float carried in an integer register, which is why its bits are
    // compared.
    EXPECT_EQ(fakes_.calls_to(segment_through_box)[0].a3, float_to_bits(1.5f));
    // Outside the net's lane the box is not asked.
    fakes_.clear_calls();
    set(rdram(), p_, player::x, 10.0f);
    // Skater and puck both move to x 10, which keeps the distance at 6 and the angle at 0. The box
    // fake still reports a hit, so success proves it was skipped.
    plant_vec3(puck_position, {10.0f, 0.0f, 87.0f});
    EXPECT_EQ(poke(), 1u);
    EXPECT_TRUE(fakes_.calls_to(segment_through_box).empty());

    // A holder facing away from the skater, near it, shields the puck.
    set(rdram(), p_, player::x, 0.0f);
    set(rdram(), p_, player::z, 0.0f);
    set(rdram(), p_, player::request_code, int16_t{263});
    set(rdram(), puck, puck_record::holder, opponent_);
    set(rdram(), opponent_, player::z, 4.0f);
    // The holder stands at z 4, between the skater at 0 and the puck at 6, with its back to the
    // skater. Request 263 forces a poke either way, so the turn is what tells a shielded puck from
    // an open one.
    plant_vec3(puck_position, {0.0f, 0.0f, 6.0f});
    set(rdram(), p_, player::turn_amount, 0.75f);
    poke();
    EXPECT_EQ(get(rdram(), p_, player::turn_amount), 0.75f);  // the fallback poke, no turn
    // A half turn about the vertical axis makes the holder face the skater, which opens the puck
    // to a normal poke.
    plant_matrix(opponent_ + player::orientation, {-1, 0, 0, 0, 1, 0, 0, 0, -1});
    poke();
    // The puck is straight ahead, so the turn is the angle 0 less the 0.2 of state 62 with
    // animation set 0.
    EXPECT_NEAR(get(rdram(), p_, player::turn_amount), -0.2f, 1e-6f);
}

TEST_F(ReceptionTest, CatchesByOneTimerStickAndBody) {
    // With the stick 50 units away, only the one-timer and the body can catch in the first table.
    stick_at({0.0f, 0.0f, 50.0f});  // out of reach
    struct Case {
        uint32_t one_timer;
        float distance;
        // A one-timer takes the puck directly through give_puck, while the body goes through
        // receive_attempt. Both limits are strict: below 7 for the one-timer, below 4 for the
        // body. The 6.0 row shows that the wider limit needs the flag.
        bool taken, received;
    } cases[] = {
        {1, 6.99f, true, false}, {1, 7.0f, false, false}, {0, 6.0f, false, false},
        {0, 3.99f, false, true}, {0, 4.0f, false, false},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set(rdram(), p_, player::one_timer, c.one_timer);
        plant_vec3(puck_position, {c.distance, 0.0f, 0.0f});
        // The routine answers 1 for either kind of catch, so the recorded calls below are needed
        // to tell them apart.
        EXPECT_EQ(receive(), (c.taken || c.received) ? 1u : 0u) << c.distance;
        EXPECT_EQ(gave_to_p(), c.taken) << c.distance;
        const auto attempts = fakes_.calls_to(receive_attempt);
        EXPECT_EQ(attempts.size(), c.received ? 1u : 0u) << c.distance;
        if (c.received) {
            EXPECT_EQ(attempts[0].a0, p_);
            EXPECT_EQ(attempts[0].a2, 1u);
            // The second argument points to the catch point, which here is the closest point
            // written by the nearest_on_segment fake.
            EXPECT_EQ(vec3(attempts[0].a1).x, c.distance);
        }
    }
    // The stick: within its reach, and within 1.5 in height.
    struct StickCase {
        float reach_distance, height;
        bool taken;
    } sticks[] = {{0.99f, 0.0f, true}, {1.0f, 0.0f, false}, {0.5f, 1.49f, true}, {0.5f, 1.5f, false}};
    set(rdram(), p_, player::one_timer, 0u);
    // The stick is 20 units from the body, well past the body's limit of 4, so a catch in this
    // table can only come from the stick.
    stick_at({20.0f, 0.0f, 0.0f});
    for (const StickCase& c : sticks) {
        fakes_.clear_calls();
        // The skater is a computer, so its reach is 1.0 and the limit is strict: 0.99 catches and
        // 1.0 does not. The height rows keep the distance at 0.5 so that only height decides.
        plant_vec3(puck_position, {20.0f + c.reach_distance, c.height, 0.0f});
        receive();
        EXPECT_EQ(gave_to_p(), c.taken) << c.reach_distance << " " << c.height;
    }
}

TEST_F(ReceptionTest, OnlyAPokeStealsAndOnlyFromAnOpposingSkater) {
    stick_at({0.0f, 0.0f, 1.0f});
    // The puck is 0.5 from the stick and also within body range, so distance never explains a
    // failed steal. A held puck is not caught by the body either, as the first case shows.
    plant_vec3(puck_position, {0.0f, 0.0f, 1.5f});
    set(rdram(), opponent_, player::z, 3.0f);
    plant_matrix(opponent_ + player::orientation, {-1, 0, 0, 0, 1, 0, 0, 0, -1});  // facing the skater
    struct Case {
        uint32_t holder;
        int16_t code, active;
        // Either the request 263 or an active poke state such as 63 counts as a poke. A teammate
        // and a goalie keep the puck even against 263.
        bool steals;
    } cases[] = {
        {1, 0, 0, false}, {1, 263, 0, true}, {1, 0, 63, true}, {2, 263, 0, false}, {3, 263, 0, false},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        // Cases name the holder by number: 1 is the opponent, 2 the teammate, and 3 the goalie.
        const uint32_t h = c.holder == 1 ? opponent_ : (c.holder == 2 ? mate_ : goalie_);
        set(rdram(), puck, puck_record::holder, h);
        set(rdram(), h, player::z, 3.0f);
        set(rdram(), h, player::team, static_cast<int8_t>(c.holder == 2 ? 0 : 1));
        set(rdram(), p_, player::request_code, c.code);
        set(rdram(), p_, player::action_state, c.active);
        EXPECT_EQ(receive(), c.steals ? 1u : 0u) << c.holder << " " << c.code;
        EXPECT_EQ(gave_to_p(), c.steals);
    }
    // From behind the holder (outside its angle window) the poke does not steal.
    fakes_.clear_calls();
    set(rdram(), puck, puck_record::holder, opponent_);
    set(rdram(), p_, player::request_code, int16_t{263});
    // Identity turns the opponent to face +z, away from the skater at the origin. All else matches
    // the stealing case with request 263, so only the holder's facing can stop it.
    plant_identity(opponent_ + player::orientation);
    receive();
    EXPECT_FALSE(gave_to_p());
}

} // namespace
} // namespace brelk::test::puck_reception_test
