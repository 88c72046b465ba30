// The main game thread on the fixture: the periods a game plays by its scores and kind, quick
// start, special games, a refused sign-in, the view choice, the user routines between periods,
// and the thread entry with its seed hook.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow_fakes.hpp"
#include "guest_os_fakes.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Guest routines the tests call directly: func_8003A7B4 is the main loop, func_80047E5C the thread
// entry, func_8003A6D8 switches flags off for a special game, and the other three update the user
// records between periods.
zirera_func_t func_80047E5C, func_8003A7B4, func_8003A6D8, func_8003A3E0, func_8003A514, func_8003A670;
}

namespace brelk::test::main_thread_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace screens = brelk::game::mode_screens;

constexpr uint32_t m = match_state;
constexpr uint32_t view_routines_base = 0x80400000;

// Runs the real main loop with its neighbours faked. The fake front end and the fake period drive
// the run: they call a test's hooks, plant the scores from scores_ and note what the loop passed
// in, and a test checks those notes and guest memory after run().
class MainLoopTest : public GameTest {
protected:
    MainLoopTest() {
        load_game_code();
        fake_quietly(fakes_, {menus::reset_front_end, teams::clear_teams, users::reset_users, attract_cycle,
                              users::set_default_user_teams, teams::clear_teams_keeping_owners,
                              match_flow::audio::announcer_pause, menus::audio::event_with_argument,
                              match_flow::mode_screens::make_users_anonymous, match_flow::mode_screens::prepare_team_selection, match_flow::mode_screens::assign_teams,
                              match_flow::mode_screens::team_selection, presentation, kernel::reload_pak_users,
                              match_flow::audio::game_over_sound, match_flow::mode_screens::statistics_screens, match_flow::front_end::offer_records,
                              teams::reset_teams, users::halve_user_counters, users::clear_user_selections});
        fakes_.fake_returning(join_in_check, 1);
        // A nonzero result lets the game go on. Tests of a refusal fake this again with 0, which
        // sends the loop back to the front end.
        fakes_.fake_returning(match_flow::mode_screens::sign_in, 1);
        // The second pass through the front end ends the run.
        fakes_.fake(menus::run_front_end, [this](uint8_t*, zirera_context*) {
            // The count goes up before the comparison, so with a limit of 1 the first pass goes on
            // and the second throws. run() does not reset the count, so a test that runs the loop
            // several times must set it back to 0 each time.
            if (++front_end_runs_ > front_end_limit_) throw LeaveLoop{};
            if (on_front_end_) on_front_end_();
        });
        // Stands in for a whole period. It notes the period number, the length in f12 and the game
        // state first, then calls the hook, then plants the score, so the notes show what the loop
        // had set up before the test changed anything.
        fakes_.fake(play_period, [this](uint8_t* rdram, zirera_context* ctx) {
            periods_.push_back(get(rdram, m, match::period));
            lengths_.push_back(f12(ctx));
            states_.push_back(get(rdram, m, match::game_state));
            if (on_period_) on_period_();
            // The index counts from the last time periods_ was cleared, not from the start of the
            // run. A period past the end of scores_ leaves both scores as they are.
            const size_t i = periods_.size() - 1;
            if (i < scores_.size()) {
                set(rdram, teams::team_table.at(0), teams::team::score, scores_[i].first);
                set(rdram, teams::team_table.at(1), teams::team::score, scores_[i].second);
            }
            // A bound for a loop that never finds the game decided: the thirteenth period noted
            // throws. run() swallows this the same way as a normal end, so it shows up only in the
            // checks on the notes.
            if (periods_.size() > 12) throw LeaveLoop{};
            set_result(ctx, 0u);
        });
        set(rdram(), menus::game_options, menus::game_option::period_length, 240.0f);
        for (uint32_t v = 0; v < menus::camera_view_count; ++v) plant_word(view_routines_base + 4 * v, 0);
    }
    // The main loop has no normal way out, so the exception from a fake is the expected end and a
    // plain return fails the test. Guest memory keeps the state of the moment of the throw, which
    // the tests then read.
    void run() {
        try {
            func_8003A7B4(rdram(), ctx());
            FAIL() << "the main loop returned";
        } catch (const LeaveLoop&) {
        }
    }
    int front_end_runs_ = 0, front_end_limit_ = 1;
    // Optional hooks, skipped while empty. The first runs in each front end pass that does not end
    // the run, the second inside each period after the notes are taken and before the scores are
    // planted.
    std::function<void()> on_front_end_, on_period_;
    // Entry i holds the scores of team 0 and team 1 at the end of the i-th noted period.
    std::vector<std::pair<int16_t, int16_t>> scores_;
    std::vector<int16_t> periods_;
    std::vector<float> lengths_;
    // The game state as each period is entered, before on_period_ can change it.
    std::vector<int32_t> states_;
};

