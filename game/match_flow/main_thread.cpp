// The main game thread: its entry, the match data set-up at start-up, and the main loop that
// strings the front end, sign-in, team selection, the periods of a game and the screens after it
// together; with the special-game options and the user routines run between periods.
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
using namespace brelk::game::match_flow;
namespace os = brelk::game::kernel::os;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace screens = brelk::game::mode_screens;
namespace menus = brelk::game::front_end;

namespace {

constexpr uint32_t rom_stream_messages = 0x800CA3B8;  // the stream queue's 8 message slots
constexpr uint32_t round_to_nearest = 0x01000E00;
constexpr uint32_t start_ambient = 0x800AEB10;        // view 0's first ambient light (ROM single)
constexpr Global<int32_t> goalie_state_word = ::brelk::game::simulation::goals_after_save_count;
constexpr uint32_t front_end_screen = 5;
constexpr uint32_t event_announcer_off = 26;
constexpr uint32_t event_announcer_on = 27;
constexpr uint32_t user_leaving = 3;
constexpr uint32_t skaters_per_team = 5;

// The options a special game switches off, and the per-team bits of the play-rule flags.
constexpr Field<int16_t> rules_option = menus::game_option::rules_option;
constexpr Field<int16_t> fights_option = menus::game_option::fights_option;
constexpr Field<int16_t> short_option = menus::game_option::play_style_option;
// The two masks share no bit, so one team's flags can be cleared without touching the other's, and
// their union 0x1E covers both teams.
constexpr uint32_t team0_flags = 0x06;
constexpr uint32_t team1_flags = 0x18;
constexpr uint32_t flag_cleared_after_period = 0x2000;
constexpr uint16_t option_bit_cleared_after_period = 0x0100;

int16_t field16(const uint8_t* rdram, Field<int16_t> f) { return get(rdram, match_state, f); }
void clear16(uint8_t* rdram, Field<int16_t> f) { set(rdram, match_state, f, int16_t{0}); }
// The index is cast to unsigned without a check, so a skater's user number has to be tested for a
// negative value before it comes here.
uint32_t user_at(int32_t u) { return users::user_table.at(static_cast<uint32_t>(u)); }
// State 0 is a user who is not signed in, 1 one waiting to be admitted and 3 one who is leaving;
// code that only asks whether a user is present tests for nonzero.
int8_t user_state(const uint8_t* rdram, int32_t u) { return get(rdram, user_at(u), users::user_record::state); }
int16_t score_of(const uint8_t* rdram, uint32_t t) { return get(rdram, teams::team_table.at(t), teams::team::score); }

// The restore that ends a special game: the flags and the two options switched off for it.
void restore_special_options(uint8_t* rdram) {
    set(rdram, game_flags, get(rdram, match_state, match::saved_game_flags));
    set(rdram, menus::game_options, rules_option, get(rdram, match_state, match::saved_rules));
    set(rdram, menus::game_options, fights_option, get(rdram, match_state, match::saved_fights));
}

// The period's length in seconds, by the mode and the overtime flag.
float period_length(const uint8_t* rdram) {
    const bool short_overtime = get(rdram, menus::game_options, short_option) != 0;
    // The mode is tested before overtime, so a special game never gets an overtime length: with
    // the short option on, mode 2 gives 120 seconds even if the overtime word is set, while an
    // ordinary overtime gives 30. The length chosen in the options applies only to an ordinary
    // game outside overtime.
    if (field16(rdram, match::mode) != 0) return short_overtime ? 120.0f : 300.0f;
    if (field16(rdram, match::overtime) != 0) return short_overtime ? 30.0f : 300.0f;
    return get(rdram, menus::game_options, menus::game_option::period_length);
}

} // namespace

