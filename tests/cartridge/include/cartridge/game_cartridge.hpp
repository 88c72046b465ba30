// The whole synthetic cartridge of the game: one function per domain of data, each in its own
// source file, and the build that runs them in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/cartridge.hpp"

namespace brelk::cartridge {

// The header, the boot constants, video modes and the controller and pak tables (boot_data.cpp).
void add_boot_data(Cartridge& cartridge);
// The maths library's and the game clock's constants and the random state (system_constants.cpp).
void add_system_constants(Cartridge& cartridge);
// The attract cycle's order, its text pages and the period lengths (attract_data.cpp).
void add_attract_data(Cartridge& cartridge);
// The text colours, fonts and credits (text_data.cpp).
void add_text_data(Cartridge& cartridge);
// The front end's screen tables, menus and common pictures (front_end_data.cpp).
void add_front_end_data(Cartridge& cartridge);
// The league's teams and players (league_data.cpp); the teams' short names by team id.
std::vector<std::string> add_league_data(Cartridge& cartridge);
// The teams' image and data assets and every other asset number (team_assets.cpp).
void add_team_assets(Cartridge& cartridge, const std::vector<std::string>& short_names);
// The players' models and animation sets loaded at start-up, the action states' clip lists and
// the constants of animation (match_animation.cpp).
void add_animation_data(Cartridge& cartridge);
// The art of a match: its figures, scene and HUD in their assets (match_assets.cpp).
void add_match_art(Cartridge& cartridge);
// The graphics microcode's text and data segments (graphics_microcode.cpp).
void add_graphics_microcode(Cartridge& cartridge);
// The audio data: sound, sequence and bank tables, the audio microcode's data, sound banks and
// sequences (audio_data.cpp).
void add_audio_data(Cartridge& cartridge);

// The complete image, sealed.
Cartridge build_game_cartridge();

// The graphics microcode's two segments as the game's boot copies them into guest memory, and
// where they lie there; a test program needs them to recognise the microcode.
struct MicrocodeSegments {
    uint32_t text_address;
    std::vector<uint8_t> text;
    uint32_t data_address;
    std::vector<uint8_t> data;
};
MicrocodeSegments graphics_microcode_segments();

} // namespace brelk::cartridge
