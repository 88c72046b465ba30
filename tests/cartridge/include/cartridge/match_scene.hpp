// The match's art by domain, each adding to the assets that hold it: the permanent match asset
// (players, goalies, referee, puck, nets and the HUD), the arena of a period and the
// presentation's set.
#pragma once
#include <cstdint>

#include "cartridge/match_art.hpp"

namespace brelk::cartridge::art {

// Asset numbers, segments and the directories they are registered as in a match: the match frees
// the registry and loads assets 1, 18 (the front end's common pictures), both teams' image
// assets, then the period's or the presentation's asset, in that order. Asset 1 is loaded once
// at start-up and kept.
constexpr uint32_t match_asset = 1, arena_asset = 6, presentation_asset = 17;
constexpr uint8_t match_segment = 4, arena_segment = 3, presentation_segment = 7;
constexpr uint32_t match_directory = 0, arena_directory = 4, presentation_directory = 4;
// The skills game (special mode 4) loads asset 24 after the arena.
constexpr uint32_t skills_asset = 24;
constexpr uint8_t skills_segment = 8;

// graphics_constants.cpp: the graphics' constant data, and the camera's.
void add_graphics_constants(Cartridge& cartridge);
void add_camera_data(Cartridge& cartridge);
// match_models.cpp: skaters, goalies and the referee, their part tables, names and volumes.
void add_figure_art(Cartridge& cartridge, AssetPlan& figures);
// hud_art.cpp: the HUD's clock, period and score sprites, the banner, messages and user panels.
void add_hud_art(Cartridge& cartridge, AssetPlan& match);
// pause_art.cpp: the pause menu's pictures, palettes, colours and texts.
void add_pause_art(Cartridge& cartridge, AssetPlan& match);
// match_scene.cpp: the puck, nets, markers, doors and goal lights in the match's asset; and the
// arena of a period with the match's scenes, once the match's asset is laid out (its centre logo
// loads the base logo from the match's asset, at the segment address given).
void add_scene_art(Cartridge& cartridge, AssetPlan& match);
void add_arena(Cartridge& cartridge, uint32_t base_logo_texels);
void add_skills_asset(Cartridge& cartridge);
// match_presentation.cpp: the presentation's asset, mascots and model file, and the
// end-of-period scenes (their lettering in the match's asset).
void add_presentation_art(Cartridge& cartridge, AssetPlan& match);

} // namespace brelk::cartridge::art
