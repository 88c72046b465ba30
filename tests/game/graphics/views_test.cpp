// Scene views and lights: view set-up in radians and degrees, the ambient light, the light table
// and its bound, and the projection of world points with its clamping to s16.
#include <cmath>
#include <limits>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"

extern "C" {
// Calls the game's view, light and projection routines with arguments placed as the calling
// convention wants them, then reads the results back from emulated memory. The tests work on view
// 0, which degrees() fills and project() later reads, so a view must be set up before a point is
// projected. The fixture plants the constants the routines use and replaces the tangent with the
// host's.
zirera_func_t func_800857A0, func_8008583C, func_80085890, func_800858FC, func_80086330, func_8008668C;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

constexpr double degree = 0.017453292519943295;
constexpr uint32_t camera = 0x80330000, point = 0x80331000, out3 = 0x80331100, out2 = 0x80331200,
                   colour = 0x80331300;

class ViewsTest : public GameTest {
protected:
    ViewsTest() {
        load_game_code();
        plant_game_value(0x800B67E0, degree);
        plant_game_value(0x800B67E8, 2.0f);
        plant_game_value(0x800B67D0, 32767.0);
        plant_game_value(0x800B67D8, 32767.0);
        fakes_.fake(tangent, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, std::tan(f12(ctx))); });
    }
    float view(Field<float> f) const { return get(rdram(), scene_views, f); }
    // Two leading float arguments travel in f12 and f14, yet they still use up the first two
    // slots, so the view index goes in the third.
    void degrees(float ax, float ay) {
        set_f12(ctx(), ax);
        set_f14(ctx(), ay);
        set_arg(ctx(), 2, 0);
        func_8008668C(rdram(), ctx());
    }
    std::vector<int16_t> project(Vec3 p) {
        write_vec3(rdram(), point, p);
        set_arg(ctx(), 0, 0);
        set_arg(ctx(), 1, point);
        set_arg(ctx(), 2, camera);
        set_arg(ctx(), 3, out3);
        plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, out2);
        func_80086330(rdram(), ctx());
        return {read_s16(rdram(), out2), read_s16(rdram(), out2 + 2)};
    }
    // The camera is nine floats of rotation followed by the eye, which therefore starts at 9 * 4 =
    // 0x24.
    void identity_camera_at(Vec3 eye) {
        const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t i = 0; i < 9; ++i) plant_float(camera + 4 * i, m[i]);
        write_vec3(rdram(), camera + 0x24, eye);
    }
};

// View 0 at 0x8013AD08 read at its record's own offsets.
TEST_F(ViewsTest, DegreesGivePerspectiveViewsAndNoAngleAnOrthographicOne) {
    struct Case {
        float ax, ay;
        int32_t type;
        float want_ax, want_ay;
    };
    constexpr uint32_t v = 0x8013AD08;
    auto at = [&](uint32_t offset) { return read_f32(rdram(), v + offset); };
    // A horizontal angle of zero or less selects type 1 and replaces both angles with 2.0, even
    // the valid 40. With 60 and 45 the type is 0 and the angles are stored in radians, about 1.047
    // and 0.785.
    for (const Case& c : {Case{0, 40, 1, 2.0f, 2.0f}, Case{-5, 40, 1, 2.0f, 2.0f},
                          Case{60, 45, 0, float(60 * degree), float(45 * degree)}}) {
        SCOPED_TRACE(c.ax);
        // A different ambient value is planted for each case, so the 0.5 read back proves that
        // set-up resets it.
        plant_float(v + 0x34, 0.1f);
        degrees(c.ax, c.ay);
        EXPECT_EQ(result_u32(ctx()), v);
        EXPECT_EQ(read_s32(rdram(), v + 0x00), c.type);
        EXPECT_EQ(at(0x04), c.want_ax);
        EXPECT_EQ(at(0x08), c.want_ay);
        EXPECT_NEAR(at(0x0C), std::tan(c.want_ax / 2), 1e-5);  // tan of half the horizontal angle
        EXPECT_EQ(at(0x18), float(0.5 / double(at(0x10))));  // 0.5 over tan of half the vertical
        // Screen width, centre y, near and far planes, ambient.
        EXPECT_EQ((std::vector<float>{at(0x1C), at(0x28), at(0x2C), at(0x30), at(0x34)}),
                  (std::vector<float>{320, 120, 1, 500, 0.5f}));
    }
}

