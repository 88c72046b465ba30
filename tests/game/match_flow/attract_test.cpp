// The attract sequence on the fixture: the cycle's steps over the ROM table, the front-end step
// and its wrap, the record-list repeat, START and the options restored; demo segments and their
// period rules; the title screen's time limit.
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// The four routines under test run on guest memory: a test plants globals, replaces the callees
// with recording fakes, calls a routine with rdram and the context, then reads the globals and the
// recorded calls back. The cycle picks its screens from a table in memory, so the fakes planted
// there also decide when it stops, by raising the exit flag. The demo segment and the title screen
// depend on fakes in the same way, for the time left in a period and for the running clock.
zirera_func_t func_8000F634, func_80010A98, func_8001070C, func_8000FAB4;
}

namespace brelk::test::attract_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace option = brelk::game::front_end::game_option;

// Holds 48 words, each the address of the routine for one attract_index.
constexpr uint32_t table = 0x800A3480;
constexpr uint32_t front_end_entry = 0x8000F3F0;
constexpr uint32_t screen_a = 0x80010CFC, screen_b = 0x80010D1C;  // two entries faked as screens

// Drives the whole cycle with recording screens. The cycle runs until a screen raises
// frontend_exit_flag, so a test bounds its run with stop_after_ before the call.
class AttractCycleTest : public GameTest {
protected:
    AttractCycleTest() {
        load_game_code();
        fake_quietly(fakes_, {menus::reset_menu_input, match_flow::mode_screens::assign_teams, users::set_default_user_teams,
                              activate_user, menus::audio::interface_event});
        // Even entries get screen_a and odd ones screen_b. The START test relies on this: the
        // first index visited is 1, so screen_b is the first routine called.
        for (uint32_t i = 0; i < 48; ++i) plant_game_value(table + 4 * i, i % 2 == 0 ? screen_a : screen_b);
        // The front-end entry is faked too, so a cycle that called it instead of stepping over it
        // would show up as an extra index in visited_.
        for (uint32_t routine : {screen_a, screen_b, front_end_entry}) {
            // The fake captures this and reads stop_after_ and start_pad_ at call time, so a test
            // may still change both after the constructor has run.
            fakes_.fake(routine, [this](uint8_t* rdram, zirera_context*) {
                visited_.push_back(get(rdram, attract_index));
                if (static_cast<int>(visited_.size()) == stop_after_) {
                    set(rdram, menus::frontend_exit_flag, int16_t{1});
                    set(rdram, attract_start_pad, start_pad_);
                }
            });
        }
        // The period-length table: row r, column c holds 100 r + c.
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t c = 0; c < 4; ++c) plant_game_value(menus::period_length_entry(r, c), 100.0f * r + c);
    }
    // The value of attract_index at each faked call, in call order.
    std::vector<int32_t> visited_;
    int stop_after_ = 3;
    // Written to attract_start_pad together with the exit flag, on the last visit only.
    int32_t start_pad_ = -1;
};

// The index is advanced before the call, so the run begins at 1. Visits 0 to 3 see 1 to 4, entry 5
// is skipped, and from there visit k sees k + 2 up to 46 at visit 44. Entry 47 is skipped as well,
// which brings the next visit to 0.
TEST_F(AttractCycleTest, StepsThroughTheTableWrappingAndSteppingOverTheFrontEnd) {
    plant_game_value(table + 4 * 47, front_end_entry);  // the last entry: its step wraps
    plant_game_value(table + 4 * 5, front_end_entry);
    set(rdram(), menus::frontend_intro_seen, int16_t{1});
    // The wrap comes at the 46th visit, so 50 visits carry the run a few entries past it.
    stop_after_ = 50;
    func_8000F634(rdram(), ctx());
    // An assertion, because the indexing below would read outside the vector after a short run.
    ASSERT_EQ(visited_.size(), 50u);
    EXPECT_EQ(visited_[0], 1);
    EXPECT_EQ(visited_[3], 4);
    EXPECT_EQ(visited_[4], 6);  // entry 5 stepped over
    EXPECT_EQ(visited_[44], 46);
    EXPECT_EQ(visited_[45], 0);  // entry 47 stepped over, wrapped to 0
    // Default teams are set once for each screen shown; the entries stepped over add no call.
    EXPECT_EQ(fakes_.calls_to(users::set_default_user_teams).size(), 50u);
}

