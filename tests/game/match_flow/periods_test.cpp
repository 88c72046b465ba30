// Periods on the fixture: the period clock and its start and stop, the rules that decide a
// period, the end-of-period bookkeeping, computer control by the rule flags, and whole periods
// played on a scripted clock with a face-off drop, the banner, overtime goals and demonstrations.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// The tests call these routines by address, with arguments and results passed through the register
// context. func_80039238 takes a time in f12 and sets or starts the clock, func_8003922C stops it,
// func_800390E4 advances it and tells whether the period goes on, func_80039020 tells whether it
// is decided, func_800391DC reports the last second, func_80038324 closes the period,
// func_800392B4 hands players to the computer, and func_800396B8 plays a whole period.
zirera_func_t func_80039238, func_8003922C, func_800390E4, func_80039020, func_800391DC, func_80038324,
    func_800392B4, func_800396B8;
}

namespace brelk::test::periods_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;

// Base address of the match record; the match:: fields in these tests are offsets from it.
constexpr uint32_t m = match_state;

// Runs one clock or rule routine at a time on match fields written by hand. The tests loop over
// their cases in the same memory, so a case must set the inputs it depends on and cannot count on
// a fresh record.
class PeriodClockTest : public GameTest {
protected:
    PeriodClockTest() {
        load_game_code();
        // These neighbours are replaced so that a routine under test does just its own work. Their
        // calls are recorded, and the tests read from them which neighbour was reached, how often
        // and with what argument.
        fake_quietly(fakes_, {match_flow::simulation::stamp_goal_records, match_flow::players::reset_player_values, process_calls, match_flow::players::end_fight,
                              match_flow::audio::period_end_reaction, kernel::stop_arena_sounds, delete_hud_texts});
    }
    void scores(int16_t a, int16_t b) {
        set(rdram(), teams::team_table.at(0), teams::team::score, a);
        set(rdram(), teams::team_table.at(1), teams::team::score, b);
    }
    float left() const { return get(rdram(), m, match::time_left); }
};

// The time argument has two meanings. Zero leaves time_left alone and starts a stopped clock,
// which stamps the goal records and sets clock_mark; any other value is stored in time_left and
// leaves clock_running as it was. A new caller therefore cannot use zero to set the time left to
// zero.
TEST_F(PeriodClockTest, ZeroStartsTheStoppedClockAnyOtherTimeSetsIt) {
    struct Case {
        float time;
        int16_t running, mode;
        float left;
        int16_t running_after;
        size_t stamps;
    };
    // NaN compares unequal to zero, so it takes the path of an ordinary time and is stored.
    // Negative zero compares equal to zero and starts the clock.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{0.0f, 0, 0, 50.0f, 1, 1},
                                           {-0.0f, 0, 2, 50.0f, 1, 1},
                                           {0.0f, 1, 0, 50.0f, 1, 0},  // already running
                                           {0.0f, 0, 4, 50.0f, 0, 0},  // never in mode 4
                                           {120.0f, 0, 0, 120.0f, 0, 0},
                                           {nan, 0, 0, nan, 0, 0}}) {
        // The stamp count is per case, so calls recorded for the previous case must go first.
        fakes_.clear_calls();
        set(rdram(), m, match::time_left, 50.0f);
        set(rdram(), m, match::clock_running, c.running);
        set(rdram(), m, match::mode, c.mode);
        set(rdram(), m, match::clock_mark, 0.0f);
        set(rdram(), game_clock, 33.0f);
        // The routine reads its float argument from f12, the first float argument register of the
        // MIPS calling convention.
        set_f12(ctx(), c.time);
        func_80039238(rdram(), ctx());
        // NaN is not equal to itself, so EXPECT_EQ would fail even when the right value was
        // stored.
        if (std::isnan(c.left)) { EXPECT_TRUE(std::isnan(left())); }
        else { EXPECT_EQ(left(), c.left); }
        EXPECT_EQ(get(rdram(), m, match::clock_running), c.running_after) << c.time << " " << c.mode;
        EXPECT_EQ(fakes_.calls_to(match_flow::simulation::stamp_goal_records).size(), c.stamps);
        // Starting sets the mark to the current game clock, here 33, so the first step afterwards
        // charges just the time since the start and not the 33 seconds since a mark of 0.
        if (c.stamps != 0) { EXPECT_EQ(get(rdram(), m, match::clock_mark), 33.0f); }
    }
    func_8003922C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), m, match::clock_running), 0);
}

