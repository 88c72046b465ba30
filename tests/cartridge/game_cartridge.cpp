// The build of the whole cartridge from its domains.
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

Cartridge build_game_cartridge() {
    Cartridge cartridge;
    add_boot_data(cartridge);
    add_graphics_microcode(cartridge);
    add_audio_data(cartridge);
    cartridge.seal();
    return cartridge;
}

} // namespace brelk::cartridge
