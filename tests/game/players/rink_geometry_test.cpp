// Rink geometry: the rink record for both sizes, boundary codes and depths (worked numbers, a
// double-precision model of the rink outline, mirror symmetry), board, arc and net contacts, net
// regions and hits, aim points and zone grid cells.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "players/services.hpp"

extern "C" {
// Checks rink and net geometry routines against hand-worked numbers and, for the boundary codes,
// against an independent model in double precision. The fixture plants the constants and tables
// the routines read, then has the game code build the large rink's record and points, on which the
// later calls depend. Tests place points and paths in scratch memory, pass their addresses as
// arguments, and read the result register or the output vectors. Tests for the small rink rebuild
// the record first, and tests around the nets set up both nets before their first call.
zirera_func_t func_80060C64, func_80060DE4, func_80060EA0, func_80061930, func_80061C00, func_80061FDC, func_8006227C,
    func_8006231C, func_800623F0, func_80062758, func_80062920, func_80062A78;
}

namespace brelk::test::rink_geometry_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

// Inputs and outputs sit 0x10 apart from here, enough for a vector of 12 bytes each; the contact
// record goes at +0x100, and the nets' box has its own area 0x1000 further on.
constexpr uint32_t scratch = 0x80240000;
constexpr uint32_t box = 0x80241000;
constexpr uint32_t wall_normals = 0x800A7B78;
constexpr uint32_t contact_up = 0x800A7B6C;
constexpr uint32_t net_part_codes = 0x800B4F80;
constexpr uint32_t aim_points = 0x800B4FE0;

// A model of the rink outline in double precision: boundary code and depth of a point.
struct Outline {
    // Half length, half width and corner radius: 99.5, 42 and 27 on the large rink.
    double hl, hw, r;
    // The depth is set for every point, negative inside and positive outside; code 0 covers both
    // the inside and the outline itself.
    int code(double x, double z, double& depth) const {
        const double cx = hw - r, cz = hl - r;
        // Only points beyond the arc centre on both axes belong to a corner. On the large rink
        // that means |x| > 15 and |z| > 72.5, and the depth is then the distance to that centre
        // less the radius.
        if (std::abs(z) > cz && std::abs(x) > cx) {
            depth = std::hypot(std::abs(x) - cx, std::abs(z) - cz) - r;
            if (depth <= 0.0) return 0;
            if (z > 0.0) return x > 0.0 ? 5 : 6;
            return x > 0.0 ? 7 : 8;
        }
        // The largest of the four signed distances belongs to the nearest board inside, and to the
        // crossed board outside. At the centre of the large rink it is -42, from the side boards,
        // not -99.5 from the ends.
        depth = std::max({z - hl, -hl - z, x - hw, -hw - x});
        if (depth <= 0.0) return 0;
        // The order of these tests does not matter: a point beyond both an end and a side is also
        // beyond the arc centre on both axes, so the corner branch has already taken it.
        if (z - hl > 0.0) return 3;
        if (-hl - z > 0.0) return 4;
        return x - hw > 0.0 ? 2 : 1;
    }
};

