// The camera's view modes (end, fixed-angle and side views with their focus point and
// hysteresis) and event modes (dolly, puck, player, shooter, fight and face-off views).
#include <cmath>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Runs the camera's mode routines on their own, without the frame update around them, and checks
// the eye, target and mode words they leave in the camera block. A routine's first argument picks
// its phase: 1 starts the mode and 0 runs one frame, so the view fixtures start a view first to
// get its parameter block filled and then set the tracking state. That state, the eye and the
// target carry over from one frame to the next, so tests with several cases write what they depend
// on again before each.
zirera_func_t func_80014B90, func_800151B8, func_800157BC, func_80015C6C, func_80016094, func_800164DC, func_80016694,
    func_800176D0, func_80017B54, func_80018150, func_8001849C;
}

namespace brelk::test::camera_modes_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;

constexpr uint32_t cam = 0x800C6EF8;
// Distance along z from the centre to the rink's end, planted in the rink geometry. Limits that a
// start derives from it are written as expressions, so half - 22 is 38 here.
constexpr float half = 60.0f;

struct V {
    float x, y, z;
};

class CameraModesTest : public GameTest {
protected:
    CameraModesTest() {
        load_game_code();
        fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sin(f12(c))); });
        fakes_.fake(kernel::cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::cos(f12(c))); });
        fakes_.fake(kernel::square_root, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sqrt(f12(c))); });
        fakes_.fake(kernel::show_display_object);
        fakes_.fake(kernel::hide_display_object);
        for (uint32_t k = 0; k < 8; ++k) plant_game_value(0x800B65E0 + 8 * k, 0.05 * (k + 1));
        // Negative entries in the object-set table mean no change, so starting a mode leaves the
        // displayed sets alone in these tests.
        for (uint32_t i = 0; i < 16; ++i) plant_game_value(0x800A3A34 + 2 * i, int16_t{-1});
        plant_float(players::rink_geometry + 0x08, half);
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        set(rdram(), match_flow::game_clock, 20.0f);
    }
    V vec(uint32_t a) const { return {read_f32(rdram(), a), read_f32(rdram(), a + 4), read_f32(rdram(), a + 8)}; }
    void put(uint32_t a, V v) {
        plant_float(a, v.x);
        plant_float(a + 4, v.y);
        plant_float(a + 8, v.z);
    }
    void run(zirera_func_t* f, uint32_t arg) {
        set_arg(ctx(), 0, arg);
        f(rdram(), ctx());
    }
    std::vector<float> floats(uint32_t a, uint32_t n) const {
        std::vector<float> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(read_f32(rdram(), a + 4 * i));
        return v;
    }
    // A loose puck at a point.
    void loose_puck(V p) {
        plant_word(sim::puck + 4, 0);
        put(sim::puck_position, p);
    }
    // The same word serves two purposes in these tests: the tracking flag, 0 or 1, in the end,
    // fixed and side views, and the chosen side, -1 or 1, in the puck view.
    void set_track(int32_t s) { plant_word(0x800A3A04, static_cast<uint32_t>(s)); }
    int32_t track() const { return read_s32(rdram(), 0x800A3A04); }
};

