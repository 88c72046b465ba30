// The roster side of penalties: a released player's return to play with its role code and the
// announcer's word on the teams' strength, free roster places for a penalised player who stays
// on the ice, the substitution of such a player, the hand-over of a user's control and the
// seating of a penalised player beside the boards.
#include <bit>
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace sound = brelk::game::audio;

namespace {

// Per skater slot, the five roster positions its record may take, in order of preference (ROM data).
constexpr uint32_t place_preferences = 0x800B5F48;
constexpr uint32_t preferences_per_slot = 5;
constexpr int32_t lines_per_team = 3;
constexpr uint32_t team_flags_returning_roles = 0x220;
constexpr uint32_t quarter_turn = 0x3FC90FDB;  // pi / 2, the heading of a seated player
constexpr int32_t even_strength = 68, full_strength = 69, still_short = 70;

uint32_t team_record_of(const uint8_t* rdram, uint32_t p) {
    return teams::team_table.at(static_cast<uint32_t>(get(rdram, p, teams::player::team)));
}
int8_t in_play(const uint8_t* rdram, uint32_t team) { return get(rdram, team, teams::team::players_in_play); }
void add_in_play(uint8_t* rdram, uint32_t team, int32_t d) {
    set(rdram, team, teams::team::players_in_play, static_cast<int8_t>(in_play(rdram, team) + d));
}
uint8_t flags(const uint8_t* rdram, uint32_t p) { return get(rdram, p, teams::player::penalty_flags); }
bool in_play_state(uint8_t state) { return state == teams::control_human || state == teams::control_computer; }

} // namespace

