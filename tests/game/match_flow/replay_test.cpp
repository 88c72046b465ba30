// The action replay on the fixture: the ring's bounds and the cursor's steps at both ends, the
// quantisation of positions, angles and animation values, a synthetic match scene recorded and
// posed back, scene objects that are missing, and the viewer's start and leave.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// As the tests use them: func_80060B2C empties the ring, func_8005FB8C records one frame,
// func_8005E9D0 poses the frame whose address is in a0, func_8005F874 and func_80060ADC step the
// cursor forward and back and return 0 when refused, func_8005FA9C starts the viewer and
// func_8005F8C4 leaves it.
zirera_func_t func_8005FB8C, func_8005E9D0, func_8005F874, func_80060ADC, func_80060B2C, func_8005FA9C, func_8005F8C4;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace sound = brelk::game::audio;
namespace node = brelk::game::simulation::graphics::model_node;
namespace instance = brelk::game::graphics::object_instance;
namespace display = brelk::game::graphics::display_object;
// The recording format, as the frame layout gives it: what these tests read of a frame is pinned
// here, not taken from the product's own layout.
namespace frame_at {
// Byte offsets within one frame. The twelve skater entries of 22 bytes take 264 bytes from 0x00C,
// so they end exactly at 0x114, where the referee's entry begins.
constexpr uint32_t camera_target = 0x000, skaters = 0x00C, referee = 0x114, net_angles_0 = 0x136,
                   goal_marker_style = 0x14F, net_block_frame = 0x150, net_frame_shown_0 = 0x152, blink = 0x154,
                   spinner_angle = 0x156;
} // namespace frame_at
namespace actor_at {
// Offsets within one actor entry: the marker is a signed byte, the angles are 16-bit values and
// the clips are single bytes.
constexpr uint32_t size = 22, marker = 2, angles = 4, clips = 16;
} // namespace actor_at

// Slot 0 and slot 149 of the ring. They lie 0xEB24 = 60196 bytes apart, which is 149 frames of 404
// bytes.
constexpr uint32_t base = 0x800D2378, last_slot = 0x800E0E9C;
// Scratch regions for the planted scene. Skater models lie 0x100 apart from nodes and their extra
// nodes 0x2000 higher, so twelve skaters use 0x000-0xBFF and 0x2000-0x2BFF, and the referee's
// model at 0x1800 fits between them.
constexpr uint32_t nodes = 0x80330000, anims = 0x80340000, instances = 0x80350000, panels = 0x80360000;
constexpr int16_t first_look = 0x0101, second_look = 0x0202, recorded_look = 0x0101;
// One unit of the stored 16-bit values: positions count in 1/32 and angles in 1/2048. Truncation
// loses less than one unit, so these serve as tolerances for values that have been recorded and
// posed back.
constexpr float position_error = 1.0f / 32.0f, angle_error = 1.0f / 2048.0f;

// One call that showed or hid a display object, with its first two arguments. The default equality
// lets std::find look for an exact call.
struct Shown {
    uint32_t handle, mode;
    bool shown;
    bool operator==(const Shown&) const = default;
};