// Plays whole games from planted scores and counts the periods. The team reset after each period
// shows what the loop decided about a tie.
TEST_F(MainLoopTest, AGamePlaysThreePeriodsThenOvertimeByItsKindAndScores) {
    struct Case {
        int16_t kind;
        std::vector<std::pair<int16_t, int16_t>> scores;
        int periods;
        std::vector<uint32_t> overtime_flags;  // passed to the team reset after each period
    };
    // The flag follows the tie from period 3 on, not whether another period comes: kind 0 at 1-1
    // after period 4 passes 1 and still ends. Kind 4 at 1-1 after periods 3 and 4 plays on, and
    // 2-1 after period 5 passes 0 and ends.
    const std::vector<Case> cases = {
        {0, {{1, 0}, {1, 1}, {2, 1}}, 3, {0, 0, 0}},
        {0, {{1, 1}, {2, 2}, {3, 2}}, 3, {0, 0, 0}},            // level after period 2: never over there
        {0, {{0, 0}, {0, 0}, {1, 1}, {1, 1}}, 4, {0, 0, 1, 1}},  // one overtime period, even tied
        {2, {{0, 0}, {0, 0}, {1, 1}, {1, 1}}, 4, {0, 0, 1, 1}},
        {4, {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {2, 1}}, 5, {0, 0, 1, 1, 0}},  // until the tie breaks
    };
    for (const Case& c : cases) {
        // The checks on the team reset and the record offer count calls of one game, so the calls
        // of the previous case must go first.
        fakes_.clear_calls();
        // The previous run leaves the count at 2; without this the first front end pass would
        // throw and no period would be played.
        front_end_runs_ = 0;
        periods_.clear();
        scores_ = c.scores;
        plant_halfword(m + match::kind.offset, static_cast<uint16_t>(c.kind));
        run();
        EXPECT_EQ(static_cast<int>(periods_.size()), c.periods) << c.kind;
        EXPECT_EQ(first_arguments(fakes_, teams::reset_teams), c.overtime_flags) << c.kind;
        EXPECT_EQ(get(rdram(), m, match::game_over), 1) << c.kind;
        EXPECT_EQ(fakes_.calls_to(match_flow::front_end::offer_records).size(), 1u);
        EXPECT_EQ(get(rdram(), m, match::demonstration), 1);  // every ordinary game ends as one
    }
}

