// Reverse skating: the carrier test's band and angle edges, the switch to reverse and the
// turn-arounds of the two-flag cycle over frames, and the registers both routines keep.
#include <cmath>
#include <cstdint>

#include "register_check.hpp"
#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_80046178, func_8004645C;
}

namespace brelk::test::reverse_skating_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t net_record = SimulationTest::scratch;
constexpr uint32_t carrier_frame = SimulationTest::scratch + 0x100;
constexpr float carrier_z = 60.0f;
constexpr double degree = 0.017453292519943295;

class ReverseTest : public SimulationTest {
protected:
    ReverseTest() {
        fake_matrix_maths();
        fake_angle_maths();
        plant_game_value(0x800AE788, degree);
        plant_game_value(0x800AE790, degree);
        plant_game_value(0x800AE798, -0.5);
        plant_game_value(0x800AE7A0, 0.5);
        plant_game_value(0x800AE7A8, -0.25);
        plant_game_value(0x800AE7B0, 0.25);
        set(rdram(), rink_geometry, rink::goal_line, 90.0f);
        set(rdram(), rink_geometry, rink::zone_line, 30.0f);
        set(rdram(), team_table.at(0), team::net, net_record);
        plant_vec3(net_record + net::front_point, {0.0f, 0.0f, -90.0f});
        p_ = plant_player(0, 1, control_computer);
        h_ = plant_player(1, 2, control_human);
        set(rdram(), p_, player::reverse_time, -100.0f);
        // Positions now (the prediction at time 0.0).
        fakes_.fake(predict_position, [](uint8_t* r, zirera_context* c) {
            const Vec3 at = read_vec3(r, arg_u32(c, 0) - player::body + player::body_position);
            write_vec3(r, arg_u32(c, 2), {at.x, 0.0f, at.z});
        });
        // An orthonormal frame whose third row is the direction.
        fakes_.fake(orientation_from_direction, [](uint8_t* r, zirera_context* c) {
            Vec3 d = read_vec3(r, arg_u32(c, 0));
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x / len, d.y / len, d.z / len};
            const Vec3 right{d.z, 0.0f, -d.x};
            const Vec3 up{right.y * d.z - right.z * d.y, right.z * d.x - right.x * d.z, right.x * d.y - right.y * d.x};
            const uint32_t m = arg_u32(c, 1);
            write_vec3(r, m, right);
            write_vec3(r, m + 12, up);
            write_vec3(r, m + 24, d);
        });
        set(rdram(), h_, player::z, carrier_z);
        set(rdram(), h_, player::speed, 4.0f);
        set(rdram(), puck, puck_record::holder, h_);
    }
    // The skater d units ahead of the carrier toward the skater's net, x units to the side.
    void place(float d, float x = 0.0f) {
        set(rdram(), p_, player::x, x);
        set(rdram(), p_, player::z, carrier_z - d);
    }
    void move(Vec3 v) {
        plant_vec3(p_ + player::velocity, v);
        set(rdram(), p_, player::speed, std::sqrt(v.x * v.x + v.z * v.z));
    }
    uint32_t carrier_test(int32_t flag) {
        Regs regs{ctx()};
        regs.s0() = carrier_frame;
        regs.s1() = p_;
        regs.s2() = h_;
        regs.s3() = static_cast<uint32_t>(flag);
        func_80046178(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t check() {
        set_arg(ctx(), 0, p_);
        func_8004645C(rdram(), ctx());
        return result_u32(ctx());
    }

    uint32_t p_, h_;
};

TEST_F(ReverseTest, TheCarrierTestBandAndAngle) {
    struct Case {
        int32_t flag;
        float ahead, side, speed;
        uint32_t in_front;
    } cases[] = {
        {0, 10.0f, 0.0f, 12.0f, 1}, {0, 9.9f, 0.0f, 12.0f, 0}, {0, 25.0f, 0.0f, 12.0f, 1}, {0, 25.1f, 0.0f, 12.0f, 0},
        {1, 3.0f, 0.0f, 12.0f, 1},  {1, 2.9f, 0.0f, 12.0f, 0}, {1, 35.0f, 0.0f, 12.0f, 1}, {1, 35.1f, 0.0f, 12.0f, 0},
        {0x10000, 5.0f, 0.0f, 12.0f, 0},  // only the low 16 bits of the flag count
        // both slower than 10: the band starts at the carrier
        {0, 0.5f, 0.0f, 9.0f, 1},
        // angles: 10 degrees either side (12.5 with the flag), seen from 43 (56) behind
        {0, 20.0f, 63.0f * std::tan(0.095f * 1.0f), 12.0f, 1}, {0, 20.0f, 63.0f * std::tan(0.18f), 12.0f, 0},
        {0, 20.0f, -63.0f * std::tan(0.18f), 12.0f, 0},        {1, 20.0f, 76.0f * std::tan(0.21f), 12.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " ahead " << c.ahead << " side " << c.side);
        place(c.ahead, c.side);
        set(rdram(), p_, player::speed, c.speed);
        EXPECT_EQ(carrier_test(c.flag), c.in_front);
    }
    // The frame: forward toward the skater's net, origin behind the carrier.
    place(20.0f);
    carrier_test(0);
    EXPECT_EQ(vec3(carrier_frame + 24).z, -1.0f);
    EXPECT_EQ(vec3(carrier_frame + 0x24).z, carrier_z + 43.0f);
    // Too near its own net the skater is never in front.
    set(rdram(), h_, player::z, -20.0f);
    set(rdram(), p_, player::z, -40.0f);
    EXPECT_EQ(carrier_test(0), 0u);
}

TEST_F(ReverseTest, TheTwoFlagCycle) {
    // Frame 1: a slow forward skater retreating in front of the carrier reverses at once and
    // lets the movement choice run (result 0).
    place(15.0f);
    move({0, 0, -4.0f});
    EXPECT_EQ(check(), 0u);
    EXPECT_EQ(get(rdram(), p_, player::reverse), 1);
    EXPECT_EQ(get(rdram(), p_, player::carrier_ahead), 1);
    EXPECT_EQ(get(rdram(), p_, player::reverse_window), 0);

    // A faster forward skater asks for a turn state and opens the window ...
    set(rdram(), p_, player::reverse, int8_t{0});
    move({0, 0, -8.0f});
    EXPECT_EQ(check(), 1u);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 26);
    EXPECT_EQ(get(rdram(), p_, player::reverse_window), 1);
    // ... and every later call returns 1 at once while the window stays open.
    set(rdram(), p_, player::requested_state, int16_t{0});
    EXPECT_EQ(check(), 1u);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 0);

    // The turn animation has reversed the skater and the pass closed the window: it holds
    // while its motion stays in the hold window.
    set(rdram(), p_, player::reverse_window, int8_t{0});
    set(rdram(), p_, player::reverse, int8_t{1});
    set(rdram(), p_, player::reverse_time, clock());
    EXPECT_EQ(check(), 0u);
    EXPECT_EQ(get(rdram(), p_, player::reverse), 1);

    // The carrier gone past: moving backwards fast with the stick released, a turn forward.
    place(-20.0f, 3.0f);
    plant_vec3(puck_position, {-5.0f, 0.0f, 0.0f});
    EXPECT_EQ(check(), 1u);
    EXPECT_EQ(get(rdram(), p_, player::carrier_ahead), 0);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 27);  // the puck on its left
    EXPECT_EQ(get(rdram(), p_, player::reverse_window), 1);
    set(rdram(), p_, player::reverse_window, int8_t{0});
    plant_vec3(puck_position, {5.0f, 0.0f, 0.0f});
    EXPECT_EQ(check(), 1u);
    EXPECT_EQ(get(rdram(), p_, player::requested_state), 25);

    // Slow, or steering against its motion: the flag is simply dropped.
    set(rdram(), p_, player::reverse_window, int8_t{0});
    move({0, 0, -5.0f});
    EXPECT_EQ(check(), 0u);
    EXPECT_EQ(get(rdram(), p_, player::reverse), 0);
    set(rdram(), p_, player::reverse, int8_t{1});
    move({0, 0, -8.0f});
    set(rdram(), p_, player::stick_active, int16_t{1});
    plant_vec3(p_ + player::stick, {0, 0, 1});
    EXPECT_EQ(check(), 0u);
    EXPECT_EQ(get(rdram(), p_, player::reverse), 0);
}

