// Player geometry routines: the span test, orientations from directions, the marked node's world
// position and the depth window on either attacking direction.
#include <bit>
#include <cmath>
#include <cstdint>

#include "game_fixture.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_8006BF40, func_8006C044, func_8006C240, func_8006D384;
}

namespace brelk::test::player_geometry_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

constexpr uint32_t scratch = 0x80240000;

// Runs the geometry routines on vectors and nodes laid out by hand in game memory and reads the
// results back as floats.
class PlayerGeometryTest : public GameTest {
protected:
    PlayerGeometryTest() {
        load_game_code();
        plant_game_value(0x800B5C30u, 1e-4);
    }
    // Writes x, y and z as three consecutive floats, the layout the routines read and write.
    void vector(uint32_t address, float x, float y, float z) {
        plant_float(address, x);
        plant_float(address + 4, y);
        plant_float(address + 8, z);
    }
    float at(uint32_t address) const { return read_f32(rdram(), address); }
};

TEST_F(PlayerGeometryTest, SpanTestPassesEqualAxesAndNeedsAAtMostBElsewhere) {
    struct Case {
        float a[3], b[3], p[3];
        uint32_t inside;
    };
    // On an axis where A and B agree the point isn't tested, so in the last case 9 and 7 pass and
    // only z counts, with 2 between 0 and 4. The order matters too: 2 lies between 4 and 0, but A
    // above B fails.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {50, -50, 7}, 1},   // A = B: any point
        {{0, 0, 0}, {4, 4, 4}, {2, 2, 2}, 1},
        {{0, 0, 0}, {4, 4, 4}, {4, 0, 4}, 1},      // ends included
        {{0, 0, 0}, {4, 4, 4}, {2, 5, 2}, 0},      // out on y, tested last
        {{4, 0, 0}, {0, 0, 0}, {2, 0, 0}, 0},      // A above B on x
        {{0, 1, 0}, {0, 1, 4}, {9, 7, 2}, 1},      // only z differs
    };
    const uint32_t a = scratch, b = scratch + 0x10, p = scratch + 0x20;
    for (const Case& c : cases) {
        vector(a, c.a[0], c.a[1], c.a[2]);
        vector(b, c.b[0], c.b[1], c.b[2]);
        vector(p, c.p[0], c.p[1], c.p[2]);
        // The point goes first, then the two ends. Swapping the ends would turn most passing cases
        // into failing ones.
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, a);
        set_arg(ctx(), 2, b);
        func_8006BF40(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.inside) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

TEST_F(PlayerGeometryTest, OrientationFromDirectionIsOrthonormalWithTheDirectionLast) {
    // Includes a direction straight along y, which leaves no horizontal part to build the other
    // axes from, and others with negative or zero components.
    const float directions[][3] = {{0, 0, 5}, {3, 0, -4}, {1, 2, 2}, {0, 3, 0}, {-2, -1, 0.5f}};
    const uint32_t direction = scratch, out = scratch + 0x20;
    for (const auto& d : directions) {
        vector(direction, d[0], d[1], d[2]);
        set_arg(ctx(), 0, direction);
        set_arg(ctx(), 1, out);
        func_8006C044(rdram(), ctx());
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float m[9];
        for (uint32_t k = 0; k < 9; ++k) m[k] = at(out + 4 * k);
        // The third row is the direction scaled to length 1: for (3, 0, -4), of length 5, that is
        // (0.6, 0, -0.8).
        for (uint32_t k = 0; k < 3; ++k) EXPECT_NEAR(m[6 + k], d[k] / length, 1e-6);
        for (uint32_t i = 0; i < 3; ++i) {
            for (uint32_t j = 0; j < 3; ++j) {
                // Dot products of the rows: 1 of a row with itself means unit length, 0 between
                // two rows means a right angle.
                const double dot = m[3 * i] * m[3 * j] + m[3 * i + 1] * m[3 * j + 1] + m[3 * i + 2] * m[3 * j + 2];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << d[0] << d[1] << d[2] << " rows " << i << j;
            }
        }
    }
}

TEST_F(PlayerGeometryTest, NodePositionIsTheNodeInTheModelFrameOrLeftAloneWithoutANode) {
    const uint32_t p = player_at(0, 0), model = scratch, node = scratch + 0x100, out = scratch + 0x200;
    // The model turned a quarter about y: its x axis along -z, its z axis along +x.
    const float m[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    // The nine matrix floats start at offset 4 and end at 0x28, where the position follows.
    for (uint32_t k = 0; k < 9; ++k) plant_float(model + 4 + 4 * k, m[k]);
    vector(model + 0x28, 10.0f, 0.0f, 20.0f);
    vector(node + 0x28, 1.0f, 2.0f, 3.0f);
    set(rdram(), p, player::model_node, model);
    // Sevens mark the output, so the first call, made before the player has a position node, can
    // be seen to write nothing.
    vector(out, 7.0f, 7.0f, 7.0f);
    set_arg(ctx(), 0, p);
    set_arg(ctx(), 1, out);
    func_8006C240(rdram(), ctx());
    EXPECT_EQ(at(out), 7.0f);

    set(rdram(), p, player::position_node, node);
    set_arg(ctx(), 0, p);
    set_arg(ctx(), 1, out);
    func_8006C240(rdram(), ctx());
    // Each node coordinate scales a matrix row, and the model position is added: x is 10 + 3 = 13,
    // y is 0 + 2, and z is 20 - 1 = 19.
    EXPECT_EQ(at(out), 13.0f);
    EXPECT_EQ(at(out + 4), 2.0f);
    EXPECT_EQ(at(out + 8), 19.0f);
}

TEST_F(PlayerGeometryTest, DepthWindowLooksAlongTheTeamsAttackingDirection) {
    const uint32_t p = player_at(1, 2), point = scratch;
    set(rdram(), p, player::team, 1);
    set(rdram(), team_table.at(1), team::net, goal_nets.at(1));
    // Offset 8 is the z component, so the player's depth is 10.
    plant_float(p + player::body_position + 8, 10.0f);
    struct Case {
        float net_z, point_z;
        uint32_t inside;
    };
    // Ahead 5, behind 2.
    const Case cases[] = {
        {-30.0f, 14.9f, 1}, {-30.0f, 15.0f, 0}, {-30.0f, 10.0f, 1}, {-30.0f, 8.1f, 1}, {-30.0f, 8.0f, 0},
        {30.0f, 5.1f, 1},   {30.0f, 5.0f, 0},   {30.0f, 11.9f, 1},  {30.0f, 12.0f, 0},
    };
    for (const Case& c : cases) {
        plant_float(goal_nets.at(1) + net::front_z.offset, c.net_z);
        vector(point, 0.0f, 0.0f, c.point_z);
        set_arg(ctx(), 0, point);
        set_arg(ctx(), 1, p);
        // The two distances are floats passed in integer argument registers, so their bit patterns
        // are set rather than converted values.
        set_arg(ctx(), 2, std::bit_cast<uint32_t>(5.0f));
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(2.0f));
        func_8006D384(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.inside) << c.net_z << " " << c.point_z;
    }
}

} // namespace
} // namespace brelk::test::player_geometry_test
