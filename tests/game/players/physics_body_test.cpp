// Physics bodies: the reset step, an ordinary step's write set, the object wrapper's mass and the
// weight turned into the body frame.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "game_fixture.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// These work on guest memory and a register context, so every argument is written to a register
// first and every effect is read back from memory.
zirera_func_t func_800529D0, func_80052B38, func_800538D8;
}

namespace brelk::test::physics_body_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

constexpr uint32_t body_address = 0x80240000;
// Exact in binary, so a mass factor of 4 gives a mass of exactly 3 and the float comparisons need
// no tolerance.
constexpr float mass_scale = 0.75f;
constexpr double gravity = 9.81;

// Plants the constants and the clock that the step reads, so each expected value follows from
// numbers held in this file.
class PhysicsBodyTest : public GameTest {
protected:
    PhysicsBodyTest() {
        load_game_code();
        plant_game_value(0x800AFCDCu, mass_scale);
        plant_game_value(0x800AFCE0u, gravity);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // The nine floats lie 4 bytes apart, and the reset test expects this same matrix as the
        // body's orientation.
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(simulation::graphics::identity_matrix3 + 4 * k, identity[k]);
        set_clock(12.5f);
    }
    void set_clock(float seconds) { plant_float(match_flow::game_clock.address, seconds); }
    // Runs one physics step on the body at b. The mass factor travels as raw float bits in an
    // integer argument register, so converting its value to an integer instead would pass a
    // different number.
    void step(uint32_t b, float mass_factor, uint32_t reset) {
        set_arg(ctx(), 0, b);
        set_arg(ctx(), 1, std::bit_cast<uint32_t>(mass_factor));
        set_arg(ctx(), 2, reset);
        func_800529D0(rdram(), ctx());
    }
    float at(uint32_t b, uint32_t offset) const { return read_f32(rdram(), b + offset); }
    // Gives every word its own value, base plus its index, so an untouched field can be recognised
    // from its offset alone: with base 3, offset 8 holds 5.
    void fill_body(uint32_t b, float base) {
        for (uint32_t i = 0; i < physics_body_size / 4; ++i) plant_float(b + 4 * i, base + static_cast<float>(i));
    }
};

TEST_F(PhysicsBodyTest, ResetStepLeavesTheBodyAtRestWithItsMassAndWeight) {
    fill_body(body_address, 3.0f);
    step(body_address, 4.0f, 1);
    const float mass = 4.0f * mass_scale;
    EXPECT_EQ(at(body_address, body::mass.offset), mass);
    EXPECT_EQ(at(body_address, body::inverse_mass.offset), static_cast<float>(1.0 / static_cast<double>(mass)));
    EXPECT_EQ(at(body_address, body::weight), 0.0f);
    // The product stays in double and is rounded to float once at the end. Rounding after each
    // multiplication could change the last bit and fail this exact comparison.
    EXPECT_EQ(at(body_address, body::weight + 4), static_cast<float>(static_cast<double>(mass) * -1.0 * gravity));
    EXPECT_EQ(at(body_address, body::weight + 8), 0.0f);
    EXPECT_EQ(at(body_address, body::elapsed.offset), 0.0f);
    EXPECT_EQ(at(body_address, body::last_step.offset), 12.5f);
    EXPECT_EQ(at(body_address, body::speed.offset), 0.0f);
    for (uint32_t vector : {body::local_velocity, body::world_velocity, body::force, body::applied_force, body::drag,
                            body::acceleration, body::position})
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(at(body_address, vector + 4 * k), 0.0f) << std::hex << vector;
    // Indices 0, 4 and 8 are the diagonal of the row of nine, so this expects the identity.
    for (uint32_t k = 0; k < 9; ++k)
        EXPECT_EQ(at(body_address, body::orientation + 4 * k), k % 4 == 0 ? 1.0f : 0.0f);
    // The spin rates and the local weight are no part of the reset.
    EXPECT_EQ(at(body_address, body::spin_rates), 3.0f + body::spin_rates / 4);
    EXPECT_EQ(at(body_address, body::local_weight), 3.0f + body::local_weight / 4);
}

TEST_F(PhysicsBodyTest, OrdinaryStepClearsOnlyTheAccumulatorsAndTimesTheFrame) {
    fill_body(body_address, 1.0f);
    // Chosen for an exact root: 144 + (9 + 16) = 169, so the speed is 13.
    const float v[3] = {3.0f, 4.0f, 12.0f};
    for (uint32_t k = 0; k < 3; ++k) plant_float(body_address + body::world_velocity + 4 * k, v[k]);
    // Half a second behind the fixture's clock of 12.5, which gives the elapsed time of 0.5
    // expected below.
    plant_float(body_address + body::last_step.offset, 12.0f);
    std::vector<float> expected(physics_body_size / 4);
    // Copied after the velocity and last step are planted, so the copy already holds them and only
    // the step's own changes have to be patched in.
    for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = at(body_address, 4 * i);
    const auto before = snapshot();
    step(body_address, 9.0f, 0);
    // Catches stray writes outside the body, which the word-by-word comparison further down cannot
    // see.
    for (const ByteRange& range : written_since(before)) {
        EXPECT_GE(range.address, body_address);
        EXPECT_LE(range.address + range.size, body_address + physics_body_size);
    }
    // The range is half open: words from force up to, but not including, acceleration must be
    // cleared, while acceleration keeps its fill value.
    for (uint32_t i = body::force / 4; i < body::acceleration / 4; ++i) expected[i] = 0.0f;
    expected[body::elapsed.offset / 4] = 0.5f;
    expected[body::last_step.offset / 4] = 12.5f;
    expected[body::speed.offset / 4] = 13.0f;
    // Also proves that the mass factor of 9 is ignored without a reset, since the mass word must
    // still hold its fill value.
    for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(at(body_address, 4 * i), expected[i]) << "at +" << 4 * i;
    EXPECT_EQ(at(body_address, body::elapsed.offset), 0.5f);
    EXPECT_EQ(at(body_address, body::last_step.offset), 12.5f);
    EXPECT_EQ(at(body_address, body::speed.offset), std::sqrt(v[2] * v[2] + (v[0] * v[0] + v[1] * v[1])));

    // A second step at the same clock has no elapsed time.
    step(body_address, 9.0f, 0);
    // The first step stored 12.5 as the last step, so the difference is now zero.
    EXPECT_EQ(at(body_address, body::elapsed.offset), 0.0f);
}

