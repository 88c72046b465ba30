// Player control and roster: the activity test, slot placement, giving a player to a user or a
// free slot to the computer, the action and face-off resets, the handover of a user's control,
// the switch request and the exchange of two records' users.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
using brelk::game::simulation::user_table;
namespace puck_record = brelk::game::simulation::puck_record;
namespace user_record = brelk::game::simulation::user_record;
namespace model_node = brelk::game::simulation::graphics::model_node;

namespace {

// Stride of the user table in bytes. The join divides a record's distance from the table's start
// by it to get the user index back, so 152 bytes in gives user 2. It has to match the spacing that
// user_table.at uses.
constexpr uint32_t user_record_size = 76;
constexpr int32_t users = 4;
// Slots 0 to 4 of a team are skaters and slot 5 is the goalie. The skater loops stop before 5, so
// the goalie has to be addressed by its own constant.
constexpr int32_t skater_slot_count = 5;
constexpr int32_t goalie_slot = 5;
constexpr float idle_input_time = 10.0f;
constexpr uint32_t sound_switched = 45;
constexpr uint32_t sound_no_switch = 46;
constexpr int32_t highlight_mode = 4;
constexpr int32_t penalty_entries_per_team = 2;
constexpr uint32_t hud_row_entries = 12;

// UserRecord fields of the roster.
constexpr Field<int8_t> user_slot{0x01};
// Written by the join when the stored slot was not usable, before the slot's control is looked at.
// The player finally given can therefore differ from it.
constexpr Field<int8_t> free_slot{0x02};
// A negative value means that no line has been chosen. The join then fills it from the player;
// otherwise the join forces this line onto the player.
constexpr Field<int8_t> chosen_line{0x05};
// The team data byte whose upper six bits name the highlighted slot of mode 4.
constexpr uint32_t highlighted_slot_byte = 63;

// What travels with a user between player records.
constexpr uint32_t controller_block = 0x184;
// Bytes from 0x184 up to and including 0x1B3. The handover copies them one way and the exchange
// swaps them, so a size change affects both.
constexpr uint32_t controller_block_size = 48;
constexpr uint32_t statistics_blocks_size = 16;

// Action states during which a team-mate is passed over in the nearest-to-puck search. Both ends
// of each range count: 35, 47, 123 and 126 are busy, 48 and 49 are not.
bool busy_state(int16_t s) { return (s >= 35 && s <= 47) || s == 50 || (s >= 123 && s <= 126); }

uint32_t user_at(int32_t index) { return user_table.at(static_cast<uint32_t>(index)); }
// Players without a user hold -1, so an index has to pass this test before it is used to address
// the user table.
bool valid_user(int32_t index) { return index >= 0 && index < users; }

// Works a byte at a time, so one helper serves the single-byte user index, the four-byte fields
// and the larger blocks. The two ranges must not partly overlap; with a equal to b nothing
// changes.
void swap_bytes(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t t = read_u8(rdram, a + i);
        write_u8(rdram, a + i, read_u8(rdram, b + i));
        write_u8(rdram, b + i, t);
    }
}
// The handover runs this on both players, so a burst in progress does not pass to the new one. The
// old player's extra_effort has to be read before its own fields are cleared.
void clear_burst_fields(uint8_t* rdram, uint32_t p) {
    set(rdram, p, player::power_check_ready, 0);
    set(rdram, p, player::timed_kind, 0);
    set(rdram, p, player::extra_effort, 0);
    set(rdram, p, player::burst_impulse, 0.0f);
}
// The field is zeroed right after the instance is destroyed, so a second call finds nothing to do
// and the stale handle is not used again.
void destroy_own_marker(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    const uint32_t own = get(rdram, p, player::own_marker);
    if (own != 0) {
        call_with(rdram, ctx, graphics::destroy_instance, own);
        set(rdram, p, player::own_marker, 0u);
    }
}
// Puts the marker of the player's panel under the player's model; a panel without a marker
// instance yet has nothing to move.
void reattach_marker(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    // The panel is looked up through the player, so user_marker must already hold its new value
    // when this runs. Both the handover and the exchange move that field first.
    const uint32_t panel = get(rdram, p, player::user_marker);
    if (panel == 0) return;
    const uint32_t instance = get(rdram, panel, marker_panel::marker);
    if (instance == 0) return;
    const uint32_t model = get(rdram, p, player::model_node);
    call_with(rdram, ctx, graphics::reparent_display, static_cast<uint32_t>(static_cast<int32_t>(get(rdram, instance, graphics::object_instance::display))),
              static_cast<uint32_t>(static_cast<int32_t>(get(rdram, model, model_node::display))), 1u);
}
// Uses the first and third coordinates of the puck's position and skips the one at offset 4, so
// height does not count. The length is an approximation, which is enough because its results are
// compared only with one another.
float puck_distance(const uint8_t* rdram, uint32_t p) {
    const uint32_t at = puck + puck_record::position;
    return graphics::approximate_length_of(rdram, read_f32(rdram, at) - get(rdram, p, player::x),
                                           read_f32(rdram, at + 8) - get(rdram, p, player::z));
}
void play(uint8_t* rdram, zirera_context* ctx, uint32_t event) { call_with(rdram, ctx, audio::player_action_event, event, 0u, 0u, 0u); }

} // namespace

