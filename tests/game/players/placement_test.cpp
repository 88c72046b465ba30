// Player placement and body utilities: placing with and without reset, the runaway-body codes,
// the prediction's limits, closing speeds, time estimates and the shove.
#include <bit>
#include <cmath>
#include <cstdint>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_80056C18, func_800579A0, func_80057ADC, func_80057C58, func_80057CF4, func_80057E90;
}

namespace brelk::test::placement_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

// Free guest memory for bodies, vectors and output slots. Each test lays out its own offsets from
// here.
constexpr uint32_t scratch = 0x80240000;
constexpr float mass_scale = 0.5f;

// Sanity limits planted as game data: velocity within +-50, force within mass x [-20, 30],
// acceleration within [-25, 30].
constexpr double velocity_low = -50.0, velocity_high = 50.0;
// high is the upper limit for both force and acceleration; only the lower limits differ. The force
// limits are multiplied by the body's mass before use.
constexpr float force_low = -20.0f, acceleration_low = -25.0f, high = 30.0f;

// Plants the mass scale, gravity, sanity limits and a clock of 30, so the expected masses, codes
// and step times can be worked out from this file.
class PlacementTest : public GameTest {
protected:
    PlacementTest() {
        load_game_code();
        plant_game_value(0x800AFCDCu, mass_scale);
        plant_game_value(0x800AFCE0u, 10.0);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(simulation::graphics::identity_matrix3 + 4 * k, identity[k]);
        // The axis (0, 1, 0), so y is up and the horizontal plane is x and z.
        plant_game_value(vertical_axis, 0.0f);
        plant_game_value(vertical_axis + 4, 1.0f);
        plant_game_value(vertical_axis + 8, 0.0f);
        plant_game_value(0x800B0128u, velocity_high);
        plant_game_value(0x800B0130u, velocity_low);
        plant_game_value(0x800B0118u, force_low);
        plant_game_value(0x800B011Cu, acceleration_low);
        plant_game_value(0x800B0120u, high);
        plant_float(match_flow::game_clock.address, 30.0f);
    }
    void vector(uint32_t address, float x, float y, float z) {
        plant_float(address, x);
        plant_float(address + 4, y);
        plant_float(address + 8, z);
    }
    float at(uint32_t address) const { return read_f32(rdram(), address); }
    // Writes all four argument registers on every call. Arguments left out become zero instead of
    // keeping a value from an earlier call.
    void args(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        set_arg(ctx(), 3, a3);
    }
};

TEST_F(PlacementTest, PlacingWithoutResetOnlyOpensTheBodyFrame) {
    const uint32_t p = player_at(0, 2);
    vector(p + player::body_position, 4.0f, 0.0f, -7.0f);
    set(rdram(), p, player::action_state, 12);
    set(rdram(), p, player::requested_action, 13);
    vector(scratch, 1.0f, 2.0f, 3.0f);
    // A heading and a position are passed although the reset flag is 0; the checks below show that
    // the position is ignored and the actions are kept.
    args(p, 0, std::bit_cast<uint32_t>(1.0f), scratch);
    func_80056C18(rdram(), ctx());
    EXPECT_EQ(at(p + player::body_position), 4.0f);
    EXPECT_EQ(at(p + player::body_position + 8), -7.0f);
    EXPECT_EQ(get(rdram(), p, player::action_state), 12);
    EXPECT_EQ(get(rdram(), p, player::requested_action), 13);
    // The trace of the opened frame: the body's last step now holds the planted clock.
    EXPECT_EQ(get(rdram(), p + player::body, body::last_step), 30.0f);
}