// With the byte set, the index stays at 47 on every visit instead of wrapping to 0.
TEST_F(AttractCycleTest, TheRecordListsRepeatTheLastEntry) {
    set(rdram(), brelk::game::Global<uint8_t>{0x800C9F50}, uint8_t{1});
    func_8000F634(rdram(), ctx());
    EXPECT_EQ(visited_, (std::vector<int32_t>{47, 47, 47}));
}

// The copies hold the user's own choices, and the cycle plays under other values. The test samples
// the options from inside a screen and again after the return, to tell the two apart.
TEST_F(AttractCycleTest, StartActivatesThePadAndTheUsersOptionsComeBack) {
    start_pad_ = 2;
    set(rdram(), menus::game_options, option::play_style_copy, int16_t{2});  // any nonzero style: row 1
    set(rdram(), menus::game_options, option::skaters_copy, int16_t{5});
    set(rdram(), menus::game_options, option::rules_copy, int16_t{1});
    set(rdram(), menus::game_options, option::period_length_option, int16_t{7});  // beyond the table: column 3
    set(rdram(), match_state, match::demonstration, 1);
    // The -1 start values cannot pass the checks below, so they also prove that the screen ran.
    float length_in_cycle = -1.0f;
    int16_t skaters_in_cycle = -1;
    // Replaces the constructor's fake for screen_b. This one does not record its visit and ends
    // the cycle at once, so stop_after_ and start_pad_ play no part in it.
    fakes_.fake(screen_b, [&](uint8_t* rdram, zirera_context*) {
        length_in_cycle = get(rdram, menus::game_options, option::period_length);
        skaters_in_cycle = get(rdram, menus::game_options, option::skaters_per_side);
        set(rdram, menus::frontend_exit_flag, int16_t{1});
        set(rdram, attract_start_pad, 2);
    });
    func_8000F634(rdram(), ctx());
    // Style 2 selects row 1 and option 7 is held to column 3, so the planted table gives 100 * 1 +
    // 3 = 103.
    EXPECT_EQ(length_in_cycle, 103.0f);
    // The cycle plays with 3 skaters a side although the user's copy says 5; the 5 is back after
    // the return.
    EXPECT_EQ(skaters_in_cycle, 3);
    // The pad number left by the screen is handed on unchanged, and only once.
    EXPECT_EQ(first_arguments(fakes_, activate_user), (std::vector<uint32_t>{2}));
    EXPECT_EQ(get(rdram(), menus::game_options, option::play_style_option), 2);
    EXPECT_EQ(get(rdram(), menus::game_options, option::skaters_per_side), 5);
    EXPECT_EQ(get(rdram(), menus::game_options, option::rules_option), 1);
    EXPECT_EQ(get(rdram(), menus::game_options, option::period_length), 103.0f);
    // The flag was 1 going in, so the 0 shows that the cycle cleared it.
    EXPECT_EQ(get(rdram(), match_state, match::demonstration), 0);
    EXPECT_EQ(first_arguments(fakes_, menus::audio::interface_event), (std::vector<uint32_t>{27}));
}

// Runs single demo segments without playing any hockey: a test's play_period fake writes the time
// left and the scores that a real period would have produced.
class DemoSegmentTest : public GameTest {
protected:
    DemoSegmentTest() {
        load_game_code();
        fake_quietly(fakes_, {users::set_default_user_teams, teams::clear_teams_keeping_owners,
                              match_flow::mode_screens::assign_teams, match_flow::players::rebuild_rink, new_demo_teams,
                              menus::audio::interface_event});
        // No one joins by default; the join test overrides this answer.
        fakes_.fake_returning(join_in_check, 0);
        set(rdram(), menus::game_options, option::period_length, 240.0f);
    }
};

