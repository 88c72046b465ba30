// The audio interface: the sample rate and the game's audio buffers, handed to the
// frontend's audio callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vesper::audio {

// The frontend's audio members; a null member is not offered.
struct Callbacks {
    // Samples as they lie in guest memory; count of 16-bit samples of both channels.
    void (*queue_samples)(int16_t* samples, std::size_t count) = nullptr;
    uint32_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(uint32_t rate) = nullptr;
};

void set_callbacks(const Callbacks& callbacks);

} // namespace vesper::audio

namespace vesper {

constexpr uint32_t initial_audio_rate = 48000;

// audio_interface.cpp
void init_audio();
void set_audio_frequency(uint32_t rate);
uint32_t get_audio_frequency();
void queue_audio_buffer(uint8_t* rdram, int32_t address, uint32_t byte_length);
uint32_t get_remaining_audio_bytes();

} // namespace vesper