class RinkGeometryTest : public GameTest {
protected:
    RinkGeometryTest() {
        load_game_code();
        // Length, width and corner radius of the small rink; the record for size 0 shows them
        // again as its entries 0, 1 and 7.
        plant_game_value(0x800B4FC8u, 150.0f);
        plant_game_value(0x800B4FCCu, 60.0f);
        plant_game_value(0x800B4FD0u, 20.0f);
        // The normals point into the rink, so the first one, +x, belongs to the board on the -x
        // side.
        const float normals[4][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        for (uint32_t k = 0; k < 4; ++k) vector(wall_normals + 12 * k, normals[k][0], normals[k][1], normals[k][2]);
        vector(contact_up, 0.0f, 1.0f, 0.0f);
        // Net part codes: net 0's regions 1-8 give 9-16, entry 9 gives 20, net 1's regions 17-24.
        const uint32_t codes[18] = {0, 9, 10, 11, 12, 13, 14, 15, 16, 20, 17, 18, 19, 20, 21, 22, 23, 24};
        // Net 0's region r is read at entry r and net 1's at entry 9 + r. The value 20 stands at
        // entry 9 and again at entry 13, net 1's region 4, so a result of 20 alone does not tell
        // the two apart.
        for (uint32_t k = 0; k < 18; ++k) plant_word(net_part_codes + 4 * k, codes[k]);
        // The approximate length: max + c x min, c fitted to the middle of each eighth of min / max.
        for (uint32_t k = 0; k < 8; ++k) {
            // Solves max x (1 + c x r) = max x sqrt(1 + r x r) for c, so the length is exact at
            // the middle of each eighth and slightly off elsewhere. For k = 4, r is 0.5625 and c
            // about 0.262. Tests that go through this length need wider tolerances.
            const double r = (k + 0.5) / 8.0;
            plant_game_value(0x800B65E0u + 8 * k, (std::sqrt(1.0 + r * r) - 1.0) / r);
        }
        // The large rink is the starting state of every test; it is built last, when the constants
        // are in place.
        rink(1);
    }
    void vector(uint32_t address, float x, float y, float z) {
        plant_float(address, x);
        plant_float(address + 4, y);
        plant_float(address + 8, z);
    }
    Vec3 vec(uint32_t address) const { return read_vec3(rdram(), address); }
    float at(uint32_t address) const { return read_f32(rdram(), address); }
    void rink(int16_t size) {
        set(rdram(), front_end::game_options, front_end::game_option::rink_size_option, size);
        // Setting the option changes nothing by itself; the record and the rink points keep the
        // old size until this call rebuilds them.
        func_80062758(rdram(), ctx());
    }
    // Returns the boundary code and hands the depth back through the reference; both come from the
    // same call.
    uint32_t code(float x, float z, float& depth) {
        vector(scratch, x, 0.0f, z);
        set_arg(ctx(), 0, scratch);
        set_arg(ctx(), 1, scratch + 0x10);
        func_800623F0(rdram(), ctx());
        depth = at(scratch + 0x10);
        return result_u32(ctx());
    }
    // Both nets over one box (x -3..3, z -2..2 in the net's frame): net 0 at z = -89 as it is,
    // net 1 at z = +89 turned half a turn.
    void nets() {
        // The box's smallest corner is at +0x04 and its largest at +0x10, both in the net's own
        // frame.
        vector(box + 0x04, -3.0f, -1.0f, -2.0f);
        vector(box + 0x10, 3.0f, 2.0f, 2.0f);
        set(rdram(), box, collision_box::part_count, int16_t{0});
        // The half turn negates x and z, so the local +z side of both nets faces the middle of the
        // rink. The matrix equals its own transpose, so the result does not depend on whether rows
        // or columns are stored first.
        const float turns[2][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}};
        for (uint32_t n = 0; n < 2; ++n) {
            const uint32_t net = goal_nets.at(n);
            for (uint32_t k = 0; k < 9; ++k) plant_float(net + net::orientation + 4 * k, turns[n][k]);
            // With local z from -2 to 2, net 0 covers -91 to -87 along the rink and net 1 covers
            // 87 to 91.
            vector(net + net::front_point, 0.0f, 0.0f, n == 0 ? -89.0f : 89.0f);
            set(rdram(), net, net::box, box);
        }
    }
    uint32_t net_hit(Vec3 a, Vec3 b, float radius) {
        vector(scratch, a.x, a.y, a.z);
        vector(scratch + 0x10, b.x, b.y, b.z);
        set_arg(ctx(), 0, scratch);
        set_arg(ctx(), 1, scratch + 0x10);
        // The register takes the float's bit pattern: 20.0 has to arrive as 0x41A00000, where a
        // numeric conversion would pass the integer 20.
        set_arg(ctx(), 2, std::bit_cast<uint32_t>(radius));
        func_8006227C(rdram(), ctx());
        return result_u32(ctx());
    }
};

