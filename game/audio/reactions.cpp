// Play-by-play: sound effects and commentator lines for goalie and goal events, player events,
// match events of puck play, fights, player actions and the end of a period.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

namespace match = simulation::match_flow::match;
using simulation::match_flow::match_state;
// Read from the match state only when the third period ends, where the value 4 picks phrase 107
// instead of 106.
constexpr Field<int16_t> flow_state{0x00};
constexpr int16_t flow_presentation = 4;

// Line tables (game data) and their rotation bytes.
struct LineTable {
    // Entries are two-byte ids: the 8 of goal_lines fill 16 bytes from 0x800AA65C, right up to
    // close_save_lines at 0x800AA66C. Rotation is the address of a byte, one per table, so the
    // tables advance independently of each other.
    uint32_t table, entries, rotation;
};
constexpr LineTable goal_lines{0x800AA65C, 8, goal_rotations + 3};
constexpr LineTable close_save_lines{0x800AA66C, 3, goal_rotations};
constexpr LineTable save_lines{0x800AA674, 3, goal_rotations + 1};
constexpr LineTable goalie_fallback{0x800AA67C, 10, goal_rotations + 2};
constexpr LineTable puck_flag_lines{0x800AA690, 6, event_rotations + 4};
constexpr LineTable event15_lines{0x800AA6A4, 4, event_rotations + 2};
constexpr LineTable event13_lines{0x800AA6AC, 2, event_rotations};
constexpr LineTable player_fallback{0x800AA6B0, 5, event_rotations + 1};
constexpr LineTable check_lines{0x800AA6BC, 6, action_rotations};
constexpr LineTable very_strong_lines{0x800AA6C8, 10, action_rotations + 1};
constexpr LineTable strong_lines{0x800AA6DC, 8, action_rotations + 2};
constexpr uint32_t hand_over_lines = 0x800AA6EC;
// This table has no LineTable; func_80011888 steps its byte itself because the tenth entry needs a
// different last argument.
constexpr Global<uint8_t> hand_over_rotation{action_rotations + 3};
constexpr uint32_t team_names = team_names_first;
// Two-byte ids indexed directly by a score. The end-of-period phrase reads it only for scores
// below 21.
constexpr uint32_t spoken_numbers = 0x800AA5C0;
constexpr Global<uint8_t> goal_cool_down{goal_rotations + 4};
// Hold the announcer and arena sequence switches between fight event 26, which saves them and sets
// both to 0, and event 27, which puts them back.
constexpr Global<int32_t> saved_announcer_enabled{0x800C6E14};
constexpr Global<int32_t> saved_sequence_enabled{0x800C6E18};
// A mask, not a bit number: it is ANDed with the puck's flags as it stands, so it tests bit 3.
constexpr uint32_t shot_flag_bit = 8;

// Constants of the game data.
constexpr Global<double> goal_cut_off{0x800AA730};
constexpr Global<float> player_line_wait{0x800AA750};
constexpr Global<double> soft_touch{0x800AA7F8};
constexpr Global<float> hand_over_wait{0x800AA800};
constexpr Global<double> fight_cut_off{0x800AA848};
constexpr Global<float> fight_pause_wait{0x800AA850};
constexpr Global<float> fight_call_wait{0x800AA854};
constexpr Global<double> fight_gate_35{0x800AA858};
constexpr Global<double> fight_gate_36{0x800AA860};
constexpr Global<double> fight_gate_37{0x800AA868};
constexpr Global<double> fight_gate_38{0x800AA870};
constexpr Global<float> fight38_pause_wait{0x800AA878};
constexpr Global<float> fight38_call_duration{0x800AA87C};
constexpr Global<float> fight38_call_wait{0x800AA880};
constexpr Global<float> fight38_end_wait{0x800AA884};
constexpr Global<double> very_strong_check{0x800AA940};
constexpr Global<double> hardest_check{0x800AA948};
constexpr Global<float> period_pause_duration{0x800AA9E0};
constexpr Global<double> period_cut_off{0x800AA9E8};

