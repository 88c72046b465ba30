// The game's arc sine, arc cosine, arc tangents and tangent on fitted stand-in constants: held
// against the C library over dense tables, plus the stored-value paths and the kernel's registers.
#include <cmath>
#include <limits>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "trig_constants.hpp"

extern "C" {
zirera_func_t func_80081900, func_80081B24, func_80081B84, func_80081DAC, func_80081DF0, func_800851F0;
}

namespace brelk::test::inverse_trig_test {
namespace {

using namespace brelk::game;

// Distance in units in the last place between two floats of one sign (or both zero).
int64_t ulps_between(float a, float b) {
    auto key = [](float f) {
        int32_t i = std::bit_cast<int32_t>(f);
        return i < 0 ? static_cast<int64_t>(INT32_MIN) - i : static_cast<int64_t>(i);
    };
    return std::llabs(key(a) - key(b));
}

class InverseTrigTest : public GameTest {
protected:
    InverseTrigTest() {
        load_game_code();
        for (const auto& c : trig_constants::doubles) plant_game_value(c.address, c.value);
        for (const auto& c : trig_constants::singles) plant_game_value(c.address, static_cast<float>(c.value));
    }
    float run1(zirera_func_t* f, float x) {
        set_f12(ctx(), x);
        f(rdram(), ctx());
        return float_result(ctx());
    }
    float run2(zirera_func_t* f, float y, float x) {
        set_f12(ctx(), y);
        set_f14(ctx(), x);
        f(rdram(), ctx());
        return float_result(ctx());
    }
};

// Arguments of [-1, 1]: dense, the branch bounds, tiny, signed zeros and the ends.
std::vector<float> unit_arguments() {
    std::vector<float> xs;
    for (int i = -2000; i <= 2000; ++i) xs.push_back(static_cast<float>(i) / 2000.0f);
    for (float b : {0.5f, 1.0f, 0x1p-12f, 0x1p-20f, 1e-30f, 0.9999999f}) {
        for (float s : {1.0f, -1.0f}) {
            xs.push_back(s * b);
            xs.push_back(s * std::nextafter(b, 0.0f));
            xs.push_back(s * std::nextafter(b, 2.0f));
        }
    }
    xs.push_back(-0.0f);
    return xs;
}

TEST_F(InverseTrigTest, ArcSineAndArcCosineFollowTheCLibrary) {
    for (float x : unit_arguments()) {
        if (std::fabs(x) > 1.0f) continue;
        float as = static_cast<float>(std::asin(static_cast<double>(x)));
        float ac = static_cast<float>(std::acos(static_cast<double>(x)));
        EXPECT_LE(ulps_between(run1(func_80081B84, x), as), 4) << "asin " << x;
        EXPECT_LE(ulps_between(run1(func_80081B24, x), ac), 4) << "acos " << x;
    }
}

TEST_F(InverseTrigTest, ArcSineIsOddAndTakesTheStoredCoreFromOneUp) {
    for (float x : {0.25f, 0.5f, 0.75f, 0.999f}) EXPECT_EQ(run1(func_80081B84, -x), -run1(func_80081B84, x)) << x;
    EXPECT_EQ(std::bit_cast<uint32_t>(run1(func_80081B84, -0.0f)), std::bit_cast<uint32_t>(run1(func_80081B84, 0.0f)));
    const float core = 1.25f;  // a stand-in that no formula would give
    plant_game_value(0x800B64E8, core);
    EXPECT_EQ(run1(func_80081B84, 1.0f), core);
    EXPECT_EQ(run1(func_80081B84, 3.0f), core);
    EXPECT_EQ(run1(func_80081B84, -2.0f), -core);
    // Arc cosine at +-1 and beyond: (T1 - core) + T1 and (core + U1) + U1.
    const float t1 = read_f32(rdram(), 0x800B64D4), u1 = read_f32(rdram(), 0x800B64DC);
    EXPECT_EQ(run1(func_80081B24, 2.0f), (t1 - core) + t1);
    EXPECT_EQ(run1(func_80081B24, -1.0f), (core + u1) + u1);
    // Below the tiny threshold the argument is the core: (|x| + T0) + T0 with the sign of x.
    plant_game_value(0x800B64D0, 0.5f);
    EXPECT_EQ(run1(func_80081B84, 1e-6f), (1e-6f + 0.5f) + 0.5f);
    EXPECT_EQ(run1(func_80081B84, -1e-6f), -((1e-6f + 0.5f) + 0.5f));
}

TEST_F(InverseTrigTest, KernelTakesF24AndS1AndAnswersInF0AndF12) {
    FloatRegs f{ctx()};
    f.f24() = 0.3f;
    Regs{ctx()}.s1() = 1u;
    set_f12(ctx(), 99.0f);
    func_80081900(rdram(), ctx());
    float expected = static_cast<float>(std::acos(0.3));
    EXPECT_LE(ulps_between(float_result(ctx()), expected), 4);
    EXPECT_EQ(f12(ctx()), float_result(ctx()));
    // The wrappers keep their caller's f20, f22, f24, s0 and s1.
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { run1(func_80081B84, 0.7f); }, {}, {}));
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { run1(func_80081B24, 0.7f); }, {}, {}));
}

