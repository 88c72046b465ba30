// The commentator's team phrases: strength changes tracked around face-offs and announced at the
// next one, the face-off lines themselves, the names timed to the pre-match presentation and the
// front end's phrase.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
void func_80012800(uint8_t* rdram, zirera_context* ctx);
void func_80012A90(uint8_t* rdram, zirera_context* ctx);
void func_80012BBC(uint8_t* rdram, zirera_context* ctx);
}

namespace {

namespace match = simulation::match_flow::match;
using simulation::match_flow::match_state;
constexpr Field<int16_t> flow_state{0x00};
constexpr Field<int32_t> presentation_word{0x18};  // nonzero: no face-off lines
constexpr int16_t flow_presentation = 4;

constexpr uint32_t names_first = team_names_first;
constexpr uint32_t names_second = team_names_second;
// Four two-byte line ids, one for each value of even_again_rotation; the next table starts
// straight after them at 0x800AA728, so an index of 4 would read a full-strength word instead.
constexpr uint32_t even_again_lines = 0x800AA720;
constexpr uint32_t full_strength_words = 0x800AA728;
constexpr uint32_t still_short_lines = 0x800AA72C;
constexpr Global<uint8_t> power_play_toggle{0x800A3994};
// Runs 0, 1, 2, 3 and back to 0. It indexes even_again_lines before it is wrapped, so the stored
// value has to stay below 4.
constexpr Global<uint8_t> even_again_rotation{0x800A3998};
constexpr Global<uint8_t> full_strength_toggle{0x800A399C};
constexpr Global<uint8_t> still_short_rotation{0x800A39A0};
constexpr Global<double> power_play_cut_off{0x800AA9D0};
constexpr Global<double> team_phrase_cut_off{0x800AA9C8};
constexpr Global<double> strength_line_limit{0x800AA9B8};
constexpr Global<double> strength_phrase_cut_off{0x800AA9C0};
constexpr Global<double> presentation_first{0x800AA950};
constexpr Global<double> presentation_second{0x800AA958};
constexpr Global<double> presentation_third{0x800AA960};

// Strength and face-off state of the announcer block.
constexpr Global<uint8_t> uneven_pending{0x800C6E00};
// Snapshot taken by the call before the players are placed and compared by the call after it, so
// the two calls have to come in that order.
constexpr Global<uint8_t> was_uneven{0x800C6E01};
constexpr uint32_t was_short = 0x800C6E02;      // a byte per team
constexpr Global<uint8_t> even_again{0x800C6E04};
constexpr uint32_t back_to_full = 0x800C6E06;   // a byte per team
constexpr Global<uint8_t> faceoff_toggle{0x800C6E08};
constexpr Global<int32_t> faceoff_line_owed{0x800C6E0C};
// Presentation time of the previous timed call; a threshold counts as passed when it lies between
// this and the new time.
constexpr Global<float> previous_presentation{0x800C6E10};
constexpr uint32_t team_phrase_requests = front_end::game_options + 0x26;  // a byte per team
constexpr Field<uint8_t> team_data_kind{0x2A};

float clock(const uint8_t* rdram) { return match_flow::now(rdram); }
uint32_t team_record(uint32_t team) { return ::brelk::game::players::team_table.at(team); }
int32_t in_play(const uint8_t* rdram, uint32_t team) { return get(rdram, team_record(team), ::brelk::game::players::team::players_in_play); }
// The name tables hold one signed two-byte id per team id, so the team's slot (0 or 1) is first
// turned into its team id.
int16_t name_of(const uint8_t* rdram, uint32_t table, uint32_t team) {
    return read_s16(rdram, table + 2u * static_cast<uint32_t>(get(rdram, team_record(team), ::brelk::game::players::team::team_id)));
}
int16_t name_by_id(const uint8_t* rdram, uint32_t table, uint32_t team_id) {
    return read_s16(rdram, table + 2u * team_id);
}
bool no_faceoff_lines(const uint8_t* rdram) { return get(rdram, match_state, presentation_word) != 0; }

// The word of game data that should name a record: anything outside guest memory reads as 0.
uint32_t record_word(const uint8_t* rdram, uint32_t address) {
    // The unsigned subtraction checks both ends at once: 0x80000000 to 0x807FFFFF pass, while a
    // word of 0 wraps round to 0x80000000 and is rejected.
    const uint32_t word = read_u32(rdram, address);
    return word - 0x80000000u < 0x00800000u ? word : 0u;
}

} // namespace