// The fourth length is the overtime period. Mode 0 takes the planted 240 seconds for the three
// regular periods and 300 or 30 for overtime by the short option, while modes 1 and 3 ignore the
// planted length and use 120 and 300 throughout.
TEST_F(MainLoopTest, PeriodLengthsFollowTheOptionsAndOvertime) {
    struct Case {
        int16_t mode, short_option;
        std::vector<float> lengths;
        int32_t overtime_state;
    };
    for (const Case& c : std::vector<Case>{{0, 0, {240.0f, 240.0f, 240.0f, 300.0f}, 8},
                                           {0, 1, {240.0f, 240.0f, 240.0f, 30.0f}, state_play},
                                           {1, 1, {120.0f, 120.0f, 120.0f, 120.0f}, state_play},
                                           {3, 0, {300.0f, 300.0f, 300.0f, 300.0f}, 8}}) {
        front_end_runs_ = 0;
        lengths_.clear();
        states_.clear();
        periods_.clear();
        // Level through three periods to force overtime, then 0-1 to end the game there, which
        // gives exactly four lengths.
        scores_ = {{0, 0}, {0, 0}, {0, 0}, {0, 1}};
        // Written during the front end pass because the loop puts the mode back to 0 after a
        // special game; each case so enters its game with its own mode.
        on_front_end_ = [&] { set(rdram(), m, match::mode, c.mode); };
        set(rdram(), menus::game_options, menus::game_option::play_style_option, c.short_option);
        run();
        EXPECT_EQ(lengths_, c.lengths) << c.mode << " " << c.short_option;
        // Stops the test here if a period is missing, so that states_[3] is not read past the end.
        ASSERT_EQ(states_.size(), 4u);
        EXPECT_EQ(states_[3], c.overtime_state);  // the statistics state of period 3, or play
    }
}

// With quick start the loop makes the users anonymous and assigns the teams once each, in place of
// the sign-in and selection screens.
TEST_F(MainLoopTest, QuickStartRunsNoSignInSelectionOrPresentation) {
    on_front_end_ = [&] { set(rdram(), m, match::quick_start, uint8_t{1}); };
    // Never level, so the game lasts exactly three periods; the count of join-in checks below
    // depends on that.
    scores_ = {{1, 0}, {1, 0}, {1, 0}};
    run();
    EXPECT_TRUE(fakes_.calls_to(match_flow::mode_screens::sign_in).empty());
    EXPECT_TRUE(fakes_.calls_to(match_flow::mode_screens::team_selection).empty());
    EXPECT_TRUE(fakes_.calls_to(presentation).empty());
    EXPECT_EQ(fakes_.calls_to(match_flow::mode_screens::make_users_anonymous).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(match_flow::mode_screens::assign_teams).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(join_in_check).size(), 3u * 3u);  // three checks after each period
}

TEST_F(MainLoopTest, PresentationRunsOnlyForAnOrdinaryGameOutsideADemonstration) {
    struct Case {
        int32_t demonstration;
        int16_t skip_option;
        size_t presentations;
    };
    // Only the first case has both values at zero and gets its presentation. Each of the others
    // changes one value, so either alone is enough to suppress it.
    for (const Case& c : std::vector<Case>{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}) {
        fakes_.clear_calls();
        front_end_runs_ = 0;
        scores_ = {{1, 0}, {1, 0}, {1, 0}};
        set(rdram(), m, match::demonstration, c.demonstration);
        set(rdram(), menus::game_options, menus::game_option::option_row9, c.skip_option);
        // Set again inside the front end pass, since an ordinary game ends with the demonstration
        // flag at 1 and the value must be the case's own when the game starts.
        on_front_end_ = [&] { set(rdram(), m, match::demonstration, c.demonstration); };
        run();
        EXPECT_EQ(fakes_.calls_to(presentation).size(), c.presentations) << c.demonstration << c.skip_option;
    }
}

