// The camera: per-frame update with its movement limit, the vertical guard and the look-at, the
// placement entry points, the follow set-up and the object sets; then the follow mode and the
// match director.
#include <cmath>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Plants words in the camera block, calls one routine and reads the block back, or compares memory
// with a snapshot where nothing else may change. In the frame update the previous eye and target
// limit how far the new pair may move and then take the limited result, so a test of the limit
// must set both pairs. The look-at and orientation calls are fakes whose recorded arguments are
// checked in place of a matrix. The director does not place the camera itself: it installs the
// follow mode and writes the follow addresses and distances which that mode reads.
zirera_func_t func_80014040, func_8001412C, func_80014260, func_80014640, func_800188E8, func_800189B8, func_80018AC0,
    func_80018B48, func_80018C5C, func_80083E0C;
}

namespace brelk::test::camera_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;

constexpr uint32_t cam = 0x800C6EF8;
constexpr uint32_t build_orientation = 0x8006C044;
constexpr uint32_t point_a = 0x80200000, point_b = 0x80200010, scratch = 0x80200020;
constexpr uint32_t mode_routine = 0x80014638;  // an empty routine of the folder, faked as the mode
constexpr double guard_step = 0.01;
constexpr float crossing_ratio = 2.0f;

struct V {
    float x, y, z;
};

class CameraTest : public GameTest {
protected:
    CameraTest() {
        load_game_code();
        fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sin(f12(c))); });
        fakes_.fake(kernel::cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::cos(f12(c))); });
        fakes_.fake(kernel::look_at);
        fakes_.fake(build_orientation);
        fakes_.fake(kernel::show_display_object);
        fakes_.fake(kernel::hide_display_object);
        fakes_.fake(arc_tangent2, [](uint8_t*, zirera_context* c) { set_float_result(c, std::atan2(f12(c), f14(c))); });
        for (uint32_t k = 0; k < 8; ++k) plant_game_value(0x800B65E0 + 8 * k, 0.05 * (k + 1));
        plant_game_value(0x800AACA0, guard_step);
        plant_game_value(0x800AAC98, crossing_ratio);
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
    }
    V vec(uint32_t a) const { return {read_f32(rdram(), a), read_f32(rdram(), a + 4), read_f32(rdram(), a + 8)}; }
    void put(uint32_t a, V v) {
        plant_float(a, v.x);
        plant_float(a + 4, v.y);
        plant_float(a + 8, v.z);
    }
    // The normaliser's length and unit vector of a difference.
    float normalised(V d, V& unit) {
        put(scratch, d);
        set_arg(ctx(), 0, scratch);
        func_80083E0C(rdram(), ctx());
        unit = vec(scratch);
        return float_result(ctx());
    }
    // Sets both pairs, turns smoothing on and removes the mode routine, so the points reach the
    // update exactly as given and only the limit changes them.
    void smoothed(V eye, V target, V previous_eye, V previous_target) {
        put(cam + 0x24, eye);
        put(cam + 0x70, target);
        put(cam + 0xC0, previous_eye);
        put(cam + 0xB0, previous_target);
        plant_halfword(cam + 0x9C, 1);
        plant_word(cam + 0xA0, 0);
    }
    void run(zirera_func_t* f, std::vector<uint32_t> args = {}) {
        for (size_t i = 0; i < args.size(); ++i) set_arg(ctx(), static_cast<int>(i), args[i]);
        f(rdram(), ctx());
    }
};

TEST_F(CameraTest, AStoppedClockHoldsASmoothedCamera) {
    set(rdram(), kernel::frame_time, 0.0f);
    smoothed({10, 5, 10}, {0, 0, 0}, {20, 5, 20}, {3, 0, 3});
    run(func_800188E8);
    // With no time the allowed step is 0, so both points fall back to the previous pair: the eye's
    // x returns from 10 to 20.
    EXPECT_FLOAT_EQ(vec(cam + 0x24).x, 20.0f);
    EXPECT_FLOAT_EQ(vec(cam + 0x70).x, 3.0f);
    EXPECT_EQ(read_f32(rdram(), cam + 0x90), 0.0f);
    // Both limited points become the previous pair.
    EXPECT_FLOAT_EQ(vec(cam + 0xC0).z, 20.0f);
    EXPECT_FLOAT_EQ(vec(cam + 0xB0).z, 3.0f);
}

