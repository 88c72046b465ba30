// The sequence player: reads a MIDI sequence event by event and plays its channel messages on
// synthesizer voices with the instruments of a bank, with envelopes, sustain, controllers, pitch
// bend, loops and stopping, all driven by its own event queue.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
void func_80091130(uint8_t* rdram, zirera_context* ctx);
void func_80091184(uint8_t* rdram, zirera_context* ctx);
void func_80091204(uint8_t* rdram, zirera_context* ctx);
void func_800912C0(uint8_t* rdram, zirera_context* ctx);
void func_800912E4(uint8_t* rdram, zirera_context* ctx);
void func_8009136C(uint8_t* rdram, zirera_context* ctx);
void func_80091498(uint8_t* rdram, zirera_context* ctx);
void func_80091540(uint8_t* rdram, zirera_context* ctx);
void func_800915B0(uint8_t* rdram, zirera_context* ctx);
void func_8009168C(uint8_t* rdram, zirera_context* ctx);
void func_80091704(uint8_t* rdram, zirera_context* ctx);
void func_8009174C(uint8_t* rdram, zirera_context* ctx);
void func_800917C0(uint8_t* rdram, zirera_context* ctx);
void func_80091830(uint8_t* rdram, zirera_context* ctx);
void func_8009192C(uint8_t* rdram, zirera_context* ctx);
void func_80092770(uint8_t* rdram, zirera_context* ctx);
void func_80092874(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// Microseconds per tick while the player has no sequence. With a sequence, the value comes from
// its tick scale instead.
constexpr int32_t no_sequence_tick_us = 488;
// The starting spacing of the tick events, which repeat so that the queue has something in it even
// when no music plays.
constexpr int32_t frame_us = 16000;
constexpr int32_t stop_release_us = 50000;
constexpr int32_t default_ramp_us = 1000;
// The largest positive 32-bit delta. It is used for the stop event, which is meant to come after
// the note ends that are still queued.
constexpr uint32_t at_the_end = 0x7FFFFFFF;
// Channels count from 0 here, so this is the one MIDI calls channel 10, the usual percussion
// channel.
constexpr uint8_t percussion_channel = 9;

namespace channel_state {
constexpr Field<uint32_t> instrument{0x00};
// The bend range is in cents for a full bend, so 200 means two semitones either way.
constexpr Field<int16_t> bend_range{0x04};
constexpr Field<uint8_t> cleared{0x06};
constexpr Field<uint8_t> pan{0x07};
constexpr Field<uint8_t> priority{0x08};
constexpr Field<uint8_t> volume{0x09};
constexpr Field<uint8_t> fx_mix{0x0A};
// A controller value of 64 or more counts as pedal down, and anything lower as up.
constexpr Field<uint8_t> sustain{0x0B};
constexpr Field<float> bend_ratio{0x0C};
constexpr uint32_t size = 16;
} // namespace channel_state

namespace voice_state {
constexpr Field<uint32_t> next{0x00};
// The synthesizer's voice record is embedded here, 4 bytes into the state. Note end and envelope
// events carry the voice's address, while oscillator events carry the state's, so a handler must
// know which of the two it was given.
constexpr uint32_t voice = 0x04;
constexpr Field<uint32_t> sound{0x20};
// The player time at which the current volume ramp ends. Volume changes made in the meantime use
// it to finish at the same moment.
constexpr Field<int32_t> envelope_end{0x24};
// The ratio from key and detune alone. The pitch sent to the synthesizer is this times the
// channel's bend ratio times the vibrato, so each of the three can change without the others being
// lost.
constexpr Field<float> pitch_ratio{0x28};
constexpr Field<float> vibrato{0x2C};
// The level the current envelope ramp is heading for, not the level reached so far.
constexpr Field<uint8_t> gain{0x30};
constexpr Field<uint8_t> channel{0x31};
constexpr Field<uint8_t> key{0x32};
constexpr Field<uint8_t> velocity{0x33};
constexpr Field<uint8_t> envelope_phase{0x34};
constexpr Field<uint8_t> note_phase{0x35};
constexpr Field<uint8_t> tremolo{0x36};
constexpr Field<uint8_t> oscillators{0x37};
constexpr uint32_t size = 56;
} // namespace voice_state
// The envelope phase goes from attack to decay when the queued envelope event is handled, and to
// release in func_8009136C. No event follows the decay, so a note stays at its decay volume until
// it is released.
constexpr uint8_t attack_phase = 0, decay_phase = 1, release_phase = 3;
// The note phase joins the state of the key with that of the sustain pedal. A key let go while the
// pedal is down becomes key_up_held and sounds on; it becomes released once the pedal comes up.
constexpr uint8_t key_down = 0, key_down_held = 2, released = 3, key_up_held = 4;
// Bits of the oscillators field, each set while a step of that oscillator is queued for the voice
// state.
constexpr uint8_t tremolo_flag = 1, vibrato_flag = 2;

// Payloads of the player's events.
constexpr Field<uint32_t> payload1{0x04};
constexpr Field<uint32_t> payload2{0x08};
constexpr Field<int32_t> payload3{0x0C};
// The payload fields overlap: offsets 0x04 and 0x0C are read as words, halfwords or bytes. The
// event's type decides which reading is right, so the poster and the handler of a type must use
// the same fields.
constexpr Field<int16_t> payload_half{0x04};
constexpr Field<uint8_t> payload_channel{0x04};
constexpr Field<uint8_t> payload_priority{0x05};
constexpr Field<uint8_t> payload_gain{0x0C};
constexpr Field<uint8_t> payload_vibrato_channel{0x0C};

// ch must be below the player's channel count for the result to lie inside the channel array.
uint32_t channel_at(const uint8_t* rdram, uint32_t player, uint32_t ch) {
    return get(rdram, player, seq_player::channels) + ch * channel_state::size;
}
// This undoes the offset of the embedded voice and holds only for a voice that lies inside a voice
// state.
uint32_t state_of_voice(uint32_t voice) { return voice - voice_state::voice; }
uint32_t synth_of(const uint8_t* rdram, uint32_t player) { return get(rdram, player, seq_player::synth); }

uint8_t tremolo_byte(float value) {
    // A negative value becomes 255. Others are truncated, so 127.9 gives 127, and only the low 8
    // bits are kept.
    if (value < 0.0f) return 255;
    return static_cast<uint8_t>(trunc_unsigned(value));
}

// Posts an event with up to three payload words.
void post(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t ev, int16_t type, uint32_t delta) {
    set(rdram, ev, event::type, type);
    // The caller fills in the payload beforehand and only the type is set here. The delta is in
    // microseconds from now.
    call_with(rdram, ctx, post_event, player + seq_player::queue, ev, delta);
}

// Removes one queued item, its delta going to the item after it.
void remove_item(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t item) {
    const uint32_t next = get(rdram, item, audio_link::next);
    // Each queued item holds its delay relative to the one before it, so removing one must not
    // bring the later ones forward. With deltas 100, 50 and 30, removing the second leaves 100 and
    // 80.
    if (next != 0) {
        set(rdram, next, event_item::delta,
            wrapping_add(get(rdram, next, event_item::delta), get(rdram, item, event_item::delta)));
    }
    // The item moves from the timed list to the free list. Its link changes here, so a caller
    // walking the queue must read the next item first.
    call_with(rdram, ctx, unlink_node, item);
    call_with(rdram, ctx, link_after, item, player + seq_player::queue + event_queue::free_list);
}

uint32_t voice_volume(uint8_t* rdram, zirera_context* ctx, uint32_t vs, uint32_t player) {
    return call_local(func_800912E4, rdram, ctx, vs, player);
}
int32_t ramp_time(uint8_t* rdram, zirera_context* ctx, uint32_t vs, uint32_t player) {
    return static_cast<int32_t>(call_local(func_800912C0, rdram, ctx, vs, get(rdram, player, seq_player::time)));
}
void update_volume(uint8_t* rdram, zirera_context* ctx, uint32_t vs, uint32_t player) {
    // The new target is reached in the time left of the current ramp, so a controller change does
    // not stretch or cut short the envelope.
    call_with(rdram, ctx, set_voice_volume, synth_of(rdram, player), vs + voice_state::voice,
              voice_volume(rdram, ctx, vs, player), ramp_time(rdram, ctx, vs, player));
}

// Frees a voice state's voice and the state itself.
void end_note(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t vs) {
    const uint32_t voice = vs + voice_state::voice;
    call_with(rdram, ctx, stop_voice, synth_of(rdram, player), voice);
    call_with(rdram, ctx, free_voice, synth_of(rdram, player), voice);
    // Queued oscillator steps hold this state's address. They must go before the state returns to
    // the free list, or a step would act on whichever note takes the state next.
    if (get(rdram, vs, voice_state::oscillators) != 0) call_local(func_80092770, rdram, ctx, player, vs);
    call_local(func_80091540, rdram, ctx, player, voice);
}

// One oscillator of a new note: its set-up routine, when the instrument has one and the player
// has the routines, gives the starting value and the delta of its first step.
float start_oscillator(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t player, uint32_t vs,
                       uint32_t params, float value, int16_t type, uint8_t flag, uint32_t ch) {
    // These locals lie in the frame that func_8009192C opened, so that frame must stay large
    // enough for them and for the event record at 0x48.
    const uint32_t state_out = frame.local(0x40);
    const uint32_t value_out = frame.local(0x44);
    const uint32_t ev = frame.local(0x48);
    const uint8_t kind = read_u8(rdram, params);
    // The starting value is returned unchanged when the instrument has no such oscillator or the
    // player has no set-up routine, so callers pass the neutral value.
    if (kind == 0 || get(rdram, player, seq_player::osc_setup) == 0) return value;
    write_f32(rdram, value_out, value);
    frame.set_outgoing_arg(4, read_u8(rdram, params + 2));
    frame.set_outgoing_arg(5, read_u8(rdram, params + 3));
    // The routine gets the four parameter bytes, two of them on the stack. It writes its own state
    // word and a starting value, and returns the delay to the first step.
    const uint32_t delta = call_table_word(rdram, ctx, player + seq_player::osc_setup.offset, state_out, value_out,
                                           static_cast<uint32_t>(kind), static_cast<uint32_t>(read_u8(rdram, params + 1)));
    // A delta of 0 means no step will follow: nothing is queued and the flag stays clear, yet the
    // starting value is still used. Otherwise the state word travels in the event, and each later
    // step gets it from there.
    if (delta != 0) {
        set(rdram, ev, payload1, vs);
        set(rdram, ev, payload2, read_u32(rdram, state_out));
        set(rdram, ev, payload_vibrato_channel, static_cast<uint8_t>(ch));
        post(rdram, ctx, player, ev, type, delta);
        set(rdram, vs, voice_state::oscillators, static_cast<uint8_t>(get(rdram, vs, voice_state::oscillators) | flag));
    }
    return read_f32(rdram, value_out);
}

void note_on(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t player, uint32_t k, uint32_t v,
             uint32_t ch) {
    // Channel messages can also arrive as posted events while nothing plays. Notes are then
    // ignored, but controllers and program changes still take effect.
    if (get(rdram, player, seq_player::state) != player_playing) return;
    // The sound is looked up before a voice state is taken, so a note that no sound covers uses
    // nothing up.
    const uint32_t sound_record = call_local(func_80091830, rdram, ctx, player, k, v, ch);
    if (sound_record == 0) return;
    const uint32_t channel = channel_at(rdram, player, ch);
    const uint32_t config = frame.local(0x38);
    set(rdram, config, voice_config::priority, static_cast<int16_t>(get(rdram, channel, channel_state::priority)));
    set(rdram, config, voice_config::effect_bus, int16_t{0});
    set(rdram, config, voice_config::unity, uint8_t{0});
    const uint32_t vs = call_local(func_800917C0, rdram, ctx, player, k, v, ch);
    // When all voice states are in use the new note is dropped; none is taken from a sounding note
    // here.
    if (vs == 0) return;
    const uint32_t synth = synth_of(rdram, player);
    const uint32_t voice = vs + voice_state::voice;
    call_with(rdram, ctx, allocate_voice, synth, voice, config);
    const uint32_t env = get(rdram, sound_record, sound::envelope);
    const uint32_t km = get(rdram, sound_record, sound::key_map);
    set(rdram, vs, voice_state::sound, sound_record);
    set(rdram, vs, voice_state::envelope_phase, attack_phase);
    set(rdram, vs, voice_state::note_phase, get(rdram, channel, channel_state::sustain) >= 64 ? key_down_held : key_down);
    // The distance from the sound's base key in semitones, times 100, plus its detune. Key 62 on
    // base 60 with detune -10 gives 190 cents.
    const int32_t cents = (static_cast<int32_t>(k) - get(rdram, km, key_map::key_base)) * 100 + get(rdram, km, key_map::detune);
    call_with(rdram, ctx, cents_to_ratio, cents);
    set(rdram, vs, voice_state::pitch_ratio, float_result(ctx));
    set(rdram, vs, voice_state::gain, get(rdram, env, envelope::attack_volume));
    set(rdram, vs, voice_state::oscillators, uint8_t{0});
    set(rdram, vs, voice_state::envelope_end,
        wrapping_add(get(rdram, env, envelope::attack_time), get(rdram, player, seq_player::time)));
    const uint32_t inst = get(rdram, channel, channel_state::instrument);
    // Without an oscillator the tremolo is 127, which is full scale in the volume product. It must
    // be stored before voice_volume is called below, as must the sound and the gain.
    const float tremolo = start_oscillator(rdram, ctx, frame, player, vs, inst + instrument::tremolo, 127.0f,
                                           seq_event::tremolo, tremolo_flag, ch);
    set(rdram, vs, voice_state::tremolo, tremolo_byte(tremolo));
    // A vibrato of 1.0 leaves the pitch as it is.
    const float vibrato = start_oscillator(rdram, ctx, frame, player, vs, inst + instrument::vibrato, 1.0f,
                                           seq_event::vibrato, vibrato_flag, ch);
    set(rdram, vs, voice_state::vibrato, vibrato);
    const float pitch = vibrato * (get(rdram, channel, channel_state::bend_ratio) * get(rdram, vs, voice_state::pitch_ratio));
    // Volume, pan, effect mix and attack time go on the stack as the fifth to eighth arguments.
    // The voice starts on a ramp to the attack volume over the attack time.
    frame.set_outgoing_arg(4, voice_volume(rdram, ctx, vs, player));
    frame.set_outgoing_arg(5, call_local(func_80091704, rdram, ctx, vs, player));
    frame.set_outgoing_arg(6, get(rdram, channel, channel_state::fx_mix));
    frame.set_outgoing_arg(7, static_cast<uint32_t>(get(rdram, env, envelope::attack_time)));
    call_with(rdram, ctx, start_voice_full, synth, voice, get(rdram, sound_record, sound::sample), pitch);
    const uint32_t ev = frame.local(0x48);
    set(rdram, ev, payload1, voice);
    set(rdram, ev, payload2, static_cast<uint32_t>(get(rdram, env, envelope::decay_time)));
    set(rdram, ev, payload_gain, get(rdram, env, envelope::decay_volume));
    // When the attack is over this event starts the ramp to the decay volume. It carries the decay
    // time and volume, so its handler need not look at the sound again.
    post(rdram, ctx, player, ev, seq_event::envelope, static_cast<uint32_t>(get(rdram, env, envelope::attack_time)));
}

void release_with_envelope(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t vs) {
    // The release time comes from the note's own sound, so notes of one channel can fade at
    // different rates.
    const uint32_t env = get(rdram, get(rdram, vs, voice_state::sound), sound::envelope);
    call_local(func_8009136C, rdram, ctx, player, vs + voice_state::voice,
               static_cast<uint32_t>(get(rdram, env, envelope::release_time)));
}

// Runs `f` on every allocated voice state of a channel.
template <typename F>
void for_channel(const uint8_t* rdram, uint32_t player, uint32_t ch, F f) {
    // The next link is read after f has run, so f must not take the state off the list. Releasing
    // a note is allowed, since its state stays listed until its note end event.
    for (uint32_t vs = get(rdram, player, seq_player::voices_first); vs != 0; vs = get(rdram, vs, voice_state::next)) {
        if (get(rdram, vs, voice_state::channel) == ch) f(vs);
    }
}

void controller(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t ch, uint32_t k, uint8_t v) {
    const uint32_t channel = channel_at(rdram, player, ch);
    const uint32_t synth = synth_of(rdram, player);
    switch (k) {
        case 7:
            set(rdram, channel, channel_state::volume, v);
            // Notes in release are left out: their ramp to 0 is already running.
            for_channel(rdram, player, ch, [&](uint32_t vs) {
                if (get(rdram, vs, voice_state::envelope_phase) != release_phase) update_volume(rdram, ctx, vs, player);
            });
            break;
        case 10:
            set(rdram, channel, channel_state::pan, v);
            for_channel(rdram, player, ch, [&](uint32_t vs) {
                call_with(rdram, ctx, set_voice_pan, synth, vs + voice_state::voice,
                          call_local(func_80091704, rdram, ctx, vs, player));
            });
            break;
        // Only the channel's value changes. Notes already sounding keep the priority they were
        // allocated with, and the next note takes the new one.
        case 16: set(rdram, channel, channel_state::priority, v); break;
        case 64:
            set(rdram, channel, channel_state::sustain, v);
            for_channel(rdram, player, ch, [&](uint32_t vs) {
                const uint8_t phase = get(rdram, vs, voice_state::note_phase);
                if (phase == released) return;
                // Pedal up: notes whose key is still down go on sounding without the hold, and
                // those whose key is already up begin the release that the pedal had put off.
                if (v < 64) {
                    if (phase == key_down_held) {
                        set(rdram, vs, voice_state::note_phase, key_down);
                    } else if (phase == key_up_held) {
                        set(rdram, vs, voice_state::note_phase, released);
                        release_with_envelope(rdram, ctx, player, vs);
                    }
                } else if (phase == key_down) {
                    set(rdram, vs, voice_state::note_phase, key_down_held);
                }
            });
            break;
        case 91:
            set(rdram, channel, channel_state::fx_mix, v);
            for_channel(rdram, player, ch, [&](uint32_t vs) {
                call_with(rdram, ctx, set_voice_fx_mix, synth, vs + voice_state::voice, static_cast<uint32_t>(v));
            });
            break;
        // Other controllers have no effect.
        default: break;
    }
}

} // namespace

