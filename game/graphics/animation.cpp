// Animation playback: an AnimState runs the clips of its model against the animation clock
// (forward, backward, looping, bouncing or stopping at the end), blends into newly started clips,
// moves the model by a clip's root displacement, and poses every node from its keyframes, which
// are stored constant, as raw floats or as byte-coded deltas.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;

namespace {

// Game constants (ROM data).
constexpr uint32_t track_masks = 0x800B6410;         // three rotation masks, three translation masks
constexpr uint32_t seconds_per_frame = 0x800B6460;   // double: a clip start's frame number to seconds
constexpr uint32_t blend_lower = 0x800B646C;         // floats: angle blending bounds and period
constexpr uint32_t blend_period = 0x800B6470;
constexpr uint32_t blend_upper = 0x800B6474;
constexpr uint32_t angle_lower = 0x800B6478;         // doubles: decoded Euler angle bounds and period
constexpr uint32_t angle_upper = 0x800B6480;
constexpr uint32_t angle_period = 0x800B6488;
// Used when backward playback reaches the start of its clip: the loop value if the clip loops, the
// bounce value if it turns round to play forward. The two constants after these serve the other
// exit of backward playback, where the key search finds nothing.
constexpr uint32_t forward_loop_shift = 0x800B6490;  // doubles added to the restart time
constexpr uint32_t forward_bounce_shift = 0x800B6498;
constexpr uint32_t backward_loop_shift = 0x800B64A0;
constexpr uint32_t backward_bounce_shift = 0x800B64A8;
// Backward playback does not interpolate across an interval shorter than this double; it snaps to
// the lower key instead.
constexpr uint32_t shortest_backward_interval = 0x800B64B0;
constexpr uint32_t restart_test = 0x800B64B8;
constexpr uint32_t restart_offset = 0x800B64C0;

// ClipEntry (4 bytes).
constexpr uint32_t clip_size = 4;
// Key times of such a clip are big-endian halfwords; without the flag they are single bytes.
constexpr uint8_t clip_wide_times = 0x20;
// Forward playback of such a clip shows one key at a time instead of interpolating between two.
constexpr uint8_t clip_hold_keys = 0x80;
// Tested on the clip that is being replaced, not on the new one: its root displacement is handed
// to the root node when the next clip starts.
constexpr uint8_t clip_root_motion = 0x08;
// TrackClipEntry flags.
constexpr uint16_t track_constant = 0x4000;
// A delta track stores key 0 as floats and each later key as a row of bytes. With neither this
// flag nor the constant flag every key is stored as floats.
constexpr uint16_t track_delta = 0x2000;
// Matters for Euler tracks alone, where it selects the other angle-to-matrix routine.
constexpr uint16_t track_second_order = 0x8000;
constexpr uint16_t track_quaternion = 0x0008;

// The whole low byte of the status must be set for a state to count as stopped. Starting a clip
// clears it.
constexpr uint16_t stopped = 0x00FF;
// Set each time playback runs off either end of a clip, also when it loops or bounces. It stays
// set until a clip is started.
constexpr uint16_t end_reached = 0x0100;

// The codes returned by the timing step. A boundary means that the state was moved on but its keys
// and fraction may not be settled yet, so the caller has to run the step again.
constexpr uint32_t timing_idle = 0, timing_interval = 1, timing_unchanged = 2, timing_boundary = 15;

// A clip entry with its key-time offset already turned into an address. The default value, with no
// keys, stands for a missing clip table and makes the timing step report nothing to do.
struct Clip {
    uint32_t keys = 0;
    uint8_t flags = 0;
    uint32_t times = 0;  // the clip's key-time list
};

// A node's track in one clip: flags, stored components per key, key data.
struct Track {
    uint16_t flags;
    // The stride between keys: a float key takes 4 * n bytes and a delta row takes n bytes. It has
    // to equal the number of components that the flags mark as stored, or reads drift into the
    // neighbouring key.
    int32_t n;
    // An address, not an offset: track_of has already added the base of the state's key values.
    uint32_t data;
    bool quaternion() const { return (flags & track_quaternion) != 0; }
    uint32_t rotation_count() const { return quaternion() ? 4 : 3; }
};

bool is_stopped(const uint8_t* rdram, uint32_t s) { return (get(rdram, s, anim::status) & 0xFFu) == stopped; }
void stop(uint8_t* rdram, uint32_t s) { set(rdram, s, anim::status, static_cast<uint16_t>(get(rdram, s, anim::status) | stopped)); }
void mark_end(uint8_t* rdram, uint32_t s) { set(rdram, s, anim::status, static_cast<uint16_t>(get(rdram, s, anim::status) | end_reached)); }
// Sets bit 0 of the redecode word. The next pose pass then marks every node with a track as having
// no decoded key, so delta decoding starts again from key 0 instead of continuing from stale
// values.
void request_redecode(uint8_t* rdram, uint32_t s) { set(rdram, s, anim::redecode, static_cast<int16_t>(get(rdram, s, anim::redecode) | 1)); }

// The clip entry of a clip; a state without a clip table has only empty clips.
Clip clip_of(const uint8_t* rdram, uint32_t s, int32_t m) {
    // An entry holds a key count byte, a flag byte and a halfword offset into the key-time list.
    // Clip 3, for example, is read at table + 12.
    uint32_t table = get(rdram, s, anim::clips);
    if (table == 0) return {};
    uint32_t e = table + clip_size * static_cast<uint32_t>(m);
    return {read_u8(rdram, e), read_u8(rdram, e + 1), get(rdram, s, anim::key_times) + read_u16(rdram, e + 2)};
}

float key_seconds(const uint8_t* rdram, bool wide, int32_t k, uint32_t list) {
    // The index is not checked against the key count. The step unit is a global that the timing
    // step rewrites for each state it times, so the seconds returned here depend on which state
    // was timed last.
    uint32_t ticks = wide ? read_u16(rdram, list + 2u * static_cast<uint32_t>(k)) : read_u8(rdram, list + static_cast<uint32_t>(k));
    return cvt_s_w(static_cast<int32_t>(ticks)) * get(rdram, anim_step_unit);
}

// Reads an 8-byte entry: flags, component count, then a word offset relative to the state's key
// values.
Track track_of(const uint8_t* rdram, uint32_t s, uint32_t entry) {
    return {read_u16(rdram, entry), read_s16(rdram, entry + 2), get(rdram, s, anim::key_values) + read_u32(rdram, entry + 4)};
}

// The sum is formed in double precision and rounded once to single, so small shifts are not lost
// before the final rounding.
float shifted(float t, uint32_t constant, const uint8_t* rdram) { return to_single(static_cast<double>(t) + read_f64(rdram, constant)); }

void copy_floats(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t n) { copy_words(rdram, dst, src, n); }
// Flips the sign bit directly, which also turns zero into negative zero.
void negate(uint8_t* rdram, uint32_t a) { write_u32(rdram, a, read_u32(rdram, a) ^ 0x80000000u); }

// Runs the timing step on a state through its register interface.
uint32_t timing_step(uint8_t* rdram, zirera_context* ctx, uint32_t s);

} // namespace

