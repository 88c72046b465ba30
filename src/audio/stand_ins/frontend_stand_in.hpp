// Controls of the stand-in shell state, for tests and tools that run without the shell.
#pragma once
#include <cstdint>

namespace brelk::stand_in {
void set_sound_settings(uint32_t master_volume, bool mute_when_unfocused);
} // namespace brelk::stand_in
