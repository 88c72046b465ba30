// The MIDI sequence reader: checks a standard MIDI file's header, reads the single track event
// by event with running status, and makes and restores the position markers of loops.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;
namespace seq = brelk::game::audio::midi_sequence;
namespace mark = brelk::game::audio::sequence_marker;
namespace ev = brelk::game::audio::midi_event;

namespace {

constexpr uint32_t header_chunk = 0x4D546864;  // "MThd"
constexpr uint32_t track_chunk = 0x4D54726B;   // "MTrk"
constexpr uint8_t meta_status = 0xFF;
constexpr uint8_t tempo_meta = 0x51;
constexpr uint8_t end_meta = 0x2F;
constexpr uint32_t quantity_bytes = 4;  // the longest variable-length quantity of the format
constexpr Global<double> seconds_factor{0x800B6C20};
constexpr Global<double> ticks_factor{0x800B6C28};

// Reads the bytes of one sequence at its cursor. A read at or past the end of the file image
// yields 0, leaves the cursor at the end and marks the reader as run out.
struct Cursor {
    uint8_t* rdram;
    uint32_t sequence;
    uint32_t at;
    uint32_t end;
    bool ran_out = false;

    Cursor(uint8_t* r, uint32_t q)
        : rdram(r), sequence(q), at(get(r, q, seq::cursor)),
          end(get(r, q, seq::file) + get(r, q, seq::length)) {}
    ~Cursor() { set(rdram, sequence, seq::cursor, at); }

    uint8_t byte() {
        if (at >= end) {
            ran_out = true;
            at = end;
            return 0;
        }
        return read_u8(rdram, at++);
    }
    uint32_t quantity() {
        uint32_t v = byte();
        if (v & 0x80u) {
            v &= 0x7Fu;
            for (uint32_t n = 1; n < quantity_bytes; ++n) {
                const uint32_t b = byte();
                v = (v << 7) + (b & 0x7Fu);
                if (!(b & 0x80u)) break;
            }
        }
        return v;
    }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    uint16_t half() {
        const uint32_t high = byte();
        return static_cast<uint16_t>((high << 8) | byte());
    }
};

void write_end_of_track(uint8_t* rdram, uint32_t e, uint32_t delta, uint8_t length) {
    set(rdram, e, ev::type, midi_end_of_track);
    set(rdram, e, ev::delta, delta);
    set(rdram, e, ev::status, meta_status);
    set(rdram, e, ev::first, end_meta);
    set(rdram, e, ev::second, length);
}

// Reads the next event into E; data that ends inside an event reads as the end of the track.
void read_event(uint8_t* rdram, uint32_t q, uint32_t e) {
    const uint32_t ticks_before = get(rdram, q, seq::ticks);
    Cursor in(rdram, q);
    const uint32_t d = in.quantity();
    set(rdram, q, seq::ticks, ticks_before + d);
    const uint8_t b = in.byte();
    if (b != meta_status) {
        set(rdram, e, ev::type, midi_channel_event);
        set(rdram, e, ev::delta, d);
        uint8_t status;
        if (b & 0x80u) {
            status = b;
            set(rdram, e, ev::status, b);
            set(rdram, e, ev::first, in.byte());
            set(rdram, q, seq::running_status, static_cast<int16_t>(b));
        } else {
            status = static_cast<uint8_t>(get(rdram, q, seq::running_status));
            set(rdram, e, ev::first, b);
            set(rdram, e, ev::status, status);
        }
        const uint8_t kind = status & 0xF0u;
        set(rdram, e, ev::second, kind == 0xC0 || kind == 0xD0 ? uint8_t{0} : in.byte());
    } else {
        const uint8_t t = in.byte();
        if (t == tempo_meta) {
            set(rdram, e, ev::type, midi_tempo_event);
            set(rdram, e, ev::delta, d);
            set(rdram, e, ev::status, meta_status);
            set(rdram, e, ev::first, tempo_meta);
            set(rdram, e, ev::second, in.byte());
            for (uint32_t i = 0; i < 3; ++i) write_u8(rdram, e + ev::tempo_bytes + i, in.byte());
        } else if (t == end_meta) {
            const uint8_t length = in.byte();
            write_end_of_track(rdram, e, d, length);
        }
        set(rdram, q, seq::running_status, int16_t{0});
    }
    if (in.ran_out) {
        // The image ended before the event did: the track ends here.
        set(rdram, q, seq::ticks, ticks_before);
        set(rdram, q, seq::running_status, int16_t{0});
        write_end_of_track(rdram, e, 0, 0);
    }
}

} // namespace

extern "C" {

// Saves the reader's position into a marker.
void func_80090510(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t q = arg_u32(ctx, 0);
    const uint32_t m = arg_u32(ctx, 1);
    set(rdram, m, mark::cursor, get(rdram, q, seq::cursor));
    set(rdram, m, mark::running_status, get(rdram, q, seq::running_status));
    set(rdram, m, mark::ticks_before, get(rdram, q, seq::ticks));
}

// Restores the reader's position from a marker.
void func_8009052C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t q = arg_u32(ctx, 0);
    const uint32_t m = arg_u32(ctx, 1);
    set(rdram, q, seq::cursor, get(rdram, m, mark::cursor));
    set(rdram, q, seq::running_status, get(rdram, m, mark::running_status));
    set(rdram, q, seq::ticks, get(rdram, m, mark::ticks_before));
}

// Returns the ticks read so far.
void func_80090548(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, get(rdram, arg_u32(ctx, 0), seq::ticks));
}

// Empty routine of the reader's object file.
void func_80090550(uint8_t*, zirera_context*) {}

