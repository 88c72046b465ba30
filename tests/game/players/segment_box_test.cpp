// Segment and box tests: outcodes, moved corners, segments through boxes, paths against plates and
// against a whole collision object, and the crossing record.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game_fixture.hpp"
#include "players/services.hpp"

extern "C" {
// Runs six guest routines that tell where points lie relative to a box, whether segments pass
// through it, and where paths strike flat plates, from the bare side tests up to a whole object
// with its plates. The fixture plants vectors, a box and its plates at fixed guest addresses; a
// test then loads the argument registers and stack slots, makes the call, and reads back the
// result register and output records. Planted memory lasts from one case to the next, so whatever
// a case varies has to be planted again before its call.
zirera_func_t func_8006F360, func_8006F3F4, func_8006F4F4, func_8006F8B8, func_8006FD98, func_80070058;
}

namespace brelk::test::segment_box_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

// The regions must not overlap: the box record has 0x100 bytes, the plate records 0x300, and the
// tests' own vectors and outputs start at scratch. Adding plates beyond the two used here means
// checking that the records still end before corner_lists.
constexpr uint32_t box = 0x80240000;
constexpr uint32_t parts = 0x80240100;
constexpr uint32_t corner_lists = 0x80240400;
constexpr uint32_t scratch = 0x80241000;
constexpr float farthest = 1000.0f;

class SegmentBoxTest : public GameTest {
protected:
    SegmentBoxTest() {
        load_game_code();
        // The literal types matter: the first two values are doubles on eight-byte slots, the last
        // two floats on four-byte slots, so dropping or adding an f suffix would plant a different
        // bit pattern.
        plant_game_value(0x800B5D20u, 5.0);
        plant_game_value(0x800B5D28u, -5.0);
        plant_game_value(0x800B5D30u, farthest);
        plant_game_value(0x800B5D34u, 0.25f);
    }
    void vector(uint32_t address, float x, float y, float z) {
        plant_float(address, x);
        plant_float(address + 4, y);
        plant_float(address + 8, z);
    }
    float at(uint32_t address) const { return read_f32(rdram(), address); }
    // Corners are given in the box's own frame, lower one first. With plates left at 0 the box has
    // no parts to strike, which is enough for the tests that use its corners alone.
    void set_box(float x0, float y0, float z0, float x1, float y1, float z1, int16_t plates = 0) {
        vector(box + collision_box::first_corner, x0, y0, z0);
        vector(box + collision_box::second_corner, x1, y1, z1);
        set(rdram(), box, collision_box::part_count, plates);
        set(rdram(), box, collision_box::parts, parts);
    }
    // Plate n: the square 0..2 in local x and z, its normal along y, lying at `origin` in the box
    // frame with the identity rotation.
    uint32_t square_plate(uint32_t n, uint8_t kind, uint8_t flags, float oy = 0.0f) {
        const uint32_t part = parts + collision_part_size * n;
        // Each list takes 24 bytes (three x, z pairs of floats), so a stride of 0x20 keeps
        // neighbouring plates' lists apart.
        const uint32_t list = corner_lists + 0x20 * n;
        set(rdram(), part, collision_part::kind, kind);
        set(rdram(), part, collision_part::flags, flags);
        set(rdram(), part, collision_part::corner_count, 4);
        vector(part + collision_part::origin, 0.0f, oy, 0.0f);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t k = 0; k < 9; ++k) plant_float(part + collision_part::rotation + 4 * k, identity[k]);
        // Pairs of local x and z: (0, 2), (2, 2), (2, 0). The count above is 4 because the plate's
        // origin is itself the first corner and is not listed.
        const float corners[6] = {0, 2, 2, 2, 2, 0};
        for (uint32_t k = 0; k < 6; ++k) plant_float(list + 4 * k, corners[k]);
        set(rdram(), part, collision_part::corner_list, list);
        return part;
    }
    uint32_t segment_through(uint32_t p, uint32_t q, float factor) {
        set_arg(ctx(), 0, box);
        set_arg(ctx(), 1, p);
        set_arg(ctx(), 2, q);
        // Following integer arguments, a float travels in an integer register under the guest's
        // calling convention, so its raw bits are passed, not a converted value.
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(factor));
        func_8006F4F4(rdram(), ctx());
        return result_u32(ctx());
    }
};

