// The audio interface: rate changes and finished buffers go to the frontend's audio callbacks.
#include "vesper/audio_interface.hpp"

#include "vesper/guest_memory.hpp"

namespace vesper {

namespace {

audio::Callbacks audio_callbacks{};
uint32_t sample_rate = initial_audio_rate;

} // namespace

void audio::set_callbacks(const Callbacks& callbacks) {
    audio_callbacks = callbacks;
}

void init_audio() {
    set_audio_frequency(initial_audio_rate);
}

void set_audio_frequency(uint32_t rate) {
    if (audio_callbacks.set_frequency != nullptr) {
        audio_callbacks.set_frequency(rate);
    }
    sample_rate = rate;
}

uint32_t get_audio_frequency() {
    return sample_rate;
}

void queue_audio_buffer(uint8_t* rdram, int32_t address, uint32_t byte_length) {
    if (byte_length < 2 || audio_callbacks.queue_samples == nullptr) {
        return;
    }
    // Handed over as the guest words lie: each word's two samples come swapped, and the
    // frontend swaps them back.
    auto* samples = reinterpret_cast<int16_t*>(rdram + (static_cast<int64_t>(address) + 0x80000000LL));
    audio_callbacks.queue_samples(samples, byte_length / 2);
}

uint32_t get_remaining_audio_bytes() {
    // Four bytes per 16-bit stereo frame; without the member the game sees a short queue.
    uint32_t queued = audio_callbacks.get_frames_remaining != nullptr ? 4 * audio_callbacks.get_frames_remaining() : 100;
    uint32_t one_frame = static_cast<uint32_t>(static_cast<float>(sample_rate / 60) * 1.0f);
    return queued >= one_frame ? queued - one_frame : 0;
}

} // namespace vesper
