// The game's library routines on the fixture: the edges that callers depend on.
#include <cmath>

#include "game_fixture.hpp"

extern "C" {
// Each routine takes guest memory and a register context, so arguments and results pass through
// registers and not through C++ parameters.
zirera_func_t func_8000C1D0, func_8000C230, func_8000C280, func_8000C300, func_8000C368, func_8000C3E0,
    func_8000C510, func_8000C5B0, func_8000C5F0, func_8000C680, func_8000C7A0, func_8000C880, func_8000C970,
    func_8000C97C, func_80047880, func_800478B4, func_800478E0, func_80047944;
}

namespace brelk::test::library_test {
namespace {

using namespace brelk::game;

// Guest addresses 0x1000 bytes apart, so the short data planted at one never reaches the next.
constexpr uint32_t d = 0x80200000, s = 0x80201000, scratch = 0x80202000;

class LibraryTest : public GameTest {
protected:
    // Loads all four argument registers on each call, so an argument a test leaves out is 0 and
    // not a leftover. The result comes back unsigned; tests that need its sign read result_s32
    // from the context afterwards.
    uint32_t run(zirera_func_t* f, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        set_arg(ctx(), 3, a3);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
};

TEST_F(LibraryTest, RandomGeneratorFollowsTheGameSequence) {
    run(func_8000C970, 0);
    EXPECT_EQ(run(func_8000C97C, 0), 0u);
    EXPECT_EQ(run(func_8000C97C, 0), 21468u);
    EXPECT_EQ(run(func_8000C97C, 0), 9988u);
    // The state word after three draws. Its upper half 0xA704 without the top bit is 0x2704 =
    // 9988, the last number drawn.
    EXPECT_EQ(read_u32(rdram(), 0x800A3470), 0xA70427DFu);
}

TEST_F(LibraryTest, AppendBehindTheFirstStringLandsPastTheTerminator) {
    plant_string(d, "ab");
    plant_string(s, "cd");
    // The terminator of "ab" is at offset 2 and "cd" starts at offset 3, so reading from d still
    // gives "ab".
    run(func_8000C300, d, s, 9);
    EXPECT_EQ(read_string(d), "ab");
    EXPECT_EQ(read_string(d + 3), "cd");
    plant_string(d, "0123456789");
    // No terminator lies within the first 9 bytes here, so the scan stops at the limit and "cd" is
    // written from offset 9, over the '9'.
    run(func_8000C300, d, s, 9);
    EXPECT_EQ(read_string(d), "012345678cd");
}

TEST_F(LibraryTest, BoundedCopyWritesExactlyNBytes) {
    // The 0x55 filling shows where the copy stops: four letters arrive without a terminator and
    // the fifth byte is untouched.
    fill_bytes(rdram(), d, 0x55, 8);
    plant_string(s, "abcdef");
    run(func_8000C1D0, d, s, 4);
    EXPECT_EQ(read_u8(rdram(), d + 3), 'd');
    EXPECT_EQ(read_u8(rdram(), d + 4), 0x55);
    plant_string(s, "a");
    // A source shorter than the limit is padded with zeros, which replace the 'b', 'c' and 'd' of
    // the copy before.
    run(func_8000C1D0, d, s, 4);
    EXPECT_EQ(read_u32_unaligned(rdram(), d), 0x61000000u);
}

TEST_F(LibraryTest, BoundedAppendAndComparesKeepTheirBounds) {
    plant_string(d, "a");
    plant_string(s, "xyz");
    run(func_8000C368, d, s, 2);
    EXPECT_EQ(read_string(d), "axy");
    // With length 0 no byte is compared, so "axy" and "xyz" count as equal.
    EXPECT_EQ(run(func_8000C280, d, s, 0), 0u);
    plant_string(d, "abc");
    plant_string(s, "abd");
    run(func_8000C280, d, s, 3);
    EXPECT_EQ(result_s32(ctx()), -1);
    run(func_8000C280, d, s, 2);
    EXPECT_EQ(result_s32(ctx()), 0);
    // Bytes compare as unsigned: 97 - 255 = -158. Read as signed, 0xFF would be -1 and the result
    // would be 98.
    plant(s, {0xFF, 0});
    run(func_8000C230, d, s);
    EXPECT_EQ(result_s32(ctx()), 'a' - 255);
}

TEST_F(LibraryTest, MemoryRoutinesHandleValuesAndOverlap) {
    plant(d, {1, 0xFF, 3});
    // The searched value is not cut down to a byte: 0xFFFFFFFF misses the 0xFF at d + 1, while
    // 0xFF finds it.
    EXPECT_EQ(run(func_8000C5B0, d, 0xFFFFFFFFu, 3), 0u);
    EXPECT_EQ(run(func_8000C5B0, d, 0xFF, 3), d + 1);
    plant(d, {1, 2, 3, 4, 5});
    // The ranges overlap with the destination one byte higher. A plain forward byte copy would
    // spread the first 1 over all five bytes.
    run(func_8000C5F0, d + 1, d, 4);
    EXPECT_EQ(read_u32_unaligned(rdram(), d), 0x01010203u);
    EXPECT_EQ(read_u8(rdram(), d + 4), 4);
    fill_bytes(rdram(), d, 9, 16);
    // The low byte of 0x100 is the one stored, so offsets 1 to 10 become 0 and the 9s on both
    // sides stay.
    run(func_8000C510, d + 1, 0x100, 10);
    EXPECT_EQ(read_u8(rdram(), d), 9);
    EXPECT_EQ(read_u8(rdram(), d + 10), 0);
    EXPECT_EQ(read_u8(rdram(), d + 11), 9);
    plant(s, {1, 2, 3});
    plant(d, {1, 2, 5});
    run(func_8000C680, d, s, 3);
    EXPECT_EQ(result_s32(ctx()), 2);
}

struct SplitCase {
    float x, integral, fraction;
};

TEST_F(LibraryTest, FloatSplitGivesIntegralTowardZeroAndSignedZero) {
    // An input of 0.5 yields an integral part of -0.0, and -0.5 yields +0.0. EXPECT_EQ treats the
    // two zeros as equal, hence the separate signbit check. At 1.0e8 a float has no fraction bits
    // left.
    const SplitCase cases[] = {{2.75f, 2.0f, 0.75f}, {-2.75f, -2.0f, -0.75f}, {0.5f, -0.0f, 0.5f},
                               {-0.5f, 0.0f, -0.5f}, {1.0e8f, 1.0e8f, 0.0f}, {3.0f, 3.0f, 0.0f}};
    for (const auto& c : cases) {
        set_f12(ctx(), c.x);
        run(func_8000C7A0, 0, scratch);
        float integral = read_f32(rdram(), scratch);
        EXPECT_EQ(integral, c.integral) << c.x;
        EXPECT_EQ(std::signbit(integral), std::signbit(c.integral)) << c.x;
        EXPECT_EQ(float_result(ctx()), c.fraction) << c.x;
    }
    ctx()->f12.d = -7.25;
    // A double takes up two argument words, so the pointer for the integral part moves from the
    // second argument to the third.
    run(func_8000C880, 0, 0, scratch);
    EXPECT_EQ(read_f64(rdram(), scratch), -7.0);
    EXPECT_EQ(double_result(ctx()), -0.25);
}

TEST_F(LibraryTest, BinarySearchOfOneElementComparesTwiceOnAMiss) {
    constexpr uint32_t compare = 0x80055550;
    int32_t answer = 0;
    fakes_.fake(compare, [&](uint8_t*, zirera_context* c) { set_result(c, answer); });
    // The comparison callback is the fifth argument, which is passed on the stack at offset 0x10
    // from the stack pointer.
    write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, compare);
    EXPECT_EQ(run(func_8000C3E0, 7, d, 1, 4), d);
    fakes_.clear_calls();
    // An answer of -1 makes the search ask twice about its single element before returning 0; an
    // answer of 1 ends it after one call. The call log is cleared before each search so that the
    // counts do not add up.
    answer = -1;
    EXPECT_EQ(run(func_8000C3E0, 7, d, 1, 4), 0u);
    EXPECT_EQ(fakes_.calls().size(), 2u);
    answer = 1;
    fakes_.clear_calls();
    EXPECT_EQ(run(func_8000C3E0, 7, d, 1, 4), 0u);
    EXPECT_EQ(fakes_.calls().size(), 1u);
    EXPECT_EQ(run(func_8000C3E0, 7, d, 0, 4), 0u);
}

TEST_F(LibraryTest, PoolBlocksAreTakenInAddressOrder) {
    // The block size 20 is rounded up to 24 for alignment 8. After a 16-byte header, the 88 bytes
    // hold (88 - 16) / 24 = 3 blocks, at offsets 0x10, 0x28 and 0x40; a fourth request returns 0.
    run(func_80047944, d, 16 + 3 * 24, 20, 8);
    EXPECT_EQ(read_u32(rdram(), d + 8), 24u);
    EXPECT_EQ(read_u32(rdram(), d + 0xC), 3u);
    EXPECT_EQ(run(func_800478E0, d), d + 0x10);
    EXPECT_EQ(run(func_800478E0, d), d + 0x28);
    EXPECT_EQ(run(func_800478E0, d), d + 0x40);
    EXPECT_EQ(run(func_800478E0, d), 0u);
}

TEST_F(LibraryTest, ListsLinkNodesAtBothEnds) {
    const uint32_t list = d, n1 = d + 0x10, n2 = d + 0x20, n3 = d + 0x30;
    // Clearing the first word is enough to make an empty list; the last-node word at offset 4 is
    // not prepared.
    write_u32(rdram(), list, 0);
    run(func_80047880, list, n1);
    run(func_80047880, list, n2);
    // Puts n3 in front of the two appended nodes, giving n3, n1, n2. The last-node word must still
    // name n2.
    run(func_800478B4, list, n3);
    EXPECT_EQ(read_u32(rdram(), list), n3);
    EXPECT_EQ(read_u32(rdram(), list + 4), n2);
    EXPECT_EQ(read_u32(rdram(), n3), n1);
    EXPECT_EQ(read_u32(rdram(), n1), n2);
}

} // namespace
} // namespace brelk::test::library_test
