// Blocked heading intervals: polar offsets, the nearest free heading, insertions against a plain
// union of intervals, a full pool and the wrapped copies.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"

extern "C" {
// Runs the routines for blocked heading intervals against hand-written lists and a plain union
// computed here. One routine turns an offset into a length and heading, one moves a heading out of
// the blocked ranges, and two insert an interval, with and without copies a turn away. An inserted
// interval goes through a scratch record, and the linked nodes are then walked from the head for
// comparison. The pool must be initialised before an insertion; tests that need a fresh list
// initialise it again.
zirera_func_t func_800598C0, func_8005997C, func_80059C60, func_80059E68;
}

namespace brelk::test::heading_intervals_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

// One address serves both as the pool handed to kernel::init_pool and as the list whose head and
// tail are read.
constexpr uint32_t pool = 0x80160900;
constexpr uint32_t heading_data = 0x800B4B80;  // the nine range floats
constexpr uint32_t scratch = 0x80240000;
// The same float is planted as game data and used in the expectations, so shifted ends can be
// compared exactly.
constexpr float turn = 6.2831855f;
using Intervals = std::vector<std::pair<float, float>>;

class HeadingIntervalsTest : public GameTest {
protected:
    HeadingIntervalsTest() {
        load_game_code();
        plant_game_value(heading_data + 0x00, -3.14f);
        plant_game_value(heading_data + 0x04, turn);
        plant_game_value(heading_data + 0x08, 3.14f);
        plant_game_value(heading_data + 0x0C, turn);
        plant_game_value(heading_data + 0x10, 3.0f);
        plant_game_value(heading_data + 0x14, turn);
        plant_game_value(heading_data + 0x18, -3.0f);
        plant_game_value(heading_data + 0x1C, turn);
        plant_game_value(heading_data + 0x20, turn);
        init_pool(8192);
        // The arc cosine as the exact operation: its game data does not come with the fixture.
        fakes_.fake(graphics::arc_cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::acos(f12(c))); });
    }
    // Nodes take 12 bytes and region limits how many fit; calling this again also empties the
    // list.
    void init_pool(uint32_t region) { call_with(rdram(), ctx(), kernel::init_pool, pool, region, 12u, 4u); }
    // The scratch record is overwritten by the next call, so the list has to hold its own copy of
    // the two ends.
    void insert(float s, float e) {
        plant_float(scratch + heading_interval::start.offset, s);
        plant_float(scratch + heading_interval::end.offset, e);
        set_arg(ctx(), 0, pool);
        set_arg(ctx(), 1, scratch);
        func_80059E68(rdram(), ctx());
    }
    // One insertion without the wrapped copies: the list in s2, the interval in s1.
    void insert_one(float s, float e) {
        plant_float(scratch + heading_interval::start.offset, s);
        plant_float(scratch + heading_interval::end.offset, e);
        // MIPS keeps 32-bit values sign-extended in 64-bit registers, and these addresses have
        // their top bit set.
        ctx()->r18 = sign_extend(pool);
        ctx()->r17 = sign_extend(scratch);
        func_80059C60(rdram(), ctx());
    }
    Intervals list() const {
        Intervals out;
        uint32_t last = 0;
        for (uint32_t n = get(rdram(), pool, heading_list::head); n != 0; n = get(rdram(), n, heading_interval::next)) {
            out.emplace_back(get(rdram(), n, heading_interval::start), get(rdram(), n, heading_interval::end));
            last = n;
        }
        // Appending relies on the tail, so a stale one fails here even when the intervals look
        // right. The tail of an empty list is not checked.
        if (last != 0) {
            EXPECT_EQ(get(rdram(), pool, heading_list::tail), last) << "the tail is the last node";
        }
        return out;
    }
    float nearest(float h) {
        set_arg(ctx(), 0, pool);
        // After a pointer argument the calling convention passes a float in an integer register,
        // hence the raw bits.
        set_arg(ctx(), 1, std::bit_cast<uint32_t>(h));
        func_8005997C(rdram(), ctx());
        return float_result(ctx());
    }
};

// The union of closed intervals, touching ones joined.
Intervals union_of(Intervals all) {
    // Sorted by start, an interval can only overlap the last one written out.
    std::sort(all.begin(), all.end());
    Intervals out;
    for (const auto& [s, e] : all) {
        if (!out.empty() && s <= out.back().second)
            out.back().second = std::max(out.back().second, e);
        else
            out.emplace_back(s, e);
    }
    return out;
}

TEST_F(HeadingIntervalsTest, PolarOffsetGivesLengthAndSignedHeading) {
    const uint32_t out = scratch;
    const struct {
        float dx, dz, length, heading;
    } cases[] = {{0, -5, 5, 0.0f}, {-3, 0, 3, -1.5707964f}, {3, 4, 5, std::acos(0.8f)}, {0, 5, 5, 0.0f},
                 {-1e-4f, 5, 5, -0.0f}};
    for (const auto& c : cases) {
        set_f12(ctx(), c.dx);
        set_f14(ctx(), c.dz);
        set_arg(ctx(), 2, out);
        func_800598C0(rdram(), ctx());
        EXPECT_EQ(read_f32(rdram(), out), c.length) << c.dx << " " << c.dz;
        EXPECT_NEAR(read_f32(rdram(), out + 4), c.heading, 1e-6) << c.dx << " " << c.dz;
        // A near comparison takes 0.0 and -0.0 as equal. With dx = -1e-4 the length rounds to 5
        // and the angle to zero, yet the minus sign must survive.
        EXPECT_EQ(std::signbit(read_f32(rdram(), out + 4)), std::signbit(c.heading)) << c.dx << " " << c.dz;
    }
}