// Plants skaters, nets and other scene objects in game memory, runs the recorder and the poser on
// them, and catches what they pass on to graphics and display routines. Each test starts with an
// empty ring and in a state that is recorded.
class ReplayTest : public GameTest {
protected:
    ReplayTest() {
        load_game_code();
        // These get no behaviour of their own; the tests look at how often they were called and
        // with which arguments.
        for (uint32_t a : {graphics::pose_between_clips, teams::show_marker, graphics::rebuild_trail_quad,
                           kernel::set_arena_sound_mode, users::goal_marker_frame, users::frame_net_block,
                           users::build_trail_quads, users::place_highlight, teams::door_callback,
                           graphics::reparent_display, graphics::apply_sprite, graphics::rotate_about_y, graphics::copy_matrix,
                           sound::interface_event, users::reset_pad_channels, menus::delete_viewer_label,
                           menus::open_pause_menu, menus::close_pause_menu, graphics::replay_viewer_camera,
                           graphics::restore_transition, graphics::save_transition, render_frame}) {
            fakes_.fake(a);
        }
        // The look is in the low 16 bits of the result, which is the part the tests later find in
        // node::mesh. One name address gives the second look and any other gives the first.
        fakes_.fake(kernel::find_object, [](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t name = arg_u32(ctx, 0);
            set_result(ctx, name == 0x800B4F68 ? 0x7FFF0000u | uint16_t(second_look) : 0x7FFF0000u | uint16_t(first_look));
        });
        // Angles stand in as the first row of a matrix, so that the poses can be compared.
        fakes_.fake(graphics::matrix_to_angles, [](uint8_t* rdram, zirera_context* ctx) {
            // Twelve bytes are the three floats of one angle vector. This fake and the next copy
            // between the same two arguments in opposite directions, so a vector comes back from
            // recording and posing changed by quantisation alone.
            copy_bytes(rdram, arg_u32(ctx, 1), arg_u32(ctx, 0), 12);
        });
        fakes_.fake(graphics::angles_to_matrix, [](uint8_t* rdram, zirera_context* ctx) {
            copy_bytes(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), 12);
        });
        fakes_.fake(graphics::set_camera_pair, [this](uint8_t* rdram, zirera_context* ctx) {
            // Clearing first keeps just the latest pair, six floats with the eye before the
            // target. They are read during the call, so later changes to the memory pointed at do
            // not matter.
            camera_.clear();
            for (uint32_t a : {arg_u32(ctx, 0), arg_u32(ctx, 1)}) {
                for (uint32_t k = 0; k < 3; ++k) camera_.push_back(read_f32(rdram, a + 4 * k));
            }
        });
        // Shows and hides go into one list, so their relative order is kept and the last entry
        // tells what was done last.
        fakes_.fake(kernel::show_display_object, [this](uint8_t*, zirera_context* ctx) {
            shown_.push_back({arg_u32(ctx, 0), arg_u32(ctx, 1), true});
        });
        fakes_.fake(kernel::hide_display_object, [this](uint8_t*, zirera_context* ctx) {
            shown_.push_back({arg_u32(ctx, 0), arg_u32(ctx, 1), false});
        });
        // The recorder ignores some game states, so a test that does not choose its own needs this
        // one for func_8005FB8C to store anything.
        set_game_state(rdram(), state_play);
        set(rdram(), kernel::frame_time, 1.0f / 30.0f);
        run(func_80060B2C);
    }
    // Always sets a0, to 0 when no argument is given. A routine's return value is read from the
    // context afterwards with result_u32.
    void run(zirera_func_t* f, uint32_t a0 = 0) {
        set_arg(ctx(), 0, a0);
        f(rdram(), ctx());
    }
    // Counts the recorded frames from the two ring addresses. The ring's length is added before
    // subtracting because the values are unsigned: with write at slot 50 and oldest at slot 51 it
    // gives (50 + 150 - 51) % 150 = 149. Equal addresses mean an empty ring.
    uint32_t frames() const {
        const uint32_t o = get(rdram(), replay_oldest), w = get(rdram(), replay_write);
        return ((w + replay_frame_size * replay_ring_slots - o) % (replay_frame_size * replay_ring_slots)) / replay_frame_size;
    }
    // Handles start at 100, which keeps them apart from the display objects 70 and 71 that one
    // test links up by hand.
    static uint32_t display_handle(uint32_t object_index) { return 100 + object_index; }
    // An object (node or instance) with a display object of its own.
    uint32_t object(uint32_t address, uint32_t index, uint32_t flags = 0) {
        set(rdram(), address, instance::display, static_cast<int16_t>(display_handle(index)));
        set(rdram(), graphics::display_objects.at(display_handle(index)), display::flags, flags);
        return address;
    }
    // Skater i (0-11) with a model, an extra node and an AnimState.
    uint32_t skater(uint32_t i) {
        // Six skaters to a team: index 8 is team 1, slot 2. The root's display index is i and the
        // extra node's is 20 + i, so the shown and hidden handles tell the two apart.
        const uint32_t p = teams::player_at(i / 6, i % 6);
        set(rdram(), p, teams::player::user, int8_t{-1});
        set(rdram(), p, users::players::player::model_node, object(nodes + 0x100 * i, i));
        set(rdram(), p, users::players::player::display_record, object(nodes + 0x100 * i + 0x2000, 20 + i));
        set(rdram(), p, users::players::player::animation, anims + 0x50 * i);
        // The tests plant a skater's angles at the start of this record and his position at 0x24,
        // not in the model node, which is where posing puts them.
        return p;
    }
    void plant_vector(uint32_t a, float x, float y, float z) {
        plant_float(a, x);
        plant_float(a + 4, y);
        plant_float(a + 8, z);
    }
    // Compares as many consecutive floats as v holds. The bound is inclusive, so an error of 0
    // demands an exact match.
    static void expect_near(const uint8_t* rdram, uint32_t a, std::vector<float> v, float error, const char* what) {
        for (uint32_t k = 0; k < v.size(); ++k) {
            const float got = read_f32(rdram, a + 4 * k);
            EXPECT_LE(std::fabs(got - v[k]), error) << what << " " << k << ": " << got << " vs " << v[k];
        }
    }
    std::vector<float> camera_;
    std::vector<Shown> shown_;
};