TEST_F(PlacementTest, PlacingWithResetPutsThePlayerAtRestAtPositionAndHeading) {
    const uint32_t p = player_at(1, 0);
    set(rdram(), p, player::action_state, 12);
    set(rdram(), p, player::requested_action, 13);
    // A leftover speed that the reset has to clear, as it does the two action fields.
    plant_float(p + player::velocity, 9.0f);
    vector(scratch, 1.0f, 2.0f, 3.0f);
    const float heading = 0.5f;
    args(p, 1, std::bit_cast<uint32_t>(heading), scratch);
    func_80056C18(rdram(), ctx());
    EXPECT_EQ(at(p + player::body_position), 1.0f);
    EXPECT_EQ(at(p + player::body_position + 4), 2.0f);
    EXPECT_EQ(at(p + player::body_position + 8), 3.0f);
    EXPECT_EQ(get(rdram(), p, player::action_state), 0);
    EXPECT_EQ(get(rdram(), p, player::requested_action), 0);
    EXPECT_EQ(at(p + player::velocity), 0.0f);
    // 200 * 0.5 = 100, the mass the reset step derives from the players' factor.
    EXPECT_EQ(get(rdram(), p + player::body, body::mass), 200.0f * mass_scale);
    // The orientation is the identity turned by the graphics' own turn about y.
    const uint32_t expected = scratch + 0x40;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; ++k) plant_float(expected + 4 * k, identity[k]);
    // The angle goes in the float register f12 and still takes up the first argument slot, so the
    // matrix address is argument 1.
    set_f12(ctx(), heading);
    set_arg(ctx(), 1, expected);
    // Uses the game's own rotation to build the expected matrix, so the two can be compared
    // exactly, without a tolerance for a different sine or cosine.
    call_address(rdram(), ctx(), graphics::rotate_about_y);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(at(p + player::orientation + 4 * k), at(expected + 4 * k)) << k;
}

TEST_F(PlacementTest, RunawayBodiesAreResetWithACodePerKindAndAxis) {
    struct Case {
        const char* name;
        uint32_t field;  // body offset of the vector
        uint32_t axis;
        float value;
        int32_t code;
    };
    const float mass = 200.0f * mass_scale;
    // The decimal place gives the kind (units velocity, tens force, hundreds acceleration) and the
    // digit gives the axis: 1 for x, 2 for y, 4 for z. With a mass of 100 the force may range from
    // -2000 to 3000. Exactly 3000 still passes as sane, while 3001 on x gives 10 and -2001 on y
    // gives 20.
    const Case cases[] = {
        {"sane", body::force, 0, mass * high, 0},
        {"fast x", body::local_velocity, 0, 51.0f, 1},
        {"fast backwards z", body::local_velocity, 2, -51.0f, 4},
        {"pushed x", body::force, 0, mass * high + 1.0f, 10},
        {"pushed y", body::force, 1, mass * force_low - 1.0f, 20},
        {"pushed z", body::force, 2, mass * high * 2.0f, 40},
        {"accelerating y", body::acceleration, 1, acceleration_low - 1.0f, 200},
        {"accelerating z", body::acceleration, 2, high + 1.0f, 400},
    };
    const uint32_t b = scratch;
    for (const Case& c : cases) {
        // Clears what the previous case left behind, so that only the planted field can raise a
        // code. The mass has to be set again afterwards because the force limits scale with it.
        for (uint32_t i = 0; i < physics_body_size / 4; ++i) plant_float(b + 4 * i, 0.0f);
        set(rdram(), b, body::mass, mass);
        // A marker for the reset: it survives a sane body and becomes 0 when any code is returned.
        plant_float(b + body::position, 5.0f);
        plant_float(b + c.field + 4 * c.axis, c.value);
        args(b);
        func_80057E90(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), c.code) << c.name;
        EXPECT_EQ(at(b + body::position), c.code == 0 ? 5.0f : 0.0f) << c.name;
    }
    // Several faults add up.
    for (uint32_t i = 0; i < physics_body_size / 4; ++i) plant_float(b + 4 * i, 0.0f);
    set(rdram(), b, body::mass, mass);
    plant_float(b + body::local_velocity, 60.0f);
    plant_float(b + body::force + 8, mass * high + 5.0f);
    args(b);
    func_80057E90(rdram(), ctx());
    // Velocity x gives 1 and force z gives 40. Each kind and axis has its own share of the sum, so
    // the code can be taken apart again.
    EXPECT_EQ(result_s32(ctx()), 41);
    EXPECT_EQ(get(rdram(), b, body::mass), mass) << "reset with the players' mass";
    // The whole body was zeroed before the call, so a 1 on the diagonal can only come from the
    // reset.
    EXPECT_EQ(at(b + body::orientation), 1.0f);
}