TEST_F(HeadingIntervalsTest, NearestFreeHeadingLeavesOpenIntervalsByTheNearerEnd) {
    // Has to come before the insertions: with nodes in the list the same -3.5 comes back a turn
    // higher.
    EXPECT_EQ(nearest(-3.5f), -3.5f) << "an empty list keeps even headings outside the range";
    insert(0.0f, 1.0f);
    insert(2.0f, 3.0f);
    const struct {
        float h, free;
    } cases[] = {{0.5f, 1.0f},  {0.2f, 0.0f},  {1.0f, 1.0f},          {0.0f, 0.0f},
                 {2.9f, 3.0f},  {1.5f, 1.5f},  {-3.5f, -3.5f + turn}, {3.5f, 3.5f - turn}};
    // Ends count as free, and 0.5, midway between 0 and 1, goes to the upper end. 3.5 comes back
    // as about -2.78.
    for (const auto& c : cases) EXPECT_EQ(nearest(c.h), c.free) << c.h;
}

TEST_F(HeadingIntervalsTest, InsertionsMatchThePlainUnion) {
    insert(0.0f, 1.0f);
    insert(2.0f, 3.0f);
    // Starts inside 0..1 and runs past 2..3, so both nodes must collapse into one.
    insert(0.5f, 6.0f);
    EXPECT_EQ(list(), (Intervals{{0, 6}}));
    insert(1.0f, 2.0f);
    EXPECT_EQ(list(), (Intervals{{0, 6}})) << "inside an existing node";

    std::mt19937 random(1234);
    // Quarters are exact in floats, so equal and touching ends come up often and lists can be
    // compared exactly. Equal draws give intervals of zero length.
    std::uniform_int_distribution<int> grid(-8, 8);  // quarters within +-2: wrapping never applies
    for (int round = 0; round < 40; ++round) {
        init_pool(8192);
        Intervals inserted;
        const int count = 1 + round % 12;
        for (int i = 0; i < count; ++i) {
            float s = 0.25f * static_cast<float>(grid(random)), e = 0.25f * static_cast<float>(grid(random));
            if (e < s) std::swap(s, e);
            inserted.emplace_back(s, e);
            insert(s, e);
            // Checking after each insertion names the first one that goes wrong.
            ASSERT_EQ(list(), union_of(inserted)) << "round " << round << " insertion " << i;
        }
    }
}

TEST_F(HeadingIntervalsTest, InsertingBeforeTheTailMovesTheTail) {
    insert_one(7.0f, 8.0f);
    const uint32_t first = get(rdram(), pool, heading_list::head);
    insert_one(5.0f, 6.0f);
    EXPECT_EQ(list(), (Intervals{{5, 6}, {7, 8}}));
    // The head node keeps its address but now holds 5..6, so 7..8 has moved to another node, which
    // must become the tail.
    EXPECT_EQ(get(rdram(), pool, heading_list::head), first);
    EXPECT_NE(get(rdram(), pool, heading_list::tail), first);
}

TEST_F(HeadingIntervalsTest, AnIntervalAppendedAfterTheTailWasMergedAwayStaysInTheList) {
    insert_one(0.0f, 1.0f);
    insert_one(2.0f, 3.0f);
    insert_one(0.5f, 2.5f);
    // The merge drops the node 2..3, which was the tail. Without moving the tail back, 5..6 would
    // be linked behind a dropped node and lost to the walk.
    EXPECT_EQ(get(rdram(), pool, heading_list::tail), get(rdram(), pool, heading_list::head));
    insert_one(5.0f, 6.0f);
    EXPECT_EQ(list(), (Intervals{{0, 3}, {5, 6}}));
}

TEST_F(HeadingIntervalsTest, AFullPoolLeavesTheListUnchanged) {
    // Room for exactly two nodes.
    init_pool(16 + 2 * 12);
    insert(0.0f, 0.5f);
    insert(1.0f, 1.5f);
    const Intervals full = {{0, 0.5f}, {1, 1.5f}};
    // Tries a new node after, before and between the existing ones.
    for (const auto& [s, e] : Intervals{{2.0f, 2.5f}, {-1.0f, -0.5f}, {0.6f, 0.7f}}) {
        insert(s, e);
        EXPECT_EQ(list(), full) << s;
    }
    insert(0.25f, 1.25f);
    EXPECT_EQ(list(), (Intervals{{0, 1.5f}})) << "a merge needs no node";
}

TEST_F(HeadingIntervalsTest, IntervalsPastTheRangeEndsAreInsertedTwice) {
    insert(3.0f, 3.2f);
    EXPECT_EQ(list(), (Intervals{{3.0f - turn, 3.2f - turn}, {3.0f, 3.2f}}));
    init_pool(8192);
    insert(-3.3f, -3.0f);
    EXPECT_EQ(list(), (Intervals{{-3.3f, -3.0f}, {-3.3f + turn, -3.0f + turn}}));
    init_pool(8192);
    // Close to both limits but past neither, so no copy is added.
    insert(-2.0f, 2.9f);
    EXPECT_EQ(list(), (Intervals{{-2.0f, 2.9f}}));
}

} // namespace
} // namespace brelk::test::heading_intervals_test
