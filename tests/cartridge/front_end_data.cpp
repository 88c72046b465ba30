// The front end's tables: which backdrop scene each of the 23 screens shows and with which
// teams, each screen's help text, the title menu's items and pictures, and the common asset with
// the pictures every screen shows (title, band, help bar, panel). The layouts are the game's; our cartridge's screens are
// drawn in two dimensions only, so every screen has no backdrop scene (-1), which the game's own
// table uses for its plain screens; the help texts are our own.
#include "cartridge/assets.hpp"
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t screen_count = 23;
constexpr uint32_t screen_scenes = 0x800A425C;
constexpr uint32_t screen_teams_a = 0x800A4274;
constexpr uint32_t screen_teams_b = 0x800A428C;
constexpr uint32_t screen_help_texts = 0x800A3F2C;
constexpr uint32_t common_asset = 18;

} // namespace

void add_front_end_data(Cartridge& cartridge) {
    Region scenes = cartridge.place_guest(screen_scenes, screen_count, "front-end screen scenes");
    Region teams_a = cartridge.place_guest(screen_teams_a, screen_count, "front-end screen first teams");
    Region teams_b = cartridge.place_guest(screen_teams_b, screen_count, "front-end screen second teams");
    for (uint32_t s = 0; s < screen_count; ++s) {
        scenes.u8(s, 0xFF);
        teams_a.u8(s, static_cast<uint8_t>(s % 26));
        teams_b.u8(s, static_cast<uint8_t>((s + 13) % 26));
    }
    // The help bar's text of each screen: the buttons it answers to, short enough to fit the
    // strip from where the bar prints it (x 150 to 170); on the attract screens only the title
    // card's, which has no other picture; none on the ids without a screen.
    const char* help_texts[screen_count] = {"", "", "PRESS START", "A:OPEN  B:BACK", "", "A:CHOOSE", "A:START  B:BACK",
                                            "A:OPEN  B:BACK", "PAD:SET  B:BACK", "A:SET  B:BACK", "A:TRADE B:BACK",
                                            "A:PLAY  B:BACK", "PAD:SET  B:BACK", "Z:MORE  B:BACK", "PAD:PAGE B:BACK",
                                            "L+R:DELETE B:BACK", "PAD:TEAM B:BACK", "L+R:DELETE B:BACK", "", "", "", "", ""};
    Region help = cartridge.place_guest(screen_help_texts, 4 * screen_count, "front-end help texts");
    for (uint32_t s = 0; s < screen_count; ++s) help.u32(4 * s, cartridge.add_text(help_texts[s]));

    // The common asset's pictures, named as the screens' tables name them.
    AssetBuilder common("front-end common", 5, 0);
    auto add_picture = [&](const std::string& name, uint16_t w, uint16_t h, uint16_t field, uint16_t band) {
        common.add_image({name, w, h, 2, ImageFormat::Rgba5551,
                          common.add_halfwords(screen_picture(w, h, field, band, rgba5551(255, 255, 255))), ""});
    };
    const uint16_t ice = rgba5551(200, 220, 240), blue = rgba5551(30, 60, 160), red = rgba5551(190, 30, 40);
    // The two title pictures (inline names of three characters).
    cartridge.place_guest(0x800ABF3C, 8, "title picture names").text(0, "TT1", 4).text(4, "TT2", 4);
    add_picture("TT1", 96, 32, blue, ice);
    add_picture("TT2", 96, 32, red, ice);
    // The band of four pieces under the menu (pointers to their names).
    Region band = cartridge.place_guest(0x800A3F90, 16, "title band piece names");
    for (uint32_t k = 0; k < 4; ++k) {
        const std::string name = "BAND" + std::to_string(k + 1);
        band.u32(4 * k, cartridge.add_text(name));
        add_picture(name, 64, 16, k % 2 ? blue : red, ice);
    }
    // The team logos are the team's short name and an L (both formats: the band's first logos
    // and the ones it renews).
    cartridge.place_guest(0x800ABF44, 8, "team logo name formats").text(0, "%sL", 4).text(4, "%sL", 4);
    // The title menu's five items.
    Region items = cartridge.place_guest(0x800A3B4C, 20, "title menu items");
    const char* item_texts[] = {"EXHIBITION", "SEASON", "GAME MODES", "RECORDS", "OPTIONS"};
    for (uint32_t i = 0; i < 5; ++i) items.u32(4 * i, cartridge.add_text(item_texts[i]));
    // The second-level menus: the series menu (six items, the last only with a pak), the mode
    // menu and the data menu with the screen each of its items opens (13 career pages, 14 record
    // lists, 16 team rosters, 15 the pak save screen, 17 the pak load screen).
    auto menu = [&](uint32_t guest, const std::vector<const char*>& texts, const char* name) {
        Region table = cartridge.place_guest(guest, 4 * static_cast<uint32_t>(texts.size()), name);
        for (uint32_t i = 0; i < texts.size(); ++i) table.u32(4 * i, cartridge.add_text(texts[i]));
    };
    menu(0x800A3B64, {"NEW SEASON", "NEW PLAYOFFS", "NEW TOURNAMENT", "SHOOTOUT CUP", "PRACTICE", "CONTINUE"},
         "series menu items");
    menu(0x800A3B40, {"SHOOTOUT", "ALL STARS", "SUDDEN DEATH"}, "mode menu items");
    menu(0x800A3BD8, {"CAREER STATS", "RECORDS", "TEAM ROSTERS", "SAVE TO PAK", "LOAD FROM PAK"}, "data menu items");
    Region targets = cartridge.place_guest(0x800A3BEC, 5, "data menu targets");
    const uint8_t screens[] = {13, 14, 16, 15, 17};
    for (uint32_t i = 0; i < 5; ++i) targets.u8(i, screens[i]);

    // The help bar's seven pictures (inline 8-byte names) and the panel's picture.
    Region help_bar = cartridge.place_guest(0x800ABEE4, 56, "help bar picture names");
    for (uint32_t k = 0; k < 7; ++k) {
        const std::string name = "HELPBAR" + std::to_string(k);
        help_bar.text(8 * k, name, 8);
        add_picture(name, 48, 16, rgba5551(20, 20, 60), rgba5551(60, 60, 120));
    }
    // The panel's fill and edge colours (RGBA, the alpha the sprite's): a translucent dark blue
    // with a light edge.
    cartridge.place_guest(0x800A3F24, 8, "panel colours").u32(0, 0x102050A0).u32(4, 0xC0D0FFFF);
    cartridge.place_guest(0x800ABDE0, 8, "panel picture name").text(0, "PANEL", 8);
    add_picture("PANEL", 64, 64, rgba5551(10, 30, 80), rgba5551(40, 80, 160));
    add_asset(cartridge, common_asset, common);
}

} // namespace brelk::cartridge