// A period is decided when no time is left, whatever the state. In states 7 and 11 it is also
// decided with under a second left, or by an uneven score from period 4 on outside mode 4. The
// cases change one condition at a time, so each refusal points to the condition that caused it.
TEST_F(PeriodClockTest, APeriodIsDecidedByTimeOrAnOvertimeGoalOfAnOrdinaryGame) {
    struct Case {
        float left;
        int32_t state;
        int16_t period, mode, a, b;
        uint32_t decided;
    };
    // The overtime rows have 10 seconds left to keep the time rules out of play, and the last two
    // rows are level in period 2 to keep the goal rule out.
    for (const Case& c : std::vector<Case>{
             {-0.5f, state_play, 1, 0, 0, 0, 1}, {0.0f, state_play, 1, 0, 0, 0, 1},
             {10.0f, state_play, 4, 0, 1, 0, 0},   // a goal counts only in states 7 and 11
             {10.0f, state_goal, 4, 0, 1, 0, 1}, {10.0f, state_after_fight, 5, 0, 0, 2, 1},
             {10.0f, state_goal, 3, 0, 1, 0, 0},   // not in overtime
             {10.0f, state_goal, 4, 4, 1, 0, 0},   // not in a special game
             {10.0f, state_goal, 4, 0, 1, 1, 0},   // level
             {0.5f, state_goal, 2, 0, 0, 0, 1},    // under a second left
             {0.5f, state_play, 2, 0, 0, 0, 0}}) {
        set(rdram(), m, match::time_left, c.left);
        set_game_state(rdram(), c.state);
        set(rdram(), m, match::period, c.period);
        set(rdram(), m, match::mode, c.mode);
        scores(c.a, c.b);
        func_80039020(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.decided) << c.left << " " << c.state << " " << c.period;
        // The check also tidies the time: the -0.5 row must come back without a sign, so later
        // code does not see a negative time. signbit is used because a comparison with zero would
        // let -0.0 through.
        if (c.left <= 0.0f) { EXPECT_EQ(std::signbit(left()), false); }
    }
}

// One step takes clock minus clock_mark off the time left, so 10 - (102.5 - 100) = 7.5, and stops
// at zero: 1 - 2 gives 0, not -1. Once time is out, the result stays 1 while the banner has more
// than its last second to go, or while the summary timer still runs in the state after a fight.
TEST_F(PeriodClockTest, TheClockRunsDownAndThePeriodWaitsForTheBannerAndTheSummary) {
    struct Case {
        int32_t abort;
        int16_t running;
        float left, mark, clock, banner_end;
        int32_t state;
        float summary;
        uint32_t goes_on;
        float left_after;
    };
    // With the clock at 102, a banner ending at 103.5 has 1.5 seconds to go and holds the period;
    // one ending at 102.5 has 0.5 and lets it end. The abort row returns 0 before the time is
    // touched, so its 10 seconds remain.
    for (const Case& c : std::vector<Case>{
             {0, 1, 10.0f, 100.0f, 102.5f, 0.0f, state_play, 0.0f, 1, 7.5f},
             {0, 0, 10.0f, 100.0f, 102.5f, 0.0f, state_play, 0.0f, 1, 10.0f},   // stopped clock
             {1, 1, 10.0f, 100.0f, 102.5f, 0.0f, state_play, 0.0f, 0, 10.0f},   // abort
             {0, 1, 1.0f, 100.0f, 102.0f, 0.0f, state_play, 0.0f, 0, 0.0f},     // ran out
             {0, 1, 1.0f, 100.0f, 102.0f, 103.5f, state_play, 0.0f, 1, 0.0f},   // banner still up
             {0, 1, 1.0f, 100.0f, 102.0f, 102.5f, state_play, 0.0f, 0, 0.0f},   // its last second
             {0, 1, 1.0f, 100.0f, 102.0f, 0.0f, state_after_fight, 0.5f, 1, 0.0f},
             {0, 1, 1.0f, 100.0f, 102.0f, 0.0f, state_after_fight, 0.0f, 0, 0.0f}}) {
        set(rdram(), m, match::abort, c.abort);
        set(rdram(), m, match::clock_running, c.running);
        set(rdram(), m, match::time_left, c.left);
        set(rdram(), m, match::clock_mark, c.mark);
        set(rdram(), game_clock, c.clock);
        set(rdram(), banner_end, c.banner_end);
        set_game_state(rdram(), c.state);
        set(rdram(), summary_timer, c.summary);
        func_800390E4(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.goes_on) << c.left << " " << c.banner_end << " " << c.state;
        EXPECT_EQ(left(), c.left_after);
        // The mark moves up to the game clock even while the period clock is stopped. Otherwise
        // the whole stoppage would be charged to the period in the first step after a restart.
        if (c.abort == 0) { EXPECT_EQ(get(rdram(), m, match::clock_mark), c.clock); }
    }
}

