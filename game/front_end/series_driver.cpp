// The series driver, run inside the series menu's frame: signs the user in, starts a new series
// or continues a saved one, then one step per game (set-up, play or replay, league update,
// after-game screens, save) until the series is over or a game is quit.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace block_field = brelk::game::front_end::series_block_field;
namespace flow = brelk::game::match_flow;
namespace mode = brelk::game::mode_screens;
namespace users = brelk::game::simulation;

namespace {

constexpr int16_t kind_short_season = 1, kind_long_season = 2, kind_ladder = 3, kind_playoffs = 4;
constexpr int32_t outcome_over = -1, outcome_playoffs = 1;
constexpr float season_overtime_seconds = 300.0f, play_style_overtime_seconds = 30.0f;
constexpr int16_t regulation_periods = 3, season_last_period = 4;
constexpr uint32_t flag_cleared_after_segment = 0x2000;
constexpr uint16_t option_bit_cleared_after_segment = 0x0100;
constexpr uint8_t play_style_playoffs = 0x80;
constexpr int32_t milestone_group_first = 2;
// Game data: the limit of the random float a new series seed is drawn below.
constexpr uint32_t new_seed_limit = 0x800B6348;

int16_t field16(const uint8_t* rdram, Field<int16_t> f) { return get(rdram, flow::match_state, f); }
void set16(uint8_t* rdram, Field<int16_t> f, int32_t v) { set(rdram, flow::match_state, f, static_cast<int16_t>(v)); }
int16_t series_kind(const uint8_t* rdram) { return field16(rdram, flow::match::kind); }
int16_t score(const uint8_t* rdram, uint32_t t) { return get(rdram, players::team_table.at(t), players::team::score); }
int16_t play_style(const uint8_t* rdram) { return get(rdram, game_options, game_option::play_style_option); }

// The length of the next segment: a period, or an overtime (repeated periods in the playoffs).
float segment_seconds(uint8_t* rdram) {
    if (field16(rdram, flow::match::overtime) == 0) return get(rdram, game_options, game_option::period_length);
    if (play_style(rdram) != 0) {
        flow::set_game_state(rdram, flow::state_play);
        return play_style_overtime_seconds;
    }
    return series_kind(rdram) == kind_playoffs ? get(rdram, game_options, game_option::period_length)
                                               : season_overtime_seconds;
}

// Plays the game of one series step; returns false when the players quit it from the pause.
bool play_game(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, players::reset_series);
    set16(rdram, flow::match::tied, 0);
    set16(rdram, flow::match::game_over, 0);
    set16(rdram, flow::match::overtime, 0);
    set16(rdram, flow::match::period, 1);
    // The view chosen in the options, with its camera routine (an unknown view falls back to the
    // first, as in the main loop: the routine word is called).
    int16_t view = get(rdram, camera_view_option);
    if (view < 0 || static_cast<uint32_t>(view) >= camera_view_count) view = 0;
    set(rdram, camera_view, view);
    set(rdram, camera_view_routine, read_u32(rdram, camera_view_routines.at(static_cast<uint32_t>(view))));
    if (get(rdram, game_options, game_option::option_row9) == 0) call_with(rdram, ctx, flow::presentation);
    write_u16(rdram, game_options + game_option::pause_team_flag_b, 0);
    write_u16(rdram, game_options + game_option::pause_team_flag_a, 0);
    set(rdram, flow::match_state, flow::match::abort, 0);
    while (field16(rdram, flow::match::game_over) == 0) {
        set_f12(ctx, segment_seconds(rdram));
        call_address(rdram, ctx, flow::play_period);
        set(rdram, flow::camera_choice_byte, uint8_t{1});
        set(rdram, flow::game_flags, get(rdram, flow::game_flags) & ~flag_cleared_after_segment);
        set(rdram, hidden_code_flags, static_cast<uint16_t>(get(rdram, hidden_code_flags) & ~option_bit_cleared_after_segment));
        if (get(rdram, flow::match_state, flow::match::abort) != 0) {
            set16(rdram, flow::match::game_over, 0);
            set16(rdram, flow::match::tied, 0);
            set16(rdram, flow::match::overtime, 0);
            call_with(rdram, ctx, kernel::reload_pak_users);
            return false;
        }
        const bool tied = score(rdram, 0) == score(rdram, 1);
        set16(rdram, flow::match::tied, tied ? 1 : 0);
        const int16_t p = field16(rdram, flow::match::period);
        const bool over = (p >= season_last_period && series_kind(rdram) != kind_playoffs) || (p >= regulation_periods && !tied);
        set16(rdram, flow::match::game_over, over ? 1 : 0);
        set16(rdram, flow::match::overtime, p >= regulation_periods && tied ? 1 : 0);
        if (over) call_with(rdram, ctx, flow::audio::game_over_sound);
        call_with(rdram, ctx, flow::users_back_to_waiting);
        call_with(rdram, ctx, flow::copy_fight_meters);
        call_with(rdram, ctx, flow::join_in_check);
        if (call_with(rdram, ctx, flow::join_in_check) != 0) {
            flow::set_game_state(rdram, flow::state_after_period);
            call_with(rdram, ctx, mode::statistics_screen);
        }
        // A finished game offers its records even when every user has left by now.
        if (field16(rdram, flow::match::game_over) != 0) {
            flow::set_game_state(rdram, flow::state_record_lists);
            call_with(rdram, ctx, flow::front_end::offer_records);
        }
        call_with(rdram, ctx, flow::sign_out_leaving_users);
        const uint32_t overtime = static_cast<uint32_t>(static_cast<int32_t>(field16(rdram, flow::match::overtime)));
        call_with(rdram, ctx, users::set_default_user_teams, overtime);
        call_with(rdram, ctx, players::reset_teams, overtime);
        if (call_with(rdram, ctx, flow::join_in_check) == 0) break;
        set16(rdram, flow::match::period, field16(rdram, flow::match::period) + 1);
    }
    return true;
}

