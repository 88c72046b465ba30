// Guest-memory byte order, register access, guest frames and the MIPS conversions of the kit.
#include <cfenv>
#include <cmath>
#include <limits>

#include "game_fixture.hpp"

namespace brelk::test {
namespace {

using namespace brelk::game;

using KitTest = GameTest;

TEST_F(KitTest, GuestBytesHalfwordsAndWordsShareOneBigEndianView) {
    plant(0x80100000, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    EXPECT_EQ(read_u32(rdram(), 0x80100000), 0x12345678u);
    EXPECT_EQ(read_u16(rdram(), 0x80100000), 0x1234u);
    EXPECT_EQ(read_u16(rdram(), 0x80100002), 0x5678u);
    EXPECT_EQ(read_u8(rdram(), 0x80100001), 0x34u);
    EXPECT_EQ(read_s8(rdram(), 0x80100004), static_cast<int8_t>(0x9A));
    EXPECT_EQ(read_u64(rdram(), 0x80100000), 0x123456789ABCDEF0ull);
    EXPECT_EQ(read_u32_unaligned(rdram(), 0x80100001), 0x3456789Au);
}

TEST_F(KitTest, DoublesLieHighWordFirst) {
    write_f64(rdram(), 0x80100010, 1.5);
    EXPECT_EQ(read_u32(rdram(), 0x80100010), 0x3FF80000u);
    EXPECT_EQ(read_u32(rdram(), 0x80100014), 0u);
    EXPECT_EQ(read_f64(rdram(), 0x80100010), 1.5);
    write_f32(rdram(), 0x80100020, -2.0f);
    EXPECT_EQ(read_u32(rdram(), 0x80100020), 0xC0000000u);
}

TEST_F(KitTest, RegistersHoldSignExtendedWords) {
    Regs r{ctx()};
    r.a0() = 0x80001234u;
    EXPECT_EQ(ctx()->r4, 0xFFFFFFFF80001234ull);
    EXPECT_EQ(r.a0().u(), 0x80001234u);
    set_result(ctx(), -1);
    EXPECT_EQ(result_s32(ctx()), -1);
}

TEST_F(KitTest, GuestFrameGivesAddressableLocalsAndRestoresSp) {
    uint32_t caller_sp = static_cast<uint32_t>(ctx()->r29);
    write_u32(rdram(), caller_sp + 0x10, 77);
    {
        GuestFrame frame(rdram(), ctx(), 0x28);
        EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), caller_sp - 0x28);
        EXPECT_EQ(frame.incoming_arg(4), 77u);
        EXPECT_EQ(frame.home_slot(1), caller_sp + 4);
        frame.set_outgoing_arg(4, 5);
        EXPECT_EQ(read_u32(rdram(), caller_sp - 0x28 + 0x10), 5u);
    }
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), caller_sp);
}

TEST_F(KitTest, CallsThroughAnAddressReachTheFakeAndRecordArguments) {
    fakes_.fake_returning(0x80012340, 9);
    EXPECT_EQ(call_with(rdram(), ctx(), 0x80012340, 1u, 2u), 9u);
    auto calls = fakes_.calls_to(0x80012340);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a0, 1u);
    EXPECT_EQ(calls[0].a1, 2u);
}

struct WordCase {
    double value;
    RoundingMode mode;
    int32_t expected;
};

TEST(KitConversions, FloatToWordGivesMipsResultsForEveryInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const WordCase cases[] = {
        {2.5, RoundingMode::Nearest, 2},       {3.5, RoundingMode::Nearest, 4},
        {-2.5, RoundingMode::Nearest, -2},     {-1.7, RoundingMode::TowardZero, -1},
        {-1.2, RoundingMode::Down, -2},        {1.2, RoundingMode::Up, 2},
        {nan, RoundingMode::Nearest, 0x7FFFFFFF}, {inf, RoundingMode::TowardZero, 0x7FFFFFFF},
        {-inf, RoundingMode::TowardZero, 0x7FFFFFFF}, {3e9, RoundingMode::TowardZero, 0x7FFFFFFF},
        {-2147483648.0, RoundingMode::TowardZero, INT32_MIN}, {2147483647.9, RoundingMode::TowardZero, INT32_MAX},
        {-2147483649.0, RoundingMode::TowardZero, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_word(c.value, c.mode), c.expected) << c.value;
    }
}

TEST(KitConversions, CvtFollowsTheFcsrRoundingMode) {
    uint32_t old = set_fcsr(static_cast<uint32_t>(RoundingMode::TowardZero));
    EXPECT_EQ(cvt_w(2.9f), 2);
    set_fcsr(old);
    EXPECT_EQ(cvt_w(2.9f), 3);
}

TEST(KitConversions, UnsignedCastTruncatesAndWhatNeitherPathTakesBecomesAllOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint32_t expected;
    } cases[] = {
        {3.9, 3u},          {-2.0, 0xFFFFFFFFu},          {-0.5, 0u},
        {3000000000.0, 3000000000u}, {2147483648.0, 0x80000000u}, {4294967295.9, 0xFFFFFFFFu},
        {4294967296.0, 0xFFFFFFFFu}, {-2147483649.0, 0xFFFFFFFFu}, {-3e9, 0xFFFFFFFFu},
        {nan, 0xFFFFFFFFu},  {inf, 0xFFFFFFFFu},            {-inf, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(trunc_unsigned(c.value), c.expected) << c.value;
    EXPECT_EQ(trunc_unsigned(-1.0e10f), 0xFFFFFFFFu);
    EXPECT_EQ(to_long(nan, RoundingMode::Nearest), INT64_MAX);
}

TEST(KitConversions, DoubleToSingleOverflowFollowsTheRoundingMode) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const double just_above = static_cast<double>(big) * (1.0 + 1e-9);
    const struct {
        RoundingMode mode;
        double value;
        float expected;
    } cases[] = {
        {RoundingMode::Nearest, 1e300, inf},       {RoundingMode::Nearest, -1e300, -inf},
        {RoundingMode::Nearest, just_above, big},   {RoundingMode::TowardZero, 1e300, big},
        {RoundingMode::TowardZero, -1e300, -big},   {RoundingMode::Up, -1e300, -big},
        {RoundingMode::Up, 1e300, inf},             {RoundingMode::Down, 1e300, big},
        {RoundingMode::Down, -1e300, -inf},
    };
    for (const auto& c : cases) {
        uint32_t old = set_fcsr(static_cast<uint32_t>(c.mode));
        EXPECT_EQ(to_single(c.value), c.expected) << c.value << " mode " << static_cast<int>(c.mode);
        set_fcsr(old);
    }
    EXPECT_EQ(to_single(0.1), 0.1f);
    EXPECT_TRUE(std::isnan(to_single(std::numeric_limits<double>::quiet_NaN())));
}

TEST(KitConversions, TheControlWordSetsTheHostRoundingOfFloatArithmetic) {
    volatile float one = 1.0f, three = 3.0f;
    const float nearest = one / three;
    uint32_t old = set_fcsr(0x01000E00u | static_cast<uint32_t>(RoundingMode::TowardZero));
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    const float toward_zero = one / three;
    set_fcsr(static_cast<uint32_t>(RoundingMode::Up));
    const float up = one / three;
    set_fcsr(old);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_LT(toward_zero, up);
    EXPECT_TRUE(nearest == toward_zero || nearest == up);
}

} // namespace
} // namespace brelk::test
