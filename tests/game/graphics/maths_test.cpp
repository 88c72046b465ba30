// The game's vector, matrix and angle library on stand-in constants, with the kernel's sine and
// cosine faked by the C library's.
#include <cmath>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "trig_constants.hpp"

extern "C" {
// Checks the maths routines one by one with small hand-made inputs, where the sums can be written
// out in the test. The fixture plants the tables the routines read and replaces the kernel's sine
// and cosine; a test then plants vectors or matrices at fixed guest addresses, calls a routine
// through run or run_f, and reads memory or f0 back. Exact comparisons repeat the routine's own
// order of operations and roundings, while rotations and round trips are checked within a
// tolerance. Some tests feed one routine's output to the next, so their order of calls matters.
zirera_func_t func_80082E34, func_80083068, func_800830D4, func_80083234, func_800833E8, func_800835B4,
    func_8008370C, func_80083840, func_800838B4, func_80083944, func_800839E0, func_80083A7C, func_80083AEC,
    func_80083BD8, func_80083C68, func_80083E0C, func_80083EB4, func_80083F6C, func_80084114, func_8008422C,
    func_800844E4, func_800845CC;
}

namespace brelk::test::maths_test {
namespace {

using namespace brelk::game;

// The blocks are 0x100 bytes apart. A matrix takes nine floats, row by row, and a transform adds
// three more for the translation at 0x24, 0x30 bytes in all.
constexpr uint32_t m = 0x80200000, m2 = 0x80200100, out = 0x80200200, v = 0x80200300, angles = 0x80200400;
constexpr double pi = 3.14159265358979323846;

class MathsTest : public GameTest {
protected:
    MathsTest() {
        load_game_code();
        // The arc tangent is not faked in this fixture, so the routines that recover angles need
        // its constants too.
        for (const auto& c : trig_constants::doubles) plant_game_value(c.address, c.value);
        for (const auto& c : trig_constants::singles) plant_game_value(c.address, static_cast<float>(c.value));
        fakes_.fake(game::kernel::sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sin(f12(c))); });
        fakes_.fake(game::kernel::cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::cos(f12(c))); });
        // Approximate-length coefficients: k = 0..7 for the eight intervals of the ratio.
        for (uint32_t k = 0; k < 8; ++k) plant_game_value(0x800B65E0 + 8 * k, 0.05 * (k + 1));
        plant_game_value(0x800B6628, 1e-6);         // gimbal epsilon
        plant_game_value(0x800B6630, -1.5707964f);  // pitch at the gimbal, negative and positive
        plant_game_value(0x800B6634, 1.5707964f);
        plant_game_value(0x800B6638, 0.0);          // key interpolation bounds
        plant_game_value(0x800B6640, 1.0);
        plant_game_value(0x800B6648, 2 * pi);
        const double wraps[] = {pi, 2 * pi, -pi, 2 * pi};  // high, step down, low, step up
        for (uint32_t base : {0x800B6650u, 0x800B6670u, 0x800B6690u}) {
            // For the table at 0x800B6670 this puts the step up at +0x10 and the low bound at
            // +0x18; for the one at 0x800B6650 it is the other way round.
            bool sum_order = base != 0x800B6650u;  // the sum and difference keep step up before low
            plant_game_value(base, wraps[0]);
            plant_game_value(base + 8, wraps[1]);
            plant_game_value(base + (sum_order ? 0x18 : 0x10), wraps[2]);
            plant_game_value(base + (sum_order ? 0x10 : 0x18), wraps[3]);
        }
        plant_game_value(0x800B66B0, 1e-10);
        plant_game_value(0x800B66B8, 1e-10);
        plant_game_value(0x800B66C0, 1e-12);
        for (uint32_t w : {0x800B66C8u, 0x800B66D8u, 0x800B66E8u, 0x800B66F8u}) {
            plant_game_value(w, -1e-4);
            plant_game_value(w + 8, 1e-4);
        }
        plant_game_value(0x800B6620, 32768.0);
    }
    // Sets f14 for one-argument routines as well, where the default 0 just replaces what an
    // earlier call left.
    float run_f(zirera_func_t* f, float a, float b = 0.0f) {
        set_f12(ctx(), a);
        set_f14(ctx(), b);
        f(rdram(), ctx());
        return float_result(ctx());
    }
    void run(zirera_func_t* f, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        set_arg(ctx(), 3, a3);
        f(rdram(), ctx());
    }
    void plant_vec(uint32_t a, float x, float y, float z) {
        plant_float(a, x);
        plant_float(a + 4, y);
        plant_float(a + 8, z);
    }
    float at(uint32_t matrix, int r, int c) const { return read_f32(rdram(), matrix + 4u * (3u * r + c)); }
    // Rows orthonormal and determinant 1, within single-precision rounding.
    void expect_rotation(uint32_t matrix) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double d = 0;
                for (int k = 0; k < 3; ++k) d += double(at(matrix, i, k)) * at(matrix, j, k);
                EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 2e-6) << i << j;
            }
        }
        // Orthonormal rows also allow a mirror image, with determinant -1, so the determinant is
        // checked as well, by the game's own routine on the three row addresses. This replaces the
        // arguments and f0, so a test must read an earlier result first.
        set_arg(ctx(), 0, matrix);
        set_arg(ctx(), 1, matrix + 12);
        set_arg(ctx(), 2, matrix + 24);
        func_80083AEC(rdram(), ctx());
        EXPECT_NEAR(float_result(ctx()), 1.0f, 4e-6f);
    }
};