TEST_F(CameraTest, AFarTargetMovesOneFramesStepAlongItsDirection) {
    smoothed({0, 10, -50}, {100, 0, 0}, {0, 10, -50}, {0, 0, 0});
    V unit;
    normalised({100, 0, 0}, unit);
    // The step is 80 units a second, formed in double and then rounded: about 1.33 units at 1/60.
    float step = static_cast<float>(static_cast<double>(1.0f / 60.0f) * 80.0);
    run(func_800188E8);
    EXPECT_EQ(vec(cam + 0x70).x, 0.0f + unit.x * step);
    // The exact check relies on the game's normaliser for its expected value; this rough one does
    // not, so a wrong unit vector would show here.
    EXPECT_NEAR(vec(cam + 0x70).x, 80.0f / 60.0f, 0.2f);
    // The eye did not move: no motion.
    EXPECT_EQ(read_f32(rdram(), cam + 0x90), 0.0f);
}

TEST_F(CameraTest, TheCrossingNudgeNeedsAnEndViewASteepMoveAndTheTargetBetween) {
    struct Case {
        int16_t view;
        V previous_eye, eye;
        bool nudged;
    };
    const Case cases[] = {
        {3, {0, 10, -30}, {1, 10, 30}, true},    // crosses the target's z = 0
        {6, {0, 10, 30}, {1, 10, -30}, true},    // the other way
        {2, {0, 10, -30}, {1, 10, 30}, false},   // side view
        {7, {0, 10, -30}, {1, 10, 30}, false},
        {4, {0, 10, -30}, {200, 10, 30}, false},  // 2 x |dz| = 120 is not above |dx| = 200
        {4, {0, 10, 1}, {1, 10, 30}, false},     // the target is not between
        {4, {0, 10, 0}, {1, 10, 30}, false},     // strictly between
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        plant_halfword(0x800A39B8, static_cast<uint16_t>(c.view));
        V e = c.eye;
        smoothed(e, {0, 0, 0}, c.previous_eye, {0, 0, 0});
        V d{e.x - c.previous_eye.x, 0, e.z - c.previous_eye.z};
        if (c.nudged) d.x += 40.0f;
        V unit;
        normalised(d, unit);
        float step = static_cast<float>(static_cast<double>(1.0f / 60.0f) * 80.0);
        run(func_800188E8);
        EXPECT_EQ(vec(cam + 0x24).x, c.previous_eye.x + unit.x * step);
    }
}

// Looking straight down runs parallel to the up vector, which leaves no sideways direction, so the
// eye's z becomes 7 - 0.01. The look-at arguments after the matrix are eye, target and up, three
// each: number 3 is the eye's z, 6 the target's z and 8 the y of up.
TEST_F(CameraTest, AnEyeStraightAboveTheTargetIsPulledBackForTheLookAtOnly) {
    put(cam + 0x24, {4, 30, 7});
    put(cam + 0x70, {4, 0, 7});
    plant_halfword(cam + 0x9C, 0);
    plant_word(cam + 0xA0, 0);
    run(func_800188E8);
    float z = static_cast<float>(7.0 - guard_step);
    EXPECT_EQ(vec(cam + 0x24).z, z);
    EXPECT_EQ(vec(cam + 0xC0).z, 7.0f);  // the previous eye keeps the value before the guard
    auto look = fakes_.calls_to(kernel::look_at);
    ASSERT_EQ(look.size(), 1u);
    EXPECT_EQ(look[0].a0, cam + 0x30);
    EXPECT_EQ(look[0].a1, float_to_bits(-4.0f));  // x mirrored
    EXPECT_EQ(look[0].arg(6), float_to_bits(7.0f));
    EXPECT_EQ(look[0].arg(3), float_to_bits(z));
    EXPECT_EQ(look[0].arg(8), float_to_bits(1.0f));  // up
    auto rows = fakes_.calls_to(build_orientation);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].a1, cam);
}