// 200 recordings in 150 slots leave write at slot 50, oldest at slot 51 and the cursor at slot 49.
// The write slot is never counted as a frame, since a full ring would otherwise have equal
// addresses and look empty.
TEST_F(ReplayTest, TheRingKeeps149FramesAndTheCursorOnTheNewest) {
    for (int k = 0; k < 200; ++k) run(func_8005FB8C);
    EXPECT_EQ(frames(), 149u);
    const uint32_t w = get(rdram(), replay_write);
    EXPECT_EQ(w, base + replay_frame_size * (200 % 150));
    EXPECT_EQ(get(rdram(), replay_oldest), w + replay_frame_size);
    EXPECT_EQ(get(rdram(), replay_cursor), w - replay_frame_size);
    // Forward from the newest is refused; back steps 148 times to the oldest, then refuses.
    run(func_8005F874);
    EXPECT_EQ(result_u32(ctx()), 0u);
    int back = 0;
    // The loop ends only when a step is refused, so it relies on the refusal at the oldest frame.
    // From the newest of 149 frames there are 148 steps.
    for (run(func_80060ADC); result_u32(ctx()) != 0; run(func_80060ADC)) ++back;
    EXPECT_EQ(back, 148);
    EXPECT_EQ(get(rdram(), replay_cursor), get(rdram(), replay_oldest));
}

TEST_F(ReplayTest, StepsWrapAtTheEndsOfTheRing) {
    set(rdram(), replay_oldest, base + replay_frame_size * 5);
    set(rdram(), replay_write, base + replay_frame_size * 3);
    set(rdram(), replay_cursor, base);
    // Slots 5 to 149 and 0 to 2 hold frames here. Stepping back from slot 0 must therefore land on
    // slot 149, and the step forward must return to slot 0.
    run(func_80060ADC);
    EXPECT_EQ(result_u32(ctx()), 1u);
    EXPECT_EQ(get(rdram(), replay_cursor), last_slot);
    run(func_8005F874);
    EXPECT_EQ(result_u32(ctx()), 1u);
    EXPECT_EQ(get(rdram(), replay_cursor), base);
    // An empty ring: both steps refuse and posing does nothing.
    run(func_80060B2C);
    run(func_8005F874);
    EXPECT_EQ(result_u32(ctx()), 0u);
    run(func_80060ADC);
    EXPECT_EQ(result_u32(ctx()), 0u);
    // Drops the calls made so far, so the check below sees what posing does by itself: with an
    // empty ring it does not even set the camera, although it is given a valid slot address.
    fakes_.clear_calls();
    run(func_8005E9D0, base);
    EXPECT_TRUE(fakes_.calls().empty());
}

