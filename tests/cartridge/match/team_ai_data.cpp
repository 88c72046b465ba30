// The play-book team AI's data: the neighbour tables of the unit slots (which the defensive
// tactics read as the side order of the roles), the order routines, the play table with its
// cover boxes and assignment chains, the play weights' constants, and the three-skater mode's
// focus points, offsets and the routes round the nets. The layouts are the game's; the plays
// are our own, in the team frame (attacking +z): for each count of skaters, rink size and
// situation (defending, in transition, attacking, attacking a man up) one play, its boxes the
// usual lanes of the left wing, left defence, right wing, right defence and centre (slots 0-4).
#include <bit>
#include <vector>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

namespace {

enum Order : int8_t { order_hold = 0, order_puck = 1, order_cover = 2 };

struct Box {
    int x0, z0, x1, z1;
};
struct Assignment {
    int8_t position;
    Order order;
    Box box;
};

// The boxes of the smaller rink (zone line 17, goal line 55.25), by situation and slot.
constexpr Box defending_boxes[5] = {{-24, -40, -8, -17}, {-20, -54, -4, -38}, {8, -40, 24, -17}, {4, -54, 20, -38},
                                    {-8, -48, 8, -30}};
constexpr Box transition_boxes[5] = {{-24, -5, -8, 20}, {-20, -30, -4, -12}, {8, -5, 24, 20}, {4, -30, 20, -12},
                                     {-8, -10, 8, 10}};
constexpr Box attacking_boxes[5] = {{-26, 25, -6, 52}, {-24, 15, -4, 26}, {6, 25, 26, 52}, {4, 15, 24, 26},
                                    {-10, 30, 10, 50}};
// A man up the defenders move in to the tops of the circles.
constexpr Box power_play_boxes[5] = {{-26, 28, -8, 52}, {-22, 20, -2, 34}, {8, 28, 26, 52}, {2, 20, 22, 34},
                                     {-8, 34, 8, 50}};

// The slots of a chain in the order the count of skaters takes them: three (the centre and the
// defenders), four (one wing off), five.
const std::vector<int8_t>& chain_order(uint32_t skaters) {
    static const std::vector<int8_t> three = {4, 1, 3, 0, 2}, four = {0, 4, 1, 3, 2}, five = {0, 2, 4, 1, 3};
    return skaters == 3 ? three : skaters == 4 ? four : five;
}

int8_t scaled(int v, bool large) { return static_cast<int8_t>(large ? v * 3 / 2 : v); }

void put_be32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}
void put_float(std::vector<uint8_t>& out, float value) { put_be32(out, std::bit_cast<uint32_t>(value)); }

} // namespace