extern "C" {

// Signs out one user: the user index comes in s2, and s0, s1, s3 and s4 are used as scratch.
void func_8003A2FC(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    // The index must already be in s2 when this runs. s0, s1, s3 and s4 are overwritten on the
    // way, so a caller that needs its own values there has to preserve them.
    const int32_t u = r.s2().s();
    const uint32_t user = user_at(u);
    r.s0() = user;
    set(rdram, user, users::user_record::state, int8_t{0});
    set(rdram, user, users::user_record::fight_meter, 0.0f);
    call_with(rdram, ctx, users::halve_user_counters, user);
    call_with(rdram, ctx, users::clear_user_selections, user);
    const int32_t team = get(rdram, user, users::user_record::team);
    r.s1() = team;
    const uint32_t record = teams::team_table.at(static_cast<uint32_t>(team));
    r.s3() = record;
    // Both team bytes hold a user index, with -1 for nobody. Each is changed only if it names this
    // user, so signing out a teammate leaves them alone.
    if (get(rdram, record, teams::team::byte_3454) == u) set(rdram, record, teams::team::byte_3454, int8_t(-1));
    if (get(rdram, record, teams::team::owner) == u) {
        // This user's state is already 0 here, so if the lookup gives back the same user the team
        // ends up with owner -1. A user still marked as leaving has a nonzero state and can take
        // the team over; that user's own sign-out then passes it on.
        const int32_t v = static_cast<int8_t>(call_with(rdram, ctx, match_flow::mode_screens::other_team_user, u, team));
        r.s4() = v;
        set(rdram, record, teams::team::owner, user_state(rdram, v) == 0 ? int8_t(-1) : static_cast<int8_t>(v));
    }
}

// Signs out every user marked as leaving: first those controlling a skater, then the rest.
void func_8003A3E0(uint8_t* rdram, zirera_context* ctx) {
    // The s registers are callee-saved in the MIPS convention, and both the s2 argument and the
    // scratch use in func_8003A2FC overwrite them.
    SavedRegisters saved(ctx);
    Regs r{ctx};
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t k = 0; k < skaters_per_team; ++k) {
            const uint32_t p = teams::player_at(t, k);
            const int32_t u = get(rdram, p, teams::player::user);
            // A skater without a user has a negative number, which must be ruled out before it is
            // used as an index. Skaters that have a user but are not under human control are left
            // to the second pass.
            if (u < 0 || get(rdram, p, teams::player::control) != teams::control_human) continue;
            if (user_state(rdram, u) != user_leaving) continue;
            r.s2() = u;
            func_8003A2FC(rdram, ctx);
        }
    }
    // Users signed out in the first pass now have state 0, so none is signed out twice; this pass
    // finds those who leave without controlling a skater.
    for (int32_t u = 0; u < 4; ++u) {
        if (user_state(rdram, u) != user_leaving) continue;
        r.s2() = u;
        func_8003A2FC(rdram, ctx);
    }
}

// Copies each human-controlled skater's fight meter into its user's record.
void func_8003A514(uint8_t* rdram, zirera_context*) {
    // All four meters are cleared first, so a user who controls no skater at this moment ends with
    // 0 and not with an older value.
    for (int32_t u = 0; u < 4; ++u) set(rdram, user_at(u), users::user_record::fight_meter, 0.0f);
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t k = 0; k < skaters_per_team; ++k) {
            const uint32_t p = teams::player_at(t, k);
            const int32_t u = get(rdram, p, teams::player::user);
            if (u < 0 || get(rdram, p, teams::player::control) != teams::control_human) continue;
            set(rdram, user_at(u), users::user_record::fight_meter, get(rdram, p, teams::player::fight_meter));
        }
    }
}

// Every user who plays, waits or leaves becomes a user waiting to be admitted.
void func_8003A670(uint8_t* rdram, zirera_context*) {
    for (int32_t u = 0; u < 4; ++u) {
        // States 1, 2 and 3 all become 1, which also cancels a pending leave; state 0 stays as it
        // is, so nobody is signed in by this.
        if (user_state(rdram, u) != 0) set(rdram, user_at(u), users::user_record::state, int8_t{1});
    }
}

// Undoes what the special-game set-up saved.
void func_8003A2C8(uint8_t* rdram, zirera_context*) { restore_special_options(rdram); }