TEST_F(PhysicsBodyTest, ObjectStepUsesTheBodyAtItsOffsetAndTheObjectMass) {
    const uint32_t record = body_address;
    fill_body(record + object_body, 2.0f);
    set_arg(ctx(), 0, record);
    set_arg(ctx(), 1, 1);
    func_80052B38(rdram(), ctx());
    // No mass is passed in, so the factor of 20 has to come from the wrapper itself: 20 * 0.75 =
    // 15.
    EXPECT_EQ(at(record + object_body, body::mass.offset), 20.0f * mass_scale);
    EXPECT_EQ(at(record + object_body, body::last_step.offset), 12.5f);
}

TEST_F(PhysicsBodyTest, WeightIsTurnedIntoTheBodyFrameAndAddedToTheForce) {
    fill_body(body_address, 0.0f);
    // Rows: the body's x axis along rink z, y up, z along rink -x.
    const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    // Each row is dotted with the weight (2, -30, 5): row 0 picks z and gives 5, row 1 gives -30,
    // row 2 negates x and gives -2.
    for (uint32_t k = 0; k < 9; ++k) plant_float(body_address + body::orientation + 4 * k, m[k]);
    const float weight[3] = {2.0f, -30.0f, 5.0f};
    const float force[3] = {1.0f, 1.0f, 1.0f};
    for (uint32_t k = 0; k < 3; ++k) {
        plant_float(body_address + body::weight + 4 * k, weight[k]);
        plant_float(body_address + body::force + 4 * k, force[k]);
    }
    // This routine takes the body from r16 rather than from an argument register. The address has
    // its top bit set, so it must be sign-extended to fill the 64-bit register.
    ctx()->r16 = sign_extend(body_address);
    set_arg(ctx(), 0, 0);
    func_800538D8(rdram(), ctx());
    const float local[3] = {5.0f, -30.0f, -2.0f};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(at(body_address, body::local_weight + 4 * k), local[k]);
        // The turned weight is added to the force already there, giving 6, -29 and -1.
        EXPECT_EQ(at(body_address, body::force + 4 * k), force[k] + local[k]);
    }
}

// A float model of the step from the Part: elapsed time, speed as sqrt(vz^2 + (vx^2 + vy^2)), and
// on a reset the mass, its inverse and the weight (the double steps rounded once each).
TEST_F(PhysicsBodyTest, StepsAgreeBitForBitWithAFloatModelOnRandomBodies) {
    // The fixed seed repeats the same sequence on every run, so a failing body can be reproduced.
    std::mt19937 random(16120);
    std::uniform_real_distribution<float> velocity(-60.0f, 60.0f), clock(0.0f, 500.0f), factor(0.5f, 300.0f);
    for (int i = 0; i < 200; ++i) {
        const float vx = velocity(random), vy = velocity(random), vz = velocity(random);
        // The clock never runs backwards here: the gap added to the last step is between 0 and
        // about 5 seconds.
        const float last = clock(random), now = last + clock(random) * 0.01f;
        write_vec3(rdram(), body_address + body::world_velocity, {vx, vy, vz});
        set(rdram(), body_address, body::last_step, last);
        set_clock(now);
        step(body_address, 1.0f, 0);
        // Comparing bits is stricter than comparing floats, which would accept -0 for +0.
        EXPECT_EQ(std::bit_cast<uint32_t>(get(rdram(), body_address, body::elapsed)), std::bit_cast<uint32_t>(now - last));
        // The grouping matters, because float addition is not associative and another order could
        // differ in the last bit.
        const float speed = std::sqrt(vz * vz + (vx * vx + vy * vy));
        EXPECT_EQ(std::bit_cast<uint32_t>(get(rdram(), body_address, body::speed)), std::bit_cast<uint32_t>(speed)) << vx << vy << vz;

        const float f = factor(random);
        // Resets the body that the ordinary step has just given a speed, so the zero speed checked
        // at the end is a real change. The next pass starts from this reset body.
        step(body_address, f, 1);
        const float mass = f * mass_scale;
        EXPECT_EQ(std::bit_cast<uint32_t>(get(rdram(), body_address, body::mass)), std::bit_cast<uint32_t>(mass));
        EXPECT_EQ(std::bit_cast<uint32_t>(get(rdram(), body_address, body::inverse_mass)),
                  std::bit_cast<uint32_t>(static_cast<float>(1.0 / static_cast<double>(mass))));
        EXPECT_EQ(std::bit_cast<uint32_t>(at(body_address, body::weight + 4)),
                  std::bit_cast<uint32_t>(static_cast<float>(static_cast<double>(mass) * -1.0 * gravity)));
        EXPECT_EQ(get(rdram(), body_address, body::speed), 0.0f);
    }
}

} // namespace
} // namespace brelk::test::physics_body_test