// A smoothing value of -1 accepts the new position whole: the eye jumps 50 units, where the limit
// would allow about 1.33, and the jump is not counted as eye motion. The value then becomes 1, so
// the next frame is limited again.
TEST_F(CameraTest, ASkippedFrameBecomesSmoothingOne) {
    smoothed({50, 5, 0}, {0, 0, 0}, {0, 5, 0}, {0, 0, 0});
    plant_halfword(cam + 0x9C, static_cast<uint16_t>(-1));
    run(func_800188E8);
    EXPECT_EQ(read_s16(rdram(), cam + 0x9C), 1);
    EXPECT_EQ(vec(cam + 0x24).x, 50.0f);
    EXPECT_EQ(read_f32(rdram(), cam + 0x84), 0.0f);
}

// The fake records its first argument, and the list 1, 0 proves the order of start and frame. It
// also clears smoothing, so the frame does not limit the placed points. The words at +0xA4 and
// +0xA8 begin nonzero to make their reset visible.
TEST_F(CameraTest, PlacementStartsTheRoutineThenRunsAFrame) {
    std::vector<uint32_t> starts;
    fakes_.fake(mode_routine, [&](uint8_t* r, zirera_context* c) {
        starts.push_back(arg_u32(c, 0));
        write_u16(r, cam + 0x9C, 0);
    });
    put(point_a, {1, 2, 3});
    put(point_b, {4, 5, 6});
    plant_float(cam + 0xA4, 9.0f);
    plant_word(cam + 0xA8, 7);
    run(func_800189B8, {point_a, point_b, mode_routine});
    EXPECT_EQ(starts, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(read_u32(rdram(), cam + 0xA0), mode_routine);
    EXPECT_EQ(read_f32(rdram(), cam + 0xA4), 0.0f);
    EXPECT_EQ(read_u32(rdram(), cam + 0xA8), 0u);
    EXPECT_EQ(vec(cam + 0xB0).z, 6.0f);
    EXPECT_EQ(vec(cam + 0xC0).z, 3.0f);
    // Yaw and pitch from the orientation's third row.
    EXPECT_FALSE(fakes_.calls_to(arc_tangent2).empty());
}

TEST_F(CameraTest, PlacementWithoutARoutineTurnsSmoothingOff) {
    plant_halfword(cam + 0x9C, 1);
    put(point_a, {1, 2, 3});
    put(point_b, {4, 5, 6});
    run(func_800189B8, {point_a, point_b, 0});
    EXPECT_EQ(read_s16(rdram(), cam + 0x9C), 0);
    EXPECT_EQ(vec(cam + 0x70).y, 5.0f);
}

// Each preset is an eye followed 12 bytes later by its target. Opposite signs tell the two apart:
// preset 3 gives an eye x of 3 and a target x of -3.
TEST_F(CameraTest, PresetsTwoThreeAndEightOnly) {
    struct Case {
        int32_t preset;
        uint32_t eye;
    };
    const Case cases[] = {{2, 0x800AAB60}, {3, 0x800AAB78}, {8, 0x800AAB48}};
    for (const Case& c : cases) {
        plant_game_value(c.eye, static_cast<float>(c.preset));
        plant_game_value(c.eye + 0xC, static_cast<float>(-c.preset));  // the target follows the eye
        run(func_80018AC0, {static_cast<uint32_t>(c.preset), 0});
        EXPECT_EQ(vec(cam + 0x24).x, static_cast<float>(c.preset));
        EXPECT_EQ(vec(cam + 0x70).x, static_cast<float>(-c.preset));
    }
    // A routine address is planted first, so that an unknown preset which still cleared it would
    // show up in the memory comparison.
    plant_word(cam + 0xA0, mode_routine);
    auto before = snapshot();
    run(func_80018AC0, {5, 0});
    EXPECT_TRUE(written_since(before).empty());
}

// The direction is (cos p sin y, -sin p, cos p cos y), scaled and added in double before the
// rounding to float. For pitch 0.5 and yaw 1.25 from (1, 2, 3) the target comes out near (9.33,
// -2.79, 5.77).
TEST_F(CameraTest, OrbitPlacementPutsTheTargetTenUnitsAlongTheDirection) {
    put(point_a, {1, 2, 3});
    plant_float(point_b, 0.5f);       // pitch
    plant_float(point_b + 4, 1.25f);  // yaw
    run(func_80018B48, {point_a, point_b, 0});
    float cp = std::cos(0.5f), sp = std::sin(0.5f), sy = std::sin(1.25f), cy = std::cos(1.25f);
    EXPECT_EQ(vec(cam + 0x70).x, static_cast<float>(static_cast<double>(cp * sy) * 10.0 + 1.0));
    EXPECT_EQ(vec(cam + 0x70).y, static_cast<float>(static_cast<double>(-sp) * 10.0 + 2.0));
    EXPECT_EQ(vec(cam + 0x70).z, static_cast<float>(static_cast<double>(cp * cy) * 10.0 + 3.0));
}

TEST_F(CameraTest, ThePairGoesToTheReplayCameraToo) {
    put(point_a, {1, 2, 3});
    put(point_b, {4, 5, 6});
    auto before = snapshot();
    run(func_80018C5C, {point_a, point_b});
    for (const ByteRange& r : written_since(before)) {
        bool inside = false;
        // Four points of 12 bytes may change: the eye and target of the camera block and, at
        // 0x800C6E30 and 0x800C6E20, those of the replay camera.
        for (uint32_t block : {0x800C6E20u, 0x800C6E30u, cam + 0x24, cam + 0x70}) inside |= r.address >= block && r.address < block + 12;
        EXPECT_TRUE(inside) << std::hex << r.address;
    }
    EXPECT_EQ(vec(cam + 0x24).z, 3.0f);
    EXPECT_EQ(vec(cam + 0x70).x, 4.0f);
    EXPECT_EQ(vec(0x800C6E30).y, 2.0f);
    EXPECT_EQ(vec(0x800C6E20).y, 5.0f);
}

// The first call only fills the third address with its default, and the second changes nothing, so
// a zero eye or target address leaves its field alone. With a fourth argument of 1 the limits come
// from the planted values: the upper corner is the three floats and the lower one their negatives,
// so x runs from -30 to 30.
TEST_F(CameraTest, FollowSetUpKeepsZeroArgumentsAndResetsTheLimits) {
    auto before = snapshot();
    run(func_80014040, {0, 0, 0, 0});
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{cam + 0xDC, 4}}));
    EXPECT_EQ(read_u32(rdram(), cam + 0xDC), 0x800A3A70u);
    before = snapshot();
    run(func_80014040, {0, 0, 0, 0});
    EXPECT_TRUE(written_since(before).empty());

    plant_game_value(0x800AABCC, 12.5f);
    plant_game_value(0x800A7BA8, 30.0f);
    plant_game_value(0x800A7BAC, 0.0f);
    plant_game_value(0x800A7BB0, 60.0f);
    run(func_80014040, {point_a, point_b, 0x80200100, 1});
    EXPECT_EQ(read_u32(rdram(), cam + 0xD4), point_a);
    EXPECT_EQ(read_u32(rdram(), cam + 0xD8), point_b);
    EXPECT_EQ(read_u32(rdram(), cam + 0xDC), 0x80200100u);
    EXPECT_EQ(read_f32(rdram(), cam + 0xE4), 12.5f);
    EXPECT_EQ(read_f32(rdram(), cam + 0x108), 12.5f);
    EXPECT_EQ(vec(cam + 0xE8).x, -30.0f);
    EXPECT_EQ(vec(cam + 0xF8).z, 60.0f);
}