// Prepares a special game: saves and switches off two options and the per-team rule flags.
void func_8003A6D8(uint8_t* rdram, zirera_context*) {
    set(rdram, match_state, match::saved_rules, static_cast<int8_t>(get(rdram, menus::game_options, rules_option)));
    set(rdram, match_state, match::saved_fights, static_cast<int8_t>(get(rdram, menus::game_options, fights_option)));
    set(rdram, menus::game_options, rules_option, int16_t{0});
    set(rdram, menus::game_options, fights_option, int16_t{0});
    // The whole word is saved before any bit is cleared, because restore_special_options writes it
    // back as it was.
    const uint32_t flags = get(rdram, game_flags);
    set(rdram, match_state, match::saved_game_flags, flags);
    const bool team0_owned = get(rdram, teams::team_table.at(0), teams::team::owner) >= 0;
    // With team 0 owned and flags 0x1F, mode 1 leaves 0x07, mode 2 leaves 0x19 and mode 3 leaves
    // 0x01. With team 0 unowned, modes 1 and 2 swap their masks. Any other mode keeps the flags
    // unchanged.
    switch (field16(rdram, match::mode)) {
        case 1: set(rdram, game_flags, flags & ~(team0_owned ? team1_flags : team0_flags)); break;
        case 2: set(rdram, game_flags, flags & ~(team0_owned ? team0_flags : team1_flags)); break;
        case 3: set(rdram, game_flags, flags & ~(team0_flags | team1_flags)); break;
        default: break;
    }
}

