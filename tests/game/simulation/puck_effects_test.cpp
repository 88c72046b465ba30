// The puck's effects: display position, ice marker, colour timer, indicator, the trail over a
// run of frames, the trail's quads and the highlight.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "front_end/services.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// These are the routines under test, called directly through the register context: func_8005B930
// runs a whole effects frame, func_8005B274 turns the trail points into quads, and func_8005B158
// places or hides the highlight.
zirera_func_t func_8005B158, func_8005B274, func_8005B930;
}

namespace brelk::test::puck_effects_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// The records stand 0x1000 apart in scratch memory so that writes to one cannot reach the next;
// the constructor points the game's own pointers at them.
constexpr uint32_t indicator = SimulationTest::scratch + 0x1000;
constexpr uint32_t marker = SimulationTest::scratch + 0x2000;
constexpr uint32_t highlight = SimulationTest::scratch + 0x3000;
constexpr uint32_t colour_pair = SimulationTest::scratch + 0x4000;
// The test's fast speed equals the planted threshold exactly, so the fast cases also fix the
// comparison as inclusive: 20.0 counts as fast, while 19.5 does not.
constexpr float trail_speed = 20.0f;

class EffectsTest : public SimulationTest {
protected:
    EffectsTest() {
        fake_matrix_maths();
        fakes_.fake(kernel::show_display_object);
        fakes_.fake(kernel::hide_display_object);
        fakes_.fake(kernel::place_display_object);
        fakes_.fake(scale_for_camera);
        fakes_.fake(step_puck_colour);
        // With the quad builder faked, effects() stops at the point list and the call count; the
        // quads get their own fixture below.
        fakes_.fake(build_trail_quads);
        plant_puck_model();
        set(rdram(), puck_indicator, indicator);
        set(rdram(), puck_ice_marker, marker);
        set(rdram(), puck_highlight, highlight);
        set(rdram(), indicator, simulation::graphics::object_instance::display, int16_t{0x41});
        set(rdram(), highlight, simulation::graphics::object_instance::display, int16_t{0x42});
        set(rdram(), marker, simulation::graphics::object_instance::display, int16_t{0x44});
        set(rdram(), indicator_colour_slot, colour_pair);
        set(rdram(), puck_colour_time, 1.0e9f);
        // The trail threshold is planted as a double, although the puck's speed is a single, so
        // the width given here has to stay as it is.
        plant_game_value(0x800B4DD0, static_cast<double>(trail_speed));
        plant_game_value(0x800B4DC0, 0.5);
        plant_game_value(0x800B4DC8, 0.05);
        // The low half of these words tells which one was read: 0xAAAA0002 comes from entry 2, and
        // the indicator test then finds 0x0002 in the colour pair.
        for (uint32_t n = 0; n < 4; ++n) plant_game_value(0x800A6604 + 4 * n, 0xAAAA0000u + n);
        // The low halves of this word and the next repeat the end of their own address, so an
        // expected colour of 0x0600 or 0x061C shows where it was fetched.
        plant_game_value(0x800A6600, 0xBBBB0600u);
        plant_game_value(0x800A661C, 0xBBBB061Cu);
        // One halfword for each of four users, picked by the user number: user 2 gives 0xC002.
        for (uint32_t u = 0; u < 4; ++u) plant_game_value(0x800A5810 + 2 * u, static_cast<uint16_t>(0xC000 + u));
        plant_game_data(0x800A7B60, {0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0});  // (0, 1, 0)
        set_game_state(5);
    }
    // Runs one frame. Nothing is reset between calls, so trail, timer and counters carry over,
    // which the multi-frame tests depend on.
    void effects() { func_8005B930(rdram(), ctx()); }
    // Reads the x of the trail points from oldest to newest. trail_last is the index of the newest
    // point and not a count, hence the inclusive bound: a value of 0 still means one point.
    std::vector<float> trail_xs() const {
        std::vector<float> xs;
        for (int32_t i = 0; i <= get(rdram(), trail_last); ++i) xs.push_back(f32(trail_points.at(static_cast<uint32_t>(i))));
        return xs;
    }
    // Returns the handles passed to the show call, in call order, since the last clear_calls(); a
    // test that loops over cases must clear first or it sees earlier cases too.
    std::vector<uint32_t> shown() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(kernel::show_display_object)) out.push_back(c.a0);
        return out;
    }
    // The counterpart of shown() for hide calls, also in call order, so a test can check which
    // object was hidden first.
    std::vector<uint32_t> hidden() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(kernel::hide_display_object)) out.push_back(c.a0);
        return out;
    }
};

