// The replay viewer's camera: opening and closing restore the camera, next and previous step
// through the puck and the players in play, the zoom, the blink and the stick orbit.
#include <cmath>
#include <set>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Drives the replay camera through func_80016D78, whose argument opens it (1), runs a frame (0) or
// closes it (-1), and tests the stick orbit by calling func_80016A1C directly. The followed slot
// and team, the blink countdown and the distance live in the record at replay, while the eye,
// target and angles live in the one at cam. Opening has to come before the frames, since it saves
// the old camera and starts on the puck. Button input comes from the sets pressed_ and held_,
// which a test changes between frames.
zirera_func_t func_80016A1C, func_80016D78;
}

namespace brelk::test::replay_camera_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;

constexpr uint32_t cam = 0x800C6EF8, replay = 0x800C6E20;
constexpr uint32_t pad = 0x80290000, puck_instance = 0x80291000, marker = 0x80292000;
// The numbers only have to differ from each other: they are planted in the pad record and looked
// up again in pressed_ and held_.
constexpr int16_t zoom_out = 20, zoom_in = 21, next = 22, previous = 23, reset = 24;

class ReplayCameraTest : public GameTest {
protected:
    ReplayCameraTest() {
        load_game_code();
        // The host's maths functions stand in for the game's, so the expected values below can be
        // computed with the same calls and compared exactly.
        fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sin(f12(c))); });
        fakes_.fake(kernel::cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::cos(f12(c))); });
        fakes_.fake(kernel::square_root, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sqrt(f12(c))); });
        fakes_.fake(arc_tangent2, [](uint8_t*, zirera_context* c) { set_float_result(c, std::atan2(f12(c), f14(c))); });
        fakes_.fake(kernel::show_display_object);
        fakes_.fake(kernel::hide_display_object);
        fakes_.fake(sim::scale_for_camera);
        // The lambda captures this, so it sees the set as it is at the time of the call. A channel
        // left in pressed_ counts as pressed again in the next run.
        fakes_.fake(kernel::channel_event_in_frame, [this](uint8_t*, zirera_context* c) {
            set_result(c, pressed_.count(static_cast<int16_t>(arg_u32(c, 0))) ? 1u : 0u);
        });
        fakes_.fake(kernel::channel_held, [this](uint8_t*, zirera_context* c) {
            set_result(c, held_.count(static_cast<int16_t>(arg_u32(c, 0))) ? 1u : 0u);
        });
        for (uint32_t i = 0; i < 16; ++i) plant_game_value(0x800A3A34 + 2 * i, int16_t{-1});
        plant_game_value(0x800AAC28, 1.5f);   // pitch limits
        plant_game_value(0x800AAC2C, 1.4f);
        plant_game_value(0x800AAC30, -1.5f);
        plant_game_value(0x800AAC34, -1.4f);
        // The missing f matters: this is a double and takes eight bytes, up to the float at
        // 0x800AAC40.
        plant_game_value(0x800AAC38, 1.45);
        plant_game_value(0x800AAC40, 1.45f);
        plant_game_value(0x800AAC48, 0.0);
        plant_game_value(0x800AAC50, 2.0f);
        plant_byte(0x800A5B70, 2);  // user 2 paused
        // Users are numbered from 1 but the table from 0, so user 2 is entry 1.
        plant_word(sim::user_table.at(1) + 0x14, pad);
        const std::pair<uint32_t, int16_t> channels[] = {{0x0C, zoom_out}, {0x14, zoom_in}, {0x16, next}, {0x18, previous}, {0x1A, reset}};
        for (auto [at, channel] : channels) plant_halfword(pad + at, static_cast<uint16_t>(channel));
        plant_word(sim::puck, puck_instance);
        plant_halfword(puck_instance + 2, 77);
        plant_word(0x800D2228, marker);
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t s = 0; s < 6; ++s) {
                uint32_t p = players::player_at(t, s);
                // Each player gets an instance of its own, whose id is 10 * team + slot and whose
                // x is 100 * team + slot. The camera target then tells who is followed: 103 is
                // team 1, slot 3. The byte at 0x2B4 marks a player as in play when it is 2.
                uint32_t instance = 0x80293000 + 0x100 * (6 * t + s);
                plant_word(p + 0x30, instance);
                plant_halfword(instance + 2, static_cast<uint16_t>(10 * t + s));
                plant_float(instance + 0x28, static_cast<float>(100 * t + s));
                plant_byte(p + 0x2B4, 2);
            }
        }
        set(rdram(), kernel::frame_time, 0.5f);
    }
    void put(uint32_t a, float x, float y, float z) {
        plant_float(a, x);
        plant_float(a + 4, y);
        plant_float(a + 8, z);
    }
    void run(int32_t action) {
        set_arg(ctx(), 0, static_cast<uint32_t>(action));
        func_80016D78(rdram(), ctx());
    }
    // Slot -1 stands for the puck.
    int32_t slot() const { return read_s32(rdram(), replay + 0x1C); }
    int32_t team() const { return read_s32(rdram(), replay + 0x20); }
    std::set<int16_t> pressed_, held_;
};

