// The cartridge's match data under the game's own routines: the whole built image in guest
// memory, the game's code called by address, frame by frame: a loose puck slides to rest inside
// the smaller rink, a shot into the goal mouth is a goal and stays in the net, a shot wide of it
// comes back off the end boards, a puck at the net's back bounces off it, and a skater driven
// forward reaches a skating speed, then stops, without the body check ever resetting its body;
// at a period's start the play-rule flags fill both teams with computer skaters; a face-off draw
// late on the game clock still wins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cartridge/game_cartridge.hpp"
#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "game_fixture.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace puck_record = brelk::game::simulation::puck_record;
using brelk::game::simulation::puck;

constexpr float frame = 1.0f / 60.0f;
constexpr uint32_t profile_address = 0x80240000;
constexpr uint32_t clock_digit = 0x80050088;  // the HUD's clock digit n (1-4) of the time left

const std::vector<uint8_t>& match_cartridge() {
    static const std::vector<uint8_t> rom = cartridge::build_game_cartridge().bytes();
    return rom;
}

class MatchData : public GameTest {
protected:
    MatchData() {
        const std::vector<uint8_t>& rom = match_cartridge();
        const auto image = rom.begin() + cartridge::image_rom_offset;
        plant(cartridge::image_guest_address, std::vector<uint8_t>(image, image + cartridge::image_size));
        set_rom(rom);
        // The identity orientation and the vertical axis belong to the graphics' constants of
        // the art's part of the builder; a build of the match's data without it gets them here.
        if (read_f32(rdram(), graphics::identity_matrix3) == 0.0f) {
            const float identity[15] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            for (uint32_t k = 0; k < 15; ++k) plant_float(graphics::identity_matrix3 + 4 * k, identity[k]);
        }
        load_game_code();
        fakes_.fake(game::audio::match_event);
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t s = 0; s < 6; ++s) set(rdram(), player_at(t, s), player::control, control_none);
        }
        // The options' defaults and the tuning record (the smaller rink), the nets on it, the
        // clock running.
        call_with(rdram(), ctx(), set_up_tuning);
        call_with(rdram(), ctx(), set_up_nets);
        set(rdram(), match_flow::game_clock, 10.0f);
    }
    float half_length() const { return get(rdram(), rink_geometry, rink::half_length); }
    float half_width() const { return get(rdram(), rink_geometry, rink::half_width); }
    float goal_line() const { return get(rdram(), rink_geometry, rink::goal_line); }
    void tick() { set(rdram(), match_flow::game_clock, get(rdram(), match_flow::game_clock) + frame); }

    void puck_at(Vec3 p, Vec3 v) {
        call_with(rdram(), ctx(), body_step, puck + puck_record::body, 0x41A00000u, 1u);
        write_vec3(rdram(), puck + puck_record::position, p);
        write_vec3(rdram(), puck + puck_record::previous_position, p);
        write_vec3(rdram(), puck + puck_record::velocity, v);
    }
    Vec3 puck_position() const { return read_vec3(rdram(), puck + puck_record::position); }
    Vec3 puck_velocity() const { return read_vec3(rdram(), puck + puck_record::velocity); }
    // One frame of a loose puck, as the per-frame update runs it, then the goal test.
    void puck_frame() {
        tick();
        write_vec3(rdram(), puck + puck_record::previous_position, puck_position());
        call_with(rdram(), ctx(), loose_puck_frame, puck);
        call_with(rdram(), ctx(), simulation::goal_test, puck);
    }
};

TEST_F(MatchData, ALoosePuckSlidesToRestInsideTheRink) {
    puck_at({0.0f, 0.05f, 0.0f}, {50.0f, 0.0f, 30.0f});
    float travelled = 0.0f;
    int frames = 0;
    for (; frames < 60 * 20 && (frames == 0 || get(rdram(), puck, puck_record::speed) > 0.0f); ++frames) {
        const Vec3 before = puck_position();
        puck_frame();
        const Vec3 p = puck_position();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << "frame " << frames;
        EXPECT_LE(std::fabs(p.x), half_width() + 0.01f) << "frame " << frames;
        EXPECT_LE(std::fabs(p.z), half_length() + 0.01f) << "frame " << frames;
        EXPECT_GE(p.y, 0.0f) << "frame " << frames;
        travelled += std::hypot(p.x - before.x, p.z - before.z);
    }
    EXPECT_LT(frames, 60 * 15) << "the puck was still sliding after 15 s";
    EXPECT_GT(travelled, 40.0f) << "the puck stopped after " << travelled << " units";
}