// Goals, fights and the time after a fight count as play; face-offs and the front end do not. A
// demonstration is not recorded even in state_play.
TEST_F(ReplayTest, OnlyPlayIsRecorded) {
    struct Case {
        int32_t state, demonstration;
        bool recorded;
    };
    for (const Case& c : std::vector<Case>{{state_play, 0, true}, {state_goal, 0, true}, {state_fight, 0, true},
                                           {state_after_fight, 0, true}, {state_faceoff, 0, false},
                                           {state_front_end, 0, false}, {state_play, 1, false}}) {
        // Emptying the ring for each case lets frames() answer with exactly 0 or 1.
        run(func_80060B2C);
        set_game_state(rdram(), c.state);
        set(rdram(), match_state, match::demonstration, c.demonstration);
        run(func_8005FB8C);
        EXPECT_EQ(frames(), c.recorded ? 1u : 0u) << c.state << " " << c.demonstration;
    }
}

TEST_F(ReplayTest, ValuesAreTruncatedTowardZero) {
    // In units of 1/32 these are -0.64, 1.28 and -32, stored as 0, 1 and -32. The first value
    // tells truncation from both rounding down and rounding to nearest, which would give -1.
    plant_vector(graphics::main_camera + graphics::camera::target, -0.02f, 0.04f, -1.0f);
    set(rdram(), spinner_angle, -3.14159f);
    const uint32_t p = skater(3);
    plant_vector(p, -3.14159f, 0.0f, 1.0f);  // the orientation's angles
    set(rdram(), anims + 0x50 * 3, graphics::anim::previous_clip, int16_t{-1});
    set(rdram(), anims + 0x50 * 3, graphics::anim::key_b, int16_t{300});
    run(func_8005FB8C);
    const uint32_t f = base;
    EXPECT_EQ(read_s16(rdram(), f + frame_at::camera_target), 0);
    EXPECT_EQ(read_s16(rdram(), f + frame_at::camera_target + 2), 1);
    EXPECT_EQ(read_s16(rdram(), f + frame_at::camera_target + 4), -32);
    // -3.14159 * 2048 is about -6433.98. Truncation keeps -6433, where rounding either down or to
    // nearest would give -6434.
    EXPECT_EQ(read_s16(rdram(), f + frame_at::spinner_angle), -6433);
    const uint32_t e = f + frame_at::skaters + actor_at::size * 3;
    EXPECT_EQ(read_s16(rdram(), e + actor_at::angles), -6433);
    EXPECT_EQ(read_u8(rdram(), e + actor_at::clips), 0xFFu);
    // Animation values are cut to one byte, so 300 is stored as 44.
    EXPECT_EQ(read_u8(rdram(), e + actor_at::clips + 3), 300u & 0xFF);
    // Posed back the animation values come as unsigned bytes.
    run(func_8005E9D0, f);
    const auto posed = fakes_.calls_to(graphics::pose_between_clips);
    ASSERT_EQ(posed.size(), 1u);
    // The previous clip of -1 was stored as 0xFF and is not sign-extended on the way back, so the
    // pose routine receives 255.
    EXPECT_EQ(posed[0].a2, 255u);
    EXPECT_EQ(posed[0].arg(5), 300u & 0xFF);
    EXPECT_EQ(posed[0].arg(7), 1u);
}