// Reads the flags and options while a period is running and again after the game, because the loop
// changes them only for the length of the special game.
TEST_F(MainLoopTest, ASpecialGameSwitchesOptionsOffAndRestoresThemAtItsEnd) {
    set(rdram(), game_flags, 0xFFFFFFFFu);
    set(rdram(), menus::game_options, menus::game_option::rules_option, int16_t{1});
    set(rdram(), menus::game_options, menus::game_option::fights_option, int16_t{-1});
    set(rdram(), teams::team_table.at(0), teams::team::owner, int8_t{2});
    on_front_end_ = [&] { set(rdram(), m, match::mode, int16_t{1}); };
    front_end_limit_ = 2;
    scores_ = {{1, 0}, {1, 0}, {1, 0}};
    uint32_t flags_in_play = 0;
    // 9 is neither the planted 1 or -1 nor the expected 0, so a 0 afterwards can only have been
    // read during a period.
    int16_t rules_in_play = 9, fights_in_play = 9;
    on_period_ = [&] {
        flags_in_play = get(rdram(), game_flags);
        rules_in_play = get(rdram(), menus::game_options, menus::game_option::rules_option);
        fights_in_play = get(rdram(), menus::game_options, menus::game_option::fights_option);
    };
    int16_t mode_at_second_front_end = -1;
    int16_t resume_at_second_front_end = -1;
    // Replaces the fixture's front end fake, so this one must call on_front_end_ itself on the
    // first pass. On the second it reads the mode and the resume flag before leaving, which shows
    // them as the front end would find them.
    fakes_.fake(menus::run_front_end, [&](uint8_t* rdram, zirera_context*) {
        if (++front_end_runs_ == 2) {
            mode_at_second_front_end = get(rdram, m, match::mode);
            resume_at_second_front_end = get(rdram, menus::frontend_resume_flag);
            throw LeaveLoop{};
        }
        on_front_end_();
    });
    run();
    // Owner 2 counts as a user on team 0, so mode 1 clears 0x18; with 0x2000 gone as well,
    // 0xFFFFDFE7 is left.
    EXPECT_EQ(flags_in_play, 0xFFFFFFFFu & ~0x18u & ~0x2000u);  // team 0 has a user: team 1's bits
    EXPECT_EQ(rules_in_play, 0);
    EXPECT_EQ(fights_in_play, 0);
    EXPECT_EQ(get(rdram(), game_flags), 0xFFFFFFFFu);
    EXPECT_EQ(get(rdram(), menus::game_options, menus::game_option::rules_option), 1);
    EXPECT_EQ(get(rdram(), menus::game_options, menus::game_option::fights_option), -1);
    EXPECT_TRUE(fakes_.calls_to(match_flow::mode_screens::sign_in).empty());
    EXPECT_EQ(mode_at_second_front_end, 0);
    EXPECT_EQ(resume_at_second_front_end, 1);
    EXPECT_EQ(get(rdram(), m, match::demonstration), 0);  // a special game is no demonstration
}

// Calls the flag routine alone, without the loop. An owner of 0 means team 0 has a user and -1
// that it has none.
TEST_F(MainLoopTest, SpecialGameFlagsByModeAndOwner) {
    struct Case {
        int16_t mode;
        int8_t owner;
        uint32_t cleared;
    };
    // Modes 1 and 2 pick opposite pairs of bits for the same owner, mode 3 clears both pairs (0x06
    // | 0x18 = 0x1E) and mode 4 clears nothing. Mode 1 with owner 0 turns 0xFF into 0xE7.
    for (const Case& c : std::vector<Case>{{1, 0, 0x18}, {1, -1, 0x06}, {2, 0, 0x06}, {2, -1, 0x18}, {3, 0, 0x1E}, {4, 0, 0}}) {
        set(rdram(), game_flags, 0xFFu);
        set(rdram(), m, match::mode, c.mode);
        set(rdram(), teams::team_table.at(0), teams::team::owner, c.owner);
        func_8003A6D8(rdram(), ctx());
        EXPECT_EQ(get(rdram(), game_flags), 0xFFu & ~c.cleared) << c.mode << " " << int(c.owner);
        // The saved word is the one from before the clearing, and it is written in mode 4 too,
        // where nothing changes.
        EXPECT_EQ(get(rdram(), m, match::saved_game_flags), 0xFFu);
    }
}

TEST_F(MainLoopTest, ARefusedSignInGoesBackToTheFrontEndWithUsersCleared) {
    int sign_ins = 0;
    // Marks all four users as active before refusing, so that finding their states at 0 later
    // proves the loop cleared them. The second front end pass ends the run before a second sign-in
    // could be accepted.
    fakes_.fake(match_flow::mode_screens::sign_in, [&](uint8_t* rdram, zirera_context* ctx) {
        for (uint32_t u = 0; u < 4; ++u) set(rdram, users::user_table.at(u), users::user_record::state, int8_t{1});
        set_result(ctx, ++sign_ins == 1 ? 0u : 1u);
    });
    scores_ = {{1, 0}, {1, 0}, {1, 0}};
    run();  // the second front end run ends it
    EXPECT_EQ(front_end_runs_, 2);
    for (uint32_t u = 0; u < 4; ++u) EXPECT_EQ(get(rdram(), users::user_table.at(u), users::user_record::state), 0);
    EXPECT_TRUE(periods_.empty());
}