extern "C" {

// Gives a channel an instrument with the instrument's pan, volume, priority and bend range.
void func_80091130(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t inst = arg_u32(ctx, 1);
    // Only the values taken from the instrument change. The sustain, effect mix and current bend
    // ratio stay, and the new bend range counts from the next bend message on.
    const uint32_t channel = channel_at(rdram, player, arg_u32(ctx, 2) & 0xFF);
    set(rdram, channel, channel_state::instrument, inst);
    set(rdram, channel, channel_state::pan, get(rdram, inst, instrument::pan));
    set(rdram, channel, channel_state::volume, get(rdram, inst, instrument::volume));
    set(rdram, channel, channel_state::priority, get(rdram, inst, instrument::priority));
    set(rdram, channel, channel_state::bend_range, get(rdram, inst, instrument::bend_range));
}

// Puts a channel back to its defaults; its instrument stays.
void func_80091184(uint8_t* rdram, zirera_context* ctx) {
    // The pan of 64 is the centre that func_80091704 subtracts, and the bend ratio of 1.0 leaves
    // the pitch alone. Sounding notes are not touched; they pick up the values when something next
    // recomputes them.
    const uint32_t channel = channel_at(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1) & 0xFF);
    set(rdram, channel, channel_state::bend_range, int16_t{200});
    set(rdram, channel, channel_state::cleared, uint8_t{0});
    set(rdram, channel, channel_state::pan, uint8_t{64});
    set(rdram, channel, channel_state::priority, uint8_t{5});
    set(rdram, channel, channel_state::volume, uint8_t{127});
    set(rdram, channel, channel_state::fx_mix, uint8_t{0});
    set(rdram, channel, channel_state::sustain, uint8_t{0});
    set(rdram, channel, channel_state::bend_ratio, 1.0f);
}