TEST_F(ReplayTest, ARecordedSceneIsPosedBack) {
    // Camera, two skaters (one of them a user's), the referee, the puck, both nets and scenery.
    plant_vector(graphics::main_camera + graphics::camera::eye, 1.3f, 12.7f, -40.01f);
    plant_vector(graphics::main_camera + graphics::camera::target, -2.5f, 0.3f, 17.77f);
    // a is team 0, slot 1 and b is team 1, slot 2. a keeps a marker instance of his own, while b
    // belongs to user 2 and has his marker through a panel.
    const uint32_t a = skater(1), b = skater(8);
    plant_vector(a, 0.3f, -1.2f, 2.0f);
    plant_vector(a + 0x24, 10.4f, 0.0f, -33.33f);
    plant_vector(b, -2.9f, 0.01f, 0.5f);
    plant_vector(b + 0x24, -7.77f, 1.5f, 28.1f);
    set(rdram(), b, teams::player::user, int8_t{2});
    set(rdram(), b, teams::player::control, teams::control_human);
    set(rdram(), b, users::players::player::user_marker, panels);
    set(rdram(), panels, teams::marker_panel::marker, instances + 0x300);
    // The word at 0x38 of a marker instance is the style that is recorded. Posing must hand it
    // back as the third argument of show_marker, 3 for b and 1 for a.
    write_u32(rdram(), instances + 0x300 + 0x38, 3);
    set(rdram(), a, teams::player::own_marker, instances + 0x380);
    write_u32(rdram(), instances + 0x380 + 0x38, 1);
    // Index 2 matches b's user number. The vector is zeroed after recording, so its return proves
    // that it came from the frame.
    plant_vector(graphics::trail_vectors.at(2), 5.55f, 0.0f, -6.66f);
    set(rdram(), nodes + 0x100 * 1 + 0x2000, node::mesh, recorded_look);
    set(rdram(), anims + 0x50, graphics::anim::clip, int16_t{12});
    set(rdram(), anims + 0x50, graphics::anim::fraction, 0.6f);
    const uint32_t referee = object(nodes + 0x1800, 30);
    set(rdram(), teams::referee_record, users::players::player::model_node, referee);
    set(rdram(), teams::referee_record, users::players::player::animation, anims + 0x50 * 20);
    set(rdram(), match_flow::simulation::faceoff_referee, 1u);
    // The referee's position is planted in his model node, unlike a skater's, which is planted in
    // the player record.
    plant_vector(referee + node::position, 0.5f, 0.0f, -0.5f);
    const uint32_t puck_object = object(instances, 40);
    set(rdram(), users::puck, users::puck_record::model_node, puck_object);
    set(rdram(), users::puck_ice_marker, object(instances + 0x80, 41));
    // One recorded puck position feeds three places when posed: the puck's instance, puck_position
    // and the ice marker, which takes x and z but stays at height 0.
    plant_vector(users::puck_display_pos, 3.0f, 0.2f, -4.0f);
    set(rdram(), users::puck, users::puck_record::yaw, 1.25f);
    // Nets get display indices 42 and 43 and goal frames 44 and 45. The flag 0x200 on the first
    // goal frame makes it the hidden one, so both outcomes are covered.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t net = object(instances + 0x100 + 0x40 * k, 42 + k);
        set(rdram(), teams::goal_nets.at(k), teams::net::movable_object, net);
        plant_vector(net + instance::position, 0.0f, 0.0f, k == 0 ? -26.0f : 26.0f);
        set(rdram(), teams::goal_nets.at(k), teams::net::goal_frame, object(instances + 0x200 + 0x40 * k, 44 + k, k == 0 ? 0x200u : 0u));
    }
    for (uint32_t k = 0; k < 6; ++k) plant_vector(users::trail_points.at(k), 0.5f * k, 0.0f, -0.25f * k);
    write_f32(rdram(), teams::door_angles.at(0), 0.7f);
    write_f32(rdram(), teams::door_angles.at(1), -0.3f);
    run(func_8005FB8C);

    // Everything moves on; then the frame is applied.
    plant_vector(nodes + 0x100 + node::position, 99.0f, 99.0f, 99.0f);
    plant_vector(graphics::trail_vectors.at(2), 0.0f, 0.0f, 0.0f);
    write_f32(rdram(), teams::door_angles.at(0), 0.0f);
    // From here on the lists hold what posing does, without the calls made while the scene was set
    // up and recorded.
    fakes_.clear_calls();
    shown_.clear();
    run(func_8005E9D0, base);

    expect_near(rdram(), nodes + 0x100 * 1 + node::orientation, {0.3f, -1.2f, 2.0f}, angle_error, "a angles");
    // For example 10.4 * 32 = 332.8 is stored as 332 and comes back as 10.375, which is 0.025 off
    // and within 1/32.
    expect_near(rdram(), nodes + 0x100 * 1 + node::position, {10.4f, 0.0f, -33.33f}, position_error, "a position");
    expect_near(rdram(), nodes + 0x100 * 8 + node::orientation, {-2.9f, 0.01f, 0.5f}, angle_error, "b angles");
    expect_near(rdram(), nodes + 0x100 * 8 + node::position, {-7.77f, 1.5f, 28.1f}, position_error, "b position");
    expect_near(rdram(), referee + node::position, {0.5f, 0.0f, -0.5f}, position_error, "referee");
    expect_near(rdram(), puck_object + instance::position, {3.0f, 0.2f, -4.0f}, position_error, "puck");
    expect_near(rdram(), users::puck_position, {3.0f, 0.2f, -4.0f}, position_error, "puck body");
    expect_near(rdram(), instances + 0x80 + instance::position, {3.0f, 0.0f, -4.0f}, position_error, "shadow");
    expect_near(rdram(), instances + 0x140 + instance::position, {0.0f, 0.0f, 26.0f}, position_error, "net 1");
    // Visibility is also expressed as height: a hidden goal frame is put at -8 and a shown one at
    // 2. Both are constants, not recorded values, so no tolerance is allowed.
    expect_near(rdram(), instances + 0x200 + instance::position + 4, {-8.0f}, 0.0f, "hidden goal frame");
    expect_near(rdram(), instances + 0x240 + instance::position + 4, {2.0f}, 0.0f, "shown goal frame");
    expect_near(rdram(), graphics::trail_vectors.at(2), {5.55f, 0.0f, -6.66f}, position_error, "user point");
    expect_near(rdram(), teams::door_angles.at(0), {0.7f, -0.3f}, 1.0f / 4096.0f, "scenery levels");
    expect_near(rdram(), users::trail_points.at(5), {2.5f, 0.0f, -1.25f}, position_error, "trail");
    EXPECT_NEAR(get(rdram(), users::puck, users::puck_record::yaw), 1.25f, angle_error);
    // Stops the test if the camera was never set, because the loop below indexes six elements.
    ASSERT_EQ(camera_.size(), 6u);
    const std::vector<float> camera = {1.3f, 12.7f, -40.01f, -2.5f, 0.3f, 17.77f};
    for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(camera_[k], camera[k], position_error) << k;

    // The extra node of a's first look is shown with the first look's resource and lowered.
    EXPECT_EQ(get(rdram(), nodes + 0x100 + 0x2000, node::mesh), first_look);
    expect_near(rdram(), nodes + 0x100 + 0x2000 + node::position + 4, {-3.75f}, 0.0f, "extra node");
    // Markers: the user's through its panel, the other through its own instance.
    std::vector<std::pair<uint32_t, uint32_t>> markers;
    for (const RecordedCall& c : fakes_.calls_to(teams::show_marker)) markers.emplace_back(c.a0, c.a2);
    // Markers are posed in skater order, so a at index 1 comes before b at index 8.
    EXPECT_EQ(markers, (std::vector<std::pair<uint32_t, uint32_t>>{{instances + 0x380, 1}, {instances + 0x300, 3}}));
    const auto posed = fakes_.calls_to(graphics::pose_between_clips);
    // Two skaters and the referee. The first call belongs to a, whose clip 12 and fraction 0.6 are
    // checked next; the fraction travels as raw float bits in an integer argument.
    ASSERT_EQ(posed.size(), 3u);
    EXPECT_EQ(posed[0].a3, 12u);
    EXPECT_NEAR(std::bit_cast<float>(posed[0].arg(6)), 0.6f, angle_error);
    // Display objects: a's extra node and root shown, b's extra node hidden (second look never
    // recorded: its mesh differs and it shows as -1) ...
    EXPECT_NE(std::find(shown_.begin(), shown_.end(), Shown{display_handle(1), 0, true}), shown_.end());
    // Index 21 is 20 + 1, the extra node of skater 1; index 1 above is his root.
    EXPECT_NE(std::find(shown_.begin(), shown_.end(), Shown{display_handle(21), 0, true}), shown_.end());
    EXPECT_NE(std::find(shown_.begin(), shown_.end(), Shown{display_handle(44), 0, false}), shown_.end());
    EXPECT_NE(std::find(shown_.begin(), shown_.end(), Shown{display_handle(45), 0, true}), shown_.end());
    EXPECT_EQ(get(rdram(), nodes + 0x100 * 8 + 0x2000, node::mesh), second_look);
}

