// Differential tests of the live generator: MIPS builds of the test functions are recompiled to
// host code and run on guest memory; every result must equal the host build of the same source.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <unistd.h>

#include "guest_block.hpp"
#include "doubleword_models.hpp"
#include "native_functions.hpp"

namespace N64Zirera::testing::live_generator_test {
namespace {

// The fixture shares one built guest block among its tests, and each check runs a guest function
// through call() and compares a result register with an expected value. That value comes from the
// native build, from a doubleword model, or from arithmetic in the test itself. call() resets the
// register context each time but hands over the same guest memory, so data a function leaves in
// memory can reach later calls. Two thin wrappers read the result as one word or as a pair of
// words.
class LiveGeneratorDifferential : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        block = new GuestBlock;
        build_block(*block);
    }
    static void TearDownTestSuite() {
        delete block;
        block = nullptr;
        // The table is cleared along with the block, so no entry outlives the block it was filled
        // for.
        functions_by_vram.clear();
    }
    void SetUp() override {
        // A missing toolchain skips the test and leaves SetUp at once; any other build failure
        // goes on to the assertion below and fails it.
        if (block->failure == "MIPS toolchain or python3 missing") GTEST_SKIP() << block->failure;
        ASSERT_TRUE(block->failure.empty()) << block->failure;
    }

    // Calls a guest function with up to four word arguments and the given float argument slots.
    zirera_context& call(const std::string& name, std::array<uint32_t, 4> args, uint64_t f12 = 0, uint64_t f14 = 0) {
        // The returned reference is to this one member, so a result must be read before the next
        // call overwrites it.
        ctx_ = zirera_context{};
        // The pointer refers into ctx_ and the reset above clears it, so it has to be set again
        // before the function runs.
        ctx_.f_odd = zirera::odd_float_pointer(&ctx_, false);
        // Words sit sign-extended in the 64-bit registers: 0x80000000 is passed as
        // 0xFFFFFFFF80000000. Indexing from r4 relies on r4 to r7 lying next to one another in the
        // context.
        for (int i = 0; i < 4; ++i) (&ctx_.r4)[i] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(args[i])));
        ctx_.r29 = static_cast<uint64_t>(int64_t{-0x7F800000});  // 0x80800000, the guest stack top
        ctx_.f12.u64 = f12;
        ctx_.f14.u64 = f14;
        auto it = block->by_name.find(name);
        // An ASSERT cannot be used in a function that returns a value. An unknown name is
        // therefore recorded as a failure and the context comes back without a run, its result
        // registers zero.
        EXPECT_NE(it, block->by_name.end()) << name;
        if (it != block->by_name.end() && it->second) it->second(block->rdram, &ctx_);
        return ctx_;
    }
    int32_t call_int(const std::string& name, std::array<uint32_t, 4> args) { return static_cast<int32_t>(call(name, args).r2); }
    // r2 holds the high word and r3 the low one. The shift drops r2's sign extension, and the mask
    // removes r3's, which would otherwise set the upper half: r2 = 1 and r3 = 0xFFFFFFFF80000000
    // give 0x0000000180000000.
    uint64_t call_pair(const std::string& name, std::array<uint32_t, 4> args) {
        const zirera_context& c = call(name, args);
        return (c.r2 << 32) | (c.r3 & 0xFFFFFFFFu);
    }

    zirera_context ctx_{};
};

const std::vector<int32_t> kInts = {0, 1, -1, 2, 7, -13, 100, 0x7FFFFFFF, std::numeric_limits<int32_t>::min(), 0x12345678,
                                    -0x2468ACE, 65535, 31, 32, 33};