class CameraObjectSetTest : public CameraTest {
protected:
    // Objects 10 to 17 form four pairs, one per set, and selectors 0 to 3 name the set with their
    // own number. The entry for selector 5 must be planted after the loop, which writes -1 there.
    CameraObjectSetTest() {
        for (uint32_t i = 0; i < 4; ++i) {
            plant_halfword(0x80139488 + 4 * i, static_cast<uint16_t>(10 + 2 * i));
            plant_halfword(0x80139488 + 4 * i + 2, static_cast<uint16_t>(11 + 2 * i));
        }
        for (uint32_t i = 0; i < 12; ++i) plant_game_value(0x800A3A34 + 2 * i, static_cast<int16_t>(i < 4 ? i : -1));
        plant_halfword(0x800A3A34 + 2 * 5, 3);  // selector 5 names set 3: past the four on the large rink
    }
    std::vector<uint32_t> objects(uint32_t routine) const {
        std::vector<uint32_t> r;
        for (const auto& c : fakes_.calls_to(routine)) r.push_back(c.a0);
        return r;
    }
};

// The new set is the table entry for the selector, or 0 in match mode 4, plus 2 on the large rink:
// selector 1 there gives 1 + 2 = 3, objects 16 and 17. Selector 5 gives 3 + 2 = 5, past the four
// sets, so nothing is hidden or shown and the current set stays.
TEST_F(CameraObjectSetTest, HidesTheShownSetAndShowsTheSelectedOne) {
    struct Case {
        int32_t selector;
        int16_t match_mode, large_rink, current;
        std::vector<uint32_t> hidden, shown;
        int16_t after;
    };
    const Case cases[] = {
        {1, 0, 0, 0, {10, 11}, {12, 13}, 1},
        {1, 0, 1, 0, {10, 11}, {16, 17}, 3},    // the large rink's sets are two on
        {3, 4, 0, 1, {12, 13}, {10, 11}, 0},    // match mode 4 always shows set 0
        {3, 4, 1, 1, {12, 13}, {14, 15}, 2},
        {6, 0, 0, 2, {}, {}, 2},                // a negative table entry: no change
        {2, 0, 0, -1, {}, {14, 15}, 2},         // after the scene reset nothing is shown
        {2, 0, 0, 9, {}, {14, 15}, 2},          // nor past the four entries
        {5, 0, 1, 0, {}, {}, 0},                // set 5 does not exist: nothing shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector * 100 + c.match_mode * 10 + c.large_rink);
        fakes_.clear_calls();
        plant_word(cam + 0x7C, static_cast<uint32_t>(c.selector));
        plant_halfword(sim::match_flow::match_state + 0x22, static_cast<uint16_t>(c.match_mode));
        plant_halfword(0x800EA04C, static_cast<uint16_t>(c.large_rink));
        plant_halfword(0x80139480, static_cast<uint16_t>(c.current));
        run(func_8001412C);
        EXPECT_EQ(objects(kernel::hide_display_object), c.hidden);
        EXPECT_EQ(objects(kernel::show_display_object), c.shown);
        EXPECT_EQ(read_s16(rdram(), 0x80139480), c.after);
    }
}

