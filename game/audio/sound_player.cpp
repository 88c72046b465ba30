// The sound player: slots that each play one sound of the effects bank on a synthesizer voice,
// with the sound's envelope scaled in time by the slot's pitch, driven by its event queue.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
// Declared ahead of its definition because end_voice, inside the namespace, clears a slot's queued
// events through it.
void func_80092AB0(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// Microseconds between ticks; it is stored as the player's frame_time and also delays the first
// tick.
constexpr int32_t frame_us = 16000;
// A volume event glides to its new level over 1 ms instead of jumping there.
constexpr int32_t volume_ramp_us = 1000;
// The largest int32_t, about 35.8 minutes in microseconds.
constexpr int32_t longest_time = 0x7FFFFFFF;
constexpr int16_t slot_priority_default = 5;

// Sound-player event payloads.
constexpr Field<uint32_t> event_slot{0x04};
// This field and the two below are views of the same payload offset, and the event type decides
// which one applies: the byte for pan and fx_mix, the half for volume, the float for pitch.
constexpr Field<uint8_t> event_byte{0x08};
constexpr Field<int16_t> event_half{0x08};
constexpr Field<float> event_float{0x08};

// An envelope time of the slot's sound scaled by its pitch; past the limit, the longest time.
int32_t scaled_time(const uint8_t* rdram, int32_t time, float pitch) {
    // A higher pitch shortens the time: 10000 at pitch 2.0 gives 5000, and at pitch 0.5 gives
    // 20000.
    const float q = cvt_s_w(time) / pitch;
    // The range test comes before the truncation so that an oversized quotient never reaches the
    // integer conversion. A NaN quotient fails the comparison too and yields longest_time.
    if (to_double(q) <= get(rdram, scaled_time_limit)) return trunc_w(q);
    return longest_time;
}

uint8_t clamped_pan(int32_t pan) {
    if (pan <= 0) return 0;
    if (pan >= 127) return 127;
    return static_cast<uint8_t>(pan);
}

// An envelope volume of 127 passes the slot volume through unchanged and lower values scale it
// down, truncating: 20000 with 64 gives 1280000 / 127 = 10078.
int16_t envelope_level(int32_t slot_volume, uint8_t envelope_volume) {
    return static_cast<int16_t>(slot_volume * envelope_volume / 127);
}

// Lives for one run of func_80092B3C. Both locals are addresses in that function's guest frame, so
// a Handler must not outlast the frame.
struct Handler {
    uint8_t* rdram;
    zirera_context* ctx;
    uint32_t player;
    uint32_t event_local;  // an AudioEvent in the handler's frame
    uint32_t config_local;  // a voice configuration in the handler's frame

    uint32_t synth() const { return get(rdram, player, snd_player::synth); }
    uint32_t queue() const { return player + snd_player::queue; }

    // Each post reuses the one scratch event and fills in only its type and slot. That is enough
    // for the types posted here (tick, decay, stop and end), whose handling reads no payload.
    void post(int16_t type, uint32_t slot, int32_t delta) {
        set(rdram, event_local, event::type, type);
        set(rdram, event_local, event_slot, slot);
        call_with(rdram, ctx, post_event, queue(), event_local, delta);
    }
    // The test for a sound matters to callers: envelope_of and voice_pan read through the sound
    // address without checking it.
    bool playing(uint32_t slot) const {
        return get(rdram, slot, sound_slot::state) == slot_playing && get(rdram, slot, sound_slot::sound) != 0;
    }
    uint32_t envelope_of(uint32_t slot) const { return get(rdram, get(rdram, slot, sound_slot::sound), sound::envelope); }
    // A slot pan of 64 leaves the sound's own pan unchanged. The sum can leave the range, so it is
    // clamped: 100 + 100 - 64 = 136 becomes 127, and 20 + 30 - 64 = -14 becomes 0.
    uint8_t voice_pan(uint32_t slot) const {
        return clamped_pan(get(rdram, get(rdram, slot, sound_slot::sound), sound::pan) +
                           get(rdram, slot, sound_slot::pan) - 64);
    }
    // Reached from an end event, or directly from stop when the release takes no time. Marking the
    // slot stopped is what lets play accept it again.
    void end_voice(uint32_t slot) {
        call_with(rdram, ctx, stop_voice, synth(), slot + sound_slot::voice);
        call_with(rdram, ctx, free_voice, synth(), slot + sound_slot::voice);
        // Drops whatever the slot still has queued, such as a pending decay or stop, which would
        // otherwise act on a later sound in the same slot. A play already queued for the slot goes
        // as well.
        call_local(func_80092AB0, rdram, ctx, queue(), slot);
        set(rdram, slot, sound_slot::state, slot_stopped);
    }

    void play(uint32_t slot) {
        const uint32_t sound_record = get(rdram, slot, sound_slot::sound);
        // A play event for a slot that is still playing or fading out is ignored, not queued for
        // later.
        if (get(rdram, slot, sound_slot::state) != slot_stopped || sound_record == 0) return;
        const uint32_t voice = slot + sound_slot::voice;
        set(rdram, config_local, voice_config::priority, get(rdram, slot, sound_slot::priority));
        set(rdram, config_local, voice_config::effect_bus, int16_t{0});
        set(rdram, config_local, voice_config::unity, uint8_t{0});
        call_with(rdram, ctx, allocate_voice, synth(), voice, config_local);
        const uint32_t env = get(rdram, sound_record, sound::envelope);
        const int16_t attack = envelope_level(get(rdram, slot, sound_slot::volume), get(rdram, env, envelope::attack_volume));
        const uint8_t pan = voice_pan(slot);
        call_with(rdram, ctx, start_voice, synth(), voice, get(rdram, sound_record, sound::sample));
        set(rdram, slot, sound_slot::state, slot_playing);
        call_with(rdram, ctx, set_voice_pan, synth(), voice, static_cast<uint32_t>(pan));
        call_with(rdram, ctx, set_voice_volume, synth(), voice, static_cast<int32_t>(attack),
                  get(rdram, env, envelope::attack_time));
        call_with(rdram, ctx, set_voice_pitch, synth(), voice, get(rdram, slot, sound_slot::pitch));
        call_with(rdram, ctx, set_voice_fx_mix, synth(), voice, static_cast<uint32_t>(get(rdram, slot, sound_slot::fx_mix)));
        // Starts the envelope's chain of events: this decay event posts a stop, and the stop posts
        // an end. With an attack time of 20000 and pitch 2.0, the decay comes due after 10000
        // microseconds.
        post(snd_event::decay, slot,
             scaled_time(rdram, get(rdram, env, envelope::attack_time), get(rdram, slot, sound_slot::pitch)));
    }

    void stop(uint32_t slot) {
        // A slot already in slot_stopping fails this test, so a second stop neither restarts the
        // fade nor posts another end.
        if (!playing(slot)) return;
        const int32_t t = scaled_time(rdram, get(rdram, envelope_of(slot), envelope::release_time),
                                      get(rdram, slot, sound_slot::pitch));
        call_with(rdram, ctx, set_voice_volume, synth(), slot + sound_slot::voice, 0u, t);
        // A zero release, or one truncated to zero such as 1 at pitch 2.0, ends the voice at once.
        // Otherwise the voice must stay allocated until the fade is over, so an end event is
        // posted for that moment.
        if (t == 0) {
            end_voice(slot);
        } else {
            post(snd_event::end, slot, t);
            set(rdram, slot, sound_slot::state, slot_stopping);
        }
    }

    void decay(uint32_t slot) {
        // Every pending event of a slot goes when its voice ends, so a decay finds its sound set.
        if (get(rdram, slot, sound_slot::sound) == 0) return;
        const uint32_t env = envelope_of(slot);
        const int32_t decay_time = get(rdram, env, envelope::decay_time);
        // A decay time of -1 holds the sound: no stop is posted from here, so it goes on until a
        // stop event arrives from elsewhere.
        if (decay_time == -1) return;
        const int32_t t = scaled_time(rdram, decay_time, get(rdram, slot, sound_slot::pitch));
        const int16_t level = envelope_level(get(rdram, slot, sound_slot::volume), get(rdram, env, envelope::decay_volume));
        call_with(rdram, ctx, set_voice_volume, synth(), slot + sound_slot::voice, static_cast<int32_t>(level), t);
        // Due just as the ramp to the decay volume finishes, so the release starts from that
        // level.
        post(snd_event::stop, slot, t);
    }

    void handle(uint32_t ev) {
        const uint32_t slot = get(rdram, ev, event_slot);
        switch (get(rdram, ev, event::type)) {
            // The tick posts its own successor, which keeps the queue from running empty. It
            // carries slot 0, so clearing the events of a real slot leaves it queued.
            case snd_event::tick: post(snd_event::tick, 0, get(rdram, player, snd_player::frame_time)); break;
            case snd_event::play: play(slot); break;
            case snd_event::stop: stop(slot); break;
            case snd_event::pan:
                set(rdram, slot, sound_slot::pan, get(rdram, ev, event_byte));
                // The value is stored whatever the state, so the next play picks it up. Only a
                // playing voice is updated now; the volume, pitch and fx_mix cases work the same
                // way.
                if (playing(slot)) {
                    call_with(rdram, ctx, set_voice_pan, synth(), slot + sound_slot::voice,
                              static_cast<uint32_t>(voice_pan(slot)));
                }
                break;
            case snd_event::volume:
                set(rdram, slot, sound_slot::volume, get(rdram, ev, event_half));
                if (playing(slot)) {
                    // Uses the decay volume even if the attack is still running.
                    const int16_t level = envelope_level(get(rdram, slot, sound_slot::volume),
                                                         get(rdram, envelope_of(slot), envelope::decay_volume));
                    call_with(rdram, ctx, set_voice_volume, synth(), slot + sound_slot::voice,
                              static_cast<int32_t>(level), volume_ramp_us);
                }
                break;
            case snd_event::pitch: {
                float pitch = get(rdram, ev, event_float);
                // The pitch is later the divisor in scaled_time, so a value below smallest_pitch
                // is replaced before it is stored. Events already queued keep their delays; a new
                // pitch affects only times computed afterwards.
                if (to_double(pitch) < get(rdram, smallest_pitch)) pitch = get(rdram, smallest_pitch_replacement);
                set(rdram, slot, sound_slot::pitch, pitch);
                if (get(rdram, slot, sound_slot::state) == slot_playing) {
                    call_with(rdram, ctx, set_voice_pitch, synth(), slot + sound_slot::voice, pitch);
                }
                break;
            }
            case snd_event::decay: decay(slot); break;
            case snd_event::end: end_voice(slot); break;
            case snd_event::fx_mix:
                set(rdram, slot, sound_slot::fx_mix, get(rdram, ev, event_byte));
                if (get(rdram, slot, sound_slot::state) == slot_playing) {
                    call_with(rdram, ctx, set_voice_fx_mix, synth(), slot + sound_slot::voice,
                              static_cast<uint32_t>(get(rdram, slot, sound_slot::fx_mix)));
                }
                break;
            default: break;
        }
    }
};

} // namespace