// The after-game screens of a season: the day's results after an ordinary game, then standings
// and calendar in turn until one of them is confirmed (the first standings' answer is not taken).
void season_screens(uint8_t* rdram, zirera_context* ctx, int32_t outcome) {
    if (outcome == 0) call_with(rdram, ctx, day_results_screen);
    call_with(rdram, ctx, standings_screen);
    for (;;) {
        if (call_with(rdram, ctx, calendar_screen) == 1) return;
        if (call_with(rdram, ctx, standings_screen) == 1) return;
    }
}

// The season's end with the playoffs reached: the series goes on as playoffs from the bracket the
// update seeded, with a new draw of the division order.
void turn_into_playoffs(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t block = current_series_block(rdram);
    if (series_kind(rdram) == kind_long_season && get(rdram, series_end_detail) == milestone_group_first &&
        play_style(rdram) != 0) {
        set(rdram, block, block_field::playoff_lost, play_style_playoffs);
    }
    set16(rdram, flow::match::kind, kind_playoffs);
    copy_bytes(rdram, playoff_bracket, block + block_field::bracket, 16);
    set(rdram, block, block_field::seed,
        static_cast<uint16_t>((read_u8(rdram, series_rng.at(0)) << 8) | read_u8(rdram, series_rng.at(1))));
    call_with(rdram, ctx, build_division_order);
    fill_bytes(rdram, team_standings.base, 0, team_standings.stride * team_standings.count);
    set(rdram, block, block_field::kind, static_cast<uint8_t>(kind_playoffs));
    set(rdram, block, block_field::round, uint8_t{0});
    call_with(rdram, ctx, bracket_screen);
}

} // namespace