TEST_F(ViewsTest, TheAmbientLightTakesWhatIsGiven) {
    plant_float(colour, 0.25f), plant_float(colour + 4, 0.5f), plant_float(colour + 8, 0.75f);
    set(rdram(), scene_views, scene_view::ambient, 0.3f);
    set_arg(ctx(), 0, 0);
    // The float follows an integer argument, so its bits go in an integer register. A negative
    // ambient keeps the stored 0.3, while the colour is copied all the same.
    set_arg(ctx(), 1, float_to_bits(-1.0f));
    set_arg(ctx(), 2, colour);
    func_80085890(rdram(), ctx());
    EXPECT_EQ(view(scene_view::ambient), 0.3f);
    EXPECT_EQ(read_f32(rdram(), scene_views + scene_view::ambient_colour + 8), 0.75f);
    // Values above one are limited to 1.0, and NaN must end there too; a test that only replaces
    // values greater than one would let NaN through. The colour set above also goes back to white.
    for (auto [given, want] : {std::pair{0.25f, 0.25f}, std::pair{2.0f, 1.0f},
                               std::pair{std::numeric_limits<float>::quiet_NaN(), 1.0f}}) {
        set_f12(ctx(), given);
        func_800858FC(rdram(), ctx());
        EXPECT_EQ(view(scene_view::ambient), want);
        EXPECT_EQ(read_f32(rdram(), scene_views + scene_view::ambient_colour), 1.0f);
    }
}

TEST_F(ViewsTest, LightsAppendAndAThirdLeavesTheBillboardCountAlone) {
    plant_float(colour, 0.5f);
    set(rdram(), billboard_count, 7);
    func_800857A0(rdram(), ctx());
    // Each call returns the index of its light, 0 to 2, and the count reaches 3. The records are
    // 28 bytes apart, so the reads below look at the second one.
    for (int32_t want = 0; want < 3; ++want) {
        set_arg(ctx(), 0, colour);
        set_arg(ctx(), 1, colour);
        set_arg(ctx(), 2, static_cast<uint32_t>(-3));
        func_8008583C(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), want);
    }
    EXPECT_EQ(get(rdram(), scene_light_count), 3);
    EXPECT_EQ(get(rdram(), billboard_count), 7);
    EXPECT_EQ(read_f32(rdram(), scene_lights + 28 + scene_light::colour), 0.5f);
    EXPECT_EQ(get(rdram(), scene_lights + 28, scene_light::value), -3);
}

TEST_F(ViewsTest, PointsProjectThroughTheCameraAndClampToHalfwords) {
    degrees(60, 45);
    identity_camera_at({10, 2, -4});
    // A point at the eye has depth 0, which would divide by zero. With the depth raised to 1 and
    // no sideways offset it lands on the screen centre.
    EXPECT_EQ(project({10, 2, -4}), (std::vector<int16_t>{160, 120}));
    EXPECT_EQ(read_f32(rdram(), out3 + 8), 1.0f);  // pushed to depth 1
    // Right of and above the eye at depth 2.
    std::vector<int16_t> p = project({11, 3, -2});
    // The point is (1, 1, 2) from the eye, so both offsets are scaled by 1 / 2. That gives about
    // 160 + 138.6 = 298.6 and 120 - 144.9 = -24.9, cut to 298 and -24. The products are in single
    // precision and this order so that rounding agrees with the routine.
    float sx = 160.0f + 320.0f * (view(scene_view::half_cot_x) * (1.0f * 0.5f));
    float sy = 120.0f - 240.0f * (view(scene_view::half_cot_y) * (1.0f * 0.5f));
    EXPECT_EQ(p, (std::vector<int16_t>{int16_t(sx), int16_t(sy)}));

    // A unit view: sx = x and sy = -y at depth 1.
    for (auto f : {scene_view::centre_x, scene_view::centre_y}) set(rdram(), scene_views, f, 0.0f);
    for (auto f : {scene_view::screen_width, scene_view::screen_height, scene_view::half_cot_x, scene_view::half_cot_y}) {
        set(rdram(), scene_views, f, 1.0f);
    }
    identity_camera_at({0, 0, 0});
    struct Case {
        float x;
        int16_t want;
    };
    // Passing -x as the height cancels the flip of the vertical axis, so both results must equal
    // want. Out-of-range values stop at the s16 limits instead of wrapping, and fractions are cut
    // toward zero: -0.9 gives 0, not -1.
    for (const Case& c : {Case{40000.0f, 32767}, Case{-40000.0f, -32768}, Case{100.9f, 100}, Case{-0.9f, 0}}) {
        EXPECT_EQ(project({c.x, -c.x, 1}), (std::vector<int16_t>{c.want, c.want})) << c.x;
    }
}

} // namespace
} // namespace brelk::test
