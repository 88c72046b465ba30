// Capsule volumes, their contact test and the quadratic solver.
#include <cmath>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"

extern "C" {
// All four take their arguments from guest registers and leave results in guest memory:
// func_80081F50 builds a volume record from two end points and a radius, func_80081F10 moves its
// world centre and axis by a matrix, func_800820FC compares two records, func_80082D50 solves a
// quadratic.
zirera_func_t func_80081F10, func_80081F50, func_800820FC, func_80082D50;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

constexpr uint32_t va = 0x80200000, vb = 0x80200040, p = 0x80200100, q = 0x80200110, matrix = 0x80200200;
constexpr uint32_t roots = 0x80200300;

class ContactTest : public GameTest {
protected:
    ContactTest() {
        load_game_code();
        plant_game_value(0x800B65C0, 1e-3);
    }
    void plant_vec(uint32_t a, Vec3 v) { write_vec3(rdram(), a, v); }
    Vec3 vec(uint32_t a) const { return read_vec3(rdram(), a); }
    // p and q are shared, so a second call overwrites the end points of the first; the volume must
    // stand on its own record by then. The radius travels as raw float bits because the fourth
    // argument sits in an integer register.
    void set_up(uint32_t volume, Vec3 from, Vec3 to, float radius) {
        plant_vec(p, from);
        plant_vec(q, to);
        set_arg(ctx(), 0, volume);
        set_arg(ctx(), 1, p);
        set_arg(ctx(), 2, q);
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(radius));
        func_80081F50(rdram(), ctx());
    }
    // Both records must have been through set_up. The result is 0 for no contact; a touching pair
    // with radii of 0.5 gives 1 minus the squared distance measured.
    float contact() {
        set_arg(ctx(), 0, va);
        set_arg(ctx(), 1, vb);
        func_800820FC(rdram(), ctx());
        return float_result(ctx());
    }
    // Solves a*x*x + b*x + k = 0 and returns the number of roots. The third float goes as bits in
    // an integer register, and the fifth argument goes on the stack, hence the guest frame.
    uint32_t solve(float a, float b, float k) {
        GuestFrame frame(rdram(), ctx(), 0x18);
        set_f12(ctx(), a);
        set_f14(ctx(), b);
        set_arg(ctx(), 2, std::bit_cast<uint32_t>(k));
        set_arg(ctx(), 3, roots);
        frame.set_outgoing_arg(4, roots + 4);
        func_80082D50(rdram(), ctx());
        return result_u32(ctx());
    }
};