extern "C" {

// Ends the replay of a continued series once the working block has caught up with the saved one:
// a season by its won, lost and tied games, the playoffs by the round and the round's results.
void func_80078FB0(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    if (get(rdram, series_replay) == 0) return;
    const uint32_t b = current_series_block(rdram), t = series_replay_target;
    auto same = [&](Field<uint8_t> f) { return get(rdram, b, f) == get(rdram, t, f); };
    const int16_t kind = series_kind(rdram);
    if (kind == kind_short_season || kind == kind_long_season) {
        if (same(block_field::won) && same(block_field::lost) && same(block_field::tied)) set(rdram, series_replay, uint16_t{0});
    } else if (kind == kind_playoffs) {
        if (same(block_field::round) && same(block_field::round_won) && same(block_field::round_lost)) {
            set(rdram, series_replay, uint16_t{0});
        }
    }
}

// Runs a whole series of the requested kind (1-4, or -1 / -2 to continue a saved one); 0 when
// the sign-in was left, 1 after a series.
void func_8007D54C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const int32_t request = arg_s32(ctx, 0);
    set16(rdram, flow::match::kind, request);
    set(rdram, players::team_table.at(0), players::team::score, int16_t{0});
    set(rdram, players::team_table.at(1), players::team::score, int16_t{0});
    call_with(rdram, ctx, users::set_default_user_teams, 0u);
    call_with(rdram, ctx, players::clear_teams_keeping_owners);
    fill_bytes(rdram, series_default_block, 0, series_block_size);
    flow::set_game_state(rdram, flow::state_front_end);
    if (call_with(rdram, ctx, mode::sign_in_screen) == 0 || series_kind(rdram) == 0) {
        set_result(ctx, 0u);
        return;
    }
    call_with(rdram, ctx, mode::prepare_teams);
    bool continued = false;
    if (request < 0 && series_kind(rdram) > 0) {
        call_with(rdram, ctx, continue_series);
        // A saved block that cannot be continued puts the kind back below 0.
        continued = series_kind(rdram) > 0;
    }
    if (!continued) {
        if (series_kind(rdram) < 0) set16(rdram, flow::match::kind, kind_ladder);
        flow::set_game_state(rdram, flow::state_team_selection);
        call_with(rdram, ctx, mode::team_select_screen);
        set(rdram, series_replay, uint16_t{0});
        set_f12(ctx, read_f32(rdram, new_seed_limit));
        call_address(rdram, ctx, graphics::random_float);
        const uint32_t v = static_cast<uint32_t>(trunc_w(float_result(ctx)));
        write_u8(rdram, series_rng.at(0), static_cast<uint8_t>(v >> 8));
        write_u8(rdram, series_rng.at(1), static_cast<uint8_t>(v));
        call_with(rdram, ctx, start_series_block);
        call_with(rdram, ctx, reset_series_tables);
        call_with(rdram, ctx, build_division_order);
    }
    set(rdram, flow::camera_choice_byte, uint8_t{0});
    bool done = false;
    while (!done) {
        set(rdram, flow::match_state, flow::match::abort, 0);
        call_with(rdram, ctx, set_up_next_game);
        if (get(rdram, series_replay) == 0 && !play_game(rdram, ctx)) break;
        if (get(rdram, series_replay) != 0) call_with(rdram, ctx, replay_stored_result);
        const int32_t outcome = static_cast<int32_t>(call_with(rdram, ctx, after_game_update));
        const int16_t kind = series_kind(rdram);
        if (outcome != outcome_over) {
            if (kind == kind_short_season || kind == kind_long_season) season_screens(rdram, ctx, outcome);
            else if (kind == kind_playoffs) call_with(rdram, ctx, bracket_screen);
        }
        if (get(rdram, series_end_kind) != -1) {
            call_with(rdram, ctx, series_end_presentation, static_cast<uint32_t>(get(rdram, series_end_kind)),
                      static_cast<uint32_t>(get(rdram, series_end_detail)));
        }
        if (outcome == outcome_over) {
            done = true;
            call_with(rdram, ctx, clear_series_block);
        }
        if (outcome == outcome_playoffs) turn_into_playoffs(rdram, ctx);
        call_with(rdram, ctx, save_series_screen, done ? 1u : 0u);
        call_with(rdram, ctx, end_replay_when_caught_up);
    }
    set(rdram, flow::match_state, flow::match::demonstration, 1);
    set_result(ctx, 1u);
}

} // extern "C"
