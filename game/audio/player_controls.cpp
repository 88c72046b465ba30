// The control routines of the two players: the sound player's slot routines and the events that
// the audio manager posts to both players, applied by their handlers in the next audio frame.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

constexpr Field<uint32_t> event_slot{0x04};
constexpr Field<uint8_t> event_byte{0x08};
constexpr Field<int16_t> event_half{0x08};
constexpr Field<uint32_t> event_word{0x08};
constexpr Field<uint32_t> seq_event_word{0x04};
constexpr Field<int16_t> seq_event_half{0x04};
constexpr Field<uint32_t> seq_event_end{0x08};
constexpr Field<int32_t> seq_event_count{0x0C};

uint32_t current_slot(const uint8_t* rdram, uint32_t player) {
    return get(rdram, player, snd_player::slots) +
           static_cast<uint32_t>(get(rdram, player, snd_player::current)) * sound_slot::size;
}

// Posts a sound-player event for the current slot; `fill` writes its value.
template <typename Fill>
void post_for_slot(uint8_t* rdram, zirera_context* ctx, uint32_t player, int16_t type, int32_t delta, Fill fill) {
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t ev = frame.local(0x18);
    set(rdram, ev, event::type, type);
    set(rdram, ev, event_slot, current_slot(rdram, player));
    fill(ev);
    call_with(rdram, ctx, post_event, player + snd_player::queue, ev, delta);
}

template <typename Fill>
void post_to_sequence(uint8_t* rdram, zirera_context* ctx, uint32_t player, int16_t type, Fill fill) {
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t ev = frame.local(0x18);
    set(rdram, ev, event::type, type);
    fill(ev);
    call_with(rdram, ctx, post_event, player + seq_player::queue, ev, 0u);
}

} // namespace

extern "C" {

// Makes a slot current for the controls that follow.
void func_80090110(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    set(rdram, player, snd_player::current, static_cast<int32_t>(static_cast<int16_t>(arg_u32(ctx, 1))));
}

// Asks the current slot to stop.
void func_80090130(uint8_t* rdram, zirera_context* ctx) {
    post_for_slot(rdram, ctx, arg_u32(ctx, 0), snd_event::stop, 0, [](uint32_t) {});
}

// The state of the current slot as of the last audio frame.
void func_80090180(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    set_result(ctx, get(rdram, current_slot(rdram, player), sound_slot::state));
}

// Frees a stopped slot; the current index goes when it named that slot.
void func_800901A0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const int32_t index = arg_s32(ctx, 1);
    const uint32_t slot = get(rdram, player, snd_player::slots) + static_cast<uint32_t>(index) * sound_slot::size;
    if (get(rdram, slot, sound_slot::state) != slot_stopped) return;
    set(rdram, slot, sound_slot::sound, 0u);
    if (get(rdram, player, snd_player::current) == index) set(rdram, player, snd_player::current, -1);
}

// Takes the first free slot for a sound; -1 when every slot is taken.
void func_800901F0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    const uint32_t sound_record = arg_u32(ctx, 1);
    const int32_t count = get(rdram, player, snd_player::slot_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t slot = get(rdram, player, snd_player::slots) + static_cast<uint32_t>(i) * sound_slot::size;
        if (get(rdram, slot, sound_slot::sound) != 0) continue;
        set(rdram, slot, sound_slot::sound, sound_record);
        set(rdram, slot, sound_slot::priority, int16_t{5});
        set(rdram, slot, sound_slot::state, slot_stopped);
        set(rdram, slot, sound_slot::pan, uint8_t{64});
        set(rdram, slot, sound_slot::fx_mix, uint8_t{0});
        set(rdram, slot, sound_slot::pitch, 1.0f);
        set(rdram, slot, sound_slot::volume,
            static_cast<int16_t>(static_cast<int32_t>(get(rdram, sound_record, sound::volume)) * 32767 / 127));
        set_result(ctx, i);
        return;
    }
    set_result(ctx, -1);
}

