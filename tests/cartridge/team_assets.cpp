// The numbered assets the front end and the match load beyond the start-up ones: each team's
// image asset (27 + team) with its logo and one jersey picture per player, each team's data
// asset (57 + team) with its players' face data, and every other asset number the game can ask
// for as a valid asset of its segment, holding the pictures of its screens. The layout is the
// game's; the pictures (logos in the team's colours, plain jerseys) are our own.
#include <cstdio>

#include "cartridge/assets.hpp"
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t team_count = 26;
constexpr uint32_t team_images = 27;
constexpr uint32_t team_data = 57;
constexpr uint32_t logo_asset = 7;  // loaded by the front end's second mark and the pak screens

// The team's colours from its place in the league: hues round a wheel.
void team_colours(uint32_t team, uint16_t& first, uint16_t& second) {
    const uint32_t hue = (team * 7) % team_count;
    const uint32_t r = 64 + (hue * 37) % 192, g = 64 + (hue * 91) % 192, b = 64 + (hue * 53) % 192;
    first = rgba5551(r, g, b);
    second = rgba5551(255 - r, 255 - g, 255 - b);
}

bool has_asset(const Cartridge& cartridge, uint32_t number) {
    const uint32_t at = rom_offset_of(asset_offsets) + 4 * number;
    const auto& b = cartridge.bytes();
    return (b[at] | b[at + 1] | b[at + 2] | b[at + 3]) != 0;
}

} // namespace

void add_team_assets(Cartridge& cartridge, const std::vector<std::string>& short_names) {
    for (uint32_t t = 0; t < team_count && t < short_names.size(); ++t) {
        uint16_t first, second;
        team_colours(t, first, second);
        const uint16_t white = rgba5551(255, 255, 255);
        AssetBuilder images("team " + short_names[t] + " images", 6, 0);
        images.add_image({short_names[t] + "LOGO", 32, 32, 2, ImageFormat::Rgba5551,
                          images.add_halfwords(screen_picture(32, 32, first, second, white)), ""});
        // One jersey picture per shirt number the league gives, named by team and number.
        for (uint32_t number : {1u, 30u}) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%02u", short_names[t].c_str(), number);
            images.add_image({name, 16, 16, 2, ImageFormat::Rgba5551, images.add_halfwords(screen_picture(16, 16, second, first, white)), ""});
        }
        add_asset(cartridge, team_images + t, images);

        AssetBuilder data("team " + short_names[t] + " data", 7, 0);
        std::vector<uint16_t> colours(16);
        for (uint32_t c = 0; c < 16; ++c) colours[c] = c < 8 ? first : second;
        data.add_palette({short_names[t] + "PAL", 0, 15, data.add_halfwords(colours)});
        add_asset(cartridge, team_data + t, data);
    }
    // The front end's logo band: every team's small logo, named by its short name and an L.
    AssetBuilder logos("team logos", 4, 0);
    for (uint32_t t = 0; t < team_count && t < short_names.size(); ++t) {
        uint16_t first, second;
        team_colours(t, first, second);
        logos.add_image({short_names[t] + "L", 32, 32, 2, ImageFormat::Rgba5551,
                         logos.add_halfwords(screen_picture(32, 32, first, second, rgba5551(255, 255, 255))), ""});
    }
    add_asset(cartridge, logo_asset, logos);
    // Every other number the game can ask for: a valid asset of its own segment.
    for (uint32_t n = 0; n < asset_count; ++n) {
        if (has_asset(cartridge, n)) continue;
        const uint8_t segment = n < team_images ? 4 : n < team_data ? 6 : n < 87 ? 7 : 5;
        AssetBuilder asset("screen asset " + std::to_string(n), segment, 0);
        char name[16];
        std::snprintf(name, sizeof name, "PIC%02u", n);
        const uint32_t texels = asset.add_halfwords(screen_picture(32, 16, rgba5551(40, 60, 120), rgba5551(200, 200, 220),
                                                            rgba5551(255, 255, 255)));
        asset.add_image({name, 32, 16, 2, ImageFormat::Rgba5551, texels, ""});
        add_asset(cartridge, n, asset);
    }
}

} // namespace brelk::cartridge
