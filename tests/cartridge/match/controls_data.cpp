// What a human player's pad does in a match: the buttons of each port's fourteen input channels,
// each user's default control configuration (the channel of each of its fourteen slots), the
// direction table of the D-pad by view orientation, the windows of the button holds, and the
// tables of timed button patterns that turn taps into action requests by the situation (a fight,
// the puck on the player's stick, on a team-mate's, a face-off, otherwise). The layouts are the
// game's; the assignment is our own, that of a hockey game of its time: the stick skates, A
// shoots (or, without the puck, switches player; with a team-mate's puck, a one-timer), B passes
// (without the puck, a poke check), Z checks (with the puck, a power shot), L trips, R hooks,
// C-right bursts, C-up and C-down dive, C-left changes the camera; in a fight A, B, Z and
// C-down are the four blows.
#include <bit>
#include <cmath>
#include <vector>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

namespace {

// The channels of a port: their buttons. Channels 0 (B) and 1 (A) of port 0 lie with the boot
// data, which the front end reads first.
constexpr uint16_t channel_buttons[14] = {0x4000, 0x8000, 0x0800, 0x0400, 0x0200, 0x0100, 0x2000,
                                          0x0010, 0x0020, 0x0008, 0x0004, 0x0002, 0x0001, 0x1000};
enum Channel : int16_t { ch_b, ch_a, ch_up, ch_down, ch_left, ch_right, ch_z, ch_r, ch_l, ch_c_up, ch_c_down, ch_c_left,
                         ch_c_right, ch_start };
// A user's slots, one per button, as the menus, the sign-in and team screens and the pause read
// them: left, right, up and down (0-3), the primary button A (4), START (7, which pauses), the
// secondary button B (8), then the others; slot 13 is the alternate primary.
constexpr int16_t slot_channels[14] = {ch_left, ch_right, ch_up, ch_down, ch_a, ch_z, ch_r, ch_start, ch_b, ch_c_up,
                                       ch_c_down, ch_c_left, ch_c_right, ch_l};
enum Slot : int8_t { slot_a = 4, slot_z = 5, slot_r = 6, slot_b = 8, slot_c_up = 9, slot_c_down = 10, slot_c_left = 11,
                     slot_c_right = 12, slot_l = 13 };

// Action requests.
enum Action : int16_t {
    trip = 256, body_check = 257, hook = 258, one_timer = 259, speed_burst = 260, dive = 261, block_dive = 262,
    poke = 263, power_shot = 264, blow_1 = 265, blow_2 = 266, blow_3 = 267, blow_4 = 268, switch_player = 271,
    change_camera = 273,
};

struct Tap {
    Slot slot;
    Action action;
};
struct TriggerTable {
    uint32_t patterns;  // the array of pattern addresses
    uint32_t count;     // the word after it with the number of entries
    std::vector<Tap> taps;
};

void put_be32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}
void put_float(std::vector<uint8_t>& out, float value) { put_be32(out, std::bit_cast<uint32_t>(value)); }

} // namespace