// Reads a variable-length quantity at the cursor.
void func_80090558(uint8_t* rdram, zirera_context* ctx) {
    Cursor in(rdram, arg_u32(ctx, 0));
    set_result(ctx, in.quantity());
}

// Reads the next event of the track.
void func_800905A4(uint8_t* rdram, zirera_context* ctx) {
    read_event(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1));
}

// Makes a marker for the first event at or after a tick (0: the track's start; past the last
// event: after the end of the track).
void func_80090728(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t q = arg_u32(ctx, 0);
    const uint32_t m = arg_u32(ctx, 1);
    const uint32_t t = arg_u32(ctx, 2);
    if (t == 0) {
        set(rdram, m, mark::cursor, get(rdram, q, seq::track_start));
        set(rdram, m, mark::running_status, int16_t{0});
        set(rdram, m, mark::ticks_before, 0u);
        set(rdram, m, mark::ticks_at, 0u);
        return;
    }
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t e = frame.local(0x18);
    const uint32_t saved_cursor = get(rdram, q, seq::cursor);
    const int16_t saved_status = get(rdram, q, seq::running_status);
    const uint32_t saved_ticks = get(rdram, q, seq::ticks);
    set(rdram, q, seq::cursor, get(rdram, q, seq::track_start));
    set(rdram, q, seq::running_status, int16_t{0});
    set(rdram, q, seq::ticks, 0u);
    uint32_t prev = 0;
    uint32_t cursor, ticks;
    int16_t status;
    do {
        cursor = get(rdram, q, seq::cursor);
        status = get(rdram, q, seq::running_status);
        ticks = prev;
        read_event(rdram, q, e);
        if (get(rdram, e, ev::type) == midi_end_of_track) {
            cursor = get(rdram, q, seq::cursor);
            status = get(rdram, q, seq::running_status);
            ticks = get(rdram, q, seq::ticks);
            break;
        }
        prev = get(rdram, q, seq::ticks);
    } while (get(rdram, q, seq::ticks) < t);
    set(rdram, m, mark::cursor, cursor);
    set(rdram, m, mark::running_status, status);
    set(rdram, m, mark::ticks_before, ticks);
    set(rdram, m, mark::ticks_at, get(rdram, q, seq::ticks));
    set(rdram, q, seq::cursor, saved_cursor);
    set(rdram, q, seq::running_status, saved_status);
    set(rdram, q, seq::ticks, saved_ticks);
}

// Turns seconds at a tempo into ticks (no caller in the game).
void func_80090848(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t q = arg_u32(ctx, 0);
    const float seconds = bits_to_float(arg_u32(ctx, 1));
    const uint32_t tempo = arg_u32(ctx, 2);
    const double scaled = get(rdram, seconds_factor) * to_double(seconds) *
                          cvt_d_w(get(rdram, q, seq::division));
    set_result(ctx, trunc_unsigned(scaled / cvt_d_uw(tempo)));
}

// Turns ticks at a tempo into seconds (no caller in the game).
void func_8009092C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t q = arg_u32(ctx, 0);
    const uint32_t ticks = arg_u32(ctx, 1);
    const uint32_t tempo = arg_u32(ctx, 2);
    const float product = cvt_s_uw(ticks * tempo);
    const double divisor = get(rdram, ticks_factor) * cvt_d_w(get(rdram, q, seq::division));
    set_float_result(ctx, to_single(to_double(product) / divisor));
}

// Peeks at the next delta time: 1 with the delta when data is left, 0 at the end.
void func_80090980(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t q = arg_u32(ctx, 0);
    const uint32_t out = arg_u32(ctx, 1);
    const uint32_t cursor = get(rdram, q, seq::cursor);
    if (cursor >= get(rdram, q, seq::file) + get(rdram, q, seq::length)) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t delta;
    {
        Cursor in(rdram, q);
        delta = in.quantity();
    }
    write_u32(rdram, out, delta);
    set(rdram, q, seq::cursor, cursor);
    set_result(ctx, 1u);
}

// Reads a big-endian word at the cursor.
void func_800909D8(uint8_t* rdram, zirera_context* ctx) {
    Cursor in(rdram, arg_u32(ctx, 0));
    set_result(ctx, in.word());
}

// Reads a big-endian halfword at the cursor, sign-extended.
void func_80090A28(uint8_t* rdram, zirera_context* ctx) {
    Cursor in(rdram, arg_u32(ctx, 0));
    set_result(ctx, static_cast<int32_t>(static_cast<int16_t>(in.half())));
}

// Sets a reader up over a MIDI file image and checks its header.
void func_80090A58(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t q = arg_u32(ctx, 0);
    const uint32_t file = arg_u32(ctx, 1);
    const uint32_t length = arg_u32(ctx, 2);
    set(rdram, q, seq::file, file);
    set(rdram, q, seq::length, length);
    set(rdram, q, seq::running_status, int16_t{0});
    set(rdram, q, seq::ticks, 0u);
    set(rdram, q, seq::cursor, file);
    Cursor in(rdram, q);
    bool ok = in.word() == header_chunk;
    if (ok) {
        in.word();
        ok = in.half() == 0 && in.half() == 1;
    }
    if (ok) {
        const uint16_t division = in.half();
        set(rdram, q, seq::division, static_cast<int16_t>(division));
        ok = !(division & 0x8000u);
        if (ok) {
            set(rdram, q, seq::tick_scale, to_single(1.0 / static_cast<double>(division)));
            ok = in.word() == track_chunk;
            if (ok) {
                in.word();
                ok = !in.ran_out;
                if (ok) set(rdram, q, seq::track_start, in.at);
            }
        }
    }
    // A file that fails a check cannot be read: its cursor stays at the end of the image.
    if (!ok) in.at = in.end;
}

} // extern "C"