// Gives every channel the bank's first instrument and channel 9 its percussion instrument.
void func_80091204(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    // The search stops at the bank's last instrument: a bank of empty entries gives none.
    uint32_t first = 0;
    const int32_t count = get(rdram, b, bank::instrument_count);
    // Empty entries are skipped, so the first instrument may be any entry of the table. If there
    // is none, the channels still get their defaults but keep the instruments they had.
    for (int32_t i = 0; i < count && first == 0; ++i) first = read_u32(rdram, b + bank::instruments + 4u * static_cast<uint32_t>(i));
    for (uint32_t ch = 0; ch < get(rdram, player, seq_player::channel_count); ++ch) {
        // The defaults must come first, because giving the instrument afterwards overwrites pan,
        // volume, priority and bend range with its own.
        call_local(func_80091184, rdram, ctx, player, ch);
        if (first != 0) call_local(func_80091130, rdram, ctx, player, first, ch);
    }
    const uint32_t percussion = get(rdram, b, bank::percussion);
    // This comes after the loop so that the percussion instrument replaces the first one on
    // channel 9. A bank with percussion needs a player with at least 10 channels.
    if (percussion != 0) {
        call_local(func_80091184, rdram, ctx, player, uint32_t{percussion_channel});
        call_local(func_80091130, rdram, ctx, player, percussion, uint32_t{percussion_channel});
    }
}