extern "C" {

// Removes every queued event of a slot; each removed delta goes to the event after it.
void func_80092AB0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t queue = arg_u32(ctx, 0);
    const uint32_t slot = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    // Each item's delta counts from the event before it, so the walk has to repair the deltas as
    // it removes items.
    uint32_t item = read_u32(rdram, queue + event_queue::timed_list);
    while (item != 0) {
        // Read before the item is relinked, since moving it to the free list changes its links.
        const uint32_t next = get(rdram, item, audio_link::next);
        if (get(rdram, item + event_item::event, event_slot) == slot) {
            // With deltas 100, 200 and 300, removing the second makes the third 500, so it is
            // still due at 600. Neighbouring matches pass their sum along, and the last item's
            // delta is simply dropped.
            if (next != 0) {
                set(rdram, next, event_item::delta,
                    wrapping_add(get(rdram, next, event_item::delta), get(rdram, item, event_item::delta)));
            }
            call_with(rdram, ctx, unlink_node, item);
            call_with(rdram, ctx, link_after, item, queue + event_queue::free_list);
        }
        item = next;
    }
}

// Handles every event due now and returns the microseconds until the next one.
void func_80092B3C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x50);
    Handler h{rdram, ctx, player, frame.local(0x20), frame.local(0x30)};
    const uint32_t current = player + snd_player::current_event;
    for (;;) {
        // The event handled first was fetched by the previous run, or by func_80093084 before the
        // first run; its delay has elapsed by now.
        h.handle(current);
        int32_t d = static_cast<int32_t>(call_with(rdram, ctx, next_event, h.queue(), current));
        if (get(rdram, current, event::type) == no_event) {
            // The tick was lost to a full queue: without it the handler would spin on an empty
            // queue. Queue the tick again and come back after a frame.
            h.post(snd_event::tick, 0, get(rdram, player, snd_player::frame_time));
            d = static_cast<int32_t>(call_with(rdram, ctx, next_event, h.queue(), current));
        }
        // A nonzero delay means the event now in current_event is not due yet. It stays there for
        // the next run, while a zero delay loops to handle it at once.
        if (d != 0) {
            set(rdram, player, snd_player::last_delta, d);
            set(rdram, player, snd_player::time, wrapping_add(get(rdram, player, snd_player::time), d));
            set_result(ctx, d);
            return;
        }
        set(rdram, player, snd_player::last_delta, 0);
    }
}