void expect_vec(Vec3 got, Vec3 want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

// The volume record at its own offsets: local centre +0x00, local axis +0x0C, world centre +0x18,
// world axis +0x24, reach +0x30, radius +0x34.
TEST_F(ContactTest, SetUpKeepsCentreAxisAndReach) {
    // Half the length of 4 is 2, and the radius of 0.5 added to it gives the reach of 2.5.
    set_up(va, {1, 2, 3}, {1, 2, 7}, 0.5f);
    expect_vec(vec(va + 0x00), {1, 2, 5});
    expect_vec(vec(va + 0x0C), {0, 0, 1});
    expect_vec(vec(va + 0x18), {1, 2, 5});
    expect_vec(vec(va + 0x24), {0, 0, 1});
    EXPECT_EQ(read_f32(rdram(), va + 0x30), 2.5f);
    EXPECT_EQ(read_f32(rdram(), va + 0x34), 0.5f);
    // End points closer than the threshold: half length 0, centred on the first, axis +z.
    set_up(vb, {4, 5, 6}, {4.0001f, 5, 6}, 0.75f);
    expect_vec(vec(vb + 0x00), {4, 5, 6});
    expect_vec(vec(vb + 0x0C), {0, 0, 1});
    EXPECT_EQ(read_f32(rdram(), vb + 0x30), 0.75f);
}

TEST_F(ContactTest, MovingAVolumeTransformsCentreAndAxis) {
    set_up(va, {0, 0, 0}, {2, 0, 0}, 0.5f);
    const float rows[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 10, 20, 30};  // a quarter turn, then a move
    for (uint32_t i = 0; i < 12; ++i) plant_float(matrix + 4 * i, rows[i]);
    set_arg(ctx(), 0, va);
    set_arg(ctx(), 1, matrix);
    func_80081F10(rdram(), ctx());
    // The first row is the image of the x axis, so centre (1, 0, 0) turns to (0, 0, -1) and the
    // move makes it (10, 20, 29). The axis turns the same way but takes no move.
    expect_vec(vec(va + segment_volume::world_centre), {10, 20, 29});
    expect_vec(vec(va + segment_volume::world_axis), {0, 0, -1});
}

TEST_F(ContactTest, FarVolumesAreApartWithoutTouchingTheContactVector) {
    set_up(va, {0, 0, 0}, {0, 0, 2}, 0.5f);
    set_up(vb, {10, 0, 0}, {10, 0, 2}, 0.5f);
    auto before = snapshot();
    EXPECT_EQ(contact(), 0.0f);
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(ContactTest, ParallelVolumesMeasureBetweenTheirCentres) {
    set_up(va, {0, 0, 0}, {0, 0, 2}, 0.5f);
    // The lines are 0.6 apart, which would give 0.64, but the centres (0, 0, 1) and (0.6, 0, 1.5)
    // give 1 - 0.61 = 0.39. The vector runs from A's centre to B's.
    set_up(vb, {0.6f, 0, 0.5f}, {0.6f, 0, 2.5f}, 0.5f);
    EXPECT_EQ(contact(), 1.0f - (0.6f * 0.6f + 0.5f * 0.5f));
    expect_vec(vec(contact_vector), {0.6f, 0, 0.5f});
}

TEST_F(ContactTest, CrossingVolumesTouchByTheirClosestApproach) {
    set_up(va, {-1, 0, 0}, {1, 0, 0}, 0.5f);
    set_up(vb, {0.25f, 0.75f, -1}, {0.25f, 0.75f, 1}, 0.5f);
    EXPECT_EQ(contact(), 1.0f - 0.75f * 0.75f);
    expect_vec(vec(contact_vector), {0, 0.75f, 0});
    // The closest approach beyond A's reach does not count, however near the axes pass.
    set_up(vb, {3.2f, 0.1f, -3}, {3.2f, 0.1f, 3}, 0.5f);
    EXPECT_EQ(contact(), 0.0f);
}

TEST_F(ContactTest, QuadraticCountsAndWritesItsRoots) {
    // No root expected below is -7, so a slot the solver failed to write would show.
    plant_float(roots, -7.0f);
    plant_float(roots + 4, -7.0f);
    EXPECT_EQ(solve(1, -3, 2), 2u);
    EXPECT_EQ(read_f32(rdram(), roots), 1.0f);
    EXPECT_EQ(read_f32(rdram(), roots + 4), 2.0f);
    EXPECT_EQ(solve(0, 2, -4), 1u);
    EXPECT_EQ(read_f32(rdram(), roots), 2.0f);
    EXPECT_EQ(solve(1, 2, 1), 2u);  // a double root counts twice
    EXPECT_EQ(read_f32(rdram(), roots), -1.0f);
    EXPECT_EQ(read_f32(rdram(), roots + 4), -1.0f);
    auto before = snapshot();
    EXPECT_EQ(solve(1, 0, 1), 0u);
    EXPECT_EQ(solve(0, 0, 5), 0u);
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(ContactTest, QuadraticRootsMatchTheCompanionSolution) {
    for (const auto& c : std::vector<std::array<float, 3>>{{2, 7, -3}, {-0.5f, 3, 1}, {3, -1, -10}, {0.01f, 5, 1}}) {
        ASSERT_EQ(solve(c[0], c[1], c[2]), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            double r = read_f32(rdram(), roots + 4 * i);
            // The error allowed grows with the terms, since a float root is only relatively exact.
            // For {0.01, 5, 1} the root near -499.8 is allowed about 0.25, the one near -0.2 about
            // 0.0003.
            EXPECT_NEAR((c[0] * r + c[1]) * r + c[2], 0.0, 1e-4 * (std::fabs(c[1] * r) + std::fabs(c[2]) + 1));
        }
    }
}

} // namespace
} // namespace brelk::test