TEST_F(MatchData, AShotIntoTheGoalMouthIsAGoalAndStaysInTheNet) {
    fakes_.fake(simulation::handle_goal);
    set(rdram(), simulation::play_started, 1u);
    const float g = goal_line();
    puck_at({0.0f, 0.5f, 15.0f - g}, {0.0f, 0.0f, -70.0f});
    float deepest = 0.0f;
    for (int i = 0; i < 90; ++i) {
        puck_frame();
        deepest = std::min(deepest, puck_position().z);
    }
    const auto goals = fakes_.calls_to(simulation::handle_goal);
    ASSERT_EQ(goals.size(), 1u) << "goal hand-overs";
    EXPECT_EQ(goals[0].a0, 1u) << "the net at -z belongs to team 0: team 1 scores";
    EXPECT_GT(deepest, -g - 3.6f) << "the puck passed the net's back";
}

TEST_F(MatchData, AShotWideOfTheNetComesBackOffTheEndBoards) {
    fakes_.fake(simulation::handle_goal);
    set(rdram(), simulation::play_started, 1u);
    puck_at({12.0f, 0.05f, 15.0f - goal_line()}, {0.0f, 0.0f, -70.0f});
    bool back = false;
    for (int i = 0; i < 90 && !back; ++i) {
        puck_frame();
        EXPECT_GE(puck_position().z, -half_length() - 0.01f);
        back = puck_velocity().z > 0.0f;
    }
    EXPECT_TRUE(back) << "the puck did not come back off the end boards";
    EXPECT_TRUE(fakes_.calls_to(simulation::handle_goal).empty());
}

TEST_F(MatchData, APuckAtTheNetsBackBouncesOffIt) {
    fakes_.fake(simulation::handle_goal);
    set(rdram(), simulation::play_started, 1u);
    const float g = goal_line();
    puck_at({0.0f, 0.5f, -g - 7.0f}, {0.0f, 0.0f, 40.0f});
    bool back = false;
    for (int i = 0; i < 30 && !back; ++i) {
        puck_frame();
        EXPECT_LT(puck_position().z, -g - 3.0f) << "frame " << i << ": the puck went through the net";
        back = puck_velocity().z < 0.0f;
    }
    EXPECT_TRUE(back) << "the puck did not bounce off the net";
    EXPECT_TRUE(fakes_.calls_to(simulation::handle_goal).empty());
}

TEST_F(MatchData, ADrivenSkaterReachesSkatingSpeedThenStops) {
    const uint32_t p = player_at(0, 0);
    set(rdram(), p, player::control, control_computer);
    set(rdram(), p, player::team, int8_t{0});
    set(rdram(), p, player::slot, int8_t{0});
    set(rdram(), p, player::play_level, 3);
    set(rdram(), p, player::step_scale, 1.0f);
    plant_byte(profile_address + 0x1A, 50);  // an average skater
    write_u32(rdram(), p + 0x294, profile_address);
    // A model root at the body's origin, for the board test's centre.
    set(rdram(), p, player::root_node, profile_address + 0x100);
    set(rdram(), front_end::game_options, front_end::game_option::play_style_option, int16_t{1});
    const Vec3 start{0.0f, 0.0f, -40.0f};
    write_vec3(rdram(), profile_address + 0x40, start);
    call_with(rdram(), ctx(), place_player, p, 1u, 0u, profile_address + 0x40);

    auto run = [&](int16_t state, int16_t drive, int frames) {
        for (int i = 0; i < frames; ++i) {
            tick();
            set(rdram(), p, player::action_state, state);
            write_u16(rdram(), p + 0x1A0, static_cast<uint16_t>(drive));
            call_with(rdram(), ctx(), skater_motion_step, p);
            ASSERT_EQ(call_with(rdram(), ctx(), check_body, p + player::body), 0u) << "state " << state << ", frame " << i;
        }
    };
    run(13, 1, 180);
    const float speed = get(rdram(), p + player::body, body::speed);
    EXPECT_GT(speed, 22.0f) << "skating speed after 3 s";
    EXPECT_LT(speed, 36.0f) << "skating speed after 3 s";
    run(3, 0, 120);
    EXPECT_LT(get(rdram(), p + player::body, body::speed), 1.0f) << "speed after 2 s of stopping";
}

TEST_F(MatchData, AtAPeriodStartComputerSkatersFillBothTeams) {
    fakes_.fake(simulation::hand_to_computer);
    constexpr uint32_t hand_over_computer_players = 0x800392B4;
    for (int16_t skaters = 3; skaters <= 5; ++skaters) {
        set(rdram(), front_end::game_options, front_end::game_option::skaters_per_side, skaters);
        const size_t before = fakes_.calls_to(simulation::hand_to_computer).size();
        call_with(rdram(), ctx(), hand_over_computer_players);
        const auto calls = fakes_.calls_to(simulation::hand_to_computer);
        uint32_t per_team[2] = {0, 0};
        for (size_t k = before; k < calls.size(); ++k) {
            ASSERT_LT(calls[k].a0, 2u);
            ++per_team[calls[k].a0];
        }
        EXPECT_EQ(per_team[0], static_cast<uint32_t>(skaters)) << skaters << " skaters a side, no users: team 0";
        EXPECT_EQ(per_team[1], static_cast<uint32_t>(skaters)) << skaters << " skaters a side, no users: team 1";
    }
}

