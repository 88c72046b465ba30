// The match's assets, built from their domains' plans.
#include "cartridge/game_cartridge.hpp"
#include "cartridge/match_scene.hpp"

namespace brelk::cartridge {

void add_match_art(Cartridge& cartridge) {
    art::add_graphics_constants(cartridge);
    art::add_camera_data(cartridge);
    art::AssetPlan match("match", art::match_segment, art::match_directory);
    art::add_figure_art(cartridge, match);
    art::add_hud_art(cartridge, match);
    art::add_pause_art(cartridge, match);
    art::add_scene_art(cartridge, match);
    art::add_presentation_art(cartridge, match);
    // The object names the registry falls back to.
    match.empty_object("SCENE_ROOT");
    match.empty_object("NO_MODEL");
    std::map<std::string, uint32_t> texels;
    add_asset(cartridge, art::match_asset, match.build(&texels), match.name());
    art::add_arena(cartridge, texels.at("LOGOBASE"));
    art::add_skills_asset(cartridge);
}

} // namespace brelk::cartridge