// Each case is one segment. The period and the time left are carried between segments in two float
// globals, and the segment decides from the result whether to keep them, move to the next period
// or begin a new game.
TEST_F(DemoSegmentTest, PeriodsEndByTimeOrAnOvertimeGoalAndGamesByTheirLastPeriod) {
    constexpr Global<float> time_left_global{0x800C6BA0}, period_global{0x800C6BA4};
    // The first four fields are what the segment starts from and what the faked play leaves; the
    // last three are the expected carried values and the number of new games.
    struct Case {
        float period, left_after;
        int16_t a, b;
        float period_next, left_next;
        size_t new_games;
    };
    // With 30 left, period 1 simply goes on, while 5 left ends it: period 2 follows with the full
    // 240. A tie after period 2 leads to period 3, but a lead there starts a new game at period 1.
    // In period 4 a lead ends the game even with 30 left.
    for (const Case& c : std::vector<Case>{{1.0f, 30.0f, 0, 0, 1.0f, 30.0f, 0},
                                           {1.0f, 5.0f, 0, 0, 2.0f, 240.0f, 0},
                                           {2.0f, 3.0f, 1, 0, 1.0f, 240.0f, 1},   // into period 3 with a lead
                                           {2.0f, 3.0f, 1, 1, 3.0f, 240.0f, 0},
                                           {4.0f, 30.0f, 2, 1, 1.0f, 240.0f, 1},  // an overtime goal
                                           {4.0f, 30.0f, 1, 1, 4.0f, 30.0f, 0}}) {
        // Keeps the new_demo_teams count to this case alone.
        fakes_.clear_calls();
        set(rdram(), period_global, c.period);
        set(rdram(), time_left_global, 100.0f);
        int16_t period_played = 0;
        // Set again for each case because it refers to that case's data and to the local
        // period_played.
        fakes_.fake(play_period, [&](uint8_t* rdram, zirera_context* ctx) {
            // The time left travels as the first float argument, in register f12.
            EXPECT_EQ(f12(ctx), 100.0f);
            period_played = get(rdram, match_state, match::period);
            set(rdram, match_state, match::time_left, c.left_after);
            set(rdram, teams::team_table.at(0), teams::team::score, c.a);
            set(rdram, teams::team_table.at(1), teams::team::score, c.b);
        });
        func_80010A98(rdram(), ctx());
        // The carried period is a float; it has to reach match_state as an integer before play
        // starts.
        EXPECT_EQ(period_played, static_cast<int16_t>(c.period));
        EXPECT_EQ(get(rdram(), period_global), c.period_next) << c.period << " " << c.left_after;
        EXPECT_EQ(get(rdram(), time_left_global), c.left_next);
        EXPECT_EQ(fakes_.calls_to(new_demo_teams).size(), c.new_games);
    }
}

// The rink option is sampled during play and after it, since only the value in play should differ
// from the user's setting.
TEST_F(DemoSegmentTest, TheLargeRinkIsSetAsideForTheSegmentAndAJoinEndsTheCycle) {
    set(rdram(), menus::game_options, option::rink_size_option, int16_t{1});
    int16_t rink_in_play = -1;
    fakes_.fake(play_period, [&](uint8_t* rdram, zirera_context*) {
        rink_in_play = get(rdram, menus::game_options, option::rink_size_option);
        set(rdram, match_state, match::time_left, 50.0f);
    });
    fakes_.fake_returning(join_in_check, 1);
    func_80010A98(rdram(), ctx());
    // Play sees option 0, and the 1 is put back afterwards. The rink is rebuilt at both changes,
    // which gives the two rebuild calls.
    EXPECT_EQ(rink_in_play, 0);
    EXPECT_EQ(get(rdram(), menus::game_options, option::rink_size_option), 1);
    EXPECT_EQ(fakes_.calls_to(match_flow::players::rebuild_rink).size(), 2u);
    // The nonzero answer of join_in_check is what raises the exit flag that the cycle's loop ends
    // on.
    EXPECT_EQ(get(rdram(), menus::frontend_exit_flag), 1);
}

