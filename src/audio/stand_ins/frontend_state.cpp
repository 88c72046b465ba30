// Stand-in for the application shell's audio-related state, until the shell provides it.
#include "brelk/audio/frontend_state.hpp"

#include "frontend_stand_in.hpp"

namespace brelk {

SDL_AudioDeviceID audio_device = 0;
uint32_t game_speed = 1;
std::atomic<uint8_t> window_focused{1};

namespace stand_in {
std::atomic<uint64_t> sound_settings{100};
void set_sound_settings(uint32_t master_volume, bool mute_when_unfocused) {
    sound_settings = uint64_t(master_volume > 100 ? 100 : master_volume) | (uint64_t(mute_when_unfocused) << 32);
}
} // namespace stand_in

namespace config {
uint64_t get_sound_settings() { return stand_in::sound_settings.load(); }
} // namespace config

} // namespace brelk