// Microseconds left of a voice state's envelope ramp at a time; 1000 once it is over.
void func_800912C0(uint8_t* rdram, zirera_context* ctx) {
    // With the ramp ending at 5000 and the time at 4200, 800 is left. An end exactly now gives 0;
    // only an end already past gives the 1000 default.
    const int32_t left = get(rdram, arg_u32(ctx, 0), voice_state::envelope_end) - arg_s32(ctx, 1);
    set_result(ctx, left < 0 ? default_ramp_us : left);
}

// A note's volume: tremolo, velocity and envelope gain times sound, channel and player volume.
void func_800912E4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t vs = arg_u32(ctx, 0);
    const uint32_t player = arg_u32(ctx, 1);
    const uint32_t channel = channel_at(rdram, player, get(rdram, vs, voice_state::channel));
    // Each group of three factors is shifted down before the two are multiplied, which keeps the
    // product within 32 bits. With tremolo, velocity and gain at 127, a is 2048383 >> 6 = 32005.
    const int32_t a = (get(rdram, vs, voice_state::tremolo) * get(rdram, vs, voice_state::velocity) *
                       get(rdram, vs, voice_state::gain)) >> 6;
    // With sound and channel volume at 127 and player volume 0x7FFF, b is 32257. The result is
    // then (32005 * 32257) >> 15 = 31505.
    const int32_t b = (get(rdram, get(rdram, vs, voice_state::sound), sound::volume) *
                       get(rdram, channel, channel_state::volume) * get(rdram, player, seq_player::volume)) >> 14;
    set_result(ctx, static_cast<uint32_t>((a * b) >> 15) & 0xFFFFu);
}

// Releases a note: its volume falls to 0 over the release time, after which it ends.
void func_8009136C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t voice = arg_u32(ctx, 1);
    const int32_t r = arg_s32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t vs = state_of_voice(voice);
    // During the attack the event that starts the decay is still queued. It must go, or it would
    // raise the volume again in the middle of the release. In later phases it has already been
    // handled.
    if (get(rdram, vs, voice_state::envelope_phase) == attack_phase) {
        uint32_t item = read_u32(rdram, player + seq_player::queue + event_queue::timed_list);
        while (item != 0) {
            // The link is read first because remove_item moves the item to the free list.
            const uint32_t next = get(rdram, item, audio_link::next);
            const uint32_t ev = item + event_item::event;
            if (get(rdram, ev, event::type) == seq_event::envelope && get(rdram, ev, payload1) == voice) {
                remove_item(rdram, ctx, player, item);
            }
            item = next;
        }
    }
    set(rdram, vs, voice_state::velocity, uint8_t{0});
    set(rdram, vs, voice_state::envelope_phase, release_phase);
    set(rdram, vs, voice_state::gain, uint8_t{0});
    set(rdram, vs, voice_state::envelope_end, wrapping_add(get(rdram, player, seq_player::time), r));
    // Velocity and gain are now 0, so a volume recomputed during the release also comes out as 0.
    // The envelope end was moved to the end of the release, so such an update keeps to the same
    // ramp.
    const uint32_t synth = synth_of(rdram, player);
    // A fading voice gets priority 0, so it ranks below the notes still held.
    call_with(rdram, ctx, set_voice_priority, synth, voice, 0u);
    call_with(rdram, ctx, set_voice_volume, synth, voice, 0u, r);
    const uint32_t ev = frame.local(0x18);
    set(rdram, ev, payload1, voice);
    // The voice and its state stay allocated while the volume falls. The note end event gives both
    // back after r microseconds.
    post(rdram, ctx, player, ev, seq_event::note_end, static_cast<uint32_t>(r));
}

// Keeps a note end queued within the limit (0); any later one is removed (1).
void func_80091498(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t voice = arg_u32(ctx, 1);
    const int32_t limit = arg_s32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    // due adds up the deltas along the queue, giving each item's delay from now. With deltas of
    // 30000 and 30000 the second is due at 60000, past a limit of 50000.
    int32_t due = 0;
    for (uint32_t item = read_u32(rdram, player + seq_player::queue + event_queue::timed_list); item != 0;
         item = get(rdram, item, audio_link::next)) {
        due = wrapping_add(due, get(rdram, item, event_item::delta));
        const uint32_t ev = item + event_item::event;
        if (get(rdram, ev, event::type) != seq_event::note_end || get(rdram, ev, payload1) != voice) continue;
        if (due <= limit) {
            set_result(ctx, 0u);
            return;
        }
        remove_item(rdram, ctx, player, item);
        break;
    }
    // A 1 also covers a voice with no note end queued. Either way the caller has to release the
    // note itself.
    set_result(ctx, 1u);
}

// Puts the voice state that holds a voice back on the free list.
void func_80091540(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t vs = state_of_voice(arg_u32(ctx, 1));
    uint32_t previous = 0;
    uint32_t at = get(rdram, player, seq_player::voices_first);
    // The list is linked one way only, so the walk keeps the previous state in order to unlink
    // this one.
    while (at != 0 && at != vs) {
        previous = at;
        at = get(rdram, at, voice_state::next);
    }
    // A state that is not on the allocated list is left alone, so a second call for the same voice
    // does not put it on the free list twice.
    if (at == 0) return;
    const uint32_t next = get(rdram, vs, voice_state::next);
    if (previous == 0) {
        set(rdram, player, seq_player::voices_first, next);
    } else {
        set(rdram, previous, voice_state::next, next);
    }
    // If the state was the only one, previous is 0 and the last pointer becomes 0 too, which
    // func_800917C0 takes to mean an empty list.
    if (get(rdram, player, seq_player::voices_last) == vs) set(rdram, player, seq_player::voices_last, previous);
    set(rdram, vs, voice_state::next, get(rdram, player, seq_player::voices_free));
    set(rdram, player, seq_player::voices_free, vs);
}