TEST_F(LiveGeneratorDifferential, IntegerArithmeticMatchesTheHost) {
    for (int32_t a : kInts)
        for (int32_t b : kInts) {
            for (int32_t c : {3, -5, 0x1000}) {
                if ((a == std::numeric_limits<int32_t>::min() && c == -1)) continue;
                // Both -1 and -2 give -1 when or-ed with 1, and the minimum divided by -1 is 2^31,
                // which does not fit an int32_t.
                if ((b | 1) == -1 && a == std::numeric_limits<int32_t>::min()) continue;  // host division trap
                EXPECT_EQ(call_int("int_mix", {uint32_t(a), uint32_t(b), uint32_t(c), 0}), native::int_mix(a, b, c)) << a << " " << b;
            }
            EXPECT_EQ(call_int("shifts", {uint32_t(a), uint32_t(b), 0, 0}), native::shifts(a, b)) << a << " " << b;
            EXPECT_EQ(uint32_t(call_int("wide_mul_high", {uint32_t(a), uint32_t(b), 0, 0})), native::wide_mul_high(a, b));
            EXPECT_EQ(call_int("wide_mul_high_signed", {uint32_t(a), uint32_t(b), 0, 0}), native::wide_mul_high_signed(a, b));
            // These spread a and b over both halves of the 64-bit operands, and stay far enough
            // below 2^63 that their sum cannot overflow.
            const long long wa = (int64_t(a) << 20) ^ b, wb = int64_t(b) * 977;
            // A 64-bit argument travels as two words, the high one first.
            EXPECT_EQ(int64_t(call_pair("wide_add", {uint32_t(uint64_t(wa) >> 32), uint32_t(wa), uint32_t(uint64_t(wb) >> 32), uint32_t(wb)})),
                      native::wide_add(wa, wb));
        }
}

TEST_F(LiveGeneratorDifferential, SwitchRecursionAndFunctionPointersMatchTheHost) {
    for (int k = -2; k < 11; ++k)
        for (int v : {0, 5, -77, 0x1234})
            EXPECT_EQ(call_int("pick", {uint32_t(k), uint32_t(v), 0, 0}), native::pick(k, v)) << k << " " << v;
    for (int n = 0; n < 16; ++n) EXPECT_EQ(call_int("fib", {uint32_t(n), 0, 0, 0}), native::fib(n)) << n;
    for (int which = 0; which < 6; ++which)
        for (int x : {3, -4, 1000})
            EXPECT_EQ(call_int("call_through_pointer", {uint32_t(which), uint32_t(x), 0, 0}), native::call_through_pointer(which, x));
    for (int n : {0, 1, 10, 1000}) EXPECT_EQ(call_int("sum_loop", {uint32_t(n), 0, 0, 0}), native::sum_loop(n));
}

TEST_F(LiveGeneratorDifferential, CallsOfLeafFunctionsMatchTheHost) {
    for (int32_t a : kInts)
        for (int32_t b : kInts) EXPECT_EQ(call_int("calls_leaves", {uint32_t(a), uint32_t(b), 0, 0}), native::calls_leaves(a, b)) << a << " " << b;
}

