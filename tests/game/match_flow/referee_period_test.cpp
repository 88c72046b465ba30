// A period played through the match loop with the real referee and HUD: a body-contact call stops
// play, the summary stays up for its time, the offender goes to the box with his countdown box
// showing, and comes back when his penalty expires. Players, simulation and the penalty list's
// clocks are faked around them.
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/services.hpp"
#include "mode_screens/services.hpp"
#include "referee_fixture.hpp"

extern "C" {
zirera_func_t func_800396B8;
}

namespace brelk::test {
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
            menus::audio::music_command, roster::update_players, roster::fight_frame, users::puck_frame, roster::frame_step,
            graphics::camera_director, render_frame, kernel::arena_sound_step, end_of_period_scene,
            menus::audio::stop_all_effects, menus::audio::stop_song, brelk::game::match_flow::simulation::stamp_goal_records,
            roster::reset_player_values, roster::end_fight, brelk::game::match_flow::audio::period_end_reaction,
            kernel::stop_arena_sounds, remove_penalty, hand_role_to_teammate, graphics::rest_line_fatigue,
            brelk::game::match_flow::simulation::faceoff_frame, sound::referee_whistle, withhold_releases});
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
        // Every face-off puts the game in play and starts the period clock at once.
        fakes_.fake(brelk::game::match_flow::simulation::set_up_faceoff, [](uint8_t* rdram, zirera_context* ctx) {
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
        // The penalty list as its clocks would serve it: a call with time becomes an entry whose
        // player goes to the box; once its time has run out the player is back on the ice.
        fakes_.fake(add_penalty, [](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t c = arg_u32(ctx, 0), p = get(rdram, c, call::player);
            set(rdram, entries, penalty_entry::next, 0u);
            set(rdram, entries, penalty_entry::player, p);
            set(rdram, entries, penalty_entry::seconds, static_cast<float>(get(rdram, c, call::seconds)));
            set(rdram, penalty_list_head, entries);
            set(rdram, p, roster::player::penalty_flags, roster::to_the_box);
        });
        fakes_.fake(run_penalty_clocks, [](uint8_t* rdram, zirera_context*) {
            const uint32_t e = get(rdram, penalty_list_head);
            if (e == 0) return;
            const float left = get(rdram, e, penalty_entry::seconds) - get(rdram, kernel::frame_time);
            set(rdram, e, penalty_entry::seconds, left > 0.0f ? left : 0.0f);
            if (left > 0.0f) return;
            const uint32_t p = get(rdram, e, penalty_entry::player);
            set(rdram, penalty_list_head, 0u);
            set(rdram, e, penalty_entry::next, free_block);
            set(rdram, p, teams::player::control, teams::control_computer);
            const uint32_t team = teams::team_table.at(static_cast<uint32_t>(get(rdram, p, teams::player::team)));
            set(rdram, team, teams::team::players_in_play, static_cast<int8_t>(get(rdram, team, teams::team::players_in_play) + 1));
        });
    }
    int frame_ = 0;
    std::function<void(int)> on_frame_;
};

TEST_F(RefereePeriodTest, ABodyContactCallIsServedInTheBoxAndThePlayerReturns) {
    const uint32_t offender = player(1, 2);
    struct Seen {
        int32_t state;
        uint8_t control;
        int8_t in_play;
        bool box;
        float left;
    };
    std::vector<Seen> seen;
    on_frame_ = [&](int f) {
        if (f == 2) {
            set(rdram(), rink_data::puck, rink_data::puck_record::holder_team, int16_t{1});
            set_arg(ctx(), 0, offender);
            set_arg(ctx(), 1, 3);
            set_arg(ctx(), 2, 2);
            call_address(rdram(), ctx(), record_call);
        }
        seen.push_back({game_state(rdram()), get(rdram(), offender, teams::player::control),
                        get(rdram(), teams::team_table.at(1), teams::team::players_in_play),
                        read_u32(rdram(), countdown_boxes.at(1)) != 0, get(rdram(), m, match::time_left)});
    };
    set_f12(ctx(), 6.0f);
    func_800396B8(rdram(), ctx());

    // Frames 1-2 play; frame 3 starts the stoppage (3 s: six frames), the seventh processes it.
    ASSERT_GE(seen.size(), 12u);
    EXPECT_EQ(seen[1].state, state_play);
    for (int f = 3; f <= 8; ++f) {
        EXPECT_EQ(seen[f - 1].state, state_after_fight) << "frame " << f;
        EXPECT_EQ(seen[f - 1].left, seen[2].left) << "the clock stands during the stoppage";
    }
    EXPECT_EQ(fakes_.calls_to(sound::referee_whistle).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(brelk::game::match_flow::simulation::set_up_faceoff).size(), 2u) << "the period's and the stoppage's";
    EXPECT_EQ(seen[8].state, state_play);
    EXPECT_EQ(seen[8].control, teams::control_boxed);
    EXPECT_EQ(seen[8].in_play, 4);
    EXPECT_TRUE(seen[9].box) << "the countdown box appears with the player in the box";
    // Two seconds of play later the player is back and his box is gone.
    bool returned = false;
    for (size_t i = 9; i < seen.size(); ++i) {
        if (seen[i].control == teams::control_computer) {
            returned = true;
            EXPECT_EQ(seen[i].in_play, 5);
            if (i + 1 < seen.size()) { EXPECT_FALSE(seen[i + 1].box); }
            break;
        }
    }
    EXPECT_TRUE(returned);
    EXPECT_GE(drawn_.size(), 2u) << "the summary rows and the countdown were drawn";
    EXPECT_EQ(get(rdram(), m, match::time_left), 0.0f) << "the period still ends on time";
}

} // namespace
} // namespace brelk::test