extern "C" {

void func_8006D850(uint8_t* rdram, zirera_context* ctx);
void func_8006DDF0(uint8_t* rdram, zirera_context* ctx);
void func_8006E08C(uint8_t* rdram, zirera_context* ctx);

// The activity test: 2 a computer player, 1 a human with input in the last 10 s, else 0.
void func_8006D1A4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint8_t control = get(rdram, p, player::control);
    uint32_t result = 0;
    // The limit is strict: with a last input at 100.0, a clock of 109.9 gives 1 and 110.0 gives 0.
    // Boxed players and empty slots match neither branch and keep 0.
    if (control == control_computer)
        result = 2;
    else if (control == control_human && get(rdram, kernel::input_clock) - get(rdram, p, player::input_stamp) < idle_input_time)
        result = 1;
    set_result(ctx, result);
}

// Slot placement: control from the user, the place and line, the profile, the model, and with
// the place flag the player put on the ice at its start.
void func_8006D850(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t place = arg_u32(ctx, 1);
    const int32_t position = static_cast<int32_t>(arg_u32(ctx, 2));
    const int32_t line = static_cast<int32_t>(arg_u32(ctx, 3));
    // The fifth argument does not fit in the four argument registers and comes from the caller's
    // stack. The place_in_slot calls below supply it with set_outgoing_arg(4, ...) just before
    // calling.
    const uint32_t model_argument = frame.incoming_arg(4);
    const uint32_t t = team_table.at(static_cast<uint32_t>(get(rdram, p, player::team)));
    // Control follows from the user index alone, so a caller must store the player's user before
    // placing it. Whatever control the record had before is overwritten.
    const int8_t user = get(rdram, p, player::user);
    if (user < 0) {
        set(rdram, p, player::control, control_computer);
    } else {
        set(rdram, p, player::control, control_human);
        // The pad and fight meter come from the user's record, so a user keeps both whichever
        // player is placed for it.
        const uint32_t u = user_at(user);
        set(rdram, p, player::pad, get(rdram, u, user_record::pad_record));
        set(rdram, p, player::fight_meter, get(rdram, u, user_record::fight_meter));
    }
    // The owner test comes before the team data is read, so that byte matters only for an owned
    // team in mode 4. The shift drops the low two bits: a byte of 0x0E gives 3 and highlights slot
    // 3. The flag is shared by all players, so it is written as 0 too, or the last highlight would
    // carry over to the next model.
    const bool highlighted = get(rdram, match_flow::match_state, match_flow::match::mode) == highlight_mode && get(rdram, t, team::owner) >= 0 &&
                             (read_u8(rdram, get(rdram, t, team::team_data) + highlighted_slot_byte) >> 2) == get(rdram, p, player::slot);
    set(rdram, graphics::model_override_flag, highlighted ? 1 : 0);
    set(rdram, p, player::position, static_cast<int8_t>(position < 0 ? get(rdram, p, player::slot) : position));
    set(rdram, p, player::line, static_cast<int8_t>(line < 0 ? get(rdram, t, team::default_line) : line));
    const uint32_t team_id = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, t, team::team_id)));
    const uint32_t entry = mode_screens::league_team_at(rdram, team_id) + mode_screens::league_team::skaters +
                           10u * static_cast<uint32_t>(static_cast<int32_t>(get(rdram, p, player::line))) +
                           2u * static_cast<uint32_t>(static_cast<int32_t>(get(rdram, p, player::position)));
    set(rdram, p, player::profile, mode_screens::player_profile_at(rdram, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, entry)))));
    // Built after the profile and the override flag are set. The result is taken from the context
    // at once, because a later call may replace it.
    call_with(rdram, ctx, graphics::build_player_model, p, model_argument);
    set(rdram, p, player::model_node, result_u32(ctx));
    destroy_own_marker(rdram, ctx, p);
    if (place != 0)
        call_with(rdram, ctx, place_player, p, 1u, float_to_bits(get(rdram, p, player::start_heading)), p + player::placement_point);
}