extern "C" {
void func_80080FA0(uint8_t* rdram, zirera_context* ctx);
void func_80080ACC(uint8_t* rdram, zirera_context* ctx);
}

namespace {

uint32_t timing_step(uint8_t* rdram, zirera_context* ctx, uint32_t s) {
    Regs{ctx}.t0() = s;
    func_80080FA0(rdram, ctx);
    return result_u32(ctx);
}

// The decoders, blends and orientation builders through their register interfaces.
void decode(uint8_t* rdram, zirera_context* ctx, uint32_t s, const Track& t, uint32_t previous_rotation,
            uint32_t previous_translation, int32_t from, int32_t to, uint32_t rotation, uint32_t translation);
void blend_rotation(uint8_t* rdram, zirera_context* ctx, const Track& t, uint32_t a, uint32_t b, float f, uint32_t out);
void blend_translation(uint8_t* rdram, zirera_context* ctx, uint32_t a, uint32_t b, float f, uint32_t out);
void orient(uint8_t* rdram, zirera_context* ctx, uint32_t n, const Track& t, uint32_t rotation, uint32_t quaternion_flag);

// Mirrors a pose when the state asks for it, builds the orientation and places the translation
// at the pivot.
void place(uint8_t* rdram, zirera_context* ctx, uint32_t n, uint32_t s, const Track& t, uint32_t rotation,
           uint32_t translation, uint32_t quaternion_flag) {
    // Mirroring flips the second and third rotation components and the x translation in place.
    // Callers therefore pass scratch copies; passing a node's cached key values would flip them
    // again on each pose.
    if (get(rdram, s, anim::mirror) != 0) {
        negate(rdram, rotation + 4);
        negate(rdram, rotation + 8);
        negate(rdram, translation);
    }
    orient(rdram, ctx, n, t, rotation, quaternion_flag);
    // The pivot is added after mirroring, so it keeps its own sign. The sum goes to the node's
    // translation, while the cached key translation stays without the pivot.
    Vec3 v = read_vec3(rdram, translation), p = read_vec3(rdram, n + node::pivot);
    write_vec3(rdram, n + node::translation, {v.x + p.x, v.y + p.y, v.z + p.z});
}

} // namespace

extern "C" {

// A key's time in seconds: a byte or a big-endian halfword of ticks, times the step unit.
void func_8007EA10(uint8_t* rdram, zirera_context* ctx) {
    // Only the low 16 bits of the argument are tested, so a caller may pass the masked clip flag
    // 0x20 as it is.
    bool wide = static_cast<uint16_t>(arg_u32(ctx, 0)) != 0;
    set_float_result(ctx, key_seconds(rdram, wide, arg_s32(ctx, 1), arg_u32(ctx, 2)));
}

// Nothing: kept empty.
void func_8007EA8C(uint8_t*, zirera_context*) {}

// Starts a clip, plainly from its first key or blended into the key at a frame.
void func_8007EA94(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t s = arg_u32(ctx, 0);
    int32_t m = arg_s32(ctx, 1), start_frame = arg_s32(ctx, 2);
    float blend = bits_to_float(arg_u32(ctx, 3));
    int16_t mode = static_cast<int16_t>(frame.incoming_arg(4));
    set(rdram, s, anim::last_step, get(rdram, match_flow::anim_clock));
    // Read before the state changes. The entry supplies the key count and times for the search
    // below and, in its two lowest flag bits, the end mode.
    Clip e = clip_of(rdram, s, m);
    set(rdram, s, anim::play_mode, mode);
    // Frame 0 means a plain start at the current clock without a transition. Any other frame
    // requests a blend, whose length is the fourth argument in seconds.
    if (start_frame == 0) {
        set(rdram, s, anim::previous_clip, static_cast<int16_t>(m));
        set(rdram, s, anim::clip, static_cast<int16_t>(m));
        set(rdram, s, anim::transition, int16_t{0});
        request_redecode(rdram, s);
        set(rdram, s, anim::key_a, int16_t{0});
        set(rdram, s, anim::key_b, int16_t{0});
        set(rdram, s, anim::end_time, 0.0f);
        set(rdram, s, anim::fraction, 0.0f);
        set(rdram, s, anim::start_time, get(rdram, s, anim::last_step));
    } else {
        // The target is a time in seconds. A negative frame gives a negative target, which key 0
        // already satisfies if the step unit is not negative, so it requests a blend into the
        // first key.
        float target = to_single(cvt_d_w(start_frame) * read_f64(rdram, seconds_per_frame));
        // The transition field holds the target key plus one, because 0 means no transition. The
        // default of 1 aims at key 0 when the clip has no keys or none is late enough.
        int32_t next = 1;
        for (uint32_t k = 0; k < e.keys; ++k) {
            // Takes the first key at or after the target. With key times 0, 0.2 and 0.4 and a
            // target of 0.3, k is 2 and the transition becomes 3. The blend then ends blend
            // seconds after start_time, which is not set on this path, so the caller must have put
            // the wanted beginning there.
            if (call_for_float(rdram, ctx, key_time, static_cast<uint32_t>(e.flags & clip_wide_times), k, e.times) >= target) {
                next = static_cast<int32_t>(k) + 1;
                break;
            }
        }
        set(rdram, s, anim::end_time, blend + get(rdram, s, anim::start_time));
        set(rdram, s, anim::previous_clip, get(rdram, s, anim::clip));
        set(rdram, s, anim::key_a, get(rdram, s, anim::key_b));
        set(rdram, s, anim::clip, static_cast<int16_t>(m));
        set(rdram, s, anim::transition, static_cast<int16_t>(next));
        // Nodes keep their cached A pose as the beginning of the blend. The request makes them
        // decode the target key into their B pose once.
        request_redecode(rdram, s);
        set(rdram, s, anim::key_b, int16_t{0});
        set(rdram, s, anim::fraction, 0.0f);
    }
    set(rdram, s, anim::search_key, int16_t{0});
    set(rdram, s, anim::status, static_cast<uint16_t>(get(rdram, s, anim::status) & 0xF000u));
    set(rdram, s, anim::end_mode, static_cast<int16_t>(e.flags & 3));
    set_result(ctx, 1u);
}

// Binds a state to a model header and resets it; with a header clip 0 starts.
void func_8007EC18(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t h = arg_u32(ctx, 0), s = arg_u32(ctx, 1);
    int16_t mirror = static_cast<int16_t>(arg_u32(ctx, 2));
    if (h != 0) {
        set(rdram, s, anim::header, h);
        set(rdram, s, anim::key_values, get(rdram, h, model_header::key_values));
        set(rdram, s, anim::clips, get(rdram, h, model_header::clips));
        set(rdram, s, anim::key_times, get(rdram, h, model_header::key_times));
        set(rdram, s, anim::clip_count, static_cast<int16_t>(get(rdram, h, model_header::clip_count)));
        set(rdram, s, anim::euler_deltas, get(rdram, h, model_header::euler_deltas));
        set(rdram, s, anim::translation_deltas, get(rdram, h, model_header::translation_deltas));
        set(rdram, s, anim::quaternion_deltas, get(rdram, h, model_header::quaternion_deltas));
    } else {
        // Without a header the table addresses become zero. The timing step then returns before it
        // reads any key time.
        for (Field<uint32_t> f : {anim::header, anim::key_values, anim::clips, anim::key_times, anim::euler_deltas,
                                  anim::translation_deltas, anim::quaternion_deltas}) {
            set(rdram, s, f, 0u);
        }
        set(rdram, s, anim::clip_count, int16_t{1});
    }
    // The whole playback state is cleared before a clip is started below, because the start reads
    // fields such as status and keeps part of them.
    for (Field<int16_t> f : {anim::play_mode, anim::previous_clip, anim::clip, anim::transition, anim::search_key,
                             anim::key_a, anim::key_b, anim::end_mode}) {
        set(rdram, s, f, int16_t{0});
    }
    set(rdram, s, anim::status, uint16_t{0});
    set(rdram, s, anim::redecode, int16_t{1});
    set(rdram, s, anim::mirror, mirror);
    set(rdram, s, anim::start_time, 0.0f);
    set(rdram, s, anim::end_time, 0.0f);
    set(rdram, s, anim::fraction, 0.0f);
    set(rdram, s, anim::speed, 1.0f);
    if (h != 0) {
        // The play mode is the fifth argument, so it goes through the outgoing stack slot, which
        // must be filled before the call. Frame 0 selects the plain start.
        frame.set_outgoing_arg(4, play_forward);
        call_with(rdram, ctx, start_clip, s, 0u, 0u, 0.0f);
    }
}

// Lerp of three floats (a0 from, a2 to, t0 out, f12 fraction); equal components stay exact.
void func_8007F894(uint8_t* rdram, zirera_context* ctx) {
    uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 2), out = Regs{ctx}.t0();
    float f = f12(ctx);
    for (uint32_t i = 0; i < 3; ++i) {
        float x = read_f32(rdram, a + 4 * i), y = read_f32(rdram, b + 4 * i);
        // The fraction is not clamped. From 2 to 4 with a fraction of 0.25 the result is 2.5.
        write_f32(rdram, out + 4 * i, x == y ? x : (y - x) * f + x);
    }
}