TEST_F(MainLoopTest, AViewOutsideTheRoutineTableTakesViewZero) {
    // Each entry gets its own value, so the routine found afterwards tells which view was taken:
    // view 3 must give 0x80010003 and a rejected view 0x80010000.
    for (uint32_t v = 0; v < menus::camera_view_count; ++v) plant_word(menus::camera_view_routines.at(v), 0x80010000 + v);
    // 3 lies inside the table. The option is signed, so -2 tests the lower bound as 7 and 15 test
    // the upper one.
    for (int16_t view : {int16_t{3}, int16_t{7}, int16_t{-2}, int16_t{15}}) {
        front_end_runs_ = 0;
        set(rdram(), menus::camera_view_option, view);
        fakes_.fake_returning(match_flow::mode_screens::sign_in, 0);  // back to the front end at once, which ends the run
        run();
        const int16_t expected = view == 3 ? 3 : 0;
        EXPECT_EQ(get(rdram(), graphics::camera_view), expected) << view;
        EXPECT_EQ(get(rdram(), graphics::camera_view_routine), 0x80010000u + static_cast<uint32_t>(expected)) << view;
    }
}

// The hook raises the abort flag during the first period. The loop must reload the pak users, skip
// the statistics and go back to the front end, where the second pass ends the run, with the game
// never marked as over.
TEST_F(MainLoopTest, AnAbortedPeriodEndsTheGameWithoutStatistics) {
    on_period_ = [&] { set(rdram(), m, match::abort, 1); };
    run();
    EXPECT_EQ(periods_.size(), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::reload_pak_users).size(), 1u);
    EXPECT_TRUE(fakes_.calls_to(match_flow::mode_screens::statistics_screens).empty());
    EXPECT_EQ(get(rdram(), m, match::game_over), 0);
}

// Calls the user routines of the main loop directly on planted records. The helpers write only the
// fields these routines depend on, so a test must set up every user and skater whose value matters
// to it.
class UserRoutinesTest : public GameTest {
protected:
    UserRoutinesTest() {
        load_game_code();
        fake_quietly(fakes_, {users::halve_user_counters, users::clear_user_selections});
    }
    uint32_t user(uint32_t u) const { return users::user_table.at(u); }
    void set_state(uint32_t u, int8_t s) { set(rdram(), user(u), users::user_record::state, s); }
    int8_t state(uint32_t u) const { return get(rdram(), user(u), users::user_record::state); }
    // Plants one skater: team, slot, the controlling user or -1 for none, the kind of control and
    // the fight meter. Slot 5 is the goalie.
    void skater(uint32_t t, uint32_t k, int8_t u, uint8_t control, float meter) {
        const uint32_t p = teams::player_at(t, k);
        set(rdram(), p, teams::player::user, u);
        set(rdram(), p, teams::player::control, control);
        set(rdram(), p, teams::player::fight_meter, meter);
    }
};

TEST_F(UserRoutinesTest, FightMetersGoToTheUsersOfHumanSkatersOnly) {
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t k = 0; k < 6; ++k) skater(t, k, -1, 2, 0.0f);
    // 9 matches no expected meter. Users 0 and 2 ending at 0 therefore shows that the routine
    // clears old meters as well as copying new ones.
    for (uint32_t u = 0; u < 4; ++u) set(rdram(), user(u), users::user_record::fight_meter, 9.0f);
    skater(0, 2, 1, teams::control_human, 40.0f);
    skater(1, 4, 3, teams::control_human, 70.0f);
    skater(1, 1, 2, teams::control_computer, 55.0f);
    skater(1, 5, 0, teams::control_human, 80.0f);  // the goalie slot is not read
    func_8003A514(rdram(), ctx());
    const float expected[4] = {0.0f, 40.0f, 0.0f, 70.0f};
    for (uint32_t u = 0; u < 4; ++u) EXPECT_EQ(get(rdram(), user(u), users::user_record::fight_meter), expected[u]);
}