TEST_F(CameraModesTest, StartsFillTheParameterBlocksByRinkAndView) {
    // View number and rink size go in; object selector, mode code and the nine block values come
    // out. The address is listed apart from the routine because the camera block stores the game
    // address, which the host pointer cannot give.
    struct Case {
        zirera_func_t* routine;
        uint32_t address;
        int16_t view, large;
        int32_t selector, code;
        uint32_t block;
        std::vector<float> values;
    };
    // For view 6 on the small rink the limits are -(60 - 22) = -38 and 60 - 35 = 25, and the end
    // is -60. For view 5 on the large one they are -27 and 20, with the end moved out to -70.
    const Case cases[] = {
        {func_80014B90, 0x80014B90, 6, 0, 2, 2, 0x800C7098, {80, 6, -(half - 22), half - 35, 10, 15, 7, 7, -half}},
        {func_80014B90, 0x80014B90, 5, 0, 2, 2, 0x800C7098, {80, 10, -(half - 26), half - 35, 10, 15, 7, 7, -half}},
        {func_80014B90, 0x80014B90, 5, 1, 2, 2, 0x800C7098, {96, 12, -(half - 33), half - 40, 12, 16, 9, 9, -(half + 10)}},
        {func_800151B8, 0x800151B8, 3, 0, 3, 3, 0x800C7074, {80, 10, -(half - 35), half - 26, 10, 15, 7, 7, half}},
        {func_800151B8, 0x800151B8, 4, 1, 3, 3, 0x800C7074, {96, 8, -(half - 40), half - 25, 12, 17, 9, 9, half + 10}},
        {func_800157BC, 0x800157BC, 0, 1, 8, 1, 0x800C7050, {96, -12, 17, -66, 66, 10, 10, 7, 7}},
        {func_80015C6C, 0x80015C6C, 0, 0, 1, 1, 0x800C702C, {-30, 30, -39, 39, 8, 5, 7, 76, 42}},
        {func_80016094, 0x80016094, 0, 1, 1, 1, 0x800C7008, {-70, 70, -77, 77, 10, 7, 15, 76, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        plant_halfword(0x800A39B8, static_cast<uint16_t>(c.view));
        plant_halfword(0x800EA04C, static_cast<uint16_t>(c.large));
        put(cam + 0x24, {1, 2, 3});
        run(c.routine, 1);
        EXPECT_EQ(floats(c.block, 9), c.values);
        EXPECT_EQ(read_u32(rdram(), cam + 0xA0), c.address);
        EXPECT_EQ(read_s32(rdram(), cam + 0x7C), c.selector);
        EXPECT_EQ(read_s32(rdram(), cam + 0x80), c.code);
        EXPECT_EQ(read_s16(rdram(), cam + 0x9C), 1);
        EXPECT_EQ(vec(cam + 0x24).y, 2.0f);  // a start does not move the camera
    }
}

// Starts the fixed view on the small rink, then centres the target and clears the tracking state.
// The start must come before any frame with argument 0, which works from the limits and bands in
// the block.
class FixedViewTest : public CameraModesTest {
protected:
    FixedViewTest() {
        plant_game_value(0x800AAC0C, 0.5f);   // pitch
        plant_game_value(0x800AAC10, 0.25f);  // yaw
        run(func_800157BC, 1);                // small rink: x -10..14, z -38..38, start 8, stop 5
        put(cam + 0x70, {0, 0, 0});
        set_track(0);
    }
};

TEST_F(FixedViewTest, TheBandsStartAndStopTracking) {
    struct Case {
        int32_t before;
        V focus;
        int32_t after;
        bool moved;
    };
    const Case cases[] = {
        {0, {8, 0, 8}, 0, false},    // exactly at the start bands: no start
        {0, {8.5f, 0, 0}, 1, true},  // beyond: tracks in the same frame
        {1, {5, 0, 5}, 1, true},     // exactly at the stop bands: keeps tracking
        {1, {4.5f, 0, 4}, 0, false}, // within: stops and does not move this frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus.x);
        set_track(c.before);
        // A tracking frame moves the target, so it goes back to 0 before each row; otherwise the
        // next distances would not match the bands.
        put(cam + 0x70, {0, 0, 0});
        loose_puck(c.focus);
        run(func_800157BC, 0);
        EXPECT_EQ(track(), c.after);
        EXPECT_EQ(vec(cam + 0x70).x != 0.0f, c.moved);
    }
}

// The step on each axis is time times offset times the full distance, divided by 5. With offsets
// 10 and 12 the distance is about 15.62, so x moves about 0.52 and z about 0.62. Regrouping the
// products could change the last bit and fail the exact comparison.
TEST_F(FixedViewTest, TrackingStepsBothAxesByTheZStopBandAndPlacesTheEye) {
    loose_puck({10, 0, 12});
    run(func_800157BC, 0);
    float dt = 1.0f / 60.0f, dx = 10, dz = 12, l = std::sqrt(dx * dx + dz * dz);
    V t = vec(cam + 0x70);
    EXPECT_EQ(t.x, 0.0f + ((dt * dx) * l) / 5.0f);
    EXPECT_EQ(t.z, 0.0f + ((dz * dt) * l) / 5.0f);
    V e = vec(cam + 0x24);
    EXPECT_EQ(e.x, t.x + 80.0f * (std::cos(0.5f) * std::sin(0.25f)));
    EXPECT_EQ(e.y, t.y - 80.0f * std::sin(0.5f));
    EXPECT_EQ(read_f32(rdram(), cam + 0x98), 0.5f);
    EXPECT_EQ(read_f32(rdram(), cam + 0x94), 0.25f);
    // A stopped clock moves nothing, but the state still switches.
    set(rdram(), kernel::frame_time, 0.0f);
    set_track(0);
    put(cam + 0x70, {0, 0, 0});
    run(func_800157BC, 0);
    EXPECT_EQ(track(), 1);
    EXPECT_EQ(vec(cam + 0x70).x, 0.0f);
}

// The lead is the size of the speed, capped at 10, along the heading: speed 4 puts the focus at
// 24, speed 25 at 30. A speed of -25 also gives 30, so the sign does not turn the lead round.
TEST_F(FixedViewTest, TheFocusLeadsAMovingCarrierByUpToTenUnits) {
    uint32_t p = players::player_at(0, 1);
    plant_word(sim::puck + 4, p);
    put(p + 0x118, {20, 0, 0});
    const float heading[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // third row: +x
    for (uint32_t k = 0; k < 9; ++k) plant_float(p + 0xF4 + 4 * k, heading[k]);
    // Tracking from a target at 0 moves it by ((dt dx) |dx|) / 5 towards the focus.
    struct Case {
        float speed, focus_x;
    };
    const float dt = 1.0f / 60.0f;
    for (const Case& c : {Case{0, 20}, Case{25, 30}, Case{-25, 30}, Case{4, 24}}) {
        SCOPED_TRACE(c.speed);
        plant_float(p + 0x90, c.speed);
        set_track(1);
        put(cam + 0x70, {0, 0, 0});
        run(func_800157BC, 0);
        EXPECT_EQ(vec(cam + 0x70).x, ((dt * c.focus_x) * std::sqrt(c.focus_x * c.focus_x)) / 5.0f);
    }
}

class EndViewTest : public CameraModesTest {
protected:
    EndViewTest() {
        plant_game_value(0x800AAC00, 0.0f);  // pitch
        plant_game_value(0x800AAC04, 0.0f);  // yaw
        plant_halfword(0x800A39B8, 6);
        run(func_80014B90, 1);               // small rink: D 80, X0 6, start 10/15, stop 7/7
        set_track(0);
    }
};

// The clamp on the target's x is read off directly: 40 comes back as 26. In the second part the
// time is 0, so tracking switches on without a step and only the limit of 16 acts: 15 stays, and
// -30 becomes -16.
TEST_F(EndViewTest, TheHalfWidthWidensByDistanceWhileRestingAndByTheFocusWhileTracking) {
    // Resting: half-width 6 + max(0, 80 - 2 x 30) = 26.
    put(cam + 0x24, {0, 30, 0});
    put(cam + 0x70, {40, 0, 0});
    loose_puck({40, 0, 0});
    run(func_80014B90, 0);
    EXPECT_EQ(vec(cam + 0x70).x, 26.0f);
    // Tracking with the focus 20 away: 6 + max(0, 20 - 2 x 5) = 16.
    put(cam + 0x24, {0, 5, 0});
    put(cam + 0x70, {15, 0, 0});
    loose_puck({35, 0, 0});
    set(rdram(), kernel::frame_time, 0.0f);
    run(func_80014B90, 0);
    EXPECT_EQ(track(), 1);
    EXPECT_EQ(vec(cam + 0x70).x, 15.0f);
    put(cam + 0x24, {0, 5, 0});  // the frame placed the eye at the target's height
    put(cam + 0x70, {-30, 0, 0});
    loose_puck({-50, 0, 0});
    run(func_80014B90, 0);
    EXPECT_EQ(vec(cam + 0x70).x, -16.0f);
}

// The target's z is -38 and the yaw of pi puts the eye at about -118, which is 58 beyond the end
// at -60. The eye is set on the end and those 58 units become height.
TEST_F(EndViewTest, ViewSixPullsAnEyeBeyondTheEndInAndRaisesIt) {
    put(cam + 0x24, {0, 40, 0});
    put(cam + 0x70, {0, 0, -(half - 22)});
    loose_puck({0, 0, -(half - 22)});
    plant_game_value(0x800AAC04, 3.14159274f);  // looking from the -z end: the eye lies at target z - 80
    run(func_80014B90, 0);
    V e = vec(cam + 0x24);
    float unlimited = -(half - 22) + 80.0f * std::cos(3.14159274f);
    EXPECT_EQ(e.z, -half);
    EXPECT_EQ(e.y, 0.0f - (unlimited - -half));
}

// At rest the view places its eye but leaves the target as found: 6 is below the start band of 8.
// Once the puck is 60 away the target takes its fixed x and a height of 0, and z moves by 60 x 1 /
// 5 = 12.
TEST_F(CameraModesTest, ASideViewStartedAtRestKeepsTheTargetUntilItTracks) {
    run(func_80016094, 1);  // small: target z -45..45, start 8, stop 5, target x 11, eye 66, 23
    set_track(0);
    put(cam + 0x70, {3, 4, 0});
    loose_puck({0, 0, 6});
    run(func_80016094, 0);
    EXPECT_EQ(vec(cam + 0x70).x, 3.0f);
    EXPECT_EQ(vec(cam + 0x70).y, 4.0f);
    EXPECT_EQ(vec(cam + 0x24).x, 66.0f);
    EXPECT_EQ(vec(cam + 0x24).y, 23.0f);
    loose_puck({0, 0, 60});
    run(func_80016094, 0);
    V t = vec(cam + 0x70);
    EXPECT_EQ(t.x, 11.0f);
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(t.z, static_cast<float>(60.0 * static_cast<double>((1.0f / 60.0f) * 60.0f) / 5.0 + 0.0));
    EXPECT_EQ(vec(cam + 0x24).z, t.z > 38.0f ? 38.0f : t.z);
}

// The side changes only when the puck is more than 10 units from the centre, so the eye does not
// jump while the puck moves about the middle. The eye stands 15 units back from the puck, against
// the side: at z 10 with side -1 it is 10 + 15 = 25, at 10.5 with side 1 it is -4.5.
TEST_F(CameraModesTest, ThePuckViewKeepsItsSideNearCentreIce) {
    plant_word(sim::match_flow::match_state + 0x18, 0);
    run(func_80016694, 1);
    EXPECT_EQ(read_s16(rdram(), cam + 0x9C), 0);
    struct Case {
        float z;
        int32_t before, after;
        float eye_z;
    };
    const Case cases[] = {{10.0f, -1, -1, 25.0f}, {10.0f, 1, 1, -5.0f}, {10.5f, -1, 1, -4.5f}, {-10.5f, 1, -1, 4.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        set_track(c.before);
        loose_puck({3, 0.5f, c.z});
        run(func_80016694, 0);
        EXPECT_EQ(track(), c.after);
        EXPECT_EQ(vec(cam + 0x24).z, c.eye_z);
        EXPECT_EQ(vec(cam + 0x24).y, 2.0f);
        EXPECT_EQ(vec(cam + 0x70).y, 0.5f);
    }
}

TEST_F(CameraModesTest, ThePuckViewRidesBehindThePuckAndKeepsItsEyeNearAnActiveGoal) {
    plant_word(sim::match_flow::match_state + 0x18, 1);
    loose_puck({0, 1, 0});
    put(sim::puck_velocity, {0, 5, 0});  // straight up
    run(func_80016694, 0);
    EXPECT_EQ(vec(cam + 0x24).y, 1.0f + 4.0f);
    put(sim::puck_velocity, {0, 0, 2});
    // Distinct values for the previous eye show whether the frame kept it. With the goal 10 units
    // from the puck it does, with the goal 60 away it does not; the exact distance between is left
    // open.
    put(cam + 0xC0, {7, 7, 7});
    plant_word(0x800C9C40 + 176 + 0x10, 1);   // goal area 1 active
    put(0x800C9C40 + 176 + 0x30, {0, 0, -10});
    run(func_80016694, 0);
    EXPECT_EQ(vec(cam + 0x24).x, 7.0f);
    put(0x800C9C40 + 176 + 0x30, {0, 0, -60});
    run(func_80016694, 0);
    EXPECT_NE(vec(cam + 0x24).x, 7.0f);
}

class FollowedPlayerTest : public CameraModesTest {
protected:
    static constexpr uint32_t net = 0x80280000;
    // Both teams share one net at z -50 with an identity orientation, so distances in front of it
    // and aside can be read off z and x. The nine floats of the rotation end right where the
    // position begins: 0x30 + 36 = 0x54.
    FollowedPlayerTest() {
        plant_game_value(0x800A3A64, 0.0f);
        plant_game_value(0x800A3A68, 4.0f);
        plant_game_value(0x800A3A6C, -10.0f);
        for (uint32_t a : {0x800AAC58u, 0x800AAC60u, 0x800AAC68u, 0x800AAC70u}) plant_game_value(a, 0.5);
        for (uint32_t k = 0; k < 9; ++k) plant_float(net + 0x30 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        put(net + 0x54, {0, 0, -50});
        for (uint32_t t = 0; t < 2; ++t) plant_word(players::team_table.at(t) + 0x3438, net);
        fakes_.fake(sim::players::predict_position, [this](uint8_t* r, zirera_context* c) {
            write_f32(r, arg_u32(c, 2), predicted_.x);
            write_f32(r, arg_u32(c, 2) + 4, predicted_.y);
            write_f32(r, arg_u32(c, 2) + 8, predicted_.z);
        });
        fakes_.fake_returning(0x800623F0, 0);
    }
    V predicted_{0, 0, 0};
};

// Argument 2 makes the shooter view choose whom to follow. The shooter is kept only if designated,
// in front of the net, not too far aside and with no goal marker up; each of the other rows breaks
// one of these and gives the goalie. The last part repeats the position 20 aside with the goalie
// out of play.
TEST_F(FollowedPlayerTest, TheShooterViewChoosesTheShooterOrTheGoalie) {
    uint32_t goalie0 = 0x800E61F4;
    uint32_t shooter = players::player_at(1, 2);
    plant_byte(shooter + 0x2A8, 0);
    plant_byte(goalie0 + 0x2B4, 3);
    struct Case {
        uint32_t designated;
        V position;
        uint32_t marker;
        uint32_t followed;
    };
    const Case cases[] = {
        {0, {0, 0, 0}, 0, goalie0},
        {shooter, {5, 0, -40}, 0, shooter},     // 10 in front of the net, 5 aside
        {shooter, {5, 0, -40}, 1, goalie0},     // a goal marker is up
        {shooter, {20, 0, -40}, 0, goalie0},    // too far aside
        {shooter, {0, 0, -50}, 0, goalie0},     // on the line itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.x);
        plant_word(sim::puck + 8, c.designated);
        put(shooter + 0x118, c.position);
        plant_word(sim::puck + 0x14C, c.marker);
        run(func_80017B54, 2);
        EXPECT_EQ(read_u32(rdram(), cam + 0xD0), c.followed);
    }
    // A goalie out of play leaves the shooter followed.
    plant_byte(goalie0 + 0x2B4, 0);
    plant_word(sim::puck + 8, shooter);
    put(shooter + 0x118, {20, 0, -40});
    run(func_80017B54, 2);
    EXPECT_EQ(read_u32(rdram(), cam + 0xD0), shooter);
}

// The shift goes against the sign of the player's x: at 2 the eye belongs at -4 and the target at
// -1, at -2 the mirror image. Both start at those places, so the easing factor cannot affect the
// result.
TEST_F(FollowedPlayerTest, TheShooterViewShiftsSidewaysExceptOnTheMiddleLine) {
    uint32_t p = players::player_at(0, 1);
    plant_word(cam + 0xD0, p);
    put(cam + 0x70, {0, 3, 0});
    put(cam + 0x24, {0, 4, -10});
    struct Case {
        float x, eye_shift, target_shift;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{2, -6, -3}, Case{-2, 6, 3}}) {
        SCOPED_TRACE(c.x);
        put(cam + 0x70, {c.x + c.target_shift, 3, 0});
        put(cam + 0x24, {c.x + c.eye_shift, 4, -10});
        predicted_ = {c.x, 0, 0};
        run(func_80017B54, 0);
        // Eye and target were already where they go: easing leaves them there.
        EXPECT_EQ(vec(cam + 0x24).x, c.x + c.eye_shift);
        EXPECT_EQ(vec(cam + 0x70).x, c.x + c.target_shift);
    }
}

// The lookup runs from team to user to player: team 0 has no user (-1), team 1 names user 2, and
// that user controls player 3. Easing then covers half the way: x goes from 0 towards 8 and
// reaches 4, the eye's height from 4 towards 9 and reaches 6.5.
TEST_F(FollowedPlayerTest, ThePlayerViewFollowsTheUsersPlayerAndEasesHalfWay) {
    plant_byte(players::team_table.at(0) + 0x3457, static_cast<uint8_t>(-1));
    plant_byte(players::team_table.at(1) + 0x3457, 2);
    plant_byte(sim::user_table.at(2) + 1, 3);
    run(func_800176D0, 1);
    uint32_t p = players::player_at(1, 3);
    EXPECT_EQ(read_u32(rdram(), cam + 0xD0), p);
    plant_byte(p + 0x2B4, 1);
    plant_byte(p + 0x2A8, 0);
    put(cam + 0x70, {0, 5, 0});
    put(cam + 0x24, {0, 4, -10});
    predicted_ = {8, 0, 0};
    fakes_.fake_returning(0x800623F0, 1);  // beyond the boards: raised by 5
    run(func_800176D0, 0);
    EXPECT_FLOAT_EQ(vec(cam + 0x70).x, 4.0f);
    EXPECT_FLOAT_EQ(vec(cam + 0x24).x, 4.0f);
    EXPECT_FLOAT_EQ(vec(cam + 0x24).y, 4.0f + 2.5f);
    EXPECT_EQ(fakes_.calls_to(sim::players::predict_position)[0].a0, p + 0x74);
}

TEST_F(CameraModesTest, AStoppedClockHoldsTheGlidingEyes) {
    set(rdram(), kernel::frame_time, 0.0f);
    for (uint32_t a : {0x800AAC18u, 0x800AAC78u, 0x800AAC88u}) plant_game_value(a, 0.01);
    for (uint32_t a : {0x800AAC20u, 0x800AAC80u, 0x800AAC90u}) plant_game_value(a, 30.0);
    plant_game_value(0x800AABC0, 50.0f);
    put(0x800C9840, {50, 0, 0});
    put(0x800C9808, {50, 0, 0});
    plant_word(0x800C9804, 0x80280000);
    plant_byte(0x800CA398, 1);
    plant_float(0x800C7004, 0.0f);
    for (zirera_func_t* f : {func_800164DC, func_80018150, func_8001849C}) {
        put(cam + 0x24, {1, 2, 3});
        run(f, 0);
        EXPECT_EQ(vec(cam + 0x24).x, 1.0f);
    }
}

// The start stores the clock, 20, and the glide needs more than one second: 21.0 still holds the
// eye at x 10, 21.5 moves it. Each offset's x is its index, so a final x near 0 shows that view 9
// fell back to entry 0, and the 99 would betray a read past the seven entries.
TEST_F(CameraModesTest, TheFaceOffViewWaitsASecondThenGlidesWithinTheOffsetTable) {
    plant_game_value(0x800AAC88, 0.01);
    plant_game_value(0x800AAC90, 1000.0);
    constexpr uint32_t offsets = 0x80280000;
    for (uint32_t v = 0; v < 7; ++v) put(offsets + 12 * v, {static_cast<float>(v), 0, 0});
    put(offsets + 12 * 7, {99, 99, 99});  // what lies past the table
    plant_word(0x800C9804, offsets);
    put(0x800C9808, {0, 0, 0});
    run(func_8001849C, 1);
    EXPECT_EQ(read_f32(rdram(), cam + 0xCC), 20.0f);
    put(cam + 0x24, {10, 0, 0});
    set(rdram(), match_flow::game_clock, 21.0f);
    run(func_8001849C, 0);
    EXPECT_EQ(vec(cam + 0x24).x, 10.0f);
    plant_halfword(0x800A39B8, 9);  // out of range: the first offset
    set(rdram(), match_flow::game_clock, 21.5f);
    plant_float(cam + 0x90, 0.25f);
    run(func_8001849C, 0);
    EXPECT_NEAR(vec(cam + 0x24).x, 0.0f, 1e-4f);
    EXPECT_EQ(read_s32(rdram(), 0x800C9800), 1);
}

} // namespace
} // namespace brelk::test::camera_modes_test