// Posts the next sequence event after its delta, going back to the loop start when the loop end
// falls due and passes remain.
void func_800915B0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t sequence = get(rdram, player, seq_player::sequence);
    // While the player is not playing nothing is posted, and the chain of sequence events ends
    // here until a play event starts it again.
    if (get(rdram, player, seq_player::state) != player_playing || sequence == 0) return;
    const uint32_t delta_out = frame.local(0x18);
    if (call_with(rdram, ctx, peek_midi_delta, sequence, delta_out) == 0) return;
    const uint32_t t = read_u32(rdram, delta_out);
    const int32_t loops = get(rdram, player, seq_player::loop_count);
    if (loops != 0) {
        const uint32_t now = call_with(rdram, ctx, sequence_ticks, sequence);
        // With 950 ticks passed, a delta of 50 and the loop end at 1000, the next event falls on
        // the end and the sequence goes back.
        if (now + t >= get(rdram, get(rdram, player, seq_player::loop_end), sequence_marker::ticks_at)) {
            call_with(rdram, ctx, restore_sequence_position, sequence, get(rdram, player, seq_player::loop_start));
            // A count of -1 loops endlessly and is not changed. Otherwise each jump uses up one
            // pass, and at 0 the sequence runs on past the loop end.
            if (loops != -1) set(rdram, player, seq_player::loop_count, loops - 1);
        }
    }
    const uint32_t ev = frame.local(0x20);
    // The delta was peeked before any jump back, so the wait up to the loop end is kept. At 488
    // microseconds per tick, 96 ticks are 46848 microseconds.
    post(rdram, ctx, player, ev, seq_event::next, t * static_cast<uint32_t>(get(rdram, player, seq_player::tick_us)));
}

// Applies a tempo record: microseconds per tick from microseconds per quarter note.
void func_8009168C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t record = arg_u32(ctx, 0);
    const uint32_t player = arg_u32(ctx, 1);
    // Status 0xFF with type 0x51 is the MIDI file tempo event; other records are ignored.
    if (get(rdram, record, midi_event::status) != 0xFF || get(rdram, record, midi_event::first) != 0x51) return;
    // The tempo is three bytes, the highest first: 07 A1 20 is 500000 microseconds per quarter
    // note, or 120 beats a minute.
    const uint32_t tempo = (static_cast<uint32_t>(read_u8(rdram, record + midi_event::tempo_bytes)) << 16) |
                           (static_cast<uint32_t>(read_u8(rdram, record + midi_event::tempo_bytes + 1)) << 8) |
                           read_u8(rdram, record + midi_event::tempo_bytes + 2);
    const uint32_t sequence = get(rdram, player, seq_player::sequence);
    set(rdram, player, seq_player::tick_us,
        sequence == 0 ? no_sequence_tick_us
                      : trunc_w(cvt_s_w(static_cast<int32_t>(tempo)) * get(rdram, sequence, midi_sequence::tick_scale)));
}

// A note's pan: channel pan plus sound pan about the centre, within 0..127.
void func_80091704(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t vs = arg_u32(ctx, 0);
    const uint32_t player = arg_u32(ctx, 1);
    // Both pans count from 64, so the centre is taken off once. Channel 64 with sound 100 gives
    // 100, while 20 with 30 gives -14, which becomes 0.
    const int32_t p = get(rdram, channel_at(rdram, player, get(rdram, vs, voice_state::channel)), channel_state::pan) +
                      get(rdram, get(rdram, vs, voice_state::sound), sound::pan) - 64;
    set_result(ctx, p <= 0 ? 0 : (p >= 127 ? 127 : p));
}