// Sets the current slot's pitch ratio.
void func_80090290(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t bits = arg_u32(ctx, 1);
    post_for_slot(rdram, ctx, arg_u32(ctx, 0), snd_event::pitch, 0,
                  [&](uint32_t ev) { set(rdram, ev, event_word, bits); });
}

// Sets the current slot's effect mix.
void func_800902F0(uint8_t* rdram, zirera_context* ctx) {
    const uint8_t amount = static_cast<uint8_t>(arg_u32(ctx, 1));
    post_for_slot(rdram, ctx, arg_u32(ctx, 0), snd_event::fx_mix, 0,
                  [&](uint32_t ev) { set(rdram, ev, event_byte, amount); });
}

// Sets the current slot's pan.
void func_80090350(uint8_t* rdram, zirera_context* ctx) {
    const uint8_t pan = static_cast<uint8_t>(arg_u32(ctx, 1));
    post_for_slot(rdram, ctx, arg_u32(ctx, 0), snd_event::pan, 0, [&](uint32_t ev) { set(rdram, ev, event_byte, pan); });
}

// Sets the current slot's volume.
void func_800903B0(uint8_t* rdram, zirera_context* ctx) {
    const int16_t volume = static_cast<int16_t>(arg_u32(ctx, 1));
    post_for_slot(rdram, ctx, arg_u32(ctx, 0), snd_event::volume, 0,
                  [&](uint32_t ev) { set(rdram, ev, event_half, volume); });
}

// Plays the current slot after a delay, whatever its state.
void func_80090410(uint8_t* rdram, zirera_context* ctx) {
    post_for_slot(rdram, ctx, arg_u32(ctx, 0), snd_event::play, arg_s32(ctx, 1), [](uint32_t) {});
}

// Plays the current slot when it is stopped.
void func_80090460(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t player = arg_u32(ctx, 0);
    if (get(rdram, current_slot(rdram, player), sound_slot::state) != slot_stopped) return;
    post_for_slot(rdram, ctx, player, snd_event::play, 0, [](uint32_t) {});
}

// The sequence player's state.
void func_800904D0(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, get(rdram, arg_u32(ctx, 0), seq_player::state));
}

// Asks the sequence player to stop.
void func_800904E0(uint8_t* rdram, zirera_context* ctx) {
    post_to_sequence(rdram, ctx, arg_u32(ctx, 0), seq_event::stopping, [](uint32_t) {});
}

// Sets the sequence player's loop: start and end markers and the count of further passes.
void func_80090B30(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t start = arg_u32(ctx, 1);
    const uint32_t end = arg_u32(ctx, 2);
    const int32_t count = arg_s32(ctx, 3);
    post_to_sequence(rdram, ctx, arg_u32(ctx, 0), seq_event::loop, [&](uint32_t ev) {
        set(rdram, ev, seq_event_word, start);
        set(rdram, ev, seq_event_end, end);
        set(rdram, ev, seq_event_count, count);
    });
}

// Sets the sequence player's volume.
void func_80090B70(uint8_t* rdram, zirera_context* ctx) {
    const int16_t volume = static_cast<int16_t>(arg_u32(ctx, 1));
    post_to_sequence(rdram, ctx, arg_u32(ctx, 0), seq_event::volume,
                     [&](uint32_t ev) { set(rdram, ev, seq_event_half, volume); });
}

// Gives the sequence player a sequence.
void func_80090BB0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t sequence = arg_u32(ctx, 1);
    post_to_sequence(rdram, ctx, arg_u32(ctx, 0), seq_event::set_sequence,
                     [&](uint32_t ev) { set(rdram, ev, seq_event_word, sequence); });
}

// Starts the sequence player.
void func_80090BF0(uint8_t* rdram, zirera_context* ctx) {
    post_to_sequence(rdram, ctx, arg_u32(ctx, 0), seq_event::play, [](uint32_t) {});
}

} // extern "C"