TEST_F(MathsTest, ApproximateLengthPicksTheCoefficientOfTheRatioInterval) {
    struct Case {
        float x, y, expected;
    };
    const float e = std::nextafter(1.0f, 2.0f) - 1.0f;
    // Adds in double and rounds once at the end. For 3 and 4 the ratio 0.75 is the closed upper
    // end of k = 5, so the length is 0.3 * 3 + 4 = 4.9; for 1 and 8 it is 8.05.
    auto length = [](uint32_t k, float small, float big) { return to_single(0.05 * (k + 1) * small + big); };
    // Intervals of small / big bounded at 1/8 .. 7/8, each closed at its upper end.
    std::vector<Case> cases{{3, 4, length(5, 3, 4)},  {4, 3, length(5, 3, 4)},
                            {0, 0, 0.0f},              {-5, 0, 5.0f},
                            {1, 8, length(0, 1, 8)},   {1 + 4 * e, 8, length(1, 1 + 4 * e, 8)},
                            {4, -8, length(3, 4, 8)},  {3, 8, length(2, 3, 8)},
                            {-8, 8, length(7, 8, 8)},  {7, 8, length(6, 7, 8)}};
    for (const Case& c : cases) EXPECT_EQ(run_f(func_80082E34, c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST_F(MathsTest, NormalisersKeepTheirGuards) {
    plant_vec(v, 0, 7, 0);
    run(func_80083BD8, v);
    EXPECT_EQ(float_result(ctx()), 0.0f);
    EXPECT_EQ(read_f32(rdram(), v), 0.0f);
    EXPECT_EQ(read_f32(rdram(), v + 4), 0.0f);
    EXPECT_EQ(read_f32(rdram(), v + 8), 0.0f);
    // Every component below its threshold: unchanged and 0.0.
    plant_vec(v, 1e-11f, -1e-11f, 1e-12f);
    // Taken after the vector is planted, so the plant itself does not count as a write.
    auto before = snapshot();
    run(func_80083C68, v);
    EXPECT_EQ(float_result(ctx()), 0.0f);
    EXPECT_TRUE(written_since(before).empty());
    // A NaN component stays out of the sum, yet is scaled with the others.
    plant_vec(v, 3, std::nanf(""), 4);
    run(func_80083C68, v);
    EXPECT_EQ(float_result(ctx()), 5.0f);
    EXPECT_EQ(read_f32(rdram(), v), 0.6f);
    EXPECT_TRUE(std::isnan(read_f32(rdram(), v + 4)));
    EXPECT_EQ(read_f32(rdram(), v + 8), 0.8f);
}

TEST_F(MathsTest, EulerMatricesAreRotationsAndRoundTrip) {
    // Each middle angle lies strictly within a quarter turn of zero; beyond that a second set of
    // angles describes the same rotation and the round trip could return that one. The value 1.4
    // comes close to the limit of about 1.5708.
    for (const auto& g : std::vector<std::array<float, 3>>{{0.3f, -0.7f, 2.5f}, {-1.2f, 1.4f, -3.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.1f, 0.5f}}) {
        plant_vec(angles, g[0], g[1], g[2]);
        // The matrix in the other order is checked as a rotation but not turned back into angles,
        // since func_800830D4 is paired with func_800835B4 here.
        run(func_8008370C, m2, angles);
        expect_rotation(m2);
        run(func_800835B4, m, angles);
        expect_rotation(m);
        run(func_800830D4, m, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(read_f32(rdram(), out + 4 * i), g[i], 2e-5f) << i;
    }
}

TEST_F(MathsTest, FirstOrderMatrixAtTheGimbalTakesTheStoredPitch) {
    plant_vec(angles, 0.4f, 1.5707964f, 0.0f);
    run(func_800835B4, m, angles);
    // The cosine of the float 1.5707964 is about -4.4e-8, not zero, so the two words are cleared
    // by hand. Word 2 at -1 then leads to the negative stored pitch, and the third angle comes out
    // as exactly 0.
    plant_float(m + 4 * 5, 0.0f);  // exactly at the pole
    plant_float(m + 4 * 8, 0.0f);
    plant_float(m + 4 * 2, -1.0f);
    run(func_800830D4, m, out);
    EXPECT_EQ(read_f32(rdram(), out + 4), -1.5707964f);
    EXPECT_EQ(read_f32(rdram(), out + 8), 0.0f);
}

TEST_F(MathsTest, QuaternionMatrixIsTheRotationWhateverTheNorm) {
    // A quaternion holds half the angle, so 0.6 here turns by 1.2 and the matrix must show cos
    // 1.2, about 0.362, and sin 1.2, about 0.932. The sign of the sine is left open below.
    const float h = static_cast<float>(std::sin(0.6)), c = static_cast<float>(std::cos(0.6));  // 1.2 about y
    for (float scale : {1.0f, 3.0f}) {
        plant_float(angles, 0);
        plant_float(angles + 4, h * scale);
        plant_float(angles + 8, 0);
        plant_float(angles + 12, c * scale);
        // The unit quaternion goes with flag 1 and the one of length 3 with flag 0; both must give
        // the same matrix.
        run(func_800833E8, m, angles, scale == 1.0f ? 1 : 0);
        expect_rotation(m);
        EXPECT_NEAR(at(m, 0, 0), std::cos(1.2), 1e-6);
        EXPECT_NEAR(std::fabs(at(m, 0, 2)), std::sin(1.2), 1e-6);
        EXPECT_NEAR(at(m, 1, 1), 1.0, 1e-6);
    }
    // A quaternion of length zero has no direction to scale, and the routine answers with the
    // exact identity.
    for (uint32_t i = 0; i < 16; i += 4) plant_float(angles + i, 0.0f);
    run(func_800833E8, m, angles, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(at(m, i, j), i == j ? 1.0f : 0.0f);
}

TEST_F(MathsTest, KeyInterpolationIncludesTheUpperBoundAndWrapsComponents) {
    const uint32_t k0 = 0x80200500, k1 = 0x80200520;
    // At t = 1 the middle components reach 1.5 and -1.5, outside -1 to 1, and come back as -0.5
    // and 0.5. The first one ends at exactly 1 and is left alone.
    const float a[4] = {0.0f, 0.9f, -0.9f, 0.5f}, b[4] = {1.0f, 1.5f, -1.5f, 0.25f};
    for (uint32_t i = 0; i < 4; ++i) {
        plant_float(k0 + 4 * i, a[i]);
        plant_float(k1 + 4 * i, b[i]);
    }
    auto interpolate = [&](float t) {
        set_f12(ctx(), t);
        set_arg(ctx(), 1, k0);
        set_arg(ctx(), 2, k1);
        set_arg(ctx(), 3, out);
        func_80083234(rdram(), ctx());
    };
    interpolate(1.0f);
    EXPECT_EQ(read_f32(rdram(), out), 1.0f);
    EXPECT_EQ(read_f32(rdram(), out + 4), to_single(double((1.5f - 0.9f) * 1.0f + 0.9f) - 2.0));
    EXPECT_EQ(read_f32(rdram(), out + 8), to_single(double((-1.5f + 0.9f) * 1.0f - 0.9f) + 2.0));
    // One float step past the bound the second key is copied as it stands, so 1.5 is no longer
    // wrapped. Below 0 the first key is copied the same way.
    interpolate(std::nextafter(1.0f, 2.0f));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read_f32(rdram(), out + 4 * i), b[i]);
    interpolate(-0.5f);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read_f32(rdram(), out + 4 * i), a[i]);
}

TEST_F(MathsTest, AngleWrappingLeavesInRangeValuesAndStepsOthers) {
    struct Case {
        zirera_func_t* f;
        float a, b, expected;
    };
    // As a float, a full turn is about 1.7e-7 larger than the double 2 * pi, so it is out of range
    // and steps down to that small rest. For the same reason the float -pi lies just below the
    // double and steps up.
    const float turn = to_single(2 * pi);
    for (const Case& c : std::vector<Case>{
             {func_80083840, 1.0f, 0, 1.0f},
             {func_80083840, -1.0f, 0, to_single(double(-1.0f) + 2 * pi)},
             {func_80083840, turn, 0, to_single(double(turn) - 2 * pi)},
             {func_800838B4, 3.0f, 0, 3.0f},
             {func_800838B4, 4.0f, 0, to_single(4.0 - 2 * pi)},
             {func_800838B4, to_single(-pi), 0, to_single(double(to_single(-pi)) + 2 * pi)},
             {func_80083944, 2.0f, 2.0f, to_single(4.0 - 2 * pi)},
             {func_800839E0, -2.0f, 2.0f, to_single(-4.0 + 2 * pi)},
             {func_800839E0, 1.0f, 0.5f, 0.5f},
         }) {
        EXPECT_EQ(run_f(c.f, c.a, c.b), c.expected) << c.a << ", " << c.b;
    }
}

TEST_F(MathsTest, RotationInsideItsWindowLeavesTheMatrixUnchanged) {
    for (uint32_t i = 0; i < 9; ++i) plant_float(m + 4 * i, 0.1f * i);
    auto before = snapshot();
    set_f12(ctx(), 5e-5f);
    set_arg(ctx(), 1, m);
    func_8008422C(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());
    // The matrix address is still in argument 1 from the first call. This angle is outside the
    // window, so columns 0 and 2 mix: row 1 starts as 0.3, 0.4, 0.5, and its ends become about
    // 0.024 and 0.583.
    set_f12(ctx(), 0.5f);
    func_800844E4(rdram(), ctx());
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    EXPECT_EQ(at(m, 1, 0), 0.3f * c - 0.5f * s);
    EXPECT_EQ(at(m, 1, 2), s * 0.3f + 0.5f * c);
}

TEST_F(MathsTest, TransformsComposeAndSeeTheirOwnWrites) {
    plant_vec(angles, 0.3f, -0.2f, 1.1f);
    run(func_800835B4, m, angles);
    plant_vec(m + 0x24, 1, 2, 3);
    plant_vec(angles, -0.5f, 0.4f, 0.2f);
    run(func_800835B4, m2, angles);
    plant_vec(m2 + 0x24, -4, 0.5f, 7);
    run(func_80084114, m, m2, out);  // m2 first, then m
    const uint32_t p = 0x80200600, q = 0x80200610, r = 0x80200640;
    plant_vec(p, 0.25f, -3, 9);
    run(func_80083EB4, p, q, m2);
    // Applies the two transforms one after the other, with the result behind its input; the point
    // sent through the product must land in the same place.
    run(func_80083EB4, q, q + 12, m);
    run(func_80083EB4, p, r, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(read_f32(rdram(), r + 4 * i), read_f32(rdram(), q + 12 + 4 * i), 1e-5f);
    // In place, each output component reads the ones already written.
    plant_vec(v, 1, 2, 3);
    const float x = (1 * at(m, 0, 0) + 2 * at(m, 1, 0)) + 3 * at(m, 2, 0);
    // Uses the new x, not the planted 1, because the routine has already written it over the
    // input. A version that kept the old vector until the end would give another y and fail here.
    const float y = (x * at(m, 0, 1) + 2 * at(m, 1, 1)) + 3 * at(m, 2, 1);
    run(func_80083F6C, v, v, m);
    EXPECT_EQ(read_f32(rdram(), v), x);
    EXPECT_EQ(read_f32(rdram(), v + 4), y);
}

TEST_F(MathsTest, ScaleTakesItsFactorAsBitsAndRandomFloatScalesTheMaskedDraw) {
    for (uint32_t i = 0; i < 9; ++i) plant_float(m + 4 * i, float(i));
    // The factor sits in an integer argument register, so it is passed as the bits of the float; a
    // converted integer would lose the half.
    run(func_800845CC, m, out, std::bit_cast<uint32_t>(0.5f));
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(read_f32(rdram(), out + 4 * i), 0.5f * i);
    // Only the low fifteen bits of the draw count: 0x18000 leaves 0, and 0x14000 leaves 0x4000, or
    // 16384, which gives 16384 * 3 / 32768 = 1.5.
    fakes_.fake_returning(game::kernel::random_number, 0x18000);
    EXPECT_EQ(run_f(func_80083068, 3.0f), to_single(double(float(0x0000) * 3.0f) / 32768.0));
    fakes_.fake_returning(game::kernel::random_number, 0x14000);
    EXPECT_EQ(run_f(func_80083068, 3.0f), 1.5f);
}

TEST_F(MathsTest, DirectionAnglesUseTheApproximateHorizontalLength) {
    // With x at 0 the approximate length is 0.05 * 0 + 1 = 1, free of error, so the second angle
    // must be the arc tangent of 1, about 0.785.
    plant_vec(v, 0.0f, 1.0f, 1.0f);
    run(func_80083A7C, v, out, out + 4);
    EXPECT_EQ(read_f32(rdram(), out), 0.0f);
    EXPECT_NEAR(read_f32(rdram(), out + 4), std::atan(1.0), 1e-6);
}

} // namespace
} // namespace brelk::test::maths_test