// The oldest sounding note of a key on a channel; 0 when none.
void func_8009174C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t k = arg_u32(ctx, 1) & 0xFF;
    const uint32_t ch = arg_u32(ctx, 2) & 0xFF;
    // New states are appended at the end of the list, so the first match is the oldest. Notes
    // whose key is already up are passed over, so two strikes of one key are let go one after the
    // other.
    for (uint32_t vs = get(rdram, player, seq_player::voices_first); vs != 0; vs = get(rdram, vs, voice_state::next)) {
        const uint8_t phase = get(rdram, vs, voice_state::note_phase);
        if (get(rdram, vs, voice_state::key) == k && get(rdram, vs, voice_state::channel) == ch && phase != released &&
            phase != key_up_held) {
            set_result(ctx, vs);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Takes a free voice state for a note and appends it to the allocated list; 0 when none is free.
void func_800917C0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    // States are taken from the head of the free list, the same end at which func_80091540 puts
    // them back.
    const uint32_t vs = get(rdram, player, seq_player::voices_free);
    if (vs == 0) {
        set_result(ctx, 0u);
        return;
    }
    set(rdram, player, seq_player::voices_free, get(rdram, vs, voice_state::next));
    set(rdram, vs, voice_state::next, 0u);
    // Appending at the end keeps the list in the order the notes began, which func_8009174C relies
    // on.
    const uint32_t last = get(rdram, player, seq_player::voices_last);
    if (last == 0) {
        set(rdram, player, seq_player::voices_first, vs);
    } else {
        set(rdram, last, voice_state::next, vs);
    }
    set(rdram, player, seq_player::voices_last, vs);
    set(rdram, vs, voice_state::channel, static_cast<uint8_t>(arg_u32(ctx, 3)));
    set(rdram, vs, voice_state::key, static_cast<uint8_t>(arg_u32(ctx, 1)));
    set(rdram, vs, voice_state::velocity, static_cast<uint8_t>(arg_u32(ctx, 2)));
    set(rdram, vs + voice_state::voice, voice::owner, vs);
    set_result(ctx, vs);
}

// Finds the sound of the channel's instrument whose key and velocity ranges hold the note.
void func_80091830(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const int32_t k = static_cast<int32_t>(arg_u32(ctx, 1) & 0xFF);
    const int32_t v = static_cast<int32_t>(arg_u32(ctx, 2) & 0xFF);
    const uint32_t inst = get(rdram, channel_at(rdram, player, arg_u32(ctx, 3) & 0xFF), channel_state::instrument);
    // A channel without an instrument (no bank given yet) plays nothing.
    if (inst == 0) {
        set_result(ctx, 0u);
        return;
    }
    int32_t l = 1;
    // The bounds count from 1 and the table is indexed with i - 1. An instrument with no sounds
    // skips the loop and gives 0.
    int32_t r = get(rdram, inst, instrument::sound_count);
    while (l <= r) {
        const int32_t i = (l + r) / 2;
        const uint32_t s = read_u32(rdram, inst + instrument::sounds + 4u * static_cast<uint32_t>(i - 1));
        const uint32_t km = get(rdram, s, sound::key_map);
        const int32_t key_min = get(rdram, km, key_map::key_min), key_max = get(rdram, km, key_map::key_max);
        const int32_t vel_min = get(rdram, km, key_map::velocity_min), vel_max = get(rdram, km, key_map::velocity_max);
        if (key_min <= k && k <= key_max && vel_min <= v && v <= vel_max) {
            set_result(ctx, s);
            return;
        }
        // This is a binary search, so the sounds must be sorted by key range and, within one key
        // range, by velocity range. A note goes left if its key is too low, or if its velocity is
        // too low and its key is not above the range.
        if (k < key_min || (v < vel_min && k <= key_max)) {
            r = i - 1;
        } else {
            l = i + 1;
        }
    }
    set_result(ctx, 0u);
}

// Applies one MIDI channel message.
void func_8009192C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t message = arg_u32(ctx, 0);
    const uint32_t player = arg_u32(ctx, 1);
    // note_on and start_oscillator take their locals from this frame, at offsets 0x38 to 0x48, so
    // it is larger than this routine alone needs.
    GuestFrame frame(rdram, ctx, 0x60);
    const uint8_t status = get(rdram, message, midi_event::status);
    const uint32_t k = get(rdram, message, midi_event::first);
    const uint8_t v = get(rdram, message, midi_event::second);
    const uint32_t ch = status & 0x0F;
    const uint32_t synth = synth_of(rdram, player);
    const uint32_t channel = channel_at(rdram, player, ch);
    switch (status & 0xF0) {
        case 0x90:
            // In MIDI a note-on with velocity 0 means note-off, so it falls through to that case.
            if (v != 0) {
                note_on(rdram, ctx, frame, player, k, v, ch);
                break;
            }
            [[fallthrough]];
        case 0x80: {
            const uint32_t vs = call_local(func_8009174C, rdram, ctx, player, k, ch);
            if (vs == 0) break;
            // With the pedal down the note only records that its key is up. Its release waits for
            // controller 64 to drop below 64.
            if (get(rdram, vs, voice_state::note_phase) == key_down_held) {
                set(rdram, vs, voice_state::note_phase, key_up_held);
            } else {
                set(rdram, vs, voice_state::note_phase, released);
                release_with_envelope(rdram, ctx, player, vs);
            }
            break;
        }
        // Key pressure takes the place of the note's velocity, so the volume follows it from here
        // on.
        case 0xA0: {
            const uint32_t vs = call_local(func_8009174C, rdram, ctx, player, k, ch);
            if (vs == 0) break;
            set(rdram, vs, voice_state::velocity, v);
            update_volume(rdram, ctx, vs, player);
            break;
        }
        case 0xB0: controller(rdram, ctx, player, ch, k, v); break;
        case 0xC0: {
            // Without a bank, or for an empty entry, the channel keeps its instrument.
            const uint32_t b = get(rdram, player, seq_player::bank);
            // The program number indexes the instrument table directly, so it must be below the
            // bank's count.
            if (b == 0 || static_cast<int32_t>(k) >= get(rdram, b, bank::instrument_count)) break;
            const uint32_t inst = read_u32(rdram, b + bank::instruments + 4 * k);
            if (inst != 0) call_local(func_80091130, rdram, ctx, player, inst, ch);
            break;
        }
        case 0xD0:
            // Channel pressure has one data byte, which arrives in k. Notes in release get the new
            // velocity too but stay silent, because their gain of 0 makes the product 0.
            for_channel(rdram, player, ch, [&](uint32_t vs) {
                set(rdram, vs, voice_state::velocity, static_cast<uint8_t>(k));
                update_volume(rdram, ctx, vs, player);
            });
            break;
        case 0xE0: {
            // The bend is 14 bits, the low 7 in the first data byte, with 8192 as the centre. A v
            // of 96 and k of 0 give 4096, which on a range of 200 is 100 cents.
            const int32_t bend = (static_cast<int32_t>(v) * 128 + static_cast<int32_t>(k)) - 8192;
            const int32_t cents = bend * get(rdram, channel, channel_state::bend_range) / 8192;
            call_with(rdram, ctx, cents_to_ratio, cents);
            const float ratio = float_result(ctx);
            set(rdram, channel, channel_state::bend_ratio, ratio);
            // The ratio is also stored in the channel, so that later notes and vibrato steps start
            // from the same bend.
            for_channel(rdram, player, ch, [&](uint32_t vs) {
                const float pitch = get(rdram, vs, voice_state::vibrato) * (get(rdram, vs, voice_state::pitch_ratio) * ratio);
                call_with(rdram, ctx, set_voice_pitch, synth, vs + voice_state::voice, pitch);
            });
            break;
        }
        default: break;
    }
}