// Builds the sound player: its slots, its event queue, its client entry and the first tick.
void func_80093084(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t config = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t ev = frame.local(0x20);
    const uint32_t heap_record = get(rdram, config, snd_player_config::heap);
    set(rdram, player, snd_player::current, -1);
    set(rdram, player, snd_player::frame_time, frame_us);
    const int32_t slots = get(rdram, config, snd_player_config::slots);
    set(rdram, player, snd_player::slot_count, slots);
    const uint32_t slot_array = allocate_records(rdram, ctx, heap_record, 1,
                                                 static_cast<uint32_t>(slots) * sound_slot::size, "sound slots");
    set(rdram, player, snd_player::slots, slot_array);
    // A zero sound marks a slot as empty, which both play and playing test for.
    for (int32_t i = 0; i < slots; ++i) set(rdram, slot_array + static_cast<uint32_t>(i) * sound_slot::size, sound_slot::sound, 0u);
    const int32_t events = get(rdram, config, snd_player_config::events);
    const uint32_t items = allocate_records(rdram, ctx, heap_record, static_cast<uint32_t>(events), event_item::size,
                                            "sound events");
    // The queue has to be set up before the first tick is posted to it below.
    call_with(rdram, ctx, init_event_queue, player + snd_player::queue, items, events);
    set(rdram, player, client::next, 0u);
    set(rdram, player, client::handler, sound_player_handler);
    set(rdram, player, client::data, player);
    set(rdram, player, snd_player::synth, get(rdram, audio_synth_ptr));
    // Registered only after the handler, data and synth fields are filled in.
    call_with(rdram, ctx, add_client, get(rdram, player, snd_player::synth), player);
    set(rdram, ev, event::type, snd_event::tick);
    // The tick is then fetched straight into current_event, because func_80092B3C handles that
    // event before it asks the queue for another.
    call_with(rdram, ctx, post_event, player + snd_player::queue, ev, frame_us);
    set(rdram, player, snd_player::last_delta,
        static_cast<int32_t>(call_with(rdram, ctx, next_event, player + snd_player::queue, player + snd_player::current_event)));
}

} // extern "C"