// The limit is strict: 0.9 seconds counts as the last second and 1.0 does not. With the
// demonstration flag set the answer is 0 even at 0.5 seconds.
TEST_F(PeriodClockTest, TheLastSecondIsNeverSeenInADemonstration) {
    for (auto [demo, left, expected] : std::vector<std::tuple<int32_t, float, uint32_t>>{
             {0, 0.9f, 1}, {0, 1.0f, 0}, {1, 0.5f, 0}}) {
        set(rdram(), m, match::demonstration, demo);
        set(rdram(), m, match::time_left, left);
        func_800391DC(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), expected);
    }
}

// Closing a period sets tied from the scores and game_over from kind, period and score. In kind 0,
// period 3 ends the game unless it is level, and period 4 ends it even at 1-1. In kind 4 a level
// period 4 leaves the game open, and period 5 at 2-1 ends it.
TEST_F(PeriodClockTest, ClosingAPeriodSettlesTheResultAndTheStoppage) {
    struct Case {
        int16_t kind, period, a, b;
        int32_t state;
        uint8_t fight_calls;
        int32_t demo;
        int16_t tied, over;
        // Address of the neighbour expected to settle the stoppage. State after a fight goes to
        // process_calls; a running fight goes to end_fight, unless fight calls are pending, when
        // process_calls takes it instead. Ordinary play calls neither.
        uint32_t stoppage_routine;  // 0 none
    };
    for (const Case& c : std::vector<Case>{
             {0, 2, 1, 1, state_play, 0, 0, 1, 0, 0},
             {0, 3, 2, 1, state_after_fight, 0, 0, 0, 1, process_calls},
             {0, 3, 1, 1, state_fight, 0, 0, 1, 0, match_flow::players::end_fight},
             {0, 4, 1, 1, state_fight, 1, 0, 1, 1, process_calls},  // fight calls win over the fight
             {4, 4, 1, 1, state_play, 0, 1, 1, 0, 0},
             {4, 5, 2, 1, state_play, 0, 0, 0, 1, 0}}) {
        fakes_.clear_calls();
        set(rdram(), m, match::kind, c.kind);
        set(rdram(), m, match::period, c.period);
        scores(c.a, c.b);
        set_game_state(rdram(), c.state);
        set(rdram(), fight_calls_pending, c.fight_calls);
        set(rdram(), m, match::demonstration, c.demo);
        func_80038324(rdram(), ctx());
        EXPECT_EQ(get(rdram(), m, match::tied), c.tied);
        EXPECT_EQ(get(rdram(), m, match::game_over), c.over) << c.kind << " " << c.period;
        EXPECT_EQ(fakes_.calls_to(process_calls).size(), c.stoppage_routine == process_calls ? 1u : 0u);
        EXPECT_EQ(fakes_.calls_to(match_flow::players::end_fight).size(), c.stoppage_routine == match_flow::players::end_fight ? 1u : 0u);
        // Comparing the whole argument list checks the count as well as the value: one reaction
        // carrying the game_over result, and none in a demonstration.
        EXPECT_EQ(first_arguments(fakes_, match_flow::audio::period_end_reaction),
                  c.demo == 0 ? std::vector<uint32_t>{static_cast<uint32_t>(c.over)} : std::vector<uint32_t>{});
        EXPECT_EQ(fakes_.calls_to(delete_hud_texts).size(), 1u);
    }
}

