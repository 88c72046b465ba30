// The commentator's phrase queue: lines queued by the reactions play one after another, each for
// its duration; the state block's resets, the clock rebase and the small time gates.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
void func_80010D74(uint8_t* rdram, zirera_context* ctx);
void func_800123E0(uint8_t* rdram, zirera_context* ctx);
void func_80013A20(uint8_t* rdram, zirera_context* ctx);
}

namespace {

constexpr int32_t queue_capacity = 25;
constexpr uint32_t most_ids = 4;

float clock(const uint8_t* rdram) { return match_flow::now(rdram); }
bool audio_off(const uint8_t* rdram) { return get(rdram, kernel::sound_disabled) != 0; }

// The length of a sound id by its length class.
float own_length(const uint8_t* rdram, uint16_t id) {
    return read_f32(rdram, sound_class_lengths + 4u * read_u8(rdram, sound_length_classes + id));
}

void enqueue(uint8_t* rdram, zirera_context* ctx, uint32_t count, uint32_t ids, float wait, float duration) {
    set_arg(ctx, 0, count);
    ctx->r8 = sign_extend(ids);
    set_f12(ctx, wait);
    set_f14(ctx, duration);
    func_80010D74(rdram, ctx);
}

void stamp_gate(uint8_t* rdram, zirera_context* ctx, Global<float> gate, float span) {
    const float now = clock(rdram);
    if (now - get(rdram, gate) >= span) {
        set(rdram, gate, now);
        set_result(ctx, 1u);
    } else {
        set_result(ctx, 0u);
    }
}

} // namespace

namespace brelk::game::audio {

void cut_off_long_line(uint8_t* rdram, zirera_context* ctx, double k) {
    if (to_double(get(rdram, announcer_timer)) > to_double(clock(rdram)) + k) {
        call_with(rdram, ctx, stop_sound, static_cast<uint32_t>(get(rdram, announcer_queue.at(0), announcer_entry::first_id)));
    }
}

void request_line(uint8_t* rdram, zirera_context* ctx, uint16_t id, float wait, float duration) {
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, announcer_request_time, clock(rdram));
    if (get(rdram, announcer_enabled) == 0) return;
    write_u16(rdram, frame.local(0x18), id);
    enqueue(rdram, ctx, 1, frame.local(0x18), wait, duration);
}

void start_unless_silent(uint8_t* rdram, zirera_context* ctx, uint16_t id) {
    if ((id & 0x8000) == 0) call_with(rdram, ctx, queue_sound_start, static_cast<uint32_t>(id));
}

void enqueue_ids(uint8_t* rdram, zirera_context* ctx, uint32_t count, uint32_t ids, float wait, float duration) {
    enqueue(rdram, ctx, count, ids, wait, duration);
}

uint16_t next_line(uint8_t* rdram, uint32_t table, uint32_t entries, uint32_t rotation) {
    const uint8_t i = read_u8(rdram, rotation);
    write_u8(rdram, rotation, static_cast<uint8_t>((i + 1u) % entries));
    return read_u16(rdram, table + 2u * i);
}

bool in_history(const uint8_t* rdram, uint32_t history, uint16_t id) {
    for (uint32_t i = 0; i < 5; ++i) {
        if (read_u16(rdram, history + 2 * i) == id) return true;
    }
    return false;
}

void remember_line(uint8_t* rdram, uint32_t history, uint16_t id) {
    for (uint32_t i = 0; i < 4; ++i) write_u16(rdram, history + 2 * i, read_u16(rdram, history + 2 * i + 2));
    write_u16(rdram, history + 8, id);
}

void say_phrase(uint8_t* rdram, zirera_context* ctx, std::initializer_list<int16_t> ids) {
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t a = frame.local(0x10);
    for (int16_t id : ids) {
        write_u16(rdram, a, static_cast<uint16_t>(id));
        a += 2;
    }
    write_u16(rdram, a, 0xFFFF);
    call_local(func_800123E0, rdram, ctx, frame.local(0x10));
}

} // namespace brelk::game::audio