TEST_F(ReplayCameraTest, OpeningAndClosingRestoreTheCamera) {
    // Each of the 39 words gets its own value, so a failed comparison points to the word that was
    // not restored. Together they cover the record up to the halfword at 0x9C, which is checked
    // separately.
    for (uint32_t i = 0; i < 39; ++i) plant_word(cam + 4 * i, 0x3F000000 + i);
    put(cam + 0x24, 0, 10, -20);
    put(cam + 0x70, 0, 0, 0);
    plant_halfword(cam + 0x9C, static_cast<uint16_t>(-3));
    plant_word(cam + 0xA0, 0x80014260);
    plant_word(cam + 0x7C, 5);
    std::vector<uint32_t> before;
    // The copy is taken after the plants above because the eye, the target and the word at 0x7C
    // lie within these words.
    for (uint32_t i = 0; i < 39; ++i) before.push_back(read_u32(rdram(), cam + 4 * i));
    run(1);
    // While the viewer is open the camera's routine is func_80016D78 itself, and the old halfword
    // from 0x9C is kept at replay + 0xCC.
    EXPECT_EQ(read_u32(rdram(), cam + 0xA0), 0x80016D78u);
    EXPECT_EQ(read_s16(rdram(), cam + 0x9C), -1);
    EXPECT_EQ(read_s32(rdram(), replay + 0xCC), -3);
    EXPECT_EQ(slot(), -1);
    EXPECT_EQ(team(), 0);
    // The distance is measured from eye to target: 10 up and 20 back give the root of 100 + 400.
    EXPECT_FLOAT_EQ(read_f32(rdram(), replay + 0x28), std::sqrt(500.0f));
    // Moves the eye so that closing has something to undo; otherwise an untouched camera would
    // pass as a restored one.
    put(cam + 0x24, 5, 5, 5);
    run(-1);
    for (uint32_t i = 0; i < 39; ++i) EXPECT_EQ(read_u32(rdram(), cam + 4 * i), before[i]) << i;
    EXPECT_EQ(read_s16(rdram(), cam + 0x9C), -3);
    EXPECT_EQ(read_u32(rdram(), cam + 0xA0), 0x80014260u);
    EXPECT_EQ(read_s32(rdram(), cam + 0x7C), 5);
    EXPECT_EQ(read_f32(rdram(), cam + 0xC4), 10.0f);  // the previous eye primed: no glide
    EXPECT_EQ(read_f32(rdram(), cam + 0xB8), 0.0f);
    auto shown = fakes_.calls_to(kernel::show_display_object);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().a0, 77u);  // the puck's display object shown again
}

TEST_F(ReplayCameraTest, NextAndPreviousStepThroughThePlayersInPlay) {
    run(1);
    // Slot 1 of team 0 and slot 4 of team 1 are out of play, so stepping must jump over them in
    // either direction.
    plant_byte(players::player_at(0, 1) + 0x2B4, 0);
    plant_byte(players::player_at(1, 4) + 0x2B4, 0);
    struct Case {
        int16_t channel;
        int32_t slot, team;
    };
    // The cases form one walk, each starting where the one before ended, so their order matters.
    // It begins at the puck with team 0. Next goes from slot 0 straight to 2, and at the end
    // previous goes from slot 5 of team 1 straight to 3.
    const Case cases[] = {
        {next, 0, 0},  {next, 2, 0},  {next, 3, 0},  {next, 4, 0},  {next, 5, 0},
        {next, -1, 1},                                   // past slot 5: the other team's puck
        {previous, 5, 0},                                // from the puck: the other team's slot 5 down
        {previous, 4, 0}, {previous, 3, 0}, {previous, 2, 0}, {previous, 0, 0},
        {previous, -1, 0},                               // below slot 0: the puck
        {previous, 5, 1}, {previous, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel * 100 + c.slot);
        pressed_ = {c.channel};
        run(0);
        EXPECT_EQ(slot(), c.slot);
        EXPECT_EQ(team(), c.team);
        EXPECT_EQ(read_s32(rdram(), replay + 0x24), 44);  // blinking after the change
    }
    // The target follows the followed model.
    EXPECT_EQ(read_f32(rdram(), cam + 0x70), 103.0f);
    EXPECT_EQ(read_s16(rdram(), cam + 0x9C), 1);
}

TEST_F(ReplayCameraTest, TheFollowedModelBlinksUntilTheCountdownEnds) {
    run(1);
    pressed_ = {next};
    run(0);
    // Without this each later run would step to another player and start the countdown afresh.
    pressed_.clear();
    fakes_.clear_calls();
    std::vector<bool> hidden;
    // Counting 44 down to 0 takes 45 frames. The 46th shows that the countdown stays at 0 and the
    // model stays visible.
    for (int i = 0; i < 46; ++i) {
        fakes_.clear_calls();
        run(0);
        hidden.push_back(!fakes_.calls_to(kernel::hide_display_object).empty());
    }
    // Countdown 44 in the first frame after the change: shown on even counts, hidden on odd ones.
    for (int i = 0; i < 45; ++i) EXPECT_EQ(hidden[static_cast<size_t>(i)], (44 - i) % 2 == 1) << i;
    EXPECT_EQ(read_s32(rdram(), replay + 0x24), 0);
    EXPECT_FALSE(hidden.back());
}