float clock(const uint8_t* rdram) { return match_flow::now(rdram); }
void start(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, queue_sound_start, id); }
uint16_t next(uint8_t* rdram, const LineTable& t) { return next_line(rdram, t.table, t.entries, t.rotation); }

uint32_t team_record(uint32_t team) { return ::brelk::game::players::team_table.at(team); }
int16_t score(const uint8_t* rdram, uint32_t team) { return get(rdram, team_record(team), ::brelk::game::players::team::score); }
// The table is indexed by the team_id in the team's record, not by the 0 or 1 that selects the
// record.
int16_t team_name(const uint8_t* rdram, uint32_t table, uint32_t team) {
    return read_s16(rdram, table + 2u * static_cast<uint32_t>(get(rdram, team_record(team), ::brelk::game::players::team::team_id)));
}

// Queues one id from the caller's frame directly.
void queue_one(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint16_t id, float wait, float duration) {
    // Uses the same frame slot, 0x18, as queue_four, so each call overwrites the ids of the one
    // before.
    write_u16(rdram, frame.local(0x18), id);
    enqueue_ids(rdram, ctx, 1, frame.local(0x18), wait, duration);
}
void queue_four(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint16_t a, uint16_t b, uint16_t c,
                uint16_t d, float wait, float duration) {
    // The four ids fill 0x18 to 0x1F of the caller's frame. A caller that keeps its own list must
    // place it at 0x20 or later, as func_80013750 does.
    const uint32_t ids = frame.local(0x18);
    write_u16(rdram, ids, a);
    write_u16(rdram, ids + 2, b);
    write_u16(rdram, ids + 4, c);
    write_u16(rdram, ids + 6, d);
    enqueue_ids(rdram, ctx, 4, ids, wait, duration);
}

// A gate on a stamp: passed (and stamped) once `span` seconds have gone by.
bool pass_gate(uint8_t* rdram, Global<float> stamp, double span) {
    // A refused call leaves the stamp alone, so a stream of rapid events does not keep pushing the
    // wait out. A stamp shared by several events makes each of them hold back the others.
    if (to_double(clock(rdram) - get(rdram, stamp)) < span) return false;
    set(rdram, stamp, clock(rdram));
    return true;
}

} // namespace

extern "C" {

// Goalie and goal reaction: a0 event, a1 team, a2 value (float bits).
void func_80010F74(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 0);
    const uint32_t team = arg_u32(ctx, 1);
    const float value = bits_to_float(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x28);
    if (ev == 24) {
        // Positive when the other team is ahead: for team 0 with the score at 2 to 3 it is 1. The
        // 1 - team step needs team to be 0 or 1.
        const int32_t lead = score(rdram, 1 - team) - score(rdram, team);
        uint16_t line;
        if (lead == 1 && get(rdram, goal_cool_down) == 0) {
            line = 139;
            set(rdram, goal_cool_down, uint8_t{5});
        } else {
            if (get(rdram, goal_cool_down) > 0) set(rdram, goal_cool_down, static_cast<uint8_t>(get(rdram, goal_cool_down) - 1));
            line = next(rdram, goal_lines);
        }
        cut_off_long_line(rdram, ctx, get(rdram, goal_cut_off));
        call_with(rdram, ctx, announcer_flush);
        // Requested after the flush, so that the flush cannot affect this line.
        request_line(rdram, ctx, line, 2.0f, -1.0f);
        set(rdram, announcer_followup_pending, 0);
        start(rdram, ctx, 243);
        return;
    }
    uint16_t line;
    if (ev == 3 || (value > 0.0f && value < 10.0f) || ev == 33) {
        if (ev == 3) {
            line = 76;
        } else if (value > 0.0f && value < 10.0f) {
            line = next(rdram, close_save_lines);
        } else {
            line = next(rdram, save_lines);
        }
        if (in_history(rdram, goalie_history, line)) line = next(rdram, goalie_fallback);
    } else {
        line = next(rdram, goalie_fallback);
    }
    request_line(rdram, ctx, line, 1.0f, -1.0f);
    set(rdram, announcer_followup_pending, 0);
    remember_line(rdram, goalie_history, line);
}

