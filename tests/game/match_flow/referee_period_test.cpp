// A period played through the match loop with the real referee, HUD, penalty list and roster
// routines: a body-contact call stops play, the summary stays up for its time, the offender hands
// his user's control on and goes to the box with his countdown box showing, his penalty runs out,
// he is released and comes back; on a short-handed team the offender is substituted instead and
// stays on the ice. Players and simulation are faked around them.
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/services.hpp"
#include "mode_screens/services.hpp"
#include "referee_fixture.hpp"

extern "C" {
zirera_func_t func_800396B8;
}

namespace brelk::test::referee_period_test {
namespace {

using namespace referee_test;
namespace users = brelk::game::simulation;
namespace sound = brelk::game::audio;

constexpr uint32_t m = match_state;

class RefereePeriodTest : public RefereeTest {
protected:
    RefereePeriodTest() {
        fake_quietly(fakes_, {
            teams::rebalance_teams, brelk::game::match_flow::audio::reset_announcer, brelk::game::match_flow::audio::announcer_pause,
            brelk::game::match_flow::audio::reset_announcer_phrase, kernel::reload_match_assets, kernel::load_asset,
            graphics::reset_instances, teams::reset_model_nodes, graphics::reset_sprite_pool, graphics::set_view_degrees,
            graphics::set_ambient, reset_messages, roster::rebuild_rink, menus::audio::start_named_entry,
            graphics::create_instance_display, kernel::find_object, graphics::replace_part_image, bind_match_resources,
            kernel::flush_input, users::admit_users, brelk::game::match_flow::simulation::period_goal_step, users::set_up_puck,
            kernel::arena_period_start, brelk::game::match_flow::simulation::first_period_step, users::create_ice_marker,
            roster::period_placement_step, check_clock_limit, catch_up_clock, bind_hud, show_banner, graphics::player_view,
            menus::audio::music_command, roster::fight_frame, users::puck_frame, roster::frame_step,
            graphics::camera_director, render_frame, kernel::arena_sound_step, end_of_period_scene,
            menus::audio::stop_all_effects, menus::audio::stop_song, brelk::game::match_flow::simulation::stamp_goal_records,
            roster::reset_player_values, roster::end_fight, brelk::game::match_flow::audio::period_end_reaction,
            kernel::stop_arena_sounds, graphics::rest_line_fatigue, brelk::game::match_flow::simulation::faceoff_frame,
            sound::referee_whistle, teams::close_door, teams::shut_door, sound::strength_phrase, sound::power_play_phrase});
        // Nobody has a user; skater k plays position k on the first line.
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t slot = 0; slot < 6; ++slot) {
                set(rdram(), player(t, slot), teams::player::user, int8_t{-1});
                set(rdram(), player(t, slot), teams::player::position, static_cast<int8_t>(slot));
            }
        }
        fakes_.fake_returning(join_in_check, 0);
        fakes_.fake_returning(leave_on_button, 0);
        for (uint32_t lookup : {kernel::find_image, kernel::find_palette, graphics::take_instance}) fakes_.fake_returning(lookup, 0);
        plant_word(graphics::root_instance, 0x80350000);
        set(rdram(), brelk::game::mode_screens::league_teams, 0x80300000u);
        set(rdram(), m, match::period, int16_t{1});
        set(rdram(), menus::game_options, menus::game_option::rules_option, int16_t{1});
        set(rdram(), menus::game_options, menus::game_option::period_length, 20.0f);  // a class-2 penalty is 2 s
        set(rdram(), kernel::frame_time, 0.5f);
        set(rdram(), game_clock, 10.0f);
        // Every face-off re-evaluates both teams' penalties, puts the game in play and starts the
        // period clock at once.
        fakes_.fake(brelk::game::match_flow::simulation::set_up_faceoff, [](uint8_t* rdram, zirera_context* ctx) {
            for (uint32_t t = 0; t < 2; ++t) call_with(rdram, ctx, faceoff_penalty_check, t);
            set_game_state(rdram, state_play);
            set_f12(ctx, 0.0f);
            call_address(rdram, ctx, set_period_clock);
        });
        fakes_.fake(end_frame, [this](uint8_t* rdram, zirera_context*) {
            ++frame_;
            set(rdram, game_clock, get(rdram, game_clock) + 0.5f);
            if (on_frame_) on_frame_(frame_);
            if (frame_ > 500) throw LeaveLoop{};
        });
        // The players' frame: a released skater in the box skates straight back onto the ice.
        fakes_.fake(roster::update_players, [](uint8_t* rdram, zirera_context* ctx) {
            for (uint32_t t = 0; t < 2; ++t) {
                for (uint32_t slot = 0; slot < 5; ++slot) {
                    const uint32_t p = player(t, slot);
                    if (get(rdram, p, teams::player::control) == teams::control_boxed &&
                        (get(rdram, p, roster::player::penalty_flags) & player_released) != 0) {
                        call_with(rdram, ctx, return_to_play, p, 1u);
                    }
                }
            }
        });
        // The user's control moves to the teammate; the old player returns to the computer.
        fakes_.fake(roster::pass_control, [](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t from = arg_u32(ctx, 0), to = arg_u32(ctx, 1);
            set(rdram, to, teams::player::control, teams::control_human);
            set(rdram, to, teams::player::user, get(rdram, from, teams::player::user));
            set(rdram, from, teams::player::control, teams::control_computer);
            set(rdram, from, teams::player::user, int8_t{-1});
        });
    }
    // What a frame leaves of the offender, his team and the penalty list.
    struct Seen {
        int32_t state;
        uint8_t control;
        int8_t in_play;
        bool box;
        float left;
        uint32_t entry;  // the head of the penalty list, 0 empty
        float penalty;   // its seconds
        uint8_t flags;   // the offender's penalty flags
    };
    // Plays the period with a body-contact call on the offender at the end of frame 2, while his
    // team holds the puck.
    std::vector<Seen> play_period_with_call_on(uint32_t offender) {
        std::vector<Seen> seen;
        on_frame_ = [&](int f) {
            if (f == 2) {
                set(rdram(), rink_data::puck, rink_data::puck_record::holder_team, int16_t{1});
                set_arg(ctx(), 0, offender);
                set_arg(ctx(), 1, 3);
                set_arg(ctx(), 2, 2);
                call_address(rdram(), ctx(), record_call);
            }
            const uint32_t e = get(rdram(), penalty_list_head);
            seen.push_back({game_state(rdram()), get(rdram(), offender, teams::player::control),
                            get(rdram(), teams::team_table.at(1), teams::team::players_in_play),
                            read_u32(rdram(), countdown_boxes.at(1)) != 0, get(rdram(), m, match::time_left), e,
                            e == 0 ? -1.0f : get(rdram(), e, penalty_entry::seconds),
                            get(rdram(), offender, roster::player::penalty_flags)});
        };
        set_f12(ctx(), 6.0f);
        func_800396B8(rdram(), ctx());
        on_frame_ = nullptr;
        return seen;
    }
    int frame_ = 0;
    std::function<void(int)> on_frame_;
};