// Only the states above 1 change: 2 and 3 fall back to 1, while 0 stays out and 1 is already
// waiting.
TEST_F(UserRoutinesTest, EveryActiveUserWaitsAgainAfterAPeriod) {
    const int8_t before[4] = {0, 2, 3, 1};
    for (uint32_t u = 0; u < 4; ++u) set_state(u, before[u]);
    func_8003A670(rdram(), ctx());
    const int8_t after[4] = {0, 1, 1, 1};
    for (uint32_t u = 0; u < 4; ++u) EXPECT_EQ(state(u), after[u]);
}

TEST_F(UserRoutinesTest, LeavingUsersAreSignedOutAndTheirTeamPassesOn) {
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t k = 0; k < 6; ++k) skater(t, k, -1, 2, 0.0f);
    // State 3 marks a leaving user. Users 0 and 2 leave, user 1 plays on and user 3 is not
    // playing; users 0 and 1 belong to team 0, users 2 and 3 to team 1.
    const int8_t states[4] = {3, 2, 3, 0};
    for (uint32_t u = 0; u < 4; ++u) {
        set_state(u, states[u]);
        set(rdram(), user(u), users::user_record::team, static_cast<int8_t>(u / 2));
        set(rdram(), user(u), users::user_record::fight_meter, 5.0f);
    }
    // User 2 controls a skater and user 0 does not, which decides the order in which they are
    // signed out.
    skater(1, 0, 2, teams::control_human, 0.0f);
    const uint32_t team0 = teams::team_table.at(0), team1 = teams::team_table.at(1);
    set(rdram(), team0, teams::team::owner, int8_t{0});
    set(rdram(), team0, teams::team::byte_3454, int8_t{0});
    set(rdram(), team1, teams::team::owner, int8_t{2});
    set(rdram(), team1, teams::team::byte_3454, int8_t{3});
    // The other user of each pair: user 1 for team 0 (still playing), user 3 for team 1 (not playing).
    fakes_.fake(match_flow::mode_screens::other_team_user, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 1) == 0 ? 1u : 3u); });
    func_8003A3E0(rdram(), ctx());
    EXPECT_EQ(state(0), 0);
    EXPECT_EQ(state(2), 0);
    EXPECT_EQ(state(1), 2);
    EXPECT_EQ(get(rdram(), user(0), users::user_record::fight_meter), 0.0f);
    // Ownership passes to the other user of the team only if that user is playing: user 1 in state
    // 2 takes team 0, but user 3 in state 0 cannot take team 1, which ends at -1.
    EXPECT_EQ(get(rdram(), team0, teams::team::owner), 1);
    // Team 0 held the number of leaving user 0 here and loses it; team 1 held 3, who is not
    // leaving, and keeps it.
    EXPECT_EQ(get(rdram(), team0, teams::team::byte_3454), -1);
    EXPECT_EQ(get(rdram(), team1, teams::team::owner), -1);
    EXPECT_EQ(get(rdram(), team1, teams::team::byte_3454), 3);
    // User 2 (controlling a skater) is signed out first, then user 0.
    const auto halves = first_arguments(fakes_, users::halve_user_counters);
    EXPECT_EQ(halves, (std::vector<uint32_t>{user(2), user(0)}));
}

