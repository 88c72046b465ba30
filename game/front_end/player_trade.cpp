// The player trade screen (screen 10): two league teams are chosen, then each of their fifteen
// roster rows can take a player of a freely chosen third team; last the chosen players' records
// are copied over the replaced ones, each keeping the replaced player's jersey number.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace league = brelk::game::mode_screens;

namespace {

// These are values of save_screen_state. A visit runs from set-up through the teams and the rows
// to apply, or leaves the team choice through the cancelled state.
constexpr uint16_t state_set_up = 0, state_teams = 1, state_rows = 2, state_apply = 3, state_cancelled = 99;
constexpr int32_t rows = static_cast<int32_t>(league::trade_rows_per_team);
constexpr uint32_t name_buffer_size = 64;

// The two fields change meaning with the state: they are the two team ids while teams are chosen,
// then the roster cursor and the source cursor while rows are edited.
int16_t field(const uint8_t* rdram, uint32_t k) { return read_s16(rdram, trade_team_fields.at(k)); }
void set_field(uint8_t* rdram, uint32_t k, int32_t v) { write_u16(rdram, trade_team_fields.at(k), static_cast<uint16_t>(v)); }
int16_t chosen_team(const uint8_t* rdram, uint32_t d) { return read_s16(rdram, league::trade_team_ids.at(d)); }

// The player of roster row r of a team.
int16_t row_player(const uint8_t* rdram, int32_t team, int32_t row) {
    // The roster is read as consecutive signed 16-bit player numbers from the start of the
    // skaters.
    return read_s16(rdram, league::league_team_at(rdram, static_cast<uint32_t>(team)) + league::league_team::skaters + 2u * static_cast<uint32_t>(row));
}
// Address of the number of the player brought in for a row of side `block`; the value -1 there
// means the row is unchanged.
uint32_t player_brought_in(uint32_t block, int32_t row) { return league::trade_players.at(block) + 2u * static_cast<uint32_t>(row); }

uint32_t profile_of(const uint8_t* rdram, int32_t player) { return league::player_profile_at(rdram, static_cast<uint32_t>(player)); }

// The next team id from `team` in `step`'s direction, wrapping over the valid ids, that is none
// of the two excluded ones; bounded, so a league too small to hold one more team ends it.
int32_t next_team(const uint8_t* rdram, int32_t team, int32_t step, int32_t excluded_a, int32_t excluded_b) {
    const int32_t last = last_league_team(rdram);
    // With a last id of 9, stepping up from 9 with 0 excluded goes to 0 and then stops at 1. The
    // limit of last + 2 steps ends the loop even when each id is excluded.
    for (int32_t tries = 0; tries <= last + 1; ++tries) {
        team += step;
        if (team > last) team = 0;
        if (team < 0) team = last;
        if (team != excluded_a && team != excluded_b) break;
    }
    return team;
}

void draw_team_name(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, int32_t team, int32_t x, int32_t y, uint32_t colour) {
    // The buffer is shared by all names on the screen, so each name is drawn before the next one
    // is formatted.
    call_with(rdram, ctx, format_team_name, static_cast<uint32_t>(team), buffer);
    call_with(rdram, ctx, graphics::draw_text, x, y, colour, buffer);
}

} // namespace