// Handles every event due now and returns the microseconds until the next one.
void func_8009214C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x50);
    const uint32_t ev = frame.local(0x18);
    const uint32_t read = frame.local(0x28);
    // The event handled first was fetched by the previous call, which returned the time until it
    // fell due. On the first call it is the tick that func_800928E4 put there.
    const uint32_t current = player + seq_player::current;
    const uint32_t queue = player + seq_player::queue;
    const uint32_t synth = synth_of(rdram, player);
    for (;;) {
        switch (get(rdram, current, event::type)) {
            case seq_event::next: {
                const uint32_t sequence = get(rdram, player, seq_player::sequence);
                if (sequence == 0) break;
                call_with(rdram, ctx, read_midi_event, sequence, read);
                const int16_t kind = get(rdram, read, midi_event::type);
                // Exactly one further sequence event is queued after each one read, so the
                // sequence advances step by step and its end of track queues no successor.
                if (kind == midi_channel_event) {
                    call_local(func_8009192C, rdram, ctx, read, player);
                    call_local(func_800915B0, rdram, ctx, player);
                } else if (kind == midi_tempo_event) {
                    // The tempo must be applied before the next event is posted, since that post
                    // turns ticks into microseconds with the new value.
                    call_local(func_8009168C, rdram, ctx, read, player);
                    call_local(func_800915B0, rdram, ctx, player);
                } else if (kind == midi_end_of_track) {
                    set(rdram, player, seq_player::state, player_stopping);
                    // Notes still sounding are not cut off here. They are ended when the stop
                    // event is handled.
                    post(rdram, ctx, player, ev, seq_event::stop, at_the_end);
                }
                break;
            }
            // The event record itself is passed as the message, so a posted MIDI event must keep
            // its status and data bytes at the offsets of a midi_event.
            case seq_event::send_midi: call_local(func_8009192C, rdram, ctx, current, player); break;
            case seq_event::note_end: end_note(rdram, ctx, player, state_of_voice(get(rdram, current, payload1))); break;
            case seq_event::envelope: {
                const uint32_t voice = get(rdram, current, payload1);
                const uint32_t vs = state_of_voice(voice);
                const int32_t ramp = static_cast<int32_t>(get(rdram, current, payload2));
                // Only the attack moves on to the decay; another phase is left as it is.
                if (get(rdram, vs, voice_state::envelope_phase) == attack_phase) {
                    set(rdram, vs, voice_state::envelope_phase, decay_phase);
                }
                set(rdram, vs, voice_state::gain, get(rdram, current, payload_gain));
                set(rdram, vs, voice_state::envelope_end, wrapping_add(get(rdram, player, seq_player::time), ramp));
                // The envelope end was set just before, so later volume updates reach the new
                // level at the same time as this ramp.
                call_with(rdram, ctx, set_voice_volume, synth, voice, voice_volume(rdram, ctx, vs, player), ramp);
                break;
            }
            case seq_event::send_meta: call_local(func_8009168C, rdram, ctx, current, player); break;
            case seq_event::tick:
                // The tick posts itself again each time it is handled, so the queue does not run
                // empty while nothing else is scheduled.
                post(rdram, ctx, player, ev, seq_event::tick, static_cast<uint32_t>(get(rdram, player, seq_player::frame_time)));
                break;
            case seq_event::volume:
                set(rdram, player, seq_player::volume, get(rdram, current, payload_half));
                // The player volume is a factor of each note's volume, so the sounding notes are
                // recomputed as well.
                for (uint32_t vs = get(rdram, player, seq_player::voices_first); vs != 0;
                     vs = get(rdram, vs, voice_state::next)) {
                    update_volume(rdram, ctx, vs, player);
                }
                break;
            // The loop's markers and count are only stored here. func_800915B0 compares them with
            // the position each time it posts a sequence event.
            case seq_event::loop:
                set(rdram, player, seq_player::loop_start, get(rdram, current, payload1));
                set(rdram, player, seq_player::loop_end, get(rdram, current, payload2));
                set(rdram, player, seq_player::loop_count, get(rdram, current, payload3));
                break;
            case seq_event::channel_priority:
                set(rdram, channel_at(rdram, player, get(rdram, current, payload_channel)), channel_state::priority,
                    get(rdram, current, payload_priority));
                break;
            case seq_event::set_sequence: {
                const uint32_t sequence = get(rdram, current, payload1);
                set(rdram, player, seq_player::sequence, sequence);
                set(rdram, player, seq_player::tick_us,
                    sequence == 0 ? no_sequence_tick_us
                                  : trunc_w(get(rdram, sequence, midi_sequence::tick_scale) * get(rdram, tick_time_factor)));
                // Setting up the bank again returns the channels to their defaults, so controller
                // values from the previous sequence do not carry over.
                const uint32_t b = get(rdram, player, seq_player::bank);
                if (b != 0) call_local(func_80091204, rdram, ctx, player, b);
                break;
            }
            case seq_event::set_bank: {
                const uint32_t b = get(rdram, current, payload1);
                set(rdram, player, seq_player::bank, b);
                // A bank of 0 is stored but leaves the channels alone, so they keep the
                // instruments they have.
                if (b != 0) call_local(func_80091204, rdram, ctx, player, b);
                break;
            }
            case seq_event::play:
                // A play event while already playing is ignored. Posting again would put a second
                // chain of sequence events in the queue, and the sequence would be read twice as
                // fast.
                if (get(rdram, player, seq_player::state) != player_playing) {
                    set(rdram, player, seq_player::state, player_playing);
                    call_local(func_800915B0, rdram, ctx, player);
                }
                break;
            case seq_event::stop:
                // If a play event has set the state back to playing in the meantime, this stop no
                // longer applies and is dropped.
                if (get(rdram, player, seq_player::state) != player_stopping) break;
                // end_note takes the state off the allocated list, so reading the head again each
                // time works through the list until it is empty.
                while (get(rdram, player, seq_player::voices_first) != 0) {
                    end_note(rdram, ctx, player, get(rdram, player, seq_player::voices_first));
                }
                set(rdram, player, seq_player::time, 0);
                set(rdram, player, seq_player::state, player_stopped);
                break;
            case seq_event::stopping:
                if (get(rdram, player, seq_player::state) != player_playing) break;
                // Waiting sequence and MIDI events go first, so that no new note begins while the
                // others fade.
                call_with(rdram, ctx, remove_events_of_type, queue, static_cast<int32_t>(seq_event::next));
                call_with(rdram, ctx, remove_events_of_type, queue, static_cast<int32_t>(seq_event::send_midi));
                for (uint32_t vs = get(rdram, player, seq_player::voices_first); vs != 0;
                     vs = get(rdram, vs, voice_state::next)) {
                    // A note already due to end within 50 milliseconds keeps its own release. For
                    // the others any later note end has been removed, and they are given a release
                    // of that length.
                    if (call_local(func_80091498, rdram, ctx, player, vs + voice_state::voice,
                                   static_cast<uint32_t>(stop_release_us)) == 1) {
                        call_local(func_8009136C, rdram, ctx, player, vs + voice_state::voice,
                                   static_cast<uint32_t>(stop_release_us));
                    }
                }
                set(rdram, player, seq_player::state, player_stopping);
                post(rdram, ctx, player, ev, seq_event::stop, at_the_end);
                break;
            case seq_event::tremolo:
            case seq_event::vibrato: {
                const bool tremolo = get(rdram, current, event::type) == seq_event::tremolo;
                // The payload is the voice state here, not the voice, unlike in the envelope and
                // note end events.
                const uint32_t vs = get(rdram, current, payload1);
                const uint32_t value_out = frame.local(0x38);
                // The step routine gets the oscillator's own state word, writes the new value and
                // returns the delay until its next step.
                const uint32_t delta = call_table_word(rdram, ctx, player + seq_player::osc_step.offset,
                                                       get(rdram, current, payload2), value_out);
                const float value = read_f32(rdram, value_out);
                if (tremolo) {
                    set(rdram, vs, voice_state::tremolo, tremolo_byte(value));
                    update_volume(rdram, ctx, vs, player);
                } else {
                    set(rdram, vs, voice_state::vibrato, value);
                    // The channel travels in the event, so the current bend ratio is taken into
                    // account at each step.
                    const uint32_t channel = channel_at(rdram, player, get(rdram, current, payload_vibrato_channel));
                    const float pitch = get(rdram, channel, channel_state::bend_ratio) *
                                        (value * get(rdram, vs, voice_state::pitch_ratio));
                    call_with(rdram, ctx, set_voice_pitch, synth, vs + voice_state::voice, pitch);
                }
                // The same event goes back into the queue with its payload unchanged, so the
                // oscillator runs on until func_80092770 removes its step.
                copy_bytes(rdram, ev, current, event::size);
                call_with(rdram, ctx, post_event, queue, ev, delta);
                break;
            }
            default: break;
        }
        // The next event is copied over the one just handled, so nothing may be needed from the
        // old record after this point.
        int32_t d = static_cast<int32_t>(call_with(rdram, ctx, next_event, queue, current));
        if (get(rdram, current, event::type) == no_event) {
            // The tick was lost to a full queue: without it the handler would spin on an empty
            // queue. Queue the tick again and come back after a frame.
            post(rdram, ctx, player, ev, seq_event::tick, static_cast<uint32_t>(get(rdram, player, seq_player::frame_time)));
            d = static_cast<int32_t>(call_with(rdram, ctx, next_event, queue, current));
        }
        // Events due at the same moment have a delta of 0 and are handled within this call.
        // Otherwise the time is moved on now, so it is already right when the waiting event is
        // handled on the next call.
        if (d != 0) {
            set(rdram, player, seq_player::last_delta, d);
            set(rdram, player, seq_player::time, wrapping_add(get(rdram, player, seq_player::time), d));
            set_result(ctx, d);
            return;
        }
        set(rdram, player, seq_player::last_delta, 0);
    }
}