// Blend of three angles the short way round (a0 from, a2 to, t0 out, f16 fraction).
void func_8007F8EC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 2), out = Regs{ctx}.t0();
    float f = FloatRegs{ctx}.f16();
    float upper = read_f32(rdram, blend_upper), lower = read_f32(rdram, blend_lower), period = read_f32(rdram, blend_period);
    for (uint32_t i = 0; i < 3; ++i) {
        float x = read_f32(rdram, a + 4 * i), y = read_f32(rdram, b + 4 * i);
        if (x == y) {
            write_f32(rdram, out + 4 * i, x);
            continue;
        }
        float d = y - x;
        // At most one period is taken off or added, so the inputs should lie within about one
        // period of each other. The second test sees the difference as already corrected by the
        // first. The result is not wrapped and can leave the bounds.
        if (d > upper) d = d - period;
        if (d <= lower) d = d + period;
        write_f32(rdram, out + 4 * i, d * f + x);
    }
}

// Unpacks the translation components a track stores (a0 flags, a1 out, t0 source, a3 first index).
void func_8007F984(uint8_t* rdram, zirera_context* ctx) {
    uint32_t flags = arg_u32(ctx, 0), out = arg_u32(ctx, 1), source = Regs{ctx}.t0();
    uint32_t j = arg_u32(ctx, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        // The source is packed: its index moves on only for a stored component, and the others
        // become zero. With a first index of 3 and only y and z stored, the outputs are 0,
        // source[3] and source[4], and the result is 5.
        bool stored = (flags & read_u32(rdram, track_masks + 12 + 4 * i)) != 0;
        write_f32(rdram, out + 4 * i, stored ? read_f32(rdram, source + 4 * j++) : 0.0f);
    }
    set_result(ctx, j);
}

// Unpacks the Euler rotation components a track stores (a1 flags, a2 out, t0 source) -> count.
void func_8007F9E4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t flags = arg_u32(ctx, 1), out = arg_u32(ctx, 2), source = Regs{ctx}.t0();
    uint32_t j = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // With only the second angle stored, the outputs are 0, source[0] and 0, and the count is
        // 1. That count is where the translation components begin in the same key.
        bool stored = (flags & read_u32(rdram, track_masks + 4 * i)) != 0;
        write_f32(rdram, out + 4 * i, stored ? read_f32(rdram, source + 4 * j++) : 0.0f);
    }
    set_result(ctx, j);
}

// Nothing: kept empty.
void func_8007FA48(uint8_t*, zirera_context*) {}

} // extern "C"

namespace {

// One key of a track decoded into rotation and translation outputs (Euler or quaternion).
struct KeyDecoder {
    uint8_t* rdram;
    zirera_context* ctx;
    uint32_t s;
    Track t;
    uint32_t rotation, translation;