// Follows one trail through its life. The puck's x is the frame number, so the list reads as the
// frames it remembers. A fast frame appends a point until there are six; after that the oldest
// drops out. A slow frame drops two and appends one, so {2,...,7} becomes {4,...,8}.
TEST_F(EffectsTest, TheTrailGrowsScrollsShrinksAndResetsOverFrames) {
    struct Frame {
        bool fast;
        int32_t shift, state;
        // The x values expected after the frame, oldest first. The leading 0 in the early rows is
        // the point already in slot 0 before the first frame.
        std::vector<float> xs;
        int32_t highlight;
    };
    // The rows depend on their order, since each starts from the trail left by the one before.
    // Removing or moving a row changes the expected points of those after it.
    const Frame frames[] = {
        {true, 0, 1, {0, 1}, 1},
        {true, 0, 1, {0, 1, 2}, 1},
        {true, 0, 1, {0, 1, 2, 3}, 1},
        {true, 0, 1, {0, 1, 2, 3, 4}, 1},
        {true, 0, 1, {0, 1, 2, 3, 4, 5}, 1},
        {true, 1, 2, {1, 2, 3, 4, 5, 6}, 1},
        {true, 1, 2, {2, 3, 4, 5, 6, 7}, 1},
        {false, 2, 2, {4, 5, 6, 7, 8}, 1},
        {false, 2, 2, {6, 7, 8, 9}, 1},
        {false, 2, 2, {8, 9, 10}, 1},
        {false, 2, 2, {10, 11}, 1},
        {false, 0, 0, {12}, 0},  // fewer than two points: reset, and no highlight
        {true, 0, 1, {12, 13}, 1},
    };
    set(rdram(), puck, puck_record::flags, puck_scoring_shot);
    // Counts from 1 so that the first new point differs from the 0 already in the list.
    int f = 1;
    for (const Frame& frame : frames) {
        // The position must be planted before effects(), which takes it as the frame's newest
        // point.
        plant_vec3(puck_position, {static_cast<float>(f), 0, 0});
        set(rdram(), puck, puck_record::speed, frame.fast ? trail_speed : trail_speed - 0.5f);
        effects();
        EXPECT_EQ(trail_xs(), frame.xs) << "frame " << f;
        EXPECT_EQ(get(rdram(), trail_shift), frame.shift) << "frame " << f;
        EXPECT_EQ(get(rdram(), trail_state), frame.state) << "frame " << f;
        EXPECT_EQ(get(rdram(), highlight_on), frame.highlight) << "frame " << f;
        ++f;
    }
    // The quads are requested once in every frame, the resetting one included.
    EXPECT_EQ(fakes_.calls_to(build_trail_quads).size(), std::size(frames));
    // The highlight's frame counter also advances in the frame that turns the highlight off, so 13
    // frames leave it at 13.
    EXPECT_EQ(get(rdram(), highlight_frame), static_cast<int32_t>(std::size(frames)));
}