extern "C" {

// Names timed to the pre-match presentation: a0 and a1 the team ids, a2 the presentation time
// (float bits). A threshold passed since the previous call starts its sound.
void func_8001248C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id0 = arg_u32(ctx, 0);
    const uint32_t id1 = arg_u32(ctx, 1);
    const float t = bits_to_float(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x30);
    if (get(rdram, match_state, flow_state) == flow_presentation) {
        const int8_t user_team =
            get(rdram, simulation::user_table.at(get(rdram, front_end::series_user)), simulation::user_record::team);
        // A word that names no record gives 0, and the call then goes on to the timed names below.
        const uint32_t data = record_word(rdram, team_record(static_cast<uint32_t>(user_team)) + ::brelk::game::players::team::team_data);
        if (data != 0 && get(rdram, data, team_data_kind) == 3) {
            // For this kind of team data both names go into one phrase at time 0, and later calls
            // stay silent. The return also leaves previous_presentation as it was.
            if (t == 0.0f) {
                say_phrase(rdram, ctx, {133, name_by_id(rdram, names_second, id0), 134, name_by_id(rdram, names_second, id1)});
            }
            return;
        }
    }
    // Read before the new time is stored at the end; comparing against the new time itself would
    // never find a threshold passed.
    const float p = get(rdram, previous_presentation);
    if (t == 0.0f) {
        call_with(rdram, ctx, queue_sound_start, 135u);
    } else {
        const double td = to_double(t), pd = to_double(p);
        const double d1 = get(rdram, presentation_first), d2 = get(rdram, presentation_second),
                     d3 = get(rdram, presentation_third);
        // Were the first threshold 2.0, calls at 1.9 and then 2.1 would start the name, and a call
        // at 2.2 would not, since the previous time is then 2.1. The branches exclude each other,
        // so one call starts at most one sound, the earliest branch winning.
        if (td > d1 && pd < d1) {
            start_unless_silent(rdram, ctx, static_cast<uint16_t>(name_by_id(rdram, names_second, id0)));
        } else if (td > d2 && pd < d2) {
            call_with(rdram, ctx, queue_sound_start, 132u);
        } else if (td > d3 && pd < d3) {
            start_unless_silent(rdram, ctx, static_cast<uint16_t>(name_by_id(rdram, names_second, id1)));
        }
    }
    set(rdram, previous_presentation, t);
}

// Strength-change lines for a team: 68 even strength again, 69 back to full strength, 70 still
// short after a return.
void func_80012800(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 0);
    const int32_t kind = arg_s32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    double k = get(rdram, strength_line_limit);
    // When the announcer's timer runs more than the limit past the present time, the sound at the
    // head of the queue is stopped, and the shorter phrase below gets its own cut-off in place of
    // this limit.
    if (to_double(get(rdram, announcer_timer)) > to_double(clock(rdram)) + k) {
        call_with(rdram, ctx, stop_sound,
                  static_cast<uint32_t>(get(rdram, announcer_queue.at(0), announcer_entry::first_id)));
        k = get(rdram, strength_phrase_cut_off);
    }
    if (kind == 68) {
        const uint8_t i = get(rdram, even_again_rotation);
        request_line(rdram, ctx, read_u16(rdram, even_again_lines + 2u * i), 0.75f, -1.0f);
        set(rdram, even_again_rotation, static_cast<uint8_t>((i + 1) % 4));
    } else if (kind == 69) {
        // The same toggle picks the name table and the closing word, so the two stay paired: 0
        // takes names_first with word 0, 1 takes names_second with word 1.
        const uint8_t u = get(rdram, full_strength_toggle);
        const int16_t name = name_of(rdram, u == 0 ? names_first : names_second, team);
        cut_off_long_line(rdram, ctx, k);
        say_phrase(rdram, ctx, {name, read_s16(rdram, full_strength_words + 2u * u)});
        set(rdram, full_strength_toggle, static_cast<uint8_t>((u + 1) % 2));
    } else if (kind == 70) {
        const uint8_t j = get(rdram, still_short_rotation);
        request_line(rdram, ctx, read_u16(rdram, still_short_lines + 2u * j), 0.75f, -1.0f);
        set(rdram, still_short_rotation, static_cast<uint8_t>((j + 1) % 2));
    }
}

// A team phrase: with a second team "247, first, 250, second", without "246, first".
void func_80012A90(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 0);
    const int32_t second = arg_s32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    cut_off_long_line(rdram, ctx, get(rdram, team_phrase_cut_off));
    // The caller passes 0xFFFFFFFF for no second team, which reads as -1 here.
    if (second != -1) {
        say_phrase(rdram, ctx, {247, name_of(rdram, names_first, team), 250,
                                name_of(rdram, names_first, static_cast<uint32_t>(second))});
    } else {
        say_phrase(rdram, ctx, {246, name_of(rdram, names_first, team)});
    }
}

// The power-play phrase for the team with more players, in one of two readings by turns.
void func_80012BBC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint8_t u = get(rdram, power_play_toggle);
    // Name table and line alternate together: toggle 0 gives names_second with 249, toggle 1 gives
    // names_first with 248. Clearing uneven_pending afterwards keeps the phrase from being
    // repeated at the next face-off.
    const int16_t name = name_of(rdram, u == 0 ? names_second : names_first, team);
    cut_off_long_line(rdram, ctx, get(rdram, power_play_cut_off));
    say_phrase(rdram, ctx, {name, static_cast<int16_t>(u == 0 ? 249 : 248)});
    set(rdram, power_play_toggle, static_cast<uint8_t>(u ^ 1));
    set(rdram, uneven_pending, uint8_t{0});
}

