// What the audio output reads of the application shell: device, speed, focus, sound settings.
#pragma once
#include <atomic>
#include <cstdint>

#include <SDL2/SDL.h>

namespace brelk {

// The SDL playback device opened by the program entry.
extern SDL_AudioDeviceID audio_device;
// The --speed option (at least 1); at 2 or more the audio plays nothing.
extern uint32_t game_speed;
// 1 while the window has the input focus.
extern std::atomic<uint8_t> window_focused;

namespace config {
// master_volume (0..100) in the low 32 bits, mute_when_unfocused as bit 32.
uint64_t get_sound_settings();
} // namespace config

} // namespace brelk