// Player-event reaction: a1 event, a2 the player's state byte (a0 is not used).
void func_80011584(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 1);
    const uint8_t s = static_cast<uint8_t>(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x28);
    uint16_t line;
    bool test_history = true;
    if (ev == 18 || ev == 17) {
        // These two events only make a sound, and state 4 silences even that. They return before
        // any line is drawn, so no rotation or history changes.
        if (s != 4) start(rdram, ctx, ev == 18 ? 8 : 6);
        return;
    }
    // Must come before the puck test below, which would otherwise give this event a sound and a
    // line while the flag is set.
    if (ev == 55) return;
    if (ev == 13) {
        start(rdram, ctx, 7);
        set(rdram, announcer_followup_pending, 1);
        set(rdram, announcer_followup_time, clock(rdram));
        line = next(rdram, event13_lines);
    } else if ((get(rdram, simulation::puck, simulation::puck_record::flags) & shot_flag_bit) != 0) {
        // Takes every event that gets this far while the flag is set, including 15 and 12. An
        // event 12 taken here is not counted and starts no follow-up.
        start(rdram, ctx, 221);
        line = next(rdram, puck_flag_lines);
    } else if (ev == 15) {
        line = next(rdram, event15_lines);
    } else if (ev == 12) {
        set(rdram, announcer_followup_pending, 1);
        set(rdram, player_event12_count, get(rdram, player_event12_count) + 1);
        set(rdram, announcer_followup_time, clock(rdram));
        start(rdram, ctx, 6);
        line = next(rdram, player_fallback);
        // The line already comes from player_fallback, the table a history match would redraw
        // from.
        test_history = false;
    } else {
        return;
    }
    if (test_history && in_history(rdram, player_event_history, line)) line = next(rdram, player_fallback);
    // States other than 1 and 2 withhold only the speech. The line has still been drawn from its
    // table and is still remembered below, and the sounds above have started.
    if (s == 1 || s == 2) request_line(rdram, ctx, line, get(rdram, player_line_wait), -1.0f);
    remember_line(rdram, player_event_history, line);
}

// Match-event reaction: a0 event, a2 value (float bits); at most one per quarter second.
void func_80011888(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 0);
    const float value = bits_to_float(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x28);
    // The gate is stamped before the event is looked at, so an event with no case below also
    // blocks the next one. If one comes at 5.00, an event 9 at 5.20 is dropped whole, including
    // its clearing of the pending follow-up.
    if (clock(rdram) - get(rdram, match_event_gate) < 0.25f) return;
    set(rdram, match_event_gate, clock(rdram));
    switch (ev) {
        case 3: start(rdram, ctx, to_double(value) < get(rdram, soft_touch) ? 1 : 0); break;
        case 4:
            start(rdram, ctx, 4);
            set(rdram, announcer_followup_pending, 0);
            break;
        case 5:
        case 32:
        case 33: start(rdram, ctx, 3); break;
        case 6: start(rdram, ctx, 226); break;
        case 7:
        case 8: set(rdram, announcer_followup_pending, 0); break;
        case 9:
            start(rdram, ctx, 231);
            set(rdram, announcer_followup_pending, 0);
            break;
        case 43: {
            // The index runs 0 to 9 and then returns to 0. It is used as read, so the stored byte
            // has to be below 10 already.
            const uint8_t i = get(rdram, hand_over_rotation);
            request_line(rdram, ctx, read_u16(rdram, hand_over_lines + 2u * i), get(rdram, hand_over_wait),
                         i == 9 ? 2.0f : -1.0f);
            set(rdram, hand_over_rotation, static_cast<uint8_t>((i + 1) % 10));
            break;
        }
        default: break;
    }
}