    // Reads a full float key. Rotation comes first and translation follows directly, so the number
    // of rotation floats consumed becomes the first translation index: 4 for a quaternion, 0 to 3
    // for Euler angles.
    void unpack(uint32_t source) {
        uint32_t j;
        if (t.quaternion()) {
            copy_floats(rdram, rotation, source, 4);
            j = 4;
        } else {
            Regs{ctx}.t0() = source;
            set_arg(ctx, 1, t.flags);
            set_arg(ctx, 2, rotation);
            func_8007F9E4(rdram, ctx);
            j = result_u32(ctx);
        }
        Regs{ctx}.t0() = source;
        set_arg(ctx, 0, t.flags);
        set_arg(ctx, 1, translation);
        set_arg(ctx, 3, j);
        func_8007F984(rdram, ctx);
    }
    // Adds (or takes away) the delta row of key k.
    void apply_row(int32_t k, bool add) {
        // Key 0 takes 4 * n bytes and the rows of keys 1, 2 and so on follow. With n = 6 the row
        // of key 3 begins at 24 + 2 * 6 = 36. Key 0 has no row, so k must be at least 1.
        uint32_t row = t.data + 4u * static_cast<uint32_t>(t.n) + static_cast<uint32_t>(k - 1) * static_cast<uint32_t>(t.n);
        uint32_t j = 0;
        // Each row byte is an index into a table of float deltas, which the state takes from its
        // model header. The byte position advances per stored component, so the components must be
        // visited in the same order as in unpack.
        auto step = [&](uint32_t value, uint32_t table) {
            float d = read_f32(rdram, table + 4u * read_u8(rdram, row + j++));
            float v = read_f32(rdram, value);
            write_f32(rdram, value, add ? v + d : v - d);
        };
        if (t.quaternion()) {
            for (uint32_t i = 0; i < 4; ++i) step(rotation + 4 * i, get(rdram, s, anim::quaternion_deltas));
        } else {
            for (uint32_t i = 0; i < 3; ++i) {
                if ((t.flags & read_u32(rdram, track_masks + 4 * i)) != 0) step(rotation + 4 * i, get(rdram, s, anim::euler_deltas));
            }
        }
        for (uint32_t i = 0; i < 3; ++i) {
            if ((t.flags & read_u32(rdram, track_masks + 12 + 4 * i)) != 0) {
                step(translation + 4 * i, get(rdram, s, anim::translation_deltas));
            }
        }
    }
    // Keeps decoded angles within one period and quaternion components within (-1, 1].
    void wrap() {
        // Summed deltas can drift out of range. A quaternion component of 1.25 becomes -0.75, and
        // exactly -1 becomes 1. One period at most is corrected, so this relies on the sum being
        // less than a period outside the bounds.
        double upper = t.quaternion() ? 1.0 : read_f64(rdram, angle_upper);
        double lower = t.quaternion() ? -1.0 : read_f64(rdram, angle_lower);
        double period = t.quaternion() ? 2.0 : read_f64(rdram, angle_period);
        for (uint32_t i = 0; i < t.rotation_count(); ++i) {
            double v = read_f32(rdram, rotation + 4 * i);
            if (v > upper) {
                write_f32(rdram, rotation + 4 * i, to_single(v - period));
            } else if (v <= lower) {
                write_f32(rdram, rotation + 4 * i, to_single(v + period));
            }
        }
    }
    void run(uint32_t previous_rotation, uint32_t previous_translation, int32_t from, int32_t to) {
        // A constant track has a single key, so every key index reads the same data. Key 0 is
        // stored as floats in all formats and needs no earlier values.
        if ((t.flags & track_constant) != 0 || to == 0) {
            unpack(t.data);
            return;
        }
        if ((t.flags & track_delta) == 0) {
            // Raw keys are independent of each other: with n = 4, key 3 lies 48 bytes in. The
            // previous values are ignored.
            unpack(t.data + 4u * static_cast<uint32_t>(t.n) * static_cast<uint32_t>(to));
            return;
        }
        auto from_previous = [&] {
            // A zero address skips the copy, in which case the output must already hold the values
            // of the from key. Source and output may be the same address.
            if (previous_rotation != 0) copy_floats(rdram, rotation, previous_rotation, t.rotation_count());
            if (previous_translation != 0) copy_floats(rdram, translation, previous_translation, 3);
        };
        // Moves on from an already decoded key by adding the rows in between: from 4 to 6 adds
        // rows 5 and 6, and equal keys just copy. A negative from means that nothing is decoded.
        if (to >= from && from >= 0) {
            from_previous();
            for (int32_t k = from + 1; k <= to; ++k) apply_row(k, true);
        } else if (to == from - 1) {
            from_previous();
            apply_row(from, false);
        } else {
            // Any other jump is rebuilt from key 0. From 7 to 3, or from -1 to 3, unpacks the
            // first key and adds rows 1 to 3.
            unpack(t.data);
            for (int32_t k = 1; k <= to; ++k) apply_row(k, true);
        }
        wrap();
    }
};

} // namespace

extern "C" {

// Decodes the to key of an Euler track (a0/a1 previous values or 0, a2 from key, s1 to key,
// t1 N, t3 flags, t4 key data, t2 state, t5 rotation out, s0 translation out).
void func_8007FA50(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    uint32_t previous_rotation = r.a0(), previous_translation = r.a1();
    int32_t from = r.a2().s(), to = r.s1().s();
    Track t{static_cast<uint16_t>(r.t3().u()), r.t1().s(), r.t4()};
    KeyDecoder{rdram, ctx, r.t2(), t, r.t5(), r.s0()}.run(previous_rotation, previous_translation, from, to);
}

// Decodes the to key of a quaternion track (a0/a1 previous values or 0, a2 from key, s5 to key,
// s4 N, t3 flags, s3 key data, t1 state, t4 rotation out, t2 translation out).
void func_8007FEC8(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    uint32_t previous_rotation = r.a0(), previous_translation = r.a1();
    int32_t from = r.a2().s(), to = r.s5().s();
    Track t{static_cast<uint16_t>(r.t3().u()), r.s4().s(), r.s3()};
    KeyDecoder{rdram, ctx, r.t1(), t, r.t4(), r.t2()}.run(previous_rotation, previous_translation, from, to);
}

} // extern "C"

