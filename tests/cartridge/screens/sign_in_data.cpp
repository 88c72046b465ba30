// The user sign-in screen: the texts of its board pages, the key glyphs, the cursor images and
// the screen's asset (the cursors, the key images and the page picture with the boards' models,
// to which the picture slots are bound), its scene entry's name and its constants. The layouts
// are the game's; the texts, the pictures and the values are our own.
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/assets.hpp"
#include "cartridge/constants.hpp"
#include "cartridge/screen_data.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t screen_asset = 2;
// The page picture every picture slot starts as: one board's face, 72 pixels wide as the pages'
// centring assumes, tall enough for the entry list's last row.
constexpr uint16_t page_width = 72, page_height = 200;
constexpr uint32_t slot_count = 8;

std::string board_model(uint32_t slot, char face) { return "BOARD" + std::to_string(slot) + face; }

} // namespace

void add_sign_in_data(Cartridge& cartridge) {
    // The set-up's data: the typed name's first byte (none), the three cursor images, the
    // screen's scene entry, the page picture and the two models each picture slot is bound to.
    place_bytes(cartridge, 0x800AEB3C, {0}, "sign-in name start");
    place_texts(cartridge, "sign-in cursor images",
                {{0x800AEB40, "SI_MENUCUR"}, {0x800AEB4C, "SI_LISTCUR"}, {0x800AEB58, "SI_KEYCUR"}}, 12);
    place_texts(cartridge, "sign-in scene", {{0x800AEDB4, "SIGNIN"}, {0x800AEDBC, "SI_PAGE"}}, 8);
    std::vector<FixedText> models;
    for (uint32_t n = 0; n < slot_count; ++n) {
        models.push_back({0x800AEDC4 + 32 * n, board_model(n, 'F')});
        models.push_back({0x800AEDC4 + 32 * n + 16, board_model(n, 'B')});
    }
    place_texts(cartridge, "sign-in board models", models, 16);
    // The key cursor's images: over the end key, over any other key, and after a code was left
    // empty, accepted or refused.
    place_texts(cartridge, "sign-in key images",
                {{0x800AEEC4, "SI_ENDKEY"}, {0x800AEED4, "SI_KEYCUR"}, {0x800AEEE0, "SI_NOCODE"}, {0x800AEEEC, "SI_CODEOK"},
                 {0x800AEEF8, "SI_CODEBAD"}},
                12);

    // The pages' texts. Menu entries 2-5 and the pak title get the port digit at their ninth
    // character.
    place_texts(cartridge, "sign-in menu",
                {{0x800AEB64, "GUEST"}, {0x800AEB6C, "NEW NAME"}, {0x800AEB78, "USE PAK 1"}, {0x800AEB84, "USE PAK 2"},
                 {0x800AEB90, "USE PAK 3"}, {0x800AEB9C, "USE PAK 4"}},
                12);
    std::vector<FixedText> code_lines;
    for (uint32_t k = 0; k < 6; ++k) code_lines.push_back({0x800AEBA8 + 16 * k, "--------"});
    place_texts(cartridge, "sign-in code lines", code_lines, 16);
    place_texts(cartridge, "sign-in pages",
                {// the name page's line and its warnings, the entry list
                 {0x800AEC08, "YOUR NAME"},
                 {0x800AEC18, "ON THE PAK"},
                 {0x800AEC28, "---"},
                 {0x800AEC40, "TAKEN"},
                 {0x800AEC48, "IN USE"},
                 {0x800AEC50, "NO PAK:"},
                 {0x800AEC58, "NAME KEPT"},
                 {0x800AEC64, "FOR TODAY"},
                 {0x800AEC70, "PAK NO. 1"},
                 // no controller; a controller that has not joined
                 {0x800AEC7C, "PLUG IN"},
                 {0x800AEC84, "CONTROLLER"},
                 {0x800AEC90, "PRESS"},
                 {0x800AEC98, "START"},
                 {0x800AECA0, "TO"},
                 {0x800AECA4, "JOIN"},
                 // the menu's title lines by series kind (none for a single game)
                 {0x800AECAC, "SAVED"},
                 {0x800AECB8, "CODE"},
                 {0x800AECC4, "NEW"},
                 {0x800AECC8, ""},
                 {0x800AECCC, "SERIES"},
                 {0x800AECD4, "PLAYOFF"},
                 {0x800AECDC, "TOURNEY"},
                 {0x800AECE4, "LADDER"},
                 {0x800AECEC, "CHALLENGE"},
                 {0x800AECF8, ""},
                 {0x800AECFC, "SERIES"},
                 {0x800AED04, ""},
                 // a full pak; the code page's title
                 {0x800AED08, "PAK FULL:"},
                 {0x800AED14, "PICK A"},
                 {0x800AED1C, "NAME"},
                 {0x800AED24, "BELOW"},
                 {0x800AED2C, "SERIES"},
                 {0x800AED34, "CODE"},
                 // ready, alone or with others
                 {0x800AED40, "READY!"},
                 {0x800AED48, "READY TO"},
                 {0x800AED54, "WAITING FOR"},
                 {0x800AED60, "PLAY"},
                 {0x800AED68, "OTHERS"},
                 {0x800AED70, "PLAYERS"},
                 {0x800AED7C, "B: CHANGE"},
                 // the question about a stored series
                 {0x800AED88, "GO ON WITH"},
                 {0x800AED94, "THE SERIES"},
                 {0x800AEDA0, "ON YOUR"},
                 {0x800AEDA8, "PAK"},
                 {0x800AEDAC, "YES"},
                 {0x800AEDB0, "NO"}},
                4);
    // The name keys' captions (the typed letters themselves come from the key's place) and the
    // code keys: 32 symbols without the ones easily mistaken, then delete and end.
    place_text(cartridge, 0x800A5BA8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ <", "sign-in name keys", 28);
    place_text(cartridge, 0x800A5BC8, "BCDFGHJKLMNPQRSTVWXYZ23456789!?#<>", "sign-in code keys", 34);

    // Constants: the auto-repeat interval, the page turn (none: the cartridge's scene directories
    // hold no boards yet, and a board that nothing turns never comes to rest at a turned target)
    // and the boards' turn rate, a turn in a second.
    const Constant constants[] = {
        {0x800AEF74, Constant::F32, 0.15, "sign-in repeat interval"},
        {0x800AEF78, Constant::F64, 0.0, "sign-in page turn"},
        {0x800AEF9C, Constant::F32, 6.2831853, "sign-in board turn rate"},
    };
    place_constants(cartridge, constants);

    // The screen's asset: the cursors and key images, the page picture, and the boards' models,
    // each a list that names the page picture (the picture slots bound to a model replace that
    // image with their own).
    AssetBuilder asset("sign-in screen", 4, 2 * slot_count);
    const uint16_t ink = rgba5551(250, 210, 40), paper = rgba5551(20, 30, 70), edge = rgba5551(200, 210, 255);
    auto image = [&](const std::string& name, uint16_t w, uint16_t h, uint16_t field, uint16_t band) {
        asset.add_image({name, w, h, 2, ImageFormat::Rgba5551, asset.add_halfwords(screen_picture(w, h, field, band, edge)), ""});
    };
    image("SI_MENUCUR", 64, 16, paper, ink);
    image("SI_LISTCUR", 40, 10, paper, ink);
    image("SI_KEYCUR", 14, 10, ink, paper);
    image("SI_ENDKEY", 14, 10, rgba5551(220, 60, 40), paper);
    image("SI_NOCODE", 14, 10, paper, paper);
    image("SI_CODEOK", 14, 10, rgba5551(40, 200, 60), paper);
    image("SI_CODEBAD", 14, 10, rgba5551(220, 40, 40), paper);
    const uint32_t page = asset.add_halfwords(screen_picture(page_width, page_height, rgba5551(230, 230, 220), rgba5551(210, 215, 225),
                                                      rgba5551(40, 50, 90)));
    asset.add_image({"SI_PAGE", page_width, page_height, 2, ImageFormat::Rgba5551, page, ""});
    const uint32_t list = asset.add_words({0xE7000000, 0x00000000,                               // pipe sync
                                           0xFD100000 | (page_width - 1u), page,                 // the page, 16-bit RGBA
                                           0xB8000000, 0x00000000});                             // end
    for (uint32_t n = 0; n < slot_count; ++n) {
        for (char face : {'F', 'B'}) asset.add_object({board_model(n, face), 1.0f, {}, {{0, 0, 1e6f, list}}});
    }
    add_asset(cartridge, screen_asset, asset);
}

} // namespace brelk::cartridge