extern "C" {

// Empty routine of the announcer.
void func_80010D40(uint8_t*, zirera_context*) {}

// Drops an armed follow-up line; the arguments are not used.
void func_80010D48(uint8_t* rdram, zirera_context*) { set(rdram, announcer_followup_pending, 0); }

// Empty routine of the announcer.
void func_80010D64(uint8_t*, zirera_context*) {}

// Appends an entry of up to four ids, unless the line playing would keep it waiting longer than
// the wait allows or the queue is full; duration -1 takes the first id's own length.
void func_80010D74(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t count = arg_u32(ctx, 0);
    const uint32_t ids = static_cast<uint32_t>(ctx->r8);
    const float wait = f12(ctx);
    const float duration = f14(ctx);
    if (audio_off(rdram)) return;
    const int32_t k = get(rdram, announcer_count);
    if (k >= 1) {
        if (get(rdram, announcer_timer) - clock(rdram) > wait) return;
        if (k >= queue_capacity) return;
    }
    const uint32_t entry = announcer_queue.at(static_cast<uint32_t>(k));
    // An entry holds four ids: a longer list would spill into the next entry.
    const uint32_t n = count > most_ids ? most_ids : count;
    set(rdram, entry, announcer_entry::count, static_cast<int32_t>(n));
    for (uint32_t i = 0; i < n; ++i) write_u16(rdram, entry + announcer_entry::ids + 2 * i, read_u16(rdram, ids + 2 * i));
    set(rdram, entry, announcer_entry::duration,
        duration == -1.0f ? own_length(rdram, get(rdram, entry, announcer_entry::first_id)) : duration);
    set(rdram, announcer_count, k + 1);
}

// A line request for one id: a1 its duration and a2 its wait, as float bits.
void func_80010ED0(uint8_t* rdram, zirera_context* ctx) {
    request_line(rdram, ctx, static_cast<uint16_t>(arg_u32(ctx, 0)), bits_to_float(arg_u32(ctx, 2)),
                 bits_to_float(arg_u32(ctx, 1)));
}

// Empties the queue; the line playing runs on.
void func_80010F5C(uint8_t* rdram, zirera_context*) {
    set(rdram, announcer_count, 0);
    set(rdram, announcer_timer, 0.0f);
}

// Queues one entry of the four ids in a1, a2, a3 and t1.
void func_80011AB8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t ids = frame.local(0x18);
    write_u16(rdram, ids, static_cast<uint16_t>(arg_u32(ctx, 1)));
    write_u16(rdram, ids + 2, static_cast<uint16_t>(arg_u32(ctx, 2)));
    write_u16(rdram, ids + 4, static_cast<uint16_t>(arg_u32(ctx, 3)));
    write_u16(rdram, ids + 6, static_cast<uint16_t>(ctx->r9));
    enqueue(rdram, ctx, most_ids, ids, f12(ctx), f14(ctx));
}

// A quarter-second gate: 1 (and stamped) once 0.25 s have passed since the last stamp.
void func_80011EA8(uint8_t* rdram, zirera_context* ctx) { stamp_gate(rdram, ctx, quarter_second_gate, 0.25f); }

// A one-second gate.
void func_80011F00(uint8_t* rdram, zirera_context* ctx) { stamp_gate(rdram, ctx, one_second_gate, 1.0f); }

// Replaces the queue with a phrase: every positive id of the list, each for its own length.
void func_800123E0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t list = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, announcer_count, 0);
    set(rdram, announcer_timer, 0.0f);
    for (uint32_t a = list; read_s16(rdram, a) != -1; a += 2) {
        if (read_s16(rdram, a) > 0) enqueue(rdram, ctx, 1, a, 5.0f, -1.0f);
    }
}

// Empty routine of the announcer.
void func_800136D0(uint8_t*, zirera_context*) {}

// Empty routine of the announcer.
void func_80013A18(uint8_t*, zirera_context*) {}