TEST_F(PlacementTest, PredictionStaysOnTheIceWithinItsClampedReach) {
    struct Case {
        float vx, vz, ax, az, speed, t;
    };
    // With t = 0.25 the move is (0.5, 0.25), well inside the reach of 40 * 0.25 = 10. The second
    // case would move about 100 and is cut to 50 * 0.5 = 25. The third would move 100 and is cut
    // to 40 * 0.5 = 20, ending at x = 30.
    const Case cases[] = {
        {2.0f, 1.0f, 0.0f, 0.0f, 2.2f, 0.25f},   // within reach: plain velocity step
        {30.0f, -40.0f, 8.0f, 4.0f, 50.0f, 2.0f},  // far ahead: clamped to speed x 0.5
        {5.0f, 0.0f, 0.0f, 0.0f, 5.0f, 20.0f},   // slow: the least speed 40 limits, not 5
    };
    const uint32_t b = scratch, out = scratch + 0x100;
    for (const Case& c : cases) {
        // The vertical velocity, acceleration and position are all nonzero, and the output's y
        // starts at 99, so the zero expected there must be written by the routine.
        vector(b + body::world_velocity, c.vx, 7.0f, c.vz);
        vector(b + body::acceleration, c.ax, 3.0f, c.az);
        vector(b + body::position, 10.0f, 4.0f, -10.0f);
        set(rdram(), b, body::speed, c.speed);
        plant_float(out + 4, 99.0f);
        args(b, std::bit_cast<uint32_t>(c.t), out);
        func_80057ADC(rdram(), ctx());
        // The half-second cap applies to the acceleration term and to the reach, but the velocity
        // term uses the full time.
        const double clamped = std::min(c.t, 0.5f);
        double dx = c.vx * c.t + c.ax * clamped * clamped * 0.5;
        double dz = c.vz * c.t + c.az * clamped * clamped * 0.5;
        const double limit = std::max(c.speed, 40.0f) * clamped;
        const double length = std::hypot(dx, dz);
        // Both components shrink by the same ratio, so the predicted direction is kept and only
        // the distance is limited.
        if (length > limit) {
            dx *= limit / length;
            dz *= limit / length;
        }
        EXPECT_EQ(at(out + 4), 0.0f);
        EXPECT_NEAR(at(out), 10.0 + dx, 1e-4);
        EXPECT_NEAR(at(out + 8), -10.0 + dz, 1e-4);
        EXPECT_LE(std::hypot(at(out) - 10.0, at(out + 8) + 10.0), limit + 1e-4);
    }
}