// Start-up fills the two carried globals that the segments read: period 1 and the configured
// length of 240.
TEST_F(DemoSegmentTest, StartUpBeginsADemonstrationInTheFirstPeriod) {
    func_8000FAB4(rdram(), ctx());
    EXPECT_EQ(get(rdram(), match_state, match::demonstration), 1);
    EXPECT_EQ(get(rdram(), Global<float>{0x800C6BA4}), 1.0f);
    EXPECT_EQ(get(rdram(), Global<float>{0x800C6BA0}), 240.0f);
    EXPECT_EQ(fakes_.calls_to(new_demo_teams).size(), 1u);
}

// Replaces all drawing and sound, so that only the clock and the START check steer the screen's
// loop.
class TitleScreenTest : public GameTest {
protected:
    TitleScreenTest() {
        load_game_code();
        fake_quietly(fakes_, {menus::audio::interface_event, set_up_screen_scene, menus::audio::start_named_entry,
                              kernel::find_object, graphics::replace_part_image, graphics::create_instance_display,
                              kernel::load_asset, graphics::place_camera, graphics::add_light, graphics::create_sprite_chain,
                              menus::audio::start_song, menus::audio::stop_song, render_frame, graphics::copy_matrix,
                              graphics::rotate_about_y, kernel::place_display_object, users::admit_users});
        fakes_.fake_returning(kernel::find_image, 0);
        // One fixed guest address serves as the instance.
        fakes_.fake_returning(graphics::take_instance, 0x80370000);
        fakes_.fake_returning(start_pressed, 0);
        fakes_.fake_returning(leave_on_button, 0);
        // The loop measures time by game_clock, which advances only here. Half seconds are exact
        // in binary, so the frame count can be compared exactly.
        fakes_.fake(end_frame, [this](uint8_t* rdram, zirera_context*) {
            ++frames_;
            set(rdram, game_clock, get(rdram, game_clock) + 0.5f);
            // Bounds a loop that would otherwise never end; 100 is well above the 33 frames
            // expected.
            if (frames_ > 100) throw LeaveLoop{};
        });
        set(rdram(), game_clock, 20.0f);
        // Each view gets a distinct address, so the routine stored for view 0 can be told from
        // that of view 3, which is set below as the starting view.
        for (uint32_t v = 0; v < 7; ++v) plant_word(menus::camera_view_routines.at(v), 0x80010000 + v);
        set(rdram(), graphics::camera_view, int16_t{3});
    }
    int frames_ = 0;
};

// The first run ends by time and the second by a press. The clock is not set back in between: it
// continues from 36.5, so the second run also shows that the limit counts from the screen's own
// start.
TEST_F(TitleScreenTest, EndsAfterSixteenSecondsOrAStartPress) {
    func_8001070C(rdram(), ctx());
    EXPECT_EQ(frames_, 1 + 32);  // the first frame, then 16 s in half seconds
    EXPECT_EQ(get(rdram(), match_state, match::demonstration), 2);
    EXPECT_EQ(get(rdram(), graphics::camera_view), 0);
    EXPECT_EQ(get(rdram(), graphics::camera_view_routine), 0x80010000u);
    EXPECT_EQ(fakes_.calls_to(menus::audio::stop_song).size(), 1u);
    frames_ = 0;
    int checks = 0;
    // Checks one and two report no press and each is followed by a frame; the third ends the
    // screen before another frame, hence 1 + 2.
    fakes_.fake(start_pressed, [&](uint8_t*, zirera_context* ctx) { set_result(ctx, ++checks == 3 ? 1u : 0u); });
    func_8001070C(rdram(), ctx());
    EXPECT_EQ(frames_, 1 + 2);
    EXPECT_EQ(get(rdram(), menus::frontend_exit_flag), 1);
}

} // namespace
} // namespace brelk::test::attract_test