TEST_F(ReplayTest, MissingSceneObjectsAreRecordedAsNothingAndSkipped) {
    // A human-controlled skater without a panel, no nets, no puck objects, no referee.
    const uint32_t p = skater(0);
    set(rdram(), p, teams::player::control, teams::control_human);
    plant_vector(users::puck_display_pos, 1.0f, 1.0f, 1.0f);
    run(func_8005FB8C);
    const uint32_t e = base + frame_at::skaters;
    // A marker of -1 stands for none. The skater is under human control but has no panel to take a
    // style from.
    EXPECT_EQ(read_s8(rdram(), e + actor_at::marker), -1);
    EXPECT_EQ(read_s8(rdram(), base + frame_at::goal_marker_style), -1);
    EXPECT_EQ(read_s8(rdram(), base + frame_at::net_block_frame), -1);
    // These twelve bytes are the angles of both nets, which stay zero when there is no net to
    // read.
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(read_u8(rdram(), base + frame_at::net_angles_0 + k), 0u) << k;
    EXPECT_EQ(read_u8(rdram(), base + frame_at::net_frame_shown_0), 0u);
    EXPECT_EQ(read_u8(rdram(), base + frame_at::referee), 0u);
    // Applied with a referee byte set but no referee instance, and with only the first spinner.
    write_u8(rdram(), base + frame_at::referee, 1);
    // The blink byte selects which child of the spinner's display object is shown. With children
    // 70 and then 71 linked below, a value of 1 ends with 71 being shown.
    write_u8(rdram(), base + frame_at::blink, 1);
    plant_word(spinner_objects.at(0), object(instances + 0x400, 60));
    set(rdram(), graphics::display_objects.at(display_handle(60)), display::first_child, int16_t{70});
    set(rdram(), graphics::display_objects.at(70), display::next, int16_t{71});
    fakes_.clear_calls();
    shown_.clear();
    run(func_8005E9D0, base);
    EXPECT_TRUE(fakes_.calls_to(teams::show_marker).empty());
    EXPECT_TRUE(fakes_.calls_to(graphics::reparent_display).empty());
    EXPECT_EQ(fakes_.calls_to(graphics::copy_matrix).size(), 1u);  // identity into the first spinner only
    EXPECT_EQ(shown_.back(), (Shown{71, 0, true}));
}