// The float's bits go in the low word and the upper half is zero: 1.5f becomes 0x000000003FC00000.
uint64_t float_slot(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t double_slot(double d) { return std::bit_cast<uint64_t>(d); }

TEST_F(LiveGeneratorDifferential, FloatAndDoubleMatchTheHost) {
    const std::vector<float> floats = {0.0f, 1.5f, -2.25f, 3.0f, 1e10f, -7.75f, 1e-3f, 2.5f, -0.5f};
    for (float a : floats)
        for (float b : floats) {
            if (b == 0.0f) continue;
            // Results are compared as bits, since == would take 0.0 and -0.0 as equal and a NaN as
            // unequal to itself.
            EXPECT_EQ(std::bit_cast<uint32_t>(call("float_ops", {}, float_slot(a), float_slot(b)).f0.fl),
                      std::bit_cast<uint32_t>(native::float_ops(a, b))) << a << " " << b;
            EXPECT_EQ(std::bit_cast<uint64_t>(call("double_ops", {}, double_slot(a), double_slot(b)).f0.d),
                      std::bit_cast<uint64_t>(native::double_ops(a, b))) << a << " " << b;
            EXPECT_EQ(int32_t(call("float_compare", {}, float_slot(a), float_slot(b)).r2), native::float_compare(a, b));
        }
    // Unordered comparisons: every condition false.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [a, b] : {std::pair{nan, 1.0f}, {1.0f, nan}, {nan, nan}})
        EXPECT_EQ(int32_t(call("float_compare", {}, float_slot(a), float_slot(b)).r2), native::float_compare(a, b)) << a << " " << b;
    for (float a : floats) {
        EXPECT_EQ(int32_t(call("float_truncate", {}, float_slot(a)).r2), native::float_truncate(a)) << a;
        EXPECT_EQ(int32_t(call("double_truncate", {}, double_slot(a)).r2), native::double_truncate(a)) << a;
        // The factor 1.1 gives doubles that mostly have no exact float, so the narrowing has to
        // round.
        EXPECT_EQ(std::bit_cast<uint32_t>(call("double_to_float", {}, double_slot(a * 1.1)).f0.fl),
                  std::bit_cast<uint32_t>(native::double_to_float(a * 1.1)));
    }
    for (int32_t a : kInts)
        EXPECT_EQ(std::bit_cast<uint64_t>(call("int_to_double", {uint32_t(a), 0, 0, 0}).f0.d),
                  std::bit_cast<uint64_t>(native::int_to_double(a)));
}

TEST_F(LiveGeneratorDifferential, RoundingModesMatchTheHost) {
    // No quotient here is exact, so the mode matters. Both signs are needed: rounding down and
    // rounding toward zero agree on 1/3 but differ on -1/3.
    for (int mode = 0; mode < 4; ++mode)
        for (auto [num, den] : {std::pair{1, 3}, {2, 3}, {-1, 3}, {-2, 3}, {10, 7}, {-10, 7}}) {
            EXPECT_EQ(uint32_t(call_int("divide_rounded", {uint32_t(mode), uint32_t(num), uint32_t(den), 0})),
                      native::divide_rounded(mode, num, den)) << mode << " " << num << "/" << den;
            EXPECT_EQ(uint32_t(call_int("divide_rounded_double_low", {uint32_t(mode), uint32_t(num), uint32_t(den), 0})),
                      native::divide_rounded_double_low(mode, num, den)) << mode << " " << num << "/" << den;
        }
    // A mode left changed in the host would alter the floating-point results of whatever runs
    // next.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(LiveGeneratorDifferential, UnalignedAccessesMatchTheHost) {
    // Twelve offsets meet each alignment within a word three times.
    for (int offset = 0; offset < 12; ++offset) {
        EXPECT_EQ(call_int("load_unaligned", {uint32_t(offset), 0, 0, 0}), native::load_unaligned(offset)) << offset;
        EXPECT_EQ(call_int("store_unaligned", {uint32_t(offset), 0xA1B2C3D4u, 0, 0}), native::store_unaligned(offset, int(0xA1B2C3D4u)))
            << offset;
        // The values -300 to -289 fit a signed halfword but not a byte, so a byte store has to cut
        // them: -300 is 0xFED4 and leaves 0xD4.
        EXPECT_EQ(call_int("bytes_and_halves", {uint32_t(offset), uint32_t(-300 + offset), 0, 0}),
                  native::bytes_and_halves(offset, -300 + offset)) << offset;
    }
}

// 63 and 64 lie on either side of the shift count limit: variable doubleword shifts use the low
// six bits, so 64 counts as 0. Zero also reaches d_divide as either operand.
const std::vector<uint64_t> kWides = {0, 1, ~uint64_t{0}, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x123456789ABCDEF0ull,
                                      0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull, 63, 64, 0xFEDCBA9876543210ull};

TEST_F(LiveGeneratorDifferential, DoublewordInstructionsMatchTheHostModel) {
    for (uint64_t a : kWides)
        for (uint64_t b : kWides) {
            const std::array<uint32_t, 4> args = {uint32_t(a >> 32), uint32_t(a), uint32_t(b >> 32), uint32_t(b)};
            EXPECT_EQ(call_pair("d_arith", args), d_arith(a, b)) << std::hex << a << " " << b;
            EXPECT_EQ(call_pair("d_shift_variable", args), d_shift_variable(a, b)) << std::hex << a << " " << b;
            EXPECT_EQ(call_pair("d_multiply", args), d_multiply(a, b)) << std::hex << a << " " << b;
            EXPECT_EQ(call_pair("d_divide", args), d_divide(a, b)) << std::hex << a << " " << b;
        }
}

// A result replacing the one stored right before it may take that store back, but not when it
// reads the stored word from the record, nor when it replaces only part of it.
TEST_F(LiveGeneratorDifferential, FloatResultsOverOneAnotherKeepWhatTheyDoNotReplace) {
    for (double d : {1.5, -2.25, 1e300, 3.0e-5, 123456.789}) {
        // Here the low word is passed first, unlike the pairs of the doubleword tests.
        const uint64_t bits = std::bit_cast<uint64_t>(d);
        EXPECT_EQ(call("f_word_under_double", {uint32_t(bits), uint32_t(bits >> 32), 0, 0}).f0.u64,
                  std::bit_cast<uint64_t>(d + d)) << d;
        // 1e300 is beyond the range of float and narrows to infinity, so that case is covered too.
        EXPECT_EQ(std::bit_cast<uint32_t>(call("f_word_under_double_narrowed", {uint32_t(bits), uint32_t(bits >> 32), 0, 0}).f0.fl),
                  std::bit_cast<uint32_t>(static_cast<float>(d))) << d;
    }
    // Each value is meaningful twice, as a whole double and as a float in its low word: the first
    // is close to 1.5 as a double and holds 1.5f below.
    const uint64_t pairs[][2] = {{0x3FF800003FC00000ull, 0x400400004015C28Full}, {0xC0934A4540490FDBull, 0x3E80000042C80000ull}};
    for (const auto& p : pairs) {
        const double sum = std::bit_cast<double>(p[0]) + std::bit_cast<double>(p[1]);
        const float low = std::bit_cast<float>(uint32_t(p[0])) + std::bit_cast<float>(uint32_t(p[1]));
        // The single result replaces only the low word, so the upper half must still be that of
        // the double sum.
        const uint64_t expected = (std::bit_cast<uint64_t>(sum) & 0xFFFFFFFF00000000ull) | std::bit_cast<uint32_t>(low);
        EXPECT_EQ(call("f_single_over_double", {}, p[0], p[1]).f0.u64, expected) << std::hex << p[0] << " " << p[1];
    }
}

TEST_F(LiveGeneratorDifferential, UnalignedDoublewordsMatchTheHostModel) {
    // The model mirrors the guest's buffer across all iterations, so its starting bytes and each
    // later change must match what the guest function does.
    std::array<uint8_t, 32> model;
    for (int i = 0; i < 32; ++i) model[i] = uint8_t(i + 1);
    for (uint32_t from = 0; from < 9; ++from)
        for (uint32_t to : {0u, 3u, 9u, 13u}) {
            uint64_t loaded = 0;
            // Bytes are joined in big-endian order, the first one highest: from = 0 loads
            // 0x0102030405060708 at the start. The load is finished before the store below, as the
            // two ranges may overlap.
            for (int i = 0; i < 8; ++i) loaded = loaded << 8 | model[from + i];
            for (int i = 0; i < 8; ++i) model[to + i] = uint8_t(loaded >> (56 - 8 * i));
            // The first 24 bytes are rotated left by eight: the first eight are saved, the next
            // sixteen move down, and the saved ones go to 16 to 23. Bytes from 24 on stay in
            // place.
            std::array<uint8_t, 8> first;
            std::copy_n(model.begin(), 8, first.begin());
            std::copy(model.begin() + 8, model.begin() + 24, model.begin());
            std::copy(first.begin(), first.end(), model.begin() + 16);
            // Only the loaded value is compared; a wrong store shows when a later iteration loads
            // the bytes it touched.
            EXPECT_EQ(call_pair("d_unaligned", {from, 0, to, 0}), loaded) << from << " -> " << to;
        }
}

}  // namespace
} // namespace N64Zirera::testing::live_generator_test
