// The arena's sound: the crowd loop and moods, the timed arena sequence, crowd music cues, the
// countdown of a period's last seconds and the follow-up line; and the interface sounds of the
// menus and screens.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

namespace match = simulation::match_flow::match;
using simulation::match_flow::match_state;
// The match-state word that turns the face-off lines, the countdown and the enable renewal off.
constexpr Field<int32_t> presentation_word{0x18};

constexpr uint16_t crowd_loop = 227;
constexpr uint32_t timed_sequence = 0x800AA5EC;  // game data: 8-byte records {id, time}
constexpr uint32_t timed_record_bytes = 8;
constexpr uint32_t countdown_numbers = 0x800AA648;  // game data: ten ids, entry n - 1 says n
constexpr uint32_t followup_lines = 0x800AA69C;     // game data: four ids
constexpr uint32_t screen_tables = 0x800AA700;      // game data: four tables of four ids
constexpr Global<uint16_t> twenty_one_second_call{0x800A37E0};
constexpr Global<double> last_second{0x800AA9D8};
constexpr Global<double> interface_cut_off{0x800AAA30};

float clock(const uint8_t* rdram) { return match_flow::now(rdram); }
void start(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, queue_sound_start, id); }
void stop(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, stop_sound, id); }

// Stops the timed sequence's sound when one is playing.
void stop_timed_sound(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, arena_timed_sound) == no_sound) return;
    stop(rdram, ctx, get(rdram, arena_timed_sound));
    set(rdram, arena_timed_sound, no_sound);
}

void enable_both(uint8_t* rdram, int32_t on) {
    set(rdram, announcer_enabled, on);
    set(rdram, arena_sequence_enabled, on);
}

// One step of the timed arena sequence, when record k's time leaves enough of the period.
void timed_sequence_step(uint8_t* rdram, zirera_context* ctx, float remaining) {
    if (get(rdram, arena_sequence_enabled) == 0) return;
    int32_t k = get(rdram, arena_sequence_index) + 1;
    const float lead = read_f32(rdram, timed_sequence + static_cast<uint32_t>(k) * timed_record_bytes + 4);
    if (!(to_double(lead) + 10.0 < to_double(remaining))) return;
    if (k == 5) k = 0;
    const uint32_t record = timed_sequence + static_cast<uint32_t>(k) * timed_record_bytes;
    set(rdram, arena_sequence_index, k);
    set(rdram, arena_timed_end, clock(rdram) + read_f32(rdram, record + 4));
    set(rdram, arena_timed_state, 1);
    const uint16_t id = read_u16(rdram, record);
    start_unless_silent(rdram, ctx, id);
    set(rdram, arena_timed_sound, id);
}

} // namespace

extern "C" {

// Starts a sound unless its bit 15 is set.
void func_80010F28(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    start_unless_silent(rdram, ctx, static_cast<uint16_t>(arg_u32(ctx, 0)));
}

// Arena sound control: the crowd level, a mode's sound, a step of the timed sequence, or (a
// negative mode) silence.
void func_800112E4(uint8_t* rdram, zirera_context* ctx) {
    const int32_t level = arg_s32(ctx, 0);
    const int32_t mode = arg_s32(ctx, 1);
    const float remaining = bits_to_float(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x20);
    if (mode < 0) {
        set(rdram, crowd_level, 0);
        stop(rdram, ctx, crowd_loop);
        if (get(rdram, arena_mode_sound) > 0) stop(rdram, ctx, static_cast<uint32_t>(get(rdram, arena_mode_sound)));
        stop_timed_sound(rdram, ctx);
        set(rdram, arena_timed_state, -2);
        return;
    }
    if (level >= 0) {
        if (get(rdram, crowd_level) <= 0) {
            start(rdram, ctx, crowd_loop);
            set(rdram, crowd_level, level);
        } else if (level == 0) {
            stop(rdram, ctx, crowd_loop);
            set(rdram, crowd_level, 0);
        } else {
            set(rdram, crowd_level, level);
        }
    }
    if (mode != 0 && get(rdram, arena_timed_state) > 0) {
        stop_timed_sound(rdram, ctx);
        set(rdram, arena_timed_state, -1);
    }
    uint32_t mood = 0;
    switch (mode) {
        case 20: mood = 213; break;
        case 21: mood = 217; break;
        case 22: mood = 216; break;
        case 24: mood = 215; break;
        case 25: timed_sequence_step(rdram, ctx, remaining); return;
        default: return;
    }
    start(rdram, ctx, mood);
    set(rdram, arena_mode_sound, static_cast<int32_t>(mood));
}

// Starts sound 245 (on-screen display).
void func_80011A98(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    start(rdram, ctx, 245);
}

// Screen sounds for events 12 to 31; a2 picks the entry of a screen's table.
void func_800126DC(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 0);
    const uint32_t index = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x18);
    static constexpr JumpTable events{event_with_argument, 0, 20, 12};
    if (static_cast<uint32_t>(ev - 12) >= events.count) return;
    switch (jump_table_case(events, ev)) {
        case 12: start(rdram, ctx, 6); break;
        case 26: enable_both(rdram, 1); break;
        case 28:
        case 29:
        case 30:
        case 31:
            start_unless_silent(rdram, ctx,
                                read_u16(rdram, screen_tables + 8u * static_cast<uint32_t>(ev - 28) + 2u * index));
            break;
        default: break;
    }
}