TEST_F(ReplayTest, AFrameWithoutTheRefereeHidesTheCurrentOne) {
    // The frame is recorded before the referee gets his model, so it holds no referee while the
    // current scene does. Posing has to hide him, and with no skaters present nothing is animated.
    run(func_8005FB8C);
    set(rdram(), teams::referee_record, users::players::player::model_node, object(nodes + 0x1800, 30));
    shown_.clear();
    run(func_8005E9D0, base);
    EXPECT_NE(std::find(shown_.begin(), shown_.end(), Shown{display_handle(30), 0, false}), shown_.end());
    EXPECT_EQ(fakes_.calls_to(graphics::pose_between_clips).size(), 0u);
}

TEST_F(ReplayTest, ASkaterWithoutAModelIsNeitherRecordedNorPosed) {
    const uint32_t e = base + frame_at::skaters + actor_at::size * 5;
    // A recognisable fill shows whether the recorder writes here: it must leave the entry of a
    // skater without a model untouched, not clear it. Posing then meets this stale entry and has
    // to skip it.
    fill_bytes(rdram(), e, 0xAB, actor_at::size);
    run(func_8005FB8C);
    for (uint32_t k = 0; k < actor_at::size; ++k) ASSERT_EQ(read_u8(rdram(), e + k), 0xABu) << k;
    shown_.clear();
    run(func_8005E9D0, base);
    EXPECT_TRUE(fakes_.calls_to(graphics::pose_between_clips).empty());
    EXPECT_TRUE(fakes_.calls_to(teams::show_marker).empty());
}