// Bit 1 means x below a, 2 x above b, 4 z above b and 8 z below a, so (-1, 5) gives 1 + 4 = 5. A
// point on the border, such as (0, 4), counts as inside and gives 0.
TEST_F(SegmentBoxTest, OutcodesNameTheSidesAndNeverBothZBits) {
    const uint32_t a = scratch, b = scratch + 0x10;
    vector(a, 0.0f, 0.0f, 0.0f);
    vector(b, 4.0f, 0.0f, 4.0f);
    const struct {
        float x, z;
        uint32_t code;
    } cases[] = {{2, 2, 0}, {0, 4, 0}, {-1, 2, 1}, {5, 2, 2}, {2, 5, 4}, {2, -1, 8},
                 {-1, 5, 5}, {5, -1, 10}, {-1, -1, 9}, {5, 5, 6}};
    for (const auto& c : cases) {
        // Leading float arguments go in f12 and f14 but still use up the first two argument slots,
        // which is why the corner addresses start at index 2.
        set_f12(ctx(), c.x);
        set_f14(ctx(), c.z);
        set_arg(ctx(), 2, a);
        set_arg(ctx(), 3, b);
        func_8006F360(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.code) << c.x << " " << c.z;
    }
}

TEST_F(SegmentBoxTest, MovedCornersSpreadAlongTheDiagonal) {
    const struct {
        float factor;
        float c1[3], c2[3];
    } cases[] = {{1.0f, {0, 0, 0}, {1, 0, 2}}, {2.0f, {-1, 0, -2}, {2, 0, 4}}, {1.5f, {-0.5f, 0, -1}, {1.5f, 0, 3}}};
    // Planted once for all cases: if the routine wrote its moved corners back into the box, the
    // case after factor 2 would start from the wrong corners.
    set_box(0, 0, 0, 1, 0, 2);
    const uint32_t out1 = scratch, out2 = scratch + 0x10;
    for (const auto& c : cases) {
        set_arg(ctx(), 0, box);
        set_arg(ctx(), 1, out1);
        set_arg(ctx(), 2, out2);
        set_arg(ctx(), 3, std::bit_cast<uint32_t>(c.factor));
        func_8006F3F4(rdram(), ctx());
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(at(out1 + 4 * k), c.c1[k]) << c.factor;
            EXPECT_EQ(at(out2 + 4 * k), c.c2[k]) << c.factor;
        }
    }
}

// "Past the corner" shares no outside bit between its ends (1 and 4), so only clipping can reject
// it: at x = 0 the segment is already at z = 4.5, beyond 4. The last case has both ends outside
// the plain box, but factor 2 widens it to -4..8 in x and z.
TEST_F(SegmentBoxTest, SegmentsThroughBoxesByEndsAndByClipping) {
    set_box(0, 0, 0, 4, 2, 4);
    const uint32_t p = scratch, q = scratch + 0x10;
    const struct {
        const char* name;
        float p[3], q[3];
        float factor;
        uint32_t through;
    } cases[] = {
        {"start inside", {1, 1, 1}, {50, 1, 50}, 1.0f, 1},
        {"end inside", {-50, 1, 1}, {3, 1, 3}, 1.0f, 1},
        {"across in x", {-1, 1, 2}, {5, 1, 2}, 1.0f, 1},
        {"across in z", {2, 1, -3}, {2, 1, 9}, 1.0f, 1},
        {"diagonally across", {-2, 1, -1}, {6, 1, 5}, 1.0f, 1},
        {"wholly in front", {-1, 1, -1}, {5, 1, -1}, 1.0f, 0},
        {"past the corner", {-1, 1, 3}, {1, 1, 6}, 1.0f, 0},
        {"inside the widened box", {-1, 1, -1}, {-2, 1, -2}, 2.0f, 1},
    };
    for (const auto& c : cases) {
        vector(p, c.p[0], c.p[1], c.p[2]);
        vector(q, c.q[0], c.q[1], c.q[2]);
        EXPECT_EQ(segment_through(p, q, c.factor), c.through) << c.name;
        // Swapping the ends must not change the answer, and it also makes p serve as the end point
        // before its x is checked for changes.
        EXPECT_EQ(segment_through(q, p, c.factor), c.through) << c.name << " reversed";
        EXPECT_EQ(at(p), c.p[0]) << "inputs stay";
    }
}