TEST_F(RinkGeometryTest, RinkRecordForBothSizes) {
    // Several entries follow from others: 99.5 and 42 are half of 199 and 84, 59.5 is 89 - 29.5,
    // and 729 is 27 squared. The small rink's numbers obey the same relations.
    const float large[9] = {199.0f, 84.0f, 99.5f, 42.0f, 29.5f, 89.0f, 59.5f, 27.0f, 729.0f};
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(at(rink_geometry + 4 * k), large[k]) << k;
    // The arc centres lie one radius in from the boards: 42 - 27 = 15 and 99.5 - 27 = 72.5. Their
    // order matches the corner codes, so code 5 uses rink point 2 and code 8 uses point 5.
    const float centres[4][2] = {{15.0f, 72.5f}, {-15.0f, 72.5f}, {15.0f, -72.5f}, {-15.0f, -72.5f}};
    // Planted between two builds, so the check below shows that a rebuild writes x and z but
    // leaves y alone.
    plant_float(rink_points.at(2) + 4, 0.25f);
    rink(1);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(at(rink_points.at(2 + k)), centres[k][0]);
        EXPECT_EQ(at(rink_points.at(2 + k) + 8), centres[k][1]);
    }
    EXPECT_EQ(at(rink_points.at(2) + 4), 0.25f);  // y is game data
    EXPECT_EQ(at(rink_points.at(0) + 8), -89.0f);
    EXPECT_EQ(at(rink_points.at(1) + 8), 89.0f);

    rink(0);
    const float small[9] = {150.0f, 60.0f, 75.0f, 30.0f, 17.0f, 55.25f, 38.25f, 20.0f, 400.0f};
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(at(rink_geometry + 4 * k), small[k]) << k;
    // The same rule with the small radius: 30 - 20 = 10 and 75 - 20 = 55, both negative for the
    // last corner.
    EXPECT_EQ(at(rink_points.at(5)), -10.0f);
    EXPECT_EQ(at(rink_points.at(5) + 8), -55.0f);
    EXPECT_EQ(at(rink_points.at(0) + 8), -55.25f);
}

TEST_F(RinkGeometryTest, BoundaryCodesOfTheWorkedPoints) {
    const struct {
        float x, z;
        uint32_t code;
        float depth;
    } cases[] = {
        {0.0f, 100.0f, 3, 0.5f},
        {50.0f, 0.0f, 2, 8.0f},
        {0.0f, 0.0f, 0, -42.0f},
        {0.0f, -99.5f, 0, 0.0f},                                          // on the board: inside
        {-43.0f, 10.0f, 1, 1.0f},
        {5.0f, -101.0f, 4, 1.5f},
        {10.0f, 99.0f, 0, -0.5f},                                         // past HL - R between the centres: end board only
        {40.0f, 95.0f, 5, std::sqrt(25.0f * 25.0f + 22.5f * 22.5f) - 27.0f},  // about 6.63
        {-40.0f, 95.0f, 6, std::sqrt(25.0f * 25.0f + 22.5f * 22.5f) - 27.0f},
        {16.0f, -73.0f, 0, std::sqrt(1.0f + 0.25f) - 27.0f},              // corner zone, inside the arc
    };
    for (const auto& c : cases) {
        float depth = 0.0f;
        EXPECT_EQ(code(c.x, c.z, depth), c.code) << c.x << " " << c.z;
        // An exact comparison: the straight-board depths come out without rounding, and the corner
        // depths are worked out in float here as well.
        EXPECT_EQ(depth, c.depth) << c.x << " " << c.z;
    }
}