namespace {

void decode(uint8_t* rdram, zirera_context* ctx, uint32_t s, const Track& t, uint32_t previous_rotation,
            uint32_t previous_translation, int32_t from, int32_t to, uint32_t rotation, uint32_t translation) {
    Regs r{ctx};
    r.a0() = previous_rotation;
    r.a1() = previous_translation;
    r.a2() = from;
    r.t3() = static_cast<uint32_t>(t.flags);
    // The two decoders take the same values in different registers, so a track must be sent to the
    // one that matches its type.
    if (t.quaternion()) {
        r.s5() = to;
        r.s4() = t.n;
        r.s3() = t.data;
        r.t1() = s;
        r.t4() = rotation;
        r.t2() = translation;
        func_8007FEC8(rdram, ctx);
    } else {
        r.s1() = to;
        r.t1() = t.n;
        r.t4() = t.data;
        r.t2() = s;
        r.t5() = rotation;
        r.s0() = translation;
        func_8007FA50(rdram, ctx);
    }
}

void blend_rotation(uint8_t* rdram, zirera_context* ctx, const Track& t, uint32_t a, uint32_t b, float f, uint32_t out) {
    // The quaternion routine expects the fraction in f12 and its addresses in a1 to a3, while the
    // angle blend reads f16, a0, a2 and t0.
    if (t.quaternion()) {
        set_f12(ctx, f);
        set_arg(ctx, 1, a);
        set_arg(ctx, 2, b);
        set_arg(ctx, 3, out);
        call_address(rdram, ctx, interpolate_keys);
        return;
    }
    set_arg(ctx, 0, a);
    set_arg(ctx, 2, b);
    Regs{ctx}.t0() = out;
    FloatRegs{ctx}.f16() = f;
    func_8007F8EC(rdram, ctx);
}

void blend_translation(uint8_t* rdram, zirera_context* ctx, uint32_t a, uint32_t b, float f, uint32_t out) {
    set_arg(ctx, 0, a);
    set_arg(ctx, 2, b);
    Regs{ctx}.t0() = out;
    set_f12(ctx, f);
    func_8007F894(rdram, ctx);
}

void orient(uint8_t* rdram, zirera_context* ctx, uint32_t n, const Track& t, uint32_t rotation, uint32_t quaternion_flag) {
    if (t.quaternion()) {
        // The extra flag reaches the quaternion routine alone. The posing code passes 1 for a
        // single decoded key and 0 for a blended rotation.
        call_with(rdram, ctx, quaternion_to_matrix, n + node::orientation, rotation, quaternion_flag);
    } else if ((t.flags & track_second_order) != 0) {
        call_with(rdram, ctx, angles_to_matrix_second_order, n + node::orientation, rotation);
    } else {
        call_with(rdram, ctx, angles_to_matrix, n + node::orientation, rotation);
    }
}

} // namespace

extern "C" {

// Poses one node from keys A and B of the current clip (s7 node, a3 state, t3 flags, s4 N, s3 key data).
void func_80080358(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x60);
    Regs r{ctx};
    uint32_t n = r.s7(), s = r.a3();
    Track t{static_cast<uint16_t>(r.t3().u()), r.s4().s(), r.s3()};
    uint32_t rotation = frame.local(0x18), translation = frame.local(0x28), blended = frame.local(0x38), moved = frame.local(0x48);
    int32_t a = get(rdram, s, anim::key_a), b = get(rdram, s, anim::key_b);
    float f = get(rdram, s, anim::fraction);
    // With key B at 0 the node's cached key is not trusted as a base, so A is decoded from the
    // start of the track. This covers a clip at its first key.
    int32_t old = b == 0 ? -1 : get(rdram, n, node::decoded_key);
    set(rdram, n, node::decoded_key, static_cast<int16_t>(a));
    // The node caches the unblended, unmirrored values of key A here. They match decoded_key and
    // serve as the base for the next delta decode.
    uint32_t key_rotation = n + node::rotation_a, key_translation = n + node::translation_a;
    if (b != 0 && f != 0.0f) {
        // The cache is moved in place from the old key to A, but only if A changed. B is then
        // decoded from A into scratch memory, which for neighbouring keys of a delta track costs
        // one row.
        if (a != old) decode(rdram, ctx, s, t, key_rotation, key_translation, old, a, key_rotation, key_translation);
        decode(rdram, ctx, s, t, key_rotation, key_translation, a, b, rotation, translation);
        blend_rotation(rdram, ctx, t, key_rotation, rotation, f, blended);
        blend_translation(rdram, ctx, key_translation, translation, f, moved);
        place(rdram, ctx, n, s, t, blended, moved, 0);
    } else {
        decode(rdram, ctx, s, t, key_rotation, key_translation, old, a, rotation, translation);
        // The cache must be filled before the pose is placed, because placing may mirror the
        // scratch values in place.
        copy_floats(rdram, key_rotation, rotation, t.rotation_count());
        copy_floats(rdram, key_translation, translation, 3);
        place(rdram, ctx, n, s, t, rotation, translation, 1);
    }
}

// Poses one node between key A of the previous clip and key B of the current clip (fp node,
// s7 state, t3/s4/s3 the previous clip's flags, N and key data; the current clip's key data,
// flags and N in the caller's stack words +0x0C, +0x18, +0x1C).
void func_80080808(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    // The caller's stack pointer is taken before this function opens its own frame, since the
    // current clip's track words are addressed relative to it.
    uint32_t caller_sp = r.sp();
    uint32_t n = r.fp(), s = r.s7();
    Track previous{static_cast<uint16_t>(r.t3().u()), r.s4().s(), r.s3()};
    Track current{static_cast<uint16_t>(read_u32(rdram, caller_sp + 0x18)), read_s32(rdram, caller_sp + 0x1C), read_u32(rdram, caller_sp + 0x0C)};
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x60);
    uint32_t from_rotation = frame.local(0x18), from_translation = frame.local(0x28);
    uint32_t to_rotation = frame.local(0x38), to_translation = frame.local(0x48);
    // The keys belong to two different clips, so no cached value can serve as a base. A from key
    // of -1 makes both decodes start at key 0.
    decode(rdram, ctx, s, previous, 0, 0, -1, get(rdram, s, anim::key_a), from_rotation, from_translation);
    decode(rdram, ctx, s, current, 0, 0, -1, get(rdram, s, anim::key_b), to_rotation, to_translation);
    float f = get(rdram, s, anim::fraction);
    // The current clip's track decides how to blend, so both clips must store this node's rotation
    // in the same representation. The result is kept in the node and copied out again, so that
    // mirroring touches only the copy.
    blend_rotation(rdram, ctx, current, from_rotation, to_rotation, f, n + node::rotation_a);
    blend_translation(rdram, ctx, from_translation, to_translation, f, n + node::translation_a);
    copy_floats(rdram, to_rotation, n + node::rotation_a, current.rotation_count());
    copy_floats(rdram, to_translation, n + node::translation_a, 3);
    place(rdram, ctx, n, s, current, to_rotation, to_translation, 0);
}