// Gives a player of the team to a joining user (or, without a user, fills the lowest empty
// skater slot with a computer player); returns the player, or 0 when no skater slot is free.
void func_8006DA54(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    const uint32_t u = arg_u32(ctx, 0);
    const uint32_t team_index = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(arg_u32(ctx, 1))));
    const uint32_t model_argument = arg_u32(ctx, 2);
    const uint32_t t = team_table.at(team_index);
    // A user record address of 0 asks for a computer player. Human and boxed skaters count as
    // occupying their slots here; only control_none is free.
    if (u == 0) {
        int32_t s = 0;
        while (s < skater_slot_count && get(rdram, player_at(team_index, static_cast<uint32_t>(s)), player::control) != control_none) ++s;
        // All skater slots taken: nothing to fill.
        if (s == skater_slot_count) {
            set_result(ctx, 0u);
            return;
        }
        const uint32_t p = player_at(team_index, static_cast<uint32_t>(s));
        // One signed byte per slot in the team's row of line choices; a negative one falls back to
        // the team's default line.
        int8_t line = read_s8(rdram, mode_screens::position_line_choices.at(team_index) + static_cast<uint32_t>(s));
        if (line < 0) line = get(rdram, t, team::default_line);
        set(rdram, p, player::line, line);
        set(rdram, p, player::home_line, line);
        set(rdram, p, player::user, int8_t{-1});
        frame.set_outgoing_arg(4, model_argument);
        // Position -1 makes the placement use the player's own slot, and the user of -1 stored
        // above makes it a computer player. The flag 1 puts it on the ice at its start.
        call_with(rdram, ctx, place_in_slot, p, 1u, static_cast<uint32_t>(-1), static_cast<uint32_t>(static_cast<int32_t>(get(rdram, p, player::home_line))));
        set_result(ctx, p);
        return;
    }
    // The stored slot, when it names a skater slot the options allow; else the lowest slot the
    // team's active users do not hold.
    int32_t s = get(rdram, u, user_slot);
    // A stored slot must be below both the option's skaters per side and the five slots that
    // exist. With three a side, slot 3 is refused and a new one is searched for.
    if (!(s >= 0 && s < get(rdram, front_end::game_options, front_end::game_option::skaters_per_side) && s < skater_slot_count)) {
        bool held[skater_slot_count] = {};
        for (int8_t other : {get(rdram, t, team::first_user), get(rdram, t, team::second_user)}) {
            if (!valid_user(other)) continue;
            const uint32_t o = user_at(other);
            const int8_t slot = get(rdram, o, user_slot);
            // Users whose state is 0 do not reserve a slot. The range check also protects the
            // array index, as a stored slot may be negative.
            if (get(rdram, o, user_record::state) != 0 && slot >= 0 && slot < skater_slot_count) held[slot] = true;
        }
        // The search stops at slot 4, so the result is a valid skater slot in every case. If slot
        // 0 is held and slot 1 is not, it gives 1.
        s = 0;
        while (s < skater_slot_count - 1 && held[s]) ++s;
        set(rdram, u, free_slot, static_cast<int8_t>(s));
    }
    set(rdram, t, team::human_team, static_cast<int8_t>(get(rdram, t, team::human_team) + 1));
    // The user count is only raised to the new number of humans, not lowered: a count of 1 with
    // two humans becomes 2, while a larger count stays.
    if (get(rdram, t, team::user_count) < get(rdram, t, team::human_team))
        set(rdram, t, team::user_count, get(rdram, t, team::human_team));
    uint32_t p = player_at(team_index, static_cast<uint32_t>(s));
    bool in_play = false;
    const uint8_t control = get(rdram, p, player::control);
    if (control == control_none || control == control_computer) {
        set(rdram, u, user_slot, static_cast<int8_t>(s));
        // Taking over a computer skater leaves it where it is on the ice; an empty slot has to be
        // placed at its start. This flag carries the difference to the placement call below.
        in_play = control == control_computer;
    } else if (control == control_boxed) {
        // The wanted skater is in the penalty box, so the user gets the lowest computer skater
        // instead, and the stored slot follows that choice.
        int32_t k = 0;
        while (k < skater_slot_count && get(rdram, player_at(team_index, static_cast<uint32_t>(k)), player::control) != control_computer) ++k;
        if (k < skater_slot_count) {
            p = player_at(team_index, static_cast<uint32_t>(k));
            set(rdram, u, user_slot, static_cast<int8_t>(k));
            in_play = true;
        } else {
            // With no computer skater left the user gets the goalie. in_play stays false, so the
            // goalie is placed at its start, and the user's stored slot is left as it was.
            p = player_at(team_index, goalie_slot);
        }
    }
    // The line is settled in one direction or the other: without a choice the user adopts the
    // player's home line, or the team's default if that is negative; with one, both of the
    // player's lines are set to it.
    const int8_t wanted = get(rdram, u, chosen_line);
    if (wanted < 0) {
        const int8_t home = get(rdram, p, player::home_line);
        set(rdram, u, chosen_line, home < 0 ? get(rdram, t, team::default_line) : home);
    } else {
        set(rdram, p, player::home_line, wanted);
        set(rdram, p, player::line, wanted);
    }
    set(rdram, p, player::user, static_cast<int8_t>((u - user_table.at(0)) / user_record_size));
    frame.set_outgoing_arg(4, model_argument);
    const int8_t line = in_play ? get(rdram, p, player::line) : get(rdram, p, player::home_line);
    // The user index is already stored, which is what makes the placement mark the player as
    // human. A skater in play keeps its current line and its place on the ice; the others take the
    // home line and are placed.
    call_with(rdram, ctx, place_in_slot, p, in_play ? 0u : 1u, static_cast<uint32_t>(-1), static_cast<uint32_t>(static_cast<int32_t>(line)));
    set_result(ctx, p);
}