// Separates the conditions for a growing trail. Speed counts for a loose puck and the one-timer
// for a held one, and the option overrides both.
TEST_F(EffectsTest, TheTrailIsActiveForAFastLoosePuckOrAHeldOneTimerUnlessSwitchedOff) {
    struct Case {
        const char* name;
        bool held;
        uint32_t one_timer;
        float speed;
        int16_t no_trail;
        int32_t state_before;
        // Starting from index 2, growth appends one point and gives 3, while shrinking drops two
        // and appends one, giving 1.
        int32_t expected_last;  // from three points
    };
    // The last row has the same fast loose puck as the first and differs in state 0 alone: a trail
    // still holding several points in that state shrinks, whatever the speed.
    const Case cases[] = {
        {"a fast loose puck grows it", false, 0, trail_speed, 0, 1, 3},
        {"a slow loose puck shrinks it", false, 0, 1.0f, 0, 1, 1},
        {"a held one-timer grows it", true, 1, 0.0f, 0, 1, 3},
        {"a held puck without one shrinks it, however fast", true, 0, 99.0f, 0, 1, 1},
        {"the option switches it off", false, 0, trail_speed, 1, 1, 1},
        {"an idle trail with points shrinks without a test", false, 0, trail_speed, 0, 0, 1},
    };
    const uint32_t h = plant_player(0, 4, control_human);
    // Every input is written again for each case, because effects() changes the trail index and
    // state that the next case starts from.
    for (const Case& c : cases) {
        set(rdram(), puck, puck_record::holder, c.held ? h : 0);
        set(rdram(), h, player::one_timer, c.one_timer);
        set(rdram(), puck, puck_record::speed, c.speed);
        set(rdram(), front_end::game_options, front_end::game_option::option_row10, c.no_trail);
        set(rdram(), trail_last, 2);
        set(rdram(), trail_state, c.state_before);
        effects();
        EXPECT_EQ(get(rdram(), trail_last), c.expected_last) << c.name;
    }
}

// Placing and showing the marker are separate decisions: states 1, 7 and 11 place it, match mode 4
// still places it but leaves it unshown, and states 6 and 10 hide it without moving it.
TEST_F(EffectsTest, TheIceMarkerFollowsThePuckInPlayGoalAndAfterAFight) {
    struct Case {
        int32_t state;
        int16_t mode;
        bool placed, shown;
    };
    const Case cases[] = {{1, 0, true, true}, {7, 0, true, true}, {11, 0, true, true},
                          {1, 4, true, false}, {6, 0, false, false}, {10, 0, false, false}};
    // The height of 2 is there to be discarded: the marker takes x and z from the puck's node but
    // lies at y = 0.
    plant_vec3(puck_node + simulation::graphics::model_node::position, {3, 2, 1});
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set_game_state(c.state);
        set_match_mode(c.mode);
        // A position the puck never has, so a marker left alone is told apart from one that was
        // placed.
        plant_vec3(marker + simulation::graphics::object_instance::position, {9, 9, 9});
        set(rdram(), simulation::graphics::main_camera, simulation::graphics::camera::mode, 2);
        // Camera mode 2 keeps the indicator out of the list of shown objects, which lets the check
        // below compare against the marker's handle alone.
        effects();
        const Vec3 at = vec3(marker + simulation::graphics::object_instance::position);
        if (c.placed) {
            EXPECT_EQ(at.x, 3.0f) << c.state;
            EXPECT_EQ(at.y, 0.0f) << c.state;
            EXPECT_EQ(at.z, 1.0f) << c.state;
            const auto scales = fakes_.calls_to(scale_for_camera);
            ASSERT_EQ(scales.size(), 1u);
            // The marker's scaling starts from the identity matrix and writes straight into its
            // orientation, so its size does not build up from frame to frame.
            EXPECT_EQ(scales[0].a0, marker + simulation::graphics::object_instance::position);
            EXPECT_EQ(scales[0].a1, simulation::graphics::identity_matrix3);
            EXPECT_EQ(scales[0].a2, marker + simulation::graphics::object_instance::orientation);
            EXPECT_EQ(fakes_.calls_to(kernel::place_display_object).at(0).a0, 0x44u);
            EXPECT_EQ(shown() == std::vector<uint32_t>{0x44}, c.shown) << c.state << " mode " << c.mode;
        } else {
            EXPECT_EQ(at.x, 9.0f) << c.state;
            // The marker is the first object hidden in the frame; other hides may follow it.
            EXPECT_EQ(hidden().at(0), 0x44u) << c.state;
        }
    }
}

