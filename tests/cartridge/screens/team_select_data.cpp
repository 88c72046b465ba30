// The team selection screen: the texts and formats of its columns, the places of its labels, the
// names of its pictures, cards and models, its constants (board steps and rates, cursor pulses,
// repeat intervals), the card layout, the ladder's division order, and the screen's asset with
// the cursors, labels, division names, logos and the card picture. The layouts are the game's;
// the texts, the pictures and the values are our own.
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "cartridge/assets.hpp"
#include "cartridge/constants.hpp"
#include "cartridge/screen_data.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t screen_asset = 3;
constexpr uint32_t card_count = 30;
// A player's card: the jersey number at the top left, the four rating bars from x 40, the name
// on the bottom row.
constexpr uint16_t card_width = 76, card_height = 46;
constexpr const char* cursor_suffixes[4] = {"1", "2", "3", "4"};
constexpr const char* division_labels[5] = {"DIVISION1", "DIVISION2", "DIVISION3", "DIVISION4", "DIVISION5"};

std::string card_model(uint32_t k) { return "CARD" + std::to_string(k); }

} // namespace

void add_team_select_data(Cartridge& cartridge) {
    constexpr double pi = std::numbers::pi;
    // Where the side labels go: the x beside the list with two human teams, the furthest x with
    // one, and the first row of the list (two teams: side 0, side 1; one team: either side).
    place_words(cartridge, 0x800B50A8, {100, 100, 96, 42, 132, 90, 90}, "team select label places");
    place_texts(cartridge, "team select sprites",
                {{0x800B50F8, "SIDE%d"}, {0x800B512C, "CURSOR"}, {0x800B5134, "NUM%d"}}, 8);
    place_text_table(cartridge, 0x800A66AC, {cursor_suffixes[0], cursor_suffixes[1], cursor_suffixes[2], cursor_suffixes[3]},
                     "team select cursor colours");
    place_text_table(cartridge, 0x800A6680,
                     {division_labels[0], division_labels[1], division_labels[2], division_labels[3], division_labels[4]},
                     "team select division labels");
    // The columns: the heading (measured on its first text), the captions of the team and the
    // line choice, the list's opening and heading, the names teams 15 and 14 are listed under,
    // a team's line, the jersey-number image names (one and two digits), the uniform and logo
    // names and models, the scene entry, the card picture and the goalie lines.
    place_texts(cartridge, "team select texts",
                {{0x800B515C, "TEAM"},
                 {0x800B5164, "TEAM\n"},
                 {0x800B516C, "CHOOSE"},
                 {0x800B5178, "LINES"},
                 {0x800B5184, "%s"},
                 {0x800B5188, ""},
                 {0x800B518C, ""},
                 {0x800B5190, "Oakhurst"},
                 {0x800B519C, "North Cape"},
                 {0x800B51AC, "%s"},
                 {0x800B51B0, "\n"},
                 {0x800B51B4, "%s%s0%d"},
                 {0x800B51C0, ""},
                 {0x800B51C4, "%s%s%d"},
                 {0x800B51CC, ""},
                 {0x800B51D0, "%sPAL"},
                 {0x800B51D8, "UNIFORM"},
                 {0x800B51E0, "UNIPAL"},
                 {0x800B51E8, "SHIRT0"},
                 {0x800B51F8, "PANTS0"},
                 {0x800B5208, "SHIRT1"},
                 {0x800B5218, "PANTS1"},
                 {0x800B5228, "2"},
                 {0x800B522C, "GOALIE0"},
                 {0x800B523C, "GPANTS0"},
                 {0x800B524C, "GOALIE1"},
                 {0x800B525C, "GPANTS1"},
                 {0x800B526C, "LOGO"},
                 {0x800B5274, "LOGO"},
                 {0x800B527C, "NOLOGO"},
                 {0x800B5288, "NOLOGO"},
                 {0x800B5294, "TEAMSELECT"},
                 {0x800B52A0, "CARD"}},
                8);
    std::vector<FixedText> cards;
    for (uint32_t k = 0; k < card_count; ++k) cards.push_back({0x800B52A8 + 16 * k, card_model(k)});
    place_texts(cartridge, "team select card models", cards, 16);
    place_texts(cartridge, "team select goalie lines",
                {{0x800B5488, "%s"}, {0x800B548C, "%s"}, {0x800B5490, "%s"}, {0x800B5494, "%s"}}, 4);

    // Constants. Angles are radians: a line board has three faces a third of a turn apart, face
    // L at L x 120 degrees; a goalie card turns half a turn per goalie.
    const Constant constants[] = {
        {0x800B54C8, Constant::F64, 0.65, "team select cursor: share of a blink shown"},
        {0x800B54D0, Constant::F64, 2.5, "team select cursor: blinks per second"},
        {0x800B54F0, Constant::F64, 200.0, "team select cursor: pulse brightness"},
        {0x800B54F8, Constant::F64, 0.1, "team select cursor: longest pulse step"},
        {0x800B5500, Constant::F32, 1.0 / 60.0, "team select cursor: pulse step after a long frame"},
        {0x800B5508, Constant::F64, 1.25, "team select cursor: pulses per second"},
        {0x800B5510, Constant::F64, 0.5, "team select cursor: resynchronising limit"},
        {0x800B5518, Constant::F32, pi, "team select cursor: pulse angle"},
        {0x800B5520, Constant::F64, pi / 180.0, "team select: line board degree"},
        {0x800B5528, Constant::F32, 0.08, "team select: team cursor repeat with the trade"},
        {0x800B552C, Constant::F32, 0.15, "team select: team cursor repeat"},
        {0x800B5530, Constant::F64, 0.5, "team select: line rounding (first frame)"},
        {0x800B5538, Constant::F64, 2.0 * pi / 3.0, "team select: line board step (first frame)"},
        {0x800B5540, Constant::F32, 0.25, "team select: line repeat (first frame)"},
        {0x800B5548, Constant::F64, pi, "team select: goalie card turn"},
        {0x800B5564, Constant::F32, 0.25, "team select: line repeat after a cursor step"},
        {0x800B5568, Constant::F32, 0.25, "team select: line repeat"},
        {0x800B5570, Constant::F64, 2.0 * pi / 3.0, "team select: line board step"},
        {0x800B5578, Constant::F64, 0.5, "team select: line rounding"},
        {0x800B5580, Constant::F64, 2.0 * pi / 3.0, "team select: line board step (exit)"},
        {0x800B5588, Constant::F64, 0.5, "team select: line rounding (exit)"},
        {0x800B5590, Constant::F32, 2.0 * pi, "team select: goalie card turn rate"},
        {0x800B55BC, Constant::F32, 2.0 * pi, "team select: position board turn rate"},
        {0x800B55C0, Constant::F32, 2.0 * pi, "team select: team board turn rate"},
    };
    place_constants(cartridge, constants);
    // The fifteen skater cards of a side in roster order, on the side's first fifteen slots.
    Region items = cartridge.place_guest(0x800A66BC, 15, "team select card items");
    Region slots = cartridge.place_guest(0x800A66CC, 15, "team select card slots");
    for (uint32_t k = 0; k < 15; ++k) items.u8(k, static_cast<uint8_t>(k)), slots.u8(k, static_cast<uint8_t>(k));
    // The panel over a computer side and the title bar: translucent dark and blue.
    place_words(cartridge, 0x800A66DC, {0x10101880, 0x2040A0C0}, "team select panel and title bar colours");
    // The ladder: for each of four ladders the division of each of its five stages, from the
    // weakest division up.
    Region ladder = cartridge.place_guest(0x800B5620, 20, "ladder stage divisions");
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t stage = 0; stage < 5; ++stage) ladder.u8(5 * row + stage, static_cast<uint8_t>((row + 4 - stage) % 5));
    }

    // The screen's asset: the cursors, numbers and side labels of the four users in their colours,
    // the division labels, the logo shown before a team is chosen, the card picture and the
    // cards' models, each a list that names the card picture (the picture slots bound to a model
    // replace that image with their own).
    AssetBuilder asset("team select screen", 4, card_count);
    const uint16_t user_colours[4] = {rgba5551(60, 60, 220), rgba5551(220, 220, 60), rgba5551(220, 60, 60),
                                      rgba5551(60, 220, 60)};
    const uint16_t dark = rgba5551(16, 16, 40), light = rgba5551(235, 235, 235);
    auto image = [&](const std::string& name, uint16_t w, uint16_t h, uint16_t field, uint16_t band) {
        asset.add_image({name, w, h, 2, ImageFormat::Rgba5551, asset.add_halfwords(screen_picture(w, h, field, band, light)), ""});
    };
    for (uint32_t u = 0; u < 4; ++u) {
        image(std::string("CURSOR") + cursor_suffixes[u], 92, 40, dark, user_colours[u]);
        image("NUM" + std::to_string(u + 1), 16, 16, user_colours[u], light);
        image("SIDE" + std::to_string(u + 1), 16, 8, user_colours[u], dark);
    }
    for (uint32_t d = 0; d < 5; ++d) image(division_labels[d], 80, 12, dark, rgba5551(40 + 40 * d, 120, 200 - 30 * d));
    image("NOLOGO", 32, 32, dark, rgba5551(90, 90, 110));
    const uint32_t card = asset.add_halfwords(screen_picture(card_width, card_height, rgba5551(225, 225, 215), rgba5551(200, 205, 215),
                                                      rgba5551(30, 30, 60)));
    asset.add_image({"CARD", card_width, card_height, 2, ImageFormat::Rgba5551, card, ""});
    const uint32_t list = asset.add_words({0xE7000000, 0x00000000,                      // pipe sync
                                           0xFD100000 | (card_width - 1u), card,        // the card, 16-bit RGBA
                                           0xB8000000, 0x00000000});                    // end
    for (uint32_t k = 0; k < card_count; ++k) asset.add_object({card_model(k), 1.0f, {}, {{0, 0, 1e6f, list}}});
    add_asset(cartridge, screen_asset, asset);
}

} // namespace brelk::cartridge