// The action reset: no state, no requests, no puck flags, the possession time restarted.
void func_8006DDF0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, player::next_action, int16_t{0});
    set(rdram, p, player::requested_action, int16_t{0});
    set(rdram, p, player::action_state, int16_t{0});
    set(rdram, p, player::previous_state, int16_t{0});
    set(rdram, p, player::request_a, int16_t{0});
    set(rdram, p, player::request_b, int16_t{0});
    set(rdram, p, player::release_flag, uint8_t{0});
    set(rdram, p, player::has_puck, uint8_t{0});
    set(rdram, p, player::puck_attached, uint8_t{0});
    set(rdram, p, player::reverse_requests, uint8_t{0});
    write_f32(rdram, p + 0x164, 0.0f);
    write_f32(rdram, p + 0x174, 0.0f);
    const float now = match_flow::now(rdram);
    // Outside mode 0 the possession time is set one second back: at 5.0 it becomes 4.0. Below 1.0
    // the current time is used unchanged, so the subtraction cannot make it negative.
    const bool early = get(rdram, match_flow::match_state, match_flow::match::mode) != 0 && now >= 1.0f;
    set(rdram, p, player::possession_time, early ? now - 1.0f : now);
}

// The face-off reset: every skater and goalie back at its start with a fresh animation, the
// team fields cleared and the penalty-box entries of the HUD rebuilt.
void func_8006DE90(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    call_with(rdram, ctx, ::brelk::game::match_flow::players::reset_player_values);
    // The regrouping comes before the rows are read further down. The same null test guards both
    // steps, as without the list there are no rows to use.
    if (get(rdram, match_flow::hud_indicator_list) != 0) call_with(rdram, ctx, match_flow::regroup_hud_indicators);
    for (uint32_t team_index = 0; team_index < 2; ++team_index) {
        for (uint32_t s = 0; s < static_cast<uint32_t>(skater_slot_count); ++s) {
            const uint32_t p = player_at(team_index, s);
            const uint8_t control = get(rdram, p, player::control);
            // Empty slots have nothing to reset, and boxed skaters are left out so that they are
            // not put back on the ice; those are seated from the HUD rows below.
            if (control == control_none || control == control_boxed) continue;
            call_with(rdram, ctx, graphics::pose_at_clip_start, p);
            call_with(rdram, ctx, reset_action, p);
            call_with(rdram, ctx, place_player, p, 1u, float_to_bits(get(rdram, p, player::start_heading)), p + player::placement_point);
        }
        // The goalie has a reset of its own in place of the skaters' action reset and placement,
        // and is left out only if its slot is empty.
        const uint32_t g = player_at(team_index, goalie_slot);
        if (get(rdram, g, player::control) != control_none) {
            call_with(rdram, ctx, graphics::pose_at_clip_start, g);
            call_with(rdram, ctx, simulation::reset_goalie, g);
        }
        const uint32_t t = team_table.at(team_index);
        set(rdram, t, team::goal_flag, uint8_t{0});
        set(rdram, t, team::puck_player_slot, -1);
        set(rdram, t, team::last_passer, 0u);
        set(rdram, t, team::last_holder, 0u);
        // This skips just the penalty box, which is why it stands after the team fields are
        // cleared. Anything added below it would also be skipped when there is no list.
        if (get(rdram, match_flow::hud_indicator_list) == 0) continue;
        bool shown[slots_per_team] = {};
        int32_t count = 0;
        const uint32_t row = match_flow::hud_indicators_by_team.at(team_index);
        // The row ends at a null entry, after 12 entries, or once two players are seated. A player
        // with several entries is seated once: entries for slots 3, 3 and 1 put slot 3 in seat 0
        // and slot 1 in seat 1.
        for (uint32_t i = 0; i < hud_row_entries && count < penalty_entries_per_team; ++i) {
            const uint32_t entry = read_u32(rdram, row + 4 * i);
            if (entry == 0) break;
            const uint32_t p = read_u32(rdram, entry + 4);
            const int8_t slot = get(rdram, p, player::slot);
            // The slot's range is tested before it indexes shown, so the order of these conditions
            // matters.
            if (get(rdram, p, player::control) != control_boxed || slot < 0 || slot >= static_cast<int8_t>(slots_per_team) || shown[slot]) continue;
            call_with(rdram, ctx, match_flow::seat_in_box, p, static_cast<uint32_t>(count));
            shown[slot] = true;
            ++count;
        }
    }
}