TEST_F(ReplayTest, TheViewerStartsAndLeavesAtTheNewestFrame) {
    skater(2);
    // Five frames fill slots 0 to 4, so the newest one, where the cursor must end up, is slot 4.
    for (int k = 0; k < 5; ++k) run(func_8005FB8C);
    // Set after the last recording, so these values are in none of the frames. When 0.75 returns
    // on leaving, it must have been kept at the viewer's start.
    write_f32(rdram(), teams::door_angles.at(0), 0.75f);
    write_f32(rdram(), teams::door_angles.at(1), 0.5f);
    run(func_8005FA9C);
    EXPECT_EQ(fakes_.calls_to(menus::close_pause_menu)[0].a0, 1u);
    EXPECT_EQ(fakes_.calls_to(graphics::replay_viewer_camera)[0].a0, 1u);
    // One entry per skater with an animation, here the single one planted; leaving must restore
    // the same one.
    EXPECT_EQ(first_arguments(fakes_, graphics::save_transition), (std::vector<uint32_t>{anims + 0x50 * 2}));

    // Stepped back and with the scenery moved, the user leaves.
    run(func_80060ADC);
    // Two steps back put the cursor on slot 2, so finding it on slot 4 afterwards shows that
    // leaving moved it.
    run(func_80060ADC);
    write_f32(rdram(), teams::door_angles.at(0), 0.0f);
    set(rdram(), menus::pausing_user, uint8_t{3});
    set(rdram(), users::user_table.at(2), users::user_record::pad_record, 0x80370000u);
    fakes_.clear_calls();
    run(func_8005F8C4);
    EXPECT_EQ(get(rdram(), replay_cursor), base + 4 * replay_frame_size);
    // pausing_user counts from 1: the 3 planted above becomes the pause flag, while the pad record
    // and the pause menu use index 2. It is cleared to 0 once it has been taken over.
    EXPECT_EQ(get(rdram(), menus::pause_flag), 3u);
    EXPECT_EQ(get(rdram(), menus::pausing_user), 0u);
    EXPECT_EQ(read_f32(rdram(), teams::door_angles.at(0)), 0.75f);
    EXPECT_EQ(fakes_.calls_to(sound::interface_event)[0].a0, 62u);
    EXPECT_EQ(fakes_.calls_to(users::reset_pad_channels)[0].a0, 0x80370000u);
    EXPECT_EQ(fakes_.calls_to(menus::open_pause_menu)[0].a0, 2u);
    // Leaving passes -1 to the camera routine, where the start passed 1.
    EXPECT_EQ(fakes_.calls_to(graphics::replay_viewer_camera)[0].a0, 0xFFFFFFFFu);
    EXPECT_EQ(first_arguments(fakes_, graphics::restore_transition), (std::vector<uint32_t>{anims + 0x50 * 2}));
    EXPECT_EQ(fakes_.calls_to(render_frame)[0].a0, 0u);
    // Drawing comes last, after the animations, scenery and menu have been put back, so the frame
    // shows the restored scene.
    EXPECT_EQ(fakes_.call_order().back(), render_frame);
}

} // namespace
} // namespace brelk::test
