// The audio interface: the sample rate and the game's audio buffers, handed to the
// frontend's audio callbacks.
#pragma once
#include <cstdint>

// The frontend's audio callback set, vesper::audio::Callbacks, and its set_callbacks.
#include "vesper/vesper.hpp"

namespace vesper {

constexpr uint32_t initial_audio_rate = 48000;

// audio_interface.cpp
void init_audio();
void set_audio_frequency(uint32_t rate);
uint32_t get_audio_frequency();
void queue_audio_buffer(uint8_t* rdram, int32_t address, uint32_t byte_length);
uint32_t get_remaining_audio_bytes();

} // namespace vesper