TEST_F(MatchData, AFaceOffDrawStartedAfterTheDropWinsLateInAGame) {
    namespace sim = brelk::game::simulation;
    namespace anim = brelk::game::graphics::anim;
    fakes_.fake(sim::give_puck);
    fakes_.fake(sim::pass_puck);
    fakes_.fake(game::audio::faceoff_cue);
    constexpr uint32_t camera_routine = 0x80230000;
    fakes_.fake(camera_routine);
    set(rdram(), graphics::camera_view_routine, camera_routine);
    // An hour into the game clock the puck was dropped, and team 0's taker starts its draw.
    const float now = 3600.0f;
    set(rdram(), match_flow::game_clock, now);
    set(rdram(), match_flow::match_state, match_flow::match::game_state, match_flow::state_faceoff);
    set(rdram(), sim::puck_high_time, now - 0.5f);
    write_f32(rdram(), puck + puck_record::height.offset, 0.05f);
    const uint32_t taker = player_at(0, 2);
    const uint32_t animation = profile_address + 0x200;
    set(rdram(), taker, player::control, control_computer);
    set(rdram(), taker, player::team, int8_t{0});
    set(rdram(), taker, player::pass_receiver, int8_t{3});
    set(rdram(), team_table.at(0), sim::players::team::faceoff_taker, taker);
    set(rdram(), team_table.at(1), sim::players::team::faceoff_taker, 0u);
    write_u32(rdram(), taker + 0x54, animation);
    write_u16(rdram(), sim::faceoff_clip_ids.at(0), 49);
    write_u16(rdram(), sim::faceoff_clip_ids.at(1), 50);
    set(rdram(), animation, anim::clip, int16_t{49});
    set(rdram(), animation, anim::start_time, now - 0.1f);
    call_with(rdram(), ctx(), sim::resolve_draw);
    EXPECT_EQ(match_flow::game_state(rdram()), match_flow::state_play) << "the draw did not end the face-off";
    ASSERT_EQ(fakes_.calls_to(sim::give_puck).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(sim::give_puck)[0].a0, taker);
}

// The puck and its ice marker are scaled by their depth before the camera: whatever the camera's
// height and however far the point lies, they are drawn no larger than they are modelled, and
// near the camera no smaller than a quarter of that.
TEST_F(MatchData, ThePuckAndItsMarkerAreNeverDrawnLargerThanModelled) {
    match_flow::set_game_state(rdram(), match_flow::state_play);
    const uint32_t camera = graphics::main_camera, point = 0x80240000, scaled = 0x80240010;
    for (uint32_t k = 0; k < 9; ++k) write_f32(rdram(), camera + graphics::camera::rows + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    for (float eye_height : {4.0f, 30.0f, 80.0f}) {
        write_vec3(rdram(), camera + graphics::camera::eye, {0.0f, eye_height, 0.0f});
        for (float depth = -40.0f; depth <= 200.0f; depth += 4.0f) {
            write_vec3(rdram(), point, {3.0f, 0.0f, depth});
            call_with(rdram(), ctx(), simulation::scale_for_camera, point, graphics::identity_matrix3, scaled);
            const float s = read_f32(rdram(), scaled);
            EXPECT_LE(s, 1.0f) << "eye " << eye_height << " high, point " << depth << " ahead";
            EXPECT_GE(s, 0.25f) << "eye " << eye_height << " high, point " << depth << " ahead";
        }
    }
}

// The HUD's clock digits (tens of minutes, minutes, tens of seconds, seconds) of the time left.
TEST_F(MatchData, TheClockDigitsSpellTheTimeLeft) {
    struct Case {
        float left;
        int32_t digits[4];
    };
    const Case cases[] = {{155.0f, {0, 2, 3, 5}}, {59.5f, {0, 0, 5, 9}}, {600.0f, {1, 0, 0, 0}}, {1199.0f, {1, 9, 5, 9}}, {0.0f, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        set(rdram(), match_flow::match_state, match_flow::match::time_left, c.left);
        for (uint32_t n = 1; n <= 4; ++n) {
            EXPECT_EQ(static_cast<int32_t>(call_with(rdram(), ctx(), clock_digit, n)), c.digits[n - 1]) << c.left << " s, digit " << n;
        }
    }
}

} // namespace
} // namespace brelk::test