// Result 2 is a hit from the side the normal points to, 1 a hit from behind, which needs
// two_sided, and 0 a miss. Distance runs from the start to the hit: the slanting path meets y = 0
// halfway, at (1, 0, 0.5), so it is sqrt(0.5² + 1²) = sqrt(1.25).
TEST_F(SegmentBoxTest, PathsAgainstAPlateBySideHeightAndOutline) {
    const uint32_t s = scratch, e = scratch + 0x10, out = scratch + 0x20, distance = scratch + 0x30;
    // Only four arguments fit in registers; the fifth goes on the guest stack, so this frame has
    // to stay alive across the calls.
    GuestFrame frame(rdram(), ctx(), 0x20);
    const struct {
        const char* name;
        uint8_t flags;
        float s[3], e[3];
        uint32_t side;
        float hit[3];
        float distance;
    } cases[] = {
        {"straight down", 0, {1, 1, 1}, {1, -1, 1}, 2, {1, 0, 1}, 1.0f},
        {"slanting down", 0, {0.5f, 1, 0.5f}, {1.5f, -1, 0.5f}, 2, {1, 0, 0.5f}, std::sqrt(1.25f)},
        {"outside the outline", 0, {3, 1, 1}, {3, -1, 1}, 0, {}, 0},
        {"behind the first edge", 0, {-0.5f, 1, 1}, {-0.5f, -1, 1}, 0, {}, 0},
        {"from behind, one-sided", 0, {1, -1, 1}, {1, 1, 1}, 0, {}, 0},
        {"from behind, two-sided", collision_part::two_sided, {1, -1, 1}, {1, 1, 1}, 1, {1, 0, 1}, 1.0f},
        {"above the band", collision_part::two_sided, {1, 6, 1}, {1, 7, 1}, 0, {}, 0},
        {"below the band", collision_part::two_sided, {1, -6, 1}, {1, -7, 1}, 0, {}, 0},
    };
    for (const auto& c : cases) {
        const uint32_t part = square_plate(0, 3, c.flags);
        vector(s, c.s[0], c.s[1], c.s[2]);
        vector(e, c.e[0], c.e[1], c.e[2]);
        frame.set_outgoing_arg(4, distance);
        set_arg(ctx(), 0, part);
        set_arg(ctx(), 1, s);
        set_arg(ctx(), 2, e);
        set_arg(ctx(), 3, out);
        func_8006F8B8(rdram(), ctx());
        ASSERT_EQ(result_u32(ctx()), c.side) << c.name;
        // A miss has no hit point or distance to compare; the zeros in those rows are only
        // fillers.
        if (c.side == 0) continue;
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(at(out + 4 * k), c.hit[k]) << c.name;
        EXPECT_FLOAT_EQ(at(distance), c.distance) << c.name;
    }
}