// Fight reaction: a0 event (a1 is not used).
void func_80011AEC(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    auto gated = [&](Global<double> span, uint32_t sound_id) {
        if (pass_gate(rdram, fight_sound_gate, get(rdram, span))) start(rdram, ctx, sound_id);
    };
    switch (ev) {
        case 26:
            // The flush comes before the new ids are queued, and both switches go to 0 only after
            // that, so the fight's own call is queued while the announcer setting is still
            // unchanged.
            call_with(rdram, ctx, announcer_flush);
            cut_off_long_line(rdram, ctx, get(rdram, fight_cut_off));
            start(rdram, ctx, 85);
            call_with(rdram, ctx, push_music_command, 0x80000000u + 4u);
            queue_one(rdram, ctx, frame, 0, get(rdram, fight_pause_wait), 0.5f);
            queue_four(rdram, ctx, frame, 7, 128, 0, 1024, get(rdram, fight_call_wait), 0.5f);
            set(rdram, saved_announcer_enabled, get(rdram, announcer_enabled));
            set(rdram, saved_sequence_enabled, get(rdram, arena_sequence_enabled));
            set(rdram, announcer_enabled, 0);
            set(rdram, arena_sequence_enabled, 0);
            break;
        // Relies on an earlier event 26, since it copies back whatever that event saved.
        case 27:
            set(rdram, announcer_enabled, get(rdram, saved_announcer_enabled));
            set(rdram, arena_sequence_enabled, get(rdram, saved_sequence_enabled));
            break;
        case 35: gated(fight_gate_35, 228); break;
        case 36: gated(fight_gate_36, 236); break;
        case 37: gated(fight_gate_37, 244); break;
        case 38:
            // The gate covers the whole group: either all three entries are queued or none.
            if (!pass_gate(rdram, fight_sound_gate, get(rdram, fight_gate_38))) break;
            queue_one(rdram, ctx, frame, 0, get(rdram, fight38_pause_wait), 0.5f);
            queue_one(rdram, ctx, frame, 218, get(rdram, fight38_call_wait), get(rdram, fight38_call_duration));
            queue_one(rdram, ctx, frame, 218, get(rdram, fight38_end_wait), 0.5f);
            break;
        case 41:
        case 42:
            // Here the shared gate holds a time in the future. After one of these at 100 s it
            // reads 105, which blocks 41 and 42 until then and events 35 to 38 until their own
            // span after 105.
            if (clock(rdram) >= get(rdram, fight_sound_gate)) {
                set(rdram, fight_sound_gate, clock(rdram) + 5.0f);
                start(rdram, ctx, ev == 41 ? 233 : 244);
            }
            break;
        default: break;
    }
}