void add_controls_data(Cartridge& cartridge) {
    {
        Region masks = cartridge.place_guest(0x800A4374, 4 * 28 - 4, "controller channel masks of the match");
        for (uint32_t port = 0; port < 4; ++port) {
            for (uint32_t k = port == 0 ? 2 : 0; k < 14; ++k) masks.u16(28 * port + 2 * k - 4, channel_buttons[k]);
        }
        Region pads = cartridge.place_guest(0x800AE7E0, 4 * 28, "default control configurations");
        for (uint32_t user = 0; user < 4; ++user) {
            for (uint32_t slot = 0; slot < 14; ++slot) {
                pads.s16(28 * user + 2 * slot, static_cast<int16_t>(14 * user + static_cast<uint32_t>(slot_channels[slot])));
            }
        }
    }

    // The D-pad's direction by view orientation and held directions (the slots' codes: 4 left,
    // 8 right, 1 up, 2 down): the same turn of the screen's directions onto the rink as the
    // stick's.
    {
        Region table = cartridge.place_guest(0x800AC820, 4 * 11 * 8, "direction table");
        for (uint32_t view = 0; view < 4; ++view) {
            for (uint32_t code = 0; code < 11; ++code) {
                float x = static_cast<float>((code & 8 ? 1 : 0) - (code & 4 ? 1 : 0));
                float y = static_cast<float>((code & 1 ? 1 : 0) - (code & 2 ? 1 : 0));
                float a = -x, b = y;
                const float length = std::sqrt(a * a + b * b);
                if (length > 0.0f) a /= length, b /= length;
                if (view & 2) {
                    const float t = a;
                    a = b;
                    b = -t;
                }
                if (view == 1 || view == 3) a = -a, b = -b;
                table.f32(88 * view + 8 * code, b).f32(88 * view + 8 * code + 4, a);
            }
        }
    }
    // The pattern window's extra look-back, then the hold windows: the release look-back, the
    // press look-backs of the primary buttons, the time a press must have been held, what is
    // taken off the hold time, the secondary button's press look-back and held time.
    place_doubles(cartridge, 0x800AC980, {0.05}, "input pattern look-back");
    place_floats(cartridge, 0x800AC988, {0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.1f, 0.0f}, "button hold windows");

    // Every pattern is one tap of one slot, the same for the four users; it fires 0.15 s after
    // the tap (the least trigger interval of the tuning record) and not again for 0.4 s.
    const std::vector<uint8_t> no_exclusions = {0, 0};
    const uint32_t exclusions = cartridge.add_data(no_exclusions, "input pattern exclusions", 2);
    const TriggerTable tables[] = {
        {0x800A5AF0, 0x800A5B14,
         {{slot_z, body_check}, {slot_b, poke}, {slot_r, hook}, {slot_l, trip}, {slot_c_right, speed_burst},
          {slot_c_up, dive}, {slot_c_down, block_dive}, {slot_a, switch_player}, {slot_c_left, change_camera}}},
        {0x800A5B18, 0x800A5B34,
         {{slot_a, one_timer}, {slot_c_right, speed_burst}, {slot_z, body_check}, {slot_l, trip}, {slot_r, hook},
          {slot_c_up, dive}, {slot_c_left, change_camera}}},
        {0x800A5B38, 0x800A5B44, {{slot_z, power_shot}, {slot_c_right, speed_burst}, {slot_c_left, change_camera}}},
        {0x800A5B48, 0x800A5B58, {{slot_a, blow_1}, {slot_b, blow_2}, {slot_z, blow_3}, {slot_c_down, blow_4}}},
        {0x800A5B5C, 0x800A5B68, {{slot_c_right, speed_burst}, {slot_c_left, change_camera}, {slot_z, body_check}}},
    };
    for (const TriggerTable& table : tables) {
        Region entries = cartridge.place_guest(table.patterns, table.count + 4 - table.patterns, "input trigger table");
        for (std::size_t i = 0; i < table.taps.size(); ++i) {
            const Tap& tap = table.taps[i];
            const std::vector<uint8_t> sequence = {static_cast<uint8_t>(tap.slot), 1, 0xFF, 0};
            const uint32_t steps = cartridge.add_data(sequence, "input pattern sequence", 2);
            std::vector<uint8_t> users;
            for (int u = 0; u < 4; ++u) put_be32(users, steps);
            const uint32_t sequences = cartridge.add_data(users, "input pattern sequences", 4);
            std::vector<uint8_t> pattern;
            put_float(pattern, 0.0f);   // extra look-back
            put_float(pattern, 0.3f);   // span
            put_float(pattern, 0.4f);   // cool-down
            put_be32(pattern, exclusions);
            put_be32(pattern, sequences);
            put_be32(pattern, static_cast<uint16_t>(tap.action));
            entries.u32(4 * static_cast<uint32_t>(i), cartridge.add_data(pattern, "input pattern", 4));
        }
        entries.u32(table.count - table.patterns, static_cast<uint32_t>(table.taps.size()));
    }
}

} // namespace brelk::cartridge
