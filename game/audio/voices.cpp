// The synthesizer's voice operations: players become clients, voices bind physical voices
// (stealing the least important one when none is free), and every request becomes a timed
// update record posted to the physical voice's envelope mixer.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
void func_80093390(uint8_t* rdram, zirera_context* ctx);
void func_80093288(uint8_t* rdram, zirera_context* ctx);
void func_800932E0(uint8_t* rdram, zirera_context* ctx);
void func_80097B60(uint8_t* rdram, zirera_context* ctx);
}

namespace {

uint32_t take_record(uint8_t* rdram, zirera_context* ctx) { return call_local(func_80093390, rdram, ctx); }

// Queues a filled record on the physical voice's channel filter.
void queue_update(uint8_t* rdram, zirera_context* ctx, uint32_t pv, uint32_t u) {
    const uint32_t channel = get(rdram, pv, physical_voice::channel);
    call_table_word(rdram, ctx, channel + filter::set_param, channel, param::queue_update, u);
}

// Posts one update for a bound voice: a record from the pool stamped with the parameter time plus
// the physical voice's offset, filled by `fill`. An unbound voice or an empty pool drops it.
template <typename Fill>
void post(uint8_t* rdram, zirera_context* ctx, uint32_t s, uint32_t v, uint32_t code, Fill fill) {
    const uint32_t pv = get(rdram, v, voice::physical);
    if (pv == 0) return;
    const uint32_t u = take_record(rdram, ctx);
    if (u == 0) return;
    set(rdram, u, update::time,
        static_cast<int32_t>(static_cast<uint32_t>(get(rdram, s, synth::parameter_time)) +
                             static_cast<uint32_t>(get(rdram, pv, physical_voice::offset))));
    set(rdram, u, update::code, static_cast<int16_t>(code));
    set(rdram, u, update::next, 0u);
    fill(u);
    queue_update(rdram, ctx, pv, u);
}

void post_value(uint8_t* rdram, zirera_context* ctx, uint32_t s, uint32_t v, uint32_t code, uint32_t value) {
    post(rdram, ctx, s, v, code, [&](uint32_t u) { set(rdram, u, update::value, value); });
}

} // namespace

extern "C" {

// Adds a player as a client, first due now.
void func_800978B0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t c = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t mask = call_with(rdram, ctx, kernel::os::set_interrupt_mask, 1u);
    set(rdram, c, client::next_call, get(rdram, s, synth::sample_time));
    set(rdram, c, client::next, get(rdram, s, synth::clients));
    set(rdram, s, synth::clients, c);
    call_with(rdram, ctx, kernel::os::set_interrupt_mask, mask);
}

// Stops a voice.
void func_80097900(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    post(rdram, ctx, s, v, param::stop_voice, [](uint32_t) {});
}

// Frees a voice: its physical voice is released now, or by an update once a stolen voice's fade
// is over. Without a free record the voice keeps its physical voice.
void func_80097980(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t pv = get(rdram, v, voice::physical);
    if (pv == 0) return;
    if (get(rdram, pv, physical_voice::offset) == 0) {
        call_local(func_800932E0, rdram, ctx, s, pv);
    } else {
        const uint32_t u = take_record(rdram, ctx);
        if (u == 0) return;
        set(rdram, u, update::time,
            static_cast<int32_t>(static_cast<uint32_t>(get(rdram, s, synth::parameter_time)) +
                                 static_cast<uint32_t>(get(rdram, pv, physical_voice::offset))));
        set(rdram, u, update::code, static_cast<int16_t>(param::release_voice));
        set(rdram, u, update::value, pv);
        set(rdram, u, update::next, 0u);
        queue_update(rdram, ctx, pv, u);
    }
    set(rdram, v, voice::physical, 0u);
}

// Sets a voice's volume with a ramp.
void func_80097A30(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const int16_t volume = static_cast<int16_t>(arg_u32(ctx, 2));
    const uint32_t ramp_us = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x28);
    post(rdram, ctx, s, v, param::volume, [&](uint32_t u) {
        set(rdram, u, update::value, static_cast<uint32_t>(static_cast<int32_t>(volume)));
        set(rdram, u, update::ramp, static_cast<int32_t>(call_local(func_80093288, rdram, ctx, s, ramp_us)));
    });
}

// Sets a voice's pitch ratio.
void func_80097AD0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const uint32_t ratio_bits = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    post_value(rdram, ctx, s, v, param::pitch, ratio_bits);
}

