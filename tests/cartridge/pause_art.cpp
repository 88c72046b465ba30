// The pause menu of a match: its title picture, the five item pictures with the palettes that
// mark the chosen one, the team panels' colours, and the texts and formats it prints. The tables'
// layouts are the game's; the pictures, colours and words are ours.
#include <algorithm>

#include "cartridge/constants.hpp"
#include "cartridge/match_art.hpp"
#include "cartridge/match_scene.hpp"

namespace brelk::cartridge::art {

namespace {

// Lettering as the indices of a 16-colour palette: 0 clear, 1 the outline, 2-15 the glyphs'
// intensity.
std::function<uint8_t(uint32_t, uint32_t)> lettering_indices(const TextMask& text) {
    return [text](uint32_t x, uint32_t y) -> uint8_t {
        const uint8_t v = text.at(x, y);
        if (v != 0) return static_cast<uint8_t>(std::max<uint32_t>(2, v));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (text.at(x + static_cast<uint32_t>(dx), y + static_cast<uint32_t>(dy)) != 0) return 1;
            }
        }
        return 0;
    };
}

// A palette for lettering: clear, a dark outline, then the glyphs from dim to the full colour.
std::vector<uint16_t> lettering_palette(uint32_t r, uint32_t g, uint32_t b) {
    std::vector<uint16_t> colours = {0, rgba5551(12, 12, 20)};
    for (uint32_t i = 2; i < 16; ++i) {
        const uint32_t f = 96 + (255 - 96) * (i - 2) / 13;
        colours.push_back(rgba5551(r * f / 255, g * f / 255, b * f / 255));
    }
    return colours;
}

} // namespace

void add_pause_art(Cartridge& cartridge, AssetPlan& match) {
    // The title over the items, 112 wide so that it sits centred at x 104.
    const TextMask title = text_mask(cartridge, "TIME OUT", 112, 20, 2);
    screen_rgba16(match, "PTITLE", 112, 20, [title](uint32_t x, uint32_t y) -> uint16_t {
        const uint8_t v = title.at(x, y);
        if (v != 0) return rgba5551(255, 200 - 6 * y, 40);
        return (y == 0 || y == 19) ? rgba5551(40, 90, 200) : 0;
    });
    art::place_texts(cartridge, "pause title picture name", {{0x800AC570, "PTITLE"}}, 8);

    // The items, in the chosen item's palette or the others'; moving the cursor gives the new
    // item the first and the old one the second. Screen sprites, stored bottom row first.
    match.palette("PSEL", lettering_palette(255, 224, 64));
    match.palette("POFF", lettering_palette(200, 210, 230));
    const char* const items[5] = {"RESUME", "OPTIONS", "REPLAY", "CAMERA", "QUIT"};
    std::vector<std::string> names;
    for (const char* item : items) {
        names.push_back(std::string("P") + item);
        match.image(names.back(), 96, 16, ImageFormat::Indexed8, 0, pack_ci4(96, 16, bottom_row_first(16, lettering_indices(text_mask(cartridge, item, 96, 16)))), "POFF");
    }
    place_name_table(cartridge, 0x800A4044, names, "pause item picture names");
    place_halves(cartridge, 0x800A4070, {96, 96, 96, 96, 96}, "pause item picture widths");
    art::place_texts(cartridge, "pause palette name", {{0x800AC578, "PSEL"}}, 12);
    art::place_texts(cartridge, "pause palette name", {{0x800AC584, "POFF"}}, 8);
    art::place_texts(cartridge, "pause cursor palette names", {{0x800AC5AC, "PSEL"}, {0x800AC5B8, "POFF"}, {0x800AC5C0, "PSEL"}, {0x800AC5CC, "POFF"}}, 8);

    // The texts: the team panels' lines and the logo suffix, the title line and the pausing user.
    art::place_texts(cartridge, "pause panel texts", {{0x800AC540, "LOGO"}, {0x800AC548, "SCORE %d"}, {0x800AC554, "SHOTS %d"}}, 12);
    art::place_texts(cartridge, "pause panel texts", {{0x800AC560, "PENALTIES %d"}}, 16);
    art::place_texts(cartridge, "pause title text", {{0x800AC58C, "PAUSED"}}, 10);
    art::place_texts(cartridge, "pause formats", {{0x800AC598, "%s"}, {0x800AC59C, "PLAYER %d"}, {0x800AC5A8, "%s"}}, 4);
    // The panels' fill, frame lines and divider (red, green, blue, alpha).
    place_words(cartridge, 0x800A4364, {0x10204CC0u, 0xC8D2E6FFu, 0x6478A0FFu}, "pause panel colours");
    // Added to a penalty's time left before its seconds are cut, so that it shows the second it
    // is in.
    place_floats(cartridge, 0x800AC5D4, {0.999f}, "pause panel time bias");
}

} // namespace brelk::cartridge::art