// A held puck's node position is local to the holder, so it has to go through the holder's model
// before it can be displayed.
TEST_F(EffectsTest, TheDisplayPositionOfAHeldPuckFollowsTheHoldersModel) {
    const uint32_t h = plant_player(1, 1, control_computer);
    plant_holder(h);
    const uint32_t m = model_node_of(1, 1);
    // The third row is (1, 0, 0), so the puck's local z of 2 becomes 2 along world x: (0, 0.5, 2)
    // turns into (2, 0.5, 0), and adding (10, 0, 20) gives (12, 0.5, 20).
    plant_matrix(m + simulation::graphics::model_node::orientation, {0, 0, -1, 0, 1, 0, 1, 0, 0});
    plant_vec3(m + simulation::graphics::model_node::position, {10, 0, 20});
    plant_vec3(puck_node + simulation::graphics::model_node::position, {0, 0.5f, 2});
    effects();
    const Vec3 at = vec3(puck_display_pos);
    EXPECT_EQ(at.x, 12.0f);
    EXPECT_EQ(at.y, 0.5f);
    EXPECT_EQ(at.z, 20.0f);
}

// Checks both sides of the due time, and that the next one is counted from the present clock.
TEST_F(EffectsTest, TheColourTimerStepsOnceItIsDueAndReArmsFromTheClock) {
    set(rdram(), puck_colour_time, 100.25f);
    effects();
    EXPECT_TRUE(fakes_.calls_to(step_puck_colour).empty());
    // The clock is moved half a second past the due time so that the two ways of re-arming differ:
    // from the clock the result is 101.25, from the old due time it would be 100.75.
    set_clock(100.75f);
    effects();
    EXPECT_EQ(fakes_.calls_to(step_puck_colour).size(), 1u);
    EXPECT_EQ(get(rdram(), puck_colour_time), 101.25f);
}