TEST_F(CameraObjectSetTest, NegativeNumbersAreSkippedAndANegativeFirstNumberKeepsTheSet) {
    plant_halfword(0x80139488 + 2, static_cast<uint16_t>(-1));  // set 0 has no second object
    plant_halfword(0x80139488 + 4, static_cast<uint16_t>(-1));  // set 1 shows nothing
    plant_halfword(0x80139480, 0);
    plant_word(cam + 0x7C, 1);
    run(func_8001412C);
    EXPECT_TRUE(objects(kernel::hide_display_object).empty());
    plant_word(cam + 0x7C, 2);
    run(func_8001412C);
    // The first run did not replace set 0, so it is still the one to hide. Its second number is -1
    // and is skipped, which leaves only object 10.
    EXPECT_EQ(objects(kernel::hide_display_object), (std::vector<uint32_t>{10}));
}

// Starts from wide limits, no dead zone and no minimum distance, so that a test tightens only the
// values it is about. The float at +0x108 is the largest move per call, here 2.
class FollowModeTest : public CameraTest {
protected:
    FollowModeTest() {
        put(cam + 0xE8, {-1000, -1000, -1000});
        put(cam + 0xF8, {1000, 1000, 1000});
        plant_float(cam + 0xE0, 0.0f);
        plant_float(cam + 0xE4, 1000.0f);
        plant_float(cam + 0x104, 0.0f);
        plant_float(cam + 0x108, 2.0f);
    }
};

TEST_F(FollowModeTest, StartSetsItsModeValues) {
    plant_word(0x800A3A34 + 2 * 10, 0xFFFFFFFF);
    run(func_80014260, {1});
    EXPECT_EQ(read_u32(rdram(), cam + 0xA0), 0x80014260u);
    EXPECT_EQ(read_s32(rdram(), cam + 0x7C), 10);
    EXPECT_EQ(read_s32(rdram(), cam + 0x80), 1);
    EXPECT_EQ(read_s16(rdram(), cam + 0x9C), 0);
}

