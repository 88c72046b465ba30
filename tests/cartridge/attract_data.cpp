// The attract cycle's table and the tables its screens read: the order of the 48 entries, the
// period lengths of the demo game, and the credits. The layouts are the game's; the order, the
// lengths and the credits are our own, as a sports game of its time would run them: the title,
// then the front end's pages, demo segments and the credits in turn, with the record lists last.
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t title_screen = 0x8001070C;
constexpr uint32_t credits_screen = 0x80010120;
constexpr uint32_t demo_segment = 0x80010A98;
constexpr uint32_t front_end_intro = 0x8000F3F0;   // screen 1, stepped over once seen
constexpr uint32_t front_end_start = 0x80010CFC;   // screen 0
constexpr uint32_t front_end_records = 0x80010D1C; // screen 22
constexpr uint32_t front_end_camera = 0x80010CA8;  // screen 2, then the presentation camera

} // namespace

void add_attract_data(Cartridge& cartridge) {
    // Entry 0 is where a finished cycle wraps to; the first pass starts at entry 1.
    const uint32_t cycle[] = {title_screen, title_screen, credits_screen, front_end_intro, demo_segment};
    const uint32_t rounds[] = {front_end_start, demo_segment, title_screen, front_end_camera, demo_segment, credits_screen};
    Region table = cartridge.place_guest(0x800A3480, 4 * 48, "attract order");
    uint32_t entry = 0;
    for (uint32_t routine : cycle) table.u32(4 * entry++, routine);
    while (entry < 47) table.u32(4 * entry, rounds[(entry - 5) % std::size(rounds)]), ++entry;
    table.u32(4 * 47, front_end_records);

    // Period lengths in seconds: the simulation style's row, then the arcade row, by the
    // length option.
    Region lengths = cartridge.place_guest(0x800A6FD0, 32, "period lengths");
    const float rows[2][4] = {{300.0f, 600.0f, 900.0f, 1200.0f}, {120.0f, 180.0f, 300.0f, 480.0f}};
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 4; ++c) lengths.f32(16 * r + 4 * c, rows[r][c]);
    }
}

} // namespace brelk::cartridge