// Covers position, size and colour of the indicator together. It is shown with the game in play
// and camera mode 1; the end of the test breaks one of these conditions at a time.
TEST_F(EffectsTest, TheIndicatorFacesTheCameraScaledByDistanceInItsColours) {
    set_game_state(simulation::match_flow::state_play);
    set(rdram(), simulation::graphics::main_camera, simulation::graphics::camera::mode, 1);
    set(rdram(), puck_colour_index, 2);
    const uint32_t h = plant_player(0, 1, control_human);
    plant_vec3(model_node_of(0, 1) + simulation::graphics::model_node::position, {5, 0, 0});
    struct Case {
        const char* name;
        bool held;
        int8_t user;
        float speed;
        float distance;  // from the eye
        float scale;
        // The expected first halfword of the colour pair. The second stays at the cycle colour,
        // 0x0002 for index 2, in all the cases.
        uint16_t colour;
    };
    // The colour rows run from loose to held: a slow loose puck uses the cycle colour and a fast
    // one its own, while a held puck goes by its holder's user, with -1 for none. The last two
    // rows reach the scale limits of 1.5 and 4.
    const Case cases[] = {
        {"a slow loose puck in the cycle colour", false, -1, 5.0f, 40, 2.5f, 0x0002},
        {"a fast loose puck in its own colour", false, -1, 10.0f, 40, 2.5f, 0x061C},
        {"held by a user in the user's colour", true, 2, 0.0f, 40, 2.5f, 0xC002},
        {"held without a user", true, -1, 0.0f, 40, 2.5f, 0x0600},
        {"close up the scale floor", false, -1, 0.0f, 10, 1.5f, 0x0002},
        {"far away the scale cap", false, -1, 0.0f, 100, 4.0f, 0x0002},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        if (c.held) {
            plant_holder(h);
        } else {
            set(rdram(), puck, puck_record::holder, 0);
        }
        set(rdram(), h, player::user, c.user);
        set(rdram(), puck, puck_record::speed, c.speed);
        // The held puck sits at the holder's model, x = 5, because its local position is zero; the
        // loose one stays at the origin.
        const float x = c.held ? 5.0f : 0.0f;
        plant_vec3(puck_node + simulation::graphics::model_node::position, {0, 0, 0});
        // The eye shares the indicator's x and its height of 11, so the distance is the z value
        // alone and facing the camera needs no rotation.
        plant_vec3(simulation::graphics::main_camera + simulation::graphics::camera::eye, {x, 11, c.distance});
        effects();
        const Vec3 at = vec3(indicator + simulation::graphics::object_instance::position);
        EXPECT_EQ(at.x, x) << c.name;
        EXPECT_EQ(at.y, 11.0f) << c.name;
        EXPECT_EQ(at.z, 0.0f) << c.name;
        const float s = c.scale;
        // With no rotation to mix in, the scale stands alone on the diagonal.
        EXPECT_EQ(matrix(indicator + simulation::graphics::object_instance::orientation),
                  (std::array<float, 9>{s, 0, 0, 0, s, 0, 0, 0, s}))
            << c.name;
        // The scale travels in an integer register as raw float bits, so it is converted back
        // before comparing.
        EXPECT_EQ(bits_to_float(fakes_.calls_to(simulation::graphics::scale_matrix).at(0).a2), s) << c.name;
        EXPECT_EQ(read_u16(rdram(), colour_pair + 2), 0x0002u) << c.name;
        EXPECT_EQ(read_u16(rdram(), colour_pair), c.colour) << c.name;
        // The marker may be shown in the same frame, so the indicator is looked for as the last
        // call.
        EXPECT_EQ(shown().back(), 0x41u) << c.name;
        EXPECT_EQ(fakes_.calls_to(kernel::place_display_object).back().a1,
                  indicator + simulation::graphics::object_instance::orientation);
    }
    // Outside play, or with another camera, it is hidden.
    for (auto [state, mode] : {std::pair{1, 2}, std::pair{7, 1}}) {
        fakes_.clear_calls();
        set_game_state(state);
        set(rdram(), simulation::graphics::main_camera, simulation::graphics::camera::mode, mode);
        effects();
        const auto hides = hidden();
        // Searches the whole list because other objects may be hidden in the same frame.
        EXPECT_NE(std::find(hides.begin(), hides.end(), 0x41u), hides.end()) << state << " " << mode;
    }
}

// Calls the quad builder itself on planted points, with the billboard routines and the highlight's
// placement faked. It keeps the scene of EffectsTest.
class TrailQuadsTest : public EffectsTest {
protected:
    TrailQuadsTest() {
        fakes_.fake(simulation::graphics::hide_billboard);
        fakes_.fake(simulation::graphics::show_billboard);
        fakes_.fake(place_highlight);
        // The corners are copied during the call because each quad is built in the same trail_quad
        // buffer; read afterwards, it would hold the last quad alone. A corner is three floats,
        // hence the step of 12 bytes.
        fakes_.fake(simulation::graphics::build_billboard, [this](uint8_t* r, zirera_context*) {
            std::array<Vec3, 4> q{};
            for (uint32_t i = 0; i < 4; ++i) q[i] = read_vec3(r, trail_quad + 12 * i);
            quads_.push_back(q);
        });
        // Six points bound at most five quads. The half-widths rise by 0.5 from 0 at the oldest
        // point, so an expected corner shows which point's width was used.
        for (uint32_t i = 0; i < 6; ++i) {
            write_u32(rdram(), trail_billboards.at(i), 0x80270000 + 0x48 * i);
            write_f32(rdram(), trail_widths.at(i), 0.5f * static_cast<float>(i));
        }
        set(rdram(), trail_newest_image, int16_t{0x1001});
        set(rdram(), trail_image, int16_t{0x1002});
        set(rdram(), trail_hot_image, int16_t{-3});
    }
    void quads() { func_8005B274(rdram(), ctx()); }
    // Turns the recorded billboard addresses back into trail indices, using the base and the 0x48
    // step planted in the constructor.
    std::vector<uint32_t> billboards_of(uint32_t routine) const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(routine)) out.push_back((c.a0 - 0x80270000) / 0x48);
        return out;
    }
    // One entry for each build call, in call order, so entry 0 is the newest quad. clear_calls()
    // does not empty it.
    std::vector<std::array<Vec3, 4>> quads_;
};