// Removes a voice state's queued oscillator steps, stopping each oscillator.
void func_80092770(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t vs = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t item = read_u32(rdram, player + seq_player::queue + event_queue::timed_list);
    // The flags show how many steps are still queued, so the walk stops as soon as both are clear
    // instead of going through the whole queue.
    while (item != 0 && get(rdram, vs, voice_state::oscillators) != 0) {
        const uint32_t next = get(rdram, item, audio_link::next);
        const uint32_t ev = item + event_item::event;
        const int16_t type = get(rdram, ev, event::type);
        if ((type == seq_event::tremolo || type == seq_event::vibrato) && get(rdram, ev, payload1) == vs) {
            // The stop routine gets the oscillator's state word from the event, so it must be
            // called before the item is given back.
            call_table_word(rdram, ctx, player + seq_player::osc_stop.offset, get(rdram, ev, payload2));
            remove_item(rdram, ctx, player, item);
            const uint8_t flag = type == seq_event::tremolo ? tremolo_flag : vibrato_flag;
            set(rdram, vs, voice_state::oscillators, static_cast<uint8_t>(get(rdram, vs, voice_state::oscillators) & ~flag));
        }
        item = next;
    }
}

// Gives every channel instrument 0 and the channel defaults.
void func_80092874(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    // An instrument of 0 makes the sound lookup fail, so the channels play nothing until a bank or
    // a program change gives them one.
    for (uint32_t ch = 0; ch < get(rdram, player, seq_player::channel_count); ++ch) {
        set(rdram, channel_at(rdram, player, ch), channel_state::instrument, 0u);
        call_local(func_80091184, rdram, ctx, player, ch);
    }
}

// Builds the sequence player: channels, voice states, event queue and its client entry.
void func_800928E4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t config = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t h = get(rdram, config, seq_player_config::heap);
    set(rdram, player, seq_player::bank, 0u);
    set(rdram, player, seq_player::sequence, 0u);
    set(rdram, player, seq_player::synth, get(rdram, audio_synth_ptr));
    set(rdram, player, seq_player::unused_ff, uint16_t{0x00FF});
    set(rdram, player, seq_player::tick_us, no_sequence_tick_us);
    set(rdram, player, seq_player::last_delta, 0);
    set(rdram, player, seq_player::state, player_stopped);
    set(rdram, player, seq_player::volume, int16_t{0x7FFF});
    set(rdram, player, seq_player::frame_time, frame_us);
    set(rdram, player, seq_player::time, 0);
    set(rdram, player, seq_player::config_byte, get(rdram, config, seq_player_config::config_byte));
    set(rdram, player, seq_player::osc_setup, get(rdram, config, seq_player_config::osc_setup));
    set(rdram, player, seq_player::osc_step, get(rdram, config, seq_player_config::osc_step));
    set(rdram, player, seq_player::osc_stop, get(rdram, config, seq_player_config::osc_stop));
    set(rdram, player, seq_player::loop_start, 0u);
    set(rdram, player, seq_player::loop_end, 0u);
    set(rdram, player, seq_player::loop_count, 0);
    set(rdram, player + seq_player::current, event::type, seq_event::tick);
    // The count must be stored and the channel records allocated before func_80092874 runs, since
    // it goes through the channels by that count.
    const uint8_t channels = get(rdram, config, seq_player_config::channels);
    set(rdram, player, seq_player::channel_count, channels);
    set(rdram, player, seq_player::channels,
        allocate_records(rdram, ctx, h, channels, channel_state::size, "sequence channels"));
    call_local(func_80092874, rdram, ctx, player);
    const int32_t voices = get(rdram, config, seq_player_config::voices);
    const uint32_t states = allocate_records(rdram, ctx, h, static_cast<uint32_t>(voices), voice_state::size,
                                             "sequence voice states");
    set(rdram, player, seq_player::voices_free, 0u);
    // Each state is pushed at the head of the free list, so the last one allocated is the first to
    // be used.
    for (int32_t i = 0; i < voices; ++i) {
        const uint32_t vs = states + static_cast<uint32_t>(i) * voice_state::size;
        set(rdram, vs, voice_state::next, get(rdram, player, seq_player::voices_free));
        set(rdram, player, seq_player::voices_free, vs);
    }
    set(rdram, player, seq_player::voices_first, 0u);
    set(rdram, player, seq_player::voices_last, 0u);
    // This is the number of events that can wait at once. Ticks, note ends, envelopes and
    // oscillator steps share these items with the sequence.
    const int32_t events = get(rdram, config, seq_player_config::events);
    const uint32_t items = allocate_records(rdram, ctx, h, static_cast<uint32_t>(events), event_item::size,
                                            "sequence events");
    call_with(rdram, ctx, init_event_queue, player + seq_player::queue, items, events);
    set(rdram, player, client::next, 0u);
    set(rdram, player, client::handler, sequence_player_handler);
    set(rdram, player, client::data, player);
    // The player is added to the synthesizer's clients last, when its queue, channels and voice
    // states are ready for the handler.
    call_with(rdram, ctx, add_client, get(rdram, player, seq_player::synth), player);
}

// Gives the player a bank, applied by its handler.
void func_80092A70(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    // The bank takes effect when the handler reaches this event, in order with the others already
    // due, and not when this routine returns.
    const uint32_t ev = frame.local(0x18);
    set(rdram, ev, payload1, b);
    post(rdram, ctx, player, ev, seq_event::set_bank, 0u);
}

} // extern "C"