extern "C" {

void func_80075434(uint8_t* rdram, zirera_context* ctx);

// The team's first skater that holds a role code and is in play (or released from the box).
void func_80074824(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const int32_t role = arg_s32(ctx, 1);
    for (uint32_t k = 0; k < teams::skater_slots; ++k) {
        const uint32_t p = teams::player_at(t, k);
        const uint8_t state = get(rdram, p, teams::player::control);
        if (state == teams::control_none || get(rdram, p, teams::player::half_8a0) != role) continue;
        if (state != teams::control_boxed || (flags(rdram, p) & player_released) != 0) {
            set_result(ctx, p);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Role codes of a player coming back from the box, by the team's count in play before it returns.
void func_800748C0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t t = static_cast<uint32_t>(get(rdram, p, teams::player::team));
    const uint32_t team = teams::team_table.at(t);
    const int8_t n = in_play(rdram, team);
    if ((get(rdram, team, users::tactics_team::plan_word) & team_flags_returning_roles) == 0) {
        if (n == 3) set(rdram, p, teams::player::half_8a0, int16_t{0});
        else if (n == 4) set(rdram, p, teams::player::half_8a0, int16_t{2});
        return;
    }
    if (n != 3 && n != 4) return;
    const uint32_t q = call_with(rdram, ctx, find_role_holder, t, n == 3 ? 1u : 3u);
    set(rdram, p, teams::player::half_8a0, static_cast<int16_t>(n == 3 ? 1 : 3));
    if (q != 0) set(rdram, q, teams::player::half_8a0, static_cast<int16_t>(n == 3 ? 0 : 2));
}

// Returns a player to play: out of the box it takes its role code and counts in play again; once
// no teammate is still on the way back, the gate closes and the announcer may say the strength.
void func_80074A20(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t during_play = arg_u32(ctx, 1);
    const uint32_t t = static_cast<uint32_t>(get(rdram, p, teams::player::team));
    const uint32_t team = teams::team_table.at(t);
    set(rdram, p, teams::player::penalty_flags, static_cast<uint8_t>(flags(rdram, p) & ~player_released));
    const bool counts_were_equal = in_play(rdram, teams::team_table.at(0)) == in_play(rdram, teams::team_table.at(1));
    const bool from_box = get(rdram, p, teams::player::control) == teams::control_boxed;
    if (from_box) {
        set_arg(ctx, 0, p);
        func_800748C0(rdram, ctx);
        set(rdram, p, teams::player::control, teams::control_computer);
        add_in_play(rdram, team, 1);
    }
    for (uint32_t k = 0; k < teams::skater_slots; ++k) {
        if ((flags(rdram, teams::player_at(t, k)) & player_released) != 0) return;
    }
    if (during_play == 0) {
        call_with(rdram, ctx, teams::shut_door, t);
        return;
    }
    call_with(rdram, ctx, teams::close_door, t);
    if (!from_box) return;
    const uint32_t opposing = teams::team_table.at(static_cast<uint32_t>(get(rdram, p, teams::player::opposing_team)));
    if (in_play(rdram, team) == in_play(rdram, opposing)) {
        call_with(rdram, ctx, sound::strength_phrase, 0u, even_strength);
    } else if (counts_were_equal) {
        const bool team_one_ahead = in_play(rdram, teams::team_table.at(0)) < in_play(rdram, teams::team_table.at(1));
        call_with(rdram, ctx, sound::power_play_phrase, team_one_ahead ? 1u : 0u);
    } else if (in_play(rdram, team) == get(rdram, menus::game_options, menus::game_option::skaters_per_side)) {
        call_with(rdram, ctx, sound::strength_phrase, t, full_strength);
    } else {
        call_with(rdram, ctx, sound::strength_phrase, 0u, still_short);
    }
}

// Marks a player as released from its penalty.
void func_80074BE4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, teams::player::penalty_flags, static_cast<uint8_t>(flags(rdram, p) | player_released));
}

// Whether a roster place (position and line) of a team is free: no skater in play holds it and
// no penalty of the team was made in it.
void func_80075244(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const int32_t position = arg_s32(ctx, 1), line = arg_s32(ctx, 2);
    for (uint32_t k = 0; k < teams::skater_slots; ++k) {
        const uint32_t p = teams::player_at(t, k);
        if (in_play_state(get(rdram, p, teams::player::control)) && get(rdram, p, teams::player::position) == position &&
            get(rdram, p, teams::player::line) == line) {
            set_result(ctx, 0u);
            return;
        }
    }
    for (uint32_t e = get(rdram, penalty_pool, penalty_list::head); e != 0; e = get(rdram, e, penalty_entry::next)) {
        const uint32_t p = get(rdram, e, penalty_entry::player);
        if (static_cast<uint32_t>(get(rdram, p, teams::player::team)) == t &&
            static_cast<int8_t>(get(rdram, e, penalty_entry::position)) == position &&
            (get(rdram, e, penalty_entry::flags) >> penalty_line_shift) == line) {
            set_result(ctx, 0u);
            return;
        }
    }
    set_result(ctx, 1u);
}

// Gives a player a roster place without changing the team's count in play, and redraws its
// user's panel.
void func_80075434(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t p = arg_u32(ctx, 0), position = arg_u32(ctx, 1), line = arg_u32(ctx, 2);
    frame.set_outgoing_arg(4, 0);
    call_with(rdram, ctx, match_flow::players::take_roster_place, p, 0u, position, line);
    add_in_play(rdram, team_record_of(rdram, p), -1);
    if (get(rdram, p, teams::player::user) >= 0) {
        const uint32_t same = call_with(rdram, ctx, users::user_player_hook, p);
        call_with(rdram, ctx, player_panel, same);
    }
}

// Finds a free roster place for a player, by its slot's preferred positions, each from the
// team's current line on; 1 when one was assigned.
void func_800754DC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t t = static_cast<uint32_t>(get(rdram, p, teams::player::team));
    const uint32_t team = teams::team_table.at(t);
    const uint32_t slot = static_cast<uint32_t>(get(rdram, p, teams::player::slot));
    for (uint32_t k = 0; k < preferences_per_slot; ++k) {
        const int8_t position = read_s8(rdram, place_preferences + preferences_per_slot * slot + k);
        const int8_t start = read_s8(rdram, team + teams::team::current_lines + static_cast<uint32_t>(position));
        // Three tries, one per line, wrapping from the last line to the first.
        int32_t line = start;
        for (int32_t tries = 0; tries < lines_per_team; ++tries) {
            if (call_with(rdram, ctx, place_is_free, t, static_cast<int32_t>(position), line) != 0) {
                set_arg(ctx, 0, p);
                set_arg(ctx, 1, static_cast<uint32_t>(static_cast<int32_t>(position)));
                set_arg(ctx, 2, static_cast<uint32_t>(line));
                func_80075434(rdram, ctx);
                set_result(ctx, 1u);
                return;
            }
            line = line + 1 >= lines_per_team ? 0 : line + 1;
        }
    }
    set_result(ctx, 0u);
}