// An index of 0 means a single point, which has nothing to join to. The highlight is still placed,
// as the last call.
TEST_F(TrailQuadsTest, WithoutPointsAllFiveQuadsAreHidden) {
    set(rdram(), trail_last, 0);
    quads();
    EXPECT_EQ(billboards_of(simulation::graphics::hide_billboard), (std::vector<uint32_t>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(fakes_.calls_to(simulation::graphics::build_billboard).empty());
    EXPECT_EQ(fakes_.call_order().back(), place_highlight);
}

// Four points give three quads: the unused billboards 4 and 3 are hidden first, then 2, 1 and 0
// are built from the newest end.
TEST_F(TrailQuadsTest, QuadsJoinThePointsNewestFirstWidenedAcrossTheirDirection) {
    set(rdram(), trail_last, 3);
    for (uint32_t i = 0; i < 4; ++i) plant_vec3(trail_points.at(i), {10.0f * static_cast<float>(i), 1, 0});
    set(rdram(), simulation::graphics::main_camera, simulation::graphics::camera::mode, 2);
    quads();
    EXPECT_EQ(billboards_of(simulation::graphics::hide_billboard), (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(billboards_of(simulation::graphics::build_billboard), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(billboards_of(simulation::graphics::show_billboard), (std::vector<uint32_t>{2, 1, 0}));
    const auto builds = fakes_.calls_to(simulation::graphics::build_billboard);
    // The newest quad has an image of its own and the older ones share another.
    const uint32_t images[] = {0x1001, 0x1002, 0x1002};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(builds[k].a1, 4u);
        EXPECT_EQ(builds[k].a2, trail_quad);
        EXPECT_EQ(builds[k].a3, images[k]) << k;
        EXPECT_EQ(builds[k].arg(4), 0x800A6620u);
        EXPECT_EQ(builds[k].arg(5), 2u);
    }
    // Quad 2 joins points 2 and 3 (along x): widened in z by 1.5 x their half-widths 1.0 and 1.5.
    const auto& q = quads_[0];
    // The corners go round the quad: two at the newer point, from -z to +z, then two at the older
    // point, from +z back to -z. Swapping the last two would make the outline cross itself.
    EXPECT_EQ(q[0].x, 30.0f);
    EXPECT_EQ(q[0].z, -2.25f);
    EXPECT_EQ(q[1].z, 2.25f);
    EXPECT_EQ(q[2].x, 20.0f);
    EXPECT_EQ(q[2].z, 1.5f);
    EXPECT_EQ(q[3].z, -1.5f);
    EXPECT_EQ(q[3].y, 1.0f);
}

// In camera mode 1 the planted half-width of 0.5 is used as it is, without the factor of 1.5 seen
// in the test above. The highlight flag swaps both the image and the word passed as argument 4.
TEST_F(TrailQuadsTest, TheFollowCameraWidensAcrossTheViewAndTheHighlightTurnsTheTrailHot) {
    set(rdram(), trail_last, 1);
    plant_vec3(simulation::graphics::main_camera + simulation::graphics::camera::view_rotation + 24, {0, 0, 1});
    set(rdram(), simulation::graphics::main_camera, simulation::graphics::camera::mode, 1);
    struct Case {
        Vec3 p1;
        // An index into x, y, z. Both points are zero on their chosen axis, so the corners lie at
        // exactly -0.5 and +0.5.
        uint32_t axis;  // the axis widened by +-0.5 at p1
    };
    // Along x the quad widens in z, along z in y (the camera looks along z).
    for (const Case& c : {Case{{8, 0, 0}, 2}, Case{{0, 0, 8}, 1}}) {
        // The copied corners and the recorded calls are kept apart, so both are cleared before the
        // next direction.
        quads_.clear();
        fakes_.clear_calls();
        plant_vec3(trail_points.at(0), {0, 0, 0});
        plant_vec3(trail_points.at(1), c.p1);
        set(rdram(), highlight_on, 1);
        quads();
        ASSERT_EQ(quads_.size(), 1u);
        auto component = [](Vec3 v, uint32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); };
        EXPECT_EQ(component(quads_[0][0], c.axis), component(c.p1, c.axis) - 0.5f);
        EXPECT_EQ(component(quads_[0][1], c.axis), component(c.p1, c.axis) + 0.5f);
        const auto build = fakes_.calls_to(simulation::graphics::build_billboard).at(0);
        // The hot image number -3 is a signed halfword and arrives sign-extended to 32 bits.
        EXPECT_EQ(build.a3, 0xFFFFFFFDu);
        EXPECT_EQ(build.arg(4), 0x800A6624u);
    }
}

// Calls the highlight routine directly, first switched off, then on. When off, it hides the
// object.
TEST_F(EffectsTest, TheHighlightIsPlacedWithYawPitchAndFrameOrHidden) {
    fakes_.fake(simulation::graphics::rotate_about_x);
    fakes_.fake(simulation::graphics::rotate_about_y);
    fakes_.fake(simulation::graphics::replace_part_image);
    set(rdram(), highlight_on, 0);
    func_8005B158(rdram(), ctx());
    EXPECT_EQ(hidden(), (std::vector<uint32_t>{0x42}));

    fakes_.clear_calls();
    set(rdram(), highlight_on, 1);
    set(rdram(), highlight_frame, 6);
    set(rdram(), highlight, simulation::graphics::object_instance::resource, int16_t{0x77});
    // Four frame records, 0x20 bytes apart, with the image word at +0x18. Counter 6 wraps round
    // the four to record 2, hence the expected image 0x80290002.
    for (uint32_t k = 0; k < 4; ++k) {
        write_u32(rdram(), highlight_frames.at(k), scratch + 0x5000 + 0x20 * k);
        write_u32(rdram(), scratch + 0x5000 + 0x20 * k + 0x18, 0x80290000 + k);
    }
    set(rdram(), puck, puck_record::yaw, 0.25f);
    set(rdram(), puck, puck_record::pitch, -0.5f);
    plant_vec3(puck_display_pos, {1, 2, 3});
    func_8005B158(rdram(), ctx());
    // The order matters: the orientation is copied afresh before the turns, or yaw and pitch would
    // add to those of the last frame, and yaw comes before pitch. The image is replaced before the
    // object is shown.
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{simulation::graphics::copy_matrix, simulation::graphics::rotate_about_y,
                                                          simulation::graphics::rotate_about_x, simulation::graphics::replace_part_image,
                                                          kernel::show_display_object}));
    EXPECT_EQ(vec3(highlight + simulation::graphics::object_instance::position).z, 3.0f);
    const uint32_t rows = highlight + simulation::graphics::object_instance::orientation;
    // Being the first argument, the angle is passed in f12 under the MIPS calling convention, and
    // the matrix follows in a1. Both turns work in place on the same rows.
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::rotate_about_y)[0].f12.fl, 0.25f);
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::rotate_about_y)[0].a1, rows);
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::rotate_about_x)[0].f12.fl, -0.5f);
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::rotate_about_x)[0].a1, rows);
    const auto image = fakes_.calls_to(simulation::graphics::replace_part_image)[0];
    EXPECT_EQ(image.a0, 0x77u);
    EXPECT_EQ(image.a1, 0x80290002u);
    // An OR of zero proves in one check that all three arguments are zero.
    EXPECT_EQ(image.a2 | image.a3 | image.arg(4), 0u);
    EXPECT_EQ(shown(), (std::vector<uint32_t>{0x42}));
}

} // namespace
} // namespace brelk::test::puck_effects_test
