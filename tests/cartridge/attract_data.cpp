// The attract cycle's table and the tables its screens read: the order of the 48 entries, the
// period lengths of the demo game, and the two text pages. The layouts are the game's; the order, the
// lengths and the credits are our own, as a sports game of its time would run them: the intro
// (which starts the Controller Pak system and cannot be cut short the first time) and the first
// text page, the title, the credits and the front end's other pages, then demo segments and the
// front end's screens in turn, with the record lists last.
#include <string>
#include <utility>
#include <vector>

#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t title_screen = 0x8001070C;
constexpr uint32_t credits_screen = 0x80010120;
constexpr uint32_t demo_segment = 0x80010A98;
constexpr uint32_t front_end_page_a = 0x8000F3F0;  // screen 1, stepped over once the intro was seen
constexpr uint32_t front_end_intro = 0x80010CFC;   // screen 0
constexpr uint32_t front_end_page_b = 0x80010D1C;  // screen 22
constexpr uint32_t front_end_camera = 0x80010CA8;  // screen 2, then the presentation camera

} // namespace

void add_attract_data(Cartridge& cartridge) {
    // Entry 0 is where a finished cycle wraps to; the first pass starts at entry 1: the intro,
    // text page A, the title, the credits, text page B and the title card, then demo segments
    // between the title, the intro and the credits in turn.
    const uint32_t cycle[] = {title_screen, front_end_intro, front_end_page_a, title_screen, credits_screen,
                              front_end_page_b, front_end_camera};
    const uint32_t rounds[] = {demo_segment, title_screen, demo_segment, front_end_intro, demo_segment, credits_screen};
    Region table = cartridge.place_guest(0x800A3480, 4 * 48, "attract order");
    uint32_t entry = 0;
    for (uint32_t routine : cycle) table.u32(4 * entry++, routine);
    for (; entry < 47; ++entry) table.u32(4 * entry, rounds[(entry - std::size(cycle)) % std::size(rounds)]);
    // The last entry, where the cycle starts and stays while the record lists are offered.
    table.u32(4 * 47, front_end_page_b);

    // The two text pages of 24 lines (an empty line is an empty text): how to play, and the
    // game's story. Both are ours.
    const std::vector<std::string> page_a = {
        "", "", "HOW TO PLAY", "", "STICK: SKATE", "A: SHOOT   B: PASS", "Z: CHECK", "L AND R: CHANGE LINES", "C BUTTONS: DEKE",
        "", "HOLD A FOR A SLAP SHOT", "TAP B FOR A QUICK PASS", "", "WITHOUT THE PUCK", "A: SWITCH PLAYER", "B: POKE CHECK",
        "", "START: PAUSE", "", "", "", "", "", ""};
    const std::vector<std::string> page_b = {
        "", "", "THE LEAGUE", "", "TWENTY SIX TEAMS", "FIVE DIVISIONS", "ONE CUP", "", "PLAY A GAME",
        "PLAY A SEASON", "PLAY THE PLAYOFFS", "", "SAVE YOUR RECORDS", "ON THE CONTROLLER PAK", "", "", "", "", "", "",
        "", "", "", ""};
    for (const auto& [guest, lines] : {std::pair{0x800A3A80u, page_a}, std::pair{0x800A3AE0u, page_b}}) {
        Region page = cartridge.place_guest(guest, 4 * 24, "attract text page");
        for (uint32_t i = 0; i < 24; ++i) page.u32(4 * i, cartridge.add_text(lines[i]));
    }

    // Period lengths in seconds: the simulation style's row, then the arcade row, by the
    // length option.
    Region lengths = cartridge.place_guest(0x800A6FD0, 32, "period lengths");
    const float rows[2][4] = {{300.0f, 600.0f, 900.0f, 1200.0f}, {120.0f, 180.0f, 300.0f, 480.0f}};
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 4; ++c) lengths.f32(16 * r + 4 * c, rows[r][c]);
    }
}

} // namespace brelk::cartridge
