// The build of the whole cartridge from its domains.
#include "cartridge/game_cartridge.hpp"

#include "cartridge/match_data.hpp"
#include "cartridge/screen_data.hpp"

namespace brelk::cartridge {

Cartridge build_game_cartridge() {
    Cartridge cartridge;
    // Room in the game's data after its text colours, up to its fonts.
    cartridge.set_data_pool(0x8009F500, 0x800A3200);
    add_boot_data(cartridge);
    add_graphics_microcode(cartridge);
    // The audio data first: it lies at fixed ROM offsets that the other domains' free-space
    // allocations must leave alone.
    add_audio_data(cartridge);
    add_system_constants(cartridge);
    const std::vector<std::string> teams = add_league_data(cartridge);
    add_attract_data(cartridge);
    add_text_data(cartridge);
    add_front_end_data(cartridge);
    add_screen_data(cartridge);
    add_animation_data(cartridge);
    add_match_data(cartridge);
    add_match_art(cartridge);
    // Last: it fills every asset number the domains above left free.
    add_team_assets(cartridge, teams);
    cartridge.seal();
    return cartridge;
}

} // namespace brelk::cartridge