// Player-action reaction: a0 event, a2 strength (float bits); silent around goals and fights.
void func_80011F58(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 0);
    const float strength = bits_to_float(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x28);
    const int32_t state = get(rdram, match_state, match::game_state);
    // Leaves before any gate is stamped, so actions ignored in these states do not delay later
    // ones.
    if (state == 7 || state == 10 || state == 11) return;
    switch (ev) {
        case 1:
            // Shared with event 3, so either event can silence the other for a quarter of a
            // second.
            if (!pass_gate(rdram, quarter_second_gate, 0.25)) return;
            // Only strengths of 100 or more get a spoken line; below that there is just a sound.
            if (strength >= 100.0f) {
                const uint16_t line = to_double(strength) >= get(rdram, very_strong_check) ? next(rdram, very_strong_lines)
                                                                                          : next(rdram, strong_lines);
                request_line(rdram, ctx, line, 0.5f, -1.0f);
                start(rdram, ctx, 231);
            } else if (to_double(strength) >= get(rdram, hardest_check)) {
                start(rdram, ctx, 231);
            } else {
                // The steps are tested from the top and include their lower bound: 30.0 gives 230,
                // 27.0 gives 235, 15.0 gives 233 and 14.9 gives 234.
                start(rdram, ctx, strength >= 30.0f ? 230 : strength >= 25.0f ? 235 : strength >= 20.0f ? 232
                                                  : strength >= 15.0f ? 233 : 234);
            }
            break;
        case 2:
            if (!pass_gate(rdram, one_second_gate, 1.0)) return;
            start(rdram, ctx, 2);
            request_line(rdram, ctx, next(rdram, check_lines), 0.5f, -1.0f);
            break;
        case 3:
            if (!pass_gate(rdram, quarter_second_gate, 0.25)) return;
            start(rdram, ctx, strength >= 28.0f ? 5 : 2);
            break;
        case 19: start(rdram, ctx, 238); break;
        case 44: start(rdram, ctx, 206); break;
        case 45: start(rdram, ctx, 242); break;
        case 46: start(rdram, ctx, 241); break;
        default: break;
    }
}

// End-of-period reaction: a0 nonzero when the game is over. The phrase names the period or the
// result, then both teams with their scores.
void func_80013750(uint8_t* rdram, zirera_context* ctx) {
    const bool over = arg_u32(ctx, 0) != 0;
    GuestFrame frame(rdram, ctx, 0x40);
    const int16_t mode = get(rdram, match_state, match::mode);
    // Mode 4 leaves everything untouched, including the arena sequence switch.
    if (mode == 4) return;
    set(rdram, arena_sequence_enabled, 1);
    if (over) start(rdram, ctx, 243);
    call_with(rdram, ctx, announcer_flush);
    queue_one(rdram, ctx, frame, 0, 1.0f, get(rdram, period_pause_duration));
    queue_four(rdram, ctx, frame, 1, 255, 0, 1024, 4.0f, 0.5f);
    // Starts just past the ids of queue_four. The longest phrase is six halfwords, 12 bytes, which
    // fits in the 0x40 frame.
    const uint32_t list = frame.local(0x20);
    uint32_t n = 0;
    auto add = [&](int16_t id) { write_u16(rdram, list + 2 * n++, static_cast<uint16_t>(id)); };
    bool ended = false;
    const int16_t s0 = score(rdram, 0), s1 = score(rdram, 1);
    if (!over && mode == 0) {
        switch (get(rdram, match_state, match::period)) {
            case 1: add(104); break;
            case 2: add(103); break;
            case 3:
                // The third period sets ended, which leaves the teams and scores out of the
                // phrase.
                add(get(rdram, match_state, flow_state) == flow_presentation ? 107 : 106);
                ended = true;
                break;
            // Takes every other period number, such as 4.
            default: add(105); break;
        }
    } else if (s0 != s1 || mode != 0) {
        // Any mode other than 0 comes here even when the scores are level or the game is not over.
        add(101);
    } else {
        // Reached only in mode 0 with the game over and the scores level.
        add(108);
        ended = true;
    }
    // A score of 21 or more drops the names as well as the numbers. A finished game with team 0 on
    // 2 and team 1 on 3 gives 101, team 1's name, the id for 3, team 0's name, the id for 2, then
    // -1.
    if (!ended && s0 < 21 && s1 < 21) {
        add(team_name(rdram, team_names, 1));
        add(read_s16(rdram, spoken_numbers + 2u * static_cast<uint32_t>(s1)));
        add(team_name(rdram, team_names, 0));
        add(read_s16(rdram, spoken_numbers + 2u * static_cast<uint32_t>(s0)));
    }
    // Ends the list, and is added even when the phrase is a single id.
    add(-1);
    cut_off_long_line(rdram, ctx, get(rdram, period_cut_off));
    call_with(rdram, ctx, phrase_builder, list);
}

} // extern "C"