// Finds a physical voice: a released or free one, else the least important one playing (the last
// of the lowest priority on the allocated list, never one still fading for an old owner).
// Returns 1 when the voice found is to be taken from another voice.
void func_80097B60(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t result = arg_u32(ctx, 1);
    int16_t priority = static_cast<int16_t>(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t pv = read_u32(rdram, s + synth::released_voices);
    if (pv == 0) pv = read_u32(rdram, s + synth::free_voices);
    if (pv != 0) {
        call_with(rdram, ctx, unlink_node, pv);
        call_with(rdram, ctx, link_after, pv, s + synth::allocated_voices);
        write_u32(rdram, result, pv);
        set_result(ctx, 0u);
        return;
    }
    uint32_t candidate = 0;
    for (uint32_t e = read_u32(rdram, s + synth::allocated_voices); e != 0; e = get(rdram, e, audio_link::next)) {
        const int16_t owner_priority = get(rdram, get(rdram, e, physical_voice::owner), voice::priority);
        if (owner_priority <= priority && get(rdram, e, physical_voice::offset) == 0) {
            candidate = e;
            priority = owner_priority;
        }
    }
    if (candidate != 0) {
        write_u32(rdram, result, candidate);
        set_result(ctx, 1u);
        return;
    }
    set_result(ctx, 0u);
}

// Sets a voice up from its configuration and binds a physical voice to it. A stolen physical
// voice fades out for its old owner over 448 samples and stops at 512; every update of the new
// owner comes 512 samples later. Returns 1 when a physical voice was bound.
void func_80097C48(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const uint32_t config = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x30);
    set(rdram, v, voice::priority, get(rdram, config, voice_config::priority));
    set(rdram, v, voice::cleared, 0u);
    set(rdram, v, voice::unity, static_cast<int16_t>(get(rdram, config, voice_config::unity)));
    set(rdram, v, voice::state, int16_t{0});
    set(rdram, v, voice::physical, 0u);
    set(rdram, v, voice::effect_bus, get(rdram, config, voice_config::effect_bus));

    const uint32_t found = frame.local(0x20);
    write_u32(rdram, found, 0u);
    const uint32_t stolen = call_local(func_80097B60, rdram, ctx, s, found,
                                       static_cast<uint32_t>(static_cast<int32_t>(get(rdram, v, voice::priority))));
    const uint32_t pv = read_u32(rdram, found);
    if (pv == 0) {
        set_result(ctx, 0u);
        return;
    }
    if (stolen != 0) {
        set(rdram, pv, physical_voice::offset, stolen_voice_delay);
        set(rdram, get(rdram, pv, physical_voice::owner), voice::physical, 0u);
        const uint32_t base = static_cast<uint32_t>(get(rdram, s, synth::parameter_time));
        if (const uint32_t u = take_record(rdram, ctx); u != 0) {
            set(rdram, u, update::time, static_cast<int32_t>(base));
            set(rdram, u, update::code, static_cast<int16_t>(param::volume));
            set(rdram, u, update::value, 0u);
            set(rdram, u, update::ramp, stolen_voice_fade);
            set(rdram, u, update::next, 0u);
            queue_update(rdram, ctx, pv, u);
        }
        if (const uint32_t u = take_record(rdram, ctx); u != 0) {
            set(rdram, u, update::time, static_cast<int32_t>(base + stolen_voice_delay));
            set(rdram, u, update::code, static_cast<int16_t>(param::stop_voice));
            set(rdram, u, update::next, 0u);
            queue_update(rdram, ctx, pv, u);
        }
    } else {
        set(rdram, pv, physical_voice::offset, 0);
    }
    set(rdram, pv, physical_voice::owner, v);
    set(rdram, v, voice::physical, pv);
    set_result(ctx, 1u);
}

// Converts cents to a pitch ratio: the factor for the sign of the cents raised to |cents| by
// repeated squaring, in single precision.
void func_80097D90(uint8_t* rdram, zirera_context* ctx) {
    const int32_t cents = arg_s32(ctx, 0);
    float factor = get(rdram, cents_factor_up);
    // |cents| as an unsigned word, so that the most negative value ends like every other.
    uint32_t k = static_cast<uint32_t>(cents);
    if (cents < 0) {
        factor = get(rdram, cents_factor_down);
        k = 0u - k;
    }
    float r = 1.0f;
    while (k != 0) {
        if ((k & 1u) != 0) r = r * factor;
        factor = factor * factor;
        k >>= 1;
    }
    set_float_result(ctx, r);
}

// Starts a voice on a sample with its pitch, volume, pan, effect mix and attack ramp.
void func_80097DE0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const uint32_t sample = arg_u32(ctx, 2);
    const uint32_t pitch_bits = arg_u32(ctx, 3);
    const int16_t volume = static_cast<int16_t>(stack_arg(rdram, ctx, 4));
    const uint8_t pan = static_cast<uint8_t>(stack_arg(rdram, ctx, 5));
    const uint8_t fx_mix = static_cast<uint8_t>(stack_arg(rdram, ctx, 6));
    const uint32_t ramp_us = stack_arg(rdram, ctx, 7);
    GuestFrame frame(rdram, ctx, 0x28);
    post(rdram, ctx, s, v, param::start_full, [&](uint32_t u) {
        set(rdram, u, update::unity, get(rdram, v, voice::unity));
        set(rdram, u, update::pitch, bits_to_float(pitch_bits));
        set(rdram, u, update::volume, volume);
        set(rdram, u, update::pan, pan);
        set(rdram, u, update::fx_mix, fx_mix);
        set(rdram, u, update::start_ramp, static_cast<int32_t>(call_local(func_80093288, rdram, ctx, s, ramp_us)));
        set(rdram, u, update::sample, sample);
    });
}

// Sets a voice's pan.
void func_80097ED0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const uint32_t pan = arg_u32(ctx, 2) & 0xFFu;
    GuestFrame frame(rdram, ctx, 0x20);
    post_value(rdram, ctx, s, v, param::pan, pan);
}

// Sets a voice's effect-send amount.
void func_80097F60(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const uint32_t amount = arg_u32(ctx, 2) & 0xFFu;
    GuestFrame frame(rdram, ctx, 0x20);
    post_value(rdram, ctx, s, v, param::fx_mix, amount);
}

// Sets a voice's priority for stealing.
void func_80098000(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, arg_u32(ctx, 1), voice::priority, static_cast<int16_t>(arg_u32(ctx, 2)));
}

// Starts a voice on a sample.
void func_80098010(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const uint32_t sample = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    post(rdram, ctx, s, v, param::start_voice, [&](uint32_t u) {
        set(rdram, u, update::value, sample);
        set(rdram, u, update::unity, get(rdram, v, voice::unity));
    });
}

} // extern "C"