// Hands a user's control from the old player to the new one: what travels with the user moves,
// the old player returns to the computer.
void func_8006E08C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t old_p = arg_u32(ctx, 0);
    const uint32_t new_p = arg_u32(ctx, 1);
    // Has to come before the user's panel is taken over, so the new player does not end up with
    // its own marker beside the user's.
    destroy_own_marker(rdram, ctx, new_p);
    set(rdram, new_p, player::control, control_human);
    set(rdram, new_p, player::user, get(rdram, old_p, player::user));
    set(rdram, new_p, player::pad, get(rdram, old_p, player::pad));
    set(rdram, new_p, player::user_marker, get(rdram, old_p, player::user_marker));
    copy_bytes(rdram, new_p + player::series_statistics, old_p + player::series_statistics, statistics_blocks_size);
    copy_bytes(rdram, new_p + controller_block, old_p + controller_block, controller_block_size);
    // The two trails are exchanged, not copied. The new player's is kept here until the old player
    // can take it, so that each record still has one trail of its own.
    const uint32_t new_trail = get(rdram, new_p, player::trail);
    set(rdram, new_p, player::trail, get(rdram, old_p, player::trail));
    const uint32_t opposing = team_table.at(static_cast<uint32_t>(1 - get(rdram, new_p, player::team)));
    // When the opposing team has no humans, the burst timing moves with the user instead of
    // starting from the new player's values.
    if (get(rdram, opposing, team::human_team) == 0) {
        set(rdram, new_p, player::burst_mark, get(rdram, old_p, player::burst_mark));
        set(rdram, new_p, player::power_check_end, get(rdram, old_p, player::power_check_end));
        const float since = match_flow::now(rdram) - get(rdram, old_p, player::burst_mark);
        // A burst cut short within half a second shortens the end time by the part not used:
        // handed over after 0.2 s, the end moves 0.3 s earlier. The old player's extra_effort must
        // still be intact here.
        if (get(rdram, old_p, player::extra_effort) != 0 && since < 0.5f)
            set(rdram, new_p, player::power_check_end, get(rdram, new_p, player::power_check_end) - (0.5f - since));
    }
    clear_burst_fields(rdram, new_p);
    reattach_marker(rdram, ctx, new_p);
    const int8_t user = get(rdram, new_p, player::user);
    // The user's stored slot follows the player it now controls, since the join reads that slot to
    // find which ones are held.
    if (valid_user(user)) set(rdram, user_at(user), user_slot, get(rdram, new_p, player::slot));
    set(rdram, old_p, player::contact_check, uint8_t{1});
    set(rdram, old_p, player::step_scale, 1.0f);
    set(rdram, old_p, player::trail, new_trail);
    clear_burst_fields(rdram, old_p);
    // Comes after everything that travels with the user has been copied out of the old record.
    call_with(rdram, ctx, ::brelk::game::match_flow::simulation::return_to_computer, static_cast<uint32_t>(static_cast<int32_t>(get(rdram, old_p, player::team))), old_p, 0u);
    call_with(rdram, ctx, fight_meter_bar, new_p);
}

