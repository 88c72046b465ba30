// The options menu and the game-options screen: their item tables, targets, value texts and
// formats, the hidden codes' button sequences and part scales, and the camera views the options
// choose from (their names and power-on choices). The layouts are the game's; the
// texts, the sequences and the power-on views are our own.
#include <cstdint>

#include "cartridge/constants.hpp"
#include "cartridge/screen_data.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint16_t up = 0x0800, down = 0x0400, left = 0x0200, right = 0x0100, a = 0x8000, b = 0x4000, c_up = 0x0008,
                   c_down = 0x0004;

// The power-on views the options offer: the high side view (view 0, the one in play at power-on,
// which the match's camera data places with the routine table) and the far end view as the
// alternate one, with its routine from that table.
constexpr int16_t start_view = 0, start_alternate_view = 3;
constexpr uint32_t far_end_view_routine = 0x800151B8;

} // namespace

void add_options_data(Cartridge& cartridge) {
    // The options menu: three items outside the pause, five inside it (the last two rewritten
    // every frame from the pausing team's flags), and the screen each of the first three opens.
    place_text_table(cartridge, 0x800A3BB4, {"GAME OPTIONS", "CONTROLS", "SOUND"}, "options menu items");
    place_text_table(cartridge, 0x800A3BC0, {"GAME OPTIONS", "CONTROLS", "SOUND", "AUTO SWITCH: OFF", "COMMENTS: ON"},
                     "pause options menu items");
    place_bytes(cartridge, 0x800A3BD4, {8, 9, 12}, "options menu targets");
    place_texts(cartridge, "options menu",
                {{0x800ABF4C, "PAD %d"},
                 {0x800ABF58, "AUTO SWITCH: ON"},
                 {0x800ABF6C, "AUTO SWITCH: OFF"},
                 {0x800ABF80, "COMMENTS: OFF"},
                 {0x800ABF94, "COMMENTS: ON"}},
                20);

    // The game-options screen: the fourteen row labels, then each row's value texts.
    place_text_table(cartridge, 0x800A3B7C,
                     {"PLAY STYLE", "RINK", "SKATERS", "COMPUTER", "PERIOD", "FIGHTS", "RULES", "AUTO SWITCH",
                      "PASS HELP", "QUICK START", "PUCK TRAIL", "LINE CHANGES", "CAMERA", "ALT CAMERA"},
                     "game options labels");
    place_texts(cartridge, "game options values",
                {{0x800ABFF0, "ARCADE"},    {0x800ABFF8, "SIMULATION"}, {0x800AC004, "LARGE"}, {0x800AC010, "SMALL"},
                 {0x800AC018, "%d"},        {0x800AC01C, "%d:%02d"},    {0x800AC024, "ON"},    {0x800AC028, "OFF"},
                 {0x800AC02C, "ON"},        {0x800AC038, "OFF"},        {0x800AC040, "ON"},    {0x800AC04C, "OFF"},
                 {0x800AC054, "ON"},        {0x800AC05C, "OFF"},        {0x800AC064, "ON"},    {0x800AC068, "OFF"},
                 {0x800AC06C, "ON"},        {0x800AC070, "OFF"},        {0x800AC074, "CODES:    "},
                 {0x800AC080, "1"},         {0x800AC084, "0"},          {0x800AC088, "PAD %d"}},
                8);
    place_text_table(cartridge, 0x800A3FA0, {"ROOKIE", "AMATEUR", "PRO", "ALL-STAR", "LEGEND"}, "computer levels");
    place_text_table(cartridge, 0x800A3FB4, {"ARCADE", "OFFSIDE", "FULL RULES"}, "rules");
    // The hidden codes 1-8: eight presses each, made while the code button is held.
    const uint16_t sequences[8][8] = {
        {up, up, down, down, left, right, left, right}, {left, left, right, right, up, down, up, down},
        {a, b, a, b, up, up, down, down},               {right, left, right, left, a, a, b, b},
        {up, right, down, left, up, right, down, left}, {c_up, c_up, c_down, c_down, a, b, a, b},
        {b, b, a, a, c_down, c_up, c_down, c_up},       {down, up, down, up, right, left, right, left},
    };
    Region codes = cartridge.place_guest(0x800A3FC4, 16 * 8, "hidden code sequences");
    for (uint32_t n = 0; n < 8; ++n) {
        for (uint32_t k = 0; k < 8; ++k) codes.u16(16 * n + 2 * k, sequences[n][k]);
    }
    // The third part scale's two other values.
    place_floats(cartridge, 0x800AC62C, {0.75f, 1.25f}, "third part scales");

    // The camera views the options choose from at power-on and the views' names, in the order of
    // the routine table.
    const Constant power_on[] = {
        {0x800A39BC, Constant::S16, start_view, "camera view option at power-on"},
        {0x800A39C0, Constant::S16, start_alternate_view, "alternate camera view option at power-on"},
        {0x800A39C8, Constant::U32, far_end_view_routine, "alternate camera view routine at power-on"},
    };
    place_constants(cartridge, power_on);
    place_text_table(cartridge, 0x800A39E8, {"HIGH SIDE", "LOW SIDE", "FIXED", "NORTH END", "NORTH LOW", "SOUTH END", "SOUTH LOW"},
                     "camera view names");
}

} // namespace brelk::cartridge