// Resets the state block for a match or a screen; the queue and the enable words stay.
void func_80013A20(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    set(rdram, announcer_request_time, clock(rdram));
    set(rdram, music_cue_time, get(rdram, announcer_request_time));
    set(rdram, arena_state6, 0);
    set(rdram, crowd_level, 0);
    if (get(rdram, arena_timed_state) > 0) {
        if (get(rdram, arena_timed_sound) != no_sound) {
            call_with(rdram, ctx, stop_sound, static_cast<uint32_t>(get(rdram, arena_timed_sound)));
            set(rdram, arena_timed_sound, no_sound);
        }
        set(rdram, arena_timed_state, -4);
    }
    set(rdram, arena_mode_sound, -1);
    set(rdram, arena_sequence_index, -1);
    for (Global<float> g : {arena_timed_end, match_event_gate, quarter_second_gate, one_second_gate,
                            announcer_followup_time, cleared_float, fight_sound_gate, arena_start_time}) {
        set(rdram, g, 0.0f);
    }
    set(rdram, player_event12_count, 0);
    set(rdram, announcer_followup_pending, 0);
    set(rdram, countdown_state, 9999);
    set(rdram, cleared_half_a, uint16_t{0});
    set(rdram, cleared_half_b, uint16_t{0});
    if (get(rdram, rotations_cleared) == 0) {
        fill_bytes(rdram, action_rotations, 0, 4);
        fill_bytes(rdram, event_rotations, 0, 5);
        fill_bytes(rdram, goal_rotations, 0, 6);
        set(rdram, rotations_cleared, uint8_t{1});
    }
    fill_bytes(rdram, player_event_history, 0, 10);
    fill_bytes(rdram, goalie_history, 0, 10);
}

// The reset at a match start.
void func_80013C14(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    func_80013A20(rdram, ctx);
}

// Empty routine of the announcer.
void func_80013C44(uint8_t*, zirera_context*) {}

// The reset at a mode screen's set-up.
void func_80013DD4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    func_80013A20(rdram, ctx);
}

// The full reset at the start of the main game thread: the queue emptied and both enabled.
void func_80013E04(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    func_80013A20(rdram, ctx);
    set(rdram, arena_timed_state, 0);
    set(rdram, announcer_count, 0);
    set(rdram, announcer_timer, 0.0f);
    set(rdram, announcer_enabled, 1);
    set(rdram, arena_sequence_enabled, 1);
    set(rdram, full_reset_word, 0);
    set(rdram, arena_timed_sound, no_sound);
}

// Empty routine of the announcer.
void func_80013E78(uint8_t*, zirera_context*) {}

// The playback step: starts entry 0 when it has not started, or moves on once its time is over.
void func_80013E80(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    if (audio_off(rdram) || get(rdram, announcer_count) <= 0) return;
    const uint32_t first = announcer_queue.at(0);
    if (get(rdram, announcer_timer) == 0.0f) {
        const uint16_t id = get(rdram, first, announcer_entry::first_id);
        if (id != 0 && (id & 0x8000) == 0) call_with(rdram, ctx, queue_sound_start, static_cast<uint32_t>(id));
        set(rdram, announcer_timer, clock(rdram) + get(rdram, first, announcer_entry::duration));
        return;
    }
    if (clock(rdram) < get(rdram, announcer_timer)) return;
    const int32_t k = get(rdram, announcer_count);
    for (int32_t i = 1; i < k; ++i) {
        copy_bytes(rdram, announcer_queue.at(static_cast<uint32_t>(i - 1)), announcer_queue.at(static_cast<uint32_t>(i)),
                   announcer_queue.stride);
    }
    set(rdram, announcer_count, k - 1);
    set(rdram, announcer_timer, 0.0f);
}

// Moves the end of the playing line back by the seconds the clock drops.
void func_80013FAC(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, announcer_timer, get(rdram, announcer_timer) - f12(ctx));
}

// Rebases the stamps on a rebased clock; the playing entry starts again on the next step.
void func_80013FC8(uint8_t* rdram, zirera_context*) {
    set(rdram, announcer_request_time, clock(rdram));
    set(rdram, music_cue_time, clock(rdram));
    for (Global<float> g : {arena_timed_end, match_event_gate, quarter_second_gate, one_second_gate,
                            announcer_followup_time, cleared_float, fight_sound_gate, arena_start_time}) {
        set(rdram, g, 0.0f);
    }
    set(rdram, announcer_timer, 0.0f);
}

} // extern "C"
