// The match's assets, built from their domains' plans.
#include "cartridge/game_cartridge.hpp"
#include "cartridge/match_scene.hpp"

namespace brelk::cartridge {

void add_match_art(Cartridge& cartridge) {
    art::add_graphics_constants(cartridge);
    art::add_camera_data(cartridge);
    art::AssetPlan figures("match figures", art::figure_segment, art::figure_directory);
    art::add_figure_art(cartridge, figures);
    art::AssetPlan hud("match heads-up display", art::hud_segment, art::hud_directory);
    // The object names the registry falls back to, in both permanent assets.
    for (art::AssetPlan* plan : {&figures, &hud}) {
        plan->empty_object("SCENE_ROOT");
        plan->empty_object("NO_MODEL");
    }
    add_asset(cartridge, art::figure_asset, figures.build(), figures.name());
    add_asset(cartridge, art::hud_asset, hud.build(), hud.name());
}

} // namespace brelk::cartridge