// Rebuilds the pose of a node, its following siblings and all descendants.
void func_80080ACC(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x60);
    uint32_t n = arg_u32(ctx, 0), s = arg_u32(ctx, 1), selector = arg_u32(ctx, 2);
    uint32_t posed = 0;
    // Without a state nothing is posed, and the siblings and children are not visited either.
    if (s == 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t table = get(rdram, n, node::track_clips);
    if (table != 0) {
        int16_t requests = get(rdram, s, anim::redecode);
        // The request bits are left set so that the nodes still to be visited see them too. Bit 7
        // records that a pose pass has served the request, and the next timing step of a running
        // state clears the word. Bit 1 asks for -2, which in a transition also resets the cached A
        // rotation.
        if ((requests & 3) != 0) {
            set(rdram, n, node::decoded_key, static_cast<int16_t>((requests & 2) != 0 ? -2 : -1));
            set(rdram, s, anim::redecode, static_cast<int16_t>(requests | 0x80));
        }
        uint32_t entry = table + 8u * static_cast<uint32_t>(get(rdram, s, anim::clip));
        Track t = track_of(rdram, s, entry);
        int16_t transition = get(rdram, s, anim::transition);
        Regs r{ctx};
        // A negative transition is a fixed pose between two clips, zero is ordinary playback and a
        // positive value is a timed blend into the current clip.
        if (transition < 0) {
            Track p = track_of(rdram, s, table + 8u * static_cast<uint32_t>(get(rdram, s, anim::previous_clip)));
            // The called function reads these three words relative to this frame's stack pointer,
            // so their offsets have to match the ones it uses.
            write_u32(rdram, frame.sp() + 0x0C, t.data);
            write_u32(rdram, frame.sp() + 0x18, t.flags);
            write_u32(rdram, frame.sp() + 0x1C, static_cast<uint32_t>(t.n));
            r.fp() = n;
            r.s7() = s;
            r.t3() = static_cast<uint32_t>(p.flags);
            r.s4() = p.n;
            r.s3() = p.data;
            func_80080808(rdram, ctx);
            posed = 1;
        } else if (transition == 0) {
            // A low flag byte of zero is treated as a track that stores nothing: the node takes
            // the identity orientation and rests at its pivot. It does not count as posed.
            if ((t.flags & 0xFFu) == 0) {
                copy_words(rdram, n + node::orientation, identity_matrix3, 9);
                copy_words(rdram, n + node::translation, n + node::pivot, 3);
                set(rdram, n, node::decoded_key, int16_t{-1});
            } else {
                r.s7() = n;
                r.a3() = s;
                r.t3() = static_cast<uint32_t>(t.flags);
                r.s4() = t.n;
                r.s3() = t.data;
                func_80080358(rdram, ctx);
                posed = 1;
            }
        } else {
            float f = get(rdram, s, anim::fraction);
            int16_t old = get(rdram, n, node::decoded_key);
            int16_t target = get(rdram, s, anim::key_b);
            // The target key is decoded once, on the first pose after the redecode request. Later
            // poses of the same blend find a decoded key of 0 or more and only blend again with a
            // new fraction.
            if (old < 0) set(rdram, n, node::decoded_key, target);
            if (old < 0) decode(rdram, ctx, s, t, 0, 0, -1, target, n + node::rotation_b, n + node::translation_b);
            // For -2 the A rotation becomes equal to B, so the rotation does not blend from older
            // values. The A translation is left alone.
            if (old < -1) copy_floats(rdram, n + node::rotation_a, n + node::rotation_b, t.rotation_count());
            uint32_t rotation = frame.local(0x20), translation = frame.local(0x30);
            blend_rotation(rdram, ctx, t, n + node::rotation_a, n + node::rotation_b, f, rotation);
            blend_translation(rdram, ctx, n + node::translation_a, n + node::translation_b, f, translation);
            place(rdram, ctx, n, s, t, rotation, translation, 0);
            posed = 1;
        }
    }
    // Siblings are visited before children. The result covers this node alone, as the results of
    // the nested calls are dropped.
    if (get(rdram, n, node::next) != 0) call_with(rdram, ctx, pose_tree, get(rdram, n, node::next), s, selector);
    if (get(rdram, n, node::child) != 0) call_with(rdram, ctx, pose_tree, get(rdram, n, node::child), s, selector);
    set_result(ctx, posed);
}