extern "C" {

// One frame of the player trade screen.
void func_80021454(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18 + name_buffer_size);
    const uint32_t buffer = frame.local(0x18);
    const uint16_t pressed = get(rdram, menu_new_presses);
    switch (get(rdram, save_screen_state)) {
    case state_set_up:
        set(rdram, trade_side, int16_t{0});
        // The two sides start on teams 0 and 1, so they differ from the outset; next_team keeps
        // them different from then on.
        set_field(rdram, 0, 0);
        set_field(rdram, 1, 1);
        call_with(rdram, ctx, league::reload_league_data);
        set(rdram, save_screen_state, state_teams);
        break;
    case state_teams: {
        const uint32_t side = static_cast<uint32_t>(get(rdram, trade_side)) & 1u;
        if ((pressed & buttons_up_down) != 0) {
            set(rdram, trade_side, static_cast<int16_t>(get(rdram, trade_side) ^ 1));
        } else if ((pressed & buttons_left_right) != 0) {
            const int32_t step = (pressed & button_left) != 0 ? -1 : +1;
            const int32_t other = field(rdram, side ^ 1u);
            // Only one team has to be avoided here, so it is passed as both exclusions.
            set_field(rdram, side, next_team(rdram, field(rdram, side), step, other, other));
        } else if ((pressed & buttons_back_or_start) != 0) {
            set(rdram, save_screen_state, state_cancelled);
        } else if ((pressed & button_a) != 0) {
            set(rdram, trade_side, int16_t{0});
            // The chosen ids are saved before the fields are reset to 0, since from the next state
            // on the fields are row cursors.
            write_u16(rdram, league::trade_team_ids.at(0), static_cast<uint16_t>(field(rdram, 0)));
            write_u16(rdram, league::trade_team_ids.at(1), static_cast<uint16_t>(field(rdram, 1)));
            set(rdram, trade_source_team, static_cast<int16_t>(next_team(rdram, -1, +1, field(rdram, 0), field(rdram, 1))));
            set_field(rdram, 0, 0);
            set_field(rdram, 1, 0);
            set(rdram, save_screen_state, state_rows);
        }
        call_with(rdram, ctx, graphics::select_font, 8u);
        // Read again after the buttons, so the highlight already shows a change of side made in
        // this frame.
        const uint32_t edited = static_cast<uint32_t>(get(rdram, trade_side)) & 1u;
        draw_team_name(rdram, ctx, buffer, field(rdram, 0), 80, 80, edited == 0 ? colour_highlight : colour_plain);
        draw_team_name(rdram, ctx, buffer, field(rdram, 1), 80, 100, edited == 1 ? colour_highlight : colour_plain);
        break;
    }
    case state_rows: {
        // trade_side now says whose roster is being edited. This copy is taken before Start can
        // advance it, so the frame is drawn for the old side.
        const uint32_t d = static_cast<uint32_t>(get(rdram, trade_side)) & 1u;
        const int32_t team = chosen_team(rdram, d);
        bool changed = false;
        // Wraps a cursor within the fifteen rows: 14 plus 1 gives 0, and 0 minus 1 gives 14.
        auto move = [&](uint32_t k, int32_t step) {
            int32_t v = field(rdram, k) + step;
            if (v > rows - 1) v = 0;
            if (v < 0) v = rows - 1;
            set_field(rdram, k, v);
            changed = true;
        };
        if ((pressed & buttons_up_down) != 0) move(0, (pressed & button_up) != 0 ? -1 : +1);
        else if ((pressed & buttons_left_right) != 0) move(1, (pressed & button_left) != 0 ? -1 : +1);
        // Moves the source to the next team that is neither of the two trading ones. It is tested
        // apart from the cursor buttons, so both can act in one frame.
        if ((pressed & button_b) != 0) {
            set(rdram, trade_source_team,
                static_cast<int16_t>(next_team(rdram, get(rdram, trade_source_team), +1, chosen_team(rdram, 0), chosen_team(rdram, 1))));
            changed = true;
        }
        const int32_t source = get(rdram, trade_source_team);
        // A is ignored in a frame that has moved a cursor or changed the source, so the player
        // taken is one that was already on display.
        if (!changed && (pressed & button_a) != 0) {
            const int32_t row = field(rdram, 0);
            write_u16(rdram, player_brought_in(d, row), static_cast<uint16_t>(row_player(rdram, source, field(rdram, 1))));
            // The source team is recorded next to the player, as one byte per row.
            write_u8(rdram, league::trade_source_teams.at(d) + static_cast<uint32_t>(row), static_cast<uint8_t>(source));
            changed = true;
        }
        call_with(rdram, ctx, graphics::select_font, 1u);
        draw_team_name(rdram, ctx, buffer, team, 40, 56, colour_highlight);
        draw_team_name(rdram, ctx, buffer, source, 180, 56, 15u);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t y = 72 + 8 * r;
            const int16_t brought = read_s16(rdram, player_brought_in(d, r));
            // A row that has been filled shows the player coming in; the others show the team's
            // present player.
            const int32_t left = brought != -1 ? brought : row_player(rdram, team, r);
            call_with(rdram, ctx, graphics::draw_text, 40, y, r == field(rdram, 0) ? 17u : colour_plain,
                      profile_of(rdram, left) + league::player_profile::name);
            call_with(rdram, ctx, graphics::draw_text, 180, y, r == field(rdram, 1) ? 17u : colour_plain,
                      profile_of(rdram, row_player(rdram, source, r)) + league::player_profile::name);
        }
        // Start finishes one side. The first press goes from side 0 to side 1, and the second
        // makes it 2, which starts the copying. The cursors and the source team are kept between
        // the sides.
        if (!changed && (pressed & button_start) != 0) {
            set(rdram, trade_side, static_cast<int16_t>(get(rdram, trade_side) + 1));
            if (get(rdram, trade_side) == 2) set(rdram, save_screen_state, state_apply);
        }
        break;
    }
    case state_apply:
        for (uint32_t d = 0; d < 2; ++d) {
            for (int32_t r = 0; r < rows; ++r) {
                const int16_t brought = read_s16(rdram, player_brought_in(d, r));
                // Rows without a chosen player keep their record.
                if (brought == -1) continue;
                const uint32_t replaced = profile_of(rdram, row_player(rdram, chosen_team(rdram, d), r));
                // The number has to be read before the copy, which overwrites the whole record,
                // and is written back after it. The team's roster entry is not changed: the same
                // player number now leads to the new player's data.
                const int8_t jersey = get(rdram, replaced, league::player_profile::jersey);
                call_with(rdram, ctx, kernel::copy_memory, replaced, profile_of(rdram, brought), league::player_profile_size);
                set(rdram, replaced, league::player_profile::jersey, jersey);
            }
        }
        set(rdram, save_screen_state, state_set_up);
        set(rdram, frontend_screen_id, screen_team_roster);
        break;
    // Leaves for the same screen as a finished trade, but without copying any record. The state
    // goes back to set-up, so the next visit starts afresh.
    case state_cancelled:
        set(rdram, save_screen_state, state_set_up);
        set(rdram, frontend_screen_id, screen_team_roster);
        break;
    default: break;
    }
}

} // extern "C"