TEST_F(RinkGeometryTest, BoundaryCodesAgreeWithTheOutlineModelAndMirrorBitForBit) {
    // The fixed seed repeats the same points on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 random(1165);
    // Both ranges reach past the large rink's 42 and 99.5, so the points fall inside, beyond the
    // boards and beyond the corners.
    std::uniform_real_distribution<float> across(-60.0f, 60.0f), along(-115.0f, 115.0f);
    for (int16_t size : {int16_t{1}, int16_t{0}}) {
        rink(size);
        // Read after the rebuild, so the model follows the current size. It checks the codes
        // against the record, not the record's own numbers.
        const Outline outline{at(rink_geometry + 8), at(rink_geometry + 12), at(rink_geometry + 0x1C)};
        for (int i = 0; i < 400; ++i) {
            const float x = across(random), z = along(random);
            float depth = 0.0f;
            const uint32_t c = code(x, z, depth);
            double model_depth = 0.0;
            const int m = outline.code(x, z, model_depth);
            // Close to the outline or to the limits of a corner zone, float and double may fall on
            // different sides and give different codes. Only the comparison with the model skips
            // such points; the mirror checks below still run for them.
            const bool near_edge = std::abs(model_depth) < 1e-3 || std::abs(std::abs(z) - (outline.hl - outline.r)) < 1e-3 ||
                                   std::abs(std::abs(x) - (outline.hw - outline.r)) < 1e-3;
            if (!near_edge) {
                EXPECT_EQ(c, static_cast<uint32_t>(m)) << x << " " << z;
                EXPECT_NEAR(depth, model_depth, 1e-4) << x << " " << z;
            }
            // x -> -x swaps the side boards and the corners left and right; z -> -z the ends.
            const uint32_t flip_x[9] = {0, 2, 1, 3, 4, 6, 5, 8, 7};
            const uint32_t flip_z[9] = {0, 1, 2, 4, 3, 7, 8, 5, 6};
            float mirrored = 0.0f;
            EXPECT_EQ(code(-x, z, mirrored), flip_x[c]) << x << " " << z;
            // Comparing bits leaves no room for rounding: a mirrored point must go through the
            // very same arithmetic.
            EXPECT_EQ(std::bit_cast<uint32_t>(mirrored), std::bit_cast<uint32_t>(depth)) << x << " " << z;
            EXPECT_EQ(code(x, -z, mirrored), flip_z[c]) << x << " " << z;
            EXPECT_EQ(std::bit_cast<uint32_t>(mirrored), std::bit_cast<uint32_t>(depth)) << x << " " << z;
        }
    }
}

TEST_F(RinkGeometryTest, ContactFrameIsNormalCrossUpThenNormalThenUp) {
    vector(scratch, -1.0f, 0.0f, 0.0f);
    set_arg(ctx(), 0, scratch);
    set_arg(ctx(), 1, scratch + 0x10);
    func_80060DE4(rdram(), ctx());
    // Three rows of three floats. With the normal (-1, 0, 0) and up (0, 1, 0), the cross product
    // is (0, 0, -1), followed by the normal and up themselves.
    const float expected[9] = {0, 0, -1, -1, 0, 0, 0, 1, 0};
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(at(scratch + 0x10 + 4 * k), expected[k]) << k;
}