TEST_F(ReplayCameraTest, BothZoomChannelsZoomIn) {
    run(1);
    set(rdram(), replay_camera, replay::distance, 50.0f);
    held_ = {zoom_in, zoom_out};
    run(0);
    // With both channels held the distance still shrinks by 11, so they do not cancel each other
    // out.
    EXPECT_EQ(read_f32(rdram(), replay + 0x28), 50.0f - 11.0f);
    held_ = {zoom_out};
    set(rdram(), replay_camera, replay::distance, 95.0f);
    // The distance is kept between 6 and 100: zooming out from 95 stops at 100, and zooming in
    // from 10 stops at 6 where a full step of 11 would make it negative.
    run(0);
    EXPECT_EQ(read_f32(rdram(), replay + 0x28), 100.0f);
    held_ = {zoom_in};
    set(rdram(), replay_camera, replay::distance, 10.0f);
    run(0);
    EXPECT_EQ(read_f32(rdram(), replay + 0x28), 6.0f);
}

TEST_F(ReplayCameraTest, TheStickTurnsTheOrbitBeyondItsDeadZone) {
    struct Case {
        int8_t x, y;
        bool turns_yaw, turns_pitch;
    };
    // A deflection of 10 is still within the dead zone, in either direction and on either axis; 11
    // is the first that turns. The axes are judged separately, so one can turn while the other
    // rests.
    const Case cases[] = {{10, -10, false, false}, {-10, 10, false, false}, {11, 0, true, false}, {0, -11, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        plant_byte(kernel::pad_sticks + 2, static_cast<uint8_t>(c.x));  // pad of user 2
        plant_byte(kernel::pad_sticks + 3, static_cast<uint8_t>(c.y));
        // The angles and the target are planted again for each case, because the call writes the
        // new angles back to the camera.
        plant_float(cam + 0x94, 0.25f);
        plant_float(cam + 0x98, 0.5f);
        put(cam + 0x70, 1, 2, 3);
        plant_float(0x80294000, 10.0f);
        set_f12(ctx(), 123.0f);
        set_f14(ctx(), 0.5f);
        set_arg(ctx(), 2, 0x80294000);
        set_arg(ctx(), 3, 1);
        func_80016A1C(rdram(), ctx());
        // The orbit turns the mirrored yaw, -0.25.
        float yaw = c.turns_yaw ? -static_cast<float>(-0.25 + 11.0 / 80.0 * 0.5) : 0.25f;
        EXPECT_EQ(read_f32(rdram(), cam + 0x94), yaw);
        float pitch = c.turns_pitch ? static_cast<float>(0.5 + 11.0 / 80.0 * 0.5) : 0.5f;
        EXPECT_EQ(read_f32(rdram(), cam + 0x98), pitch);
        EXPECT_EQ(read_f32(rdram(), cam + 0x70), 1.0f);  // the target is un-mirrored again
        // The eye on the mirrored orbit, mirrored back.
        float my = -yaw;
        // The comparison is exact, so the grouping counts: sine times cosine first, then the
        // distance. With no turn this gives about 3.17, from a target x of 1 mirrored to -1.
        EXPECT_EQ(read_f32(rdram(), cam + 0x24), -(-1.0f + 10.0f * (std::sin(my) * std::cos(pitch))));
        EXPECT_EQ(read_f32(rdram(), cam + 0x28), 2.0f - 10.0f * std::sin(pitch));
    }
}

TEST_F(ReplayCameraTest, PitchIsHeldWithinItsLimits) {
    struct Case {
        float pitch, held;
    };
    // The upper side has two steps: 1.5 drops back to 1.4, while 1.46 is only brought down to
    // 1.45. Below, -1.6 comes back to -1.4, and 1.2 is left alone.
    for (const Case& c : {Case{1.5f, 1.4f}, Case{-1.6f, -1.4f}, Case{1.46f, 1.45f}, Case{1.2f, 1.2f}}) {
        // A centred stick adds nothing, so a change in pitch can only come from the limits.
        plant_byte(kernel::pad_sticks + 6, 0);  // pad 3
        plant_byte(kernel::pad_sticks + 7, 0);
        plant_float(cam + 0x98, c.pitch);
        plant_float(0x80294000, 10.0f);
        set_f14(ctx(), 0.5f);
        set_arg(ctx(), 2, 0x80294000);
        set_arg(ctx(), 3, 0);
        func_80016A1C(rdram(), ctx());
        EXPECT_EQ(read_f32(rdram(), cam + 0x98), c.held) << c.pitch;
    }
}

} // namespace
} // namespace brelk::test::replay_camera_test