// The timing step (t0 state): moves the state through its clip's key intervals by the clock.
// Result 0 nothing to do, 1 inside an interval, 2 no change, 15 a boundary was crossed.
void func_80080FA0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = Regs{ctx}.t0();
    // This return comes before the clock is stored, so a stopped state keeps the last_step of its
    // final running step. The clip start relies on that to tell how old the stop is.
    if (s == 0 || is_stopped(rdram, s)) {
        set_result(ctx, timing_idle);
        return;
    }
    float now = get(rdram, match_flow::anim_clock);
    set(rdram, s, anim::last_step, now);
    // Bit 7 shows that the last pose pass has already seen the request, so it is dropped. A
    // request that has not been posed yet survives.
    if (get(rdram, s, anim::redecode) >= 128) set(rdram, s, anim::redecode, int16_t{0});
    // A state without clips (a model not bound) has nothing to time.
    if (get(rdram, s, anim::clips) == 0) {
        set_result(ctx, timing_idle);
        return;
    }
    Clip e = clip_of(rdram, s, get(rdram, s, anim::clip));
    int32_t n = static_cast<int32_t>(e.keys);
    if (n == 0) {
        set(rdram, s, anim::play_mode, int16_t{0});
        // A clip without keys stops at once. The start time records the moment, so a following
        // blend can begin from it.
        stop(rdram, s);
        set(rdram, s, anim::start_time, now);
        set_result(ctx, timing_idle);
        return;
    }
    set(rdram, anim_step_unit, get(rdram, anim_time_unit) * get(rdram, s, anim::speed));
    // The step unit stored just above already includes the state's speed, and the key times below
    // depend on it. The factor multiplies the times, so a speed of 2 doubles each key time and the
    // clip lasts twice as long.
    bool wide = (e.flags & clip_wide_times) != 0;
    auto time = [&](int32_t k) { return key_seconds(rdram, wide, k, e.times); };
    float start = get(rdram, s, anim::start_time);
    int16_t k = get(rdram, s, anim::transition);
    // Turns a finished blend into ordinary playback. Key B, the blend's target, becomes key A, and
    // the redecode request discards the node caches that still hold the pose from before the
    // blend.
    auto finish_transition = [&] {
        set(rdram, s, anim::transition, int16_t{0});
        request_redecode(rdram, s);
        set(rdram, s, anim::previous_clip, get(rdram, s, anim::clip));
        set(rdram, s, anim::key_a, get(rdram, s, anim::key_b));
    };
    if (k != 0) {
        float end = get(rdram, s, anim::end_time);
        // When the blend is over, the start time is back-dated so that playback continues at the
        // target key. With the clock at 5.0 and the target key at 0.5, the start becomes 4.5. The
        // boundary result makes the caller step again to find the interval.
        if (end <= now) {
            // A one-key clip has nothing to play after the blend, so it stops. Key B may be
            // cleared only after finish_transition has copied it.
            if (n == 1) {
                stop(rdram, s);
                set(rdram, s, anim::start_time, time(0) + start);
                finish_transition();
                set(rdram, s, anim::fraction, 0.0f);
                set(rdram, s, anim::key_b, int16_t{0});
                set_result(ctx, timing_unchanged);
                return;
            }
            set(rdram, s, anim::start_time, now - time(k - 1));
            set(rdram, s, anim::search_key, static_cast<int16_t>(k - 1));
            finish_transition();
            set_result(ctx, timing_boundary);
            return;
        }
        // The end still lies ahead here. An end before the start drops the transition. Otherwise
        // the fraction is the elapsed share of the blend, or 0 if both times are equal: start 2.0,
        // end 2.5 and clock 2.125 give 0.25.
        if (end < start) {
            set(rdram, s, anim::transition, int16_t{0});
            set_result(ctx, timing_unchanged);
            return;
        }
        set(rdram, s, anim::fraction, end == start ? 0.0f : (now - start) / (end - start));
        set(rdram, s, anim::key_b, static_cast<int16_t>(k - 1));
        set_result(ctx, timing_interval);
        return;
    }
    // A single key cannot form an interval, so the state stops. The boundary makes the caller step
    // again, and that step returns idle.
    if (n == 1) {
        stop(rdram, s);
        set(rdram, s, anim::start_time, start + time(0));
        set_result(ctx, timing_boundary);
        return;
    }
    int16_t end_mode = get(rdram, s, anim::end_mode);
    int16_t mode = get(rdram, s, anim::play_mode);
    auto set_keys = [&](int32_t a, int32_t b) {
        set(rdram, s, anim::key_a, static_cast<int16_t>(a));
        set(rdram, s, anim::key_b, static_cast<int16_t>(b));
    };
    if (mode == play_forward) {
        float elapsed = now - start;
        // Finds the first key at or after the elapsed time, resuming at the lower key of the last
        // interval. With key times 0, 0.5 and 1.0 and 0.75 elapsed, i is 2, the keys are 1 and 2
        // and the fraction is 0.5.
        for (int32_t i = get(rdram, s, anim::search_key); i < n; ++i) {
            if (!(elapsed <= time(i))) continue;
            float p = i == 0 ? 0.0f : time(i - 1);
            // Key times that run backwards leave the keys and the fraction as they were.
            if (time(i) < p) {
                set_result(ctx, timing_unchanged);
                return;
            }
            // The first key has nothing before it to blend from. A clip that holds its keys shows
            // key i as soon as the time has passed key i - 1.
            if (i == 0 || (e.flags & clip_hold_keys) != 0) {
                set(rdram, s, anim::fraction, 0.0f);
                set_keys(i, i);
            } else {
                set_keys(i - 1, i);
                set(rdram, s, anim::fraction, (elapsed - p) / (time(i) - p));
            }
            set(rdram, s, anim::search_key, get(rdram, s, anim::key_a));
            set_result(ctx, timing_interval);
            return;
        }
        mark_end(rdram, s);
        // The next pass starts when the last key was due, not at the clock, so the overshoot is
        // kept. With start 10, last key 2.0 and clock 12.25, the restart is 12 and the next step
        // finds 0.25 elapsed.
        float restart = time(n - 1) + start;
        if (end_mode == 1) {
            set(rdram, s, anim::search_key, int16_t{0});
            request_redecode(rdram, s);
        } else if (end_mode == 2) {
            set(rdram, s, anim::search_key, int16_t{0});
            set(rdram, s, anim::play_mode, play_backward);
        } else {
            set(rdram, s, anim::fraction, 0.0f);
            stop(rdram, s);
            // Any other end mode stays on the last key. The start time then holds the moment the
            // clip ended.
            set_keys(n - 1, n - 1);
        }
        set(rdram, s, anim::start_time, restart);
        set_result(ctx, timing_boundary);
        return;
    }
    if (mode == play_backward) {
        // Backward playback measures the position down from the last key. With the last key at 2.0
        // and 0.5 seconds passed, the position is 1.5.
        float position = time(n - 1) - (now - start);
        // Ends a backward pass. Looping stays backward, bouncing switches to forward, and both
        // restart at the clip's end time moved by the given shift. Any other mode stops and leaves
        // the keys and the fraction as last set.
        auto turn = [&](uint32_t loop_shift, uint32_t bounce_shift, bool loop_redecodes) {
            mark_end(rdram, s);
            float restart = time(n - 1) + start;
            if (end_mode == 1) {
                restart = shifted(restart, loop_shift, rdram);
                set(rdram, s, anim::search_key, int16_t{0});
                if (loop_redecodes) request_redecode(rdram, s);
            } else if (end_mode == 2) {
                restart = shifted(restart, bounce_shift, rdram);
                set(rdram, s, anim::search_key, int16_t{0});
                set(rdram, s, anim::play_mode, play_forward);
            } else {
                stop(rdram, s);
            }
            set(rdram, s, anim::start_time, restart);
            set_result(ctx, timing_boundary);
        };
        if (position <= 0.0f) {
            turn(forward_loop_shift, forward_bounce_shift, true);
            return;
        }
        int16_t search = get(rdram, s, anim::search_key);
        // A search key of 0 means no hint, so the search begins at the last key. Otherwise it
        // resumes at the upper key of the last interval and walks down.
        int32_t i = search > 0 && search < n ? search : n - 1;
        for (; i >= 0; --i) {
            if (!(time(i) <= position)) continue;
            float t0 = time(i), t1 = time(i + 1);
            if (t1 < t0) {
                set_result(ctx, timing_unchanged);
                return;
            }
            // The first interval and very short ones are not interpolated: they show key i
            // directly, which also avoids dividing by a tiny or zero length.
            if (i == 0 || static_cast<double>(t1 - t0) < read_f64(rdram, shortest_backward_interval)) {
                set(rdram, s, anim::fraction, 0.0f);
                set_keys(i, i);
            } else {
                // Key A is the earlier key here too, so the fraction falls towards 0 as playback
                // runs back. Between keys at 1.0 and 2.0, position 1.5 gives 0.5 and position 1.25
                // gives 0.25.
                set_keys(i, i + 1);
                set(rdram, s, anim::fraction, (position - t0) / (t1 - t0));
            }
            set(rdram, s, anim::search_key, get(rdram, s, anim::key_b));
            set_result(ctx, timing_interval);
            return;
        }
        // Reached when the position is above 0 but still before the time of the first key.
        turn(backward_loop_shift, backward_bounce_shift, false);
        return;
    }
    // Any other play mode keeps the current keys and fraction and is reported as being inside an
    // interval.
    set_result(ctx, timing_interval);
}

