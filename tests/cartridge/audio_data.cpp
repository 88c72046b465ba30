// The cartridge's audio data.
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

void add_audio_data(Cartridge&) {}

} // namespace brelk::cartridge