// The switch request of a human skater: a computer team-mate holding the puck, else the
// team-mate nearest the puck within the player's own distance plus 50; 1 when control passed.
void func_8006E328(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    // A refusal here makes no sound, unlike a search that finds nobody.
    if (get(rdram, p, player::control) != control_human || match_flow::game_state(rdram) == match_flow::state_goal) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    // The puck holder is taken at any distance and whatever its action state. A human holder or an
    // opponent fails the test and the search by distance runs instead.
    if (holder != 0 && get(rdram, holder, player::control) == control_computer && get(rdram, holder, player::team) == get(rdram, p, player::team)) {
        call_with(rdram, ctx, hand_over, p, holder);
        play(rdram, ctx, sound_switched);
        set_result(ctx, 1u);
        return;
    }
    // At 30 from the puck the bar is 80, so a team-mate at 79 qualifies and one at 80 does not.
    // The sum is made in double and then rounded to single, which can decide a borderline case.
    float bar = to_single(to_double(puck_distance(rdram, p)) + 50.0);
    uint32_t candidate = 0;
    const uint32_t team_index = static_cast<uint32_t>(get(rdram, p, player::team));
    for (uint32_t s = 0; s < static_cast<uint32_t>(skater_slot_count); ++s) {
        const uint32_t q = player_at(team_index, s);
        if (q == p || get(rdram, q, player::control) != control_computer || busy_state(get(rdram, q, player::action_state))) continue;
        const float d = puck_distance(rdram, q);
        // Each closer team-mate lowers the bar, so the last one kept is the nearest. The strict
        // comparison leaves a tie with the lower slot.
        if (d < bar) {
            candidate = q;
            bar = d;
        }
    }
    if (candidate != 0) {
        call_with(rdram, ctx, hand_over, p, candidate);
        play(rdram, ctx, sound_switched);
        set_result(ctx, 1u);
        return;
    }
    play(rdram, ctx, sound_no_switch);
    set_result(ctx, 0u);
}

// Exchanges the users of two player records (the face-off line-up); the control bytes stay.
void func_8006F014(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    // The sizes given must match the fields' widths: one byte for the user index, four for each of
    // the pad, panel and trail words.
    swap_bytes(rdram, a + player::user.offset, b + player::user.offset, 1);
    swap_bytes(rdram, a + player::pad.offset, b + player::pad.offset, 4);
    swap_bytes(rdram, a + player::user_marker.offset, b + player::user_marker.offset, 4);
    swap_bytes(rdram, a + player::series_statistics, b + player::series_statistics, statistics_blocks_size);
    swap_bytes(rdram, a + controller_block, b + controller_block, controller_block_size);
    swap_bytes(rdram, a + player::trail.offset, b + player::trail.offset, 4);
    // Runs after both panels have changed places, so each marker goes under the model of the
    // player its user now has.
    reattach_marker(rdram, ctx, a);
    reattach_marker(rdram, ctx, b);
    for (uint32_t p : {a, b}) {
        const int8_t user = get(rdram, p, player::user);
        // Each user's stored slot is brought in line with its new player. A record that received
        // -1 in the swap has no user to update.
        if (valid_user(user)) set(rdram, user_at(user), user_slot, get(rdram, p, player::slot));
    }
    call_with(rdram, ctx, fight_meter_bar, a);
    call_with(rdram, ctx, fight_meter_bar, b);
}

} // extern "C"