// Moves the top node's horizontal displacement into the root's translation.
void func_80081584(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t top = arg_u32(ctx, 0), root = arg_u32(ctx, 1), s = arg_u32(ctx, 2);
    uint32_t v = frame.local(0x18);
    // The displacement is given in the root's local space, so it is turned by the root's
    // orientation before it is added. Height is not transferred and stays with the top node.
    vector_times_matrix(rdram, top + node::translation, v, root + node::orientation);
    Vec3 d = read_vec3(rdram, v);
    Vec3 t = read_vec3(rdram, root + node::translation);
    write_vec3(rdram, root + node::translation, {t.x + d.x, t.y + 0.0f, t.z + d.z});
    write_f32(rdram, top + node::translation, 0.0f);
    write_f32(rdram, top + node::translation + 8, 0.0f);
    // The cached key translation is cleared as well, so a blend that starts from it does not apply
    // the same displacement twice. It no longer matches a decoded key after that, hence the
    // redecode request.
    write_f32(rdram, top + node::translation_a, 0.0f);
    write_f32(rdram, top + node::translation_a + 8, 0.0f);
    request_redecode(rdram, s);
}

// One animation step: the timing, a requested clip start, and the pose of the whole tree.
void func_80081628(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t s = arg_u32(ctx, 0), root = arg_u32(ctx, 1);
    int32_t m = arg_s32(ctx, 2), start_frame = arg_s32(ctx, 3);
    uint32_t blend = frame.incoming_arg(4), options = frame.incoming_arg(5);
    int32_t selector = static_cast<int32_t>(frame.incoming_arg(6));
    uint32_t flags = 0;
    // The first step brings the current clip up to the clock, so the stop test below sees a clip
    // that has just ended.
    uint32_t r = timing_step(rdram, ctx, s);
    bool was_stopped = s != 0 && is_stopped(rdram, s);
    // A clip starts only for a non-negative index, and only if the current one has stopped or one
    // of the low four option bits forces it.
    if (s != 0 && m >= 0 && (was_stopped || (options & 0xFu) != 0)) {
        double last = get(rdram, s, anim::last_step);
        // Chooses where a blend begins. A clip that stopped recently keeps its exact end time, so
        // the blend follows on without a gap. A running clip or an older stop begins shortly
        // before the last step instead. A plain start overwrites this value.
        if (!was_stopped || last - read_f64(rdram, restart_test) > static_cast<double>(get(rdram, s, anim::start_time))) {
            set(rdram, s, anim::start_time, to_single(last - read_f64(rdram, restart_offset)));
        }
        // Must be read before the start call replaces the clip index, since the root displacement
        // belongs to the clip that is ending.
        Clip before = clip_of(rdram, s, get(rdram, s, anim::clip));
        frame.set_outgoing_arg(4, play_forward);
        call_with(rdram, ctx, start_clip, s, m, start_frame, blend);
        if ((before.flags & clip_root_motion) != 0 && (options & 4u) == 0) {
            // Uses the translations left by the previous pose, so it has to run before the tree is
            // posed again below. Option bit 2 suppresses it.
            call_with(rdram, ctx, apply_root_motion, get(rdram, root, node::child), root, s);
            flags = step_root_motion;
        }
        flags |= step_started;
        // The new clip is timed at once, so the pose below uses its keys and fraction and not the
        // cleared ones.
        r = timing_step(rdram, ctx, s);
    }
    // A boundary leaves the state between intervals, so up to two more steps settle it, for
    // example after a blend ends or a clip loops. If it is still not settled, later calls carry
    // on.
    if (r == timing_boundary && timing_step(rdram, ctx, s) == timing_boundary) timing_step(rdram, ctx, s);
    // A stop is reported only together with a clip start or a root movement; without one the
    // result stays 0.
    if (flags != 0 && (was_stopped || is_stopped(rdram, s))) flags |= step_stopped;
    // A negative selector advances the timing without posing the tree.
    if (selector >= 0) call_with(rdram, ctx, pose_tree, root, s, static_cast<uint32_t>(selector));
    set_result(ctx, flags);
}

// Restores the pending transition saved before.
void func_80081880(uint8_t* rdram, zirera_context* ctx) {
    // There is one saved value per state. Restoring does not clear it, so it can be restored
    // again.
    uint32_t s = arg_u32(ctx, 0);
    set(rdram, s, anim::transition, get(rdram, s, anim::saved_transition));
}

// Saves the pending transition.
void func_8008188C(uint8_t* rdram, zirera_context* ctx) {
    // A later save overwrites this one. Saving is useful before a fixed pose, which replaces the
    // transition.
    uint32_t s = arg_u32(ctx, 0);
    set(rdram, s, anim::saved_transition, get(rdram, s, anim::transition));
}

// Poses the tree at a fixed point between a key of one clip and a key of another.
void func_80081898(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t s = arg_u32(ctx, 0), root = arg_u32(ctx, 1);
    set(rdram, s, anim::transition, int16_t{-1});
    set(rdram, s, anim::previous_clip, static_cast<int16_t>(arg_u32(ctx, 2)));
    set(rdram, s, anim::clip, static_cast<int16_t>(arg_u32(ctx, 3)));
    set(rdram, s, anim::fraction, bits_to_float(frame.incoming_arg(6)));
    set(rdram, s, anim::key_a, static_cast<int16_t>(frame.incoming_arg(4)));
    set(rdram, s, anim::key_b, static_cast<int16_t>(frame.incoming_arg(5)));
    // The transition of -1 sends every node with a track to the two-clip blend. No timing step
    // runs here, so the given fraction is used as it stands. The transition, clips and keys keep
    // these values after the call.
    call_with(rdram, ctx, pose_tree, root, s, frame.incoming_arg(7));
    set_result(ctx, 1u);
}

} // extern "C"