// For each team the routine works out how many players the computer should run, subtracts the
// users admitted to that team and calls return_to_computer once per remaining player. The argument
// is the team index, so the recorded list shows both the counts and the order, team 0 before team
// 1.
TEST_F(PeriodClockTest, RuleFlagsHandPlayersToTheComputerTeamByTeam) {
    struct Case {
        uint32_t flags;
        int16_t mode, skaters;
        int8_t admitted_in_team0;  // users admitted among team 0's two slots
        std::vector<uint32_t> teams_handed;
    };
    // Flag 0x02 asks for one player of team 0 and 0x04 for two more; 0x08 and 0x10 do the same for
    // team 1. An ordinary game adds skaters - 3 to both teams. In the special game the larger flag
    // stands for skaters - 1 instead, so 0x18 with 5 skaters gives 1 + 4 = 5 calls and no extra.
    for (const Case& c : std::vector<Case>{
             {0x00, 0, 3, 0, {}},
             {0x02, 0, 3, 0, {0}},
             {0x06, 0, 4, 0, {0, 0, 0, 0, 1}},       // 2 + 1 + (4 - 3), and team 1's extra
             {0x06, 0, 4, 2, {0, 0, 1}},             // two admitted users count already
             {0x18, 1, 5, 0, {1, 1, 1, 1, 1}},       // special game: n = skaters - 1, no extra
             {0x00, 0, 5, 0, {0, 0, 1, 1}}}) {       // skaters above 3 for both teams
        fakes_.clear_calls();
        fakes_.fake(match_flow::simulation::return_to_computer);
        set(rdram(), game_flags, c.flags);
        set(rdram(), m, match::mode, c.mode);
        set(rdram(), menus::game_options, menus::game_option::skaters_per_side, c.skaters);
        // The four user records have the same state in every case, so the user slots of the teams
        // decide how many are counted.
        for (uint32_t u = 0; u < 4; ++u) set(rdram(), users::user_table.at(u), users::user_record::state, int8_t{2});
        // A slot of -1 holds no user. Team 0 gets users 0 and 1 as the case asks, while team 1
        // stays empty and serves as the comparison.
        const uint32_t t0 = teams::team_table.at(0), t1 = teams::team_table.at(1);
        set(rdram(), t0, teams::team::first_user, c.admitted_in_team0 > 0 ? int8_t{0} : int8_t{-1});
        set(rdram(), t0, teams::team::second_user, c.admitted_in_team0 > 1 ? int8_t{1} : int8_t{-1});
        set(rdram(), t1, teams::team::first_user, int8_t{-1});
        set(rdram(), t1, teams::team::second_user, int8_t{-1});
        func_800392B4(rdram(), ctx());
        EXPECT_EQ(first_arguments(fakes_, match_flow::simulation::return_to_computer), c.teams_handed) << std::hex << c.flags;
    }
}