TEST_F(RinkGeometryTest, BoardContactsMeetTheBoardWhereThePathCrossesIt) {
    const uint32_t a = scratch, b = scratch + 0x10, contact = scratch + 0x100;
    struct Case {
        uint32_t code;
        Vec3 a, b, point;
    };
    // The first path runs from x = 40 to 44 and meets the board at 42, halfway, so z is halfway
    // from 0 to 4. The fourth meets its board two thirds along, with x the same throughout.
    const Case cases[] = {
        {2, {40, 0, 0}, {44, 0, 4}, {42, 0, 2}},
        {1, {-40, 0, 0}, {-44, 0, -8}, {-42, 0, -4}},
        {3, {0, 0, 98.5f}, {2, 0, 100.5f}, {1, 0, 99.5f}},
        {4, {6, 0, -97.5f}, {6, 0, -100.5f}, {6, 0, -99.5f}},
        {2, {43, 0, 0}, {45, 0, 3}, {42, 0, 3}},  // the start already behind: the end dropped on the board
    };
    for (const Case& c : cases) {
        vector(a, c.a.x, c.a.y, c.a.z);
        vector(b, c.b.x, c.b.y, c.b.z);
        set_arg(ctx(), 0, c.code);
        set_arg(ctx(), 1, a);
        set_arg(ctx(), 2, b);
        set_arg(ctx(), 3, contact);
        func_80061C00(rdram(), ctx());
        const Vec3 p = vec(contact + board_contact::point);
        EXPECT_NEAR(p.x, c.point.x, 1e-5) << c.code;
        EXPECT_NEAR(p.y, c.point.y, 1e-5) << c.code;
        EXPECT_NEAR(p.z, c.point.z, 1e-5) << c.code;
        const Vec3 n = vec(contact + board_contact::frame + 12);
        // The normals are not stored in code order: codes 1, 2, 3 and 4 use entries 0, 1, 3 and 2,
        // each pointing away from its board into the rink.
        const Vec3 w = vec(wall_normals + 12 * (c.code == 1 ? 0 : c.code == 2 ? 1 : c.code == 3 ? 3 : 2));
        EXPECT_EQ(n.x, w.x);
        EXPECT_EQ(n.z, w.z);
    }
    // Code 0 leaves the record alone.
    const auto before = snapshot();
    set_arg(ctx(), 0, 0u);
    set_arg(ctx(), 1, a);
    set_arg(ctx(), 2, b);
    set_arg(ctx(), 3, contact);
    func_80061C00(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(RinkGeometryTest, CornerContactLiesOnTheArcWithTheNormalTowardsItsCentre) {
    const uint32_t a = scratch, b = scratch + 0x10, contact = scratch + 0x100;
    // The arc centre for code 5, (15, 72.5) on the large rink.
    const Vec3 k = vec(rink_points.at(2));
    struct Case {
        Vec3 a, b;
        double tolerance;  // on the arc within
    };
    const Case cases[] = {
        {{30, 0, 85}, {45, 0, 95}, 1e-3},    // from inside: bisection settles
        {{0, 0, 72.5f}, {99, 0, 72.5f}, 1e-2},  // a long path: fifteen halvings, the last midpoint
        {{40, 0, 95}, {41, 0, 96}, 1.0},     // from beyond: along its direction, by the approximate length
    };
    for (const Case& c : cases) {
        vector(a, c.a.x, c.a.y, c.a.z);
        vector(b, c.b.x, c.b.y, c.b.z);
        set_arg(ctx(), 0, 5u);
        set_arg(ctx(), 1, a);
        set_arg(ctx(), 2, b);
        set_arg(ctx(), 3, contact);
        func_80061C00(rdram(), ctx());
        const Vec3 p = vec(contact + board_contact::point);
        const double r = std::hypot(p.x - k.x, p.z - k.z);
        // The tolerance goes with the way the point is found: the bisected paths come close to the
        // radius, while the start beyond the arc depends on the approximate length and may be off
        // by up to 1.
        EXPECT_NEAR(r, 27.0, c.tolerance) << c.a.x;
        const Vec3 n = vec(contact + board_contact::frame + 12);
        EXPECT_NEAR(n.x, (k.x - p.x) / r, 0.05) << c.a.x;  // the approximate normalisation
        EXPECT_NEAR(n.z, (k.z - p.z) / r, 0.05) << c.a.x;
        EXPECT_EQ(n.y, 0.0f);
    }
    // The long path: the result is a midpoint of the path, so it lies on it.
    vector(a, 0.0f, 0.0f, 72.5f);
    vector(b, 99.0f, 0.0f, 72.5f);
    // Calls the arc search directly, with the arc centre as third argument and the output vector
    // as fourth.
    set_arg(ctx(), 0, a);
    set_arg(ctx(), 1, b);
    set_arg(ctx(), 2, rink_points.at(2));
    set_arg(ctx(), 3, scratch + 0x40);
    func_80061930(rdram(), ctx());
    EXPECT_EQ(at(scratch + 0x48), 72.5f);
    const double expected = 15.0 + 27.0;
    // The path runs through the centre along x, so it leaves the arc at 15 + 27 = 42. After
    // fourteen halvings the 99 units have shrunk to 99 / 16384, about 0.006, and the fifteenth
    // midpoint lies in that same interval as the crossing.
    EXPECT_NEAR(at(scratch + 0x40), expected, 99.0 / 16384.0);
}

TEST_F(RinkGeometryTest, NetRegionsAroundTheBox) {
    nets();
    struct Case {
        uint32_t net;
        Vec3 a, b;
        uint32_t region;
    };
    // Regions follow from the start in the net's frame. For net 0 local z is z + 89, so (6, -85)
    // becomes (6, 4), past both xmax 3 and zmax 2, which is region 1. For net 1 both axes flip: x
    // = -10 becomes +10 and gives region 3, as x = 10 does for net 0.
    const Case cases[] = {
        {0, {0, 0.5f, -80}, {0, 0.5f, -89}, 7},   // straight in through local +z
        {0, {10, 0, -89}, {0, 0, -89}, 3},        // from local +x
        {0, {-10, 0, -89}, {0, 0, -89}, 6},
        {0, {6, 0, -85}, {0, 0, -89}, 1},
        {0, {-6, 0, -95}, {0, 0, -89}, 5},
        {0, {0, 0, -87.5f}, {0, 0, -80}, 8},      // start inside the box, below zmax
        {0, {0, 0, -87}, {0, 0, -80}, 0},         // start on zmax
        {0, {10, 0, -80}, {10, 0, -70}, 0},       // misses the box
        {0, {100, 0, 0}, {90, 0, 0}, 0},          // far from the net
        {1, {0, 0, 80}, {0, 0, 89}, 7},           // net 1 is turned: its local +z faces -z
        {1, {-10, 0, 89}, {0, 0, 89}, 3},
    };
    for (const Case& c : cases) {
        vector(scratch, c.a.x, c.a.y, c.a.z);
        vector(scratch + 0x10, c.b.x, c.b.y, c.b.z);
        set_arg(ctx(), 0, goal_nets.at(c.net));
        set_arg(ctx(), 1, scratch);
        set_arg(ctx(), 2, scratch + 0x10);
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(400.0f));
        func_80061FDC(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.region) << c.net << " " << c.a.x << " " << c.a.z;
    }
    set(rdram(), goal_nets.at(0), net::box, 0u);
    // The same path gave region 7 above; with the box pointer at 0 the net reports no region at
    // all.
    vector(scratch, 0.0f, 0.5f, -80.0f);
    vector(scratch + 0x10, 0.0f, 0.5f, -89.0f);
    set_arg(ctx(), 0, goal_nets.at(0));
    set_arg(ctx(), 1, scratch);
    set_arg(ctx(), 2, scratch + 0x10);
    set_arg(ctx(), 3, std::bit_cast<uint32_t>(400.0f));
    func_80061FDC(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0u);
}

TEST_F(RinkGeometryTest, NetHitCodesComeFromTheNetPartTable) {
    nets();
    // Region 7 of net 0 reads entry 7 of the part table, which holds 15.
    EXPECT_EQ(net_hit({0, 0.5f, -80}, {0, 0.5f, -89}, 20.0f), 15u);  // net 0 region 7
    EXPECT_EQ(net_hit({0, 0.5f, 80}, {0, 0.5f, 89}, 20.0f), 23u);    // net 1 region 7: entry 16
    EXPECT_EQ(net_hit({0, 0.5f, 60}, {0, 0.5f, 70}, 5.0f), 20u);     // out of reach of both: entry 9
    EXPECT_EQ(net_hit({0, 0, 0}, {1, 0, 0}, 3.0f), 20u);
    EXPECT_EQ(net_hit({0, 0, -87}, {0, 0, -80}, 20.0f), 20u);        // region 0 on net 0's zmax, then net 1's
}

TEST_F(RinkGeometryTest, NetPartPlanesInRinkCoordinates) {
    nets();
    struct Case {
        uint32_t code;
        Vec3 point, normal;
    };
    // The planes come from the box moved to the net: net 0's +z face is at -89 + 2 = -87 and net
    // 1's at 89 - 2 = 87. Code 20 is net 1's xmax face, which the half turn puts at x = -3. For
    // the post, the start lies (3, 4) away at distance 5, hence (0.6, 0.8).
    const Case cases[] = {
        {9, {0, 0, -87}, {0, 0, 1}},    // net 0, local +z face
        {10, {0, 0, -91}, {0, 0, -1}},
        {11, {-3, 0, -89}, {-1, 0, 0}},
        {12, {3, 0, -89}, {1, 0, 0}},
        {17, {0, 0, 87}, {0, 0, -1}},   // net 1 is turned: its +z face looks down the rink
        {20, {-3, 0, 89}, {-1, 0, 0}},
        {14, {3, 0, -87}, {0.6f, 0, 0.8f}},  // post at (xmax, zmax), towards the start (6, 0, -83)
    };
    // The start is 5 up, yet the post's normal must stay level: height takes no part in it.
    vector(scratch, 6.0f, 5.0f, -83.0f);
    for (const Case& c : cases) {
        set_arg(ctx(), 0, c.code);
        set_arg(ctx(), 1, scratch);
        set_arg(ctx(), 2, scratch + 0x10);
        set_arg(ctx(), 3, scratch + 0x20);
        func_80060EA0(rdram(), ctx());
        const Vec3 n = vec(scratch + 0x10), p = vec(scratch + 0x20);
        EXPECT_NEAR(p.x, c.point.x, 1e-6) << c.code;
        EXPECT_NEAR(p.z, c.point.z, 1e-6) << c.code;
        EXPECT_NEAR(n.x, c.normal.x, 1e-6) << c.code;
        EXPECT_NEAR(n.y, c.normal.y, 1e-6) << c.code;
        EXPECT_NEAR(n.z, c.normal.z, 1e-6) << c.code;
    }
}

TEST_F(RinkGeometryTest, NearANetIsStrictlyWithinTheRadius) {
    nets();
    // Distances are measured in x and z only: the first point is 9 up but 4 away, so it counts as
    // near. (3, 93) is exactly 5 from net 1 and does not count, while 92.9 brings it to about 4.92
    // and does.
    const struct {
        Vec3 p;
        uint32_t near;
    } cases[] = {{{0, 9, -85}, 1}, {{3, 0, 93}, 0}, {{3, 0, 92.9f}, 1}, {{0, 0, -84}, 0}, {{5, 0, 89}, 0}, {{0, 0, 0}, 0}};
    for (const auto& c : cases) {
        vector(scratch, c.p.x, c.p.y, c.p.z);
        set_arg(ctx(), 0, scratch);
        set_arg(ctx(), 1, std::bit_cast<uint32_t>(5.0f));
        func_8006231C(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.near) << c.p.x << " " << c.p.z;
    }
}

TEST_F(RinkGeometryTest, AimPointsByCodeSpecialFlagAndMirror) {
    // Each entry has its own x and z, so the output shows which entry was read.
    for (uint32_t k = 0; k < 5; ++k) vector(aim_points + 12 * k, 1.0f + k, 2.0f, 10.0f + k);
    // Codes 7 to 10 pick entries 0 to 3, and the other codes tried here, below and above that
    // range, fall to entry 4. The special flag picks entry 4 whatever the code.
    const struct {
        int32_t code;
        uint32_t mirror, special, entry;
    } cases[] = {{7, 0, 0, 0}, {8, 0, 0, 1}, {9, 0, 0, 2}, {10, 0, 0, 3}, {11, 0, 0, 4},
                 {6, 0, 0, 4}, {-1, 0, 0, 4}, {7, 0, 1, 4}, {8, 1, 0, 1}, {9, 1, 1, 4}};
    const uint32_t plan = scratch, out = scratch + 0x10;
    for (const auto& c : cases) {
        plant_word(plan + 4, static_cast<uint32_t>(c.code));
        set_arg(ctx(), 0, plan);
        set_arg(ctx(), 1, out);
        set_arg(ctx(), 2, c.mirror);
        set_arg(ctx(), 3, c.special);
        func_80062920(rdram(), ctx());
        const float sign = c.mirror != 0 ? -1.0f : 1.0f;
        // Mirroring turns the point half a turn about the rink's middle, so x and z change sign
        // and y does not: code 8 mirrored gives (-2, 2, -11).
        EXPECT_EQ(at(out), sign * (1.0f + c.entry)) << c.code;
        EXPECT_EQ(at(out + 4), 2.0f) << c.code;
        EXPECT_EQ(at(out + 8), sign * (10.0f + c.entry)) << c.code;
    }
}

TEST_F(RinkGeometryTest, ZoneGridCellsClampIntoTheGridAndMirror) {
    // Factors that make one cell 6 units square on the large rink (with the row scale 1.0) and 5
    // on the small one.
    plant_float(0x800B501C, 1.0f / 6.0f);
    plant_float(0x800B5020, 0.2f);
    plant_float(0x800B5024, 1.0f / 6.0f);
    plant_float(0x800B5028, 1.0f);
    plant_float(0x800B502C, 0.2f);
    struct Case {
        int16_t size;
        float x, z;
        uint16_t mirror;
        int32_t column, row;
    };
    // Large rink: u = 42 + x, v = 100 + z; small: u = 30 + x, v = 75.5 + z.
    const Case cases[] = {
        {1, 0.0f, 0.0f, 0, 7, 16},      {1, -41.0f, -99.0f, 0, 0, 0},  {1, 60.0f, 150.0f, 0, 13, 23},
        {1, -60.0f, -150.0f, 0, 0, 0},  {1, 0.0f, 0.0f, 1, 7, 16},     {1, 10.0f, 20.0f, 1, 5, 13},
        {1, 10.0f, 20.0f, 0x100, 5, 13},
        {0, 0.0f, 0.0f, 0, 6, 15},      {0, -29.0f, 70.0f, 0, 0, 23},
    };
    for (const Case& c : cases) {
        // The offsets and factors depend on the size, so the rink is rebuilt for each case, before
        // the lookup.
        rink(c.size);
        vector(scratch, c.x, 0.0f, c.z);
        set_arg(ctx(), 0, scratch);
        // The case with 0x100 has a zero low byte and still mirrors, so more than the low byte of
        // the flag is tested.
        set_arg(ctx(), 1, c.mirror);
        func_80062A78(rdram(), ctx());
        // A row is 14 cells of 24 bytes, 336 in all, and the clamps keep columns within 0 to 13
        // and rows within 0 to 23. The middle of the large rink gives 42 / 6 = 7 and 100 / 6 =
        // 16.7, cut to 16; x = 60 would give column 17 and is held at 13.
        const uint32_t expected = rink_zone_grid + static_cast<uint32_t>(c.column) * 24 + static_cast<uint32_t>(c.row) * 336;
        EXPECT_EQ(result_u32(ctx()), expected) << c.size << " " << c.x << " " << c.z << " " << c.mirror;
    }
    // A flag whose low 16 bits are 0 does not mirror.
    rink(1);
    vector(scratch, 10.0f, 0.0f, 20.0f);
    set_arg(ctx(), 0, scratch);
    set_arg(ctx(), 1, 0x10000u);
    func_80062A78(rdram(), ctx());
    // Unmirrored, (10, 20) gives 52 / 6, column 8, and 120 / 6, row 20; mirrored it would be
    // column 5 and row 13.
    EXPECT_EQ(result_u32(ctx()), rink_zone_grid + 8u * 24 + 20u * 336);
}

} // namespace
} // namespace brelk::test::rink_geometry_test