void add_team_ai_data(Cartridge& cartridge) {
    // Neighbour slots (at smaller x, at larger x, then further slots the cover order watches):
    // with four or five skaters the wings and defenders beside the centre, each defender
    // watching its wing and the centre; with three the two defenders beside each other and the
    // centre watching both.
    place_bytes(cartridge, 0x800AF970,
                {-1, 4, 1, -1, -1, 3, 0, 4, 4, -1, 3, -1, 1, -1, 2, 4, 0, 2, 1, 3,
                 -1, 4, -1, -1, -1, 3, 4, -1, 4, -1, -1, -1, 1, -1, 4, -1, -1, -1, 1, 3},
                "unit neighbour tables");
    // Order routines by order index: hold the order point, follow the puck inside the box, cover
    // neighbours out of position, and three more that hold.
    place_words(cartridge, 0x800A5FB8, {0x8004C4C0, 0x8004C61C, 0x8004C928, 0x8004CB7C, 0x8004CB84, 0x8004CB8C},
                "team AI order routines");

    const Constant weights[] = {
        {0x800AF998, Constant::F32, 1.0, "play weight: least cost"},
        {0x800AF99C, Constant::F32, 0.5, "puck-following order: depth share off the puck's side"},
        {0x800AF9A0, Constant::F64, 0.5, "play situation: puck look-ahead"},
        {0x800AF9A8, Constant::F32, 0.25, "play order: second approach threshold"},
        {0x800AF9AC, Constant::F32, 18.0, "three skaters: right forward's offset from the back skater"},
        {0x800AF9B0, Constant::F32, 18.0, "three skaters: left forward's offset from the back skater"},
        {0x800AF9B4, Constant::F32, 400.0, "three skaters: back skater's keep-away radius, squared"},
        {0x800AF9B8, Constant::F32, 1000.0, "three skaters: bound of the back skater's search"},
        {0x800AF9BC, Constant::F32, 1000.0, "three skaters: bound of the left skater's search"},
    };
    place_constants(cartridge, weights);
    // Focus points of the back, right and left skaters: the attacking zone's line, the net's
    // sides.
    place_floats(cartridge, 0x800AF900, {0, 0, 17, 10, 0, 42, -10, 0, 42}, "three skaters' focus points");

    // Routes (points of x, y, z and a behaviour, then records of the first point and the count):
    // a forward whose partner took its side swings wide and back to the net's side (the first
    // point's depth is set by the code), the back skater crosses behind its own net.
    {
        auto route_points = [](float x0, float x1) {
            std::vector<uint8_t> out;
            for (float v : {x0, 0.0f, 38.0f}) put_float(out, v);
            put_be32(out, 5);
            for (float v : {x1, 0.0f, 47.0f}) put_float(out, v);
            put_be32(out, 5);
            return out;
        };
        cartridge.place_guest(0x800A5F40, 32, "right partner's route").bytes(0, route_points(18.0f, 6.0f));
        place_words(cartridge, 0x800A5F60, {0x800A5F40, 2}, "right partner's route record");
        cartridge.place_guest(0x800A5F78, 32, "left partner's route").bytes(0, route_points(-18.0f, -6.0f));
        place_words(cartridge, 0x800A5F98, {0x800A5F78, 2}, "left partner's route record");
        std::vector<uint8_t> back;
        for (float v : {0.0f, 0.0f, -47.0f}) put_float(back, v);
        put_be32(back, 5);
        cartridge.place_guest(0x800A5FA0, 16, "back skater's route").bytes(0, back);
        place_words(cartridge, 0x800A5FB0, {0x800A5FA0, 1}, "back skater's route record");
    }

    // The plays.
    Region plays = cartridge.place_guest(0x800A5BF0, 52 * 16, "play table");
    uint32_t play = 0;
    struct Situation {
        uint32_t bits;
        const Box* boxes;
    };
    const Situation situations[] = {{0x80, defending_boxes}, {0x100, transition_boxes}, {0x200, attacking_boxes},
                                    {0x210, power_play_boxes}};
    for (uint32_t large = 0; large < 2; ++large) {
        for (uint32_t skaters = 3; skaters <= 5; ++skaters) {
            for (const Situation& s : situations) {
                std::vector<uint8_t> covers, chain;
                for (uint32_t slot = 0; slot < 5; ++slot) {
                    const Box& b = s.boxes[slot];
                    for (int v : {b.x0, b.z0, b.x1, b.z1}) covers.push_back(static_cast<uint8_t>(scaled(v, large != 0)));
                }
                for (int8_t slot : chain_order(skaters)) {
                    const Box& b = s.boxes[static_cast<std::size_t>(slot)];
                    // The centre follows the puck when attacking, the defenders cover.
                    const Order order = slot == 4 && s.bits != 0x80 ? order_puck : slot == 1 || slot == 3 ? order_cover : order_hold;
                    chain.push_back(static_cast<uint8_t>(slot));
                    chain.push_back(static_cast<uint8_t>(order));
                    for (int v : {b.x0, b.z0, b.x1, b.z1}) chain.push_back(static_cast<uint8_t>(scaled(v, large != 0)));
                }
                chain.push_back(0);  // the last record's successor names a position: the chain ends
                const uint32_t mask = skaters | (large ? 0x08u : 0u) | 0x20u | s.bits;
                plays.u32(16 * play, mask)
                    .u32(16 * play + 4, cartridge.add_data(covers, "play cover boxes", 4))
                    .u32(16 * play + 8, cartridge.add_data(chain, "play assignments", 2));
                ++play;
            }
        }
    }
}

} // namespace brelk::cartridge