// Substitution of a penalised player who stays on the ice: its entry withholds release and the
// record takes a free roster place, or failing that the place of the team's first entry at its
// position, whose seconds move into this entry (that entry, maybe this very one, is freed).
void func_80075650(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t e = arg_u32(ctx, 0);
    const uint32_t p = get(rdram, e, penalty_entry::player);
    set(rdram, e, penalty_entry::flags, static_cast<uint8_t>(get(rdram, e, penalty_entry::flags) | penalty_withheld));
    if (call_with(rdram, ctx, find_free_place, p) != 0) return;
    const int8_t team = get(rdram, p, teams::player::team);
    const int8_t position = get(rdram, p, teams::player::position);
    uint32_t previous = 0;
    for (uint32_t x = get(rdram, penalty_pool, penalty_list::head); x != 0; x = get(rdram, x, penalty_entry::next)) {
        const uint32_t xp = get(rdram, x, penalty_entry::player);
        if (get(rdram, xp, teams::player::team) != team || static_cast<int8_t>(get(rdram, x, penalty_entry::position)) != position) {
            previous = x;
            continue;
        }
        const uint32_t line = get(rdram, x, penalty_entry::flags) >> penalty_line_shift;
        set_arg(ctx, 0, p);
        set_arg(ctx, 1, static_cast<uint32_t>(static_cast<int32_t>(position)));
        set_arg(ctx, 2, line);
        func_80075434(rdram, ctx);
        set(rdram, e, penalty_entry::seconds, get(rdram, e, penalty_entry::seconds) + get(rdram, x, penalty_entry::seconds));
        const uint32_t following = get(rdram, x, penalty_entry::next);
        if (previous == 0) set(rdram, penalty_pool, penalty_list::head, following);
        else set(rdram, previous, penalty_entry::next, following);
        if (following == 0) set(rdram, penalty_pool, penalty_list::tail, previous);
        set(rdram, x, penalty_entry::next, free_block);
        return;
    }
}

// Hands a user's control from a player to the next teammate (by slot, after the player's own,
// wrapping over the five skaters) that the computer controls.
void func_80075C14(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t t = static_cast<uint32_t>(get(rdram, p, teams::player::team));
    const int32_t s = get(rdram, p, teams::player::slot);
    for (int32_t i = 1; i <= 4; ++i) {
        const uint32_t q = teams::player_at(t, static_cast<uint32_t>((s + i) % 5));
        if (get(rdram, q, teams::player::control) == teams::control_computer) {
            call_with(rdram, ctx, match_flow::players::pass_control, p, q);
            return;
        }
    }
}

// Seats a penalised player on the bench outside the side boards: its marker goes, the computer
// takes it over, its animation and action restart, and it is placed facing the ice.
void func_80075F3C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t p = arg_u32(ctx, 0);
    const int32_t seat = arg_s32(ctx, 1);
    call_with(rdram, ctx, graphics::destroy_instance, get(rdram, p, teams::player::own_marker));
    set(rdram, p, teams::player::own_marker, 0u);
    const int32_t t = get(rdram, p, teams::player::team);
    call_with(rdram, ctx, match_flow::simulation::return_to_computer, t, p, 0u);
    call_with(rdram, ctx, graphics::pose_at_clip_start, p);
    call_with(rdram, ctx, teams::reset_action, p);
    set(rdram, p, teams::player::control, teams::control_boxed);
    const bool large_rink = get(rdram, menus::game_options, menus::game_option::rink_size_option) != 0;
    const float d = large_rink ? 4.0f : 3.5f;
    float z = static_cast<float>(14 - 5 * seat);
    if (!large_rink) z = z - 2.0f;
    if (t == 0) z = -z;
    const uint32_t position = frame.local(0x18);
    write_f32(rdram, position, -get(rdram, teams::rink_geometry, teams::rink::half_width) - d);
    write_f32(rdram, position + 4, 0.0f);
    write_f32(rdram, position + 8, z);
    call_with(rdram, ctx, teams::place_player, p, 1u, quarter_turn, position);
}

} // extern "C"