// A whole period with every neighbour faked: each frame end advances the clock by `step`.
class PlayPeriodTest : public GameTest {
protected:
    // The period routine runs for real while set-up, drawing, sound and player updates are faked.
    // Time moves through the end_frame fake alone, so frame counts follow exactly from step_ and
    // the length passed to play().
    PlayPeriodTest() {
        load_game_code();
        fake_quietly(fakes_, {
            teams::rebalance_teams, match_flow::audio::reset_announcer, match_flow::audio::announcer_pause,
            match_flow::audio::reset_announcer_phrase, kernel::reload_match_assets, kernel::load_asset,
            graphics::reset_instances, teams::reset_model_nodes, graphics::reset_sprite_pool,
            graphics::set_view_degrees, graphics::set_ambient, reset_messages, match_flow::players::rebuild_rink,
            menus::audio::start_named_entry, graphics::take_instance, graphics::create_instance_display,
            kernel::print_text, kernel::find_image, kernel::find_object, graphics::replace_part_image,
            bind_match_resources, kernel::flush_input, kernel::find_palette, users::admit_users,
            match_flow::simulation::period_goal_step, users::set_up_puck, kernel::arena_period_start, forget_countdown_boxes,
            match_flow::simulation::first_period_step, start_match_referee, users::create_ice_marker,
            match_flow::players::period_placement_step, check_clock_limit, catch_up_clock, match_flow::simulation::set_up_faceoff, bind_hud,
            show_banner, graphics::player_view, menus::audio::music_command, match_flow::players::update_players,
            match_flow::players::fight_frame, users::puck_frame, match_flow::players::frame_step, graphics::camera_director, render_frame,
            referee_frame, update_countdown_boxes, kernel::arena_sound_step, end_of_period_scene, menus::audio::stop_all_effects,
            menus::audio::stop_song, match_flow::simulation::stamp_goal_records, match_flow::players::reset_player_values, process_calls,
            match_flow::players::end_fight, match_flow::audio::period_end_reaction, kernel::stop_arena_sounds, delete_hud_texts,
            remove_penalty, hand_role_to_teammate, graphics::rest_line_fatigue});
        // Zero from both checks means that nobody joins or leaves, so a demonstration runs until a
        // test scripts a press.
        fakes_.fake_returning(join_in_check, 0);
        fakes_.fake_returning(leave_on_button, 0);
        for (uint32_t lookup : {kernel::find_image, kernel::find_palette, graphics::take_instance}) fakes_.fake_returning(lookup, 0);
        plant_word(graphics::root_instance, 0x80350000);
        set(rdram(), brelk::game::mode_screens::league_teams, 0x80300000u);
        set(rdram(), m, match::period, int16_t{1});
        // The face-off drops the puck on the frame `drop_frame_`.
        fakes_.fake(match_flow::simulation::faceoff_frame, [this](uint8_t* rdram, zirera_context* ctx) {
            // Setting a time of zero starts the stopped clock, so the fake drop goes through the
            // real clock routine. The frame is compared before end_frame counts it, which makes
            // drop_frame_ zero-based: 3 means three full frames pass first.
            if (frame_ == drop_frame_) {
                set_f12(ctx, 0.0f);
                call_address(rdram, ctx, set_period_clock);
            }
        });
        fakes_.fake(end_frame, [this](uint8_t* rdram, zirera_context*) {
            // Counted before the callback runs, so on_frame_ sees 1 at the end of the first frame.
            ++frame_;
            set(rdram, game_clock, get(rdram, game_clock) + step_);
            if (on_frame_) on_frame_(frame_);
            // Without this limit a period that fails to end would hang the test run. The longest
            // period here takes 203 frames, far below it.
            if (frame_ > 5000) throw LeaveLoop{};
        });
        set(rdram(), game_clock, 10.0f);
    }
    // Plays one period of `length` seconds and returns its result: 0 for a period that ran its
    // course, 1 when somebody joined a demonstration.
    uint32_t play(float length) {
        set_f12(ctx(), length);
        func_800396B8(rdram(), ctx());
        return result_u32(ctx());
    }
    float left() const { return get(rdram(), m, match::time_left); }
    int frame_ = 0, drop_frame_ = 3;
    float step_ = 0.5f;
    std::function<void(int)> on_frame_;
};

// Checks the basic path: full time is kept until the drop, then 2.0 seconds at 0.5 a frame take
// four frames. The end-of-period scene, the banner and the song stop must each come exactly once,
// and each frame must be rendered once.
TEST_F(PlayPeriodTest, TheClockRunsFromTheDropAndThePeriodEndsAtZero) {
    std::vector<float> left_by_frame;
    on_frame_ = [&](int) { left_by_frame.push_back(left()); };
    EXPECT_EQ(play(2.0f), 0u);
    // Frames 0-2 before the drop keep the full time; from the drop it falls by 0.5 s a frame.
    ASSERT_GE(left_by_frame.size(), 4u);
    EXPECT_EQ(left_by_frame[0], 2.0f);
    EXPECT_EQ(left_by_frame[2], 2.0f);
    EXPECT_EQ(left(), 0.0f);
    EXPECT_EQ(frame_, 3 + 4);  // three frames before the drop, then four half seconds
    EXPECT_EQ(fakes_.calls_to(end_of_period_scene).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(render_frame).size(), static_cast<size_t>(frame_));
    EXPECT_EQ(first_arguments(fakes_, render_frame)[0], 1u);
    const auto banner = fakes_.calls_to(show_banner);
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_EQ(banner[0].f12.fl, 4.0f);
    EXPECT_EQ(banner[0].a1, 1u);
    EXPECT_EQ(fakes_.calls_to(menus::audio::stop_song).size(), 1u);
}

