// The referee's calls: infractions recorded due or delayed, the per-frame driver that runs the
// penalty clocks and rule watchers and starts the stoppage display, the face-off spot of a
// stoppage, and the processing of the calls when the display ends.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace menus = brelk::game::front_end;
namespace sound = brelk::game::audio;
namespace rink_data = brelk::game::simulation;
namespace call = brelk::game::match_flow::infraction_call;
namespace roster = brelk::game::match_flow::players;

namespace {

// Game data of the ROM image.
constexpr uint32_t large_far_dot = 0x800B5FF0;       // float: end-zone dot distance, large rink
// Only spot codes 5 and 6 use this value, on the large rink; func_80076868 takes its far distance
// from large_far_dot instead, so the end-zone spot of the large rink is held in two places.
constexpr uint32_t large_end_zone_spot = 0x800B5FF4;  // float
// Stored as a double, unlike the two floats above it, so func_80077780 reads it with read_f64 and
// widens the fight time before comparing.
constexpr uint32_t fight_call_limit = 0x800B5FF8;    // double: the fight time below which it is called

// Distances from centre ice: near and far are the z of the neutral-zone and end-zone dots, side is
// the x of both. The sign chosen by the callers picks the end and the side.
constexpr float small_near = 14.0f, small_far = 39.5f, small_side = 18.0f;
constexpr float large_near = 24.0f, large_side = 22.0f;

// The result is signed and can lie outside 0 and 1, so the code that indexes per-team counters
// with it checks the range first.
int8_t team_of(const uint8_t* rdram, uint32_t p) { return get(rdram, p, teams::player::team); }
int16_t holder_team(const uint8_t* rdram) { return get(rdram, rink_data::puck, rink_data::puck_record::holder_team); }
int16_t rules(const uint8_t* rdram) { return get(rdram, menus::game_options, menus::game_option::rules_option); }
bool small_rink(const uint8_t* rdram) { return get(rdram, menus::game_options, menus::game_option::rink_size_option) == 0; }
int16_t period(const uint8_t* rdram) { return get(rdram, match_state, match::period); }
float blue_line(const uint8_t* rdram) { return get(rdram, teams::rink_geometry, teams::rink::zone_line); }
int8_t in_play(const uint8_t* rdram, uint32_t team) { return get(rdram, teams::team_table.at(team), teams::team::players_in_play); }

// Delayed and due calls both fill call_table from entry 0, so no entry moves: the delayed count
// simply replaces the due count. With 2 delayed calls, call_count becomes 2 and entries 0 and 1
// are due.
void make_due(uint8_t* rdram) {
    set(rdram, call_count, get(rdram, delayed_call_count));
    set(rdram, delayed_call_count, uint8_t{0});
}

// These two kinds share the spot codes 5 to 8, which fix the end of the rink by the offending team
// instead of starting from where the puck is.
bool icing_or_holding(uint8_t kind) { return kind == kind_icing || kind == kind_goalie_holding; }

// Marks the first m calls of `wanted` class of each team coincidental, m the smaller count.
void mark_coincidental(uint8_t* rdram, uint8_t wanted, const int32_t counts[2]) {
    // With 2 minors against 1, m is 1: the first minor of each team in table order is marked and
    // the second one of the larger side stays unmarked.
    const int32_t m = counts[0] < counts[1] ? counts[0] : counts[1];
    int32_t marked[2] = {0, 0};
    for (uint32_t i = 0; i < get(rdram, call_count); ++i) {
        const uint32_t entry = call_table.at(i);
        if (get(rdram, entry, call::call_class) != wanted) continue;
        const int8_t t = team_of(rdram, get(rdram, entry, call::player));
        if (t < 0 || t > 1 || marked[t] >= m) continue;
        set(rdram, entry, call::coincidental, uint8_t{1});
        ++marked[t];
    }
}

// The face-off spot of the stoppage, chosen by the spot code of the calls.
void choose_faceoff_spot(uint8_t* rdram, zirera_context* ctx) {
    // Clearing all three coordinates makes centre ice the result for codes without a case below,
    // such as the 1 set after a goal. It also fixes y at 0, since the cases write only x and z.
    for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, chosen_faceoff_spot + 4 * c, 0.0f);
    const float blue = blue_line(rdram);
    const bool small = small_rink(rdram);
    const uint32_t spot_z = chosen_faceoff_spot + 8, spot_x = chosen_faceoff_spot;
    const float puck_x = read_f32(rdram, rink_data::puck_position);
    const float side = small ? small_side : large_side;
    switch (get(rdram, faceoff_spot_code)) {
        case 2:
        case 3:
        case 4: {
            // Writes x and z of the dot nearest the puck; codes 3 and 4 may then correct z.
            call_with(rdram, ctx, nearest_faceoff_dot, rink_data::puck_position, chosen_faceoff_spot);
            const uint8_t code = get(rdram, faceoff_spot_code);
            const float z = read_f32(rdram, spot_z);
            // Code 3 keeps the spot out of the negative end zone and code 4 out of the positive
            // one: a dot beyond that blue line is swapped for the neutral-zone dot at the same
            // end, with x kept. On the small rink -39.5 becomes -14 under code 3.
            if (code == 3 && z < -blue) write_f32(rdram, spot_z, small ? -small_near : -large_near);
            if (code == 4 && z > blue) write_f32(rdram, spot_z, small ? small_near : large_near);
            break;
        }
        case 5:
        case 6: {
            // Only the side comes from the puck, and a puck at exactly x 0 goes to the positive
            // side, while func_80076868 puts it on the negative one.
            write_f32(rdram, spot_x, puck_x < 0.0f ? -side : side);
            const float z = small ? small_far : read_f32(rdram, large_end_zone_spot);
            write_f32(rdram, spot_z, get(rdram, faceoff_spot_code) == 5 ? -z : z);
            break;
        }
        case 7:
        case 8: {
            write_f32(rdram, spot_x, puck_x < 0.0f ? -side : side);
            // Same layout as codes 5 and 6, but at the neutral-zone dots: code 7 gives z -14 on
            // the small rink where code 5 gives -39.5.
            const float z = small ? small_near : large_near;
            write_f32(rdram, spot_z, get(rdram, faceoff_spot_code) == 7 ? -z : z);
            break;
        }
        default: break;
    }
}

} // namespace