// The main loop: front end, sign-in, teams, the periods of a game, the screens after it; forever.
void func_8003A7B4(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, menus::reset_front_end);
    for (;;) {
        // A: the top of the cycle.
        call_with(rdram, ctx, teams::clear_teams);
        call_with(rdram, ctx, users::reset_users);
        // The mode still belongs to the game that just ended. After an ordinary game the attract
        // cycle runs; after a special game it is skipped, and the mode is cleared below only once
        // it has served this test.
        if (field16(rdram, match::mode) == 0) call_with(rdram, ctx, attract_cycle);
        set_game_state(rdram, state_front_end);
        if (field16(rdram, match::mode) != 0) {
            clear16(rdram, match::mode);
            set(rdram, menus::frontend_resume_flag, int16_t{1});
        }
        set(rdram, match_state, match::restart, uint8_t{0});
        set(rdram, match_state, match::quick_start, uint8_t{0});
        // The restart request is found inside the inner loop, where a continue would only repeat
        // the front end; this local carries it out to the outer loop.
        bool restart = false;
        // Repeats the front end until sign-in succeeds, sign-in is not needed or a restart is
        // requested.
        for (;;) {
            // B: the front end.
            call_with(rdram, ctx, menus::run_front_end, front_end_screen);
            if (get(rdram, match_state, match::restart) != 0) {
                restart = true;
                break;
            }
            // The results of the last game are still set here. A game_over left at 1 would make
            // the period loop below end before its first period.
            clear16(rdram, match::tied);
            clear16(rdram, match::game_over);
            clear16(rdram, match::overtime);
            call_with(rdram, ctx, users::set_default_user_teams, 0);
            call_with(rdram, ctx, teams::clear_teams_keeping_owners);
            set(rdram, match_state, match::period, int16_t{1});
            // The chosen view indexes a table of seven routines: a view outside it takes view 0.
            int16_t view = get(rdram, menus::camera_view_option);
            if (view < 0 || static_cast<uint32_t>(view) >= menus::camera_view_count) view = 0;
            set(rdram, graphics::camera_view, view);
            set(rdram, graphics::camera_view_routine,
                read_u32(rdram, menus::camera_view_routines.at(static_cast<uint32_t>(view))));
            // The announcer is switched off for sign-in and team selection; the matching on event
            // is sent once the teams are settled.
            call_with(rdram, ctx, match_flow::audio::announcer_pause);
            call_with(rdram, ctx, menus::audio::event_with_argument, event_announcer_off, 0, 0);
            // C: sign-in.
            if (get(rdram, match_state, match::quick_start) != 0 || field16(rdram, match::mode) != 0) {
                // A quick start or a special game has no sign-in screen, so its users are made
                // anonymous and the loop is left at once.
                call_with(rdram, ctx, match_flow::mode_screens::make_users_anonymous);
                break;
            }
            call_with(rdram, ctx, join_in_check);
            set_game_state(rdram, state_front_end);
            // A zero result means sign-in was not completed: every user goes back to state 0 and
            // the front end runs again.
            if (call_with(rdram, ctx, match_flow::mode_screens::sign_in) != 0) break;
            for (int32_t u = 0; u < 4; ++u) set(rdram, user_at(u), users::user_record::state, int8_t{0});
        }
        // Starts the cycle over before the special-game options are saved, so there is nothing to
        // restore on this path.
        if (restart) continue;
        // D: the teams.
        call_with(rdram, ctx, match_flow::mode_screens::prepare_team_selection);
        if (get(rdram, match_state, match::quick_start) != 0) {
            call_with(rdram, ctx, match_flow::mode_screens::assign_teams);
        } else {
            call_with(rdram, ctx, join_in_check);
            set_game_state(rdram, state_team_selection);
            call_with(rdram, ctx, match_flow::mode_screens::team_selection);
        }
        call_with(rdram, ctx, menus::audio::event_with_argument, event_announcer_on, 0, 0);
        // E: before the first period.
        if (get(rdram, match_state, match::quick_start) == 0 && field16(rdram, match::mode) == 0 &&
            get(rdram, match_state, match::demonstration) == 0 &&
            get(rdram, menus::game_options, menus::game_option::option_row9) == 0) {
            call_with(rdram, ctx, presentation);
        }
        // This has to follow the team selection, because the rule flags it clears depend on
        // whether team 0 has an owner. Every way out of the period loop leads to the restore at
        // the game end, which undoes it.
        if (field16(rdram, match::mode) != 0) func_8003A6D8(rdram, ctx);
        for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, menus::game_option_team_byte(menus::game_option::pause_team_flag_b, i), 0);
        set(rdram, camera_choice_byte, uint8_t{0});
        set(rdram, match_state, match::abort, 0);
        // F: the periods.
        while (field16(rdram, match::game_over) == 0) {
            // The overtime word was set at the end of the previous pass, so this applies from the
            // second pass on, never to the first period.
            if (field16(rdram, match::overtime) != 0 && get(rdram, menus::game_options, short_option) != 0) {
                set_game_state(rdram, state_play);
            }
            // The period length is a float argument and travels in f12, so no call may come
            // between this and play_period.
            set_f12(ctx, period_length(rdram));
            call_address(rdram, ctx, play_period);
            set(rdram, game_flags, get(rdram, game_flags) & ~flag_cleared_after_period);
            set(rdram, menus::hidden_code_flags,
                static_cast<uint16_t>(get(rdram, menus::hidden_code_flags) & ~option_bit_cleared_after_period));
            // An aborted period is not scored: the result words are cleared, the screens between
            // periods are skipped and the period number is not advanced. The abort word itself
            // stays set until the next game clears it before its first period.
            if (get(rdram, match_state, match::abort) != 0) {
                clear16(rdram, match::game_over);
                clear16(rdram, match::tied);
                clear16(rdram, match::overtime);
                call_with(rdram, ctx, kernel::reload_pak_users);
                break;
            }
            const bool level = score_of(rdram, 0) == score_of(rdram, 1);
            set(rdram, match_state, match::tied, static_cast<int16_t>(level ? 1 : 0));
            const int16_t p = field16(rdram, match::period);
            // Periods 1 and 2 never end the game. Period 3 ends it unless the score is level, as
            // with 2-2, which leads to period 4 as overtime. Period 4 then ends it whatever the
            // score, except for kind 4, which plays further periods until one team leads. A level
            // period 4 of another kind sets both game_over and overtime.
            const bool over = p >= 4 && field16(rdram, match::kind) != 4 ? true : (p >= 3 ? !level : false);
            set(rdram, match_state, match::game_over, static_cast<int16_t>(over ? 1 : 0));
            set(rdram, match_state, match::overtime, static_cast<int16_t>(p >= 3 && level ? 1 : 0));
            if (over) call_with(rdram, ctx, match_flow::audio::game_over_sound);
            // Everyone present becomes a waiting user before the join-in checks, so the users
            // signed out further down are those marked as leaving after this point.
            func_8003A670(rdram, ctx);
            // The meters are read from the skaters, so this must run before reset_teams; it also
            // precedes the sign-outs, which set a leaving user's meter back to 0.
            func_8003A514(rdram, ctx);
            call_with(rdram, ctx, join_in_check);
            const int32_t highest = static_cast<int32_t>(call_with(rdram, ctx, join_in_check));
            // A zero result skips the statistics only; a finished game still offers its records.
            if (highest != 0) {
                set_game_state(rdram, state_after_period);
                call_with(rdram, ctx, match_flow::mode_screens::statistics_screens);
            }
            if (over) {
                set_game_state(rdram, state_record_lists);
                call_with(rdram, ctx, match_flow::front_end::offer_records);
            }
            // Sign-outs can change a team's owner, so they come before the users' default teams
            // and the teams themselves are set up for the next period.
            func_8003A3E0(rdram, ctx);
            const int32_t overtime = field16(rdram, match::overtime);
            call_with(rdram, ctx, users::set_default_user_teams, overtime);
            call_with(rdram, ctx, teams::reset_teams, overtime);
            // With nobody left the game ends here even if it was not over, and the period number
            // is not advanced.
            if (call_with(rdram, ctx, join_in_check) == 0) break;
            set(rdram, match_state, match::period, static_cast<int16_t>(field16(rdram, match::period) + 1));
        }
        // I: the game end.
        if (field16(rdram, match::mode) == 0) set(rdram, match_state, match::demonstration, 1);
        else restore_special_options(rdram);
    }
}