TEST_F(PlayPeriodTest, ThePeriodWaitsUntilTheBannerIsInItsLastSecond) {
    drop_frame_ = 0;
    on_frame_ = [&](int f) {
        // The game clock starts at 10, so after frame 1 it reads 10.5 and the banner ends at 15.5.
        // After frame 9 it reads 14.5, exactly one second short, which still holds the period;
        // after frame 10 it reads 15.0 and the period can end.
        if (f == 1) set(rdram(), banner_end, get(rdram(), game_clock) + 5.0f);
    };
    play(1.0f);
    // Time runs out after two frames; the banner that ends 5 s after frame 1 holds the end until
    // the clock passes its end less one second: frame 10.
    EXPECT_EQ(left(), 0.0f);
    EXPECT_EQ(frame_, 10);
}

// The same 1-0 goal is scored at frame 5 of period 4 in three states. States 7 and 11 end the
// period at once; in ordinary play the goal decides nothing and the 100 seconds run out.
TEST_F(PlayPeriodTest, AnOvertimeGoalEndsThePeriodInStatesSevenAndEleven) {
    for (int32_t state : {state_goal, state_after_fight, state_play}) {
        // Drop and goal are both timed by frame_, so it must restart with each state.
        frame_ = 0;
        set(rdram(), m, match::period, int16_t{4});
        set(rdram(), banner_end, 0.0f);
        on_frame_ = [&](int f) {
            if (f == 5) {
                set_game_state(rdram(), state);
                set(rdram(), teams::team_table.at(0), teams::team::score, int16_t{1});
            }
        };
        // Puts the state back to play when the face-off is set up. Otherwise the goal state left
        // by the previous pass would still be set when the next period starts.
        fakes_.fake(match_flow::simulation::set_up_faceoff, [](uint8_t* rdram, zirera_context*) { set_game_state(rdram, state_play); });
        play(100.0f);
        // Three frames before the drop and 100 / 0.5 = 200 after it.
        if (state == state_play) { EXPECT_EQ(frame_, 3 + 200) << state; }
        else { EXPECT_EQ(frame_, 5) << state; }
        set(rdram(), teams::team_table.at(0), teams::team::score, int16_t{0});
    }
}

// A join returns 1 and a button press 0, which is how the caller tells them apart. With neither,
// the period must have played more than 20 seconds: after frame 43 it has played 40 half seconds,
// exactly 20, so it ends at frame 44 with 79.5 seconds left.
TEST_F(PlayPeriodTest, ADemonstrationEndsOnAJoinAButtonOrItsTimeLimits) {
    struct Case {
        int join_frame, button_frame;
        uint32_t result;
        int frames;
    };
    for (const Case& c : std::vector<Case>{{4, -1, 1, 4}, {-1, 6, 0, 6}, {-1, -1, 0, 44}}) {
        fakes_.clear_calls();
        frame_ = 0;
        set(rdram(), m, match::demonstration, 1);
        // The fakes hold the case by reference, so they have to be installed again in each pass. A
        // join_frame or button_frame of -1 never matches frame_.
        fakes_.fake(join_in_check, [&](uint8_t*, zirera_context* ctx) { set_result(ctx, frame_ == c.join_frame ? 1u : 0u); });
        fakes_.fake(leave_on_button, [&](uint8_t*, zirera_context* ctx) { set_result(ctx, frame_ == c.button_frame ? 1u : 0u); });
        EXPECT_EQ(play(100.0f), c.result);
        // Without a press: more than 20 s played with more than 6 s left ends it.
        EXPECT_EQ(frame_, c.frames) << c.join_frame << " " << c.button_frame;
        // A demonstration skips the end-of-period scene but still goes through the closing
        // bookkeeping.
        EXPECT_TRUE(fakes_.calls_to(end_of_period_scene).empty());
        EXPECT_EQ(fakes_.calls_to(match_flow::players::reset_player_values).size(), 1u);  // the bookkeeping ran
    }
}