// Runs the real thread entry as far as the main loop, whose fake throws. The start-up calls before
// it are noted by the fakes, and os_ supplies the guest message queues.
class ThreadEntryTest : public GameTest {
protected:
    ThreadEntryTest() : os_(fakes_) {
        load_game_code();
        fake_quietly(fakes_, {kernel::set_fpu_control, kernel::init_asset_heap, kernel::free_assets,
                              match_flow::players::select_play_tuning, teams::clear_teams, screens::load_league_data,
                              users::restore_all_user_controls, kernel::flush_all_input, match_flow::players::period_start_step,
                              match_flow::front_end::clear_record_lists, users::reset_users, graphics::reset_sprite_pool, reset_messages,
                              match_flow::mode_screens::empty_routine, match_flow::players::start_up_step, kernel::load_asset, end_frame, reset_clock,
                              graphics::start_scene, graphics::set_ambient, match_flow::audio::init_announcer,
                              graphics::seed_random, prepare_attract, kernel::keep_loaded_assets});
        // A 64-bit result comes back in two registers, the high word in r2 and the low word in r3.
        // The two differ so that the seed shows which one was used.
        fakes_.fake(kernel::os::get_time, [](uint8_t*, zirera_context* c) {
            c->r2 = 0x12;
            c->r3 = sign_extend(0xCAFE0001u);
        });
        fakes_.fake(main_loop, [](uint8_t*, zirera_context*) { throw LeaveLoop{}; });
        // The constant that must reach set_ambient in f12.
        plant_game_value(0x800AEB10, 0.75f);
    }
    void run() { EXPECT_THROW(func_80047E5C(rdram(), ctx()), LeaveLoop); }
    GuestOsFakes os_;
};

TEST_F(ThreadEntryTest, DrainsFrameDoneThenPreparesAndSeedsBeforeTheLoop) {
    os_.queues[kernel::frame_done_queue] = {1, 2, 3};
    run();
    EXPECT_TRUE(os_.queues[kernel::frame_done_queue].empty());
    EXPECT_EQ(fakes_.calls_to(kernel::os::receive_message).size(), 4u);  // three taken, one empty
    const auto create = fakes_.calls_to(kernel::os::create_message_queue);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].a0, kernel::rom_stream_queue);
    EXPECT_EQ(create[0].a2, 8u);
    EXPECT_EQ(first_arguments(fakes_, kernel::set_fpu_control), (std::vector<uint32_t>{0x01000E00u}));
    EXPECT_EQ(get(rdram(), kernel::game_thread_busy), 1);
    // The comparison covers the order of the loads as well as the set of assets.
    EXPECT_EQ(first_arguments(fakes_, kernel::load_asset), (std::vector<uint32_t>{20, 18, 22, 1, 21, 23}));
    EXPECT_EQ(fakes_.calls_to(graphics::set_ambient)[0].f12.fl, 0.75f);
    EXPECT_EQ(first_arguments(fakes_, graphics::seed_random), (std::vector<uint32_t>{0xCAFE0001u}));
    const auto order = fakes_.call_order();
    // The index of the first call to an address; one that was never called gets the length of the
    // list, behind every recorded call.
    auto position = [&](uint32_t a) { return std::find(order.begin(), order.end(), a) - order.begin(); };
    EXPECT_LT(position(kernel::keep_loaded_assets), position(reset_clock));
    EXPECT_LT(position(graphics::seed_random), position(prepare_attract));
    EXPECT_LT(position(prepare_attract), position(main_loop));
}

// Overwrites only the register with the low word of the time, the one the seed is taken from.
void replace_seed(uint8_t*, zirera_context* ctx) { ctx->r3 = sign_extend(0x00000042u); }

// The hook runs between reading the time and seeding, so 0x42 reaches the generator in place of
// 0xCAFE0001.
TEST_F(ThreadEntryTest, TheSeedHookMayReplaceTheLowWord) {
    set_host_hooks({.override_rand_seed = replace_seed});
    run();
    // The hooks are set outside the fixture and would outlast this test, so they are emptied
    // before the check to leave other tests their own seed.
    set_host_hooks({});
    EXPECT_EQ(first_arguments(fakes_, graphics::seed_random), (std::vector<uint32_t>{0x42u}));
}

} // namespace
} // namespace brelk::test::main_thread_test