// The target heads for z 0, 10 units away, but one call moves it by 2 at most, so it ends at 8.
TEST_F(FollowModeTest, WithoutFollowPointsItDriftsToTheDefaults) {
    put(cam + 0x24, {0, 50, 10});
    put(cam + 0x70, {0, 0, 10});
    plant_word(cam + 0xD4, point_a);
    plant_word(cam + 0xD8, 0);  // one address missing is as good as none
    run(func_80014260, {0});
    V unit;
    normalised({0, 0, -10}, unit);
    EXPECT_EQ(vec(cam + 0x70).z, 10.0f + unit.z * 2.0f);
    EXPECT_LT(vec(cam + 0x24).z, 10.0f);
}

// Distances are level ones: the eye's height of 5 does not count. Its follow point is 1 unit from
// the target and the minimum is 1.5, so it is pushed out by 0.5 to z 1.5. The step of 100 keeps
// the move limit from cutting this short.
TEST_F(FollowModeTest, ADeadZoneMoveKeepsTheTargetButTheEyeStillKeepsItsBand) {
    put(cam + 0x70, {0, 0, 0});
    put(cam + 0x24, {0, 5, 0});
    put(point_a, {0, 5, 1});         // eye follow point: 1 unit from the target
    put(point_b, {0.5f, 0, 0});       // target follow point within the dead zone
    plant_word(cam + 0xD4, point_a);
    plant_word(cam + 0xD8, point_b);
    plant_float(cam + 0x104, 1.0f);
    plant_float(cam + 0xE0, 1.5f);    // minimum distance
    plant_float(cam + 0x108, 100.0f);
    run(func_80014260, {0});
    EXPECT_EQ(vec(cam + 0x70).x, 0.0f);
    V unit;
    float l = normalised({0, 0, 1}, unit);
    EXPECT_EQ(vec(cam + 0x24).z, 1.0f + unit.z * (1.5f - l));
}

// The move here has length 0 and so no direction; the coordinates must still come back unchanged.
TEST_F(FollowModeTest, AReachedTargetStaysPut) {
    put(cam + 0x70, {3, 0, 4});
    put(cam + 0x24, {3, 5, 20});
    put(point_a, {3, 5, 20});
    put(point_b, {3, 0, 4});
    plant_word(cam + 0xD4, point_a);
    plant_word(cam + 0xD8, point_b);
    plant_float(cam + 0x104, 1.0f);
    run(func_80014260, {0});
    EXPECT_EQ(vec(cam + 0x70).x, 3.0f);
    EXPECT_EQ(vec(cam + 0x70).z, 4.0f);
}

class DirectorTest : public CameraTest {
protected:
    static constexpr float width = 40.0f, goal = 80.0f;
    // Match flow value 2 is what lets the director act. The clock of 5 lies past a decision time
    // of 0, so a decision is then due at once; a test that wants it to wait plants a later time.
    DirectorTest() {
        plant_word(sim::match_flow::match_state + 0x18, 2);
        plant_float(sim::players::rink_geometry + 0x04, width);
        plant_float(sim::players::rink_geometry + 0x14, goal);
        const double d[] = {0.4, 0.6, 0.3, 0.9, 0.95, 0.45};
        for (uint32_t i = 0; i < 6; ++i) plant_game_value(0x800AABD0 + 8 * i, d[i]);
        set(rdram(), match_flow::game_clock, 5.0f);
        fakes_.fake(sim::players::predict_position, [this](uint8_t* r, zirera_context* c) {
            write_f32(r, arg_u32(c, 2) + 8, predicted_z_);
        });
        plant_word(0x800A3A34 + 2 * 10, 0xFFFFFFFF);
    }
    float predicted_z_ = 0.0f;
};