// Both plates lie under the path. At equal distance 1 the earlier plate, kind 3, is kept; raised
// to 0.5, the second is struck after 0.5 and its kind 7 replaces the first.
TEST_F(SegmentBoxTest, ObjectPathKeepsTheNearestPlateAndTheFirstOfEqualOnes) {
    const uint32_t o = scratch, m = scratch + 0x10, s = scratch + 0x40, e = scratch + 0x50, contact = scratch + 0x60;
    GuestFrame frame(rdram(), ctx(), 0x20);
    vector(o, 10.0f, 0.0f, 0.0f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; ++k) plant_float(m + 4 * k, identity[k]);
    // The object stands at x = 10, so this path runs at local x = 1, inside the plates' square.
    // The contact point is expected back at 11, in the same frame as the path.
    vector(s, 11.0f, 1.0f, 1.0f);
    vector(e, 11.0f, -1.0f, 1.0f);
    const struct {
        const char* name;
        float second_height;
        uint32_t kind;
        float point_y;
    } cases[] = {{"equal distances: the first", 0.0f, 3, 0.0f}, {"second nearer", 0.5f, 7, 0.5f}};
    for (const auto& c : cases) {
        set_box(-1, -1, -1, 3, 1, 3, 2);
        square_plate(0, 3, 0);
        square_plate(1, 7, 0, c.second_height);
        plant_word(contact, 0);
        // Stack arguments are set before every call because a callee may overwrite its own
        // argument slots.
        frame.set_outgoing_arg(4, e);
        frame.set_outgoing_arg(5, contact);
        frame.set_outgoing_arg(6, 0);
        set_arg(ctx(), 0, box);
        set_arg(ctx(), 1, o);
        set_arg(ctx(), 2, m);
        set_arg(ctx(), 3, s);
        func_8006FD98(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), 1u) << c.name;
        EXPECT_EQ(get(rdram(), contact, board_contact::kind), c.kind) << c.name;
        EXPECT_EQ(at(contact + board_contact::point), 11.0f) << c.name;
        EXPECT_EQ(at(contact + board_contact::point + 4), c.point_y) << c.name;
        // Offset 16 is the fifth float of the contact's 3 by 3 frame, the y component of its
        // middle row.
        EXPECT_EQ(at(contact + board_contact::frame + 16), 1.0f) << "the plate's normal";
    }

    // No box, and a path that misses the box, hit nothing.
    for (uint32_t object : {0u, box}) {
        // Local x is 30 - 10 = 20, well past the box's limit of 3. The box and both plates remain
        // from the last case, so the second pass misses because of the path, not for want of
        // plates.
        vector(s, 30.0f, 1.0f, 1.0f);
        vector(e, 30.0f, -1.0f, 1.0f);
        frame.set_outgoing_arg(4, e);
        frame.set_outgoing_arg(5, contact);
        frame.set_outgoing_arg(6, 0);
        set_arg(ctx(), 0, object);
        set_arg(ctx(), 1, o);
        set_arg(ctx(), 2, m);
        set_arg(ctx(), 3, s);
        func_8006FD98(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), 0u);
    }
}

TEST_F(SegmentBoxTest, TheCrossingRecordFollowsTheRecordFlag) {
    const uint32_t o = scratch, m = scratch + 0x10, s = scratch + 0x40, e = scratch + 0x50, contact = scratch + 0x60;
    GuestFrame frame(rdram(), ctx(), 0x20);
    vector(o, 0.0f, 0.0f, 0.0f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; ++k) plant_float(m + 4 * k, identity[k]);
    set_box(-1, -1, -1, 3, 1, 3, 1);
    square_plate(0, 3, 0);
    // Sets both heights to 100, a value the path below cannot produce, so an unwanted recording
    // would show.
    func_80070058(rdram(), ctx());
    EXPECT_EQ(get(rdram(), crossing_start_height), 100.0f);
    EXPECT_EQ(get(rdram(), crossing_end_height), 100.0f);
    const struct {
        uint32_t flag;
        int16_t on;
        float start, end;
    } cases[] = {{0, 0, 100.0f, 100.0f}, {1, 1, 0.75f, -0.25f}};
    // The case without the flag has to run first, while the heights still hold 100; the flagged
    // one replaces them with the path's y values, 0.75 and -0.25. With the object at the origin
    // and unrotated, world and local heights are the same.
    for (const auto& c : cases) {
        vector(s, 1.0f, 0.75f, 1.0f);
        vector(e, 1.0f, -0.25f, 1.0f);
        frame.set_outgoing_arg(4, e);
        frame.set_outgoing_arg(5, contact);
        frame.set_outgoing_arg(6, c.flag);
        set_arg(ctx(), 0, box);
        set_arg(ctx(), 1, o);
        set_arg(ctx(), 2, m);
        set_arg(ctx(), 3, s);
        func_8006FD98(rdram(), ctx());
        EXPECT_EQ(get(rdram(), crossing_record_on), c.on);
        EXPECT_EQ(get(rdram(), crossing_start_height), c.start);
        EXPECT_EQ(get(rdram(), crossing_end_height), c.end);
    }
    EXPECT_EQ(get(rdram(), crossing_record_count_left), 10);
}

} // namespace
} // namespace brelk::test::segment_box_test