extern "C" {

// 1 when some due call carries penalty time.
void func_8007604C(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t i = 0; i < get(rdram, call_count); ++i) {
        const uint32_t entry = call_table.at(i);
        // The class test alone is not enough: the recorded time is scaled by the period length and
        // truncated, so a penalty class can still end up with 0 seconds.
        if (get(rdram, entry, call::call_class) != 0 && get(rdram, entry, call::seconds) != 0) {
            set_result(ctx, 1u);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Processes the calls at the end of the stoppage display: ends a fight, marks coincidental
// calls, turns the calls with penalty time into penalties and sends the penalised players to
// the box or has them substituted.
void func_800760A0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    // Taken before the walk below lowers players_in_play, for the comparison at the end.
    const bool were_equal = in_play(rdram, 0) == in_play(rdram, 1);
    if (get(rdram, fight_calls_pending) != 0) {
        call_with(rdram, ctx, roster::end_fight, 0u);
        set(rdram, fight_calls_pending, uint8_t{0});
    }
    int32_t minors[2] = {0, 0}, fights[2] = {0, 0};
    // Recording a call doesn't write its coincidental mark, and table entries are reused, so a
    // mark from an earlier stoppage has to be cleared here before the new ones are set. Calls of
    // class 0 are left out of the counts.
    for (uint32_t i = 0; i < get(rdram, call_count); ++i) {
        const uint32_t entry = call_table.at(i);
        const uint8_t c = get(rdram, entry, call::call_class);
        if (c == 0) continue;
        set(rdram, entry, call::coincidental, uint8_t{0});
        const int8_t t = team_of(rdram, get(rdram, entry, call::player));
        if (t < 0 || t > 1) continue;
        if (c == class_minor) ++minors[t];
        if (c == class_fight) ++fights[t];
    }
    // One minor on each side with no penalty in the list is the exception: neither is marked. With
    // 1 against 1 and a penalty already listed, or with 2 against 1, one call of each team is
    // marked.
    if (minors[0] != 0 && minors[1] != 0 &&
        !(minors[0] == 1 && minors[1] == 1 && get(rdram, penalty_list_head) == 0)) {
        mark_coincidental(rdram, class_minor, minors);
    }
    if (fights[0] != 0 && fights[1] != 0) mark_coincidental(rdram, class_fight, fights);
    // Reset before the add_penalty loop and tested after it, so a flag left from an earlier
    // stoppage can't lead to withhold_releases.
    write_u8(rdram, stacked_penalty_flags.at(0), 0);
    write_u8(rdram, stacked_penalty_flags.at(1), 0);
    // The index rises while the count falls, so 3 calls are taken as entries 0, 1, 2 in the order
    // recorded. The loop ends only with call_count at 0, which leaves no due call to start another
    // display.
    for (uint32_t i = 0; get(rdram, call_count) != 0; ++i) {
        const uint32_t entry = call_table.at(i);
        if (get(rdram, entry, call::call_class) >= class_minor) call_with(rdram, ctx, add_penalty, entry);
        set(rdram, call_count, static_cast<uint8_t>(get(rdram, call_count) - 1));
    }
    for (uint32_t t = 0; t < 2; ++t) {
        if (read_u8(rdram, stacked_penalty_flags.at(t)) != 0) call_with(rdram, ctx, withhold_releases, t);
    }
    // A substitution can free the entry it is given: the successor is read first, and a freed
    // block's -1 is never followed as a link.
    uint32_t e = get(rdram, penalty_list_head);
    while (e != 0 && e != free_block) {
        const uint32_t successor = get(rdram, e, penalty_entry::next);
        const uint32_t p = get(rdram, e, penalty_entry::player);
        const uint8_t control = get(rdram, p, teams::player::control);
        // A player sent to the box below gets control_boxed, so a second entry for the same player
        // fails this test and players_in_play drops only once for him.
        if (control == teams::control_human || control == teams::control_computer) {
            const uint8_t flags = get(rdram, p, roster::player::penalty_flags);
            if ((flags & roster::to_the_box) != 0) {
                // The hand-over comes first, while the player still has human control; his control
                // value is overwritten just after. The flags are read again when the bit is
                // cleared, so a change made during the call is kept.
                if (control == teams::control_human) call_with(rdram, ctx, hand_role_to_teammate, p);
                set(rdram, p, roster::player::penalty_flags,
                    static_cast<uint8_t>(get(rdram, p, roster::player::penalty_flags) & ~roster::to_the_box));
                set(rdram, p, teams::player::control, teams::control_boxed);
                const uint32_t team = teams::team_table.at(static_cast<uint32_t>(team_of(rdram, p)));
                set(rdram, team, teams::team::players_in_play,
                    static_cast<int8_t>(get(rdram, team, teams::team::players_in_play) - 1));
            } else if ((flags & roster::substituted) != 0) {
                // This may free e, which is why the link is read again below and the saved
                // successor stands ready.
                call_with(rdram, ctx, remove_penalty, e);
                set(rdram, p, roster::player::penalty_flags,
                    static_cast<uint8_t>(get(rdram, p, roster::player::penalty_flags) & ~roster::substituted));
            }
        }
        // An entry still in the list is followed through its current link, which also covers a
        // list changed during this step; the saved successor serves only when the entry was freed.
        const uint32_t now_next = get(rdram, e, penalty_entry::next);
        e = now_next == free_block ? successor : now_next;
    }
    call_with(rdram, ctx, delete_summary_panel);
    // Raised only when this stoppage breaks a tie in numbers: 6 against 6 turning into 5 against 6
    // sets it, while 6-6 to 5-5 or 5-6 to 4-6 does not.
    if (were_equal && in_play(rdram, 0) != in_play(rdram, 1)) set(rdram, sound::uneven_pending, uint8_t{1});
}

// The face-off dot nearest a position: an end-zone dot (result 1) or a neutral-zone dot (0),
// on the position's side; the output's y is left alone.
void func_80076868(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t pos = arg_u32(ctx, 0), out = arg_u32(ctx, 1);
    float near, far, side;
    if (small_rink(rdram)) {
        near = small_near, far = small_far, side = small_side;
    } else {
        near = large_near, far = read_f32(rdram, large_far_dot), side = large_side;
    }
    const float z = read_f32(rdram, pos + 8);
    uint32_t result;
    // The boundary is halfway between the two dots. On the small rink (14 + 39.5) / 2 is 26.75, so
    // z -30 gives -39.5 and result 1, and z 20 gives 14 and result 0. A z of 0 counts as the
    // negative end, and a position exactly on the boundary takes the neutral-zone dot.
    if (z <= 0.0f) {
        if (z < (near + far) * -0.5f) write_f32(rdram, out + 8, -far), result = 1;
        else write_f32(rdram, out + 8, -near), result = 0;
    } else {
        if (z > (near + far) * 0.5f) write_f32(rdram, out + 8, far), result = 1;
        else write_f32(rdram, out + 8, near), result = 0;
    }
    write_f32(rdram, out, read_f32(rdram, pos) <= 0.0f ? -side : side);
    set_result(ctx, result);
}

// Starts the stoppage display: the whistle for a penalty call, play stopped, the face-off spot
// chosen, the summary shown for the calls' time.
void func_800769A4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    // One whistle is enough however many calls are due, and a stoppage whose calls are all of
    // class 0 gets none here.
    for (uint32_t i = 0; i < get(rdram, call_count); ++i) {
        if (get(rdram, call_table.at(i), call::call_class) != 0) {
            call_with(rdram, ctx, sound::referee_whistle);
            break;
        }
    }
    call_with(rdram, ctx, stop_period_clock);
    set(rdram, play_released, 0u);
    call_with(rdram, ctx, roster::reset_player_values);
    choose_faceoff_spot(rdram, ctx);
    set(rdram, summary_timer, static_cast<float>(get(rdram, call_count) + 2));
    // The summary timer has just been set to the number of calls plus 2, so two fight calls give
    // 4. The fight time is then pushed out by 6, or a goal's banner end by 4, to allow for the
    // display.
    const int32_t state = game_state(rdram);
    if (state == state_fight) {
        set(rdram, roster::fight_time, get(rdram, roster::fight_time) + (get(rdram, summary_timer) + 2.0f));
    } else if (state == state_goal) {
        set(rdram, banner_end, get(rdram, banner_end) + get(rdram, summary_timer));
    }
    // While fight calls are pending the state is left alone: the pending flag alone sends
    // func_80077780 to its display branch. Otherwise state_after_fight does that.
    if (get(rdram, fight_calls_pending) == 0) set_game_state(rdram, state_after_fight);
    call_with(rdram, ctx, build_summary_panel);
}

// Makes the delayed calls due.
void func_80076D48(uint8_t* rdram, zirera_context*) { make_due(rdram); }

// Records an infraction call, due at once or delayed until the offending team has the puck;
// returns the new count of its kind, or 0 when the call is refused.
void func_80076D64(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint8_t kind = static_cast<uint8_t>(arg_u32(ctx, 1));
    const uint8_t call_class = static_cast<uint8_t>(arg_u32(ctx, 2));
    const int8_t t = team_of(rdram, p);
    // A fight is recorded from its own game state, so it is exempt here and from the late-game
    // refusal below.
    if (game_state(rdram) != state_play && kind != kind_fight) {
        set_result(ctx, 0u);
        return;
    }
    // In the third period or later, with less than 5 left on the clock, calls of class_minor and
    // above are refused; lower classes, which add no penalty, still go through.
    if (!(5.0f <= get(rdram, match_state, match::time_left)) && period(rdram) >= 3 && kind != kind_fight &&
        call_class >= class_minor) {
        set_result(ctx, 0u);
        return;
    }
    const bool holds = holder_team(rdram) == t;
    uint32_t index;
    // Icing, fights and offences by the team holding the puck need no delay. A call that finds
    // others already due also takes its index from the due count.
    if (kind == kind_icing || kind == kind_fight || holds || get(rdram, call_count) != 0) {
        // Delayed calls become due first, so that the new one is placed after them: with 2
        // delayed, call_count turns 2 and the new call gets entry 2. In this case icing and goalie
        // holding use the neutral-zone codes 7 and 8, not the end-zone codes 5 and 6.
        if (rules(rdram) != 0 && get(rdram, delayed_call_count) != 0) {
            make_due(rdram);
            set(rdram, faceoff_spot_code, static_cast<uint8_t>(icing_or_holding(kind) ? (t == 0 ? 7 : 8) : 2));
        } else {
            // Team 0 maps to the negative end for icing and goalie holding (5), and to code 4,
            // which bars the positive end zone, for other offences while holding the puck. Team 1
            // mirrors this with 6 and 3.
            uint8_t code;
            if (icing_or_holding(kind)) code = t == 0 ? 5 : 6;
            else if (kind == kind_fight) code = 2;
            else if (holds) code = t == 0 ? 4 : 3;
            else code = 2;
            set(rdram, faceoff_spot_code, code);
        }
        index = get(rdram, call_count);
    } else {
        set(rdram, faceoff_spot_code, static_cast<uint8_t>(t == 0 ? 4 : 3));
        index = get(rdram, delayed_call_count);
    }
    // A full table refuses the call before any entry is written, so the recorded calls stay
    // intact.
    if (index == call_table_size) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t entry = call_table.at(index);
    set(rdram, entry, call::player, p);
    set(rdram, entry, call::kind, kind);
    set(rdram, entry, call::call_class, call_class);
    const float minutes = static_cast<float>(read_u8(rdram, class_minutes + call_class));
    // Scales the class's minutes from a 20-minute period to the chosen length: 2 minutes with
    // period_length 300 gives 30, and with 100 gives 10. The fraction is dropped.
    const float seconds = minutes * get(rdram, menus::game_options, menus::game_option::period_length) / 20.0f;
    set(rdram, entry, call::seconds, static_cast<uint16_t>(trunc_unsigned(seconds)));
    if (kind != kind_icing && kind != kind_fight && !holds) {
        set(rdram, delayed_call_count, static_cast<uint8_t>(get(rdram, delayed_call_count) + 1));
        set_result(ctx, static_cast<uint32_t>(get(rdram, delayed_call_count)));
        return;
    }
    set(rdram, call_count, static_cast<uint8_t>(index + 1));
    set_result(ctx, static_cast<uint32_t>(get(rdram, call_count)));
}

// Once per match frame: penalty clocks and rule watchers in play, the fight's calls, and the
// stoppage display from its start to the processing of its calls.
void func_80077780(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const int32_t state = game_state(rdram);
    // A pending fight call or state_after_fight means the display is already running, so clocks
    // and watchers are skipped and control drops to the countdown below.
    if (get(rdram, fight_calls_pending) == 0 && state != state_after_fight) {
        if (state == state_play) {
            call_with(rdram, ctx, run_penalty_clocks);
            // Only the value 1 runs these watchers. For other values their states are held at 0,
            // so a half-finished offside or icing can't carry over if the rule is switched on.
            if (rules(rdram) == 1) {
                call_with(rdram, ctx, offside_watcher);
                call_with(rdram, ctx, icing_watcher);
            } else {
                set(rdram, icing_state, uint8_t{0});
                set(rdram, offside_state, uint8_t{0});
            }
            if (get(rdram, menus::game_options, menus::game_option::play_style_option) == 0 &&
                get(rdram, match_state, match::mode) == 0) {
                call_with(rdram, ctx, goalie_watcher);
            }
            // Only the player of entry 0 is checked, yet all delayed calls become due together
            // once his team has the puck.
            if (rules(rdram) != 0 && get(rdram, delayed_call_count) != 0 &&
                holder_team(rdram) == team_of(rdram, get(rdram, call_table.at(0), call::player))) {
                make_due(rdram);
            }
        } else if (state == state_goal) {
            if (rules(rdram) != 0 && get(rdram, delayed_call_count) != 0) make_due(rdram);
            set(rdram, icing_state, uint8_t{0});
            set(rdram, offside_state, uint8_t{0});
            set(rdram, faceoff_spot_code, uint8_t{1});
        } else if (state == state_fight) {
            const float fight = get(rdram, roster::fight_time);
            // Masking off the sign bit treats both +0.0 and -0.0 as no fight time. Together with
            // the limit, this records calls only for a fight time that is set and short enough.
            if (rules(rdram) != 0 && (float_to_bits(fight) & 0x7FFFFFFFu) != 0 &&
                static_cast<double>(fight) < read_f64(rdram, fight_call_limit)) {
                call_with(rdram, ctx, record_call, get(rdram, roster::first_fighter), uint32_t{kind_fight}, uint32_t{class_fight});
                call_with(rdram, ctx, record_call, get(rdram, roster::second_fighter), uint32_t{kind_fight}, uint32_t{class_fight});
                set(rdram, fight_calls_pending, uint8_t{1});
            }
        }
        // Reached from each state above, so calls made due or recorded earlier in this same frame
        // start their display without waiting for the next one.
        if (get(rdram, call_count) == 0) return;
        // From the third period on, a decided period skips the display, and its calls stay
        // unprocessed.
        if (period(rdram) >= 3 && call_with(rdram, ctx, period_decided) != 0) return;
        call_with(rdram, ctx, start_stoppage);
        return;
    }
    if (get(rdram, menus::pause_flag) == 0) {
        // The rows are drawn before the timer is lowered, so they also appear on the frame in
        // which it runs out.
        call_with(rdram, ctx, draw_summary_rows);
        set(rdram, summary_timer, get(rdram, summary_timer) - get(rdram, kernel::frame_time));
        if (get(rdram, summary_timer) > 0.0f) return;
        if (call_with(rdram, ctx, period_decided) != 0) return;
        // Penalties go first, so that players sent to the box have already left play when the
        // face-off is set up.
        call_with(rdram, ctx, process_calls);
        call_with(rdram, ctx, brelk::game::match_flow::simulation::set_up_faceoff, 0u);
    } else {
        // While paused the timer isn't lowered, so the display resumes with the time it had left.
        call_with(rdram, ctx, hide_summary_panel);
    }
}

} // extern "C"