// The first bound not below the predicted z wins. With G = 80 the bounds are -48, -32, 32, 24 and
// 1000, so -48 still gives point 0 and 33 gives point 4. Point 3 is not reached, since anything up
// to 24 has already matched 32. A z past 1000 also ends at point 4.
TEST_F(DirectorTest, PicksTheEyePointByThePredictedPuckDepth) {
    // bounds: -G x 0.6, -G x 0.4, G x 0.4, G x 0.3 (as the data has them), 1000
    struct Case {
        float z;
        uint32_t point;
    };
    const Case cases[] = {{-100, 0}, {-48, 0}, {-40, 1}, {-32, 1}, {0, 2}, {32, 2}, {33, 4}, {5000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        // Each decision puts the next one two seconds ahead, 5 + 2 = 7, so the time must be
        // cleared for the next row to decide at all.
        plant_float(cam + 0xA4, 0.0f);
        predicted_z_ = c.z;
        run(func_80014640);
        EXPECT_EQ(read_u32(rdram(), cam + 0xD4), 0x800C70C0u + 12 * c.point);
    }
    auto predictions = fakes_.calls_to(sim::players::predict_position);
    EXPECT_EQ(predictions.back().a0, sim::puck_body);
    EXPECT_EQ(predictions.back().a1, 0x3E4CCCCDu);
    EXPECT_EQ(read_u32(rdram(), cam + 0xA0), 0x80014260u);
    EXPECT_EQ(read_f32(rdram(), cam + 0xA4), 7.0f);
    EXPECT_EQ(read_f32(rdram(), cam + 0xE4), 30.0f);
    EXPECT_EQ(read_f32(rdram(), cam + 0xE8), static_cast<float>(-40.0 * 0.45));
    EXPECT_EQ(vec(0x800C70C0 + 12).x, static_cast<float>(40.0 * 0.4));
    EXPECT_EQ(vec(0x800C7120 + 12).z, static_cast<float>(80.0 * 0.95));
    // The target follows the loose puck.
    EXPECT_EQ(read_u32(rdram(), cam + 0xD8), sim::puck_position);
}

// The next decision lies at 6 and the clock is at 5, so no prediction is asked for. The target's
// follow address is still renewed and goes to the holder's position.
TEST_F(DirectorTest, WaitsBetweenDecisionsAndFollowsTheHolder) {
    plant_float(cam + 0xA4, 6.0f);
    uint32_t holder = sim::players::player_at(0, 2);
    plant_word(sim::puck + 4, holder);
    run(func_80014640);
    EXPECT_TRUE(fakes_.calls_to(sim::players::predict_position).empty());
    EXPECT_EQ(read_u32(rdram(), cam + 0xD8), holder + 0x118);
}

// In state 6 the decision time becomes the clock plus one, 6, without a decision. Back in state 1
// the goalie's hold takes effect although that time has not come: the follow points change at once
// and the time still reads 6.
TEST_F(DirectorTest, AFaceOffStatePushesTheDecisionAndAGoalieHoldingPlayTakesItsGoal) {
    plant_float(cam + 0xA4, 1.0f);
    plant_word(sim::match_flow::match_state + 0x14, 6);
    run(func_80014640);
    EXPECT_EQ(read_f32(rdram(), cam + 0xA4), 6.0f);
    EXPECT_TRUE(fakes_.calls_to(sim::players::predict_position).empty());

    plant_word(sim::match_flow::match_state + 0x14, 1);
    uint32_t instance = 0x80200200;
    plant_word(sim::players::player_at(0, 5) + 0x30, instance);
    plant_byte(sim::players::team_table.at(0) + 0x3450, 1);
    run(func_80014640);
    EXPECT_EQ(read_u32(rdram(), cam + 0xD4), 0x800C7120u + 12);  // team 0's goalie: the second point
    EXPECT_EQ(read_u32(rdram(), cam + 0xD8), instance + 0x28);
    EXPECT_EQ(read_f32(rdram(), cam + 0xE0), 10.0f);
    EXPECT_EQ(read_f32(rdram(), cam + 0xA4), 6.0f);
}

TEST_F(DirectorTest, DoesNothingOutsideItsMatchFlowValue) {
    plant_word(sim::match_flow::match_state + 0x18, 1);
    auto before = snapshot();
    run(func_80014640);
    EXPECT_TRUE(written_since(before).empty());
}

} // namespace
} // namespace brelk::test::camera_test