TEST_F(InverseTrigTest, ArcTangentFollowsTheCLibrary) {
    std::vector<float> xs;
    for (int i = -4000; i <= 4000; ++i) xs.push_back(static_cast<float>(i) / 400.0f);
    for (float b : {0.41421356f, 2.4142137f, 1.0f, 1e-20f, 1e20f, 3e38f}) {
        for (float s : {1.0f, -1.0f}) {
            xs.push_back(s * b);
            xs.push_back(s * std::nextafter(b, 0.0f));
            xs.push_back(s * std::nextafter(b, std::numeric_limits<float>::infinity()));
        }
    }
    xs.push_back(std::numeric_limits<float>::infinity());
    for (float x : xs) {
        float expected = static_cast<float>(std::atan(static_cast<double>(x)));
        EXPECT_LE(ulps_between(run1(func_80081DAC, x), expected), 4) << x;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(run1(func_80081DAC, -0.0f)), 0x80000000u);
}

TEST_F(InverseTrigTest, TwoArgumentArcTangentFollowsTheCLibraryInEveryQuadrant) {
    for (int i = 0; i < 720; ++i) {
        double a = (i + 0.37) * 3.14159265358979 / 360.0;
        for (double r : {1.0, 1e-3, 250.0}) {
            float y = static_cast<float>(r * std::sin(a)), x = static_cast<float>(r * std::cos(a));
            float expected = static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
            EXPECT_LE(ulps_between(run2(func_80081DF0, y, x), expected), 4) << y << ", " << x;
        }
    }
}

TEST_F(InverseTrigTest, TwoArgumentArcTangentOnTheAxesTakesTheStoredValues) {
    plant_game_value(0x800B65B0, 1.5f);
    plant_game_value(0x800B65B4, -1.5f);
    plant_game_value(0x800B65B8, 3.0f);
    struct Case {
        float y, x, expected;
    };
    for (const Case& c : std::vector<Case>{
             {1.0f, 0.0f, 1.5f},          // straight up: the stored value, no polynomial
             {-2.0f, 0.0f, -1.5f},        // straight down
             {0.0f, 0.0f, 0.0f},          // the origin
             {0.0f, -3.0f, 3.0f},         // along -x: F1 - kernel(0)
             {1e8f, 1.0f, 1.5f},          // x too small to change y: as x = 0
             {-1e8f, -1.0f, -1.5f},
         }) {
        EXPECT_EQ(run2(func_80081DF0, c.y, c.x), c.expected) << c.y << ", " << c.x;
    }
}

TEST_F(InverseTrigTest, TangentFollowsTheCLibraryOverItsPeriods) {
    for (int i = -3000; i <= 3000; ++i) {
        float x = static_cast<float>(i) * 0.0021f;
        float expected = static_cast<float>(std::tan(static_cast<double>(x)));
        EXPECT_LE(ulps_between(run1(func_800851F0, x), expected), 4) << x;
    }
    for (float x : {0.0f, -0.0f, 1e-6f, 0.7853982f, 1.5707963f, -1.5707963f, 3.1415927f, 100.0f, 8000.0f}) {
        float expected = static_cast<float>(std::tan(static_cast<double>(x)));
        EXPECT_LE(ulps_between(run1(func_800851F0, x), expected), 4) << x;
    }
}

TEST_F(InverseTrigTest, TangentBeyondTheLimitIsZero) {
    for (float x : {8192.5f, -9000.0f, 1e30f}) EXPECT_EQ(run1(func_800851F0, x), 0.0f) << x;
    EXPECT_NE(run1(func_800851F0, 8191.0f), 0.0f);
}

} // namespace
} // namespace brelk::test::inverse_trig_test