TEST_F(PlacementTest, ClosingSpeedIsAlongTheHorizontalDirectionAndZeroWhenLevel) {
    const uint32_t a = scratch, va = scratch + 0x10, b = scratch + 0x20, vb = scratch + 0x30;
    const uint32_t direction = scratch + 0x40, distance = scratch + 0x50;
    // Only four arguments fit in registers; the fifth and sixth go on the guest stack through this
    // frame, which has to exist before they are set.
    GuestFrame frame(rdram(), ctx(), 0x20);
    // The expected speed is a's velocity along the direction from a to b, minus b's along the same
    // direction. In the first case that is 1 - (-1) = 2, in the second the direction is -x and
    // gives -2. Coinciding points have no direction, so speed and distance are both 0.
    const struct {
        float ax, az, bx, bz, expected, distance;
    } cases[] = {{0.0f, 0.0f, 0.0f, 5.0f, 1.0f - (-1.0f), 5.0f}, {4.0f, 1.0f, 1.0f, 1.0f, -2.0f - 0.0f, 3.0f},
                 {1.0f, 2.0f, 1.0f, 2.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        // The heights differ by 8, yet the expected distances are 5, 3 and 0, so y must stay out
        // of the calculation.
        vector(a, c.ax, 5.0f, c.az);
        vector(va, 2.0f, 9.0f, 1.0f);
        vector(b, c.bx, -3.0f, c.bz);
        vector(vb, 0.0f, 9.0f, -1.0f);
        frame.set_outgoing_arg(4, direction);
        frame.set_outgoing_arg(5, distance);
        args(a, va, b, vb);
        func_80057C58(rdram(), ctx());
        EXPECT_NEAR(float_result(ctx()), c.expected, 1e-6);
        EXPECT_NEAR(at(distance), c.distance, 1e-6);
        EXPECT_EQ(at(direction + 4), 0.0f);
    }
}

TEST_F(PlacementTest, TimeEstimateChoosesItsFormulaByClosingSpeed) {
    // Values that are exact in binary and differ from one another, so a mixed-up constant shows in
    // the result.
    const double fast = 2.0, distance_weight = 0.25, turn_weight = 3.0, base = 1.5, slow_weight = 0.5;
    plant_game_value(0x800B00F0u, fast);
    plant_game_value(0x800B00F8u, distance_weight);
    plant_game_value(0x800B0100u, turn_weight);
    plant_game_value(0x800B0108u, base);
    plant_game_value(0x800B0110u, slow_weight);
    const uint32_t p = player_at(0, 1);
    const uint32_t target = scratch, target_velocity = scratch + 0x10, distance = scratch + 0x20, closing = scratch + 0x30;
    GuestFrame frame(rdram(), ctx(), 0x20);
    struct Case {
        float vx;  // the player's velocity along +x, towards the target 8 away
        float tvx, tvz;
        float expected;
    };
    // A closing speed of 4 is above the limit of 2 and gives 8 / 4 = 2. A closing speed of 1 gives
    // 2 + 1.5 - 0.5 = 3. When the player moves away, the estimate is the weighted distance plus a
    // turn term: 2 + 0 = 2 for a target moving across the line, 2 + 3 = 5 for one moving along it.
    const Case cases[] = {
        {4.0f, 0.0f, 0.0f, 8.0f / 4.0f},                                  // fast: distance / closing
        {1.0f, 0.0f, 0.0f, (8.0f * 0.25f + 1.5f) - 1.0f * 0.5f},        // slow: weighted
        {-2.0f, 0.0f, 3.0f, 8.0f * 0.25f + 0.0f * 3.0f},                 // moving away, target across
        {-2.0f, 1.0f, 0.0f, 8.0f * 0.25f + 1.0f * 3.0f},                 // moving away, target ahead
    };
    for (const Case& c : cases) {
        vector(p + player::body_position, 0.0f, 0.0f, 0.0f);
        vector(p + player::velocity, c.vx, 0.0f, 0.0f);
        vector(target, 8.0f, 0.0f, 0.0f);
        vector(target_velocity, c.tvx, 0.0f, c.tvz);
        // The closing speed is an output whose address is the fifth argument, so it goes on the
        // stack, while the distance output fits in the last register.
        frame.set_outgoing_arg(4, closing);
        args(p, target, target_velocity, distance);
        func_80057CF4(rdram(), ctx());
        EXPECT_FLOAT_EQ(float_result(ctx()), c.expected) << c.vx << " " << c.tvx;
        EXPECT_EQ(at(distance), 8.0f);
        // The target lies straight along +x, so the closing speed is just the difference of the x
        // velocities and can be compared exactly.
        EXPECT_EQ(at(closing), c.vx - c.tvx);
    }
}

TEST_F(PlacementTest, ShoveDropsOnlyTheVelocityAgainstThePush) {
    const uint32_t p = player_at(0, 3);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With an identity orientation the local and world velocities are equal, which is why the
    // local z below can be checked against the same number.
    for (uint32_t k = 0; k < 9; ++k) plant_float(p + player::orientation + 4 * k, identity[k]);
    const uint32_t push = scratch;
    // A velocity of -4 against the push is dropped to 0 before the 2 is added, giving 2 and not
    // -2. A velocity of 4 along the push is kept and gives 6. The sideways 3 is the same in both.
    const struct {
        float vx, vz;     // velocity before, push along +z of length 2
        float after_x, after_z;
    } cases[] = {{3.0f, -4.0f, 3.0f, 2.0f}, {3.0f, 4.0f, 3.0f, 6.0f}};
    for (const auto& c : cases) {
        vector(p + player::velocity, c.vx, 1.0f, c.vz);
        vector(push, 0.0f, 0.0f, 2.0f);
        args(p, push);
        func_800579A0(rdram(), ctx());
        EXPECT_NEAR(at(p + player::velocity), c.after_x, 1e-3);
        EXPECT_NEAR(at(p + player::velocity + 4), 1.0f, 1e-3);
        EXPECT_NEAR(at(p + player::velocity + 8), c.after_z, 1e-3);
        EXPECT_NEAR(at(p + player::local_velocity + 8), c.after_z, 1e-3);
        EXPECT_EQ(at(push + 8), 2.0f) << "the push itself is not normalised";
    }
}

} // namespace
} // namespace brelk::test::placement_test