TEST_F(RefereePeriodTest, ABodyContactCallIsServedInTheBoxAndThePlayerReturns) {
    const uint32_t offender = player(1, 2), teammate = player(1, 3);
    set(rdram(), offender, teams::player::control, teams::control_human);
    set(rdram(), offender, teams::player::user, int8_t{0});
    const std::vector<Seen> seen = play_period_with_call_on(offender);

    // Frames 1-2 play; frame 3 starts the stoppage (3 s: six frames), the ninth processes it.
    ASSERT_GE(seen.size(), 16u);
    EXPECT_EQ(seen[1].state, state_play);
    for (int f = 3; f <= 8; ++f) {
        EXPECT_EQ(seen[f - 1].state, state_after_fight) << "frame " << f;
        EXPECT_EQ(seen[f - 1].left, seen[2].left) << "the clock stands during the stoppage";
        EXPECT_EQ(seen[f - 1].entry, 0u) << "no penalty before the processing";
    }
    EXPECT_EQ(fakes_.calls_to(sound::referee_whistle).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(brelk::game::match_flow::simulation::set_up_faceoff).size(), 2u) << "the period's and the stoppage's";
    // The processing: a two-second entry from the pool, the user's control handed on, the box.
    EXPECT_EQ(seen[8].state, state_play);
    EXPECT_EQ(seen[8].control, teams::control_boxed);
    EXPECT_EQ(seen[8].in_play, 4);
    EXPECT_EQ(seen[8].flags, 0u);
    ASSERT_NE(seen[8].entry, 0u);
    EXPECT_GE(seen[8].entry, penalty_pool);
    EXPECT_LT(seen[8].entry, penalty_pool + penalty_pool_size);
    EXPECT_EQ(get(rdram(), seen[8].entry, penalty_entry::player), offender);
    EXPECT_EQ(seen[8].penalty, 2.0f);
    const auto handed = fakes_.calls_to(roster::pass_control);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].a0, offender);
    EXPECT_EQ(handed[0].a1, teammate);
    EXPECT_EQ(get(rdram(), teammate, teams::player::control), teams::control_human);
    // Frames 10-13 run the clock down to exactly 0; the countdown box shows while time is left.
    for (int f = 9; f <= 13; ++f) {
        EXPECT_EQ(seen[f - 1].penalty, 2.0f - 0.5f * static_cast<float>(f - 9)) << "frame " << f;
        EXPECT_EQ(seen[f - 1].box, f < 13) << "frame " << f;
        EXPECT_EQ(seen[f - 1].control, teams::control_boxed) << "frame " << f;
    }
    // Frame 14's walk releases him and frees the entry; in frame 15 he is back, at even strength.
    EXPECT_EQ(seen[13].entry, 0u);
    EXPECT_EQ(seen[13].flags, player_released);
    EXPECT_EQ(seen[13].control, teams::control_boxed);
    EXPECT_EQ(seen[13].in_play, 4);
    EXPECT_EQ(read_u32(rdram(), seen[8].entry), free_block);
    EXPECT_EQ(seen[14].control, teams::control_computer);
    EXPECT_EQ(seen[14].in_play, 5);
    EXPECT_EQ(seen[14].flags, 0u);
    for (size_t i = 15; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].control, teams::control_computer);
        EXPECT_FALSE(seen[i].box);
    }
    EXPECT_EQ(first_arguments(fakes_, teams::close_door), (std::vector<uint32_t>{1}));
    const auto phrases = fakes_.calls_to(sound::strength_phrase);
    ASSERT_EQ(phrases.size(), 1u);
    EXPECT_EQ(phrases[0].a0, 0u);
    EXPECT_EQ(phrases[0].a1, 68u);
    EXPECT_TRUE(fakes_.calls_to(sound::power_play_phrase).empty());
    EXPECT_GE(drawn_.size(), 2u) << "the summary rows and the countdown were drawn";
    EXPECT_EQ(get(rdram(), m, match::time_left), 0.0f) << "the period still ends on time";
}