TEST_F(ReverseTest, NoReverseAgainstATeammateAGoalieOrInAFight) {
    place(15.0f);
    move({0, 0, -4.0f});
    struct Case {
        uint8_t carrier_control;
        int8_t carrier_team;
        int32_t game_state;
    } cases[] = {{control_human, 0, 1}, {control_goalie, 1, 1}, {control_computer, 1, 10}};
    for (const Case& c : cases) {
        set(rdram(), h_, player::control, c.carrier_control);
        set(rdram(), h_, player::team, c.carrier_team);
        set_game_state(c.game_state);
        set(rdram(), p_, player::reverse, int8_t{0});
        EXPECT_EQ(check(), 0u);
        EXPECT_EQ(get(rdram(), p_, player::reverse), 0);
        // An existing reverse flag is still dropped by the tail (slow).
        set(rdram(), p_, player::reverse, int8_t{1});
        EXPECT_EQ(check(), 0u);
        EXPECT_EQ(get(rdram(), p_, player::reverse), 0);
    }
}

TEST_F(ReverseTest, BlockedSkatersAreNotChecked) {
    place(15.0f);
    move({0, 0, -4.0f});
    struct Case {
        int32_t no_turn;
        uint8_t control;
        int16_t requested, active;
    } cases[] = {{1, control_computer, 0, 0}, {0, control_referee, 0, 0}, {0, control_computer, 88, 0},
                 {0, control_computer, 0, 40}, {0, control_computer, 126, 0}};
    for (const Case& c : cases) {
        set(rdram(), p_, player::extra_effort, c.no_turn);
        set(rdram(), p_, player::control, c.control);
        set(rdram(), p_, player::requested_state, c.requested);
        set(rdram(), p_, player::action_state, c.active);
        EXPECT_EQ(check(), 0u);
        EXPECT_EQ(get(rdram(), p_, player::reverse), 0);
    }
}

TEST_F(ReverseTest, TheCheckKeepsEveryCalleeSavedRegister) {
    place(15.0f);
    move({0, 0, -8.0f});
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { check(); }));
    // The carrier test itself may leave s1, s3 and f20-f30 changed.
    Regs{ctx()}.s0() = carrier_frame;
    Regs{ctx()}.s1() = p_;
    Regs{ctx()}.s2() = h_;
    Regs{ctx()}.s3() = 0u;
    using R = SavedRegister;
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { func_80046178(rdram(), ctx()); },
                                   {R::s1, R::s3, R::f20, R::f21, R::f22, R::f23, R::f24, R::f25, R::f26, R::f27,
                                    R::f28, R::f29, R::f30},
                                   {R::s0, R::s1, R::s2, R::s3}));
}

} // namespace
} // namespace brelk::test::reverse_skating_test