// Prepares the match data once at start-up: teams, users, input, sprites, messages and the
// permanent assets.
void func_8003AD70(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, match_flow::players::select_play_tuning);
    call_with(rdram, ctx, teams::clear_teams);
    call_with(rdram, ctx, screens::load_league_data);
    call_with(rdram, ctx, users::restore_all_user_controls);
    call_with(rdram, ctx, kernel::flush_all_input);
    call_with(rdram, ctx, match_flow::players::period_start_step);
    call_with(rdram, ctx, match_flow::front_end::clear_record_lists);
    call_with(rdram, ctx, users::reset_users);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    call_with(rdram, ctx, reset_messages);
    call_with(rdram, ctx, match_flow::mode_screens::empty_routine);
    write_u32(rdram, users::puck, 0);
    set(rdram, play_released, 1u);
    set(rdram, goalie_state_word, 0);
    call_with(rdram, ctx, match_flow::players::start_up_step);
    // The assets are loaded in two groups with a frame ended between them.
    for (uint32_t asset : {20u, 18u, 22u}) call_with(rdram, ctx, kernel::load_asset, asset, 0);
    call_with(rdram, ctx, end_frame);
    call_with(rdram, ctx, kernel::load_asset, 1, 1);
    for (uint32_t asset : {21u, 23u}) call_with(rdram, ctx, kernel::load_asset, asset, 0);
    // Comes last so that it follows all six loads.
    call_with(rdram, ctx, kernel::keep_loaded_assets);
}

// Entry of the main game thread: queues, FPU mode, assets, match data, a first frame, the random
// seed, then the attract start-up and the main loop, which never returns.
void func_80047E5C(uint8_t* rdram, zirera_context* ctx) {
    // The message slot at 0x1C is the last word of this 0x20-byte frame.
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t slot = frame.local(0x1C);
    // Empties the queue of messages that are already waiting. The last argument 0 makes each
    // receive non-blocking, so the loop stops at the first empty result and does not wait for a
    // new frame.
    while (static_cast<int32_t>(call_with(rdram, ctx, os::receive_message, kernel::frame_done_queue, slot, 0)) !=
           os::queue_empty) {
    }
    // The count of 8 must match the slots reserved at rom_stream_messages, since the queue keeps
    // its messages in that array.
    call_with(rdram, ctx, os::create_message_queue, kernel::rom_stream_queue, rom_stream_messages, 8);
    call_with(rdram, ctx, kernel::set_fpu_control, round_to_nearest);
    set(rdram, kernel::game_thread_busy, uint8_t{1});
    call_with(rdram, ctx, kernel::init_asset_heap);
    // The heap is set up and freed before func_8003AD70, which loads the permanent assets into it.
    call_with(rdram, ctx, kernel::free_assets, 0, 0);
    func_8003AD70(rdram, ctx);
    call_with(rdram, ctx, end_frame);
    // Resetting after the set-up and its frames makes the clock start from one nominal frame,
    // however long the loading took.
    call_with(rdram, ctx, reset_clock);
    call_with(rdram, ctx, graphics::start_scene);
    set_f12(ctx, read_f32(rdram, start_ambient));
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, match_flow::audio::init_announcer);
    // The 64-bit time comes back in r2 and r3 with the low word in r3, and that word becomes the
    // seed. The host hook runs between the two calls so that it can replace the value, and nothing
    // else may disturb r3 there.
    call_with(rdram, ctx, os::get_time);
    call_hook(host_hooks().override_rand_seed, rdram, ctx);
    call_with(rdram, ctx, graphics::seed_random, static_cast<uint32_t>(ctx->r3));
    call_with(rdram, ctx, prepare_attract);
    call_with(rdram, ctx, main_loop);
}

} // extern "C"