TEST_F(PlayPeriodTest, TheArenaSoundWordFollowsTheTimeLeftAndStepsFromTheSecondFrame) {
    drop_frame_ = 0;
    std::vector<int32_t> words;
    // The word is sampled at the end of each frame. It starts as 9, which is not an expected
    // value, so the first sample proves that the period wrote it.
    on_frame_ = [&](int) { words.push_back(get(rdram(), kernel::arena_sound_state)); };
    set(rdram(), kernel::arena_sound_state, 9);
    // The set-up fake used here leaves the state alone, so the face-off state lasts through the
    // period and gives the 1 expected before the last second.
    set_game_state(rdram(), state_faceoff);
    play(1.5f);
    // 1.5 s at the first frame (face-off state: 1), 1.0 s, 0.5 s (0), then 0 left (3).
    EXPECT_EQ(words, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(fakes_.calls_to(kernel::arena_sound_step).size(), 1u);  // the second frame arms it, the third steps
}

TEST_F(PlayPeriodTest, CarriedPenaltiesAreWalkedAsRemovalsLeaveTheList) {
    // Two entries of team 0, which is down to three: both are removed, the first from the head.
    const uint32_t first = penalty_pool + 0x10, second = penalty_pool + 0x20;
    set(rdram(), m, match::period, int16_t{2});
    set(rdram(), teams::team_table.at(0), teams::team::players_in_play, int8_t{3});
    set(rdram(), penalty_pool, penalty_list::head, first);
    set(rdram(), penalty_pool, penalty_list::tail, second);
    set(rdram(), first, penalty_entry::next, second);
    set(rdram(), first, penalty_entry::player, teams::player_at(0, 1));
    set(rdram(), second, penalty_entry::next, 0u);
    set(rdram(), second, penalty_entry::player, teams::player_at(0, 3));
    // Stands in for the real removal: the head moves on to the next entry, and the removed entry's
    // link is overwritten with free_block. A walk that read the link after the removal would
    // follow free_block and miss the second penalty.
    fakes_.fake(remove_penalty, [](uint8_t* rdram, zirera_context* ctx) {
        const uint32_t e = arg_u32(ctx, 0);
        set(rdram, penalty_pool, penalty_list::head, get(rdram, e, penalty_entry::next));
        set(rdram, e, penalty_entry::next, free_block);
    });
    on_frame_ = [&](int f) {
        // The penalties are dealt with before the first frame ends, so the test leaves the loop
        // there instead of playing the 60 seconds.
        if (f == 1) throw LeaveLoop{};
    };
    EXPECT_THROW(play(60.0f), LeaveLoop);
    EXPECT_EQ(first_arguments(fakes_, remove_penalty), (std::vector<uint32_t>{first, second}));
}

// In mode 4 the drop at frame 3 asks for the clock to start and is refused, so the time stays at
// 60 and cannot end the period. The test has to leave by itself at frame 10, well after the drop
// and the score at frame 2.
TEST_F(PlayPeriodTest, ModeFourStopsTheClockAndMarksTheHumanSide) {
    set(rdram(), m, match::mode, int16_t{4});
    set(rdram(), teams::team_table.at(0), teams::team::owner, int8_t{-1});
    on_frame_ = [&](int f) {
        if (f == 2) set(rdram(), teams::team_table.at(1), teams::team::score, int16_t{1});
        if (f == 10) throw LeaveLoop{};
    };
    EXPECT_THROW(play(60.0f), LeaveLoop);
    EXPECT_EQ(get(rdram(), m, match::clock_running), 0);
    EXPECT_EQ(left(), 60.0f);  // the drop does not start the clock; a score does not end it
    // Team 0 was given owner -1, so the flag goes to team 1, and the one player_view call carries
    // the same index.
    EXPECT_EQ(get(rdram(), teams::team_table.at(1), teams::team::goal_flag), 1);
    // The start time is taken from the game clock, which the fixture set to 10 before the first
    // frame.
    EXPECT_EQ(get(rdram(), m, match::special_start), 10.0f);
    EXPECT_EQ(first_arguments(fakes_, graphics::player_view), (std::vector<uint32_t>{1}));
}

} // namespace
} // namespace brelk::test::periods_test