// The per-frame arena step with the remaining time in f12: the enable words, crowd music cues,
// the countdown, the timed sequence's end and the follow-up line.
void func_800131F8(uint8_t* rdram, zirera_context* ctx) {
    const float remaining = f12(ctx);
    GuestFrame frame(rdram, ctx, 0x28);
    if (get(rdram, arena_start_time) == 0.0f) set(rdram, arena_start_time, clock(rdram));
    const bool presenting = get(rdram, match_state, presentation_word) != 0;
    const int32_t state = get(rdram, match_state, match::game_state);
    if (!presenting && state != simulation::match_flow::state_fight) {
        const bool first_second = get(rdram, match_state, match::period) == 1 &&
                                  get(rdram, arena_start_time) + 1.0f > clock(rdram);
        enable_both(rdram, first_second ? 0 : 1);
    }
    if (get(rdram, announcer_request_time) > clock(rdram)) set(rdram, announcer_request_time, clock(rdram));
    if (get(rdram, music_cue_time) > clock(rdram)) set(rdram, music_cue_time, clock(rdram));
    if (remaining > 30.0f && clock(rdram) - get(rdram, announcer_request_time) > 4.0f &&
        clock(rdram) - get(rdram, music_cue_time) > 15.0f) {
        set(rdram, music_cue_time, clock(rdram));
        const uint8_t k = get(rdram, music_cue_rotation);
        call_with(rdram, ctx, push_music_command, 0x80000000u + 18u + k);
        set(rdram, music_cue_rotation, static_cast<uint8_t>((k + 1) % 7));
    }
    if (remaining < 3.0f) set(rdram, arena_sequence_enabled, 0);
    if (remaining < 1.0f) set(rdram, announcer_enabled, 0);
    set(rdram, arena_state6, state == simulation::match_flow::state_faceoff ? 1 : 0);
    if (!presenting && get(rdram, match_state, match::mode) != simulation::match_flow::mode_direct_steering) {
        if (remaining < 21.0f && get(rdram, countdown_state) > 20) {
            start_unless_silent(rdram, ctx, get(rdram, twenty_one_second_call));
            set(rdram, countdown_state, 19);
        } else if (remaining < 11.0f) {
            const int32_t n = trunc_w(remaining);
            if (get(rdram, countdown_state) >= n) {
                if (to_double(remaining) < get(rdram, last_second)) {
                    start(rdram, ctx, 205);
                } else if (n != 0) {
                    start_unless_silent(rdram, ctx, read_u16(rdram, countdown_numbers + 2u * static_cast<uint32_t>(n - 1)));
                }
                set(rdram, countdown_state, n - 1);
            }
        }
    }
    if (get(rdram, arena_timed_state) > 0 && clock(rdram) >= get(rdram, arena_timed_end)) {
        stop_timed_sound(rdram, ctx);
        set(rdram, arena_timed_state, -3);
    }
    if (get(rdram, announcer_followup_pending) != 0 && clock(rdram) - get(rdram, announcer_followup_time) > 1.5f) {
        const uint8_t j = get(rdram, followup_rotation);
        request_line(rdram, ctx, read_u16(rdram, followup_lines + 2u * j), 1.0f, -1.0f);
        set(rdram, followup_rotation, static_cast<uint8_t>((j + 1) % 4));
        set(rdram, announcer_followup_pending, 0);
    }
}

// Starts sound 214 (sign-in screen).
void func_80013710(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    start(rdram, ctx, 214);
}

// Starts sound 213 (sign-in screen).
void func_80013730(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    start(rdram, ctx, 213);
}

// Interface sounds of the menus, the Controller Pak screens and the messages.
void func_80013C4C(uint8_t* rdram, zirera_context* ctx) {
    const int32_t ev = arg_s32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    switch (ev) {
        case 26: enable_both(rdram, 0); break;
        case 27: enable_both(rdram, 1); break;
        case 53: start(rdram, ctx, 207); break;
        case 54: start(rdram, ctx, 220); break;
        case 60: start(rdram, ctx, 245); break;
        case 61: start(rdram, ctx, 6); break;
        case 62: start(rdram, ctx, 7); break;
        case 63: start(rdram, ctx, 210); break;
        case 64: start(rdram, ctx, 211); break;
        case 65: start(rdram, ctx, 240); break;
        case 66: start(rdram, ctx, 239); break;
        case 67:
            cut_off_long_line(rdram, ctx, get(rdram, interface_cut_off));
            call_with(rdram, ctx, announcer_flush);
            start(rdram, ctx, 101);
            break;
        default: break;
    }
}

} // extern "C"