TEST_F(RefereePeriodTest, AShortHandedTeamsOffenderIsSubstitutedAndStaysOnTheIce) {
    // Team 1 is down to three: its offender may not go to the box, another of its players skates
    // in his place (the second line's) while his penalty is counted.
    const uint32_t offender = player(1, 2);
    for (uint32_t slot : {3u, 4u}) set(rdram(), player(1, slot), teams::player::control, teams::control_none);
    set(rdram(), teams::team_table.at(1), teams::team::players_in_play, int8_t{3});
    plant_game_data(0x800B5F48 + 5 * 2, {2, 0, 1, 3, 4});  // slot 2's preferred positions
    // The model builder takes the place and counts the record in play once more.
    fakes_.fake(roster::take_roster_place, [](uint8_t* rdram, zirera_context* ctx) {
        const uint32_t p = arg_u32(ctx, 0);
        set(rdram, p, teams::player::position, static_cast<int8_t>(arg_s32(ctx, 2)));
        set(rdram, p, teams::player::line, static_cast<int8_t>(arg_s32(ctx, 3)));
        const uint32_t team = teams::team_table.at(static_cast<uint32_t>(get(rdram, p, teams::player::team)));
        set(rdram, team, teams::team::players_in_play, static_cast<int8_t>(get(rdram, team, teams::team::players_in_play) + 1));
    });
    const std::vector<Seen> seen = play_period_with_call_on(offender);

    ASSERT_GE(seen.size(), 16u);
    EXPECT_EQ(seen[7].state, state_after_fight);
    EXPECT_EQ(seen[8].state, state_play);
    // The processing substitutes him: the first free place by his slot's preference, from the
    // current line on, is position 2 on line 1; his entry withholds his release.
    const auto taken = fakes_.calls_to(roster::take_roster_place);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].a0, offender);
    EXPECT_EQ(taken[0].a2, 2u);
    EXPECT_EQ(taken[0].a3, 1u);
    ASSERT_NE(seen[8].entry, 0u);
    const uint32_t e = seen[8].entry;
    EXPECT_EQ(get(rdram(), e, penalty_entry::player), offender);
    EXPECT_EQ(get(rdram(), e, penalty_entry::position), 2u);
    EXPECT_EQ(get(rdram(), e, penalty_entry::flags), penalty_withheld) << "line 0, withheld";
    EXPECT_TRUE(fakes_.calls_to(roster::pass_control).empty());
    // His clock runs out like any other, but the entry stays and he never left the ice.
    EXPECT_EQ(seen[12].penalty, 0.0f);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].control, teams::control_computer) << "frame " << i + 1;
        EXPECT_EQ(seen[i].in_play, 3) << "frame " << i + 1;
        EXPECT_FALSE(seen[i].box) << "frame " << i + 1;
        if (i >= 8) {
            EXPECT_EQ(seen[i].entry, e) << "frame " << i + 1;
            EXPECT_EQ(seen[i].flags, 0u) << "frame " << i + 1;
        }
    }
    EXPECT_TRUE(fakes_.calls_to(teams::close_door).empty());
    EXPECT_TRUE(fakes_.calls_to(sound::strength_phrase).empty());
    EXPECT_EQ(get(rdram(), m, match::time_left), 0.0f);
}

} // namespace
} // namespace brelk::test::referee_period_test