// The face-off announcer: a0 24 ordinary, 49 during a fight, 26 a period's first, 50 play restarts.
void func_80012D00(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    if (ev == 50) {
        if (!no_faceoff_lines(rdram) && get(rdram, faceoff_line_owed) != 0) request_line(rdram, ctx, 25, 0.5f, -1.0f);
        return;
    }
    const int32_t c0 = in_play(rdram, 0), c1 = in_play(rdram, 1);
    const uint8_t request0 = read_u8(rdram, team_phrase_requests), request1 = read_u8(rdram, team_phrase_requests + 1);
    // The checks from here down are in order of priority, and each one that speaks returns, so a
    // face-off gets one announcement. With 4 players against 5, c0 < c1 picks team 1. If the sides
    // have evened out since the flag was set, the phrase is passed over.
    if (get(rdram, uneven_pending) != 0 && c0 != c1) {
        call_local(func_80012BBC, rdram, ctx, c0 < c1 ? 1u : 0u);
        return;
    }
    if (request0 != 0) {
        // With both requests set, one phrase names team 0 first and team 1 second.
        call_local(func_80012A90, rdram, ctx, 0u, request1 != 0 ? 1u : 0xFFFFFFFFu);
        return;
    }
    if (request1 != 0) {
        call_local(func_80012A90, rdram, ctx, 1u, 0xFFFFFFFFu);
        return;
    }
    if (get(rdram, even_again) != 0) {
        call_local(func_80012800, rdram, ctx, 0u, 68u);
        return;
    }
    // Team 0 is tested first and returns, so when both teams are back to full strength only team 0
    // is announced.
    if (read_u8(rdram, back_to_full) != 0) {
        call_local(func_80012800, rdram, ctx, 0u, 69u);
        return;
    }
    if (read_u8(rdram, back_to_full + 1) != 0) {
        call_local(func_80012800, rdram, ctx, 1u, 69u);
        return;
    }
    set(rdram, uneven_pending, uint8_t{0});
    if (ev == 24 || ev == 49) {
        if (!no_faceoff_lines(rdram) && (get(rdram, faceoff_toggle) & 1) != 0) {
            request_line(rdram, ctx, 26, 0.5f, 0.0f);
            set(rdram, faceoff_line_owed, 0);
        } else {
            set(rdram, faceoff_line_owed, 1);
        }
        set(rdram, faceoff_toggle, static_cast<uint8_t>(get(rdram, faceoff_toggle) ^ 1));
    } else if (ev == 26) {
        if (!no_faceoff_lines(rdram)) {
            const int16_t period = get(rdram, match_state, match::period);
            const uint16_t line =
                period == 1 ? (get(rdram, match_state, flow_state) == flow_presentation ? 27 : 23) : 24;
            request_line(rdram, ctx, line, 0.5f, 0.0f);
        }
        set(rdram, faceoff_line_owed, 0);
    }
}

// Strength tracking around a face-off's set-up: a0 1 before the players are placed, 0 after.
void func_8001307C(uint8_t* rdram, zirera_context* ctx) {
    const bool before = arg_u32(ctx, 0) != 0;
    set(rdram, even_again, uint8_t{0});
    // Cleared on both calls and before the mode test, so results from an earlier face-off cannot
    // be announced again, even when the mode ends the routine here.
    write_u8(rdram, back_to_full, 0);
    write_u8(rdram, back_to_full + 1, 0);
    if (get(rdram, match_state, match::mode) != 0) return;
    const int32_t c[2] = {in_play(rdram, 0), in_play(rdram, 1)};
    const int32_t full = get(rdram, front_end::game_options, front_end::game_option::skaters_per_side);
    if (before) {
        set(rdram, was_uneven, static_cast<uint8_t>(c[0] != c[1]));
        // Each team is measured against the configured side size, not against its opponent, so at
        // 4 against 4 with a full side of 5 both count as short.
        for (uint32_t k = 0; k < 2; ++k) write_u8(rdram, was_short + k, static_cast<uint8_t>(c[k] < full));
        return;
    }
    // Even before and uneven now: the flag outlives this routine and waits for the face-off
    // announcer.
    if (get(rdram, was_uneven) == 0 && c[0] != c[1]) {
        set(rdram, uneven_pending, uint8_t{1});
        return;
    }
    // Going from 5 against 4 to 5 against 5 ends here, so the even-strength line replaces the
    // back-to-full one for the returning team.
    if (get(rdram, was_uneven) == 1 && c[0] == c[1]) {
        set(rdram, even_again, uint8_t{1});
        return;
    }
    // Reached when the sides stayed uneven or stayed level. With a full side of 5, going from 4
    // against 3 to 5 against 3 marks team 0 alone, and 4 against 4 to 5 against 5 marks both.
    for (uint32_t k = 0; k < 2; ++k) {
        if (read_u8(rdram, was_short + k) != 0 && c[k] == full) write_u8(rdram, back_to_full + k, 1);
    }
}

// The front end's phrase.
void func_800136D8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    // Two fixed ids said as one phrase; unlike the team phrases, it does not cut off a long line
    // first.
    say_phrase(rdram, ctx, {147, 148});
}

} // extern "C"
